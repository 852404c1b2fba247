// platform/retained: window devices and viewports as state, viewport projection (Transform,
// InverseTransform) and picking. Drawing goes through the installed renderer (Internal.h).
#include "platform/retained/Scene.h"

#include <algorithm>

namespace rm::internal
{

// A null result is how NewDevice learns that the clipper gives it no usable window.
HWND ClipperWindow(IDirectDrawClipper* clipper);

namespace
{
// Set once, before the first device is made; a device never exists without it.
const DeviceRenderer* gRenderer = nullptr;

// This and the wrappers below dereference gRenderer without a check. That holds because NewDevice
// refuses to make a device while it is null, and a viewport can only be made on an existing
// device.
HRESULT RenderDeviceCreated(DeviceState& device)
{
    return gRenderer->created(device);
}

// Runs from the DeviceImpl destructor while the state is still intact, since members are destroyed
// after the destructor body.
void RenderDeviceDestroyed(DeviceState& device)
{
    gRenderer->destroyed(device);
}

void RenderDeviceChanged(DeviceState& device)
{
    gRenderer->changed(device);
}

HRESULT RenderDeviceUpdate(DeviceState& device)
{
    return gRenderer->update(device);
}

HRESULT RenderDeviceHandlePaint(DeviceState& device, HDC dc)
{
    return gRenderer->handlePaint(device, dc);
}

HRESULT RenderDeviceHandleActivate(DeviceState& device, WORD active)
{
    return gRenderer->handleActivate(device, active);
}

HRESULT RenderViewportClear(ViewportState& viewport, DWORD flags)
{
    return gRenderer->viewportClear(viewport, flags);
}

HRESULT RenderViewportRender(ViewportState& viewport, IDirect3DRMFrame3* frame)
{
    return gRenderer->viewportRender(viewport, frame);
}

// v & (v - 1) clears the lowest set bit, so only a power of two gives 0: 8 & 7 is 0, but 6 & 5 is
// 4. The lower bound is needed because 0 would pass the bit test, and it also rules out 1.
bool IsPowerOfTwo(DWORD v)
{
    return v >= 2 && (v & (v - 1)) == 0;
}

// One object behind two COM interfaces, sharing the lifetime handling of ObjectCore. The settings
// live in `state`, which the renderer receives by reference. Setters check their argument first,
// then store it and notify the renderer, so a rejected call changes nothing and sends no
// notification.
class DeviceImpl final : public IDirect3DRMDevice3, public IDirect3DRMWinDevice, public ObjectCore
{
  public:
    ~DeviceImpl() override { RenderDeviceDestroyed(state); }
    // The result is a void*, so each branch must first cast to the exact interface asked for: the
    // two bases sit at different addresses within the object. IUnknown gets the same pointer as
    // IDirect3DRMDevice3, which keeps COM identity comparisons valid.
    void* Query(REFIID riid) override
    {
        if (riid == IID_IDirect3DRMDevice3 || riid == IID_IUnknown || riid == IID_IDirect3DRMObject)
        {
            return static_cast<IDirect3DRMDevice3*>(this);
        }
        if (riid == IID_IDirect3DRMWinDevice)
        {
            return static_cast<IDirect3DRMWinDevice*>(this);
        }
        return nullptr;
    }
    IDirect3DRMObject* AsObject() override { return static_cast<IDirect3DRMDevice3*>(this); }
    const char* ClassName() const override { return "Device"; }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        return CoreQueryInterface(riid, object);
    }
    ULONG AddRef() override { return CoreAddRef(); }
    ULONG Release() override { return CoreRelease(); }
    HRESULT AddDestroyCallback(D3DRMOBJECTCALLBACK callback, void* arg) override
    {
        return CoreAddDestroyCallback(callback, arg);
    }
    HRESULT DeleteDestroyCallback(D3DRMOBJECTCALLBACK callback, void* arg) override
    {
        return CoreDeleteDestroyCallback(callback, arg);
    }
    HRESULT SetAppData(uintptr_t data) override
    {
        appData = data;
        return D3DRM_OK;
    }
    uintptr_t GetAppData() override { return appData; }
    HRESULT SetName(LPCSTR text) override { return CoreSetName(text); }
    HRESULT GetName(DWORD* size, LPSTR text) override { return CoreGetName(size, text); }
    HRESULT GetClassName(DWORD* size, LPSTR text) override { return CoreGetClassName(size, text); }

