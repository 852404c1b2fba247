// Progressive meshes made from builders, and animation sets posing frames over time.
#include "platform/retained/Internal.h"
#include "platform/retained/tests/Fixture.h"

#include <cmath>

using namespace rmtest;

namespace
{
// An n x n grid of quads over a gentle bump, so the simplifier has something to keep.
std::pair<std::vector<D3DVECTOR>, std::vector<DWORD>> Grid(int n)
{
    // Vertices are stored row by row, n + 1 to a row, and the face indices below rely on that
    // layout.
    std::vector<D3DVECTOR> v;
    std::vector<DWORD> faces;
    for (int y = 0; y <= n; ++y)
    {
        for (int x = 0; x <= n; ++x)
        {
            const float fx = float(x) / n - 0.5f;
            const float fy = float(y) / n - 0.5f;
            // The coordinates run from -0.5 to 0.5, and the height peaks at 0.2 in the centre. An
            // even n puts a vertex exactly there, which the box check later needs.
            v.push_back({fx, fy, 0.2f * std::cos(fx * 3) * std::cos(fy * 3)});
        }
    }
    for (int y = 0; y < n; ++y)
    {
        for (int x = 0; x < n; ++x)
        {
            // Index of the quad's first corner. For n = 30, x = 2, y = 1 it is 33, and the face
            // becomes 33, 64, 65, 34: up one row, across, and back down.
            const DWORD a = y * (n + 1) + x;
            faces.insert(faces.end(), {4, a, a + DWORD(n) + 1, a + DWORD(n) + 2, a + 1});
        }
    }
    // The face list has no length of its own; a zero corner count ends it.
    faces.push_back(0);
    return {v, faces};
}

// Asking for the count changes the mesh: it stays at the detail given here, and several checks
// depend on the level the last call left behind.
DWORD FacesAt(IDirect3DRMProgressiveMesh* pm, float detail)
{
    EXPECT_EQ(pm->SetDetail(detail), D3DRM_OK);
    DWORD faces = 0;
    EXPECT_EQ(pm->GetFaceDetail(&faces), D3DRM_OK);
    return faces;
}
} // namespace

TEST_F(RetainedTest, ProgressiveMeshFaceCountFollowsTheDetail)
{
    // This makes 31 * 31 = 961 vertices and 900 quads, so 1800 triangles at full detail.
    auto [vertices, faces] = Grid(30);
    ComPtr<IDirect3DRMMeshBuilder3> b = Builder(vertices, faces);
    ComPtr<IDirect3DRMProgressiveMesh> pm;
    ASSERT_EQ(internal::CreateProgressiveMeshFromBuilder(b.Get(), pm.Put()), D3DRM_OK);
    b.Reset(); // the mesh keeps its own copy

    D3DVALUE detail = 0;
    ASSERT_EQ(pm->GetDetail(&detail), D3DRM_OK);
    EXPECT_EQ(detail, 1.0f);
    EXPECT_EQ(FacesAt(pm.Get(), 1.0f), 30u * 30 * 2); // every quad as two triangles
    DWORD minFaces = 0, maxFaces = 0;
    ASSERT_EQ(pm->GetFaceDetailRange(&minFaces, &maxFaces), D3DRM_OK);
    EXPECT_EQ(maxFaces, 1800u);
    EXPECT_LT(minFaces, 1800u / 10);
    EXPECT_EQ(FacesAt(pm.Get(), 0.0f), minFaces);

    // In between, more detail never gives fewer faces, and half the detail about half of them.
    DWORD previous = minFaces;
    // The details must be listed in rising order, since each count is compared with the one before
    // it.
    for (float d : {0.1f, 0.25f, 0.5f, 0.75f, 0.99f})
    {
        const DWORD n = FacesAt(pm.Get(), d);
        EXPECT_GE(n, previous) << "detail " << d;
        previous = n;
    }
    const DWORD half = FacesAt(pm.Get(), 0.5f);
    // The bounds are loose, 450 to 1350 around the ideal 900, because a simplification step need
    // not hit a target exactly.
    EXPECT_GT(half, 1800u / 4);
    EXPECT_LT(half, 1800u * 3 / 4);

    // A level once made is kept: the same geometry version comes back.
    internal::GeometryView first, again;
    // The mesh is still at detail 0.5 from the call above. Going to 1.0 and back then shows
    // whether the level is reused or built anew, which would change the key or version.
    internal::GetGeometry(pm.Get(), &first);
    FacesAt(pm.Get(), 1.0f);
    FacesAt(pm.Get(), 0.5f);
    internal::GetGeometry(pm.Get(), &again);
    EXPECT_EQ(first.key, again.key);
    EXPECT_EQ(first.version, again.version);
    ASSERT_EQ(pm->GetDetail(&detail), D3DRM_OK);
    EXPECT_EQ(detail, 0.5f);

    D3DRMBOX box{};
    ASSERT_EQ(pm->GetBox(&box), D3DRM_OK);
    // The lowest height is not worked out here, so box.min.z is compared with itself and just x
    // and y are really checked.
    ExpectNear(box.min, {-0.5f, -0.5f, box.min.z});
    ExpectNear(box.max, {0.5f, 0.5f, 0.2f});

    // NaN is in the list because it fails both d < 0 and d > 1, so a range check written that way
    // would let it through.
    for (float bad : {-0.01f, 1.01f, std::nanf("")})
    {
        EXPECT_EQ(pm->SetDetail(bad), D3DRMERR_BADVALUE);
    }
    pm->GetDetail(&detail);
    // A refused value must leave the earlier detail in place.
    EXPECT_EQ(detail, 0.5f);
}

