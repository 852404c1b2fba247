// The root's Load when the file or a texture it names is not what it should be: a FIFO, a
// device, a folder, a deleted file, a damaged image. Nothing may wait or crash; a model whose
// texture cannot be had still loads, its faces in the material's colour.
#include "platform/retained/Retained.h"
#include "testing/TempFolder.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace rm;
namespace fs = std::filesystem;

namespace
{

// A 2 x 2 24-bit BMP.
const unsigned char kBmp[] = {
    'B', 'M', 70, 0, 0,  0, 0,   0, 0, 0, 54,  0, 0, 0, 40, 0, 0, 0,   2,   0,   0,   0,   2, 0,
    0,   0,   1,  0, 24, 0, 0,   0, 0, 0, 16,  0, 0, 0, 0,  0, 0, 0,   0,   0,   0,   0,   0, 0,
    0,   0,   0,  0, 0,  0, 255, 0, 0, 0, 255, 0, 0, 0, 0,  0, 0, 255, 255, 255, 255, 255, 0, 0};

// Builds a text X file with one triangle, its texture coordinates and one red material. The
// texture name goes between the quotes exactly as given, so a caller that wants a doubled
// backslash in the file must pass it doubled.
std::string TexturedTriangle(const std::string& texture,
                             const std::string& templateName = "TextureFilename")
{
    return "xof 0303txt 0032\n"
           "Mesh Tri {\n 3; 0;0;0;, 1;0;0;, 0;1;0;;\n 1; 3;0,1,2;;\n"
           " MeshTextureCoords { 3; 0;0;, 1;0;, 0;1;; }\n"
           " MeshMaterialList { 1; 1; 0;;\n"
           "  Material { 1.0;0.0;0.0;1.0;; 1.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;;\n"
           "   " +
           templateName + " { \"" + texture + "\"; } } }\n}\n";
}

void Collect(IDirect3DRMObject* object, REFIID, void* arg)
{
    // arg is the vector that Load passes as &loaded. The void pointer drops its type, so the cast
    // must change together with the type of that member.
    static_cast<std::vector<ComPtr<IDirect3DRMObject>>*>(arg)->emplace_back(object);
}

class XFileLoadFailure : public ::testing::Test
{
  protected:
    // If either assertion fails, root stays empty and GoogleTest skips the test body, so the tests
    // use root without checking it.
    void SetUp() override
    {
        ComPtr<IDirect3DRM> first;
        ASSERT_FALSE(win::Failed(Direct3DRMCreate(first.Put())));
        ASSERT_FALSE(win::Failed(first->QueryInterface(IID_IDirect3DRM3, root.PutVoid())));
    }
    void TearDown() override
    {
        // The loaded objects go before the root that made them. The members alone would be
        // destroyed in that order too, as loaded is declared last, but this does not depend on the
        // declarations.
        loaded.clear();
        root.Reset();
    }
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const fs::path path = folder / name;
        // The unnamed stream is closed at the end of this statement, so the bytes are on disk
        // before a Load opens the path. An existing file is replaced, which lets the loops below
        // reuse model.x.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    HRESULT Load(const std::string& path)
    {
        // Without this, objects from an earlier call would remain and Builder would no longer see
        // exactly one.
        loaded.clear();
        const auto start = std::chrono::steady_clock::now();
        // The null after &loaded is the texture callback: with none given, Load has to find and
        // read the texture itself, which is the path these tests need.
        const HRESULT hr =
            root->Load(const_cast<char*>(path.c_str()), nullptr, nullptr, 0, D3DRMLOAD_FROMFILE,
                       Collect, &loaded, nullptr, nullptr, nullptr);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << path;
        return hr;
    }
    // The one mesh builder the file gave.
    ComPtr<IDirect3DRMMeshBuilder3> Builder()
    {
        // Stays empty when the file gave no object, more than one, or something that is not a mesh
        // builder, so callers test the pointer before using it.
        ComPtr<IDirect3DRMMeshBuilder3> builder;
        if (loaded.size() == 1)
        {
            loaded[0]->QueryInterface(IID_IDirect3DRMMeshBuilder3, builder.PutVoid());
        }
        return builder;
    }

