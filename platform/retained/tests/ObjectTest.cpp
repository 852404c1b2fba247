// Reference counts, destroy callbacks, interface queries and ownership through the hierarchy.
#include "platform/retained/tests/Fixture.h"

using namespace rmtest;

namespace
{
struct DestroyLog
{
    std::vector<int> order;
};
// Pairs the shared log with the number to record. The callback gets a plain pointer to it, so both
// the tag and its log must outlive the object they are registered on.
struct DestroyTag
{
    DestroyLog* log;
    int id;
};
void RecordDestroy(IDirect3DRMObject*, void* arg)
{
    auto* tag = static_cast<DestroyTag*>(arg);
    tag->log->order.push_back(tag->id);
}
} // namespace

TEST_F(RetainedTest, DestroyCallbacksRunOnceWhenTheLastReferenceGoes)
{
    // Declared before the smart pointers so that it is destroyed after them, even if the test
    // leaves early and the objects die during cleanup.
    DestroyLog log;
    DestroyTag scene{&log, 1}, child{&log, 2}, visual{&log, 3};
    ComPtr<IDirect3DRMFrame3> s = Frame(nullptr);
    ComPtr<IDirect3DRMFrame3> c = Frame(s.Get());
    ComPtr<IDirect3DRMMeshBuilder3> b = Square();
    c->AddVisual(b.Get());
    s->AddDestroyCallback(RecordDestroy, &scene);
    s->AddDestroyCallback(RecordDestroy, &scene); // the same pair twice is kept once
    c->AddDestroyCallback(RecordDestroy, &child);
    b->AddDestroyCallback(RecordDestroy, &visual);

    // Callers release at once: the parent keeps the child, the child the visual.
    c.Reset();
    b.Reset();
    // Nothing has died yet: the scene still holds the child, and the child holds the visual.
    EXPECT_TRUE(log.order.empty());
    // An extra reference delays destruction until it goes too.
    IDirect3DRMFrame3* raw = s.Get();
    // A raw pointer does not count by itself, so the extra reference is taken by hand and must be
    // given back by hand.
    raw->AddRef();
    s.Reset();
    EXPECT_TRUE(log.order.empty());
    raw->Release();
    // The order shows that a frame runs its own callbacks before it lets go of what it holds:
    // scene, then child, then visual. The single 1 also proves that the second registration was
    // ignored.
    EXPECT_EQ(log.order, (std::vector<int>{1, 2, 3}));
}

TEST_F(RetainedTest, DeleteChildAndDeleteVisualDropTheHoldersReference)
{
    DestroyLog log;
    DestroyTag child{&log, 1}, visual{&log, 2};
    ComPtr<IDirect3DRMFrame3> s = Frame(nullptr);
    ComPtr<IDirect3DRMFrame3> c = Frame(s.Get());
    ComPtr<IDirect3DRMMeshBuilder3> b = Square();
    s->AddVisual(b.Get());
    c->AddDestroyCallback(RecordDestroy, &child);
    b->AddDestroyCallback(RecordDestroy, &visual);
    // Detach hands the reference over to the raw pointer without dropping it. After the two
    // Release calls the scene's references are the last ones, which keeps the raw pointers valid
    // for the deletions.
    IDirect3DRMFrame3* rawChild = c.Detach();
    IDirect3DRMMeshBuilder3* rawBuilder = b.Detach();
    rawChild->Release();
    rawBuilder->Release();
    // This drops the last reference, so rawChild dangles from here on and must not be used again.
    // The same holds for rawBuilder after the next call.
    EXPECT_EQ(s->DeleteChild(rawChild), D3DRM_OK);
    EXPECT_EQ(s->DeleteVisual(rawBuilder), D3DRM_OK);
    EXPECT_EQ(log.order, (std::vector<int>{1, 2}));
    // Deleting what is not there is reported, not a crash.
    ComPtr<IDirect3DRMFrame3> stranger = Frame(nullptr);
    EXPECT_EQ(s->DeleteChild(stranger.Get()), D3DRMERR_NOTFOUND);
}

