// selection: the one selected object, picking by mouse, closing, the current progressive mesh
// whose detail the vertical scroll bar controls, and the selection box around the selected visual.
// State lives in viewerState (selectedFrame, selectedVisual, selectedLight, selectionBoxMesh,
// selectionBoxShown, detailLevel) and the window's WindowInfo (progressiveMesh).
#pragma once

#include "platform/system/WinTypes.h"

struct WindowInfo;
namespace rm
{
struct IDirect3DRMFrame3;
struct IDirect3DRMVisual;
struct IDirect3DRMProgressiveMesh;
} // namespace rm

// Removes the selection box from the selected frame and forgets the selected frame, visual and
// box. selectedLight keeps its value.
void ClearSelection();

// Selects `frame` (none: nothing) and `visual` (may be none, as after opening a file). A frame
// whose parent is not the window's scene is replaced by that parent, one level up only. With a
// visual, selectedLight becomes the frame's first light, and when the box is shown a box is
// built around the visual and attached to the selected frame. No reference is kept.
void SelectObject(WindowInfo* windowInfo, rm::IDirect3DRMFrame3* frame,
                  rm::IDirect3DRMVisual* visual);

// Selects the present selection again, so that its box fits the visual's present box (after a
// zoom step). The visual's own frame is selected again, so the step one level up gives the same
// selected frame however deep the visual's frame lies. Nothing selected: does nothing.
void ReselectObject(WindowInfo* windowInfo);

// Selects what lies under the client point (x, y) of the window, or clears the selection when
// nothing does. A progressive mesh hit becomes the current one; another hit makes none current.
// A hit on the selection box selects what the box surrounds.
void PickObject(WindowInfo* windowInfo, int32_t x, int32_t y);

// Makes `mesh` (may be none) the current progressive mesh of viewerState.activeWindowInfo,
// holding one reference, and enables (mesh) or disables (none) the scroll bar; the thumb and
// detailLevel follow the mesh's detail.
void SetCurrentProgressiveMesh(rm::IDirect3DRMProgressiveMesh* mesh);

// Removes the selected object from the scene (destroying it); nothing selected afterwards, no
// current progressive mesh. Does nothing when nothing is selected.
void CloseSelectedObject();

// Turns the selection box on or off; returns the new value of selectionBoxShown.
bool ToggleSelectionBox();

// Sets selectionBoxShown and builds or removes the box of the present selection at once.
void SetSelectionBoxShown(bool on);

// The scroll-bar position for a detail: 100 - trunc(detail * 100), the product formed in double
// precision. 1.0 gives 0, 0.5 gives 50, 0.0 gives 100.
int DetailToScrollPosition(float detail);
