// X files that once misbehaved when loaded into the scene, each kept as the smallest file that
// showed it (copies from empty arrays, caught by the sanitizer build).
#include "platform/retained/Retained.h"
#include "testing/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace rm;
namespace fs = std::filesystem;

namespace
{

void Collect(IDirect3DRMObject* object, REFIID, void* arg)
{
    static_cast<std::vector<ComPtr<IDirect3DRMObject>>*>(arg)->emplace_back(object);
}

TEST(XFileLoadRegression, EmptyArraysLoad)
{
    const char* const cases[] = {
        // No vertices, and texture coordinates for none.
        "Mesh M { 0;; 0;; MeshTextureCoords { 0;; } }\n",
        // A face without corners, with normals for it.
        "Mesh M { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 0;;;\n"
        " MeshNormals { 1; 0;0;1;; 1; 0;;; } }\n",
    };
    ComPtr<IDirect3DRM> first;
    ASSERT_FALSE(win::Failed(Direct3DRMCreate(first.Put())));
    ComPtr<IDirect3DRM3> root;
    ASSERT_FALSE(win::Failed(first->QueryInterface(IID_IDirect3DRM3, root.PutVoid())));
    const TempFolder temp("xreg");
    const fs::path path = temp.Path("regression.x");
    for (const char* body : cases)
    {
        std::ofstream(path, std::ios::binary) << "xof 0303txt 0032\n" << body;
        std::vector<ComPtr<IDirect3DRMObject>> loaded;
        EXPECT_FALSE(win::Failed(root->Load(const_cast<char*>(path.c_str()), nullptr, nullptr, 0,
                                            D3DRMLOAD_FROMFILE, Collect, &loaded, nullptr, nullptr,
                                            nullptr)))
            << body;
        EXPECT_EQ(loaded.size(), 1u) << body;
    }
}

} // namespace
