// platform/windowing: the core's state and its helpers, the backend in use, window records,
// and the few process-wide answers (key state, stock objects, tick count, module handle).
#include "platform/system/Ascii.h"
#include "platform/windowing/CoreState.h"

#include <algorithm>
#include <chrono>

namespace win
{

namespace detail
{

namespace
{
// Holds the state shared by the windowing code and the small functions that work on it: window
// records, the message queue, key states and the backend in use. Key state exists twice. Post
// stores the modifiers from asyncKeys with each message, and TakeKeyState copies them into keys,
// which GetKeyState reads, so a program sees the keys as they were when the message was posted.
// The backend is made on demand, and window handles are looked up as map keys. This start time is
// the zero point of GetTickCount.
const auto kStart = std::chrono::steady_clock::now();
} // namespace

// The state is built on the first call, so code that runs during static initialisation can use it
// as well.
State& S()
{
    static State state;
    return state;
}

// The name is lowered before a direct comparison, so classes have to be stored under their lowered
// names. Null and integer atoms find nothing.
WindowClass* FindClass(LPCSTR name)
{
    if (name == nullptr || IS_INTRESOURCE(name))
    {
        return nullptr;
    }
    std::string key = AsciiLowered(name);
    for (WindowClass& c : S().classes)
    {
        if (c.name == key)
        {
            return &c;
        }
    }
    return nullptr;
}

void TakeKeyState(const State::Queued& q)
{
    BYTE* keys = S().keys;
    // The modifiers are set before the switch, so that a key message for a modifier itself has the
    // last word: WM_KEYDOWN with VK_SHIFT marks Shift as down whatever the snapshot says.
    keys[VK_CONTROL] = (q.modifiers & kModControl) ? 0x80 : 0;
    keys[VK_SHIFT] = (q.modifiers & kModShift) ? 0x80 : 0;
    keys[VK_MENU] = (q.modifiers & kModAlt) ? 0x80 : 0;
    const MSG& m = q.msg;
    switch (m.message)
    {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // The mask keeps the index within 0 to 255, the range GetKeyState accepts.
        keys[m.wParam & 0xFF] = 0x80;
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        keys[m.wParam & 0xFF] = 0;
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MOUSEMOVE:
        // Mouse messages carry the state of the buttons in wParam, so all three are set from it; a
        // move with only MK_LBUTTON also clears the other two.
        keys[VK_LBUTTON] = (m.wParam & MK_LBUTTON) ? 0x80 : 0;
        keys[VK_RBUTTON] = (m.wParam & MK_RBUTTON) ? 0x80 : 0;
        keys[VK_MBUTTON] = (m.wParam & MK_MBUTTON) ? 0x80 : 0;
        break;
    default:
        break;
    }
}

POINT CursorPoint()
{
    return POINT{0, 0};
}

void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg{window, message, wParam, lParam, GetTickCount(), CursorPoint()};
    const BYTE* keys = S().asyncKeys;
    // The modifiers are captured now because the message may be read much later, when Ctrl or
    // Shift may already be up again.
    BYTE modifiers = static_cast<BYTE>(((keys[VK_CONTROL] & 0x80) ? kModControl : 0) |
                                       ((keys[VK_SHIFT] & 0x80) ? kModShift : 0) |
                                       ((keys[VK_MENU] & 0x80) ? kModAlt : 0));
    S().queue.push_back({msg, modifiers});
}

bool Matches(const MSG& msg, HWND window, UINT filterMin, UINT filterMax)
{
    if (window != nullptr && msg.hwnd != window)
    {
        return false;
    }
    // Two zeros mean no filter; otherwise both ends of the range are included. A null window above
    // accepts messages for any window.
    if (filterMin == 0 && filterMax == 0)
    {
        return true;
    }
    return msg.message >= filterMin && msg.message <= filterMax;
}

WPARAM MouseKeyState()
{
    WPARAM state = 0;
    // This reads the latest state, not the one of the message last taken. Alt is left out, as the
    // MK_ flags have no bit for it.
    const BYTE* keys = S().asyncKeys;
    if (keys[VK_LBUTTON] & 0x80)
    {
        state |= MK_LBUTTON;
    }
    if (keys[VK_RBUTTON] & 0x80)
    {
        state |= MK_RBUTTON;
    }
    if (keys[VK_MBUTTON] & 0x80)
    {
        state |= MK_MBUTTON;
    }
    if (keys[VK_SHIFT] & 0x80)
    {
        state |= MK_SHIFT;
    }
    if (keys[VK_CONTROL] & 0x80)
    {
        state |= MK_CONTROL;
    }
    return state;
}

void SetClientSize(Window& w, int clientWidth, int clientHeight)
{
    w.clientWidth = std::max(0, clientWidth);
    w.clientHeight = std::max(0, clientHeight);
}

// There is always a backend to return: an empty slot, at first use or after ReleaseBackend, is
// filled with a headless one. The reference is good only until the backend is replaced.
Backend& CurrentBackend()
{
    auto& slot = S().backend;
    if (!slot)
    {
        slot = MakeHeadlessBackend();
    }
    return *slot;
}

Backend* ReleaseBackend()
{
    // The backend is not destroyed; the caller gets the pointer, which is null when none was in
    // use.
    return S().backend.release();
}

void SetBackend(std::unique_ptr<Backend> backend)
{
    S().backend = std::move(backend);
}

void Backend::FrameExtent(DWORD style, bool hasMenu, int& dx, int& dy)
{
    // A classic thin frame: 4 px borders, a 19 px caption and menu bar, a 16 px scroll bar.
    dx = 0;
    dy = 0;
    if ((style & WS_CHILD) == 0)
    {
        if (style & (WS_THICKFRAME | WS_DLGFRAME | WS_BORDER))
        {
            dx += 8;
            dy += 8;
        }
        // WS_CAPTION is made of WS_BORDER and WS_DLGFRAME, so both bits must be set; testing for
        // either would give a merely bordered window a caption. A captioned window with a menu and
        // a vertical scroll bar gets dx = 8 + 16 = 24 and dy = 8 + 19 + 19 = 46.
        if ((style & WS_CAPTION) == WS_CAPTION)
        {
            dy += 19;
        }
        if (hasMenu)
        {
            dy += 19;
        }
    }
    if (style & WS_VSCROLL)
    {
        dx += 16;
    }
    if (style & WS_HSCROLL)
    {
        dy += 16;
    }
}

// The handle serves only as a key and is not dereferenced, so a stale one simply gives null.
Window* FindWindowRecord(HWND window)
{
    auto& windows = S().windows;
    auto it = windows.find(reinterpret_cast<uintptr_t>(window));
    return it == windows.end() ? nullptr : it->second.get();
}

std::vector<HWND> TopLevelWindows()
{
    std::vector<HWND> list;
    for (auto& [key, w] : S().windows)
    {
        if (w->parent == nullptr && !w->destroying)
        {
            list.push_back(w->handle);
        }
    }
    return list;
}

// Creates the record of a window; shared by CreateWindowExA and the dialogs.
Window& NewWindowRecord()
{
    State& s = S();
    auto w = std::make_unique<Window>();
    w->handle = reinterpret_cast<HWND>(s.nextWindow);
    // The number is not given back when a record is forgotten, so an old handle does not come to
    // mean a newer window.
    s.nextWindow += 0x10;
    // The reference is taken before the pointer is moved into the map. The record itself stays
    // where it is on the heap, so the reference holds until ForgetWindowRecord.
    Window& ref = *w;
    s.windows.emplace(reinterpret_cast<uintptr_t>(ref.handle), std::move(w));
    return ref;
}

void ForgetWindowRecord(HWND window)
{
    S().windows.erase(reinterpret_cast<uintptr_t>(window));
}

bool QueueEmpty()
{
    // A quit request is a flag beside the queue, so an empty queue alone does not mean that
    // nothing is waiting.
    return S().queue.empty() && !S().quitPosted;
}

void PostToQueue(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Post(window, message, wParam, lParam);
}

} // namespace detail