TEST_F(RetainedTest, QueryInterfaceAnswersOnlyTheObjectsKinds)
{
    ComPtr<IDirect3DRMFrame3> frame = Frame(nullptr);
    ComPtr<IDirect3DRMMeshBuilder3> builder = Square();
    ComPtr<IDirect3DRMLight> light;
    ASSERT_EQ(root->CreateLightRGB(D3DRMLIGHT_AMBIENT, 0.1f, 0.1f, 0.1f, light.Put()), D3DRM_OK);
    ComPtr<IDirect3DRMAnimationSet2> set;
    ASSERT_EQ(root->CreateAnimationSet(set.Put()), D3DRM_OK);
    ComPtr<IDirect3DRMProgressiveMesh> pm;
    ASSERT_EQ(root->CreateProgressiveMesh(pm.Put()), D3DRM_OK);

    struct Case
    {
        IUnknown* object;
        const IID* iid;
        bool answers;
    };
    // Frames, builders and progressive meshes answer as visuals, while lights and animation sets
    // do not. A progressive mesh and a builder are separate kinds, so neither answers for the
    // other.
    const Case cases[] = {
        {frame.Get(), &IID_IDirect3DRMFrame3, true},
        {frame.Get(), &IID_IDirect3DRMVisual, true},
        {frame.Get(), &IID_IDirect3DRMMeshBuilder3, false},
        {builder.Get(), &IID_IDirect3DRMMeshBuilder3, true},
        {builder.Get(), &IID_IDirect3DRMVisual, true},
        {builder.Get(), &IID_IDirect3DRMProgressiveMesh, false},
        {builder.Get(), &IID_IDirect3DRMFrame3, false},
        {pm.Get(), &IID_IDirect3DRMProgressiveMesh, true},
        {pm.Get(), &IID_IDirect3DRMVisual, true},
        {pm.Get(), &IID_IDirect3DRMMeshBuilder3, false},
        {set.Get(), &IID_IDirect3DRMAnimationSet2, true},
        {set.Get(), &IID_IDirect3DRMVisual, false},
        {set.Get(), &IID_IDirect3DRMFrame3, false},
        {light.Get(), &IID_IDirect3DRMLight, true},
        {light.Get(), &IID_IDirect3DRMVisual, false},
        {root.Get(), &IID_IDirect3DRM3, true},
        {root.Get(), &IID_IDirect3DRM, true},
        {root.Get(), &IID_IDirect3DRMFrame3, false},
    };
    for (const Case& c : cases)
    {
        // Starting from a pointer that is not null makes the failure check meaningful: it passes
        // only if QueryInterface itself writes null.
        void* out = reinterpret_cast<void*>(1);
        const HRESULT hr = c.object->QueryInterface(*c.iid, &out);
        EXPECT_EQ(win::Succeeded(hr), c.answers);
        if (c.answers)
        {
            ASSERT_NE(out, nullptr);
            // A successful query adds a reference. Without this release the object would outlive
            // the test and the fixture's live count would not match.
            static_cast<IUnknown*>(out)->Release();
        }
        else
        {
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(hr, win::E_NOINTERFACE);
        }
    }
}

TEST_F(RetainedTest, ChildMovesBetweenParentsAndCyclesAreRefused)
{
    ComPtr<IDirect3DRMFrame3> a = Frame(nullptr);
    ComPtr<IDirect3DRMFrame3> b = Frame(nullptr);
    ComPtr<IDirect3DRMFrame3> c = Frame(a.Get());
    // A frame has one parent at a time, so adding it to b must also take it out of a's list, which
    // the checks below confirm from both ends.
    ASSERT_EQ(b->AddChild(c.Get()), D3DRM_OK);
    ComPtr<IDirect3DRMFrame3> parent;
    ASSERT_EQ(c->GetParent(parent.Put()), D3DRM_OK);
    EXPECT_EQ(parent.Get(), b.Get());
    ComPtr<IDirect3DRMFrameArray> children;
    ASSERT_EQ(a->GetChildren(children.Put()), D3DRM_OK);
    EXPECT_EQ(children->GetSize(), 0u);

    EXPECT_EQ(c->AddChild(b.Get()), D3DRMERR_BADVALUE); // b is c's parent
    EXPECT_EQ(c->AddChild(c.Get()), D3DRMERR_BADVALUE);
    ComPtr<IDirect3DRMFrame3> none;
    ASSERT_EQ(a->GetParent(none.Put()), D3DRM_OK);
    // A frame without a parent is no error: the call succeeds and hands back null.
    EXPECT_FALSE(none);

    // A frame shown as another's visual is an instance; no loop may come of it either way.
    ComPtr<IDirect3DRMFrame3> instance = Frame(nullptr);
    ASSERT_EQ(b->AddVisual(instance.Get()), D3DRM_OK);
    // The loop check has to follow visuals as well as children. b already shows instance, so
    // putting b under instance in either role would make a walk through the hierarchy endless.
    EXPECT_EQ(instance->AddVisual(b.Get()), D3DRMERR_BADVALUE);
    EXPECT_EQ(instance->AddChild(b.Get()), D3DRMERR_BADVALUE);
    // c is a child of b, so instance can now be reached by two paths from b. Shared use like this
    // is allowed because no path leads back to its start.
    ASSERT_EQ(c->AddVisual(instance.Get()), D3DRM_OK);         // shown twice is no loop
    EXPECT_EQ(instance->AddChild(c.Get()), D3DRMERR_BADVALUE); // c shows instance
}

