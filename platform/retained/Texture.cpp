// platform/retained: textures from image files (BMP, PNG, JPEG, TGA, TIFF, PPM), read once into
// memory and decoded by the renderer's image reader.
#include "platform/retained/Texture.h"

#include "platform/retained/Internal.h"
#include "platform/system/WholeFile.h"

#include <cstddef>
#include <vector>

namespace rm::internal
{

namespace
{

// Image files above 1 GiB (an uncompressed 16384 x 16384 BMP, the largest image the decoder
// accepts) are refused unread.
constexpr std::size_t kMaxFileBytes = std::size_t{1} << 30;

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
    if (path == nullptr ||
        win::ReadWholeFile(path, kMaxFileBytes, bytes) != win::FileReadResult::Ok)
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
    made->path = path;
    *texture = made;
    return D3DRM_OK;
}

const char* TextureFilePath(IDirect3DRMTexture3* texture)
{
    const TextureImpl* t = AsTexture(texture);
    return t != nullptr ? t->path.c_str() : "";
}

HRESULT LoadTextureFile(IDirect3DRM3*, const char* path, IDirect3DRMTexture3** texture)
{
    return NewTextureFromFile(path, texture);
}

} // namespace rm::internal
