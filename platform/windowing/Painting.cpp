// platform/windowing: invalid regions, WM_PAINT bookkeeping and device contexts.
#include "platform/windowing/CoreState.h"

#include <algorithm>
#include <cstring>

namespace win
{

using detail::CurrentBackend;
using detail::FindWindowRecord;
using detail::S;

// Tracks which part of each window needs repainting and hands out device contexts for drawing.
// InvalidateRect grows one bounding rectangle per window, so {10,10,50,50} plus {40,0,80,20}
// becomes {10,0,80,50}, and needsPaint stays set only while that rectangle has an area. The
// message queue reads needsPaint to produce WM_PAINT; BeginPaint copies the rectangle out and
// clears the flag. Device contexts hold no data of their own: they are window handles with a bit
// set, decoded again by WindowFromDC.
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

// Only reports the pending rectangle and leaves it pending; BeginPaint or ValidateRect is what
// clears it.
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
    // Needs even handle values: 0x1000 becomes 0x1001, and WindowFromDC clears the bit to get
    // 0x1000 back. An odd handle would come back as a different one.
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
    // Copied before ValidateRect below, which empties updateRect. Validating here and not in
    // EndPaint means that an InvalidateRect made during painting survives and leads to another
    // WM_PAINT.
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

// A context is just an encoded handle, so there is nothing to free.
int ReleaseDC(HWND, HDC dc)
{
    return dc != nullptr ? 1 : 0;
}

HWND WindowFromDC(HDC dc)
{
    uintptr_t value = reinterpret_cast<uintptr_t>(dc);
    // 0 is no context and 1 is the screen's; neither names a window.
    if (value <= 1)
    {
        return nullptr;
    }
    HWND window = reinterpret_cast<HWND>(value & ~uintptr_t{1});
    return FindWindowRecord(window) != nullptr ? window : nullptr;
}

int GetDeviceCaps(HDC dc, int index)
{
    // The context is only tested for null: a window's and the screen's give the same answers.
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
    case VREFRESH:
        return backend.RefreshRate();
    default:
        return 0;
    }
}

} // namespace win
