// selection: the selected object, picking, closing, the current progressive mesh and the box.
#include "selection/Selection.h"

#include "platform/retained/Retained.h"
#include "platform/windowing/Windowing.h"
#include "selection/SelectionBox.h"
#include "state/ViewerState.h"

using namespace rm;
using namespace win;

namespace
{

// The frame that the last SelectObject was given, before the step one level up: the frame that
// holds selectedVisual. A click on the selection box, a zoom step and switching the box select
// that visual in that frame again. Like the rest of the selection it holds no reference; it is
// used only while the selection it was recorded with still stands (code that sets the
// selection fields directly makes it void).
struct VisualFrame
{
    IDirect3DRMFrame3* frame = nullptr;
    IDirect3DRMFrame3* selectedFrame = nullptr; // the selection it belongs to
    IDirect3DRMVisual* selectedVisual = nullptr;
};
VisualFrame visualFrame;

// The frame holding the selected visual, or none when the selection was not made here.
IDirect3DRMFrame3* SelectedVisualFrame()
{
    if (visualFrame.frame != nullptr && visualFrame.selectedFrame == viewerState.selectedFrame &&
        visualFrame.selectedVisual == viewerState.selectedVisual)
    {
        return visualFrame.frame;
    }
    return nullptr;
}

template <typename T> void ReleaseAndClear(T*& object)
{
    if (object != nullptr)
    {
        object->Release();
        object = nullptr;
    }
}

// Whether `visual` is the mesh `mesh` (the same object, whatever interface reaches it).
bool IsSameMesh(IDirect3DRMVisual* visual, IDirect3DRMMesh* mesh)
{
    if (visual == nullptr || mesh == nullptr)
    {
        return false;
    }
    IDirect3DRMMesh* asMesh = nullptr;
    if (Failed(visual->QueryInterface(IID_IDirect3DRMMesh, reinterpret_cast<void**>(&asMesh))) ||
        asMesh == nullptr)
    {
        return false;
    }
    bool same = asMesh == mesh;
    asMesh->Release();
    return same;
}

// The box of a progressive mesh or mesh builder in its own coordinates; 0 for other visuals.
int VisualBox(IDirect3DRMVisual* visual, D3DRMBOX& box)
{
    IDirect3DRMProgressiveMesh* progressive = nullptr;
    if (Succeeded(visual->QueryInterface(IID_IDirect3DRMProgressiveMesh,
                                         reinterpret_cast<void**>(&progressive))) &&
        progressive != nullptr)
    {
        HRESULT result = progressive->GetBox(&box);
        progressive->Release();
        return Succeeded(result) ? 1 : 0;
    }
    IDirect3DRMMeshBuilder3* builder = nullptr;
    if (Succeeded(visual->QueryInterface(IID_IDirect3DRMMeshBuilder3,
                                         reinterpret_cast<void**>(&builder))) &&
        builder != nullptr)
    {
        HRESULT result = builder->GetBox(&box);
        builder->Release();
        return Succeeded(result) ? 1 : 0;
    }
    return 0;
}

// selectedLight becomes the first light attached to selectedFrame, or none.
void LookUpSelectedLight()
{
    viewerState.selectedLight = nullptr;
    IDirect3DRMLightArray* lights = nullptr;
    viewerState.selectedFrame->GetLights(&lights);
    if (lights == nullptr)
    {
        return;
    }
    if (lights->GetSize() > 0)
    {
        IDirect3DRMLight* light = nullptr;
        lights->GetElement(0, &light);
        if (light != nullptr)
        {
            viewerState.selectedLight = light; // the frame keeps it alive
            light->Release();
        }
    }
    lights->Release();
}

// Builds the box around the selected visual and attaches it to the selected frame.
void AttachSelectionBox()
{
    D3DRMBOX box{};
    if (!VisualBox(viewerState.selectedVisual, box))
    {
        return;
    }
    IDirect3DRMMeshBuilder3* builder = BuildSelectionBox(box);
    if (builder == nullptr)
    {
        return;
    }
    IDirect3DRMMesh* mesh = nullptr;
    builder->CreateMesh(&mesh);
    builder->Release();
    if (mesh == nullptr)
    {
        return;
    }
    if (Succeeded(viewerState.selectedFrame->AddVisual(mesh)))
    {
        viewerState.selectionBoxMesh = mesh; // the frame holds the only reference
    }
    mesh->Release();
}

// The progressive mesh that a picked visual makes current (none for other visuals), then the
// selection of that visual in `frame`.
void SelectPickedVisual(WindowInfo* windowInfo, IDirect3DRMFrame3* frame, IDirect3DRMVisual* visual)
{
    IDirect3DRMProgressiveMesh* progressive = nullptr;
    if (Succeeded(visual->QueryInterface(IID_IDirect3DRMProgressiveMesh,
                                         reinterpret_cast<void**>(&progressive))) &&
        progressive != nullptr)
    {
        SetCurrentProgressiveMesh(progressive);
        SelectObject(windowInfo, frame, progressive);
        progressive->Release();
        return;
    }
    IDirect3DRMMeshBuilder3* builder = nullptr;
    if (Succeeded(visual->QueryInterface(IID_IDirect3DRMMeshBuilder3,
                                         reinterpret_cast<void**>(&builder))) &&
        builder != nullptr)
    {
        SetCurrentProgressiveMesh(nullptr);
        SelectObject(windowInfo, frame, builder);
        builder->Release();
        return;
    }
    SetCurrentProgressiveMesh(nullptr);
    SelectObject(windowInfo, frame, visual);
}

} // namespace

int DetailToScrollPosition(float detail)
{
    return 100 - static_cast<int>(static_cast<double>(detail) * 100.0);
}

