// fuzz: the retained-mode root the loading targets share, made once at start-up.
#pragma once

#include "platform/retained/Retained.h"

#include <cstdlib>

namespace fuzz
{

// The IDirect3DRM3 root (one reference, kept for the run); aborts the run when it cannot be made.
inline rm::IDirect3DRM3* CreateRootOrAbort()
{
    rm::IDirect3DRM3* root = nullptr;
    rm::ComPtr<rm::IDirect3DRM> first;
    if (win::Failed(rm::Direct3DRMCreate(first.Put())) ||
        win::Failed(first->QueryInterface(rm::IID_IDirect3DRM3, reinterpret_cast<void**>(&root))))
    {
        std::abort();
    }
    return root;
}

} // namespace fuzz
