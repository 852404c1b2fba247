// platform/windowing: backend choice, window classes and windows, the message queue,
// painting, the scroll bar, cursor and capture, and the input entry points of the backends.
#include "platform/render/Surface.h"
#include "platform/system/Ascii.h"
#include "platform/windowing/Backend.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>

namespace win
{

namespace detail
{

namespace
{

struct WindowClass
{
    WNDCLASSA info{};
    std::string name;
    std::string menuName; // empty: none
    bool menuIsNumber = false;
    WORD menuNumber = 0;
};

struct State
{
    std::unique_ptr<Backend> backend;
    std::vector<WindowClass> classes;
    std::map<uintptr_t, std::unique_ptr<Window>> windows;
    uintptr_t nextWindow = 0x10010;
    // Each queued message carries the modifier keys as they were when it was delivered, so
    // that GetKeyState answers for the message being handled, as on the classic platform.
    struct Queued
    {
        MSG msg;
        BYTE modifiers; // kModControl | kModShift | kModAlt
    };
    std::deque<Queued> queue;
    BYTE asyncKeys[256] = {};
    bool quitPosted = false;
    int quitCode = 0;
    BYTE keys[256] = {};
    HWND capture = nullptr;
    HWND active = nullptr;
    HWND focus = nullptr;
    HCURSOR cursor = nullptr;
};

State& S()
{
    static State state;
    return state;
}

const auto kStart = std::chrono::steady_clock::now();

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

constexpr BYTE kModControl = 1;
constexpr BYTE kModShift = 2;
constexpr BYTE kModAlt = 4;

// The state GetKeyState reports follows the messages taken from the queue.
void TakeKeyState(const State::Queued& q)
{
    BYTE* keys = S().keys;
    keys[VK_CONTROL] = (q.modifiers & kModControl) ? 0x80 : 0;
    keys[VK_SHIFT] = (q.modifiers & kModShift) ? 0x80 : 0;
    keys[VK_MENU] = (q.modifiers & kModAlt) ? 0x80 : 0;
    const MSG& m = q.msg;
    switch (m.message)
    {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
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
    if (filterMin == 0 && filterMax == 0)
    {
        return true;
    }
    return msg.message >= filterMin && msg.message <= filterMax;
}

WPARAM MouseKeyState()
{
    WPARAM state = 0;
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

} // namespace

namespace
{
// The render layer asks here for a window's surface; the backend in use answers.
render::Surface* ProvideSurface(void* window)
{
    Window* w = FindWindowRecord(static_cast<HWND>(window));
    return w != nullptr ? CurrentBackend().SurfaceFor(*w) : nullptr;
}
} // namespace

Backend& CurrentBackend()
{
    auto& slot = S().backend;
    if (!slot)
    {
        slot = MakeHeadlessBackend();
        render::SetWindowSurfaceProvider(&ProvideSurface);
    }
    return *slot;
}

Backend* ReleaseBackend()
{
    return S().backend.release();
}

void SetBackend(std::unique_ptr<Backend> backend)
{
    S().backend = std::move(backend);
    render::SetWindowSurfaceProvider(&ProvideSurface);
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
    s.nextWindow += 0x10;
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
    return S().queue.empty() && !S().quitPosted;
}

void PostToQueue(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Post(window, message, wParam, lParam);
}

// [SECTION] Input entry points

void SetModifierState(bool control, bool shift, bool alt)
{
    BYTE* keys = S().asyncKeys;
    keys[VK_CONTROL] = control ? 0x80 : 0;
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    keys[VK_MENU] = alt ? 0x80 : 0;
}

void DeliverKey(HWND window, UINT virtualKey, bool down, bool repeat)
{
    if (virtualKey > 0xFF || FindWindowRecord(window) == nullptr)
    {
        return;
    }
    State& s = S();
    s.asyncKeys[virtualKey] = down ? static_cast<BYTE>(0x80) : 0;
    // lParam: repeat count 1; bit 30 the previous state; bit 31 set on release.
    uint32_t lp = 1;
    if (!down || repeat)
    {
        lp |= 1u << 30;
    }
    if (!down)
    {
        lp |= 1u << 31;
    }
    // Keys pressed with Alt held, Alt itself and F10 are system keys (the menu bar's business).
    const bool system =
        (s.asyncKeys[VK_MENU] & 0x80) || virtualKey == VK_MENU || virtualKey == VK_F1 + 9;
    if (s.asyncKeys[VK_MENU] & 0x80)
    {
        lp |= 1u << 29; // context code: Alt is down
    }
    UINT message = system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    Post(window, message, virtualKey, static_cast<LPARAM>(lp));
}

void DeliverMouse(HWND window, UINT message, int x, int y)
{
    State& s = S();
    switch (message)
    {
    case WM_LBUTTONDOWN:
        s.asyncKeys[VK_LBUTTON] = 0x80;
        break;
    case WM_LBUTTONUP:
        s.asyncKeys[VK_LBUTTON] = 0;
        break;
    case WM_RBUTTONDOWN:
        s.asyncKeys[VK_RBUTTON] = 0x80;
        break;
    case WM_RBUTTONUP:
        s.asyncKeys[VK_RBUTTON] = 0;
        break;
    case WM_MBUTTONDOWN:
        s.asyncKeys[VK_MBUTTON] = 0x80;
        break;
    case WM_MBUTTONUP:
        s.asyncKeys[VK_MBUTTON] = 0;
        break;
    default:
        break;
    }
    HWND target = s.capture != nullptr ? s.capture : window;
    if (FindWindowRecord(target) == nullptr)
    {
        return;
    }
    // Coordinates are 16-bit signed in the message, so positions outside the client area
    // (while captured) come out negative, as on the classic platform.
    LPARAM lp = MAKELPARAM(static_cast<WORD>(static_cast<int16_t>(x)),
                           static_cast<WORD>(static_cast<int16_t>(y)));
    Post(target, message, MouseKeyState(), lp);
}

void DeliverCommand(HWND window, WORD id)
{
    if (FindWindowRecord(window) != nullptr)
    {
        Post(window, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    }
}

void DeliverScroll(HWND window, int bar, WORD code, int position)
{
    if (FindWindowRecord(window) == nullptr)
    {
        return;
    }
    UINT message = bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL;
    Post(window, message, MAKEWPARAM(code, static_cast<WORD>(position)), 0);
}

void DeliverClientSize(HWND window, int width, int height)
{
    Window* w = FindWindowRecord(window);
    if (w == nullptr || (w->clientWidth == width && w->clientHeight == height && !w->minimized))
    {
        return;
    }
    SetClientSize(*w, width, height);
    w->minimized = false;
    int dx = 0;
    int dy = 0;
    CurrentBackend().FrameExtent(w->style, w->menu != nullptr, dx, dy);
    w->width = w->clientWidth + dx;
    w->height = w->clientHeight + dy;
    InvalidateRect(window, nullptr, TRUE);
    SendMessageA(window, WM_SIZE, SIZE_RESTORED,
                 MAKELPARAM(static_cast<WORD>(w->clientWidth), static_cast<WORD>(w->clientHeight)));
}

void DeliverMinimized(HWND window, bool minimized)
{
    Window* w = FindWindowRecord(window);
    if (w == nullptr || w->minimized == minimized)
    {
        return;
    }
    w->minimized = minimized;
    if (minimized)
    {
        SendMessageA(window, WM_SIZE, SIZE_MINIMIZED, 0);
        return;
    }
    InvalidateRect(window, nullptr, TRUE);
    SendMessageA(window, WM_SIZE, SIZE_RESTORED,
                 MAKELPARAM(static_cast<WORD>(w->clientWidth), static_cast<WORD>(w->clientHeight)));
}

void DeliverActivate(HWND window, bool active)
{
    if (FindWindowRecord(window) == nullptr)
    {
        return;
    }
    State& s = S();
    if (active)
    {
        s.active = window;
        s.focus = window;
    }
    else if (s.active == window)
    {
        s.active = nullptr;
    }
    SendMessageA(window, WM_ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, 0);
}

void DeliverClose(HWND window)
{
    if (FindWindowRecord(window) != nullptr)
    {
        SendMessageA(window, WM_CLOSE, 0, 0);
    }
}

} // namespace detail

using detail::CurrentBackend;
using detail::FindWindowRecord;
using detail::S;

// [SECTION] Backend choice

int UseHeadlessBackend()
{
    detail::SetBackend(detail::MakeHeadlessBackend());
    return 1;
}

int UseQtBackend(int& argc, char** argv)
{
    auto backend = detail::MakeQtBackend(argc, argv);
    if (!backend)
    {
        return 0;
    }
    detail::SetBackend(std::move(backend));
    return 1;
}

int16_t GetKeyState(int virtualKey)
{
    if (virtualKey < 0 || virtualKey > 0xFF)
    {
        return 0;
    }
    return (S().keys[virtualKey] & 0x80) ? static_cast<int16_t>(0x8000) : 0;
}

HGDIOBJ GetStockObject(int object)
{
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
    return static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

HMODULE GetModuleHandleA(LPCSTR)
{
    static int instance;
    return reinterpret_cast<HMODULE>(&instance);
}

// [SECTION] Classes and windows

ATOM RegisterClassA(const WNDCLASSA* windowClass)
{
    if (windowClass == nullptr || windowClass->lpfnWndProc == nullptr ||
        windowClass->lpszClassName == nullptr || IS_INTRESOURCE(windowClass->lpszClassName) ||
        *windowClass->lpszClassName == '\0' || windowClass->cbWndExtra < 0 ||
        detail::FindClass(windowClass->lpszClassName) != nullptr)
    {
        return 0;
    }
    detail::WindowClass c;
    c.info = *windowClass;
    c.name = AsciiLowered(windowClass->lpszClassName);
    if (windowClass->lpszMenuName != nullptr)
    {
        if (IS_INTRESOURCE(windowClass->lpszMenuName))
        {
            c.menuIsNumber = true;
            c.menuNumber =
                static_cast<WORD>(reinterpret_cast<uintptr_t>(windowClass->lpszMenuName));
        }
        else
        {
            c.menuName = windowClass->lpszMenuName;
        }
    }
    c.info.lpszClassName = nullptr;
    c.info.lpszMenuName = nullptr;
    S().classes.push_back(std::move(c));
    return static_cast<ATOM>(0xC000 + S().classes.size());
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE)
{
    auto& classes = S().classes;
    detail::WindowClass* c = detail::FindClass(className);
    if (c == nullptr)
    {
        return FALSE;
    }
    classes.erase(classes.begin() + (c - classes.data()));
    return TRUE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param)
{
    detail::WindowClass* c = detail::FindClass(className);
    if (c == nullptr)
    {
        return nullptr;
    }
    detail::Window& w = detail::NewWindowRecord();
    HWND handle = w.handle;
    w.className = c->name;
    w.procedure = c->info.lpfnWndProc;
    w.parent = parent;
    w.instance = instance != nullptr ? instance : c->info.hInstance;
    w.style = style;
    w.exStyle = exStyle;
    w.acceptFiles = (exStyle & WS_EX_ACCEPTFILES) != 0;
    w.text = windowName != nullptr ? windowName : "";
    // Extra bytes as pointer-sized slots: index 0 is the first slot whatever the slot size.
    w.extra.assign(static_cast<size_t>(c->info.cbWndExtra + 3) / 4, 0);
    w.icon = c->info.hIcon;
    w.cursor = c->info.hCursor;
    if (menu != nullptr)
    {
        w.menu = detail::FindMenuRecord(menu);
    }
    else if (!c->menuName.empty() || c->menuIsNumber)
    {
        HMENU loaded = LoadMenuA(w.instance, c->menuIsNumber ? MAKEINTRESOURCEA(c->menuNumber)
                                                             : c->menuName.c_str());
        w.menu = detail::FindMenuRecord(loaded);
    }
    if (w.menu != nullptr)
    {
        w.menu->owner = handle;
    }

    // The class cursor is what the pointer shows over the window until the program sets
    // another (the classic platform sets it on every WM_SETCURSOR).
    if (S().cursor == nullptr && parent == nullptr)
    {
        S().cursor = c->info.hCursor;
    }
    detail::Backend& backend = CurrentBackend();
    if (width == CW_USEDEFAULT || width <= 0)
    {
        width = 640;
        height = 480;
    }
    if (x == CW_USEDEFAULT)
    {
        x = 40;
        y = 40;
    }
    w.x = x;
    w.y = y;
    w.width = width;
    w.height = height;
    int dx = 0;
    int dy = 0;
    backend.FrameExtent(style, w.menu != nullptr, dx, dy);
    detail::SetClientSize(w, width - dx, height - dy);
    backend.OnCreate(w);

    CREATESTRUCTA create{
        param,      w.instance, menu,   parent, height, width, y, x, static_cast<LONG>(style),
        windowName, className,  exStyle};
    LPARAM lp = reinterpret_cast<LPARAM>(&create);
    if (SendMessageA(handle, WM_NCCREATE, 0, lp) == 0 ||
        SendMessageA(handle, WM_CREATE, 0, lp) == -1)
    {
        DestroyWindow(handle);
        return nullptr;
    }
    if (FindWindowRecord(handle) == nullptr)
    {
        return nullptr;
    }
    if (style & WS_VISIBLE)
    {
        ShowWindow(handle, SW_SHOW);
    }
    return handle;
}

BOOL DestroyWindow(HWND window)
{
    detail::Window* w = FindWindowRecord(window);
    if (w == nullptr || w->destroying)
    {
        return FALSE;
    }
    detail::State& s = S();
    // Controls and owned windows go first, as children do on the classic platform.
    std::vector<HWND> children = w->controls;
    for (auto& [key, other] : s.windows)
    {
        if (other->parent == window && !other->isDialog &&
            std::find(children.begin(), children.end(), other->handle) == children.end())
        {
            children.push_back(other->handle);
        }
    }
    w->destroying = true;
    SendMessageA(window, WM_DESTROY, 0, 0);
    for (HWND child : children)
    {
        DestroyWindow(child);
    }
    w = FindWindowRecord(window);
    if (w == nullptr)
    {
        return TRUE;
    }
    SendMessageA(window, WM_NCDESTROY, 0, 0);
    if (s.capture == window)
    {
        s.capture = nullptr;
        CurrentBackend().OnCaptureChanged(nullptr);
    }
    if (s.active == window)
    {
        s.active = nullptr;
    }
    if (s.focus == window)
    {
        s.focus = nullptr;
    }
    CurrentBackend().OnDestroy(*w);
    if (w->menu != nullptr)
    {
        DestroyMenu(w->menu->handle);
        w->menu = nullptr;
    }
    // Messages posted to a destroyed window are dropped.
    auto& q = s.queue;
    q.erase(std::remove_if(q.begin(), q.end(),
                           [&](const detail::State::Queued& m) { return m.msg.hwnd == window; }),
            q.end());
    detail::ForgetWindowRecord(window);
    return TRUE;
}

BOOL IsWindow(HWND window)
{
    return FindWindowRecord(window) != nullptr ? TRUE : FALSE;
}

BOOL ShowWindow(HWND window, int command)
{
    detail::Window* w = FindWindowRecord(window);
    if (w == nullptr)
    {
        return FALSE;
    }
    BOOL wasVisible = w->visible ? TRUE : FALSE;
    switch (command)
    {
    case SW_HIDE:
        w->visible = false;
        CurrentBackend().OnShow(*w, command);
        return wasVisible;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
        w->visible = true;
        w->shownOnce = true;
        CurrentBackend().OnShow(*w, command);
        detail::DeliverMinimized(window, true);
        return wasVisible;
    default:
        break;
    }
    bool first = !w->shownOnce;
    bool wasMinimized = w->minimized;
    w->visible = true;
    w->shownOnce = true;
    CurrentBackend().OnShow(*w, command);
    w = FindWindowRecord(window);
    if (w == nullptr)
    {
        return wasVisible;
    }
    if (first)
    {
        SendMessageA(window, WM_SHOWWINDOW, TRUE, 0);
        if (command != SW_SHOWNOACTIVATE && command != SW_SHOWNA)
        {
            detail::DeliverActivate(window, true);
        }
        w = FindWindowRecord(window);
        if (w == nullptr)
        {
            return wasVisible;
        }
        InvalidateRect(window, nullptr, TRUE);
        SendMessageA(
            window, WM_SIZE, SIZE_RESTORED,
            MAKELPARAM(static_cast<WORD>(w->clientWidth), static_cast<WORD>(w->clientHeight)));
    }
    else if (wasMinimized)
    {
        detail::DeliverMinimized(window, false);
    }
    return wasVisible;
}

BOOL IsIconic(HWND window)
{
    detail::Window* w = FindWindowRecord(window);
    return (w != nullptr && w->minimized) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window)
{
    detail::Window* w = FindWindowRecord(window);
    return (w != nullptr && w->visible) ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND window)
{
    detail::Window* w = FindWindowRecord(window);
    if (w == nullptr)
    {
        return FALSE;
    }
    if (w->needsPaint)
    {
        SendMessageA(window, WM_PAINT, 0, 0);
    }
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL)
{
    detail::Window* w = FindWindowRecord(window);
    if (w == nullptr || width < 0 || height < 0)
    {
        return FALSE;
    }
    w->x = x;
    w->y = y;
    int dx = 0;
    int dy = 0;
    CurrentBackend().FrameExtent(w->style, w->menu != nullptr, dx, dy);
    CurrentBackend().OnMoved(*w);
    w = FindWindowRecord(window);
    if (w == nullptr)
    {
        return FALSE;
    }
    w->width = width;
    w->height = height;
    int clientWidth = std::max(0, width - dx);
    int clientHeight = std::max(0, height - dy);
    if (clientWidth != w->clientWidth || clientHeight != w->clientHeight)
    {
        detail::SetClientSize(*w, clientWidth, clientHeight);
        InvalidateRect(window, nullptr, TRUE);
        if (!w->minimized)
        {
            SendMessageA(
                window, WM_SIZE, SIZE_RESTORED,
                MAKELPARAM(static_cast<WORD>(clientWidth), static_cast<WORD>(clientHeight)));
        }
    }
    return TRUE;
}

LONG_PTR GetWindowLongA(HWND window, int index)
{
    detail::Window* w = FindWindowRecord(window);
    if (w == nullptr)
    {
        return 0;
    }
    switch (index)
    {
    case GWL_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->procedure);
    case GWL_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->instance);
    case GWL_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>(w->parent);
    case GWL_ID:
        return w->id;
    case GWL_STYLE:
        return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(w->exStyle);
    case GWL_USERDATA:
        return w->userData;
    default:
        break;
    }
    // Slot n holds bytes 4n..4n+3 of the classic layout; only whole slots are addressed.
    if (index < 0 || index % 4 != 0 || static_cast<size_t>(index / 4) >= w->extra.size())
    {
        return 0;
    }
    return w->extra[static_cast<size_t>(index / 4)];
}

LONG_PTR SetWindowLongA(HWND window, int index, LONG_PTR value)
{
    detail::Window* w = FindWindowRecord(window);
    if (w == nullptr)
    {
        return 0;
    }
    LONG_PTR previous = GetWindowLongA(window, index);
    switch (index)
    {
    case GWL_WNDPROC:
        w->procedure = reinterpret_cast<WNDPROC>(value);
        return previous;
    case GWL_HINSTANCE:
        w->instance = reinterpret_cast<HINSTANCE>(value);
        return previous;
    case GWL_ID:
        w->id = static_cast<int>(value);
        return previous;
    case GWL_STYLE:
        w->style = static_cast<DWORD>(value);
        return previous;
    case GWL_EXSTYLE:
        w->exStyle = static_cast<DWORD>(value);
        return previous;
    case GWL_USERDATA:
        w->userData = value;
        return previous;
    default:
        break;
    }
    if (index < 0 || index % 4 != 0 || static_cast<size_t>(index / 4) >= w->extra.size())
    {
        return 0;
    }
    w->extra[static_cast<size_t>(index / 4)] = value;
    return previous;
}

BOOL SetWindowTextA(HWND window, LPCSTR text)
{
    detail::Window* w = FindWindowRecord(window);
    if (w == nullptr)
    {
        return FALSE;
    }
    w->text = text != nullptr ? text : "";
    if (w->parent != nullptr && !w->isDialog)
    {
        CurrentBackend().OnControlChanged(*w);
    }
    else
    {
        CurrentBackend().OnTextChanged(*w);
    }
    return TRUE;
}

int GetWindowTextA(HWND window, LPSTR text, int maxCount)
{
    detail::Window* w = FindWindowRecord(window);
    if (w == nullptr || text == nullptr || maxCount <= 0)
    {
        return 0;
    }
    size_t n = std::min(w->text.size(), static_cast<size_t>(maxCount - 1));
    std::memcpy(text, w->text.data(), n);
    text[n] = '\0';
    return static_cast<int>(n);
}

BOOL GetClientRect(HWND window, RECT* rect)
{
    detail::Window* w = FindWindowRecord(window);
    if (w == nullptr || rect == nullptr)
    {
        return FALSE;
    }
    *rect = RECT{0, 0, w->minimized ? 0 : w->clientWidth, w->minimized ? 0 : w->clientHeight};
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect)
{
    detail::Window* w = FindWindowRecord(window);
    if (w == nullptr || rect == nullptr)
    {
        return FALSE;
    }
    *rect = RECT{w->x, w->y, w->x + w->width, w->y + w->height};
    return TRUE;
}

BOOL EnableWindow(HWND window, BOOL enable)
{
    detail::Window* w = FindWindowRecord(window);
    if (w == nullptr)
    {
        return FALSE;
    }
    BOOL wasDisabled = w->enabled ? FALSE : TRUE;
    w->enabled = enable != FALSE;
    if (enable)
    {
        w->style &= ~WS_DISABLED;
    }
    else
    {
        w->style |= WS_DISABLED;
    }
    CurrentBackend().OnControlChanged(*w);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND window)
{
    detail::Window* w = FindWindowRecord(window);
    return (w != nullptr && w->enabled) ? TRUE : FALSE;
}

HWND GetActiveWindow()
{
    return S().active;
}

HWND GetFocus()
{
    return S().focus;
}

HWND SetFocus(HWND window)
{
    HWND previous = S().focus;
    if (window == nullptr || IsWindow(window))
    {
        S().focus = window;
    }
    return previous;
}

// [SECTION] Message queue

BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT remove)
{
    if (message == nullptr)
    {
        return FALSE;
    }
    detail::State& s = S();
    CurrentBackend().PumpEvents(false);
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it)
    {
        if (detail::Matches(it->msg, window, filterMin, filterMax))
        {
            *message = it->msg;
            if (remove & PM_REMOVE)
            {
                detail::TakeKeyState(*it);
                s.queue.erase(it);
            }
            return TRUE;
        }
    }
    if (s.quitPosted &&
        detail::Matches(MSG{nullptr, WM_QUIT, 0, 0, 0, {}}, nullptr, filterMin, filterMax))
    {
        *message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(s.quitCode), 0, GetTickCount(), {}};
        if (remove & PM_REMOVE)
        {
            s.quitPosted = false;
        }
        return TRUE;
    }
    for (auto& [key, w] : s.windows)
    {
        if (w->needsPaint && w->visible && !w->destroying && w->procedure != nullptr &&
            detail::Matches(MSG{w->handle, WM_PAINT, 0, 0, 0, {}}, window, filterMin, filterMax))
        {
            *message = MSG{w->handle, WM_PAINT, 0, 0, GetTickCount(), {}};
            return TRUE;
        }
    }
    return FALSE;
}

