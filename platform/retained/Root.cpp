// platform/retained: the retained-mode root and the DirectDraw entry points.
#include "platform/retained/Retained.h"

namespace rm
{

// Placeholder entry points until the object model lands.
HRESULT Direct3DRMCreate(IDirect3DRM** root)
{
    if (root)
    {
        *root = nullptr;
    }
    return win::E_NOTIMPL;
}

HRESULT DirectDrawCreate(GUID*, IDirectDraw** directDraw, IUnknown*)
{
    if (directDraw)
    {
        *directDraw = nullptr;
    }
    return win::E_NOTIMPL;
}

HRESULT DirectDrawCreateClipper(DWORD, IDirectDrawClipper** clipper, IUnknown*)
{
    if (clipper)
    {
        *clipper = nullptr;
    }
    return win::E_NOTIMPL;
}

long LiveObjectCount()
{
    return 0;
}

} // namespace rm
