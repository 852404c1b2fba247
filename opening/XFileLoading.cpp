// opening: loading X files through the platform's Load, and the animation clocks of their sets.
#include "opening/XFileLoading.h"

#include "diagnostics/Diagnostics.h"
#include "opening/Opening.h"
#include "platform/system/System.h"
#include "selection/Selection.h"
#include "state/ViewerState.h"

#include <new>

using namespace rm;

namespace
{

// Where models stand in the scene.
constexpr D3DVALUE kModelDistance = 13.0f;

} // namespace

HRESULT LoadXFile(const char* path, WindowInfo* windowInfo)
{
    IDirect3DRM3* root = viewerState.retainedMode;
    IDirect3DRMFrame3* parent = nullptr;
    HRESULT hr = root->CreateFrame(windowInfo->scene, &parent);
    if (win::Failed(hr))
    {
        ReportError("Failed to create XFiles parent frame");
        return hr;
    }
    hr = root->Load(const_cast<char*>(path), nullptr, nullptr, 0, D3DRMLOAD_FROMFILE, XObjectLoaded,
                    parent, XTextureLoad, nullptr, nullptr);
    if (win::Failed(hr))
    {
        parent->Release();
        ReportError("Failed to load X File");
        return hr;
    }
    FitModelSize(parent);
    parent->SetPosition(windowInfo->scene, 0.0f, 0.0f, kModelDistance);
    SelectObject(windowInfo, parent, nullptr);
    parent->Release();
    return D3DRM_OK;
}

void XObjectLoaded(IDirect3DRMObject* object, REFIID objectGuid, void* arg)
{
    (void)objectGuid; // the object's interfaces decide, not the identifier
    auto* parent = static_cast<IDirect3DRMFrame3*>(arg);
    IDirect3DRMFrame3* frame = nullptr;
    IDirect3DRMVisual* visual = nullptr;
    IDirect3DRMAnimationSet2* animationSet = nullptr;
    if (!win::Failed(
            object->QueryInterface(IID_IDirect3DRMFrame3, reinterpret_cast<void**>(&frame))))
    {
        parent->AddChild(frame);
        frame->Release();
    }
    else if (!win::Failed(
                 object->QueryInterface(IID_IDirect3DRMVisual, reinterpret_cast<void**>(&visual))))
    {
        // A bare visual gets a frame of its own at the parent's origin.
        IDirect3DRMFrame3* holder = nullptr;
        if (!win::Failed(viewerState.retainedMode->CreateFrame(parent, &holder)))
        {
            holder->AddVisual(visual);
            holder->Release();
        }
        visual->Release();
    }
    else if (!win::Failed(object->QueryInterface(IID_IDirect3DRMAnimationSet2,
                                                 reinterpret_cast<void**>(&animationSet))))
    {
        AttachAnimation(parent, animationSet);
    }
    else
    {
        win::OutputDebugStringA("Object loaded with no known D3DRM interface");
    }
    object->Release();
}

HRESULT XTextureLoad(const char* name, void* arg, IDirect3DRMTexture3** texture)
{
    (void)arg;
    return viewerState.retainedMode->LoadTexture(name, texture);
}

int AttachAnimation(IDirect3DRMFrame3* frame, IDirect3DRMAnimationSet2* animationSet)
{
    auto* clock = new (std::nothrow) AnimationClock{animationSet, 0.0f};
    if (!clock)
    {
        animationSet->Release();
        return 0;
    }
    if (win::Failed(frame->AddMoveCallback(AdvanceAnimation, clock, 0)))
    {
        animationSet->Release();
        delete clock;
        return 0;
    }
    if (win::Failed(frame->AddDestroyCallback(ReleaseAnimation, clock)))
    {
        // Without the destroy callback nothing would free the clock: take it back.
        frame->DeleteMoveCallback(AdvanceAnimation, clock);
        animationSet->Release();
        delete clock;
        return 0;
    }
    return 1;
}

void AdvanceAnimation(IDirect3DRMFrame3* frame, void* clock, D3DVALUE elapsed)
{
    (void)frame;
    auto* record = static_cast<AnimationClock*>(clock);
    record->animationSet->SetTime(record->time);
    record->time += elapsed;
}

void ReleaseAnimation(IDirect3DRMObject* object, void* clock)
{
    (void)object;
    auto* record = static_cast<AnimationClock*>(clock);
    record->animationSet->Release();
    delete record;
}
