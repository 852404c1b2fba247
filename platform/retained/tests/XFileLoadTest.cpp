// The root's Load of X files: what each top-level object becomes, in which order it reaches
// the callback, and that text, binary and compressed forms of one file give the same objects.
#include "platform/retained/Retained.h"
#include "platform/xfile/XFile.h"
#include "testing/TempFolder.h"

#include <cmath>
#include <cstdio>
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

// Materials referenced by name, a mesh shared by reference, normals, texture coordinates,
// vertex colours, skin data and an undeclared object inside a mesh, an empty mesh, a declared
// template, an animation set on a nested frame and a progressive
// mesh made from a mesh defined elsewhere.
const char* kScene = R"(xof 0303txt 0032
template Extra { <11111111-2222-3333-4444-555555555555> DWORD a; }
Header { 1; 0; 1; }
Material Shared { 0.0;1.0;0.0;0.5;; 5.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;;
  TextureFilename { "tex.bmp"; } }
Mesh Tri {
  3; 0;0;0;, 1;0;0;, 0;1;0;;
  1; 3;0,1,2;;
  MeshNormals { 1; 0;0;-1;; 1; 3;0,0,0;; }
  MeshTextureCoords { 3; 0;0;, 0.25;0.75;, 0;1;; }
  MeshMaterialList { 1; 1; 0;; { Shared } }
  XSkinMeshHeader { 1; 1; 1; }
  SkinWeights { "Root"; 1; 0; 1.0; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }
  DeclData { 2; 0;1; { nested } }
}
Frame Root {
  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 5,6,7,1;; }
  Frame Child { { Tri } }
  Mesh Quad {
    4; 0;0;0;, 2;0;0;, 2;2;0;, 0;2;0;;
    2; 3;0,1,2;, 3;0,2,3;;
    MeshVertexColors { 1; 0;1.0;1.0;1.0;1.0;;; }
    MeshMaterialList { 2; 2; 0,1;;
      Material { 1.0;0.0;0.0;1.0;; 1.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }
      Material { 0.0;0.0;1.0;1.0;; 1.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; } }
  }
}
Mesh Tinted {
  3; 0;0;0;, 1;0;0;, 0;1;0;;
  1; 3;0,1,2;;
  MeshVertexColors { 3; 0;1.0;0.0;0.0;1.0;;, 1;1.0;0.0;0.0;1.0;;, 2;0.0;0.0;1.0;1.0;;; }
}
Extra E { 3; }
Frame Empty { Mesh Nothing { 0;; 0;; } }
AnimationSet Walk { Animation { { Child } AnimationKey { 2; 2; 0;3;0,0,0;;, 10;3;10,0,0;;; } } }
ProgressiveMesh Fine { { Quad } }
)";

// Keeps the IID announced by the callback next to the object, so a test can check that the two
// agree.
struct Loaded
{
    ComPtr<IDirect3DRMObject> object;
    IID iid;
};

void Collect(IDirect3DRMObject* object, REFIID iid, void* arg)
{
    // Load's callback owns the object handed over; keep it.
    static_cast<std::vector<Loaded>*>(arg)->push_back({ComPtr<IDirect3DRMObject>(object), iid});
}

// While set, NoTexture records here the names it is asked for. It points at a test's local vector,
// so it must be null again before that vector goes out of scope.
std::vector<std::string>* textureNames = nullptr;

// The texture callback for the loads in this fixture. It refuses every request, so tex.bmp need
// not exist and the colours seen come from materials and vertices alone.
HRESULT NoTexture(const char* name, void*, IDirect3DRMTexture3** texture)
{
    if (textureNames)
    {
        textureNames->push_back(name);
    }
    *texture = nullptr;
    return D3DRMERR_FILENOTFOUND;
}

// Asks an object for another interface. A null object or a refused request gives an empty pointer,
// so the result doubles as a type test. The iid has to name T itself, because PutVoid hides the
// type from the compiler.
template <class T> ComPtr<T> As(IUnknown* object, REFIID iid)
{
    ComPtr<T> out;
    if (object)
    {
        object->QueryInterface(iid, out.PutVoid());
    }
    return out;
}

class XFileLoadTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ComPtr<IDirect3DRM> first;
        ASSERT_FALSE(win::Failed(Direct3DRMCreate(first.Put())));
        ASSERT_FALSE(win::Failed(first->QueryInterface(IID_IDirect3DRM3, root.PutVoid())));
    }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        fs::path path = folder / name;
        // The temporary stream closes at the end of the statement, so the file is complete before
        // it is loaded. Writing by std::string also keeps zero bytes, which the binary forms and
        // the damaged copies contain.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    // Appends to out without clearing it, so each caller passes a fresh vector.
    HRESULT Load(const std::string& path, std::vector<Loaded>& out)
    {
        return root->Load(const_cast<char*>(path.c_str()), nullptr, nullptr, 0, D3DRMLOAD_FROMFILE,
                          Collect, &out, NoTexture, nullptr, nullptr);
    }

    ComPtr<IDirect3DRM3> root;
    TempFolder temp{"xload"};
    // Takes its value from temp, which must therefore be declared first.
    fs::path folder = temp.Root();
};

std::string Hex(D3DCOLOR c)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", unsigned(c));
    return text;
}

// A text description of a visual or frame hierarchy: names, matrices, faces and colours.
void Describe(IUnknown* object, std::string& out, int depth)
{
    // Ends the recursion on a hierarchy that is too deep or loops back on itself; whatever lies
    // below level 8 is left out of the text.
    if (depth > 8)
    {
        return;
    }
    auto named = As<IDirect3DRMObject>(object, IID_IDirect3DRMObject);
    char name[64] = "";
    // Carries the buffer's capacity into GetName, which may write the length back. That is why it
    // is set again before GetClassName.
    DWORD size = sizeof name;
    if (named)
    {
        named->GetName(&size, name);
    }
    out += std::string(size_t(depth) * 2, ' ') + name;
    // The first interface the object answers to decides how it is described; an object that is no
    // frame, builder or progressive mesh falls through to its class name.
    if (auto frame = As<IDirect3DRMFrame3>(object, IID_IDirect3DRMFrame3))
    {
        D3DRMMATRIX4D m;
        // With a null reference the matrix leads to world space, so a child's line includes its
        // parents' moves: Child has no matrix of its own, yet prints Root's 5 6 7. The translation
        // is in the last row.
        frame->GetTransform(nullptr, m);
        char text[96];
        std::snprintf(text, sizeof text, " frame at %g %g %g\n", m[3][0], m[3][1], m[3][2]);
        out += text;
        DWORD count = 0;
        // The first call passes no array and only learns the count; the second fills an array of
        // that size.
        frame->GetVisuals(&count, nullptr);
        std::vector<IUnknown*> visuals(count);
        frame->GetVisuals(&count, visuals.data());
        for (IUnknown* v : visuals)
        {
            Describe(v, out, depth + 1);
            // GetVisuals hands out each pointer with a reference of its own, which is given back
            // here once the visual has been described.
            v->Release();
        }
        ComPtr<IDirect3DRMFrameArray> children;
        frame->GetChildren(children.Put());
        // Child frames come after the visuals whatever their order in the file. In kScene, Child
        // stands before Quad inside Root, but Quad is printed first.
        for (DWORD i = 0; children && i < children->GetSize(); ++i)
        {
            ComPtr<IDirect3DRMFrame3> child;
            children->GetElement(i, child.Put());
            Describe(child.Get(), out, depth + 1);
        }
    }
    else if (auto builder = As<IDirect3DRMMeshBuilder3>(object, IID_IDirect3DRMMeshBuilder3))
    {
        out += " builder v" + std::to_string(builder->GetVertexCount()) + " n" +
               std::to_string(builder->GetNormalCount());
        ComPtr<IDirect3DRMFaceArray> faces;
        builder->GetFaces(faces.Put());
        for (DWORD i = 0; faces && i < faces->GetSize(); ++i)
        {
            ComPtr<IDirect3DRMFace> face;
            faces->GetElement(i, face.Put());
            // Each face adds its corner count and its colour as alpha, red, green, blue: a
            // triangle in half-transparent green reads 3:7F00FF00.
            out += " " + std::to_string(face->GetVertexCount()) + ":" + Hex(face->GetColor());
        }
        out += "\n";
    }
    else if (auto mesh = As<IDirect3DRMProgressiveMesh>(object, IID_IDirect3DRMProgressiveMesh))
    {
        DWORD lo = 0, hi = 0;
        // The upper end of the range is the number of faces at full detail, 2 for a mesh made from
        // Quad.
        mesh->GetFaceDetailRange(&lo, &hi);
        out += " progressive " + std::to_string(hi) + "\n";
    }
    else
    {
        char kind[64] = "";
        size = sizeof kind;
        if (named)
        {
            named->GetClassName(&size, kind);
        }
        out += std::string(" object ") + kind + "\n";
    }
}

