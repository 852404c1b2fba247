// platform/render: image files: decoding textures through stb_image, PNG output of read-back
// frames through stb_image_write.
#include "platform/render/Renderer.h"

#include <climits>
#include <cstdio>
#include <stb_image.h>
#include <stb_image_write.h>

namespace render
{

namespace
{

bool Valid(const Image& image)
{
    return image.width > 0 && image.height > 0 &&
           image.rgba.size() == static_cast<size_t>(image.width) * image.height * 4;
}

void AppendBytes(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

constexpr int kMaxSide = 16384;
constexpr long long kMaxPixels = 64LL * 1024 * 1024;

} // namespace

int DecodeImage(const uint8_t* data, size_t size, Image& out)
{
    out = Image{};
    if (data == nullptr || size == 0 || size > static_cast<size_t>(INT_MAX))
    {
        return 0;
    }
    const int length = static_cast<int>(size);
    int width = 0;
    int height = 0;
    int channels = 0;
    if (!stbi_info_from_memory(data, length, &width, &height, &channels) || width < 1 ||
        height < 1 || width > kMaxSide || height > kMaxSide ||
        static_cast<long long>(width) * height > kMaxPixels)
    {
        return 0;
    }
    uint8_t* pixels = stbi_load_from_memory(data, length, &width, &height, &channels, 4);
    if (pixels == nullptr)
    {
        return 0;
    }
    out.width = width;
    out.height = height;
    out.rgba.assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
    stbi_image_free(pixels);
    return 1;
}

int EncodePng(const Image& image, std::vector<uint8_t>& out)
{
    out.clear();
    if (!Valid(image))
    {
        return 0;
    }
    // Rows are already top first, so no flip.
    const int ok = stbi_write_png_to_func(AppendBytes, &out, image.width, image.height, 4,
                                          image.rgba.data(), image.width * 4);
    return ok != 0 && !out.empty() ? 1 : 0;
}

int WritePng(const char* path, const Image& image)
{
    if (path == nullptr || *path == '\0')
    {
        return 0;
    }
    std::vector<uint8_t> bytes;
    if (!EncodePng(image, bytes))
    {
        return 0;
    }
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
    {
        return 0;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    return written && closed ? 1 : 0;
}

} // namespace render