    DWORD GetWidth() override { return state.width; }
    DWORD GetHeight() override { return state.height; }
    HRESULT Update() override { return RenderDeviceUpdate(state); }
    HRESULT SetQuality(D3DRMRENDERQUALITY quality) override
    {
        // The value packs three fields. Shade and fill are compared with their highest accepted
        // value, light must be exactly on or off, and a bit outside the three masks is refused.
        if ((quality & D3DRMSHADE_MASK) > D3DRMSHADE_PHONG ||
            ((quality & D3DRMLIGHT_MASK) != D3DRMLIGHT_OFF &&
             (quality & D3DRMLIGHT_MASK) != D3DRMLIGHT_ON) ||
            (quality & D3DRMFILL_MASK) > D3DRMFILL_SOLID ||
            (quality & ~(D3DRMSHADE_MASK | D3DRMLIGHT_MASK | D3DRMFILL_MASK)) != 0)
        {
            return D3DRMERR_BADVALUE;
        }
        state.quality = quality;
        RenderDeviceChanged(state);
        return D3DRM_OK;
    }
    D3DRMRENDERQUALITY GetQuality() override { return state.quality; }
    HRESULT SetShades(DWORD shades) override
    {
        // Accepts 2, 4, 8 and so on up to 256.
        if (!IsPowerOfTwo(shades) || shades > 256)
        {
            return D3DRMERR_BADVALUE;
        }
        state.shades = shades;
        RenderDeviceChanged(state);
        return D3DRM_OK;
    }
    DWORD GetShades() override { return state.shades; }
    HRESULT SetDither(BOOL dither) override
    {
        // Any nonzero BOOL is stored as TRUE, so later comparisons with TRUE work.
        state.dither = dither ? win::TRUE : win::FALSE;
        RenderDeviceChanged(state);
        return D3DRM_OK;
    }
    BOOL GetDither() override { return state.dither; }
    HRESULT SetTextureQuality(D3DRMTEXTUREQUALITY quality) override
    {
        if (quality > D3DRMTEXTURE_LINEARMIPLINEAR)
        {
            return D3DRMERR_BADVALUE;
        }
        state.textureQuality = quality;
        RenderDeviceChanged(state);
        return D3DRM_OK;
    }
    D3DRMTEXTUREQUALITY GetTextureQuality() override { return state.textureQuality; }
    HRESULT SetGivenAttributes(DWORD flags) override
    {
        if (flags & ~(D3DRMGIVEN_FACETEXTURES | D3DRMGIVEN_NORMALS))
        {
            return D3DRMERR_BADVALUE;
        }
        state.givenAttributes = flags;
        RenderDeviceChanged(state);
        return D3DRM_OK;
    }
    DWORD GetGivenAttributes() override { return state.givenAttributes; }
    HRESULT SetRenderMode(DWORD flags) override
    {
        const DWORD known = D3DRMRENDERMODE_BLENDEDTRANSPARENCY |
                            D3DRMRENDERMODE_SORTEDTRANSPARENCY | D3DRMRENDERMODE_LIGHTINMODELSPACE |
                            D3DRMRENDERMODE_VIEWDEPENDENTSPECULAR;
        if (flags & ~known)
        {
            return D3DRMERR_BADVALUE;
        }
        state.renderMode = flags;
        RenderDeviceChanged(state);
        return D3DRM_OK;
    }
    DWORD GetRenderMode() override { return state.renderMode; }
    D3DCOLORMODEL GetColorModel() override { return state.colorModel; }

    HRESULT HandlePaint(HDC dc) override { return RenderDeviceHandlePaint(state, dc); }
    HRESULT HandleActivate(WORD active) override
    {
        return RenderDeviceHandleActivate(state, active);
    }

