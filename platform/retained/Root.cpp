// platform/retained: the retained-mode root (object factory, search path, loading), the
// DirectDraw object with its device search, and the clipper.
#include "platform/retained/Scene.h"
#include "platform/retained/Texture.h"
#include "platform/system/System.h"

#include <cstring>
#include <future>
#include <string>
#include <unordered_map>

namespace rm
{
namespace internal
{

namespace
{
// Creates the scene graph's objects, keeps the search path that file names are resolved against,
// and loads models and textures. RootImpl validates its arguments and then builds an object itself
// or passes the request to a New... or Load... function. Texture loading can be split in two:
// PrefetchTexture starts a decode keyed by the resolved path, and LoadTexture collects that
// result, or loads directly when there is none. Both resolve names through FindOnSearchPath, which
// reads the root's folders. DirectDrawImpl answers device searches, and ClipperImpl carries the
// window handle that ClipperWindow reads back. The free functions at the end create the three
// objects.
class RootImpl final : public IDirect3DRM, public IDirect3DRM3, public ObjectCore
{
  public:
    void* Query(REFIID riid) override
    {
        // Each interface base has its own address inside the object, so the cast to the exact base
        // must come before the conversion to void*.
        if (riid == IID_IDirect3DRM)
        {
            return static_cast<IDirect3DRM*>(this);
        }
        // IUnknown is reachable through both bases. Answering it from the same base each time
        // gives callers one stable identity pointer to compare.
        if (riid == IID_IDirect3DRM3 || riid == IID_IUnknown)
        {
            return static_cast<IDirect3DRM3*>(this);
        }
        return nullptr;
    }
    const char* ClassName() const override { return "Direct3DRM"; }
    // This one override serves both interface bases, as do AddRef and Release below, so a root has
    // a single reference count whichever pointer the caller holds.
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        return CoreQueryInterface(riid, object);
    }
    ULONG AddRef() override { return CoreAddRef(); }
    ULONG Release() override { return CoreRelease(); }

