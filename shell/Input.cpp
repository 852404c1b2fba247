// shell: keyboard, mouse and scroll-bar input. The arrow keys glide the camera, plus and minus
// (keypad or main keyboard) scale the selected object, a left drag turns it, a right drag moves it
// across the screen, and the vertical scroll bar sets the current progressive mesh's detail. Motion
// is given as per-tick velocities and rotations that the scene applies once per rendered frame.
#include "diagnostics/Diagnostics.h"
#include "platform/retained/Retained.h"
#include "platform/windowing/Windowing.h"
#include "selection/Selection.h"
#include "shell/Shell.h"
#include "state/ViewerState.h"

#include <cmath>
#include <cstdint>

using namespace rm;
using namespace win;

namespace
{

constexpr D3DVALUE kCameraGlide = 0.25f;     // camera velocity per tick, in scene units
constexpr D3DVALUE kEnlarge = 1.1f;          // keypad plus
constexpr D3DVALUE kShrink = 0.9f;           // keypad minus
constexpr double kRotationSoftness = 2500.0; // 50 squared: a 50-pixel step turns by 0.7071 rad
constexpr D3DVALUE kFineDetailStep = 0.01f;  // scroll-bar arrows, and the thumb's scale
constexpr D3DVALUE kCoarseDetailStep = 0.1f; // scroll-bar page areas
constexpr WPARAM kLetterE = 0x45; // glides up like the up arrow, but its release does not stop

// Client coordinates packed in a mouse message's second parameter.
int32_t UnsignedX(LPARAM lParam)
{
    return LOWORD(static_cast<uintptr_t>(lParam));
}
int32_t UnsignedY(LPARAM lParam)
{
    return HIWORD(static_cast<uintptr_t>(lParam));
}
int32_t SignedX(LPARAM lParam)
{
    return static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
}
int32_t SignedY(LPARAM lParam)
{
    return static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
}

// A mouse step in 16 bits: a press stores the position unsigned and a move reads it signed, so
// a position left of or above the window differs by 65536 and must wrap back.
int32_t Step16(int32_t to, int32_t from)
{
    return static_cast<int16_t>(static_cast<uint16_t>(to - from));
}

void ZoomSelected(WindowInfo* record, D3DVALUE factor)
{
    if (viewerState.selectedFrame == nullptr)
    {
        return;
    }
    viewerState.selectedFrame->AddScale(D3DRMCOMBINE_BEFORE, factor, factor, factor);
    ReselectObject(record); // the selection box follows the new size
}

void ButtonDown(HWND window, LPARAM lParam, WindowInfo* record, bool& drag)
{
    viewerState.lastMouseX = UnsignedX(lParam);
    viewerState.lastMouseY = UnsignedY(lParam);
    PickObject(record, viewerState.lastMouseX, viewerState.lastMouseY);
    drag = true;
    SetCapture(window);
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    if (arrow != nullptr)
    {
        viewerState.savedCursor = SetCursor(arrow);
    }
    else
    {
        viewerState.savedCursor = nullptr;
    }
}

void RestoreCursor()
{
    if (viewerState.savedCursor != nullptr)
    {
        SetCursor(viewerState.savedCursor);
    }
}

// Left drag: turn the selected frame about an axis at right angles to the mouse's path on the
// screen, faster the longer the step, approaching 1 radian per tick.
void TurnSelected(LPARAM lParam, WindowInfo* record)
{
    int32_t x = SignedX(lParam);
    int32_t y = SignedY(lParam);
    int32_t dx = Step16(x, viewerState.lastMouseX);
    int32_t dy = Step16(viewerState.lastMouseY, y); // positive when the mouse goes up
    viewerState.lastMouseX = x;
    viewerState.lastMouseY = y;

    double length = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    if (length == 0.0)
    {
        return;
    }
    double softened = std::sqrt(length * length + kRotationSoftness);
    D3DVALUE len = static_cast<D3DVALUE>(length);
    D3DVALUE angle = static_cast<D3DVALUE>(len / softened);
    viewerState.selectedFrame->SetRotation(record->camera, static_cast<D3DVALUE>(dy) / len,
                                           static_cast<D3DVALUE>(-dx) / len, 0.0f, angle);
}

// Right drag: move the selected frame so that its origin's image moves by the mouse's step, at
// an unchanged depth.
void MoveSelected(LPARAM lParam, WindowInfo* record)
{
    int32_t x = SignedX(lParam);
    int32_t y = SignedY(lParam);
    int32_t dx = Step16(x, viewerState.lastMouseX);
    int32_t dy = Step16(y, viewerState.lastMouseY); // positive downwards, as screen y
    viewerState.lastMouseX = x;
    viewerState.lastMouseY = y;

    D3DVECTOR position{};
    viewerState.selectedFrame->GetPosition(record->scene, &position);
    D3DRMVECTOR4D screen{};
    record->viewport->Transform(&screen, &position);
    screen.x += static_cast<D3DVALUE>(dx) * screen.w;
    screen.y += static_cast<D3DVALUE>(dy) * screen.w;
    D3DVECTOR moved{};
    record->viewport->InverseTransform(&moved, &screen);
    viewerState.selectedFrame->SetPosition(record->scene, moved.x, moved.y, moved.z);
}

} // namespace