BOOL GetMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax)
{
    if (message == nullptr)
    {
        return -1;
    }
    // The headless backend posts WM_QUIT itself when nothing could ever arrive.
    while (!PeekMessageA(message, window, filterMin, filterMax, PM_REMOVE))
    {
        WaitMessage();
    }
    return message->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WaitMessage()
{
    detail::State& s = S();
    auto waiting = [&]
    {
        if (!s.queue.empty() || s.quitPosted)
        {
            return true;
        }
        for (auto& [key, w] : s.windows)
        {
            if (w->needsPaint && w->visible && !w->destroying)
            {
                return true;
            }
        }
        return false;
    };
    if (waiting())
    {
        return TRUE;
    }
    CurrentBackend().PumpEvents(true);
    return waiting() ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG* message)
{
    if (message == nullptr || message->message != WM_KEYDOWN)
    {
        return FALSE;
    }
    UINT vk = static_cast<UINT>(message->wParam);
    if (GetKeyState(VK_CONTROL) < 0)
    {
        return FALSE;
    }
    char c = 0;
    bool shift = GetKeyState(VK_SHIFT) < 0;
    if (vk >= 'A' && vk <= 'Z')
    {
        c = static_cast<char>(shift ? vk : vk - 'A' + 'a');
    }
    else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE || vk == VK_RETURN || vk == VK_BACK ||
             vk == VK_TAB || vk == VK_ESCAPE)
    {
        c = static_cast<char>(vk);
    }
    if (c == 0)
    {
        return FALSE;
    }
    detail::Post(message->hwnd, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)),
                 message->lParam);
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* message)
{
    if (message == nullptr || message->hwnd == nullptr)
    {
        return 0;
    }
    return SendMessageA(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window != nullptr && FindWindowRecord(window) == nullptr)
    {
        return FALSE;
    }
    detail::Post(window, message, wParam, lParam);
    return TRUE;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    detail::Window* w = FindWindowRecord(window);
    if (w == nullptr)
    {
        return 0;
    }
    if (w->isDialog)
    {
        // Dialogs run their procedure first; unhandled messages get the default handling.
        DLGPROC procedure = w->dialogProcedure;
        if (procedure != nullptr && procedure(window, message, wParam, lParam) != FALSE)
        {
            return message == WM_INITDIALOG ? TRUE : 0;
        }
        if (FindWindowRecord(window) == nullptr)
        {
            return 0;
        }
        if (message == WM_CLOSE)
        {
            detail::DeliverDialogCommand(window, IDCANCEL);
            return 0;
        }
        return message == WM_INITDIALOG ? TRUE : 0;
    }
    if (w->procedure == nullptr)
    {
        // A dialog control: button states follow BM_* messages.
        if (message == BM_SETCHECK)
        {
            w->checked = wParam == BST_CHECKED;
            CurrentBackend().OnControlChanged(*w);
        }
        if (message == BM_GETCHECK)
        {
            return w->checked ? BST_CHECKED : BST_UNCHECKED;
        }
        return 0;
    }
    return w->procedure(window, message, wParam, lParam);
}

