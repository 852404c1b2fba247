// platform/retained: ray picking through a scene: every visual hit, nearest first, with the frame
// path from the root. Meshes are tested through their bounding-volume hierarchy.
#include "platform/retained/Scene.h"

#include <algorithm>

namespace rm::internal
{

namespace
{
constexpr int kMaxDepth = 256;

struct PickWalk
{
    D3DVECTOR origin;
    D3DVECTOR dir;
    float tMin;
    float tMax;
    std::vector<IDirect3DRMFrame3*> path;
    std::vector<PickEntry> hits;

    void Frame(FrameImpl* frame, int depth)
    {
        if (depth > kMaxDepth)
        {
            return;
        }
        path.push_back(frame);
        Mat4 toLocal;
        frame->World().Inverse(toLocal);
        const D3DVECTOR o = toLocal.TransformPoint(origin);
        const D3DVECTOR d = toLocal.TransformDirection(dir);
        for (IUnknown* visual : frame->visuals)
        {
            if (FrameImpl* f = AsFrame(visual))
            {
                Frame(f, depth + 1);
                continue;
            }
            Visual(visual, o, d);
        }
        for (IDirect3DRMFrame3* child : frame->children)
        {
            Frame(static_cast<FrameImpl*>(child), depth + 1);
        }
        path.pop_back();
    }

    void Visual(IUnknown* visual, const D3DVECTOR& o, const D3DVECTOR& d)
    {
        const GeometrySource* source = GeometryOf(visual);
        const MeshData* data = source ? source->Data() : nullptr;
        if (!data || data->faces.empty())
        {
            return;
        }
        // The ray's parameter is the same in every frame's coordinates (an affine map of the
        // whole ray), so hits of different frames sort by it directly.
        const float oa[3] = {o.x, o.y, o.z};
        const float da[3] = {d.x, d.y, d.z};
        RayHit hit;
        if (!data->Hierarchy().Intersect(data->positions, oa, da, hit))
        {
            return;
        }
        if (hit.t < tMin || hit.t > tMax)
        {
            return;
        }
        ObjectCore* core = CoreOf(visual);
        auto* asVisual =
            core ? static_cast<IDirect3DRMVisual*>(core->Query(IID_IDirect3DRMVisual)) : nullptr;
        if (!asVisual)
        {
            return;
        }
        PickEntry entry;
        entry.visual = asVisual;
        asVisual->AddRef();
        entry.path = path;
        for (IDirect3DRMFrame3* f : entry.path)
        {
            f->AddRef();
        }
        entry.t = hit.t;
        entry.desc.ulFaceIdx = data->TriangleFaces()[hit.triangle];
        entry.desc.lGroupIdx = 0;
        entry.desc.vPosition = {o.x + d.x * hit.t, o.y + d.y * hit.t, o.z + d.z * hit.t};
        hits.push_back(std::move(entry));
    }
};
} // namespace

std::vector<PickEntry> PickScene(FrameImpl* root, const D3DVECTOR& origin, const D3DVECTOR& dir,
                                 float tMin, float tMax)
{
    PickWalk walk{origin, dir, tMin, tMax, {}, {}};
    if (root)
    {
        walk.Frame(root, 0);
    }
    std::stable_sort(walk.hits.begin(), walk.hits.end(),
                     [](const PickEntry& a, const PickEntry& b) { return a.t < b.t; });
    return std::move(walk.hits);
}

PickedArrayImpl::PickedArrayImpl(std::vector<PickEntry> picks) : entries(std::move(picks)) {}

PickedArrayImpl::~PickedArrayImpl()
{
    for (PickEntry& e : entries)
    {
        e.visual->Release();
        for (IDirect3DRMFrame3* f : e.path)
        {
            f->Release();
        }
    }
}

void* PickedArrayImpl::Query(REFIID riid)
{
    if (riid == IID_IDirect3DRMPickedArray)
    {
        return static_cast<IDirect3DRMPickedArray*>(this);
    }
    return UnknownImpl::Query(riid);
}

HRESULT PickedArrayImpl::GetPick(DWORD index, IDirect3DRMVisual** visual,
                                 IDirect3DRMFrameArray** frames, D3DRMPICKDESC* desc)
{
    if (visual)
    {
        *visual = nullptr;
    }
    if (frames)
    {
        *frames = nullptr;
    }
    if (index >= entries.size())
    {
        return D3DRMERR_BADVALUE;
    }
    const PickEntry& e = entries[index];
    if (visual)
    {
        HandOut(e.visual, visual);
    }
    if (frames)
    {
        *frames = new FrameArrayImpl(e.path);
    }
    if (desc)
    {
        *desc = e.desc;
    }
    return D3DRM_OK;
}

} // namespace rm::internal
