// model: the records a geometry document is made of (vertices, faces, the groups and materials
// faces belong to) and the packing of material colours.
#pragma once

#include "model/ViewerObject.h"

#include <cstddef>
#include <cstdint>

constexpr std::size_t kRecordNameSize = 256;
constexpr std::size_t kRecordPathSize = 260; // a path of at most 259 characters

struct VertexRecord
{
    float x;
    float y;
    float z;
};

struct TexCoordRecord
{
    float u;
    float v;
};

// No texture coordinate or normal for a corner.
constexpr uint32_t kNoCorner = 0xFFFFFFFFu;

// The texture-coordinate and normal numbers of a face's first four corners: 1-based table
// indices, 0 where a corner names none (so a zero-filled table means "none").
struct FaceCornerRecord
{
    uint32_t texCoord[4];
    uint32_t normal[4];
};

class GroupRecord;
class MaterialRecord;

struct FaceRecord
{
    uint32_t cornerCount;    // every corner of the face; 0 for a face that was dropped
    uint32_t vertexIndex[4]; // 0-based vertex-table indices of the first (up to) four corners
    // A face of more than four corners: its fifth and later corners stand in the document's
    // moreCorners from this entry on (MeshDocument::CornerVertex reads any corner).
    uint32_t firstMoreCorner;
    GroupRecord* group; // not owned; none for a face with no corners
    MaterialRecord* material;
};

class GroupRecord : public ViewerObject
{
  public:
    // name is cut to kRecordNameSize - 1 characters.
    explicit GroupRecord(const char* groupName);
    char name[kRecordNameSize];
};

// Colours are packed D3DCOLOR words: alpha in bits 24-31, red 16-23, green 8-15, blue 0-7.
class MaterialRecord : public ViewerObject
{
  public:
    explicit MaterialRecord(const char* materialName);
    char name[kRecordNameSize];
    uint32_t ambientColor = 0xFF000000;
    uint32_t diffuseColor = 0xFFFFFFFF;
    uint32_t specularColor = 0xFF000000;
    // The diffuse texture's file: a found file's path, else the name as the file gave it;
    // empty for none.
    char textureMap[kRecordPathSize] = {};
};

// Packs three components (expected 0..1, clamped to it) into an opaque colour word:
// each becomes a byte by multiplying by 255 and truncating toward zero.
uint32_t PackColor(float r, float g, float b);

// Copies text (null reads as empty) into out, cut to size - 1 characters and terminated.
void CopyName(char* out, std::size_t size, const char* text);