void PostQuitMessage(int exitCode)
{
    S().quitPosted = true;
    S().quitCode = exitCode;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM)
{
    switch (message)
    {
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_PAINT:
    {
        ValidateRect(window, nullptr);
        return 0;
    }
    case WM_NCCREATE:
        return TRUE;
    case WM_ERASEBKGND:
        return 1;
    default:
        return 0;
    }
}

// [SECTION] Painting

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL)
{
    detail::Window* w = FindWindowRecord(window);
    if (w == nullptr)
    {
        return FALSE;
    }
    RECT r = rect != nullptr ? *rect : RECT{0, 0, w->clientWidth, w->clientHeight};
    if (w->needsPaint)
    {
        w->updateRect.left = std::min(w->updateRect.left, r.left);
        w->updateRect.top = std::min(w->updateRect.top, r.top);
        w->updateRect.right = std::max(w->updateRect.right, r.right);
        w->updateRect.bottom = std::max(w->updateRect.bottom, r.bottom);
    }
    else
    {
        w->updateRect = r;
    }
    w->needsPaint =
        w->updateRect.right > w->updateRect.left && w->updateRect.bottom > w->updateRect.top;
    if (w->needsPaint)
    {
        CurrentBackend().OnInvalidated(*w);
    }
    return TRUE;
}

