// Frame transforms, positions and orientations relative to other frames, motion and boxes.
#include "platform/retained/tests/Fixture.h"

#include <cmath>

using namespace rmtest;

namespace
{
// A quarter turn in radians, rounded to float, so results are compared with a tolerance rather
// than exactly.
constexpr float kQuarter = 1.5707964f;

// Transform takes the destination first and the source second. The point is passed by value so
// that callers can write a braced literal and its address can still be taken. A failing call is
// recorded but does not stop the test.
D3DVECTOR ToWorld(IDirect3DRMFrame3* frame, D3DVECTOR p)
{
    D3DVECTOR w{};
    EXPECT_EQ(frame->Transform(&w, &p), D3DRM_OK);
    return w;
}
} // namespace

TEST_F(RetainedTest, CombineOrderAndRotationSense)
{
    // The frame starts translated by (1, 0, 0); then one step is combined. Row vectors: BEFORE
    // gives T * M (the step acts first, in the frame's own axes), AFTER gives M * T.
    enum Step
    {
        RotateY,
        Scale2,
        MoveZ
    };
    struct Case
    {
        D3DRMCOMBINETYPE combine;
        Step step;
        D3DVECTOR local;
        D3DVECTOR world;
    };
    // Traced for the quarter turn: BEFORE takes (0, 0, 1) to (1, 0, 0) and then adds the
    // translation, giving (2, 0, 0). AFTER translates first to (1, 0, 1) and then turns about the
    // parent's origin, giving (1, 0, -1). Likewise scaling (1, 1, 1) gives 2 + 1 = 3 in x with
    // BEFORE but (1 + 1) * 2 = 4 with AFTER. REPLACE discards the translation.
    const Case cases[] = {
        {D3DRMCOMBINE_BEFORE, RotateY, {0, 0, 1}, {2, 0, 0}},
        {D3DRMCOMBINE_AFTER, RotateY, {0, 0, 1}, {1, 0, -1}},
        {D3DRMCOMBINE_REPLACE, RotateY, {0, 0, 1}, {1, 0, 0}},
        {D3DRMCOMBINE_BEFORE, RotateY, {0, 0, -1}, {0, 0, 0}}, // far side turns to -x
        {D3DRMCOMBINE_BEFORE, Scale2, {1, 1, 1}, {3, 2, 2}},
        {D3DRMCOMBINE_AFTER, Scale2, {1, 1, 1}, {4, 2, 2}},
        {D3DRMCOMBINE_BEFORE, MoveZ, {0, 0, 0}, {1, 0, 3}},
        {D3DRMCOMBINE_REPLACE, MoveZ, {1, 0, 0}, {1, 0, 3}},
    };
    for (const Case& c : cases)
    {
        // A new frame for each row keeps the steps of earlier rows from piling up in the matrix.
        ComPtr<IDirect3DRMFrame3> f = Frame(nullptr);
        ASSERT_EQ(f->AddTranslation(D3DRMCOMBINE_REPLACE, 1, 0, 0), D3DRM_OK);
        switch (c.step)
        {
        case RotateY:
            ASSERT_EQ(f->AddRotation(c.combine, 0, 1, 0, kQuarter), D3DRM_OK);
            break;
        case Scale2:
            ASSERT_EQ(f->AddScale(c.combine, 2, 2, 2), D3DRM_OK);
            break;
        case MoveZ:
            ASSERT_EQ(f->AddTranslation(c.combine, 0, 0, 3), D3DRM_OK);
            break;
        }
        SCOPED_TRACE(testing::Message() << "combine " << c.combine << " step " << c.step);
        ExpectNear(ToWorld(f.Get(), c.local), c.world);
    }
    ComPtr<IDirect3DRMFrame3> f = Frame(nullptr);
    // A zero axis gives no direction to turn about, so it is refused rather than treated as no
    // rotation.
    EXPECT_EQ(f->AddRotation(D3DRMCOMBINE_AFTER, 0, 0, 0, 1.0f), D3DRMERR_BADVALUE);
    // The combine argument is checked too: 7 is refused even though the scale factors are
    // harmless.
    EXPECT_EQ(f->AddScale(7, 1, 1, 1), D3DRMERR_BADVALUE);
}

