// platform/windowing/headless: windowing backend with no display; dialogs answer from a queue.
// Test API: script what the user does, queue the answers of dialogs and message boxes, and
// read what was asked. Every call works whichever backend is selected, but the answers and
// the script are only used by the headless backend.
#pragma once

#include "platform/windowing/Windowing.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace win::headless
{

// [SECTION] Records

struct MessageBoxRecord
{
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
    int answer;
};

struct DialogRecord
{
    std::string templateName; // "102" for MAKEINTRESOURCEA(102)
    std::string caption;
    HWND owner;
    INT_PTR result;
    bool closedByBackend; // the procedure never called EndDialog; the backend ended it with 0
};

struct OpenFileRecord
{
    HWND owner;
    std::vector<std::pair<std::string, std::string>> filters; // (text, pattern) rows
    DWORD filterIndex;
    std::string initialFolder;
    std::string title;
    DWORD flags;
    std::string answer; // empty: cancelled
};

struct ColorRecord
{
    HWND owner;
    COLORREF start;
    COLORREF customColors[16];
    DWORD flags;
    std::optional<COLORREF> answer; // none: cancelled
};

const std::vector<MessageBoxRecord>& MessageBoxes();
const std::vector<DialogRecord>& Dialogs();
const std::vector<OpenFileRecord>& OpenFileDialogs();
// Save-file dialogs, in the open dialogs' record (answer: the name given, empty: cancelled).
const std::vector<OpenFileRecord>& SaveFileDialogs();
const std::vector<ColorRecord>& ColorDialogs();
// Forgets the records, every queued answer and the script.
void ClearRecords();

// [SECTION] Answers

// The answer of the next message box (IDOK, IDYES, ...). Without one, a box answers with its
// first button (IDOK, IDYES, IDABORT or IDRETRY).
void QueueMessageBoxAnswer(int answer);
// What the user does in the next modal dialog from a template: the action runs after
// WM_INITDIALOG with the dialog's handle and may press buttons (PressDialogButton), set texts
// or checks. A dialog still open afterwards is closed as by its close box (IDCANCEL); if it is
// open even then, it ends with 0 (recorded as closedByBackend). Without a queued action the
// user presses OK (IDOK).
void QueueDialogAction(std::function<void(HWND dialog)> action);
// Shorthand: the user presses the button with that id.
void QueueDialogButton(int id);
void PressDialogButton(HWND dialog, int id);
// The file the next open dialog returns; "" cancels. Without a queued answer it cancels.
// A file that does not exist is refused as the real dialog refuses it (the call returns 0).
// afterChosen (may be empty) runs once the dialog has handed the file to the program, before
// the program goes on: what happens to the file between the dialog and the read.
void QueueOpenFileAnswer(const std::string& path, std::function<void()> afterChosen = {});
// The name the next save dialog returns; "" cancels. Without a queued answer it cancels.
void QueueSaveFileAnswer(const std::string& path);
// The colour the next colour dialog returns; none cancels. Without one it cancels.
void QueueColorAnswer(std::optional<COLORREF> colour);

// [SECTION] Script of user actions
// Each step runs when the program looks for messages and finds none (PeekMessageA or
// WaitMessage with an empty queue), one step per look, so a main loop renders between steps.
// When the script is empty and nothing is waiting, WaitMessage posts WM_QUIT with 0 (nothing
// could ever arrive) rather than blocking forever; QuitWhileWaiting then answers true.
void QueueStep(std::function<void()> step);
size_t PendingSteps();
bool QuitWhileWaiting();

// User actions, delivered as the Qt backend delivers them (for steps or direct use).
void KeyDown(HWND window, UINT virtualKey);
void KeyUp(HWND window, UINT virtualKey);
// Key down and up, with Control held (for accelerators) when control is true.
void PressKey(HWND window, UINT virtualKey, bool control = false);
void MouseButton(HWND window, UINT message, int x, int y); // WM_LBUTTONDOWN, ...
void MouseMove(HWND window, int x, int y);
// A turn of the wheel by delta (WHEEL_DELTA per notch, positive away from the user).
void Wheel(HWND window, int delta, int x, int y);
// Chooses a menu item: posts its WM_COMMAND. 0 when the window's menu has no such enabled item.
int ChooseMenuItem(HWND window, UINT command);
void Scroll(HWND window, WORD code, int position = 0);
void ResizeClient(HWND window, int width, int height);
void Minimize(HWND window);
void Restore(HWND window);
void Activate(HWND window, bool active);
void CloseBox(HWND window);
void DropFiles(HWND window, const std::vector<std::string>& paths);

// Per-window surfaces: the offscreen surface of a window, null before its first use or when
// EGL is unavailable.
bool HasSurface(HWND window);
// How many pictures the window's surface has presented: rendered frames and repaints of the last.
int PresentedFrames(HWND window);

} // namespace win::headless