BOOL ValidateRect(HWND window, const RECT*)
{
    detail::Window* w = FindWindowRecord(window);
    if (w == nullptr)
    {
        return FALSE;
    }
    w->needsPaint = false;
    w->updateRect = RECT{};
    return TRUE;
}

BOOL GetUpdateRect(HWND window, RECT* rect, BOOL)
{
    detail::Window* w = FindWindowRecord(window);
    if (w == nullptr)
    {
        return FALSE;
    }
    if (rect != nullptr)
    {
        *rect = w->needsPaint ? w->updateRect : RECT{};
    }
    return w->needsPaint ? TRUE : FALSE;
}

namespace
{
// Device contexts: the window handle's value with the low bit set; the screen's is 1.
HDC DcFor(HWND window)
{
    return reinterpret_cast<HDC>(reinterpret_cast<uintptr_t>(window) | 1u);
}
} // namespace

HDC BeginPaint(HWND window, PAINTSTRUCT* paint)
{
    detail::Window* w = FindWindowRecord(window);
    if (w == nullptr || paint == nullptr)
    {
        return nullptr;
    }
    std::memset(paint, 0, sizeof(*paint));
    paint->hdc = DcFor(window);
    paint->fErase = FALSE;
    paint->rcPaint = w->needsPaint ? w->updateRect : RECT{};
    ValidateRect(window, nullptr);
    return paint->hdc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT*)
{
    return FindWindowRecord(window) != nullptr ? TRUE : FALSE;
}