TEST_F(RetainedTest, SmallPositiveTurnAboutYMovesTheFarPointToNegativeX)
{
    ComPtr<IDirect3DRMFrame3> f = Frame(nullptr);
    f->AddRotation(D3DRMCOMBINE_REPLACE, 0, 1, 0, 0.01f);
    // The point (0, 0, -1) should land near (-0.01, 0, -1). Checking the sign alone pins the sense
    // of rotation without depending on precision.
    const D3DVECTOR w = ToWorld(f.Get(), {0, 0, -1});
    EXPECT_LT(w.x, 0.0f);
}

TEST_F(RetainedTest, PositionAndOrientationRelativeToARotatedScaledFrame)
{
    ComPtr<IDirect3DRMFrame3> scene = Frame(nullptr);
    // The reference: scaled by 2, turned a quarter about Y, standing at (5, 0, 0).
    ComPtr<IDirect3DRMFrame3> ref = Frame(scene.Get());
    ref->AddScale(D3DRMCOMBINE_REPLACE, 2, 2, 2);
    // The position is set last on purpose. With AFTER the turn is about the parent's origin, so a
    // frame already standing at (5, 0, 0) would be swung round to (0, 0, -5).
    ref->AddRotation(D3DRMCOMBINE_AFTER, 0, 1, 0, kQuarter);
    ref->SetPosition(scene.Get(), 5, 0, 0);
    // The frame lives under a translated parent, so every conversion goes through two frames.
    ComPtr<IDirect3DRMFrame3> parent = Frame(scene.Get());
    // A null reference means the frame's own parent, here the scene, so this frame stands at (0,
    // 3, 0) in the scene.
    parent->SetPosition(nullptr, 0, 3, 0);
    ComPtr<IDirect3DRMFrame3> f = Frame(parent.Get());

    struct Case
    {
        IDirect3DRMFrame3* setRelativeTo;
        D3DVECTOR set;
        IDirect3DRMFrame3* getRelativeTo;
        D3DVECTOR expected;
    };
    // The point (1, 0, 0) in the reference doubles to (2, 0, 0), turns to (0, 0, -2) and moves to
    // (5, 0, -2) in the scene. Seen from the parent at (0, 3, 0) that is (5, -3, -2). The fourth
    // row goes backwards: (0, 3, 0) minus (5, 0, 0) is (-5, 3, 0), which turns back to (0, 3, -5)
    // and halves to (0, 1.5, -2.5).
    const Case cases[] = {
        {ref.Get(), {1, 0, 0}, scene.Get(), {5, 0, -2}},
        {ref.Get(), {1, 0, 0}, ref.Get(), {1, 0, 0}},
        {ref.Get(), {1, 0, 0}, nullptr, {5, -3, -2}}, // none: the parent
        {scene.Get(), {0, 3, 0}, ref.Get(), {0, 1.5f, -2.5f}},
        {nullptr, {1, 2, 3}, scene.Get(), {1, 5, 3}},
    };
    // The rows share one frame, so each SetPosition has to override the previous one completely.
    // The last row leaves the frame at (1, 5, 3) in the scene, and the orientation checks below
    // build on that.
    for (const Case& c : cases)
    {
        ASSERT_EQ(f->SetPosition(c.setRelativeTo, c.set.x, c.set.y, c.set.z), D3DRM_OK);
        D3DVECTOR p{};
        ASSERT_EQ(f->GetPosition(c.getRelativeTo, &p), D3DRM_OK);
        ExpectNear(p, c.expected);
    }

    // Orientation: along the reference's +Z is along the scene's +X; scale is dropped.
    f->AddScale(D3DRMCOMBINE_BEFORE, 4, 4, 4);
    // The scale of 4 was combined BEFORE, so it acts about the frame's own origin and leaves the
    // position alone. Setting the orientation must then remove it.
    ASSERT_EQ(f->SetOrientation(ref.Get(), 0, 0, 1, 0, 1, 0), D3DRM_OK);
    D3DVECTOR d{}, u{};
    ASSERT_EQ(f->GetOrientation(scene.Get(), &d, &u), D3DRM_OK);
    ExpectNear(d, {1, 0, 0});
    ExpectNear(u, {0, 1, 0});
    ASSERT_EQ(f->GetOrientation(ref.Get(), &d, &u), D3DRM_OK);
    ExpectNear(d, {0, 0, 1});
    ExpectNear(u, {0, 1, 0});
    // The local +Z now points along the scene's +X. From the origin (1, 5, 3) one unit leads to
    // (2, 5, 3); had the scale survived, x would be 5.
    ExpectNear(ToWorld(f.Get(), {0, 0, 1}), {2, 5, 3}); // unit length again, origin kept
    // An up vector that is not orthogonal is straightened; a parallel one is refused.
    ASSERT_EQ(f->SetOrientation(scene.Get(), 0, 0, 1, 0, 1, 1), D3DRM_OK);
    f->GetOrientation(scene.Get(), &d, &u);
    // Removing the part of (0, 1, 1) that lies along the direction (0, 0, 1) leaves (0, 1, 0).
    ExpectNear(u, {0, 1, 0});
    // Here the up vector is a multiple of the direction, so nothing is left after straightening
    // and no sideways axis can be formed.
    EXPECT_EQ(f->SetOrientation(scene.Get(), 0, 0, 1, 0, 0, 2), D3DRMERR_BADVALUE);
}

