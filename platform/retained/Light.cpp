// platform/retained: lights.
#include "platform/retained/Scene.h"

namespace rm::internal
{

void* LightImpl::Query(REFIID riid)
{
    if (riid == IID_IDirect3DRMLight)
    {
        return static_cast<IDirect3DRMLight*>(this);
    }
    return ObjectImpl::Query(riid);
}

HRESULT LightImpl::SetType(D3DRMLIGHTTYPE t)
{
    // Only the upper end is checked: D3DRMLIGHT_PARALLELPOINT itself is accepted, and a refused
    // value leaves the stored type as it was.
    if (t > D3DRMLIGHT_PARALLELPOINT)
    {
        return D3DRMERR_BADVALUE;
    }
    type = t;
    return D3DRM_OK;
}

} // namespace rm::internal