    HRESULT CreateFrame(IDirect3DRMFrame3* parent, IDirect3DRMFrame3** out) override
    {
        if (!out)
        {
            return D3DRMERR_BADVALUE;
        }
        *out = nullptr;
        // Checked before anything is allocated, so a rejected parent leaves *out null and nothing
        // to free. A null parent is valid and gives a frame with no parent.
        if (parent && !AsFrame(parent))
        {
            return D3DRMERR_BADOBJECT;
        }
        FrameImpl* frame = new FrameImpl;
        if (parent)
        {
            parent->AddChild(frame);
        }
        *out = frame;
        return D3DRM_OK;
    }
    HRESULT CreateMesh(IDirect3DRMMesh** out) override
    {
        if (!out)
        {
            return D3DRMERR_BADVALUE;
        }
        *out = new MeshImpl;
        return D3DRM_OK;
    }
    HRESULT CreateMeshBuilder(IDirect3DRMMeshBuilder3** out) override
    {
        if (!out)
        {
            return D3DRMERR_BADVALUE;
        }
        *out = new MeshBuilderImpl;
        return D3DRM_OK;
    }
    HRESULT CreateProgressiveMesh(IDirect3DRMProgressiveMesh** out) override;
    HRESULT CreateAnimationSet(IDirect3DRMAnimationSet2** out) override;
    HRESULT CreateLightRGB(D3DRMLIGHTTYPE type, D3DVALUE red, D3DVALUE green, D3DVALUE blue,
                           IDirect3DRMLight** out) override
    {
        // Packs the three components into one colour and leaves the checks on type and out to
        // CreateLight.
        return CreateLight(type, D3DRMCreateColorRGB(red, green, blue), out);
    }
    HRESULT CreateLight(D3DRMLIGHTTYPE type, D3DCOLOR color, IDirect3DRMLight** out) override
    {
        if (!out)
        {
            return D3DRMERR_BADVALUE;
        }
        *out = nullptr;
        // Types beyond the last accepted enumerator are refused; *out is already null by then.
        if (type > D3DRMLIGHT_PARALLELPOINT)
        {
            return D3DRMERR_BADVALUE;
        }
        *out = new LightImpl(type, color);
        return D3DRM_OK;
    }
    HRESULT CreateDeviceFromClipper(IDirectDrawClipper* clipper, GUID* deviceGuid, int width,
                                    int height, IDirect3DRMDevice3** device) override;
    HRESULT CreateViewport(IDirect3DRMDevice3* device, IDirect3DRMFrame3* camera, DWORD x, DWORD y,
                           DWORD width, DWORD height, IDirect3DRMViewport2** viewport) override;
    // Gives back a texture, from a prefetched image if there is one. *texture is cleared first, so
    // a name that can't be found and a failed prefetch both leave it null.
    HRESULT LoadTexture(const char* fileName, IDirect3DRMTexture3** texture) override
    {
        if (!texture)
        {
            return D3DRMERR_BADVALUE;
        }
        *texture = nullptr;
        std::string path;
        if (!fileName || !FindOnSearchPath(this, fileName, path))
        {
            return D3DRMERR_FILENOTFOUND;
        }
        // The key is the resolved path, not the name passed in, so two spellings that resolve to
        // the same path share one prefetch.
        const auto pending = prefetched.find(path);
        if (pending == prefetched.end())
        {
            return LoadTextureFile(this, path.c_str(), texture);
        }
        // Decoded, or being decoded, on a worker: wait for it and take it.
        Decoded decoded = pending->second.get();
        // A future's get() works only once, so the entry has to go, and it goes before the result
        // is checked so that a failed decode doesn't linger. A later load of the same path reads
        // the file again unless it is prefetched anew.
        prefetched.erase(pending);
        if (decoded.result != D3DRM_OK)
        {
            return decoded.result;
        }
        return NewTextureFromImage(std::move(decoded.image), path.c_str(), texture);
    }
    // D3DRM_OK means the file was found and its decode is queued or already pending. A decoding
    // error surfaces only in the LoadTexture call that collects it.
    HRESULT PrefetchTexture(const char* fileName) override
    {
        std::string path;
        if (!fileName || !FindOnSearchPath(this, fileName, path))
        {
            return D3DRMERR_FILENOTFOUND;
        }
        // Tested before std::async is called, because emplace would evaluate its arguments even
        // for an existing key: a second decode would start, and dropping its future could block
        // until it finished.
        if (prefetched.count(path) == 0)
        {
            // The worker gets its own copy of the path and touches nothing else of the root.
            // Deferred (decoded at LoadTexture) when no thread can be started.
            prefetched.emplace(path, std::async(std::launch::async | std::launch::deferred,
                                                [file = path]()
                                                {
                                                    Decoded decoded;
                                                    decoded.result = DecodeTextureFile(
                                                        file.c_str(), decoded.image);
                                                    return decoded;
                                                }));
        }
        return D3DRM_OK;
    }
    // Bundles the arguments into a LoadRequest for LoadXFile, whose result is returned. Only a
    // null source is refused here; the rest are passed on unchecked.
    HRESULT Load(LPVOID source, LPVOID objectId, IID** guids, DWORD guidCount,
                 D3DRMLOADOPTIONS options, D3DRMLOADCALLBACK loadCallback, LPVOID loadArg,
                 D3DRMLOADTEXTURE3CALLBACK textureCallback, LPVOID textureArg,
                 IDirect3DRMFrame3* parentFrame) override
    {
        if (!source)
        {
            return D3DRMERR_BADVALUE;
        }
        LoadRequest request;
        request.source = source;
        request.objectId = objectId;
        request.guids = guids;
        request.guidCount = guidCount;
        request.options = options;
        request.loadCallback = loadCallback;
        request.loadArg = loadArg;
        request.textureCallback = textureCallback;
        request.textureArg = textureArg;
        request.parentFrame = parentFrame;
        return LoadXFile(this, request);
    }
    // Adds to the end of the list, so existing folders keep priority. Duplicates are kept.
    HRESULT AddSearchPath(LPCSTR path) override
    {
        if (!path)
        {
            return D3DRMERR_BADVALUE;
        }
        AppendFolders(path);
        return D3DRM_OK;
    }
    // Replaces the whole list; null or an empty string leaves it empty.
    HRESULT SetSearchPath(LPCSTR path) override
    {
        folders.clear();
        return AddSearchPath(path ? path : "");
    }
    // Joins the folders with ';', the reverse of AppendFolders. Empty pieces were dropped on the
    // way in, so a path set as "a;;b" reads back as "a;b".
    HRESULT GetSearchPath(DWORD* size, LPSTR path) override
    {
        std::string joined;
        for (const std::string& f : folders)
        {
            // Works as a test for the first folder because AppendFolders never stores an empty
            // string.
            if (!joined.empty())
            {
                joined += ';';
            }
            joined += f;
        }
        return CopyOutString(joined, size, path);
    }
    HRESULT SetDefaultTextureColors(DWORD colors) override
    {
        defaultTextureColors = colors;
        return D3DRM_OK;
    }
    HRESULT SetDefaultTextureShades(DWORD shades) override
    {
        defaultTextureShades = shades;
        return D3DRM_OK;
    }

