// bench/pick: `pick` prints "first_ms=X median_ms=Y" for a 1-million-triangle mesh filling the
// view; `pick --addfaces` prints AddFaces time and heap bytes per face at 250k, 500k and 1M faces.
#include "platform/render/Surface.h"
#include "platform/retained/RenderDevice.h"
#include "platform/retained/Retained.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <random>
#include <vector>

using namespace rm;

namespace
{
using Clock = std::chrono::steady_clock;

// Times two operations on generated grids: adding faces to a mesh builder, and picking through a
// viewport. main creates the root object and passes it to one of two routines, each of which
// prepares its input with MakeGrid before starting the clock. AddFacesFigures works without a
// device, while PickFigures installs a surface provider and selects the GL renderer before it
// creates one. Figures go to standard output, so the messages on standard error do not mix with
// them.
double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A bumpy square grid of `side` x `side` quads split into two triangles each.
void MakeGrid(int side, std::vector<D3DVECTOR>& vertices, std::vector<DWORD>& faces)
{
    vertices.clear();
    faces.clear();
    vertices.reserve(size_t(side + 1) * (side + 1));
    for (int y = 0; y <= side; ++y)
    {
        for (int x = 0; x <= side; ++x)
        {
            const float fx = 2.0f * x / side - 1.0f;
            const float fy = 2.0f * y / side - 1.0f;
            vertices.push_back({fx, fy, 0.1f * std::sin(fx * 20) * std::cos(fy * 20)});
        }
    }
    faces.reserve(size_t(side) * side * 8 + 1);
    for (int y = 0; y < side; ++y)
    {
        for (int x = 0; x < side; ++x)
        {
            const DWORD a = DWORD(y * (side + 1) + x);
            const DWORD b = a + DWORD(side) + 1;
            // Each triangle is its corner count and three indices, so a quad takes eight numbers.
            // With side 708 the first quad gives 3, 0, 709, 710 and 3, 0, 710, 1. Both triangles
            // run clockwise seen from -z, the side the pick camera is on.
            faces.insert(faces.end(), {3, a, b, b + 1, 3, a, b + 1, a + 1});
        }
    }
    // A corner count of zero ends the list; AddFaces is given no length for it.
    faces.push_back(0);
}

// glibc counts directly mapped blocks apart from those in its arenas, and large arrays are often
// mapped, so the two figures are added.
size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The surface is made on the first call and kept until exit, still owned here. Every non-null
// window gets the same one.
render::Surface* BenchSurface(void* window)
{
    static std::unique_ptr<render::Surface> surface = render::CreateOffscreenSurface(64, 64);
    return window ? surface.get() : nullptr;
}

int AddFacesFigures(IDirect3DRM3* root)
{
    std::vector<D3DVECTOR> vertices;
    std::vector<DWORD> faces;
    for (int side : {354, 500, 708}) // about 250k, 500k and 1M triangles
    {
        MakeGrid(side, vertices, faces);
        const size_t faceCount = size_t(side) * side * 2;
        // Read after MakeGrid, so the input arrays stay out of the difference; the builder is
        // created later and is counted.
        const size_t heapBefore = HeapInUse();
        ComPtr<IDirect3DRMMeshBuilder3> builder;
        root->CreateMeshBuilder(builder.Put());
        const auto start = Clock::now();
        builder->ReserveSpace(DWORD(vertices.size()), 0, DWORD(faceCount));
        const HRESULT hr = builder->AddFaces(DWORD(vertices.size()), vertices.data(), 0, nullptr,
                                             faces.data(), nullptr);
        const double ms = MsSince(start);
        const size_t bytes = HeapInUse() - heapBefore;
        if (win::Failed(hr))
        {
            std::fprintf(stderr, "AddFaces failed: 0x%08X\n", unsigned(hr));
            return 1;
        }
        // ms * 1e6 is nanoseconds: 50 ms for 500000 faces would print 100 ns per face.
        std::printf("faces=%zu addfaces_ms=%.2f ns_per_face=%.1f bytes_per_face=%.1f\n", faceCount,
                    ms, ms * 1e6 / double(faceCount), double(bytes) / double(faceCount));
    }
    return 0;
}

int PickFigures(IDirect3DRM3* root)
{
    render::SetWindowSurfaceProvider(BenchSurface);
    UseGLRenderer();
    ComPtr<IDirectDrawClipper> clipper;
    DirectDrawCreateClipper(0, clipper.Put(), nullptr);
    // The handle stands for no real window; BenchSurface only tests it against null.
    clipper->SetHWnd(0, reinterpret_cast<win::HWND>(0x1));
    ComPtr<IDirect3DRMDevice3> device;
    if (win::Failed(root->CreateDeviceFromClipper(clipper.Get(), nullptr, 640, 480, device.Put())))
    {
        std::fprintf(stderr, "no device (no offscreen GL surface?)\n");
        return 1;
    }
    ComPtr<IDirect3DRMFrame3> scene, camera, model;
    root->CreateFrame(nullptr, scene.Put());
    root->CreateFrame(scene.Get(), camera.Put());
    root->CreateFrame(scene.Get(), model.Put());
    ComPtr<IDirect3DRMViewport2> viewport;
    root->CreateViewport(device.Get(), camera.Get(), 0, 0, 640, 480, viewport.Put());

    std::vector<D3DVECTOR> vertices;
    std::vector<DWORD> faces;
    MakeGrid(708, vertices, faces);
    ComPtr<IDirect3DRMMeshBuilder3> builder;
    root->CreateMeshBuilder(builder.Put());
    builder->AddFaces(DWORD(vertices.size()), vertices.data(), 0, nullptr, faces.data(), nullptr);
    model->AddVisual(builder.Get());
    // The grid (2 x 2 units) fills the 480-pixel height at distance 2.
    model->SetPosition(scene.Get(), 0, 0, 2);

    auto start = Clock::now();
    ComPtr<IDirect3DRMPickedArray> picked;
    viewport->Pick(320, 240, picked.Put());
    const double first = MsSince(start);
    // The centre pick must find exactly the one mesh, or the timings would not describe picking
    // it. It is timed apart so that work done only once stays out of the median.
    if (!picked || picked->GetSize() != 1)
    {
        std::fprintf(stderr, "the first pick missed the mesh\n");
        return 1;
    }
    // The fixed seed repeats the same pixels from run to run, which keeps medians comparable.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> px(0, 639), py(0, 479);
    std::vector<double> times;
    times.reserve(1000);
    size_t hits = 0;
    for (int i = 0; i < 1000; ++i)
    {
        const int x = px(random);
        const int y = py(random);
        start = Clock::now();
        viewport->Pick(x, y, picked.Put());
        times.push_back(MsSince(start));
        hits += picked ? picked->GetSize() : 0;
    }
    // Only the element at index 500 needs its sorted place, the upper of the two middle values of
    // 1000, so a full sort is not needed.
    std::nth_element(times.begin(), times.begin() + 500, times.end());
    std::printf("first_ms=%.2f median_ms=%.4f\n", first, times[500]);
    std::fprintf(stderr, "%zu of 1000 random picks hit the mesh\n", hits);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    ComPtr<IDirect3DRM> first;
    ComPtr<IDirect3DRM3> root;
    if (win::Failed(Direct3DRMCreate(first.Put())) ||
        win::Failed(first->QueryInterface(IID_IDirect3DRM3, root.PutVoid())))
    {
        return 1;
    }
    if (argc > 1 && std::strcmp(argv[1], "--addfaces") == 0)
    {
        return AddFacesFigures(root.Get());
    }
    return PickFigures(root.Get());
}
