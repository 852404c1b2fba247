// shell: a window device made on a clipper, used after its window is gone. The user may close
// the window while the device still exists (shut-down releases it only after the loop ends).
#include "platform/retained/RenderDevice.h"
#include "platform/retained/Retained.h"
#include "platform/windowing/Windowing.h"
#include "platform/windowing/surfaces/WindowSurfaces.h"

#include <gtest/gtest.h>

using namespace rm;
using namespace win;

namespace
{

template <typename T> void ReleaseInto(T*& pointer)
{
    if (pointer != nullptr)
    {
        pointer->Release();
        pointer = nullptr;
    }
}

struct WindowDevice
{
    HWND window = nullptr;
    IDirectDrawClipper* clipper = nullptr;
    IDirect3DRM3* root = nullptr;
    IDirect3DRMDevice3* device = nullptr;
    IDirect3DRMFrame3* scene = nullptr;
    IDirect3DRMFrame3* camera = nullptr;
    IDirect3DRMViewport2* viewport = nullptr;

    // Window, clipper, device, scene with a camera, and a viewport over the device.
    void Make()
    {
        ASSERT_EQ(UseHeadlessBackend(), 1);
        ProvideWindowSurfaces();
        UseGLRenderer();
        HINSTANCE instance = GetModuleHandleA(nullptr);
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = "WindowDeviceTest";
        RegisterClassA(&windowClass);
        window = CreateWindowExA(0, "WindowDeviceTest", "device test", WS_OVERLAPPEDWINDOW, 0, 0,
                                 64, 48, nullptr, nullptr, instance, nullptr);
        ASSERT_NE(window, nullptr);
        ASSERT_FALSE(Failed(DirectDrawCreateClipper(0, &clipper, nullptr)));
        ASSERT_FALSE(Failed(clipper->SetHWnd(0, window)));
        IDirect3DRM* first = nullptr;
        ASSERT_FALSE(Failed(Direct3DRMCreate(&first)));
        ASSERT_FALSE(
            Failed(first->QueryInterface(IID_IDirect3DRM3, reinterpret_cast<void**>(&root))));
        first->Release();
        ASSERT_FALSE(Failed(root->CreateDeviceFromClipper(clipper, nullptr, 64, 48, &device)));
        ASSERT_FALSE(Failed(root->CreateFrame(nullptr, &scene)));
        ASSERT_FALSE(Failed(root->CreateFrame(scene, &camera)));
        ASSERT_FALSE(Failed(root->CreateViewport(device, camera, 0, 0, 64, 48, &viewport)));
    }

    HRESULT RenderOnce()
    {
        HRESULT result = viewport->Clear(D3DRMCLEAR_ALL);
        if (!Failed(result))
        {
            result = viewport->Render(scene);
        }
        if (!Failed(result))
        {
            result = device->Update();
        }
        return result;
    }

    void ReleaseAll()
    {
        ReleaseInto(viewport);
        ReleaseInto(camera);
        ReleaseInto(scene);
        ReleaseInto(device);
        ReleaseInto(root);
        ReleaseInto(clipper);
    }
};

// The device holds the window's surface without a reference: once the window is destroyed it
// must let go of it, or the next frame, paint or the final release uses freed memory (the
// sanitizer build shows it). It draws nothing then and fails each frame cleanly, and it and its
// viewport release without touching the surface.
TEST(WindowDevice, OutlivesItsWindow)
{
    WindowDevice made;
    made.Make();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ASSERT_EQ(made.RenderOnce(), D3DRM_OK);

    ASSERT_TRUE(DestroyWindow(made.window));
    EXPECT_TRUE(Failed(made.RenderOnce()));
    IDirect3DRMWinDevice* winDevice = nullptr;
    ASSERT_FALSE(Failed(made.device->QueryInterface(IID_IDirect3DRMWinDevice,
                                                    reinterpret_cast<void**>(&winDevice))));
    EXPECT_TRUE(Failed(winDevice->HandlePaint(nullptr)));
    winDevice->Release();
    EXPECT_EQ(made.device->GetWidth(), 64u); // the device's own state stays readable
    made.ReleaseAll();
}

// Releasing in the other order (device first, window after) stays as it was.
TEST(WindowDevice, ReleasedBeforeItsWindowDrawsToTheEnd)
{
    WindowDevice made;
    made.Make();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ASSERT_EQ(made.RenderOnce(), D3DRM_OK);
    HWND window = made.window;
    made.ReleaseAll();
    EXPECT_TRUE(DestroyWindow(window));
}

} // namespace