    // In search order, never empty strings, and spelled as the caller gave them: FindOnSearchPath
    // converts backslashes in a copy, so GetSearchPath returns the original spelling.
    std::vector<std::string> folders;
    // Images being decoded ahead of LoadTexture, by found path; their futures wait for the
    // workers when the root goes.
    struct Decoded
    {
        HRESULT result = D3DRM_OK;
        render::Image image;
    };
    std::unordered_map<std::string, std::future<Decoded>> prefetched;
    DWORD defaultTextureColors = 256;
    DWORD defaultTextureShades = 256;

  private:
    // Splits a ';' separated list and appends its non-empty pieces. For "a;;b", the first ';'
    // stores "a", the second finds p equal to start and stores nothing, and the terminator stores
    // "b".
    void AppendFolders(const char* list)
    {
        const char* start = list;
        // No end condition, since the terminator must go through the same branch as ';' or the
        // last folder would be lost.
        for (const char* p = list;; ++p)
        {
            if (*p == ';' || *p == '\0')
            {
                if (p > start)
                {
                    folders.emplace_back(start, p);
                }
                if (*p == '\0')
                {
                    break;
                }
                start = p + 1;
            }
        }
    }
};

// Takes its argument by value and edits that copy, so the caller's string keeps its backslashes.
std::string Slashed(std::string s)
{
    for (char& c : s)
    {
        if (c == '\\')
        {
            c = '/';
        }
    }
    return s;
}

// Holds a window handle and does no clipping itself.
class ClipperImpl final : public UnknownImpl<IDirectDrawClipper>
{
  public:
    void* Query(REFIID riid) override
    {
        if (riid == IID_IDirectDrawClipper)
        {
            return static_cast<IDirectDrawClipper*>(this);
        }
        return UnknownImpl::Query(riid);
    }
    const char* ClassName() const override { return "DirectDrawClipper"; }
    HRESULT SetHWnd(DWORD flags, HWND hwnd) override
    {
        if (flags != 0)
        {
            return DDERR_INVALIDPARAMS;
        }
        // Null is accepted and clears the window, after which GetHWnd reports DDERR_NOHWND.
        window = hwnd;
        return DD_OK;
    }
    HRESULT GetHWnd(HWND* out) override
    {
        if (!out)
        {
            return DDERR_INVALIDPARAMS;
        }
        *out = window;
        // *out has been written in both cases, so it is null when this reports DDERR_NOHWND.
        return window ? DD_OK : DDERR_NOHWND;
    }

