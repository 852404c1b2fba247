// fuzz: X files loaded into the scene through the root's Load, textures included (tex.bmp and
// tex.png lie beside the file; others are looked for as named). Runs without a display.
#include "fuzz/FuzzRoot.h"
#include "fuzz/FuzzSupport.h"
#include "platform/retained/Retained.h"

using namespace rm;

namespace
{
IDirect3DRM3* gRoot = nullptr;

// Load hands each object over with one reference, which the viewer's callback releases.
void Collect(IDirect3DRMObject* object, REFIID, void* arg)
{
    static_cast<std::vector<IDirect3DRMObject*>*>(arg)->push_back(object);
}

// A 2 x 2 24-bit BMP.
const unsigned char kBmp[] = {
    'B', 'M', 70, 0, 0,  0, 0,   0, 0, 0, 54,  0, 0, 0, 40, 0, 0, 0,   2,   0,   0,   0,   2, 0,
    0,   0,   1,  0, 24, 0, 0,   0, 0, 0, 16,  0, 0, 0, 0,  0, 0, 0,   0,   0,   0,   0,   0, 0,
    0,   0,   0,  0, 0,  0, 255, 0, 0, 0, 255, 0, 0, 0, 0,  0, 0, 255, 255, 255, 255, 255, 0, 0};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string& folder = fuzz::MakeScratchFolder("xload");
    fuzz::WriteFile(folder + "/tex.bmp",
                    std::string_view(reinterpret_cast<const char*>(kBmp), sizeof kBmp));
    fuzz::WriteFile(folder + "/tex.png", "\x89PNG\r\n\x1a\n damaged");
    gRoot = fuzz::CreateRootOrAbort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::ScratchFolderSlot() + "/f.x";
    fuzz::WriteFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
    const long before = LiveObjectCount();
    {
        ComPtr<IDirect3DRMFrame3> parent;
        if (win::Failed(gRoot->CreateFrame(nullptr, parent.Put())))
        {
            std::abort();
        }
        std::vector<IDirect3DRMObject*> loaded;
        gRoot->Load(const_cast<char*>(path.c_str()), nullptr, nullptr, 0, D3DRMLOAD_FROMFILE,
                    Collect, &loaded, nullptr, nullptr, parent.Get());
        for (IDirect3DRMObject* object : loaded)
        {
            object->Release();
        }
    }
    if (LiveObjectCount() != before)
    {
        std::fprintf(stderr, "scene objects left alive: %ld\n", LiveObjectCount() - before);
        std::abort();
    }
    return 0;
}