namespace
{
// The callback receives this through its untyped argument, so the object must stay alive for as
// long as the frame may be moved.
struct MoveLog
{
    int calls = 0;
    float lastDelta = 0;
    D3DVECTOR positionSeen{};
};
void OnMove(IDirect3DRMFrame3* frame, void* arg, D3DVALUE delta)
{
    auto* log = static_cast<MoveLog*>(arg);
    ++log->calls;
    log->lastDelta = delta;
    // The position is read relative to the parent, which is the scene in this test, so it can be
    // compared directly with the position read after the moves.
    frame->GetPosition(nullptr, &log->positionSeen);
}
} // namespace

TEST_F(RetainedTest, MoveAppliesRotationThenVelocityPerTickThroughTheHierarchy)
{
    struct Case
    {
        int ticks;
        float delta;
    };
    // The last row makes four half ticks, which separates the number of calls (4) from the time
    // passed (2).
    const Case cases[] = {{1, 1.0f}, {3, 1.0f}, {4, 0.5f}};
    for (const Case& c : cases)
    {
        ComPtr<IDirect3DRMFrame3> scene = Frame(nullptr);
        ComPtr<IDirect3DRMFrame3> model = Frame(scene.Get());
        model->SetPosition(scene.Get(), 0, 0, 10);
        ComPtr<IDirect3DRMFrame3> part = Frame(model.Get());
        part->SetPosition(nullptr, 1, 0, 0);
        // Velocity and rotation given relative to the scene.
        ASSERT_EQ(model->SetVelocity(scene.Get(), 1, 0, 0, win::FALSE), D3DRM_OK);
        ASSERT_EQ(model->SetRotation(scene.Get(), 0, 1, 0, 0.1f), D3DRM_OK);
        MoveLog log;
        // The callback sits on the model while Move is called on the scene, so a call arrives only
        // if the move travels down the hierarchy.
        model->AddMoveCallback(OnMove, &log, 0);
        for (int i = 0; i < c.ticks; ++i)
        {
            ASSERT_EQ(scene->Move(c.delta), D3DRM_OK);
        }
        // Total time passed: 4 ticks of 0.5 give 2, hence x = 2 and a turn of 0.2 radians.
        const float n = c.ticks * c.delta;
        D3DVECTOR p{}, d{}, u{};
        model->GetPosition(scene.Get(), &p);
        ExpectNear(p, {n, 0, 10}); // the turn is about the frame's own origin
        model->GetOrientation(scene.Get(), &d, &u);
        // Turning +Z about +Y by the angle a gives (sin a, 0, cos a).
        ExpectNear(d, {std::sin(0.1f * n), 0, std::cos(0.1f * n)});
        // The child rides along: its origin turned with the model.
        D3DVECTOR q{};
        part->GetPosition(scene.Get(), &q);
        // The part's offset (1, 0, 0) turns to (cos a, 0, -sin a) and is added to the model's
        // position (n, 0, 10).
        ExpectNear(q, {n + std::cos(0.1f * n), 0, 10 - std::sin(0.1f * n)});
        EXPECT_EQ(log.calls, c.ticks);
        EXPECT_FLOAT_EQ(log.lastDelta, c.delta);
        ExpectNear(log.positionSeen, p); // callbacks run after the frame's own motion
    }
}

