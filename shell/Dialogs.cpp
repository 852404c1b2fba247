// shell: the About box, the Element Properties dialog and the colour dialog used for the
// background and for an object's colour.
#include "platform/retained/Retained.h"
#include "platform/windowing/Windowing.h"
#include "shell/Shell.h"

using namespace rm;
using namespace win;

namespace
{

constexpr WORD kElementPropertiesTemplate = 101;
constexpr WORD kAboutTemplate = 102;
constexpr COLORREF kWhite = 0x00FFFFFF;
constexpr int kCustomColorCount = 16;
constexpr float kByteToUnit = 0.003921569f;

// Escape and the close box send the cancel command; they close the box as OK does, so that the
// box never stays open waiting for the one button.
INT_PTR AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message)
    {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK)
        {
            EndDialog(dialog, 1);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL)
        {
            EndDialog(dialog, 0);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// The dialog changes nothing: whatever the user ticks is dropped when it closes.
INT_PTR ElementPropertiesDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message)
    {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK)
        {
            EndDialog(dialog, 1);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL)
        {
            EndDialog(dialog, 0);
            return FALSE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

BYTE UnitToByte(D3DVALUE component)
{
    return static_cast<BYTE>(component * 255.0f);
}

HINSTANCE InstanceOf(HWND window)
{
    return reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWL_HINSTANCE));
}

} // namespace

void ShowAbout(HWND window)
{
    // A dialog that cannot be created leaves the command without effect: the result is not needed.
    (void)DialogBoxParamA(InstanceOf(window), MAKEINTRESOURCEA(kAboutTemplate), window,
                          AboutDialogProc, 0);
}

void ShowElementProperties(HWND window)
{
    (void)DialogBoxParamA(InstanceOf(window), MAKEINTRESOURCEA(kElementPropertiesTemplate), window,
                          ElementPropertiesDialogProc, 0);
}

int ChooseObjectColor(HWND owner, uint32_t& color)
{
    COLORREF customColors[kCustomColorCount];
    for (COLORREF& custom : customColors)
    {
        custom = kWhite;
    }
    const BYTE red = UnitToByte(D3DRMColorGetRed(color));
    const BYTE green = UnitToByte(D3DRMColorGetGreen(color));
    const BYTE blue = UnitToByte(D3DRMColorGetBlue(color));
    const BYTE alpha = UnitToByte(D3DRMColorGetAlpha(color));

    CHOOSECOLORA choice = {};
    choice.lStructSize = sizeof choice;
    choice.hwndOwner = owner;
    choice.hInstance = reinterpret_cast<HWND>(InstanceOf(owner));
    choice.rgbResult = RGB(red, green, blue);
    choice.lpCustColors = customColors;
    choice.Flags = CC_RGBINIT | CC_FULLOPEN;
    if (!ChooseColorA(&choice))
    {
        return 0;
    }
    color = D3DRMCreateColorRGBA(static_cast<float>(GetRValue(choice.rgbResult)) * kByteToUnit,
                                 static_cast<float>(GetGValue(choice.rgbResult)) * kByteToUnit,
                                 static_cast<float>(GetBValue(choice.rgbResult)) * kByteToUnit,
                                 static_cast<float>(alpha) * kByteToUnit);
    return 1;
}

void ChooseBackgroundColor(HWND window)
{
    if (!ChooseObjectColor(window, viewerState.backgroundColor))
    {
        return;
    }
    WindowInfo* record = viewerState.activeWindowInfo;
    if (record != nullptr && record->scene != nullptr)
    {
        // The platform keeps the colour; its result is not inspected.
        (void)record->scene->SetSceneBackground(viewerState.backgroundColor);
    }
}
