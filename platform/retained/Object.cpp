// platform/retained: reference counting, destroy callbacks, names and the live-object count.
#include "platform/retained/Object.h"

#include <algorithm>
#include <cstring>

namespace rm
{

namespace
{
// Both counters are plain integers changed without a lock, so objects must not be created or
// destroyed on two threads at once.
long liveObjects = 0;
uint64_t serial = 0;
} // namespace

long LiveObjectCount()
{
    return liveObjects;
}

namespace internal
{

// Increments before returning, so the first number is 1 and 0 stays free to mean "none".
uint64_t NextSerial()
{
    return ++serial;
}

ObjectCore::ObjectCore() : id(NextSerial())
{
    ++liveObjects;
}

ObjectCore::~ObjectCore()
{
    --liveObjects;
}

ULONG ObjectCore::CoreAddRef()
{
    return ++refs;
}

ULONG ObjectCore::CoreRelease()
{
    if (destroying)
    {
        // A destroy callback released a reference it never took; the object is going anyway.
        return 0;
    }
    if (refs == 0)
    {
        return 0;
    }
    if (--refs > 0)
    {
        return refs;
    }
    // Callbacks see a live object; references they take and drop in the meantime do not
    // restart the destruction.
    destroying = true;
    refs = 1;
    IDirect3DRMObject* self = AsObject();
    // The list is moved out first, so a callback that adds or deletes callbacks cannot disturb the
    // loop; one added now is never called.
    const auto callbacks = std::move(destroyCallbacks);
    for (const auto& [callback, arg] : callbacks)
    {
        callback(self, arg);
    }
    // Runs the derived destructor through the virtual one; no member may be touched after this.
    delete this;
    return 0;
}

HRESULT ObjectCore::CoreQueryInterface(REFIID riid, void** object)
{
    if (!object)
    {
        return win::E_POINTER;
    }
    void* found = Query(riid);
    *object = found;
    if (!found)
    {
        return win::E_NOINTERFACE;
    }
    // Query returns a bare pointer, so the caller's reference is added here, and only on success.
    CoreAddRef();
    return D3DRM_OK;
}

HRESULT ObjectCore::CoreAddDestroyCallback(D3DRMOBJECTCALLBACK callback, void* arg)
{
    if (!callback)
    {
        return D3DRMERR_BADVALUE;
    }
    // Function and argument together identify an entry: the same function with another argument is
    // a second entry, while an exact repeat succeeds without being stored again.
    const auto entry = std::make_pair(callback, arg);
    if (std::find(destroyCallbacks.begin(), destroyCallbacks.end(), entry) ==
        destroyCallbacks.end())
    {
        destroyCallbacks.push_back(entry);
    }
    return D3DRM_OK;
}

HRESULT ObjectCore::CoreDeleteDestroyCallback(D3DRMOBJECTCALLBACK callback, void* arg)
{
    const auto entry = std::make_pair(callback, arg);
    const auto it = std::find(destroyCallbacks.begin(), destroyCallbacks.end(), entry);
    if (it == destroyCallbacks.end())
    {
        return D3DRMERR_NOTFOUND;
    }
    destroyCallbacks.erase(it);
    return D3DRM_OK;
}

HRESULT ObjectCore::CoreSetName(LPCSTR text)
{
    name = text ? text : "";
    return D3DRM_OK;
}

HRESULT ObjectCore::CoreGetName(DWORD* size, LPSTR text) const
{
    return CopyOutString(name, size, text);
}

HRESULT ObjectCore::CoreGetClassName(DWORD* size, LPSTR text) const
{
    return CopyOutString(ClassName(), size, text);
}

// With a null `out` only the needed size is reported: "abc" needs 4 bytes with its terminator. A
// buffer of 3 fails, with nothing written and `*size` unchanged.
HRESULT CopyOutString(const std::string& text, DWORD* size, LPSTR out)
{
    if (!size)
    {
        return D3DRMERR_BADVALUE;
    }
    const DWORD needed = static_cast<DWORD>(text.size() + 1);
    if (!out)
    {
        *size = needed;
        return D3DRM_OK;
    }
    if (*size < needed)
    {
        return D3DRMERR_BADVALUE;
    }
    std::memcpy(out, text.c_str(), needed);
    *size = needed;
    return D3DRM_OK;
}

// ObjectCore does not derive from IUnknown, so the cast has to cross over through the complete
// object at run time.
ObjectCore* CoreOf(IUnknown* object)
{
    return object ? dynamic_cast<ObjectCore*>(object) : nullptr;
}

} // namespace internal
} // namespace rm