    ComPtr<IDirect3DRM3> root;
    TempFolder temp{"xfail"};
    // Initialised from temp, so temp must stay declared above it.
    fs::path folder = temp.Root();
    std::vector<ComPtr<IDirect3DRMObject>> loaded;
};

TEST_F(XFileLoadFailure, ModelFileThatIsNotARegularFileFailsAtOnce)
{
    const std::string fifo = (folder / "pipe.x").string();
    // With no writer at the other end, a plain blocking open of a FIFO for reading would never
    // return.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string gone = Write("gone.x", TexturedTriangle("t.bmp"));
    ASSERT_TRUE(fs::remove(gone)); // deleted between the dialog and the read
    fs::create_directories(folder / "dir.x");
    // /dev/zero opens like a file but has no end, so reading until the end of the file would not
    // finish.
    const std::string paths[] = {fifo, "/dev/zero", (folder / "dir.x").string(), gone};
    for (const std::string& path : paths)
    {
        EXPECT_TRUE(win::Failed(Load(path))) << path;
        EXPECT_TRUE(loaded.empty()) << path;
    }
}

TEST_F(XFileLoadFailure, TextureThatCannotBeReadLeavesTheMaterialColour)
{
    // The length is passed because the image holds zero bytes, at which a conversion from a plain
    // C string would stop.
    Write("good.bmp", std::string(reinterpret_cast<const char*>(kBmp), sizeof kBmp));
    // Twenty bytes end inside the BMP headers, before any pixel.
    Write("damaged.bmp", std::string(reinterpret_cast<const char*>(kBmp), 20));
    // The PNG signature is right and what follows is not, so a check of the first bytes alone
    // would accept it.
    Write("noise.png", "\x89PNG\r\n\x1a\n not an image at all");
    Write("empty.bmp", "");
    ASSERT_EQ(mkfifo((folder / "pipe.bmp").c_str(), 0600), 0);
    fs::create_directories(folder / "dir.bmp");
    struct Case
    {
        const char* texture;
        bool textured;
    } const cases[] = {
        {"good.bmp", true},   {"missing.bmp", false}, {"damaged.bmp", false}, {"noise.png", false},
        {"empty.bmp", false}, {"pipe.bmp", false},    {"dir.bmp", false},     {"/dev/zero", false},
    };
    for (const Case& c : cases)
    {
        const std::string path = Write("model.x", TexturedTriangle(c.texture));
        // A bad texture must not fail the model: the load has to succeed in each case, and only
        // the texture pointer below differs.
        ASSERT_FALSE(win::Failed(Load(path))) << c.texture;
        ComPtr<IDirect3DRMMeshBuilder3> builder = Builder();
        ASSERT_TRUE(builder) << c.texture;
        ASSERT_EQ(builder->GetFaceCount(), 1) << c.texture;
        ComPtr<IDirect3DRMFaceArray> faces;
        ASSERT_FALSE(win::Failed(builder->GetFaces(faces.Put())));
        ComPtr<IDirect3DRMFace> face;
        ASSERT_FALSE(win::Failed(faces->GetElement(0, face.Put())));
        // The mask drops alpha. The material's 1.0;0.0;0.0 gives FF0000, and the good texture must
        // leave that colour in place too.
        EXPECT_EQ(face->GetColor() & 0x00FFFFFFu, 0x00FF0000u) << c.texture;
        ComPtr<IDirect3DRMTexture3> texture;
        // The result is not checked because the pointer is the answer: it stays empty when the
        // mesh has no texture.
        builder->GetTexture(texture.Put());
        EXPECT_EQ(static_cast<bool>(texture), c.textured) << c.texture;
    }
}

TEST_F(XFileLoadFailure, TextureNamedWithAnotherMachinesFolderIsFoundBesideTheFile)
{
    Write("good.bmp", std::string(reinterpret_cast<const char*>(kBmp), sizeof kBmp));
    // The cases vary the case of the template name and the folder before the file name. Only the
    // last part of the path can match, since good.bmp lies beside model.x and nowhere else;
    // absent.bmp shows that a name with no such file still loads, untextured.
    struct Case
    {
        const char* templateName;
        // After the C++ escapes, four backslashes here are two in the file and two are one, so
        // both the escaped and the bare spelling of a Windows path are tried.
        const char* texture; // as the X file's text spells it
        bool textured;
    } const cases[] = {
        {"TextureFileName", "good.bmp", true},
        {"texturefilename", "good.bmp", true},
        {"TextureFilename", "C:\\\\Models\\\\Boat\\\\good.bmp", true},
        {"TextureFileName", "C:\\Models\\good.bmp", true},
        {"TextureFilename", "/elsewhere/textures/good.bmp", true},
        {"TextureFilename", "C:\\\\Models\\\\absent.bmp", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.templateName) + " " + c.texture);
        ASSERT_FALSE(
            win::Failed(Load(Write("model.x", TexturedTriangle(c.texture, c.templateName)))));
        ComPtr<IDirect3DRMMeshBuilder3> builder = Builder();
        ASSERT_TRUE(builder);
        ComPtr<IDirect3DRMTexture3> texture;
        builder->GetTexture(texture.Put());
        EXPECT_EQ(static_cast<bool>(texture), c.textured);
    }
}

} // namespace