    HWND window = nullptr;
};

// Exposes IDirectDraw and IDirect3D on one object with one reference count, using the same scheme
// as RootImpl, with IUnknown answered from the IDirectDraw side.
class DirectDrawImpl final : public IDirectDraw, public IDirect3D, public ObjectCore
{
  public:
    void* Query(REFIID riid) override
    {
        if (riid == IID_IDirectDraw || riid == IID_IUnknown)
        {
            return static_cast<IDirectDraw*>(this);
        }
        if (riid == IID_IDirect3D)
        {
            return static_cast<IDirect3D*>(this);
        }
        return nullptr;
    }
    const char* ClassName() const override { return "DirectDraw"; }
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        return CoreQueryInterface(riid, object);
    }
    ULONG AddRef() override { return CoreAddRef(); }
    ULONG Release() override { return CoreRelease(); }
    HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** clipper, IUnknown* outer) override
    {
        // The clipper is created independently and keeps no link to this object.
        return DirectDrawCreateClipper(flags, clipper, outer);
    }
    // Matches the search against the one device and fills in its description. Only the hardware
    // and colour model criteria are looked at.
    HRESULT FindDevice(D3DFINDDEVICESEARCH* search, D3DFINDDEVICERESULT* result) override
    {
        // The caller must set dwSize in both structures beforehand, including the result, which is
        // otherwise output only.
        if (!search || !result || search->dwSize != sizeof(D3DFINDDEVICESEARCH) ||
            result->dwSize != sizeof(D3DFINDDEVICERESULT))
        {
            return DDERR_INVALIDPARAMS;
        }
        // The one device is a software rasteriser as far as callers can tell: it renders with
        // whatever GL the system has, to any display depth.
        if ((search->dwFlags & D3DFDS_HARDWARE) && search->bHardware)
        {
            return DDERR_NOTFOUND;
        }
        // Used when the search doesn't ask for a colour model.
        D3DCOLORMODEL model = D3DCOLOR_RGB;
        if (search->dwFlags & D3DFDS_COLORMODEL)
        {
            // An exact comparison: a value combining both models matches neither and is refused.
            if (search->dcmColorModel != D3DCOLOR_MONO && search->dcmColorModel != D3DCOLOR_RGB)
            {
                return DDERR_NOTFOUND;
            }
            model = search->dcmColorModel;
        }
        // Clears everything after the leading dwSize, which keeps the value the caller set and
        // this method has just checked. Fields not assigned below therefore read as zero.
        std::memset(reinterpret_cast<char*>(result) + sizeof(DWORD), 0,
                    sizeof(D3DFINDDEVICERESULT) - sizeof(DWORD));
        // The colour model decides which of the two device ids the caller gets.
        result->guid = model == D3DCOLOR_MONO ? IID_VistelGLRampDevice : IID_VistelGLDevice;
        D3DDEVICEDESC& sw = result->ddSwDesc;
        sw.dwSize = sizeof(D3DDEVICEDESC);
        sw.dwFlags = 1;
        sw.dcmColorModel = model;
        sw.dwDeviceRenderBitDepth = DDBD_8 | DDBD_16 | DDBD_24 | DDBD_32;
        sw.dwDeviceZBufferBitDepth = DDBD_16 | DDBD_24 | DDBD_32;
        result->ddHwDesc.dwSize = sizeof(D3DDEVICEDESC); // flags 0: not a hardware device
        return D3D_OK;
    }
};
} // namespace

// Returns 1 and sets path when the file is found; otherwise returns 0 and leaves path untouched.
// The name is tried as given first, then under each search folder in order, and the first match
// wins.
int FindOnSearchPath(IDirect3DRM3* rootInterface, const char* name, std::string& path)
{
    if (!name || !*name)
    {
        return 0;
    }
    const std::string wanted = Slashed(name);
    std::string found = win::ResolvePath(wanted);
    if (!found.empty())
    {
        path = found;
        return 1;
    }
    // Folders belong to RootImpl, not to the interface. With a null root, or one of another class,
    // only the name as given is tried.
    RootImpl* root = rootInterface ? dynamic_cast<RootImpl*>(rootInterface) : nullptr;
    // A name starting with '/' is absolute, so it isn't joined to a folder. front() is valid
    // because empty names returned earlier.
    if (!root || wanted.front() == '/')
    {
        return 0;
    }
    for (const std::string& folder : root->folders)
    {
        std::string candidate = Slashed(folder);
        // back() needs a non-empty string, which AppendFolders guarantees. Folder "data\tex" with
        // name "a.bmp" becomes "data/tex/a.bmp"; a folder already ending in a slash gets no second
        // one.
        if (candidate.back() != '/')
        {
            candidate += '/';
        }
        candidate += wanted;
        found = win::ResolvePath(candidate);
        if (!found.empty())
        {
            path = found;
            return 1;
        }
    }
    return 0;
}