TEST_F(XFileLoadTest, EveryTopLevelObjectReachesTheCallbackInFileOrder)
{
    std::vector<std::string> names;
    textureNames = &names;
    std::vector<Loaded> loaded;
    ASSERT_EQ(Load(Write("scene.x", kScene), loaded), D3DRM_OK);
    textureNames = nullptr;
    EXPECT_EQ(names, std::vector<std::string>{"tex.bmp"}); // one material, asked once

    // The header is the file's own; everything else arrives once, in order.
    ASSERT_EQ(loaded.size(), 8u);
    // In file order these are Shared, Tri, Root, Tinted, E, Empty, Walk and Fine. Nested objects
    // such as Child and Quad arrive only inside their parent, and the template declaration gives
    // no object.
    const IID* expected[] = {&IID_IDirect3DRMObject,        &IID_IDirect3DRMMeshBuilder3,
                             &IID_IDirect3DRMFrame3,        &IID_IDirect3DRMMeshBuilder3,
                             &IID_IDirect3DRMObject,        &IID_IDirect3DRMFrame3,
                             &IID_IDirect3DRMAnimationSet2, &IID_IDirect3DRMProgressiveMesh};
    for (size_t i = 0; i < loaded.size(); ++i)
    {
        EXPECT_TRUE(loaded[i].iid == *expected[i]) << i;
        // The announced IID is only a label, so the object must also answer to that interface.
        EXPECT_TRUE(As<IUnknown>(loaded[i].object.Get(), *expected[i])) << i;
    }

    auto tri = As<IDirect3DRMMeshBuilder3>(loaded[1].object.Get(), IID_IDirect3DRMMeshBuilder3);
    ASSERT_TRUE(tri);
    EXPECT_EQ(tri->GetFaceCount(), 1);
    EXPECT_EQ(tri->GetNormalCount(), 1);
    D3DVALUE u = 0, v = 0;
    // Vertex 1 has two different coordinates, so swapped u and v would show.
    tri->GetTextureCoordinates(1, &u, &v);
    EXPECT_FLOAT_EQ(u, 0.25f);
    EXPECT_FLOAT_EQ(v, 0.75f);
    ComPtr<IDirect3DRMFaceArray> faces;
    tri->GetFaces(faces.Put());
    ComPtr<IDirect3DRMFace> face;
    faces->GetElement(0, face.Put());
    // Alpha 0.5 becomes 7F because 0.5 * 255 = 127.5 is cut, not rounded up.
    EXPECT_EQ(face->GetColor(), 0x7F00FF00u); // the material's colour with its alpha
    ComPtr<IDirect3DRMTexture3> texture;
    tri->GetTexture(texture.Put());
    EXPECT_FALSE(texture); // the texture callback failed: the faces keep their colour

    std::string hierarchy;
    Describe(loaded[2].object.Get(), hierarchy, 0);
    // Quad's first face has corners white, red, red: red stays FF, while green and blue are 255 /
    // 3 = 85, or 55 in hex. The second mixes white with blue in the same way.
    EXPECT_EQ(hierarchy, "Root frame at 5 6 7\n"
                         "  Quad builder v4 n0 3:FFFF5555 3:FF5555FF\n"
                         "  Child frame at 5 6 7\n"
                         "    Tri builder v3 n1 3:7F00FF00\n");
    // The frame's visual is the mesh loaded on its own, not a copy.
    auto rootFrame = As<IDirect3DRMFrame3>(loaded[2].object.Get(), IID_IDirect3DRMFrame3);
    ComPtr<IDirect3DRMFrameArray> children;
    rootFrame->GetChildren(children.Put());
    ComPtr<IDirect3DRMFrame3> child;
    children->GetElement(0, child.Put());
    IUnknown* visual = nullptr;
    // The room in the array on the way in, the number of visuals on the way out.
    DWORD count = 1;
    child->GetVisuals(&count, &visual);
    ASSERT_EQ(count, 1u);
    // COM promises equal pointers for one object only for IUnknown, so both sides are brought to
    // it before they are compared.
    EXPECT_EQ(As<IUnknown>(visual, IID_IUnknown).Get(),
              As<IUnknown>(tri.Get(), IID_IUnknown).Get());
    // Gives back the reference that GetVisuals added to the raw pointer.
    visual->Release();

    // Vertex colours alone: each face takes the mean of its corners. (Quad above: its white
    // vertex 0 mixes into both faces with their materials' colours.)
    std::string tinted;
    Describe(loaded[3].object.Get(), tinted, 0);
    // Two red corners and one blue: red is 255 * 2 / 3 = 170 (AA) and blue 255 / 3 = 85 (55).
    EXPECT_EQ(tinted, "Tinted builder v3 n0 3:FFAA0055\n");

    std::string extra;
    Describe(loaded[4].object.Get(), extra, 0);
    EXPECT_EQ(extra, "E object Extra\n");
    std::string empty;
    Describe(loaded[5].object.Get(), empty, 0);
    // A mesh without vertices or faces still becomes a builder and stays a visual of its frame; it
    // is not dropped.
    EXPECT_EQ(empty, "Empty frame at 0 0 0\n  Nothing builder v0 n0\n");

    // The animation moves the nested frame in its parent's coordinates.
    auto walk = As<IDirect3DRMAnimationSet2>(loaded[6].object.Get(), IID_IDirect3DRMAnimationSet2);
    walk->SetTime(5.0f);
    D3DVECTOR p{};
    // Measured from Root, so Root's own 5 6 7 stays out of the result. Halfway between the keys at
    // 0 and 10, x is 5.
    child->GetPosition(rootFrame.Get(), &p);
    EXPECT_FLOAT_EQ(p.x, 5.0f);
    walk->SetTime(23.0f); // no options: closed, so the time wraps at the last key
    child->GetPosition(rootFrame.Get(), &p);
    // 23 less two rounds of 10 is time 3, where x is 3.
    EXPECT_FLOAT_EQ(p.x, 3.0f);

    std::string fine;
    Describe(loaded[7].object.Get(), fine, 0);
    EXPECT_EQ(fine, "Fine progressive 2\n");
}

