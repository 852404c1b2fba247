// bench/selection: what a user's hand costs on a big model, in the headless viewer: a click
// (pick and select, selection box on), a keypad zoom step (scale, then the box rebuilt from the
// visual's box), and describing the scene for --info.
//
//   selection [CELLS]   a height-field grid of CELLS x CELLS cells, two triangles each
//                       (default 708: about 1M triangles)
#include "platform/retained/Retained.h"
#include "platform/windowing/Windowing.h"
#include "preferences/Preferences.h"
#include "selection/Selection.h"
#include "shell/SceneInfo.h"
#include "shell/Shell.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using namespace rm;
using namespace win;

namespace
{

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// The vector is taken by value, so sorting leaves the caller's order alone. With an even count the
// upper of the two middle values is returned: 50 values give index 25. An empty list gives 0.0, as
// when no random click misses the grid.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Cells along one side. main sets it before WinMain runs and keeps it at 1 or more, because
// AddGrid divides by it.
int cells = 708;

// A gently waved grid facing the camera, as one builder in a model frame at (0, 0, 13).
IDirect3DRMFrame3* AddGrid(WindowInfo* record)
{
    // One more vertex than cells per side: 708 cells need 709 x 709 = 502681 vertices for 1002528
    // triangles.
    const int n = cells + 1;
    std::vector<D3DVECTOR> vertices(static_cast<size_t>(n) * n);
    for (int y = 0; y < n; ++y)
    {
        for (int x = 0; x < n; ++x)
        {
            // u and v run from -0.5 to 0.5, so the grid spans -4 to 4 both ways, centred on its
            // frame.
            float u = static_cast<float>(x) / cells - 0.5f;
            float v = static_cast<float>(y) / cells - 0.5f;
            vertices[static_cast<size_t>(y) * n + x] = {u * 8, v * 8,
                                                        0.2f * std::sin(u * 20) * std::cos(v * 20)};
        }
    }
    std::vector<DWORD> faces;
    // A cell takes two faces of four values each, a corner count and three indices; the extra one
    // is the closing zero.
    faces.reserve(static_cast<size_t>(cells) * cells * 8 + 1);
    for (int y = 0; y < cells; ++y)
    {
        for (int x = 0; x < cells; ++x)
        {
            // With 2 cells a side n is 3, so the first cell has a=0, b=1, c=3, d=4 and gives
            // triangles 0 3 1 and 1 3 4. Both wind the same way, so they face the same side.
            DWORD a = static_cast<DWORD>(y * n + x);
            DWORD b = a + 1;
            DWORD c = a + static_cast<DWORD>(n);
            DWORD d = c + 1;
            faces.insert(faces.end(), {3, a, c, b, 3, b, c, d});
        }
    }
    // A corner count of zero ends the face list for AddFaces.
    faces.push_back(0);
    IDirect3DRMFrame3* frame = nullptr;
    viewerState.retainedMode->CreateFrame(record->scene, &frame);
    IDirect3DRMMeshBuilder3* builder = nullptr;
    viewerState.retainedMode->CreateMeshBuilder(&builder);
    builder->AddFaces(static_cast<DWORD>(vertices.size()), vertices.data(), 0, nullptr,
                      faces.data(), nullptr);
    frame->AddVisual(builder);
    frame->SetPosition(record->scene, 0, 0, 13);
    builder->Release();
    frame->Release(); // the scene holds it
    return frame;
}

// Runs as the afterStartup hook, once the window exists. SendMessageA returns only after the
// window procedure has handled the message, so each timing covers the whole handling.
void Measure(void*)
{
    WindowInfo* record = viewerState.activeWindowInfo;
    HWND window = record->window;
    auto start = Clock::now();
    IDirect3DRMFrame3* model = AddGrid(record);
    std::printf("grid of %d triangles built in %.1f ms\n", cells * cells * 2, Ms(start));
    // Drawn between two timed spans, so this frame counts in neither.
    RenderFrame();
    SendMessageA(window, WM_COMMAND, 40029, 0); // the selection box on

    RECT client{};
    GetClientRect(window, &client);
    const int w = client.right;
    const int h = client.bottom;
    start = Clock::now();
    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(w / 2, h / 2));
    SendMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(w / 2, h / 2));
    std::printf("first click (picking structure built): %.2f ms, selected: %s\n", Ms(start),
                viewerState.selectedFrame == model ? "the grid" : "nothing");

    // A fixed seed repeats the same pixels on each run with the same client size.
    std::mt19937 random(7);
    std::vector<double> clicks;
    std::vector<double> misses;
    for (int i = 0; i < 300; ++i)
    {
        LPARAM point = MAKELPARAM(static_cast<WORD>(random() % w), static_cast<WORD>(random() % h));
        start = Clock::now();
        SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, point);
        SendMessageA(window, WM_LBUTTONUP, 0, point);
        (viewerState.selectedFrame != nullptr ? clicks : misses).push_back(Ms(start));
    }
    std::printf("click at a random pixel: on the grid, median of %zu: %.3f ms; beside it, median "
                "of %zu: %.3f ms\n",
                clicks.size(), Median(clicks), misses.size(), Median(misses));

    // The last random click may have left nothing selected, so the centre is clicked again before
    // the zoom steps, untimed.
    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(w / 2, h / 2));
    SendMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(w / 2, h / 2));
    std::vector<double> zooms;
    for (int i = 0; i < 50; ++i)
    {
        start = Clock::now();
        // Even steps zoom one way and odd steps the other, 25 each, so the scale does not run off
        // in one direction.
        SendMessageA(window, WM_KEYDOWN, i % 2 ? VK_ADD : VK_SUBTRACT, 1);
        zooms.push_back(Ms(start));
    }
    std::printf("zoom step with the box rebuilt, median of %zu: %.3f ms\n", zooms.size(),
                Median(zooms));

    std::FILE* sink = std::fopen("/dev/null", "w");
    start = Clock::now();
    WriteSceneInfo(sink, {}, record);
    std::printf("--info description of the scene: %.1f ms\n", Ms(start));
    std::fclose(sink);
    PostQuitMessage(0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
    {
        // Text that is not a number reads as 0 and becomes 1, a grid of two triangles.
        cells = std::max(1, std::atoi(argv[1]));
    }
    UseHeadlessBackend();
    SetPreferencesWritable(false);
    // The hook must be in place before WinMain, which runs the message loop until Measure posts
    // the quit message.
    mainLoopHooks.afterStartup = Measure;
    char commandLine[] = "";
    return WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWNORMAL);
}
