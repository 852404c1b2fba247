// platform/windowing: the vertical scroll bar of a window (WS_VSCROLL).
#include "platform/windowing/CoreState.h"

#include <algorithm>

namespace win
{

using detail::CurrentBackend;
using detail::FindWindowRecord;
using detail::S;

namespace
{
// Keeps the range, page, position and disabled arrows of a window's vertical scroll bar. Each call
// finds the bar through BarOf, which gives null for an unknown window or for any bar but SB_VERT,
// and the callers turn that into 0 or FALSE. Setters store a position only after ClampPosition has
// fitted it to the current range and page, then tell the backend so that the shown bar follows.
detail::ScrollBar* BarOf(HWND window, int bar)
{
    detail::Window* w = FindWindowRecord(window);
    if (w == nullptr || bar != SB_VERT)
    {
        return nullptr;
    }
    return &w->vertical;
}

// The last position is the one where the final page still fits: range 0 to 99 with page 10 gives
// 99 - 10 + 1 = 90. A page of 0 counts as 1. When the page exceeds the range, top falls back to
// the minimum, as std::clamp requires its low bound not to be above the high one.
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
        // A maximum below the minimum collapses the range to the minimum alone.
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
    // Done after range and page are stored, and even without SIF_POS, since a smaller range or
    // larger page can push the old position out of bounds.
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
        // No separate drag position is kept, so this equals nPos.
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
    // Checked here because SetScrollInfo returns 0 both for failure and for a valid position 0.
    if (BarOf(window, bar) == nullptr)
    {
        return FALSE;
    }
    SetScrollInfo(window, bar, &info, redraw);
    return TRUE;
}

BOOL EnableScrollBar(HWND window, UINT bar, UINT arrows)
{
    // SB_BOTH is narrowed to the vertical bar, the only one kept.
    detail::ScrollBar* b = BarOf(window, static_cast<int>(bar == SB_BOTH ? SB_VERT : bar));
    if (b == nullptr)
    {
        return FALSE;
    }
    UINT wanted = arrows & ESB_DISABLE_BOTH;
    // FALSE also means that nothing changed, and the backend is then not notified.
    if (b->disabledArrows == wanted)
    {
        return FALSE;
    }
    b->disabledArrows = wanted;
    CurrentBackend().OnScrollBarChanged(*FindWindowRecord(window));
    return TRUE;
}

// One disabled arrow is enough to make this FALSE.
BOOL IsScrollBarEnabled(HWND window, int bar)
{
    detail::ScrollBar* b = BarOf(window, bar);
    return (b != nullptr && b->disabledArrows == 0) ? TRUE : FALSE;
}

} // namespace win