TEST_F(XFileLoadTest, BinaryAndCompressedFormsLoadTheSameObjects)
{
    // Loads a file and joins the descriptions of its objects in callback order, so one string
    // comparison covers their number, order and content. It uses EXPECT because ASSERT returns
    // void and cannot stand in a lambda that returns a string.
    auto describeAll = [&](const std::string& path)
    {
        std::vector<Loaded> loaded;
        EXPECT_EQ(Load(path, loaded), D3DRM_OK) << path;
        std::string text;
        for (const Loaded& l : loaded)
        {
            Describe(l.object.Get(), text, 0);
        }
        return text;
    };
    std::string textPath = Write("scene.x", kScene);
    std::string expected = describeAll(textPath);
    // Guards the comparisons below: if the text form gave nothing, other forms that also gave
    // nothing would pass.
    ASSERT_FALSE(expected.empty());

    xfile::Document doc;
    // The parsed text is the source for both binary files, so they hold the same data and differ
    // only in their encoding.
    ASSERT_EQ(xfile::ParseFile(textPath.c_str(), doc), 1);
    for (bool compress : {false, true})
    {
        std::vector<uint8_t> bytes;
        ASSERT_EQ(xfile::WriteBinary(doc, compress, bytes), 1);
        std::string path = Write(compress ? "scene-bzip.x" : "scene-bin.x",
                                 std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(describeAll(path), expected) << path;
    }
    // The file header, xof 0303txt 0032, is exactly 16 characters. It stays uncompressed, so only
    // what follows it is packed.
    std::string body = std::string(kScene).substr(16);
    std::vector<uint8_t> packed;
    ASSERT_EQ(xfile::Compress(reinterpret_cast<const uint8_t*>(body.data()), body.size(), packed),
              1);
    // The same 16 characters with tzip in place of txt and its space, which tells the loader that
    // packed text follows.
    std::string zipped = "xof 0303tzip0032" + std::string(packed.begin(), packed.end());
    EXPECT_EQ(describeAll(Write("scene-tzip.x", zipped)), expected);
}

TEST_F(XFileLoadTest, MatrixKeysPoseTheFrameWithTheirMatrix)
{
    // A quarter turn about Y, scaled by 2, moved to (1, 2, 3): a key of type 4.
    const char* text = R"(xof 0303txt 0032
Frame Spun { }
AnimationSet S { Animation { { Spun } AnimationKey { 4; 1;
  0;16; 0,0,-2,0, 0,2,0,0, 2,0,0,0, 1,2,3,1;;; } } }
)";
    std::vector<Loaded> loaded;
    ASSERT_EQ(Load(Write("matrix.x", text), loaded), D3DRM_OK);
    ASSERT_EQ(loaded.size(), 2u);
    auto frame = As<IDirect3DRMFrame3>(loaded[0].object.Get(), IID_IDirect3DRMFrame3);
    auto set = As<IDirect3DRMAnimationSet2>(loaded[1].object.Get(), IID_IDirect3DRMAnimationSet2);
    ASSERT_TRUE(frame && set);
    set->SetTime(0.0f);
    D3DRMMATRIX4D m;
    frame->GetTransform(nullptr, m);
    // The sixteen numbers of the key in file order, row by row with the move in the last row: the
    // key replaces the frame's matrix as it stands, scale included.
    const float expected[16] = {0, 0, -2, 0, 0, 2, 0, 0, 2, 0, 0, 0, 1, 2, 3, 1};
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_NEAR(m[i / 4][i % 4], expected[i], 1e-5f) << i;
    }
}