TEST_F(RetainedTest, RotationAndVelocityStopWithZeroValues)
{
    ComPtr<IDirect3DRMFrame3> scene = Frame(nullptr);
    ComPtr<IDirect3DRMFrame3> f = Frame(scene.Get());
    f->SetRotation(scene.Get(), 0, 1, 0, 0.5f);
    f->SetVelocity(scene.Get(), 0, 0, 2, win::FALSE);
    // One tick with real rates comes first, so the frame has moved and turned before the zeros
    // arrive and there is a motion to stop.
    scene->Move(1.0f);
    f->SetRotation(scene.Get(), 0, 1, 0, 0.0f);
    f->SetVelocity(scene.Get(), 0, 0, 0, win::FALSE);
    D3DVECTOR before{}, after{}, d0{}, d1{}, u{};
    // The pose is captured after the rates are cleared. The next tick must leave both position and
    // direction unchanged, which fails if either rate lives on.
    f->GetPosition(scene.Get(), &before);
    f->GetOrientation(scene.Get(), &d0, &u);
    scene->Move(1.0f);
    f->GetPosition(scene.Get(), &after);
    f->GetOrientation(scene.Get(), &d1, &u);
    ExpectNear(before, after);
    ExpectNear(d0, d1);
}

TEST_F(RetainedTest, HierarchyBoxOfNestedScaledFrames)
{
    // Two quads, at z = -1 and z = 1, are enough: together they use all eight corners, and a box
    // depends on nothing else.
    ComPtr<IDirect3DRMMeshBuilder3> cube = Builder({{-1, -1, -1},
                                                    {1, -1, -1},
                                                    {1, 1, -1},
                                                    {-1, 1, -1},
                                                    {-1, -1, 1},
                                                    {1, -1, 1},
                                                    {1, 1, 1},
                                                    {-1, 1, 1}},
                                                   {4, 0, 1, 2, 3, 4, 4, 5, 6, 7, 0});
    ComPtr<IDirect3DRMFrame3> scene = Frame(nullptr);
    ComPtr<IDirect3DRMFrame3> outer = Frame(scene.Get());
    outer->AddScale(D3DRMCOMBINE_REPLACE, 2, 2, 2);
    outer->SetPosition(nullptr, 10, 0, 0);
    ComPtr<IDirect3DRMFrame3> inner = Frame(outer.Get());
    // The uneven scale makes a mix-up of axes or of nesting order show in the result.
    inner->AddScale(D3DRMCOMBINE_REPLACE, 3, 1, 1);
    inner->AddVisual(cube.Get());
    // A diamond turned by 45 degrees: its true box is half the box of its turned box.
    ComPtr<IDirect3DRMMeshBuilder3> diamond =
        Builder({{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}}, {4, 0, 1, 2, 3, 0});
    ComPtr<IDirect3DRMFrame3> turned = Frame(scene.Get());
    turned->AddRotation(D3DRMCOMBINE_REPLACE, 0, 0, 1, 0.78539819f);
    turned->AddVisual(diamond.Get());
    // This branch holds a child but no visual, so it tests a hierarchy that has no geometry at any
    // level.
    ComPtr<IDirect3DRMFrame3> empty = Frame(scene.Get());
    ComPtr<IDirect3DRMFrame3> emptyChild = Frame(empty.Get());

    // The corner (1, 0, 0) turned by 45 degrees lands on (h, h, 0) with h about 0.707. Turning the
    // corners of the diamond's own box instead would reach about 1.414.
    const float h = std::sqrt(0.5f);
    struct Case
    {
        IDirect3DRMFrame3* frame;
        D3DRMBOX box;
    };
    // Inside outer the cube is stretched to x = -3..3. In the scene it doubles to -6..6 and shifts
    // by 10 to 4..16, with y and z at -2..2. Joined with the diamond, the smallest x is -h and the
    // largest is 16. A hierarchy without geometry succeeds with a zero box.
    const Case cases[] = {
        {inner.Get(), {{-1, -1, -1}, {1, 1, 1}}}, // own matrix not applied
        {outer.Get(), {{-3, -1, -1}, {3, 1, 1}}},  {turned.Get(), {{-1, -1, 0}, {1, 1, 0}}},
        {scene.Get(), {{-h, -2, -2}, {16, 2, 2}}}, // the diamond's true extent, not a box of a box
        {empty.Get(), {{0, 0, 0}, {0, 0, 0}}},
    };
    for (const Case& c : cases)
    {
        D3DRMBOX b{};
        ASSERT_EQ(c.frame->GetHierarchyBox(&b), D3DRM_OK);
        ExpectNear(b.min, c.box.min);
        ExpectNear(b.max, c.box.max);
    }
}
