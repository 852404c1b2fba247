// shell tests: runs the whole viewer headless through WinMain, with a script that acts at the
// start of chosen main-loop turns, and counts the frames rendered.
#pragma once

#include "platform/windowing/Windowing.h"
#include "shell/Shell.h"

#include <functional>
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