TEST_F(RetainedTest, NamesRoundTripWithTheSizeProtocol)
{
    ComPtr<IDirect3DRMFrame3> f = Frame(nullptr);
    ASSERT_EQ(f->SetName("Head"), D3DRM_OK);
    DWORD size = 0;
    // A null buffer asks for the needed size, which counts the terminator: 4 letters and 1 make 5.
    ASSERT_EQ(f->GetName(&size, nullptr), D3DRM_OK);
    EXPECT_EQ(size, 5u);
    char small[4];
    size = sizeof(small);
    // Four bytes are one too few. The call fails rather than handing back a shortened name.
    EXPECT_EQ(f->GetName(&size, small), D3DRMERR_BADVALUE);
    char name[16];
    // The size goes in as the buffer's capacity and may come back changed, so it is set again
    // before each call.
    size = sizeof(name);
    ASSERT_EQ(f->GetName(&size, name), D3DRM_OK);
    EXPECT_STREQ(name, "Head");
}

TEST_F(RetainedTest, FindDeviceAnswersForEitherColourModelButNotForHardwareOnly)
{
    ComPtr<IDirectDraw> dd;
    ASSERT_EQ(DirectDrawCreate(nullptr, dd.Put(), nullptr), DD_OK);
    ComPtr<IDirect3D> d3d;
    ASSERT_EQ(dd->QueryInterface(IID_IDirect3D, d3d.PutVoid()), DD_OK);
    struct Case
    {
        DWORD flags;
        BOOL hardware;
        D3DCOLORMODEL model;
        bool found;
    };
    // The first two rows find a device whichever colour model is asked for. The last demands
    // hardware and must come back empty-handed.
    const Case cases[] = {
        {D3DFDS_COLORMODEL, win::FALSE, D3DCOLOR_RGB, true},
        {D3DFDS_COLORMODEL | D3DFDS_HARDWARE, win::FALSE, D3DCOLOR_MONO, true},
        {D3DFDS_COLORMODEL | D3DFDS_HARDWARE, win::TRUE, D3DCOLOR_RGB, false},
    };
    for (const Case& c : cases)
    {
        D3DFINDDEVICESEARCH search{};
        // The structure carries its own size, and the search is refused when that is not set, as
        // the last check of this test shows.
        search.dwSize = sizeof(search);
        search.dwFlags = c.flags;
        search.bHardware = c.hardware;
        search.dcmColorModel = c.model;
        D3DFINDDEVICERESULT result{};
        result.dwSize = sizeof(result);
        const HRESULT hr = d3d->FindDevice(&search, &result);
        EXPECT_EQ(win::Succeeded(hr), c.found);
        if (c.found)
        {
            // Zero flags in the hardware description mark the device as software, and the software
            // description must offer a 32-bit render depth.
            EXPECT_EQ(result.ddHwDesc.dwFlags, 0u);
            EXPECT_NE(result.ddSwDesc.dwDeviceRenderBitDepth & DDBD_32, 0u);
        }
    }
    D3DFINDDEVICESEARCH bad{};
    D3DFINDDEVICERESULT result{};
    result.dwSize = sizeof(result);
    EXPECT_EQ(d3d->FindDevice(&bad, &result), DDERR_INVALIDPARAMS); // size field not set
}

namespace
{
// Global because the callback is registered with a null argument and has nowhere else to count.
// The test resets it first, so repeated runs in one process start from zero.
int reentrantCalls = 0;
void TouchWhileDying(IDirect3DRMObject* object, void*)
{
    // Taking and dropping a reference inside the callback must not destroy the object again.
    ++reentrantCalls;
    // The query raises the count of an object already being destroyed, and leaving the function
    // lowers it again. That second drop to zero must not start another destruction.
    ComPtr<IDirect3DRMFrame3> frame;
    EXPECT_EQ(object->QueryInterface(IID_IDirect3DRMFrame3, frame.PutVoid()), D3DRM_OK);
}
} // namespace

TEST_F(RetainedTest, DestroyCallbackMayUseTheObjectWithoutDestroyingItTwice)
{
    reentrantCalls = 0;
    ComPtr<IDirect3DRMFrame3> f = Frame(nullptr);
    // The test keeps its own reference to the child, so the child survives when the parent goes.
    ComPtr<IDirect3DRMFrame3> child = Frame(f.Get());
    f->AddDestroyCallback(TouchWhileDying, nullptr);
    f.Reset();
    EXPECT_EQ(reentrantCalls, 1);
    // The child outlives its parent here and is an orphan now.
    ComPtr<IDirect3DRMFrame3> parent;
    ASSERT_EQ(child->GetParent(parent.Put()), D3DRM_OK);
    // The dying parent has to clear the child's link to it; otherwise this call would hand out a
    // pointer to a destroyed frame.
    EXPECT_FALSE(parent);
}