TEST_F(XFileLoadTest, RotationKeyPosesTheFrameAsItsMatrixDoes)
{
    // As exporters write a frame's rest pose: its matrix (60 degrees about (1, 2, 3), moved),
    // and a rotation key at time 0 for the same pose.
    const char* text = R"(xof 0303txt 0032
Frame Arm {
  FrameTransformMatrix { 0.535714,0.765794,-0.355767,0.000000,
    -0.622937,0.642857,0.445741,0.000000, 0.570053,-0.017169,0.821429,0.000000,
    1.0,-2.0,0.5,1.0;; }
}
AnimationSet Pose { Animation { { Arm }
  AnimationKey { 0; 2; 0;4;0.866025,-0.133631,-0.267261,-0.400892;;,
                       10;4;1.0,0.0,0.0,0.0;;; } } }
)";
    std::vector<Loaded> loaded;
    ASSERT_EQ(Load(Write("pose.x", text), loaded), D3DRM_OK);
    ASSERT_EQ(loaded.size(), 2u);
    auto frame = As<IDirect3DRMFrame3>(loaded[0].object.Get(), IID_IDirect3DRMFrame3);
    auto set = As<IDirect3DRMAnimationSet2>(loaded[1].object.Get(), IID_IDirect3DRMAnimationSet2);
    ASSERT_TRUE(frame && set);
    D3DRMMATRIX4D rest, posed;
    // Must be read before SetTime, which overwrites the frame's transform with the animated pose.
    frame->GetTransform(nullptr, rest);
    set->SetTime(0.0f);
    frame->GetTransform(nullptr, posed);
    for (int i = 0; i < 16; ++i)
    {
        // The key's first number, 0.866025, is the cosine of 30 degrees, half the turn; the other
        // three are the axis times minus the sine. There is no position key, so the comparison of
        // the last row also shows that the frame keeps its move of 1, -2, 0.5.
        EXPECT_NEAR(posed[i / 4][i % 4], rest[i / 4][i % 4], 1e-5f) << i;
    }
}

TEST_F(XFileLoadTest, ClosedAnimationsRepeatAndOpenOnesHoldTheirLastKey)
{
    struct Case
    {
        const char* options;
        // The slider's x equals the time up to the last key at 10. Closed, time 15 wraps to 5 and
        // 30 to 0; open, both stay at 10.
        float x[3]; // at times 5, 15 and 30
    };
    const Case cases[] = {
        {"AnimationOptions { 0; 1; }", {5, 5, 0}}, // closed: the time wraps at the last key
        {"AnimationOptions { 1; 1; }", {5, 10, 10}},
        {"", {5, 5, 0}}, // closed unless the file says otherwise
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.options);
        std::string text = std::string("xof 0303txt 0032\nFrame Slider { }\n"
                                       "AnimationSet Slide { Animation { { Slider } ") +
                           c.options + " AnimationKey { 2; 2; 0;3;0,0,0;;, 10;3;10,0,0;;; } } }\n";
        std::vector<Loaded> loaded;
        ASSERT_EQ(Load(Write("slide.x", text), loaded), D3DRM_OK);
        ASSERT_EQ(loaded.size(), 2u);
        auto frame = As<IDirect3DRMFrame3>(loaded[0].object.Get(), IID_IDirect3DRMFrame3);
        auto set =
            As<IDirect3DRMAnimationSet2>(loaded[1].object.Get(), IID_IDirect3DRMAnimationSet2);
        ASSERT_TRUE(frame && set);
        const float times[3] = {5, 15, 30};
        for (int i = 0; i < 3; ++i)
        {
            set->SetTime(times[i]);
            D3DVECTOR p{};
            // Slider has no parent, so its position in world space is the animated value itself.
            frame->GetPosition(nullptr, &p);
            EXPECT_NEAR(p.x, c.x[i], 1e-5f) << "time " << times[i];
        }
    }
}