void ClearSelection()
{
    if (viewerState.selectedFrame != nullptr && viewerState.selectionBoxMesh != nullptr)
    {
        viewerState.selectedFrame->DeleteVisual(viewerState.selectionBoxMesh);
    }
    viewerState.selectedFrame = nullptr;
    viewerState.selectedVisual = nullptr;
    viewerState.selectionBoxMesh = nullptr;
    visualFrame = {};
}

void SelectObject(WindowInfo* windowInfo, IDirect3DRMFrame3* frame, IDirect3DRMVisual* visual)
{
    ClearSelection();
    if (frame == nullptr)
    {
        return; // nothing selected; no visual without a frame
    }
    viewerState.selectedVisual = visual;
    viewerState.selectedFrame = frame;

    // A frame below a model frame selects the model: one level up, never further.
    IDirect3DRMFrame3* parent = nullptr;
    frame->GetParent(&parent);
    if (parent != nullptr)
    {
        if (windowInfo == nullptr || parent != windowInfo->scene)
        {
            viewerState.selectedFrame = parent;
        }
        parent->Release();
    }
    visualFrame = {frame, viewerState.selectedFrame, visual};

    if (visual == nullptr)
    {
        return;
    }
    LookUpSelectedLight();
    if (viewerState.selectionBoxShown)
    {
        AttachSelectionBox();
    }
}

void PickObject(WindowInfo* windowInfo, int32_t x, int32_t y)
{
    // Pick before the box leaves its frame, so that a click on the box can be told from a click
    // beside it.
    IDirect3DRMFrame3* previousFrame = SelectedVisualFrame();
    IDirect3DRMVisual* previousVisual = viewerState.selectedVisual;
    IDirect3DRMMesh* box = viewerState.selectionBoxMesh;
    IDirect3DRMPickedArray* picks = nullptr;
    if (windowInfo != nullptr && windowInfo->viewport != nullptr)
    {
        windowInfo->viewport->Pick(x, y, &picks);
    }
    ClearSelection();
    if (picks == nullptr)
    {
        return;
    }
    if (picks->GetSize() == 0)
    {
        picks->Release();
        return;
    }

    IDirect3DRMVisual* visual = nullptr;
    IDirect3DRMFrameArray* path = nullptr;
    picks->GetPick(0, &visual, &path, nullptr);
    if (visual != nullptr && box != nullptr && IsSameMesh(visual, box))
    {
        // The box was hit: select what it surrounds, as a click on that visual would. The box
        // itself, gone from its frame now, is never selected.
        if (previousVisual != nullptr && previousFrame != nullptr)
        {
            SelectPickedVisual(windowInfo, previousFrame, previousVisual);
        }
    }
    else if (visual != nullptr && path != nullptr && path->GetSize() > 0)
    {
        IDirect3DRMFrame3* element = nullptr;
        path->GetElement(path->GetSize() - 1, &element);
        IDirect3DRMFrame3* frame = nullptr;
        if (element != nullptr)
        {
            element->QueryInterface(IID_IDirect3DRMFrame3, reinterpret_cast<void**>(&frame));
        }
        if (frame != nullptr)
        {
            SelectPickedVisual(windowInfo, frame, visual);
        }
        ReleaseAndClear(frame);
        ReleaseAndClear(element);
    }
    ReleaseAndClear(path);
    ReleaseAndClear(visual);
    picks->Release();
}

void SetCurrentProgressiveMesh(IDirect3DRMProgressiveMesh* mesh)
{
    WindowInfo* info = viewerState.activeWindowInfo;
    if (info == nullptr)
    {
        return;
    }
    if (mesh == nullptr)
    {
        if (info->progressiveMesh != nullptr)
        {
            ReleaseAndClear(info->progressiveMesh);
            EnableScrollBar(info->window, SB_VERT, ESB_DISABLE_BOTH);
        }
        return;
    }
    // Reference the new mesh before the old one goes: it may be the same object.
    mesh->AddRef();
    if (info->progressiveMesh != nullptr)
    {
        info->progressiveMesh->Release();
    }
    info->progressiveMesh = mesh;

    D3DVALUE detail = 0.0f;
    if (Succeeded(mesh->GetDetail(&detail)))
    {
        SetScrollPos(info->window, SB_VERT, DetailToScrollPosition(detail), TRUE);
        viewerState.detailLevel = detail;
    }
    EnableScrollBar(info->window, SB_VERT, ESB_ENABLE_BOTH);
}

void CloseSelectedObject()
{
    IDirect3DRMFrame3* frame = viewerState.selectedFrame;
    if (frame == nullptr)
    {
        return;
    }
    ClearSelection();
    SetCurrentProgressiveMesh(nullptr);
    IDirect3DRMFrame3* parent = nullptr;
    frame->GetParent(&parent);
    if (parent != nullptr)
    {
        parent->DeleteChild(frame); // the parent held the last reference: frame is gone now
        parent->Release();
    }
}

void ReselectObject(WindowInfo* windowInfo)
{
    if (viewerState.selectedFrame == nullptr)
    {
        return;
    }
    IDirect3DRMFrame3* frame = SelectedVisualFrame();
    if (frame == nullptr)
    {
        frame = viewerState.selectedFrame;
    }
    SelectObject(windowInfo, frame, viewerState.selectedVisual);
}

void SetSelectionBoxShown(bool on)
{
    viewerState.selectionBoxShown = on;
    ReselectObject(viewerState.activeWindowInfo);
}

bool ToggleSelectionBox()
{
    SetSelectionBoxShown(!viewerState.selectionBoxShown);
    return viewerState.selectionBoxShown;
}
