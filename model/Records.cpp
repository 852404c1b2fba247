// model: the records' names and the packing of material colours.
#include "model/Records.h"

#include <cstring>

namespace
{
uint32_t ComponentByte(float v)
{
    if (!(v > 0.0f))
    {
        return 0;
    }
    if (v >= 1.0f)
    {
        return 255;
    }
    return static_cast<uint32_t>(v * 255.0f);
}
} // namespace

void CopyName(char* out, std::size_t size, const char* text)
{
    if (text == nullptr)
    {
        out[0] = '\0';
        return;
    }
    std::size_t length = std::strlen(text);
    if (length > size - 1)
    {
        length = size - 1;
    }
    std::memcpy(out, text, length);
    out[length] = '\0';
}

GroupRecord::GroupRecord(const char* groupName)
{
    CopyName(name, sizeof name, groupName);
}

MaterialRecord::MaterialRecord(const char* materialName)
{
    CopyName(name, sizeof name, materialName);
}

uint32_t PackColor(float r, float g, float b)
{
    return 0xFF000000u | (ComponentByte(r) << 16) | (ComponentByte(g) << 8) | ComponentByte(b);
}