HDC GetDC(HWND window)
{
    if (window == nullptr)
    {
        return reinterpret_cast<HDC>(uintptr_t{1});
    }
    return FindWindowRecord(window) != nullptr ? DcFor(window) : nullptr;
}

int ReleaseDC(HWND, HDC dc)
{
    return dc != nullptr ? 1 : 0;
}

HWND WindowFromDC(HDC dc)
{
    uintptr_t value = reinterpret_cast<uintptr_t>(dc);
    if (value <= 1)
    {
        return nullptr;
    }
    HWND window = reinterpret_cast<HWND>(value & ~uintptr_t{1});
    return FindWindowRecord(window) != nullptr ? window : nullptr;
}

int GetDeviceCaps(HDC dc, int index)
{
    if (dc == nullptr)
    {
        return 0;
    }
    detail::Backend& backend = CurrentBackend();
    switch (index)
    {
    case BITSPIXEL:
        return backend.ScreenDepth();
    case PLANES:
        return 1;
    case HORZRES:
        return backend.ScreenWidth();
    case VERTRES:
        return backend.ScreenHeight();
    case LOGPIXELSX:
    case LOGPIXELSY:
        return 96;
    default:
        return 0;
    }
}

// [SECTION] Scroll bar

namespace
{
detail::ScrollBar* BarOf(HWND window, int bar)
{
    detail::Window* w = FindWindowRecord(window);
    if (w == nullptr || bar != SB_VERT)
    {
        return nullptr;
    }
    return &w->vertical;
}

int ClampPosition(const detail::ScrollBar& b, int position)
{
    int page = static_cast<int>(std::max<UINT>(b.page, 1));
    int top = std::max(b.minimum, b.maximum - page + 1);
    return std::clamp(position, b.minimum, top);
}
} // namespace

