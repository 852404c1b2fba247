// opening: files that are not regular files, or are gone, chosen in the open dialog or named
// from outside it: each read comes back at once and the viewer goes on to open the next file.
#include "opening/Opening.h"
#include "platform/retained/Retained.h"
#include "platform/windowing/Windowing.h"
#include "platform/windowing/headless/Headless.h"
#include "shell/state/ViewerState.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace rm;
using namespace win;
namespace fs = std::filesystem;

namespace
{

// A headless main window whose slot 0 holds a WindowInfo with a real scene, as start-up makes
// it, and whose procedure opens dropped files.
class OpenFailure : public ::testing::Test
{
  protected:
    static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_DROPFILES)
        {
            OpenDroppedFiles(window, reinterpret_cast<HDROP>(wParam));
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }

    void SetUp() override
    {
        UseHeadlessBackend();
        headless::ClearRecords();
        ResetViewerState();
        ComPtr<IDirect3DRM> first;
        ASSERT_FALSE(Failed(Direct3DRMCreate(first.Put())));
        ASSERT_FALSE(Failed(first->QueryInterface(IID_IDirect3DRM3, root.PutVoid())));
        viewerState.retainedMode = root.Get();
        root->CreateFrame(nullptr, scene.Put());

        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = Procedure;
        windowClass.cbWndExtra = sizeof(WindowInfo*);
        windowClass.lpszClassName = "OpenFailureWindow";
        RegisterClassA(&windowClass);
        window = CreateWindowExA(WS_EX_ACCEPTFILES, "OpenFailureWindow", "Vistel Viewer",
                                 WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr, nullptr,
                                 nullptr);
        ASSERT_NE(window, nullptr);
        info.window = window;
        info.scene = scene.Get();
        SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(&info));
        viewerState.activeWindowInfo = &info;

        folder = fs::temp_directory_path() / ("vistel-openfail-" + std::to_string(getpid()) + "-" +
                                              std::to_string(reinterpret_cast<uintptr_t>(this)));
        fs::create_directories(folder);
    }

    void TearDown() override
    {
        viewerState.selectedFrame = nullptr;
        DestroyWindow(window);
        UnregisterClassA("OpenFailureWindow", nullptr);
        scene.Reset();
        root.Reset();
        ResetViewerState();
        headless::ClearRecords();
        std::error_code error;
        fs::remove_all(folder, error);
    }

    // Writes `text` to a file of the test folder and returns its full path.
    std::string WriteFile(const std::string& name, const std::string& text)
    {
        fs::path path = folder / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // A box-shaped OBJ model of size x by y by z.
    std::string WriteBox(const std::string& name, float x, float y, float z)
    {
        char text[256];
        std::snprintf(text, sizeof text,
                      "v 0 0 0\nv %g 0 0\nv %g %g 0\nv 0 0 %g\nf 1 2 3\nf 1 3 4\n", x, x, y, z);
        return WriteFile(name, text);
    }

    std::vector<IDirect3DRMFrame3*> Models()
    {
        std::vector<IDirect3DRMFrame3*> models;
        ComPtr<IDirect3DRMFrameArray> children;
        scene->GetChildren(children.Put());
        for (DWORD i = 0; children && i < children->GetSize(); ++i)
        {
            ComPtr<IDirect3DRMFrame3> child;
            children->GetElement(i, child.Put());
            models.push_back(child.Get());
        }
        return models;
    }

    // The uniform scale of a model frame relative to the scene (its matrix has no rotation).
    float ScaleOf(IDirect3DRMFrame3* frame)
    {
        D3DRMMATRIX4D matrix{};
        frame->GetTransform(scene.Get(), matrix);
        return matrix[0][0];
    }

    void ChooseInDialog(const std::string& path)
    {
        headless::QueueOpenFileAnswer(path);
        OpenModelCommand(window);
    }

    // Opens through the dialog, then checks that the viewer still opens a good model.
    void ChooseAndGoOn(const std::string& path)
    {
        const auto start = std::chrono::steady_clock::now();
        ChooseInDialog(path);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << path;
        const size_t before = Models().size();
        ChooseInDialog(WriteBox("good.obj", 1, 1, 1));
        ASSERT_EQ(Models().size(), before + 1) << path;
        EXPECT_EQ(viewerState.selectedFrame, Models().back()) << path;
    }

    ComPtr<IDirect3DRM3> root;
    ComPtr<IDirect3DRMFrame3> scene;
    WindowInfo info{};
    HWND window = nullptr;
    fs::path folder;
};

TEST_F(OpenFailure, FifoOrDeviceChosenInTheDialogIsNotWaitedOn)
{
    for (const char* extension : {".obj", ".x", ".pz3", ".pzz"})
    {
        const fs::path fifo = folder / (std::string("pipe") + extension);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        ChooseAndGoOn(fifo.string());
        const fs::path zero = folder / (std::string("zero") + extension);
        fs::create_symlink("/dev/zero", zero);
        ChooseAndGoOn(zero.string());
    }
}

// The dialog saw the file; it is gone (or replaced by a folder) before it is read.
TEST_F(OpenFailure, FileGoneBetweenTheDialogAndTheReadIsReported)
{
    for (const char* extension : {".obj", ".x", ".pz3"})
    {
        const std::string path = WriteBox(std::string("gone") + extension, 1, 1, 1);
        headless::QueueOpenFileAnswer(path);
        ASSERT_NE(AskForModelFile(window, "Open"), nullptr);
        fs::remove(path);
        headless::ClearRecords();
        EXPECT_EQ(OpenModelPath(window, path.c_str()), 0) << path;
        ASSERT_EQ(headless::MessageBoxes().size(), 1u) << path;
        EXPECT_EQ(headless::MessageBoxes()[0].text, "Cannot find the file " + path);

        fs::create_directory(path);
        EXPECT_EQ(OpenModelPath(window, path.c_str()), 0) << path;
        fs::remove(path);
    }
    ChooseAndGoOn(WriteBox("last.obj", 1, 1, 1));
}

} // namespace
