// shell tests: runs the whole viewer headless through WinMain, with a script that acts at the
// start of chosen main-loop turns, and counts the frames rendered.
#pragma once

#include "platform/windowing/Windowing.h"
#include "shell/Shell.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>

struct ViewerRun
{
    // Called at the start of every turn with the turn number (1 first) and the main window.
    std::function<void(int turn, win::HWND window)> script;
    // Called after every frame rendered and presented, with the frame's number (1 first).
    std::function<void(int frame, win::HWND window)> afterFrame;
    // Called once after start-up, before the first turn.
    std::function<void(win::HWND window, WindowInfo* record)> atStart;
    // Called once in start-up when the window and its record exist, before the device is made.
    std::function<void(win::HWND window, WindowInfo* record)> beforeDevice;
    // Turns after which the run is ended by a posted Quit, so that a broken loop cannot hang.
    int turnLimit = 200;
    // Asks for a frame in every turn. A loop on a real display sleeps while nothing changes, and
    // a script that counts turns would then wait for ever.
    bool drawEveryTurn = false;

    int turns = 0;
    int frames = 0;
    int framesAtTurn[512] = {}; // frames rendered before each turn began

    // Runs WinMain with the command line; returns its exit code.
    int Run(const char* commandLine = "");
};

// Per-test preferences file and a clean viewer: backend headless, records cleared, state reset,
// the window class gone. Returns the preferences path.
std::string PrepareViewerTest();

// A cube of side 2 around its origin: opened, it is scaled to side 8 and stands at (0, 0, 13).
inline constexpr const char* kCube =
    "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\n"
    "v -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
    "f 1 2 3 4\nf 8 7 6 5\nf 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 4 8 5 1\n";

// A clean viewer (PrepareViewerTest) with kCube written as cube.obj beside its preferences.
class CubeViewerTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the viewer with `body` acting after start-up; the run then quits.
    void RunViewer(const std::function<void(win::HWND, WindowInfo*)>& body);

    std::filesystem::path folder;
    std::string cube; // path of cube.obj
};