using detail::S;

// [SECTION] Backend choice

int UseHeadlessBackend()
{
    detail::SetBackend(detail::MakeHeadlessBackend());
    return 1;
}

int16_t GetKeyState(int virtualKey)
{
    if (virtualKey < 0 || virtualKey > 0xFF)
    {
        return 0;
    }
    // Only the high bit is reported, which makes the result negative while the key is down; the
    // toggle bit is not kept.
    return (S().keys[virtualKey] & 0x80) ? static_cast<int16_t>(0x8000) : 0;
}

HGDIOBJ GetStockObject(int object)
{
    // The entries only lend distinct addresses as handles, one for each index from 0 to
    // NULL_BRUSH; a larger range needs a larger array.
    static int stock[6];
    if (object < 0 || object > NULL_BRUSH)
    {
        return nullptr;
    }
    return &stock[object];
}

DWORD GetTickCount()
{
    auto elapsed = std::chrono::steady_clock::now() - detail::kStart;
    // The count wraps to 0 after about 49.7 days, so spans should be taken by unsigned
    // subtraction.
    return static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

HMODULE GetModuleHandleA(LPCSTR)
{
    // The name is ignored: each call returns the same non-null address, which stands for the
    // program itself.
    static int instance;
    return reinterpret_cast<HMODULE>(&instance);
}
} // namespace win
