// platform/retained: textures from image files (BMP, PNG, JPEG, TGA, PPM), read once into
// memory and decoded by the renderer's image reader.
#include "platform/retained/Texture.h"

#include "platform/retained/Internal.h"

#include <cstdio>
#include <sys/stat.h>
#include <vector>

namespace rm::internal
{

namespace
{

// Image files above 1 GiB (an uncompressed 16384 x 16384 BMP, the largest image the decoder
// accepts) are refused unread.
constexpr long kMaxFileBytes = 1L << 30;

int ReadWholeFile(const char* path, std::vector<uint8_t>& bytes)
{
    // Only regular files: opening a FIFO would wait for a writer, and a device never ends.
    struct stat info;
    if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode))
    {
        return 0;
    }
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
    {
        return 0;
    }
    int ok = 0;
    if (std::fseek(file, 0, SEEK_END) == 0)
    {
        const long size = std::ftell(file);
        if (size > 0 && size <= kMaxFileBytes && std::fseek(file, 0, SEEK_SET) == 0)
        {
            bytes.resize(static_cast<size_t>(size));
            ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size() ? 1 : 0;
        }
        else if (size == 0)
        {
            bytes.clear();
            ok = 1; // an empty file reads fine and then fails to decode
        }
    }
    std::fclose(file);
    return ok;
}

} // namespace

void* TextureImpl::Query(REFIID riid)
{
    if (riid == IID_IDirect3DRMTexture3)
    {
        return static_cast<IDirect3DRMTexture3*>(this);
    }
    return ObjectImpl::Query(riid);
}

TextureImpl* AsTexture(IUnknown* object)
{
    return object ? dynamic_cast<TextureImpl*>(object) : nullptr;
}

HRESULT NewTextureFromFile(const char* path, IDirect3DRMTexture3** texture)
{
    if (texture == nullptr)
    {
        return D3DRMERR_BADVALUE;
    }
    *texture = nullptr;
    std::vector<uint8_t> bytes;
    if (path == nullptr || !ReadWholeFile(path, bytes))
    {
        return D3DRMERR_FILENOTFOUND;
    }
    render::Image image;
    if (!render::DecodeImage(bytes.data(), bytes.size(), image))
    {
        return D3DRMERR_BADFILE;
    }
    auto* made = new TextureImpl;
    made->image = std::move(image);
    *texture = made;
    return D3DRM_OK;
}

HRESULT LoadTextureFile(IDirect3DRM3*, const char* path, IDirect3DRMTexture3** texture)
{
    return NewTextureFromFile(path, texture);
}

} // namespace rm::internal
