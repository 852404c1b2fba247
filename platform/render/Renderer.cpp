// platform/render: OpenGL 3.3 core renderer (placeholder until the drawing lands).
#include "platform/render/Renderer.h"

namespace render
{

struct Renderer::Impl
{
};

Matrix ProjectionMatrix(const ViewRect&, const Camera&)
{
    return kIdentity;
}

std::unique_ptr<Renderer> Renderer::Create(Surface*, int, int)
{
    return nullptr;
}

Renderer::Renderer(std::unique_ptr<Impl> p) : impl(std::move(p))
{
}
Renderer::~Renderer() = default;
int Renderer::Width() const { return 0; }
int Renderer::Height() const { return 0; }
int Renderer::PixelWidth() const { return 0; }
int Renderer::PixelHeight() const { return 0; }
double Renderer::DevicePixelRatio() const { return 1.0; }
bool Renderer::HasGeometry(uint64_t, uint64_t) const { return false; }
int Renderer::SetGeometry(uint64_t, uint64_t, const Geometry&) { return 0; }
void Renderer::DropGeometry(uint64_t) {}
bool Renderer::HasTexture(uint64_t, uint64_t) const { return false; }
int Renderer::SetTexture(uint64_t, uint64_t, int, int, const uint8_t*) { return 0; }
void Renderer::DropTexture(uint64_t) {}
int Renderer::Clear(const ViewRect&, uint32_t) { return 0; }
int Renderer::Draw(const DrawList&) { return 0; }
int Renderer::Present() { return 0; }
int Renderer::ReadPixels(Image&) { return 0; }
Renderer::Stats Renderer::GetStats() const { return {}; }

} // namespace render