    DeviceState state;
};

// Holds a reference on its camera frame and on its device for its whole life. The projection is
// worked out from `state` on each call, so changes to the camera, planes or field take effect at
// once with nothing to invalidate.
class ViewportImpl final : public ObjectImpl<IDirect3DRMViewport2>
{
  public:
    ~ViewportImpl() override
    {
        if (state.camera)
        {
            state.camera->Release();
        }
        if (state.device)
        {
            state.device->Release();
        }
    }
    void* Query(REFIID riid) override
    {
        if (riid == IID_IDirect3DRMViewport2)
        {
            return static_cast<IDirect3DRMViewport2*>(this);
        }
        return ObjectImpl::Query(riid);
    }
    const char* ClassName() const override { return "Viewport"; }

    HRESULT Clear(DWORD flags) override { return RenderViewportClear(state, flags); }
    HRESULT Render(IDirect3DRMFrame3* frame) override
    {
        if (!AsFrame(frame))
        {
            return D3DRMERR_BADOBJECT;
        }
        return RenderViewportRender(state, frame);
    }
    HRESULT SetFront(D3DVALUE front) override
    {
        // Written as negated comparisons so that a NaN is refused too. The planes must keep 0 <
        // front < back, which makes the order of calls matter: to go from 1 and 100 to 200 and
        // 500, call SetBack first, because SetFront(200) fails against a back of 100.
        if (!(front > 0.0f) || !(front < state.back))
        {
            return D3DRMERR_BADVALUE;
        }
        state.front = front;
        return D3DRM_OK;
    }
    HRESULT SetBack(D3DVALUE back) override
    {
        // Strictly greater, because Transform divides by back - front.
        if (!(back > state.front))
        {
            return D3DRMERR_BADVALUE;
        }
        state.back = back;
        return D3DRM_OK;
    }
    HRESULT SetField(D3DVALUE field) override
    {
        // Scale divides by the field, so zero must not get in; NaN fails this test as well.
        if (!(field > 0.0f))
        {
            return D3DRMERR_BADVALUE;
        }
        state.field = field;
        return D3DRM_OK;
    }
    D3DVALUE GetFront() override { return state.front; }
    D3DVALUE GetBack() override { return state.back; }
    D3DVALUE GetField() override { return state.field; }
    HRESULT SetCamera(IDirect3DRMFrame3* camera) override
    {
        if (!AsFrame(camera))
        {
            return D3DRMERR_BADOBJECT;
        }
        // The new reference is taken before the old one is dropped, so passing the current camera
        // again cannot destroy it in between.
        camera->AddRef();
        state.camera->Release();
        state.camera = camera;
        return D3DRM_OK;
    }
    HRESULT GetCamera(IDirect3DRMFrame3** camera) override { return HandOut(state.camera, camera); }
    HRESULT GetDevice(IDirect3DRMDevice3** device) override
    {
        return HandOut(state.device, device);
    }
    LONG GetX() override { return state.x; }
    LONG GetY() override { return state.y; }
    DWORD GetWidth() override { return state.width; }
    DWORD GetHeight() override { return state.height; }

    // Pixels per camera-space unit at depth 1, and the view centre.
    double Scale() const { return 0.5 * std::min(state.width, state.height) / double(state.field); }
    double CentreX() const { return state.x + 0.5 * state.width; }
    double CentreY() const { return state.y + 0.5 * state.height; }
    // The unchecked cast relies on NewViewport and SetCamera having passed the camera through
    // AsFrame before storing it.
    Mat4 CameraWorld() const { return static_cast<FrameImpl*>(state.camera)->World(); }

