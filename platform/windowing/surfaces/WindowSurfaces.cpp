// platform/windowing/surfaces: the window surface provider and the headless windows' offscreen
// surfaces.
#include "platform/windowing/surfaces/WindowSurfaces.h"

#include "platform/render/Surface.h"
#include "platform/windowing/Backend.h"
#include "platform/windowing/Windowing.h"

#include <map>
#include <memory>

namespace win
{

namespace
{

// A window's render surface: the shared offscreen context, sized like the client area.
class WindowSurface final : public render::Surface
{
  public:
    explicit WindowSurface(HWND window) : window_(window) {}
    int MakeCurrent() override
    {
        // The offscreen surface is made on the first MakeCurrent, so a window nobody draws into
        // costs none. Its 1 x 1 size is not what callers see, since PixelWidth and PixelHeight
        // read the client rectangle.
        if (!inner_)
        {
            inner_ = render::CreateOffscreenSurface(1, 1);
        }
        return inner_ ? inner_->MakeCurrent() : 0;
    }
    int Present(unsigned int framebuffer, int width, int height) override
    {
        // Counted before the surface is looked at, so a present without an earlier MakeCurrent
        // returns 0 and still adds one.
        ++presented;
        return inner_ ? inner_->Present(framebuffer, width, height) : 0;
    }
    int PixelWidth() const override
    {
        RECT r{};
        GetClientRect(window_, &r);
        return r.right;
    }
    int PixelHeight() const override
    {
        RECT r{};
        GetClientRect(window_, &r);
        return r.bottom;
    }
    double DevicePixelRatio() const override { return 1.0; }

    int presented = 0;

  private:
    HWND window_;
    std::unique_ptr<render::Surface> inner_;
};

std::map<HWND, std::unique_ptr<WindowSurface>>& Surfaces()
{
    static std::map<HWND, std::unique_ptr<WindowSurface>> surfaces;
    return surfaces;
}

class OffscreenWindowSurfaces final : public detail::HeadlessSurfaces
{
  public:
    render::Surface* SurfaceFor(HWND window) override
    {
        // Indexing inserts an empty slot, which Has would already report, so it is filled at once.
        auto& slot = Surfaces()[window];
        if (!slot)
        {
            slot = std::make_unique<WindowSurface>(window);
        }
        return slot.get();
    }
    bool Has(HWND window) const override { return Surfaces().count(window) > 0; }
    // Erasing destroys the surface, and pointers handed out by SurfaceFor for this window dangle
    // afterwards.
    void Forget(HWND window) override { Surfaces().erase(window); }
    int Presented(HWND window) const override
    {
        // Uses find rather than indexing, so that asking for the count does not create an entry.
        auto it = Surfaces().find(window);
        return it != Surfaces().end() ? it->second->presented : 0;
    }
};

// The render layer asks here for a window's surface; the backend in use answers.
render::Surface* ProvideSurface(void* window)
{
    detail::Window* w = detail::FindWindowRecord(static_cast<HWND>(window));
    return w != nullptr ? detail::CurrentBackend().SurfaceFor(*w) : nullptr;
}

} // namespace

void ProvideWindowSurfaces()
{
    // Static because its address is handed on and must outlive this call; a repeated call passes
    // the same two pointers.
    static OffscreenWindowSurfaces offscreen;
    detail::SetHeadlessSurfaces(&offscreen);
    render::SetWindowSurfaceProvider(&ProvideSurface);
}

} // namespace win