TEST_F(XFileLoadTest, ExporterStyleFileWithRedeclaredTemplatesAnimates)
{
    // As exporters write them: standard templates declared again (lower-case GUIDs), a tick
    // rate object, named keys, and the frame reference after the keys.
    const char* text = R"(xof 0303txt 0032
template Vector {
 <3d82ab5e-62da-11cf-ab39-0020af71e433>
 FLOAT x;
 FLOAT y;
 FLOAT z;
}
template MeshFace {
 <3d82ab5f-62da-11cf-ab39-0020af71e433>
 DWORD nFaceVertexIndices;
 array DWORD faceVertexIndices[nFaceVertexIndices];
}
template Mesh {
 <3d82ab44-62da-11cf-ab39-0020af71e433>
 DWORD nVertices;
 array Vector vertices[nVertices];
 DWORD nFaces;
 array MeshFace faces[nFaces];
 [...]
}
AnimTicksPerSecond {
 4800;
}
Frame Scene_Root {
 FrameTransformMatrix {
  1.000000,0.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,0.000000,1.000000;;
 }
 Frame Bone {
  Mesh Bone_mesh {
   3;
   0.000000;0.000000;0.000000;,
   1.000000;0.000000;0.000000;,
   0.000000;1.000000;0.000000;;
   1;
   3;0,1,2;;
  }
 }
}
AnimationSet Take_001 {
 Animation Anim-Bone {
  AnimationOptions { 1; 1; }
  AnimationKey rot {
   0;
   2;
   0;4;1.000000,0.000000,0.000000,0.000000;;,
   100;4;0.707107,0.000000,0.707107,0.000000;;;
  }
  AnimationKey pos {
   2;
   2;
   0;3;0.000000,0.000000,0.000000;;,
   100;3;0.000000,5.000000,0.000000;;;
  }
  { Bone }
 }
}
)";
    std::vector<Loaded> loaded;
    ASSERT_EQ(Load(Write("exported.x", text), loaded), D3DRM_OK);
    // The tick rate, Scene_Root and Take_001. The redeclared templates give no object and must not
    // clash with the standard ones.
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_TRUE(loaded[0].iid == IID_IDirect3DRMObject); // the tick rate: no kind of ours
    auto sceneRoot = As<IDirect3DRMFrame3>(loaded[1].object.Get(), IID_IDirect3DRMFrame3);
    auto set = As<IDirect3DRMAnimationSet2>(loaded[2].object.Get(), IID_IDirect3DRMAnimationSet2);
    ASSERT_TRUE(sceneRoot && set);
    ComPtr<IDirect3DRMFrameArray> children;
    sceneRoot->GetChildren(children.Put());
    ASSERT_EQ(children->GetSize(), 1u);
    ComPtr<IDirect3DRMFrame3> bone;
    children->GetElement(0, bone.Put());
    // The time of the last key. The set is open, so the last pose holds; a closed one would wrap
    // to time 0 and show the first.
    set->SetTime(100.0f);
    D3DRMMATRIX4D m;
    bone->GetTransform(sceneRoot.Get(), m);
    // The key (0.707, 0, 0.707, 0) poses as the FrameTransformMatrix 0,0,1,0, 0,1,0,0,
    // -1,0,0,0 would: +X goes to +Z; moved 5 up.
    EXPECT_NEAR(m[0][0], 0.0f, 1e-5f);
    EXPECT_NEAR(m[0][2], 1.0f, 1e-5f);
    EXPECT_NEAR(m[3][1], 5.0f, 1e-5f);
    // Times are in the units of the keys, and the 4800 of the tick rate object does not scale
    // them: 50 is halfway from 0 to 100, so the height is half of 5.
    set->SetTime(50.0f);
    bone->GetTransform(sceneRoot.Get(), m);
    EXPECT_NEAR(m[3][1], 2.5f, 1e-5f);
}