    // Gives homogeneous screen coordinates; the caller divides by w to get pixels. w is the depth
    // in camera space, so it is zero or negative for a point level with or behind the camera.
    HRESULT Transform(D3DRMVECTOR4D* screen, D3DVECTOR* world) override
    {
        if (!screen || !world)
        {
            return D3DRMERR_BADVALUE;
        }
        Mat4 toCamera;
        CameraWorld().Inverse(toCamera);
        const D3DVECTOR c = toCamera.TransformPoint(*world);
        // Homogeneous form needs no division: x*w = cx*w + X*scale for X the camera-space x.
        const double w = c.z;
        // A 640 by 480 viewport with field 0.5 gives 0.5 * 480 / 0.5 = 480 pixels per unit, so the
        // field is half the extent seen across the smaller side at depth 1.
        const double s = Scale();
        // Chosen so that z / w runs from 0 at the front plane to 1 at the back. With planes 1 and
        // 100 it is 100/99, and at w = 100 z becomes 100/99 * 99 = 100.
        const double depthScale = double(state.back) / (double(state.back) - state.front);
        screen->x = static_cast<float>(CentreX() * w + c.x * s);
        // The sign flips because screen y grows downwards while camera y points up.
        screen->y = static_cast<float>(CentreY() * w - c.y * s);
        screen->z = static_cast<float>(depthScale * (w - state.front));
        screen->w = static_cast<float>(w);
        return D3DRM_OK;
    }

    // Undoes Transform from x, y and w; screen->z is not read, as w already carries the depth. The
    // input is homogeneous, so a pixel must be multiplied by its w first. With a 640 by 480
    // viewport at the origin and field 0.5, (800, 240) with w = 2 gives camera x = (800 - 640) /
    // 480 = 0.333 and y = (480 - 240) / 480 = 0.5.
    HRESULT InverseTransform(D3DVECTOR* world, D3DRMVECTOR4D* screen) override
    {
        if (!screen || !world)
        {
            return D3DRMERR_BADVALUE;
        }
        const double w = screen->w;
        const double s = Scale();
        const D3DVECTOR c{static_cast<float>((screen->x - CentreX() * w) / s),
                          static_cast<float>((CentreY() * w - screen->y) / s),
                          static_cast<float>(w)};
        *world = CameraWorld().TransformPoint(c);
        return D3DRM_OK;
    }

    // A point outside the viewport is not an error: the caller still gets D3DRM_OK and an array,
    // just an empty one. x and y are in device pixels, not relative to the viewport.
    HRESULT Pick(LONG x, LONG y, IDirect3DRMPickedArray** picked) override
    {
        if (!picked)
        {
            return D3DRMERR_BADVALUE;
        }
        *picked = nullptr;
        std::vector<PickEntry> hits;
        // The left and top edges are inside, the right and bottom ones outside, so viewports side
        // by side do not share a pixel.
        if (x >= state.x && y >= state.y && x < state.x + LONG(state.width) &&
            y < state.y + LONG(state.height))
        {
            const double s = Scale();
            // Aims through the pixel's centre, hence the 0.5. z stays 1 instead of the vector
            // being normalised, so the point at parameter t has camera depth t, the measure used
            // by front and back. In a 480-high viewport at y = 0 with field 0.5, row 0 gives 239.5
            // / 480 = 0.499, just inside the field.
            const D3DVECTOR dirCamera{static_cast<float>((x + 0.5 - CentreX()) / s),
                                      static_cast<float>(-(y + 0.5 - CentreY()) / s), 1.0f};
            const Mat4 camera = CameraWorld();
            // The search starts at the root above the camera, so only the hierarchy the camera
            // belongs to can be hit.
            FrameImpl* root = static_cast<FrameImpl*>(state.camera)->Root();
            hits = PickScene(root, camera.Origin(), camera.TransformDirection(dirCamera),
                             state.front, state.back);
        }
        *picked = new PickedArrayImpl(std::move(hits));
        return D3DRM_OK;
    }

    ViewportState state;
};
} // namespace

