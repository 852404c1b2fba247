// platform/retained: the common part of every retained-mode object: reference count, destroy
// callbacks, name, application data and the live-object count. Implementation classes derive
// from UnknownImpl<Interface> (interfaces on IUnknown) or ObjectImpl<Interface> (interfaces on
// IDirect3DRMObject) and answer QueryInterface through Query.
#pragma once

#include "platform/retained/Retained.h"

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace rm::internal
{

// Not an interface: reached from any interface pointer with CoreOf, which also identifies the
// object (two interfaces of one object give the same core).
class ObjectCore
{
  public:
    ObjectCore();
    virtual ~ObjectCore();
    ObjectCore(const ObjectCore&) = delete;
    ObjectCore& operator=(const ObjectCore&) = delete;

    // The interface `riid` of this object without adding a reference, or null.
    virtual void* Query(REFIID riid) = 0;
    // The object as IDirect3DRMObject for destroy callbacks (null for plain IUnknown objects).
    virtual IDirect3DRMObject* AsObject() { return nullptr; }
    // Class name for GetClassName.
    virtual const char* ClassName() const { return "Object"; }

    ULONG CoreAddRef();
    ULONG CoreRelease();
    HRESULT CoreQueryInterface(REFIID riid, void** object);

    HRESULT CoreAddDestroyCallback(D3DRMOBJECTCALLBACK callback, void* arg);
    HRESULT CoreDeleteDestroyCallback(D3DRMOBJECTCALLBACK callback, void* arg);
    HRESULT CoreSetName(LPCSTR name);
    HRESULT CoreGetName(DWORD* size, LPSTR name) const;
    HRESULT CoreGetClassName(DWORD* size, LPSTR name) const;

    const std::string& Name() const { return name; }
    uintptr_t appData = 0;
    // Unique over the process run; the renderer's cache key.
    const uint64_t id;

  private:
    ULONG refs = 1;
    bool destroying = false;
    std::string name;
    std::vector<std::pair<D3DRMOBJECTCALLBACK, void*>> destroyCallbacks;
};

// The core of any interface pointer of this platform, or null (for null or foreign pointers).
ObjectCore* CoreOf(IUnknown* object);

// A fresh unique number (object ids, geometry versions).
uint64_t NextSerial();

// Copies `text` into (size, out) as GetName does.
HRESULT CopyOutString(const std::string& text, DWORD* size, LPSTR out);

template <class Interface> class UnknownImpl : public Interface, public ObjectCore
{
  public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        return CoreQueryInterface(riid, object);
    }
    ULONG AddRef() override { return CoreAddRef(); }
    ULONG Release() override { return CoreRelease(); }
    void* Query(REFIID riid) override
    {
        if (riid == IID_IUnknown)
        {
            return static_cast<IUnknown*>(static_cast<Interface*>(this));
        }
        return nullptr;
    }
};

template <class Interface> class ObjectImpl : public UnknownImpl<Interface>
{
  public:
    IDirect3DRMObject* AsObject() override { return this; }
    void* Query(REFIID riid) override
    {
        if (riid == IID_IDirect3DRMObject)
        {
            return static_cast<IDirect3DRMObject*>(this);
        }
        if constexpr (std::is_base_of_v<IDirect3DRMVisual, Interface>)
        {
            if (riid == IID_IDirect3DRMVisual)
            {
                return static_cast<IDirect3DRMVisual*>(this);
            }
        }
        return UnknownImpl<Interface>::Query(riid);
    }
    HRESULT AddDestroyCallback(D3DRMOBJECTCALLBACK callback, void* arg) override
    {
        return this->CoreAddDestroyCallback(callback, arg);
    }
    HRESULT DeleteDestroyCallback(D3DRMOBJECTCALLBACK callback, void* arg) override
    {
        return this->CoreDeleteDestroyCallback(callback, arg);
    }
    HRESULT SetAppData(uintptr_t data) override
    {
        this->appData = data;
        return D3DRM_OK;
    }
    uintptr_t GetAppData() override { return this->appData; }
    HRESULT SetName(LPCSTR text) override { return this->CoreSetName(text); }
    HRESULT GetName(DWORD* size, LPSTR text) override { return this->CoreGetName(size, text); }
    HRESULT GetClassName(DWORD* size, LPSTR text) override
    {
        return this->CoreGetClassName(size, text);
    }
};

// Hands `p` out through an out pointer with one more reference.
template <class T> HRESULT HandOut(T* p, T** out)
{
    if (!out)
    {
        return D3DRMERR_BADVALUE;
    }
    *out = p;
    if (p)
    {
        p->AddRef();
    }
    return D3DRM_OK;
}

} // namespace rm::internal
