// platform/windowing/qt: Qt keys and buttons as the classic virtual keys and mouse messages.
#pragma once

#include "platform/windowing/Backend.h"

#include <QKeyEvent>

namespace win::detail
{

// The virtual key of a Qt key event, 0 for keys the program never sees.
UINT VirtualKeyFor(const QKeyEvent* event);
// Tells the core which modifier keys are down (before a key or mouse event).
void SyncModifiers(Qt::KeyboardModifiers modifiers);
// A key press or release as WM_KEYDOWN / WM_KEYUP (or their system forms).
void DeliverQtKey(HWND window, QKeyEvent* event, bool down);
// The button message for a Qt button, 0 for other buttons.
UINT ButtonMessage(Qt::MouseButton button, bool down);

} // namespace win::detail
