// shell: the "--play" event file parser and the messages its events become.
#include "shell/PlayEvents.h"

#include "platform/windowing/Windowing.h"

#include <gtest/gtest.h>

using namespace win;

namespace
{

// Feeds event text to ParsePlayEvents and compares the records, or the error text, that come back.
// It then follows the records further: PlayEventMessage turns one record into a message with its
// two parameters, and EventPlayer hands a list of them out turn by turn. Parsing and loading
// return 1 for success and 0 with an error text for failure. Most tests walk a table of cases,
// with SCOPED_TRACE naming the row that failed.
TEST(PlayEvents, ParsesEveryEventWithCommentsAndBlankLines)
{
    const char* text = "# recorded drag\n"
                       "\n"
                       "key-down 0x27   # right arrow\r\n"
                       "key-up 39\n"
                       "lbutton-down 10 20\n"
                       "mouse-move 13 16 left\n"
                       "mouse-move -5 7 right left\n"
                       "lbutton-up 13 16\n"
                       "rbutton-down 1 2\n"
                       "rbutton-up 3 4\n"
                       "scroll 4 30\n"
                       "scroll 1\n"
                       "command 40003\n"
                       "frames 3";
    std::vector<PlayEvent> events;
    std::string error;
    ASSERT_EQ(ParsePlayEvents(text, events, error), 1) << error;
    // The loop below indexes the expected table by events.size(), so a wrong count has to end the
    // test here. The 14 text lines less one comment and one blank line leave 12 events.
    ASSERT_EQ(events.size(), 12u);

    struct Expected
    {
        PlayEventKind kind;
        // What a and b hold depends on the kind: a key code, a coordinate pair, a scroll code with
        // its position, a command or a frame count. A value the event does not use stays 0.
        int32_t a, b;
        bool left, right;
        int32_t line;
    };
    // The left and right flags come only from the words after a mouse-move, in either order, so a
    // button-down event leaves both false. The short "scroll 1" is accepted and gets 0 as its
    // position.
    const Expected expected[] = {
        {PlayEventKind::KeyDown, 0x27, 0, false, false, 3},
        {PlayEventKind::KeyUp, 39, 0, false, false, 4},
        {PlayEventKind::LeftButtonDown, 10, 20, false, false, 5},
        {PlayEventKind::MouseMove, 13, 16, true, false, 6},
        {PlayEventKind::MouseMove, -5, 7, true, true, 7},
        {PlayEventKind::LeftButtonUp, 13, 16, false, false, 8},
        {PlayEventKind::RightButtonDown, 1, 2, false, false, 9},
        {PlayEventKind::RightButtonUp, 3, 4, false, false, 10},
        {PlayEventKind::Scroll, 4, 30, false, false, 11},
        {PlayEventKind::Scroll, 1, 0, false, false, 12},
        {PlayEventKind::Command, 40003, 0, false, false, 13},
        {PlayEventKind::Frames, 3, 0, false, false, 14},
    };
    for (std::size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].kind, expected[i].kind);
        EXPECT_EQ(events[i].a, expected[i].a);
        EXPECT_EQ(events[i].b, expected[i].b);
        EXPECT_EQ(events[i].left, expected[i].left);
        EXPECT_EQ(events[i].right, expected[i].right);
        EXPECT_EQ(events[i].line, expected[i].line);
    }
}

TEST(PlayEvents, KeysMayBeNamed)
{
    struct Case
    {
        const char* word;
        int32_t key;
    };
    // A single letter gives its upper-case code whichever way it is typed, so "e" is 0x45.
    // Function keys count up from VK_F1: VK_F12 is 0x70 + 11 = 0x7B.
    const Case cases[] = {
        {"VK_LEFT", 0x25},     {"VK_ADD", 0x6B},       {"VK_HOME", 0x24}, {"A", 0x41},
        {"e", 0x45},           {"VK_F1", 0x70},        {"VK_F12", 0x7B},  {"VK_NUMPAD4", 0x64},
        {"VK_OEM_PLUS", 0xBB}, {"VK_OEM_MINUS", 0xBD}, {"0x27", 0x27},    {"39", 39},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.word);
        std::vector<PlayEvent> events;
        std::string error;
        ASSERT_EQ(ParsePlayEvents(std::string("key-down ") + c.word, events, error), 1) << error;
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].a, c.key);
    }
}

TEST(PlayEvents, BadLinesNameTheirLineNumber)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    // Key names are matched exactly, so lower case, a leading zero as in VK_F01 and numbers past
    // VK_F12 are refused. Range limits are probed one step outside: 0x100, 65536 and 100001. A
    // number too big for 32 bits is reported as not a number instead of out of range.
    const Case cases[] = {
        {"key-down 0x27\njump 1 2\n", "line 2: unknown event \"jump\""},
        {"\n\nkey-down\n", "line 3: too few values for \"key-down\""},
        {"lbutton-down 1 2 3\n", "line 1: too many values for \"lbutton-down\""},
        {"key-down right\n", "line 1: not a key: \"right\""},
        {"key-down 0x\n", "line 1: not a key: \"0x\""},
        {"key-up vk_left\n", "line 1: not a key: \"vk_left\""},
        {"key-down VK_F13\n", "line 1: not a key: \"VK_F13\""},
        {"key-down VK_F01\n", "line 1: not a key: \"VK_F01\""},
        {"key-down AB\n", "line 1: not a key: \"AB\""},
        {"lbutton-down VK_LEFT 2\n", "line 1: not a number: \"VK_LEFT\""},
        {"key-down 0x100\n", "line 1: virtual-key code out of range: \"0x100\""},
        {"mouse-move 1 2 middle\n", "line 1: expected left or right, not \"middle\""},
        {"mouse-move 1 2 left left\n", "line 1: expected left or right, not \"left\""},
        {"mouse-move 70000 2\n", "line 1: coordinate out of range in \"mouse-move\""},
        {"frames 100001\n", "line 1: frame count out of range: \"100001\""},
        {"frames -1\n", "line 1: frame count out of range: \"-1\""},
        {"scroll 4 65536\n", "line 1: value out of range in \"scroll\""},
        {"command 99999999999\n", "line 1: not a number: \"99999999999\""},
        {"KEY-DOWN 1\n", "line 1: unknown event \"KEY-DOWN\""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::vector<PlayEvent> events;
        std::string error;
        EXPECT_EQ(ParsePlayEvents(c.text, events, error), 0);
        EXPECT_EQ(error, c.error);
    }
}

