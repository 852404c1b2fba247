// readers/obj: MeshDocument::BuildMesh, the document's geometry handed to a mesh builder in one
// AddFaces call, faces coloured one by one from their material's diffuse colour and given its
// texture; the file's texture coordinates and normals go with them.
#include "platform/retained/Retained.h"
#include "readers/obj/MeshDocument.h"
#include "readers/obj/ModelTextures.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace
{

// A builder vertex holds one texture coordinate, so a position that corners map to different
// coordinates becomes several builder vertices. Vertex p of the document is builder vertex p
// for the first coordinate met there; the others are appended and chained from it.
class VertexSplit
{
  public:
    explicit VertexSplit(uint32_t positionCount)
        : texCoord(positionCount, kUnclaimed), next(positionCount, kNoCorner)
    {
    }
    // The builder vertex for the position and texture coordinate (kNoCorner: none).
    uint32_t Vertex(uint32_t position, uint32_t coordinate)
    {
        uint32_t v = position;
        for (;;)
        {
            if (texCoord[v] == kUnclaimed)
            {
                texCoord[v] = coordinate;
                return v;
            }
            if (texCoord[v] == coordinate)
            {
                return v;
            }
            if (next[v] == kNoCorner)
            {
                break;
            }
            v = next[v];
        }
        const auto added = static_cast<uint32_t>(texCoord.size());
        texCoord.push_back(coordinate);
        next.push_back(kNoCorner);
        extraPosition.push_back(position);
        next[v] = added;
        return added;
    }
    uint32_t Count() const { return static_cast<uint32_t>(texCoord.size()); }
    uint32_t PositionOf(uint32_t v, uint32_t positionCount) const
    {
        return v < positionCount ? v : extraPosition[v - positionCount];
    }
    uint32_t CoordinateOf(uint32_t v) const
    {
        return texCoord[v] == kUnclaimed ? kNoCorner : texCoord[v];
    }

  private:
    static constexpr uint32_t kUnclaimed = 0xFFFFFFFEu;
    std::vector<uint32_t> texCoord;
    std::vector<uint32_t> next;
    std::vector<uint32_t> extraPosition;
};

} // namespace

int MeshDocument::BuildMesh(rm::IDirect3DRMMeshBuilder3* builder, ModelTextures* textures)
{
    if (builder == nullptr)
    {
        return 1;
    }
    const bool split = HasCornerAttributes() && texCoordCount > 0;
    const bool withNormals = HasCornerAttributes() && normalCount > 0;
    VertexSplit vertexSplit(split ? vertexCount : 0);
    // Face data: n, then n indices (or n vertex and normal index pairs) per face with corners,
    // then 0. Worst case 5 (9) words a face, and one (two) more for each corner after a face's
    // fourth.
    const std::size_t perCorner = withNormals ? 2 : 1;
    const std::size_t words =
        static_cast<std::size_t>(faceCount) * (1 + 4 * perCorner) + moreCornerCount * perCorner + 1;
    auto* faceData = static_cast<rm::DWORD*>(std::malloc(words * sizeof(rm::DWORD)));
    // builderFace[k] is the document face that became builder face k.
    auto* builderFace =
        static_cast<uint32_t*>(std::malloc((faceCount > 0 ? faceCount : 1) * sizeof(uint32_t)));
    if (faceData == nullptr || builderFace == nullptr)
    {
        std::free(faceData);
        std::free(builderFace);
        return 1;
    }
    std::size_t w = 0;
    uint32_t added = 0;
    for (uint32_t i = 0; i < faceCount; ++i)
    {
        const FaceRecord& face = faces[i];
        if (face.cornerCount == 0)
        {
            continue;
        }
        faceData[w++] = face.cornerCount;
        for (uint32_t c = 0; c < face.cornerCount; ++c)
        {
            const uint32_t position = CornerVertex(face, c);
            faceData[w++] = split ? vertexSplit.Vertex(position, CornerTexCoord(i, c)) : position;
            if (withNormals)
            {
                const uint32_t normal = CornerNormal(i, c);
                faceData[w++] = normal == kNoCorner ? rm::D3DRMNONORMAL : normal;
            }
        }
        builderFace[added++] = i;
    }
    faceData[w] = 0;

    // Vertex array in document order (split vertices after), so face indices refer to it.
    const uint32_t builderVertices = split ? vertexSplit.Count() : vertexCount;
    auto* positions = static_cast<rm::D3DVECTOR*>(
        std::malloc((builderVertices > 0 ? builderVertices : 1) * sizeof(rm::D3DVECTOR)));
    auto* normalArray = static_cast<rm::D3DVECTOR*>(
        std::malloc((withNormals ? normalCount : 1) * sizeof(rm::D3DVECTOR)));
    if (positions == nullptr || normalArray == nullptr)
    {
        std::free(positions);
        std::free(normalArray);
        std::free(faceData);
        std::free(builderFace);
        return 1;
    }
    for (uint32_t v = 0; v < builderVertices; ++v)
    {
        const VertexRecord& p = vertices[split ? vertexSplit.PositionOf(v, vertexCount) : v];
        positions[v] = rm::D3DVECTOR{p.x, p.y, p.z};
    }
    for (uint32_t n = 0; withNormals && n < normalCount; ++n)
    {
        normalArray[n] = rm::D3DVECTOR{normals[n].x, normals[n].y, normals[n].z};
    }

    builder->ReserveSpace(builderVertices, withNormals ? normalCount : 0, faceCount);
    builder->AddFaces(builderVertices, positions, withNormals ? normalCount : 0,
                      withNormals ? normalArray : nullptr, faceData, nullptr);
    if (split)
    {
        // The file's v counts up from the image's bottom row; the builder's from its top.
        for (uint32_t v = 0; v < builderVertices; ++v)
        {
            const uint32_t t = vertexSplit.CoordinateOf(v);
            if (t != kNoCorner)
            {
                builder->SetTextureCoordinates(v, texCoords[t].u, 1.0f - texCoords[t].v);
            }
        }
    }
    builder->SetColorSource(rm::D3DRMCOLOR_FROMFACE);
    rm::IDirect3DRMFaceArray* faceArray = nullptr;
    builder->GetFaces(&faceArray);

    if (materials.count > 0 && faceArray != nullptr)
    {
        // Each material's texture is looked up when a face first uses it.
        std::unordered_map<const MaterialRecord*, rm::IDirect3DRMTexture3*> materialTextures;
        for (uint32_t k = 0; k < added; ++k)
        {
            const MaterialRecord* material = faces[builderFace[k]].material;
            if (material == nullptr)
            {
                continue;
            }
            rm::IDirect3DRMTexture3* texture = nullptr;
            if (textures != nullptr && material->textureMap[0] != '\0')
            {
                auto found = materialTextures.find(material);
                if (found == materialTextures.end())
                {
                    found = materialTextures.emplace(material, textures->Find(material->textureMap))
                                .first;
                }
                texture = found->second;
            }
            rm::IDirect3DRMFace* face = nullptr;
            if (!win::Failed(faceArray->GetElement(k, &face)) && face != nullptr)
            {
                face->SetColor(material->diffuseColor);
                if (texture != nullptr)
                {
                    face->SetTexture(texture);
                }
                face->Release();
            }
        }
    }
    if (faceArray != nullptr)
    {
        faceArray->Release();
    }
    std::free(positions);
    std::free(normalArray);
    std::free(faceData);
    std::free(builderFace);
    return 1;
}
