// bench/startup: how long the viewer takes from process start to its first presented frame
// with an empty scene (headless), and how much CPU it burns while its window is minimised.
//
//   startup [RUNS]        start-up figures over RUNS fresh processes (default 10)
//   startup --minimised   CPU time of a minimised Qt window over 5 s, and of a shown one over
//                         2 s for comparison (needs DISPLAY)
//
// Each measurement runs in a child process of its own (the same binary), so that every start
// pays for GL initialisation as a user's start does.
#include "platform/windowing/Windowing.h"
#include "platform/windowing/qt/UseQt.h"
#include "preferences/Preferences.h"
#include "shell/Shell.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
Clock::time_point processStart;

void QuitAfterFirstFrame(void*)
{
    const double ms =
        std::chrono::duration<double, std::milli>(Clock::now() - processStart).count();
    std::printf("%.2f\n", ms);
    std::fflush(stdout);
    win::PostQuitMessage(0);
}

int RunStartupChild()
{
    win::UseHeadlessBackend();
    SetPreferencesWritable(false);
    mainLoopHooks.afterFrame = QuitAfterFirstFrame;
    char commandLine[] = "";
    return WinMain(win::GetModuleHandleA(nullptr), nullptr, commandLine, win::SW_SHOWNORMAL);
}

void Minimise(void*)
{
    if (WindowInfo* record = viewerState.activeWindowInfo)
    {
        win::ShowWindow(record->window, win::SW_MINIMIZE);
    }
}

int RunWindowChild(int argc, char** argv, bool minimise)
{
    if (!win::UseQtBackend(argc, argv))
    {
        std::fprintf(stderr, "startup: no display\n");
        return 1;
    }
    SetPreferencesWritable(false);
    mainLoopHooks.afterStartup = minimise ? Minimise : nullptr;
    char commandLine[] = "";
    return WinMain(win::GetModuleHandleA(nullptr), nullptr, commandLine, win::SW_SHOWNORMAL);
}

// User plus system CPU seconds of a process, from /proc.
double CpuSeconds(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* file = std::fopen(path, "r");
    if (file == nullptr)
    {
        return -1.0;
    }
    char buffer[2048] = {};
    const size_t length = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    buffer[length] = '\0';
    // Fields after the command name, which is in parentheses and may hold blanks.
    const char* p = std::strrchr(buffer, ')');
    if (p == nullptr)
    {
        return -1.0;
    }
    unsigned long utime = 0;
    unsigned long stime = 0;
    // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) !=
        2)
    {
        return -1.0;
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

pid_t Spawn(const char* self, const char* mode, int pipeOut)
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        if (pipeOut >= 0)
        {
            dup2(pipeOut, STDOUT_FILENO);
        }
        execl(self, self, mode, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

int MeasureStartup(const char* self, int runs)
{
    std::vector<double> times;  // from fork to the first frame, as a user waits
    std::vector<double> inside; // from main() to the first frame
    for (int i = 0; i < runs; ++i)
    {
        int fds[2];
        if (pipe(fds) != 0)
        {
            return 1;
        }
        const Clock::time_point spawned = Clock::now();
        const pid_t pid = Spawn(self, "--child-startup", fds[1]);
        close(fds[1]);
        char text[64] = {};
        const ssize_t got = read(fds[0], text, sizeof text - 1);
        const double outside =
            std::chrono::duration<double, std::milli>(Clock::now() - spawned).count();
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        {
            std::fprintf(stderr, "startup: run %d failed\n", i + 1);
            return 1;
        }
        times.push_back(outside);
        inside.push_back(std::atof(text));
    }
    std::sort(inside.begin(), inside.end());
    std::sort(times.begin(), times.end());
    std::printf("start-up to first presented frame, headless, empty scene, %d runs:\n", runs);
    std::printf(
        "  from process start: min %.1f ms  median %.1f ms  max %.1f ms  (target < 300 ms)\n",
        times.front(), times[times.size() / 2], times.back());
    std::printf("  from main():        min %.1f ms  median %.1f ms  max %.1f ms\n", inside.front(),
                inside[inside.size() / 2], inside.back());
    return 0;
}

// CPU seconds a window child uses over `seconds`, after two seconds to start.
double WindowCpu(const char* self, const char* mode, int seconds)
{
    const pid_t pid = Spawn(self, mode, -1);
    sleep(2);
    const double before = CpuSeconds(pid);
    sleep(static_cast<unsigned>(seconds));
    const double after = CpuSeconds(pid);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return before < 0 || after < 0 ? -1.0 : after - before;
}

int MeasureMinimised(const char* self)
{
    const double minimised = WindowCpu(self, "--child-minimised", 5);
    const double shown = WindowCpu(self, "--child-shown", 2);
    if (minimised < 0 || shown < 0)
    {
        std::fprintf(stderr, "startup: the viewer did not stay up\n");
        return 1;
    }
    std::printf("minimised window, 5 s: %.3f s CPU (%.1f %% of one core)\n", minimised,
                minimised / 5.0 * 100.0);
    std::printf("shown window, 2 s:     %.3f s CPU (%.1f %% of one core; no vsync here)\n", shown,
                shown / 2.0 * 100.0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    processStart = Clock::now();
    if (argc > 1 && std::strcmp(argv[1], "--child-startup") == 0)
    {
        return RunStartupChild();
    }
    if (argc > 1 && std::strcmp(argv[1], "--child-minimised") == 0)
    {
        return RunWindowChild(argc, argv, true);
    }
    if (argc > 1 && std::strcmp(argv[1], "--child-shown") == 0)
    {
        return RunWindowChild(argc, argv, false);
    }
    if (argc > 1 && std::strcmp(argv[1], "--minimised") == 0)
    {
        return MeasureMinimised(argv[0]);
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    return MeasureStartup(argv[0], runs);
}
