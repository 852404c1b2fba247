// shell: the "--play" event file, recorded input that the headless window replays one event per
// main-loop turn, so that a bug report or a test can drive the viewer exactly like a user.
#pragma once

#include "platform/system/WinTypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One line of an event file. Text form, one event a line, "#" starts a comment:
//   key-down KEY | key-up KEY                virtual-key code, hex (0x27) or decimal, or its
//                                            name: VK_LEFT, VK_ADD, VK_F1, VK_NUMPAD4, ... or
//                                            a letter (A for the A key)
//   lbutton-down X Y | lbutton-up X Y        client coordinates
//   rbutton-down X Y | rbutton-up X Y
//   mouse-move X Y [left] [right]            the buttons held while moving
//   scroll CODE [POS]                        scroll-bar code (SB_*) and thumb position
//   command ID                               a menu or accelerator command id
//   frames N                                 N loop turns without a message
enum class PlayEventKind
{
    KeyDown,
    KeyUp,
    LeftButtonDown,
    LeftButtonUp,
    RightButtonDown,
    RightButtonUp,
    MouseMove,
    Scroll,
    Command,
    Frames,
};

struct PlayEvent
{
    PlayEventKind kind;
    int32_t a;    // key, x, scroll code, command id or frame count
    int32_t b;    // y or thumb position; 0 otherwise
    bool left;    // mouse-move: left button held
    bool right;   // mouse-move: right button held
    int32_t line; // 1-based line of the file, for messages
};

// Largest "frames N" accepted: a typing slip must not keep the viewer busy for hours.
constexpr int32_t kMaxPlayFrames = 100000;
// Largest event file read; the file is recorded input, a few KB in practice.
constexpr std::size_t kMaxPlayFileBytes = 16u * 1024u * 1024u;

// Parses the text of an event file into events. Returns 1 on success; 0 with `error` set to a
// sentence naming the first bad line ("line 3: unknown event \"jump\"") otherwise, and `events`
// then holds the events before that line.
int ParsePlayEvents(std::string_view text, std::vector<PlayEvent>& events, std::string& error);

// Reads and parses the file at `path` (read whole, once). Returns 1 on success; 0 with `error`
// set (unreadable, too large, or the parse error prefixed by the path).
int ReadPlayEvents(const char* path, std::vector<PlayEvent>& events, std::string& error);

// The message a key, button, move, scroll or command event becomes, as the window would receive
// it from the windowing layer. Frames events have none: returns 0 for them, else 1.
int PlayEventMessage(const PlayEvent& event, win::UINT& message, win::WPARAM& wParam,
                     win::LPARAM& lParam);

// Replays events into a window, one per main-loop turn. The main loop calls PlayTurn at the start
// of every turn, before it empties the queue; the turn then dispatches the posted message and
// renders one frame.
class EventPlayer
{
  public:
    EventPlayer() = default;
    explicit EventPlayer(std::vector<PlayEvent> events) : events_(std::move(events)) {}

    // Loads an event file; see ReadPlayEvents.
    int Load(const char* path, std::string& error);

    // Posts the next event's message to `window`, or spends one turn of a "frames N" event.
    // Returns 1 while this turn belongs to an event, 0 once every event has been played (nothing
    // was posted; the loop may stop).
    int PlayTurn(win::HWND window);

    bool Finished() const { return next_ >= events_.size(); }

  private:
    std::vector<PlayEvent> events_;
    std::size_t next_ = 0;
    int32_t framesLeft_ =
        -1; // turns still to spend on the current "frames" event; -1 = not started
};