int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL)
{
    detail::ScrollBar* b = BarOf(window, bar);
    if (b == nullptr || info == nullptr)
    {
        return 0;
    }
    if (info->fMask & SIF_RANGE)
    {
        b->minimum = info->nMin;
        b->maximum = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE)
    {
        b->page = info->nPage;
    }
    if (info->fMask & SIF_POS)
    {
        b->position = info->nPos;
    }
    b->position = ClampPosition(*b, b->position);
    CurrentBackend().OnScrollBarChanged(*FindWindowRecord(window));
    return b->position;
}

BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info)
{
    detail::ScrollBar* b = BarOf(window, bar);
    if (b == nullptr || info == nullptr)
    {
        return FALSE;
    }
    if (info->fMask & SIF_RANGE)
    {
        info->nMin = b->minimum;
        info->nMax = b->maximum;
    }
    if (info->fMask & SIF_PAGE)
    {
        info->nPage = b->page;
    }
    if (info->fMask & SIF_POS)
    {
        info->nPos = b->position;
    }
    if (info->fMask & SIF_TRACKPOS)
    {
        info->nTrackPos = b->position;
    }
    return TRUE;
}

int SetScrollPos(HWND window, int bar, int position, BOOL)
{
    detail::ScrollBar* b = BarOf(window, bar);
    if (b == nullptr)
    {
        return 0;
    }
    int previous = b->position;
    b->position = ClampPosition(*b, position);
    CurrentBackend().OnScrollBarChanged(*FindWindowRecord(window));
    return previous;
}