std::span<const KeyBinding> ViewKeyBindings()
{
    // Laptops have no keypad: the main keyboard's "+" (also "=") and "-" scale as well.
    static constexpr KeyBinding kBindings[] = {
        {VK_LEFT, KeyAction::GlideLeft, "Left", "glide the camera left while held"},
        {VK_RIGHT, KeyAction::GlideRight, "Right", "glide the camera right while held"},
        {VK_UP, KeyAction::GlideUp, "Up", "glide the camera up while held"},
        {VK_DOWN, KeyAction::GlideDown, "Down", "glide the camera down while held"},
        {kLetterE, KeyAction::GlideUpUntilReleased, "E",
         "glide the camera up until an arrow key is released"},
        {VK_ADD, KeyAction::Enlarge, "Num +", "enlarge the selected object"},
        {VK_OEM_PLUS, KeyAction::Enlarge, "+ or =", "enlarge the selected object"},
        {VK_SUBTRACT, KeyAction::Shrink, "Num -", "shrink the selected object"},
        {VK_OEM_MINUS, KeyAction::Shrink, "-", "shrink the selected object"},
    };
    return kBindings;
}

std::span<const MouseBinding> ViewMouseBindings()
{
    static constexpr MouseBinding kBindings[] = {
        {"Left click", "select the object under the pointer, or none"},
        {"Left drag", "turn the selected object"},
        {"Right drag", "move the selected object across the view"},
        {"Wheel", "move the camera toward or away from the models"},
        {"Scroll bar", "set the detail of a progressive mesh"},
    };
    return kBindings;
}

void HandleKeyDown(HWND, WPARAM wParam, LPARAM, WindowInfo* record)
{
    if (record == nullptr || record->camera == nullptr)
    {
        return;
    }
    const KeyBinding* binding = nullptr;
    for (const KeyBinding& b : ViewKeyBindings())
    {
        if (b.key == wParam)
        {
            binding = &b;
            break;
        }
    }
    if (binding == nullptr)
    {
        return;
    }
    switch (binding->action)
    {
    case KeyAction::Enlarge:
        ZoomSelected(record, kEnlarge);
        return;
    case KeyAction::Shrink:
        ZoomSelected(record, kShrink);
        return;
    default:
        break;
    }

    D3DVECTOR direction{};
    D3DVECTOR up{};
    record->camera->GetOrientation(record->scene, &direction, &up);
    D3DVECTOR right{};
    D3DRMVectorCrossProduct(&right, &up, &direction); // left-handed axes: the camera's right
    up.x *= kCameraGlide;
    up.y *= kCameraGlide;
    up.z *= kCameraGlide;
    right.x *= kCameraGlide;
    right.y *= kCameraGlide;
    right.z *= kCameraGlide;

    D3DVECTOR velocity{};
    switch (binding->action)
    {
    case KeyAction::GlideLeft:
        velocity = {-right.x, -right.y, -right.z};
        break;
    case KeyAction::GlideRight:
        velocity = right;
        break;
    case KeyAction::GlideUp:
    case KeyAction::GlideUpUntilReleased:
        velocity = up;
        break;
    case KeyAction::GlideDown:
        velocity = {-up.x, -up.y, -up.z};
        break;
    default:
        return;
    }
    record->camera->SetVelocity(record->scene, velocity.x, velocity.y, velocity.z, FALSE);
}

