// opening tests: the scene start-up makes (real retained mode, headless backend) and a temporary
// folder of the test's own; optionally a main window whose procedure opens dropped files.
#pragma once

#include "opening/Opening.h"
#include "platform/retained/Retained.h"
#include "platform/windowing/Windowing.h"
#include "platform/windowing/headless/Headless.h"
#include "state/ViewerState.h"
#include "testing/TempFolder.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace opening_test
{

// Retained mode with an empty scene as the active window's, and a temporary folder for the
// test's files whose name starts with `folderPrefix`.
class SceneFixture : public ::testing::Test
{
  protected:
    explicit SceneFixture(const char* folderPrefix) : temp_(folderPrefix), folder(temp_.Root()) {}

    void SetUp() override
    {
        // The open dialog moves the current directory to the chosen file's folder, which
        // the fixture deletes: put it back so that the next test in this process has one.
        std::error_code cwdError;
        startFolder = std::filesystem::current_path(cwdError);
        win::UseHeadlessBackend();
        win::headless::ClearRecords();
        ResetViewerState();
        rm::ComPtr<rm::IDirect3DRM> first;
        ASSERT_FALSE(win::Failed(rm::Direct3DRMCreate(first.Put())));
        ASSERT_FALSE(win::Failed(first->QueryInterface(rm::IID_IDirect3DRM3, root.PutVoid())));
        viewerState.retainedMode = root.Get();
        root->CreateFrame(nullptr, scene.Put());
        info.scene = scene.Get();
        viewerState.activeWindowInfo = &info;
    }

    void TearDown() override
    {
        viewerState.selectedFrame = nullptr;
        scene.Reset();
        root.Reset();
        ResetViewerState();
        win::headless::ClearRecords();
        std::error_code error;
        if (!startFolder.empty())
        {
            std::filesystem::current_path(startFolder, error);
        }
    }

  private:
    TempFolder temp_; // before `folder`, which is made from it

  protected:
    rm::ComPtr<rm::IDirect3DRM3> root;
    rm::ComPtr<rm::IDirect3DRMFrame3> scene;
    WindowInfo info{};
    std::filesystem::path folder;

  private:
    std::filesystem::path startFolder;
};

// The scene above in a headless main window of class `windowClass` whose slot 0 holds the
// WindowInfo, as start-up makes it, and whose procedure opens dropped files.
class WindowFixture : public SceneFixture
{
  protected:
    WindowFixture(const char* folderPrefix, const char* windowClass)
        : SceneFixture(folderPrefix), windowClass_(windowClass)
    {
    }

    static win::LRESULT Procedure(win::HWND window, win::UINT message, win::WPARAM wParam,
                                  win::LPARAM lParam)
    {
        if (message == win::WM_DROPFILES)
        {
            OpenDroppedFiles(window, reinterpret_cast<win::HDROP>(wParam));
            return 0;
        }
        return win::DefWindowProcA(window, message, wParam, lParam);
    }

    void SetUp() override
    {
        SceneFixture::SetUp();
        if (HasFatalFailure())
        {
            return;
        }
        win::WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = Procedure;
        windowClass.cbWndExtra = sizeof(WindowInfo*);
        windowClass.lpszClassName = windowClass_;
        win::RegisterClassA(&windowClass);
        window = win::CreateWindowExA(win::WS_EX_ACCEPTFILES, windowClass_, "Vistel Viewer",
                                      win::WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr,
                                      nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        info.window = window;
        win::SetWindowLongPtrA(window, 0, reinterpret_cast<win::LONG_PTR>(&info));
    }

    void TearDown() override
    {
        viewerState.selectedFrame = nullptr;
        win::DestroyWindow(window);
        win::UnregisterClassA(windowClass_, nullptr);
        SceneFixture::TearDown();
    }

    // Writes `text` to a file of the test folder and returns its full path.
    std::string WriteFile(const std::string& name, const std::string& text)
    {
        std::filesystem::path path = folder / name;
        std::filesystem::create_directories(path.parent_path());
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

    std::vector<rm::IDirect3DRMFrame3*> Models()
    {
        std::vector<rm::IDirect3DRMFrame3*> models;
        rm::ComPtr<rm::IDirect3DRMFrameArray> children;
        scene->GetChildren(children.Put());
        for (win::DWORD i = 0; children && i < children->GetSize(); ++i)
        {
            rm::ComPtr<rm::IDirect3DRMFrame3> child;
            children->GetElement(i, child.Put());
            models.push_back(child.Get());
        }
        return models;
    }

    // The uniform scale of a model frame relative to the scene (its matrix has no rotation).
    float ScaleOf(rm::IDirect3DRMFrame3* frame)
    {
        rm::D3DRMMATRIX4D matrix{};
        frame->GetTransform(scene.Get(), matrix);
        return matrix[0][0];
    }

    void ChooseInDialog(const std::string& path)
    {
        win::headless::QueueOpenFileAnswer(path);
        OpenModelCommand(window);
    }

    win::HWND window = nullptr;

  private:
    const char* windowClass_;
};

} // namespace opening_test