TEST_F(XFileLoadTest, UnreadableFilesFailAndHandNothingOver)
{
    struct Case
    {
        const char* name;
        const char* bytes; // null: the file does not exist
        HRESULT result;
    };
    // In index.x and ref.x a good Frame A stands before the broken object. The empty list expected
    // for them means that Load hands nothing to the callback until the whole file has proved
    // usable.
    const Case cases[] = {
        {"missing.x", nullptr, D3DRMERR_FILENOTFOUND},
        {"notx.x", "solid cube\n", D3DRMERR_BADFILE},
        {"cut.x", "xof 0303txt 0032 Frame A { Mesh { 3; 0;0;0;, 1;0;", D3DRMERR_BADFILE},
        // Geometry that names a vertex the mesh does not have.
        {"index.x", "xof 0303txt 0032 Frame A { } Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,9;; }",
         D3DRMERR_BADFILE},
        {"pm.x", "xof 0303txt 0032 ProgressiveMesh P { }", D3DRMERR_BADFILE},
        {"ref.x", "xof 0303txt 0032 Frame A { } Frame B { { Nowhere } }", D3DRMERR_BADFILE},
    };
    for (const Case& c : cases)
    {
        std::string path = c.bytes ? Write(c.name, c.bytes) : (folder / c.name).string();
        std::vector<Loaded> loaded;
        EXPECT_EQ(Load(path, loaded), c.result) << c.name;
        EXPECT_TRUE(loaded.empty()) << c.name;
    }
    // The scene compressed, and cut inside the header of its one block.
    std::string body = std::string(kScene).substr(16);
    std::vector<uint8_t> packed;
    ASSERT_EQ(xfile::Compress(reinterpret_cast<const uint8_t*>(body.data()), body.size(), packed),
              1);
    std::vector<Loaded> loaded;
    // The 16-character header is whole, so the file is recognised as compressed and the failure
    // comes from unpacking the 7 bytes after it.
    EXPECT_EQ(Load(Write("cut-zip.x",
                         "xof 0303tzip0032" + std::string(packed.begin(), packed.begin() + 7)),
                   loaded),
              D3DRMERR_BADFILE);
    EXPECT_TRUE(loaded.empty());
}