TEST(PlayEvents, EventsBecomeTheWindowsMessages)
{
    struct Case
    {
        PlayEvent event;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    // A key-up carries bits 30 and 31 besides the repeat count of 1; the unsigned literal keeps a
    // 64-bit LPARAM from being sign-extended. A released button is absent from wParam, and
    // coordinate -1 is packed as the word 0xFFFF.
    const Case cases[] = {
        {{PlayEventKind::KeyDown, VK_RIGHT, 0, false, false, 1}, WM_KEYDOWN, VK_RIGHT, 1},
        {{PlayEventKind::KeyUp, VK_RIGHT, 0, false, false, 1},
         WM_KEYUP,
         VK_RIGHT,
         static_cast<LPARAM>(0xC0000001u)},
        {{PlayEventKind::LeftButtonDown, 10, 20, false, false, 1},
         WM_LBUTTONDOWN,
         MK_LBUTTON,
         MAKELPARAM(10, 20)},
        {{PlayEventKind::RightButtonUp, 10, 20, false, false, 1},
         WM_RBUTTONUP,
         0,
         MAKELPARAM(10, 20)},
        {{PlayEventKind::MouseMove, -1, 5, true, true, 1},
         WM_MOUSEMOVE,
         MK_LBUTTON | MK_RBUTTON,
         MAKELPARAM(0xFFFF, 5)},
        {{PlayEventKind::Scroll, SB_THUMBTRACK, 30, false, false, 1},
         WM_VSCROLL,
         MAKEWPARAM(SB_THUMBTRACK, 30),
         0},
        {{PlayEventKind::Command, 40002, 0, false, false, 1}, WM_COMMAND, 40002, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.event.kind));
        UINT message = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
        ASSERT_EQ(PlayEventMessage(c.event, message, wParam, lParam), 1);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(wParam, c.wParam);
        EXPECT_EQ(lParam, c.lParam);
    }
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // A frames event is only waiting time for the player and has no message, which the return
    // value 0 tells the caller.
    EXPECT_EQ(
        PlayEventMessage({PlayEventKind::Frames, 2, 0, false, false, 1}, message, wParam, lParam),
        0);
}

TEST(PlayEvents, PlayerSpendsOneTurnPerEventAndPerFrame)
{
    // key, 2 frames, frames 0 (no turn), key: 4 turns, then done.
    std::vector<PlayEvent> events = {
        {PlayEventKind::KeyDown, VK_UP, 0, false, false, 1},
        {PlayEventKind::Frames, 2, 0, false, false, 2},
        {PlayEventKind::Frames, 0, 0, false, false, 3},
        {PlayEventKind::KeyUp, VK_UP, 0, false, false, 4},
    };
    EventPlayer player(events);
    int turns = 0;
    // The limit of 10 turns keeps a player that never finishes from hanging the test.
    while (player.PlayTurn(nullptr) == 1)
    {
        ++turns;
        ASSERT_LT(turns, 10);
    }
    EXPECT_EQ(turns, 4);
    EXPECT_TRUE(player.Finished());
    EXPECT_EQ(player.PlayTurn(nullptr), 0);
}

TEST(PlayEvents, GarbageIsRefusedNotMisread)
{
    // Binary noise, NULs, a huge line and a huge number: an error naming a line, never a crash.
    std::string noise;
    // The fixed start value gives the same noise on each run, so a failure can be repeated.
    // Unsigned arithmetic wraps, which the generator relies on.
    uint32_t state = 12345;
    for (int i = 0; i < 4096; ++i)
    {
        state = state * 1103515245u + 12345u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods.
        noise += static_cast<char>(state >> 24);
    }
    // The explicit length 13 takes in the two written NULs and the literal's own terminator.
    // Without it the string would end at the first NUL and be the valid line "key-down 1".
    const std::string cases[] = {
        noise,
        std::string("key-down 1\0\0", 13),
        "frames " + std::string(100000, '9'),
        std::string(1 << 20, 'x'),
        "mouse-move 1 2 left right left\n",
    };
    for (const std::string& text : cases)
    {
        std::vector<PlayEvent> events;
        std::string error;
        EXPECT_EQ(ParsePlayEvents(text, events, error), 0);
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test.
        EXPECT_EQ(error.rfind("line ", 0), 0u) << error.substr(0, 80);
        // The bound means a long word may not be quoted whole: one case is a single word of
        // 1048576 characters.
        EXPECT_LT(error.size(), 120u);
    }
}

TEST(PlayEvents, UnreadableFileIsAnError)
{
    EventPlayer player;
    std::string error;
    EXPECT_EQ(player.Load(VISTEL_BINARY_DIR "/no-such-events.txt", error), 0);
    EXPECT_NE(error.find("no-such-events.txt"), std::string::npos);
}

} // namespace
