// The Qt backend's keys: which virtual key a Qt key event becomes. No display needed.
#include "platform/windowing/qt/QtKeys.h"

#include "platform/windowing/Windowing.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

using namespace win;

namespace
{

TEST(QtKeys, MainKeyboardAndKeypadOperators)
{
    struct Case
    {
        int key;
        bool keypad;
        UINT expected;
    };
    const Case cases[] = {
        {Qt::Key_Plus, true, VK_ADD},        {Qt::Key_Minus, true, VK_SUBTRACT},
        {Qt::Key_Plus, false, VK_OEM_PLUS}, // Shift with "=" on most layouts
        {Qt::Key_Equal, false, VK_OEM_PLUS}, {Qt::Key_Minus, false, VK_OEM_MINUS},
        {Qt::Key_Home, false, VK_HOME},      {Qt::Key_E, false, 'E'},
        {Qt::Key_4, true, VK_NUMPAD0 + 4},   {Qt::Key_4, false, '4'},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.key);
        const QKeyEvent event(QEvent::KeyPress, c.key,
                              c.keypad ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_EQ(detail::VirtualKeyFor(&event), c.expected);
    }
}

} // namespace
