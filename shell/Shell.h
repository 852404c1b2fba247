// shell: the viewer's entry point, main loop, device and scene, window procedure, render
// quality controls and dialogs, and the input handlers the window procedure calls.
#pragma once

#include "platform/system/WinTypes.h"
#include "state/ViewerState.h"

#include <cstdint>
#include <span>
#include <string>

// Gives up the reference a field of the state records holds, and clears the field. The fields
// own their references, so they are released by hand rather than through a holder.
template <typename T> void ReleaseInto(T*& pointer)
{
    if (pointer != nullptr)
    {
        pointer->Release();
        pointer = nullptr;
    }
}

// [SECTION] Start-up, main loop, shut-down

// The entry point proper. previousInstance none registers the window class. commandLine may be
// null. Returns the exit code: the parameter of the last message taken from the queue (0 after
// Quit or a closed window), 0 when start-up fails.
int WinMain(win::HINSTANCE instance, win::HINSTANCE previousInstance, win::LPSTR commandLine,
            int showCommand);

// Fills viewerState.poserFolder from the ".pz3" association and adds the platform media
// folder to the root's search path. Missing registry values are not an error.
void ReadShellPaths();

// Moves the scene one tick, clears and renders the viewport, presents. 1 on success, 0 on
// the first failing call (or when there is no record, device or viewport).
int RenderFrame();

// Stops the rotation a left drag and the velocity a right drag gave the selected frame.
void StopDragMotion();

// Asks the main loop for a frame although nothing in the scene moves: the picture changed (a
// command, a size, a file, a drag). Without a request and without motion in the scene the loop
// draws nothing and waits for the next message; the window shows its last frame meanwhile.
void RequestFrame();
// Told by the main loop after every frame drawn (the window procedure's paint follows it).
void FrameDrawn();
// True when the window changed size since the last frame: until the next frame it shows an
// area the old picture does not fill.
bool ResizedSinceFrame();

// Points where a caller (the command line, tests, the event player) joins the main loop. Each
// runs with `context`; none is set by default. They never run while a modal dialog is open.
struct MainLoopHooks
{
    // After the window and its record exist, before the device is made.
    void (*beforeDevice)(void* context) = nullptr;
    // After the last start-up step, before the first turn (open files named on the command line).
    void (*afterStartup)(void* context) = nullptr;
    // At the start of every turn, before the queue is emptied (the event player posts here).
    void (*beforeTurn)(void* context) = nullptr;
    // After every frame rendered and presented (--render reads the first one back).
    void (*afterFrame)(void* context) = nullptr;
    void* context = nullptr;
};
extern MainLoopHooks mainLoopHooks;

// [SECTION] Device and scene

// The identifier of a device for the colour model (1 mono, 2 RGB), a software one when asked;
// points into viewerState's device search result, valid until the next search. Null when no
// device was found: the platform then picks its default.
const win::GUID* ChooseDevice(int32_t colorModel, bool softwareOnly);
// The render-bit-depth flag of a display depth in bits per pixel; 0 for an unknown depth.
win::DWORD DepthFlagFor(int bitsPerPixel);
// Device, scene and viewport for the window's client area. 1 on success, 0 after a report.
int CreateDevice(win::HWND window, WindowInfo* record);
// The scene frame with its lights and camera. 1 on success, 0 after a report.
int CreateScene(WindowInfo* record);
// Follows a new client size; 1 when the viewport covers it, 0 after a report.
int ResizeViewport(win::HWND window, WindowInfo* record, int width, int height);
// Moves the camera (still looking along +z) so that the whole scene fills `margin` (0 to 1) of
// the viewport's width or height, and pushes the back plane behind it. 1 when moved; 0 when
// there is nothing to fit (an empty or flat-as-a-point scene) or no viewport.
int FitCameraToScene(WindowInfo* record, float margin);
// Replaces device and viewport at the given size, keeping the device's settings. 1 on
// success, 0 after a report (device and viewport may then be none).
int RebuildDevice(win::HWND window, WindowInfo* record, int width, int height);

// [SECTION] The view as a whole (shell/View.cpp)

// Puts the camera where it starts (at the scene's origin, looking along +z, up +y, at rest).
// 1 on success, 0 without a camera.
int ResetCamera(WindowInfo* record);
// Reset View: the camera where it starts, and the selected model (or, with none selected, every
// model) moved back onto the view axis when part of it is out of sight. 1 on success.
int ResetView(WindowInfo* record);
// How many models the scene holds (its children but the camera and the lights' frames).
int ModelsInScene(WindowInfo* record);

// [SECTION] Window procedure

