// platform/windowing: message-based windowing as the classic desktop platform offers it:
// windows, the message queue, menus, accelerators, scroll bar, cursor, capture, modal dialogs
// from templates, open-file and colour dialogs, message boxes. Backends: qt/ and headless/.
#pragma once

#include "platform/system/WinTypes.h"

namespace win
{

// [SECTION] Backend choice
// The executable picks a backend once at start. Without a choice every call runs headless
// (no display, dialogs answered from the queue in headless/Headless.h).

// Selects the headless backend. Always succeeds (1).
int UseHeadlessBackend();

// [SECTION] Message boxes

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONHAND = 0x00000010;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x00000040;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_ICONMASK = 0x000000F0;
constexpr UINT MB_DEFBUTTON1 = 0x00000000;
constexpr UINT MB_DEFBUTTON2 = 0x00000100;
constexpr UINT MB_APPLMODAL = 0x00000000;
constexpr UINT MB_SYSTEMMODAL = 0x00001000;
constexpr UINT MB_TASKMODAL = 0x00002000;
constexpr UINT MB_SETFOREGROUND = 0x00010000;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows a modal message box (owner may be null) and returns the button chosen (IDOK, ...);
// 0 when the box could not be shown. text and caption may be null (shown empty; a null
// caption shows "Error").
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

} // namespace win