// A mesh with more faces than one piece of the split takes (65,536): every face keeps its
// corners and its normals across the pieces' borders; normals whose faces stop matching the
// mesh's in a late piece are left out whole.
TEST_F(XFileLoadTest, LargeMeshesKeepEveryCornerAcrossTheSplit)
{
    // 140001 faces make three pieces: two of 65536 and a last one of 8929 that starts at face
    // 131072.
    const int vertices = 1000, faces = 140001;
    // Triangles and quads alternate, so where a face's corners begin is no plain multiple of its
    // number, and a wrong start at a piece's border shows up as wrong indices.
    auto corners = [](int f) { return f % 2 ? 3 : 4; };
    // These values survive printing and parsing exactly, so the normals can be compared with
    // EXPECT_EQ.
    const float axes[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    for (bool matching : {true, false})
    {
        std::string text = "xof 0303txt 0032\nMesh Big {\n" + std::to_string(vertices) + ";\n";
        for (int i = 0; i < vertices; ++i)
        {
            // A comma goes between entries and a semicolon ends the list; the face lists and the
            // normals below follow the same rule.
            text += std::to_string(i) + ";" + std::to_string(i % 7) + ";0;" +
                    (i + 1 < vertices ? ",\n" : ";\n");
        }
        // Writes a face list in which corner j of face f has index (f * offset + j) % vertices.
        // The face numbered changed gets one corner too many; -1 matches no face and leaves the
        // list regular.
        auto faceList = [&](int offset, int changed)
        {
            text += std::to_string(faces) + ";\n";
            for (int f = 0; f < faces; ++f)
            {
                const int n = corners(f) + (f == changed ? 1 : 0);
                text += std::to_string(n) + ";";
                for (int j = 0; j < n; ++j)
                {
                    text += std::to_string((f * offset + j) % vertices) + (j + 1 < n ? "," : ";");
                }
                text += f + 1 < faces ? ",\n" : ";\n";
            }
        };
        faceList(1, -1);
        text += "MeshNormals {\n" + std::to_string(vertices) + ";\n";
        for (int i = 0; i < vertices; ++i)
        {
            const float* a = axes[i % 6];
            char normal[48];
            std::snprintf(normal, sizeof normal, "%g;%g;%g;%s\n", a[0], a[1], a[2],
                          i + 1 < vertices ? "," : ";");
            text += normal;
        }
        // The factor 7 makes normal indices differ from vertex indices: face 1 starts at vertex 1
        // but at normal 7, so mixing up the two lists is noticed. Face 131080 lies in the third
        // piece, so two whole pieces have matched before the mismatch appears.
        faceList(7, matching ? -1 : 131080);
        text += "}\n}\n";
        std::vector<Loaded> loaded;
        ASSERT_EQ(Load(Write("big.x", text), loaded), D3DRM_OK);
        ASSERT_EQ(loaded.size(), 1u);
        auto builder =
            As<IDirect3DRMMeshBuilder3>(loaded[0].object.Get(), IID_IDirect3DRMMeshBuilder3);
        ASSERT_TRUE(builder);
        ASSERT_EQ(builder->GetFaceCount(), faces);
        // One face that does not match costs the mesh its whole set of normals, including those of
        // the pieces before it, while the faces themselves are still complete.
        EXPECT_EQ(builder->GetNormalCount() > 0, matching);
        ComPtr<IDirect3DRMFaceArray> array;
        builder->GetFaces(array.Put());
        // The ends of the mesh, the faces on both sides of the borders at 65536 and 131072, and
        // the face whose normals are changed.
        for (int f : {0, 1, 65535, 65536, 65537, 131071, 131072, 131080, faces - 1})
        {
            SCOPED_TRACE(f);
            ComPtr<IDirect3DRMFace> face;
            ASSERT_FALSE(win::Failed(array->GetElement(DWORD(f), face.Put())));
            ASSERT_EQ(face->GetVertexCount(), corners(f));
            for (int j = 0; j < corners(f); ++j)
            {
                EXPECT_EQ(face->GetVertexIndex(DWORD(j)), (f + j) % vertices);
                if (matching)
                {
                    D3DVECTOR normal{};
                    ASSERT_FALSE(win::Failed(face->GetVertex(DWORD(j), nullptr, &normal)));
                    // Face 65536, corner 0: 65536 * 7 = 458752, which leaves normal 752; 752 % 6
                    // is 2, the axis 0, 0, 1.
                    const float* a = axes[((f * 7 + j) % vertices) % 6];
                    EXPECT_EQ(normal.x, a[0]);
                    EXPECT_EQ(normal.y, a[1]);
                    EXPECT_EQ(normal.z, a[2]);
                }
            }
        }
    }
}

TEST_F(XFileLoadTest, DamagedCopiesNeverCrashTheLoad)
{
    // Deterministic byte changes all over the fixture (zero bytes included): each copy loads
    // or fails, nothing else.
    std::string base = kScene;
    // A fixed start makes each run damage the same places, so a failure can be repeated. The
    // unsigned product below wraps on overflow, which is well defined.
    uint32_t seed = 12345;
    for (int i = 0; i < 300; ++i)
    {
        std::string copy = base;
        for (int k = 0; k < 3; ++k)
        {
            seed = seed * 1664525u + 1013904223u;
            // Skips the 16-character header, so each copy is still taken for a text X file and the
            // damage reaches the parser. The shifts drop the lowest bits, which repeat soonest in
            // a generator of this kind.
            size_t at = 16 + (seed >> 8) % (copy.size() - 16);
            // The literal has 19 characters, and index 19 is its closing zero, which is where the
            // zero bytes come from. Most of the others are digits and punctuation that change
            // counts, separators and nesting.
            copy[at] = "0123456789;,{}-.\" x"[(seed >> 4) % 20];
        }
        std::vector<Loaded> loaded;
        HRESULT hr = Load(Write("damaged.x", copy), loaded);
        // A missing file is no valid result here: the model exists, and the refused texture must
        // not become the result of the load.
        EXPECT_TRUE(hr == D3DRM_OK || hr == D3DRMERR_BADFILE) << std::hex << hr;
    }
}

} // namespace
