// bench/window: frames presented per second by the viewer's Qt window while FILE keeps the scene
// moving (an animation), and the CPU the process uses meanwhile.
//
//   window FILE [WIDTHxHEIGHT] [SECONDS]   default 640x480, 5 s measured after 1 s of warm-up
//
// Prints one line: "fps F cpu C% frames N seconds S size WxH". Needs DISPLAY.
#include "opening/Opening.h"
#include "platform/windowing/Windowing.h"
#include "platform/windowing/qt/UseQt.h"
#include "preferences/Preferences.h"
#include "shell/Shell.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace
{

using Clock = std::chrono::steady_clock;

// Shared by both hooks through mainLoopHooks.context. It moves from warm-up to measuring to done,
// and measureFrom, cpuFrom and frames count only once measuring is set.
struct Bench
{
    std::string file;
    int width = 640;
    int height = 480;
    double seconds = 5.0;
    double warmUp = 1.0;
    Clock::time_point started;
    Clock::time_point measureFrom;
    double cpuFrom = 0.0;
    int frames = 0;
    bool measuring = false;
    bool done = false;
};

// CPU time of the whole process, summed over its threads, so a share worked out from it can pass
// 100%.
double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void AfterStartup(void* context)
{
    Bench& b = *static_cast<Bench*>(context);
    WindowInfo* record = viewerState.activeWindowInfo;
    if (record == nullptr)
    {
        return;
    }
    win::RECT outer{};
    win::RECT client{};
    win::GetWindowRect(record->window, &outer);
    win::GetClientRect(record->window, &client);
    // MoveWindow takes the outer size, so the border is added to the wanted client size: an outer
    // width of 656 around a client width of 640 adds 16, and 800 asks for 816.
    win::MoveWindow(record->window, outer.left, outer.top,
                    b.width + (outer.right - outer.left) - client.right,
                    b.height + (outer.bottom - outer.top) - client.bottom, win::TRUE);
    if (!OpenModelPath(record->window, b.file.c_str()))
    {
        std::fprintf(stderr, "window: could not open %s\n", b.file.c_str());
        win::PostQuitMessage(1);
    }
    // Taken after the model is opened, so loading does not use up the warm-up.
    b.started = Clock::now();
}

// The frame that ends the warm-up only starts the clocks and is not counted, so frames equals the
// number of frame intervals since measureFrom.
void AfterFrame(void* context)
{
    Bench& b = *static_cast<Bench*>(context);
    const Clock::time_point now = Clock::now();
    if (!b.measuring)
    {
        if (std::chrono::duration<double>(now - b.started).count() >= b.warmUp)
        {
            b.measuring = true;
            b.measureFrom = now;
            b.cpuFrom = CpuSeconds();
            b.frames = 0;
        }
        return;
    }
    ++b.frames;
    const double elapsed = std::chrono::duration<double>(now - b.measureFrom).count();
    // More frames may arrive before the loop sees the quit message; done keeps the result to one
    // line.
    if (elapsed >= b.seconds && !b.done)
    {
        b.done = true;
        const double cpu = CpuSeconds() - b.cpuFrom;
        // Rates divide by the real elapsed time, which runs slightly past the requested one: 303
        // frames in 5.05 s give 60.0.
        std::printf("fps %.1f cpu %.0f%% frames %d seconds %.2f size %dx%d\n", b.frames / elapsed,
                    100.0 * cpu / elapsed, b.frames, elapsed, b.width, b.height);
        std::fflush(stdout);
        win::PostQuitMessage(0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: window FILE [WIDTHxHEIGHT] [SECONDS]\n");
        return 2;
    }
    Bench bench;
    bench.file = argv[1];
    // Both numbers must parse: "800" alone yields one and ends with code 2.
    if (argc > 2 && std::sscanf(argv[2], "%dx%d", &bench.width, &bench.height) != 2)
    {
        std::fprintf(stderr, "window: bad size %s\n", argv[2]);
        return 2;
    }
    if (argc > 3)
    {
        bench.seconds = std::atof(argv[3]);
    }
    // Qt is told of the program name only, so it does not see the bench's own arguments.
    int qtArgc = 1;
    if (!win::UseQtBackend(qtArgc, argv))
    {
        std::fprintf(stderr, "window: no display\n");
        return 1;
    }
    SetPreferencesWritable(false);
    mainLoopHooks.afterStartup = AfterStartup;
    mainLoopHooks.afterFrame = AfterFrame;
    // bench lives in main until WinMain returns, so the hooks' pointer stays valid.
    mainLoopHooks.context = &bench;
    char commandLine[] = "";
    return WinMain(win::GetModuleHandleA(nullptr), nullptr, commandLine, win::SW_SHOWNORMAL);
}
