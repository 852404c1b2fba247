// platform/retained: default (weak) definitions of the hooks that the renderer's and the X-file
// loader's files define for real. Until those are linked in, devices and viewports keep their
// state and draw nothing, and loading reports that it is not available.
#include "platform/retained/Internal.h"

#define VISTEL_WEAK __attribute__((weak))

namespace rm::internal
{

VISTEL_WEAK HRESULT RenderDeviceCreated(DeviceState&)
{
    return D3DRM_OK;
}

VISTEL_WEAK void RenderDeviceDestroyed(DeviceState&) {}

VISTEL_WEAK void RenderDeviceChanged(DeviceState&) {}

VISTEL_WEAK HRESULT RenderDeviceUpdate(DeviceState&)
{
    return D3DRM_OK;
}

VISTEL_WEAK HRESULT RenderDeviceHandlePaint(DeviceState&, HDC)
{
    return D3DRM_OK;
}

VISTEL_WEAK HRESULT RenderDeviceHandleActivate(DeviceState&, WORD)
{
    return D3DRM_OK;
}

VISTEL_WEAK HRESULT RenderViewportClear(ViewportState&, DWORD)
{
    return D3DRM_OK;
}

VISTEL_WEAK HRESULT RenderViewportRender(ViewportState&, IDirect3DRMFrame3*)
{
    return D3DRM_OK;
}

VISTEL_WEAK HRESULT LoadTextureFile(IDirect3DRM3*, const char*, IDirect3DRMTexture3** texture)
{
    if (texture)
    {
        *texture = nullptr;
    }
    return win::E_NOTIMPL;
}

VISTEL_WEAK HRESULT LoadXFile(IDirect3DRM3*, const LoadRequest&)
{
    return win::E_NOTIMPL;
}

} // namespace rm::internal