// Everything that can be refused up front is checked before the device is allocated, so those
// exits have nothing to release. *out stays null on each failure after the first check.
HRESULT NewDevice(IDirectDrawClipper* clipper, GUID* deviceGuid, int width, int height,
                  IDirect3DRMDevice3** out)
{
    if (!out)
    {
        return D3DRMERR_BADVALUE;
    }
    *out = nullptr;
    const HWND window = ClipperWindow(clipper);
    if (!window || width < 1 || height < 1)
    {
        return D3DRMERR_BADVALUE;
    }
    // No GUID means the RGB model, as does the plain device GUID; the ramp GUID selects the mono
    // model and an unknown one is refused.
    D3DCOLORMODEL model = D3DCOLOR_RGB;
    if (deviceGuid && *deviceGuid == IID_VistelGLRampDevice)
    {
        model = D3DCOLOR_MONO;
    }
    else if (deviceGuid && *deviceGuid != IID_VistelGLDevice)
    {
        return D3DRMERR_BADDEVICE;
    }
    if (gRenderer == nullptr)
    {
        return D3DRMERR_BADDEVICE;
    }
    render::Surface* surface = nullptr;
    const HRESULT found = gRenderer->findSurface(window, surface);
    if (win::Failed(found))
    {
        return found;
    }
    DeviceImpl* device = new DeviceImpl;
    // The state is filled in before the renderer's created hook runs, since that hook is handed
    // this state.
    device->state.window = window;
    device->state.surface = surface;
    device->state.width = static_cast<DWORD>(width);
    device->state.height = static_cast<DWORD>(height);
    device->state.colorModel = model;
    const HRESULT hr = RenderDeviceCreated(device->state);
    if (win::Failed(hr))
    {
        // Releasing runs the destructor and with it the renderer's destroyed hook, so that hook
        // must cope with a device whose created call failed.
        device->Release();
        return hr;
    }
    *out = device;
    return D3DRM_OK;
}

// Front, back and field are not parameters and keep the initial values of ViewportState until
// their setters are called.
HRESULT NewViewport(IDirect3DRMDevice3* device, IDirect3DRMFrame3* camera, DWORD x, DWORD y,
                    DWORD width, DWORD height, IDirect3DRMViewport2** out)
{
    if (!out)
    {
        return D3DRMERR_BADVALUE;
    }
    *out = nullptr;
    DeviceState* deviceState = GetDeviceState(device);
    if (!deviceState || !AsFrame(camera))
    {
        return D3DRMERR_BADOBJECT;
    }
    // The position arrives unsigned but is stored as LONG; a value above 0x7FFFFFFF would turn
    // negative.
    if (width < 1 || height < 1 || x > 0x7FFFFFFF || y > 0x7FFFFFFF)
    {
        return D3DRMERR_BADVALUE;
    }
    ViewportImpl* viewport = new ViewportImpl;
    device->AddRef();
    camera->AddRef();
    viewport->state.device = device;
    // Points into the device object without owning it; the reference taken on the device above
    // keeps it valid.
    viewport->state.deviceState = deviceState;
    viewport->state.camera = camera;
    viewport->state.x = static_cast<LONG>(x);
    viewport->state.y = static_cast<LONG>(y);
    viewport->state.width = width;
    viewport->state.height = height;
    RenderDeviceChanged(*deviceState);
    *out = viewport;
    return D3DRM_OK;
}

// Returns null for a null device or one of another implementation, which NewViewport reports as a
// bad object. No reference is added, so the pointer lasts only as long as the device.
DeviceState* GetDeviceState(IDirect3DRMDevice3* device)
{
    DeviceImpl* d = device ? dynamic_cast<DeviceImpl*>(device) : nullptr;
    return d ? &d->state : nullptr;
}

// Follows the same rules as GetDeviceState: null for a foreign viewport, and a borrowed pointer
// otherwise.
ViewportState* GetViewportState(IDirect3DRMViewport2* viewport)
{
    ViewportImpl* v = viewport ? dynamic_cast<ViewportImpl*>(viewport) : nullptr;
    return v ? &v->state : nullptr;
}

// Keeps the address, not a copy, so the renderer object must outlive every device, including the
// destroyed call made as the last one goes.
void SetDeviceRenderer(const DeviceRenderer& renderer)
{
    gRenderer = &renderer;
}

} // namespace rm::internal