win::LRESULT WindowProcedure(win::HWND window, win::UINT message, win::WPARAM wParam,
                             win::LPARAM lParam);

// [SECTION] Render quality: each returns 1 on success, 0 after its own report.

int SetRenderQuality(win::HWND window, WindowInfo* record, uint32_t quality);
int SetShadeMode(win::HWND window, WindowInfo* record, uint32_t shade);
int ToggleLighting(win::HWND window, WindowInfo* record);
int SetColorModel(win::HWND window, WindowInfo* record, int32_t colorModel);
int ToggleDither(win::HWND window, WindowInfo* record);
int ToggleTextureFilter(win::HWND window, WindowInfo* record);
// Gives the window's device what the viewer state says of the files' textures and normals
// (nothing without a device), and shows it in the Display menu's check marks (nothing without
// a window).
void ApplyFileAttributes(win::HWND window, WindowInfo* record);

// [SECTION] Dialogs

void ShowAbout(win::HWND window);
void ShowElementProperties(win::HWND window);
// Runs the colour dialog starting from `color` (packed alpha/red/green/blue). 1 when the user
// confirmed (color then holds the choice, its alpha kept), 0 when cancelled (color unchanged).
int ChooseObjectColor(win::HWND owner, uint32_t& color);
// Lets the user pick the background colour and gives it to the scene.
void ChooseBackgroundColor(win::HWND window);
// Save Image: asks for a PNG file with the save dialog and writes the frame the window shows,
// at the window's size. A file that cannot be written gets a message box.
void SaveViewImage(win::HWND window, WindowInfo* record);
// A recent file's command (index 0 the newest): opens it as the Open command would; a file that
// is no longer there leaves the list, with a message box saying so.
void OpenRecentFile(win::HWND window, int index);

// [SECTION] Input (shell/Input*): keyboard, mouse and scroll bar. Each takes the message's two
// parameters and the window's record (which may be none while the window is being created).

void HandleKeyDown(win::HWND window, win::WPARAM wParam, win::LPARAM lParam, WindowInfo* record);
void HandleKeyUp(win::HWND window, win::WPARAM wParam, win::LPARAM lParam, WindowInfo* record);
void HandleLeftButtonDown(win::HWND window, win::WPARAM wParam, win::LPARAM lParam,
                          WindowInfo* record);
void HandleLeftButtonUp(win::HWND window, win::WPARAM wParam, win::LPARAM lParam,
                        WindowInfo* record);
void HandleRightButtonDown(win::HWND window, win::WPARAM wParam, win::LPARAM lParam,
                           WindowInfo* record);
void HandleRightButtonUp(win::HWND window, win::WPARAM wParam, win::LPARAM lParam,
                         WindowInfo* record);
void HandleMouseMove(win::HWND window, win::WPARAM wParam, win::LPARAM lParam, WindowInfo* record);
void HandleVerticalScroll(win::HWND window, win::WPARAM wParam, win::LPARAM lParam,
                          WindowInfo* record);
// WM_MOUSEWHEEL: moves the camera along its view axis, a notch forward leaving 0.8 of the
// distance to the viewed models' centre, a notch back undoing that. Forward it stops before the
// models' box (or, from inside the box, before the centre).
void HandleMouseWheel(win::HWND window, win::WPARAM wParam, win::LPARAM lParam, WindowInfo* record);

// What a key of the view does. The accelerators of table 103 (resources) are the other keys.
enum class KeyAction
{
    GlideLeft,
    GlideRight,
    GlideUp,
    GlideUpUntilReleased, // the letter E: its own release does not stop the glide
    GlideDown,
    Enlarge,
    Shrink,
};
struct KeyBinding
{
    win::UINT key; // virtual key
    KeyAction action;
    const char* keyName;     // as a help list shows it
    const char* description; // what it does, for the same list
};
// Every key the view answers to, in the order a help list shows them; the handlers read it.
std::span<const KeyBinding> ViewKeyBindings();

// What the mouse and the scroll bar do in the view, for the same list: the handlers above, in
// the order the window procedure calls them.
struct MouseBinding
{
    const char* input;       // "Left drag"
    const char* description; // "turn the selected object..."
};
std::span<const MouseBinding> ViewMouseBindings();

// The Controls dialog's two columns, line by line: the mouse, the view's keys (ViewKeyBindings)
// and the keys of the accelerator table the window loaded (table 103, each named as its menu
// item names it). Lines end in '\n'; the columns have as many lines.
void ControlsText(win::HWND window, std::string& inputs, std::string& actions);
// The Controls command: the dialog listing every mouse action and key.
void ShowControls(win::HWND window);