int GetScrollPos(HWND window, int bar)
{
    detail::ScrollBar* b = BarOf(window, bar);
    return b != nullptr ? b->position : 0;
}

BOOL SetScrollRange(HWND window, int bar, int minimum, int maximum, BOOL redraw)
{
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE, minimum, maximum, 0, 0, 0};
    if (BarOf(window, bar) == nullptr)
    {
        return FALSE;
    }
    SetScrollInfo(window, bar, &info, redraw);
    return TRUE;
}

BOOL EnableScrollBar(HWND window, UINT bar, UINT arrows)
{
    detail::ScrollBar* b = BarOf(window, static_cast<int>(bar == SB_BOTH ? SB_VERT : bar));
    if (b == nullptr)
    {
        return FALSE;
    }
    UINT wanted = arrows & ESB_DISABLE_BOTH;
    if (b->disabledArrows == wanted)
    {
        return FALSE;
    }
    b->disabledArrows = wanted;
    CurrentBackend().OnScrollBarChanged(*FindWindowRecord(window));
    return TRUE;
}

BOOL IsScrollBarEnabled(HWND window, int bar)
{
    detail::ScrollBar* b = BarOf(window, bar);
    return (b != nullptr && b->disabledArrows == 0) ? TRUE : FALSE;
}

// [SECTION] Cursor and capture

