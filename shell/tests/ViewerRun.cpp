// shell tests: the headless viewer driver.
#include "shell/tests/ViewerRun.h"

#include "platform/windowing/headless/Headless.h"
#include "preferences/Preferences.h"
#include "testing/TempFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>

using namespace win;

namespace
{

void BeforeTurn(void* context)
{
    ViewerRun& run = *static_cast<ViewerRun*>(context);
    ++run.turns;
    // The headless backend ends a loop that waits with nothing scripted; the script here acts
    // from this hook, so steps that do nothing keep the waiting loop turning (a turn looks for
    // messages once per message it takes, once more to find the queue empty, and once to
    // wait).
    while (headless::PendingSteps() < 4)
    {
        headless::QueueStep([] {});
    }
    if (run.drawEveryTurn)
    {
        RequestFrame();
    }
    if (run.turns < 512)
    {
        run.framesAtTurn[run.turns] = run.frames;
    }
    WindowInfo* record = viewerState.activeWindowInfo;
    HWND window = record != nullptr ? record->window : nullptr;
    if (run.script && window != nullptr)
    {
        run.script(run.turns, window);
    }
    if (run.turns == run.turnLimit)
    {
        ADD_FAILURE() << "the main loop was still running after " << run.turnLimit << " turns";
        PostQuitMessage(99);
    }
    if (run.turns > run.turnLimit + 5)
    {
        // Quit did not end it either: leave through a stop request and a message.
        viewerState.stopRequested = true;
        PostMessageA(nullptr, WM_NULL, 0, 0);
    }
}

void AfterFrame(void* context)
{
    ViewerRun& run = *static_cast<ViewerRun*>(context);
    ++run.frames;
    WindowInfo* record = viewerState.activeWindowInfo;
    if (run.afterFrame && record != nullptr)
    {
        run.afterFrame(run.frames, record->window);
    }
}

void AfterStartup(void* context)
{
    ViewerRun& run = *static_cast<ViewerRun*>(context);
    WindowInfo* record = viewerState.activeWindowInfo;
    if (run.atStart && record != nullptr)
    {
        run.atStart(record->window, record);
    }
}

void BeforeDevice(void* context)
{
    ViewerRun& run = *static_cast<ViewerRun*>(context);
    WindowInfo* record = viewerState.activeWindowInfo;
    if (run.beforeDevice && record != nullptr)
    {
        run.beforeDevice(record->window, record);
    }
}

} // namespace

int ViewerRun::Run(const char* commandLine)
{
    mainLoopHooks.beforeTurn = BeforeTurn;
    mainLoopHooks.afterFrame = AfterFrame;
    mainLoopHooks.afterStartup = AfterStartup;
    mainLoopHooks.beforeDevice = BeforeDevice;
    mainLoopHooks.context = this;
    std::string line = commandLine;
    const int code = WinMain(GetModuleHandleA(nullptr), nullptr, line.data(), SW_SHOWNORMAL);
    mainLoopHooks = MainLoopHooks{};
    return code;
}

std::string PrepareViewerTest()
{
    UseHeadlessBackend();
    headless::ClearRecords();
    ResetViewerState();
    SetPreferencesWritable(true);
    UnregisterClassA("OznaViewer", GetModuleHandleA(nullptr));
    MSG message = {};
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
    {
    }

    // Each test's folder lasts until the next test prepares (or the program ends).
    static std::unique_ptr<TempFolder> folder;
    folder.reset();
    folder = std::make_unique<TempFolder>("shell");
    const std::string file = folder->Path("vistel.ini");
    SetPreferencesFile(file.c_str());
    return file;
}

void CubeViewerTest::SetUp()
{
    folder = std::filesystem::path(PrepareViewerTest()).parent_path();
    cube = (folder / "cube.obj").string();
    std::ofstream(cube) << kCube;
}

void CubeViewerTest::TearDown()
{
    SetPreferencesFile(nullptr);
}

void CubeViewerTest::RunViewer(const std::function<void(HWND, WindowInfo*)>& body)
{
    ViewerRun run;
    bool ran = false;
    run.atStart = [&](HWND window, WindowInfo* record)
    {
        ran = true;
        body(window, record);
        PostQuitMessage(0);
    };
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(ran) << "start-up failed";
}
