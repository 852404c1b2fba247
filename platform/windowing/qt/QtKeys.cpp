// platform/windowing/qt: Qt keys and buttons as the classic virtual keys and mouse messages.
#include "platform/windowing/qt/QtKeys.h"

namespace win::detail
{

// Translates Qt key events and mouse buttons into classic virtual keys and window messages. A key
// passes through DeliverQtKey, which looks up its code here, drops what has none, passes on the
// modifier state and then delivers the key. A result of 0 means "nothing to send" both for keys
// and for buttons.
UINT VirtualKeyFor(const QKeyEvent* event)
{
    const int key = event->key();
    const bool keypad = (event->modifiers() & Qt::KeypadModifier) != 0;
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
    {
        // Letters give the capital's code with or without Shift, so "a" and "A" are both 'A'.
        return static_cast<UINT>('A' + (key - Qt::Key_A));
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
    {
        // Both ranges run in order, so the distance from Key_0 is enough: 5 gives VK_NUMPAD5 on
        // the keypad and '5' on the main keyboard.
        return keypad ? VK_NUMPAD0 + static_cast<UINT>(key - Qt::Key_0)
                      : static_cast<UINT>('0' + (key - Qt::Key_0));
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
    {
        return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
    }
    switch (key)
    {
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Delete:
        // The keypad's Del key is also its decimal point, so it gives the same code as the
        // keypad's period below.
        return keypad ? VK_DECIMAL : VK_DELETE;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Tab:
        return VK_TAB;
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
        return VK_MENU;
    case Qt::Key_Pause:
        return VK_PAUSE;
    case Qt::Key_CapsLock:
        return VK_CAPITAL;
    // The keypad's operators have keys of their own; the main keyboard's are the OEM keys.
    case Qt::Key_Plus:
        return keypad ? VK_ADD : VK_OEM_PLUS;
    case Qt::Key_Equal: // the same key as "+" without Shift on most layouts
        return keypad ? 0 : VK_OEM_PLUS;
    case Qt::Key_Minus:
        return keypad ? VK_SUBTRACT : VK_OEM_MINUS;
    case Qt::Key_Asterisk:
        // On the main keyboard the asterisk has no code here, and DeliverQtKey drops it.
        return keypad ? VK_MULTIPLY : 0;
    case Qt::Key_Slash:
        return keypad ? VK_DIVIDE : 0xBF;
    case Qt::Key_Period:
        return keypad ? VK_DECIMAL : VK_OEM_PERIOD;
    case Qt::Key_Comma:
        return VK_OEM_COMMA;
    default:
        return 0;
    }
}

void SyncModifiers(Qt::KeyboardModifiers modifiers)
{
    // Each state is passed as down or up, so a modifier released while another window had the
    // keyboard is corrected by the next event.
    SetModifierState((modifiers & Qt::ControlModifier) != 0, (modifiers & Qt::ShiftModifier) != 0,
                     (modifiers & Qt::AltModifier) != 0);
}

void DeliverQtKey(HWND window, QKeyEvent* event, bool down)
{
    UINT vk = VirtualKeyFor(event);
    // X11 repeats a held key as release/press pairs; the classic platform sends only repeated
    // key-down messages.
    if (vk == 0 || (!down && event->isAutoRepeat()))
    {
        return;
    }
    Qt::KeyboardModifiers modifiers = event->modifiers();
    // Has to come before DeliverKey, so that the modifier state is already this event's when the
    // key arrives.
    SyncModifiers(modifiers);
    // The repeat flag can be set only for a press, as repeated releases have returned above.
    DeliverKey(window, vk, down, event->isAutoRepeat());
}

// Left, right and middle are the only buttons with a message.
UINT ButtonMessage(Qt::MouseButton button, bool down)
{
    switch (button)
    {
    case Qt::LeftButton:
        return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case Qt::RightButton:
        return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    case Qt::MiddleButton:
        return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    default:
        return 0;
    }
}

} // namespace win::detail