namespace
{
struct StandardCursor
{
    WORD id;
    int token;
};
StandardCursor kCursors[] = {{32512, 0}, {32513, 0}, {32514, 0},
                             {32515, 0}, {32646, 0}, {32649, 0}};
} // namespace

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name)
{
    if (name == nullptr || !IS_INTRESOURCE(name))
    {
        return nullptr;
    }
    WORD id = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
    for (StandardCursor& c : kCursors)
    {
        if (c.id == id)
        {
            return reinterpret_cast<HCURSOR>(&c);
        }
    }
    return nullptr;
}

WORD detail::CursorId(HCURSOR cursor)
{
    for (StandardCursor& c : kCursors)
    {
        if (reinterpret_cast<HCURSOR>(&c) == cursor)
        {
            return c.id;
        }
    }
    return 0;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    HCURSOR previous = S().cursor;
    S().cursor = cursor;
    if (previous != cursor)
    {
        CurrentBackend().OnCursorChanged(cursor);
    }
    return previous;
}

HCURSOR GetCursor()
{
    return S().cursor;
}

HWND SetCapture(HWND window)
{
    detail::State& s = S();
    HWND previous = s.capture;
    if (window != nullptr && FindWindowRecord(window) == nullptr)
    {
        return previous;
    }
    s.capture = window;
    if (previous != window)
    {
        if (previous != nullptr)
        {
            SendMessageA(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
        }
        CurrentBackend().OnCaptureChanged(window);
    }
    return previous;
}

BOOL ReleaseCapture()
{
    detail::State& s = S();
    HWND previous = s.capture;
    s.capture = nullptr;
    if (previous != nullptr)
    {
        SendMessageA(previous, WM_CAPTURECHANGED, 0, 0);
        CurrentBackend().OnCaptureChanged(nullptr);
    }
    return TRUE;
}

HWND GetCapture()
{
    return S().capture;
}

} // namespace win