void HandleKeyUp(HWND, WPARAM wParam, LPARAM, WindowInfo* record)
{
    if (record == nullptr || record->camera == nullptr)
    {
        return;
    }
    if (wParam >= VK_LEFT && wParam <= VK_DOWN)
    {
        record->camera->SetVelocity(record->scene, 0.0f, 0.0f, 0.0f, FALSE);
    }
}

void HandleLeftButtonDown(HWND window, WPARAM, LPARAM lParam, WindowInfo* record)
{
    ButtonDown(window, lParam, record, viewerState.leftDrag);
}

void HandleRightButtonDown(HWND window, WPARAM, LPARAM lParam, WindowInfo* record)
{
    ButtonDown(window, lParam, record, viewerState.rightDrag);
}

void HandleLeftButtonUp(HWND, WPARAM, LPARAM, WindowInfo* record)
{
    ReleaseCapture();
    viewerState.leftDrag = false;
    if (viewerState.selectedFrame != nullptr && record != nullptr)
    {
        viewerState.selectedFrame->SetRotation(record->scene, 0.0f, 1.0f, 0.0f, 0.0f);
    }
    RestoreCursor();
}

void HandleRightButtonUp(HWND, WPARAM, LPARAM, WindowInfo*)
{
    viewerState.rightDrag = false;
    ReleaseCapture();
    RestoreCursor();
}

void HandleMouseMove(HWND, WPARAM wParam, LPARAM lParam, WindowInfo* record)
{
    if (record == nullptr || viewerState.selectedFrame == nullptr)
    {
        return;
    }
    if ((wParam & MK_LBUTTON) != 0 && viewerState.leftDrag)
    {
        if (record->camera != nullptr)
        {
            TurnSelected(lParam, record);
        }
    }
    else if ((wParam & MK_RBUTTON) != 0 && viewerState.rightDrag)
    {
        if (record->viewport != nullptr)
        {
            MoveSelected(lParam, record);
        }
    }
}

void HandleVerticalScroll(HWND window, WPARAM wParam, LPARAM, WindowInfo* record)
{
    if (record == nullptr || record->progressiveMesh == nullptr)
    {
        return;
    }
    // Formed in double precision, as the thumb's position times the float step, then kept as a
    // 32-bit float: position 30 gives just below 0.7, whose thumb position is 31.
    double requested = viewerState.detailLevel;
    switch (LOWORD(wParam))
    {
    case SB_LINEUP:
        requested += kFineDetailStep;
        break;
    case SB_LINEDOWN:
        requested -= kFineDetailStep;
        break;
    case SB_PAGEUP:
        requested += kCoarseDetailStep;
        break;
    case SB_PAGEDOWN:
        requested -= kCoarseDetailStep;
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        // The bar reads upside down: position 0 is full detail.
        requested = 1.0 - HIWORD(wParam) * static_cast<double>(kFineDetailStep);
        break;
    default:
        return;
    }
    D3DVALUE detail = static_cast<D3DVALUE>(requested);
    if (detail > 1.0f)
    {
        detail = 1.0f;
    }
    if (detail < 0.0f)
    {
        detail = 0.0f;
    }

    HRESULT result = record->progressiveMesh->SetDetail(detail);
    viewerState.detailLevel = detail;
    if (Succeeded(result))
    {
        SetScrollPos(window, SB_VERT, DetailToScrollPosition(detail), TRUE);
    }
    else if (result != D3DRMERR_NOTENOUGHDATA)
    {
        ReportError("Error setting PM vertex detail");
    }
}