// Defined with the device and viewport, the progressive mesh and the animation set.
HRESULT NewDevice(IDirectDrawClipper* clipper, GUID* deviceGuid, int width, int height,
                  IDirect3DRMDevice3** device);
HRESULT NewViewport(IDirect3DRMDevice3* device, IDirect3DRMFrame3* camera, DWORD x, DWORD y,
                    DWORD width, DWORD height, IDirect3DRMViewport2** viewport);
IDirect3DRMProgressiveMesh* NewProgressiveMesh();
IDirect3DRMAnimationSet2* NewAnimationSet();

// Null covers three cases: no clipper, a clipper of another class, and one whose window isn't set.
HWND ClipperWindow(IDirectDrawClipper* clipper)
{
    ClipperImpl* c = clipper ? dynamic_cast<ClipperImpl*>(clipper) : nullptr;
    return c ? c->window : nullptr;
}

// Defined outside the class because NewProgressiveMesh is declared only after it; the same goes
// for the three methods below.
HRESULT RootImpl::CreateProgressiveMesh(IDirect3DRMProgressiveMesh** out)
{
    if (!out)
    {
        return D3DRMERR_BADVALUE;
    }
    *out = NewProgressiveMesh();
    return D3DRM_OK;
}

HRESULT RootImpl::CreateAnimationSet(IDirect3DRMAnimationSet2** out)
{
    if (!out)
    {
        return D3DRMERR_BADVALUE;
    }
    *out = NewAnimationSet();
    return D3DRM_OK;
}

// Nothing is checked here: the arguments reach NewDevice as given, and its result is returned.
HRESULT RootImpl::CreateDeviceFromClipper(IDirectDrawClipper* clipper, GUID* deviceGuid, int width,
                                          int height, IDirect3DRMDevice3** device)
{
    return NewDevice(clipper, deviceGuid, width, height, device);
}

HRESULT RootImpl::CreateViewport(IDirect3DRMDevice3* device, IDirect3DRMFrame3* camera, DWORD x,
                                 DWORD y, DWORD width, DWORD height,
                                 IDirect3DRMViewport2** viewport)
{
    return NewViewport(device, camera, x, y, width, height, viewport);
}

} // namespace internal

// Hands out the IDirect3DRM side of a new root. The IDirect3DRM3 side, which FindOnSearchPath
// takes, is reached through QueryInterface.
HRESULT Direct3DRMCreate(IDirect3DRM** root)
{
    if (!root)
    {
        return D3DRMERR_BADVALUE;
    }
    *root = new internal::RootImpl;
    return D3DRM_OK;
}

// The device GUID is ignored, as there is one implementation. Aggregation isn't supported, so a
// non-null outer fails with *directDraw set to null.
HRESULT DirectDrawCreate(GUID*, IDirectDraw** directDraw, IUnknown* outer)
{
    if (!directDraw)
    {
        return DDERR_INVALIDPARAMS;
    }
    *directDraw = nullptr;
    if (outer)
    {
        return DDERR_INVALIDPARAMS;
    }
    *directDraw = new internal::DirectDrawImpl;
    return DD_OK;
}

// Also serves DirectDrawImpl::CreateClipper. The flags are ignored, and a non-null outer is
// refused with *clipper set to null.
HRESULT DirectDrawCreateClipper(DWORD, IDirectDrawClipper** clipper, IUnknown* outer)
{
    if (!clipper)
    {
        return DDERR_INVALIDPARAMS;
    }
    *clipper = nullptr;
    if (outer)
    {
        return DDERR_INVALIDPARAMS;
    }
    *clipper = new internal::ClipperImpl;
    return DD_OK;
}

} // namespace rm
