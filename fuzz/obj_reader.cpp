// fuzz: the OBJ reader with its material library. The input is an OBJ file, optionally followed
// by "%%" lines and an MTL file (written as m.mtl beside it, so "mtllib m.mtl" reads it) and a
// second library (n.mtl). A loaded document is also handed to a mesh builder.
#include "fuzz/FuzzRoot.h"
#include "fuzz/FuzzSupport.h"
#include "platform/retained/Retained.h"
#include "platform/windowing/headless/Headless.h"
#include "readers/obj/MeshDocument.h"

using namespace rm;

namespace
{
IDirect3DRM3* gRoot = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::MakeScratchFolder("obj");
    gRoot = fuzz::CreateRootOrAbort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string_view> parts = fuzz::SplitParts(data, size);
    const std::string folder = fuzz::ScratchFolderSlot();
    fuzz::WriteFile(folder + "/a.obj", parts[0]);
    fuzz::WriteFile(folder + "/m.mtl", parts.size() > 1 ? parts[1] : std::string_view());
    fuzz::WriteFile(folder + "/n.mtl", parts.size() > 2 ? parts[2] : std::string_view());

    {
        MeshDocument document("a.obj");
        const std::string path = folder + "/a.obj";
        if (document.Load(path.c_str()))
        {
            ComPtr<IDirect3DRMMeshBuilder3> builder;
            if (!win::Failed(gRoot->CreateMeshBuilder(builder.Put())))
            {
                document.BuildMesh(builder.Get());
            }
        }
    }
    if (parts.size() > 1)
    {
        // The MTL reader on its own, on a document with no geometry.
        MeshDocument document("m.mtl");
        document.ReadMaterialText(parts[1].data(), parts[1].size());
    }
    win::headless::ClearRecords();
    return 0;
}