TEST_F(RetainedTest, EmptyProgressiveMeshHasNotEnoughData)
{
    ComPtr<IDirect3DRMProgressiveMesh> pm;
    ASSERT_EQ(root->CreateProgressiveMesh(pm.Put()), D3DRM_OK);
    D3DVALUE detail;
    D3DRMBOX box;
    // Detail and box stay uninitialised because the calls have to fail and the values are not
    // read.
    EXPECT_EQ(pm->GetDetail(&detail), D3DRMERR_NOTENOUGHDATA);
    EXPECT_EQ(pm->SetDetail(0.5f), D3DRMERR_NOTENOUGHDATA);
    EXPECT_EQ(pm->GetBox(&box), D3DRMERR_NOTENOUGHDATA);

    // Made from an empty builder it has data, just no faces at any detail.
    ComPtr<IDirect3DRMMeshBuilder3> empty;
    root->CreateMeshBuilder(empty.Put());
    ASSERT_EQ(internal::CreateProgressiveMeshFromBuilder(empty.Get(), pm.Put()), D3DRM_OK);
    EXPECT_EQ(FacesAt(pm.Get(), 0.0f), 0u);
    // A detail strictly between the ends makes the mesh choose a level in an empty range, which
    // must work without any faces.
    EXPECT_EQ(FacesAt(pm.Get(), 0.3f), 0u);
}

TEST_F(RetainedTest, AnimationSetPosesFramesBetweenAndBeyondItsKeys)
{
    ComPtr<IDirect3DRMFrame3> scene = Frame(nullptr);
    ComPtr<IDirect3DRMFrame3> arm = Frame(scene.Get());
    ComPtr<IDirect3DRMAnimationSet2> set;
    ASSERT_EQ(root->CreateAnimationSet(set.Put()), D3DRM_OK);
    const D3DVECTOR y{0, 1, 0};
    D3DRMQUATERNION q0, q1;
    D3DRMQuaternionFromRotation(&q0, &y, 0.0f);
    D3DRMQuaternionFromRotation(&q1, &y, 1.5707964f);
    // Keys given out of order on purpose.
    ASSERT_EQ(internal::AnimationSetAddPositionKey(set.Get(), arm.Get(), 10, {10, 0, 0}), D3DRM_OK);
    ASSERT_EQ(internal::AnimationSetAddPositionKey(set.Get(), arm.Get(), 0, {0, 0, 0}), D3DRM_OK);
    ASSERT_EQ(internal::AnimationSetAddRotationKey(set.Get(), arm.Get(), 0, q0), D3DRM_OK);
    ASSERT_EQ(internal::AnimationSetAddRotationKey(set.Get(), arm.Get(), 10, q1), D3DRM_OK);
    ASSERT_EQ(internal::AnimationSetAddScaleKey(set.Get(), arm.Get(), 0, {1, 1, 1}), D3DRM_OK);
    ASSERT_EQ(internal::AnimationSetAddScaleKey(set.Get(), arm.Get(), 10, {3, 3, 3}), D3DRM_OK);

    struct Case
    {
        float time;
        D3DVECTOR position;
        float angle;
        float scale;
    };
    // At time 5 the pose is halfway: position 5, an eighth of a turn, and scale 1 + (3 - 1) / 2 =
    // 2. The times jump back and forth, so a pose has to follow from the time alone and not from
    // the previous pose.
    const Case cases[] = {
        {0, {0, 0, 0}, 0, 1},
        {5, {5, 0, 0}, 0.78539819f, 2}, // slerp: half the angle
        {2.5f, {2.5f, 0, 0}, 0.39269909f, 1.5f},
        {-4, {0, 0, 0}, 0, 1},           // held before the first key
        {25, {10, 0, 0}, 1.5707964f, 3}, // and after the last
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "time " << c.time);
        ASSERT_EQ(set->SetTime(c.time), D3DRM_OK);
        D3DVECTOR p{}, d{}, u{};
        arm->GetPosition(scene.Get(), &p);
        ExpectNear(p, c.position);
        arm->GetOrientation(scene.Get(), &d, &u);
        // The direction comes back with unit length whatever the scale, so the angle can be
        // checked by itself.
        ExpectNear(d, {std::sin(c.angle), 0, std::cos(c.angle)});
        D3DVECTOR local{0, 1, 0}, world{};
        arm->Transform(&world, &local);
        // The point lies on the axis of the turn and the positions have y = 0, so its height in
        // the scene is the scale alone: 2 at time 5.
        EXPECT_NEAR(world.y, c.scale, 1e-4);
    }
    // A key needs a frame to pose, so a null one is refused when the key is added and not later in
    // SetTime.
    EXPECT_EQ(internal::AnimationSetAddPositionKey(set.Get(), nullptr, 0, {0, 0, 0}),
              D3DRMERR_BADVALUE);
}
