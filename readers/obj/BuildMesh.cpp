// readers/obj: MeshDocument::BuildMesh, the document's geometry handed to a mesh builder in one
// AddFaces call, faces coloured one by one from their material's diffuse colour and given its
// texture; the file's texture coordinates and normals go with them.
#include "platform/retained/Retained.h"
#include "readers/obj/MeshDocument.h"
#include "readers/obj/ModelTextures.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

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

// Faces between two page releases of the face tables.
constexpr uint32_t kReleaseStep = 1u << 16;

// The pages of a large table that a loop has read past, given back to the system (Linux) while
// the loop goes on, when the table is freed right after it anyway. Only whole pages inside the
// block go: the one holding its start stays, as the heap keeps its bookkeeping there.
class ConsumedPages
{
  public:
    ConsumedPages(const void* block, std::size_t bytes)
        : start(reinterpret_cast<std::uintptr_t>(block)), size(bytes)
    {
#if defined(__linux__)
        page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        released = (start + page) / page * page;
#endif
    }
    void Release(std::size_t consumed)
    {
#if defined(__linux__)
        if (start == 0 || size < kLargeTable || consumed > size)
        {
            return;
        }
        const std::uintptr_t end = (start + consumed) / page * page;
        if (end > released)
        {
            (void)madvise(reinterpret_cast<void*>(released), end - released, MADV_DONTNEED);
            released = end;
        }
#else
        (void)consumed;
#endif
    }

  private:
    static constexpr std::size_t kLargeTable = std::size_t{1} << 22;
    std::uintptr_t start;
    std::size_t size;
    std::uintptr_t page = 0;
    std::uintptr_t released = 0;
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
    // When releasing, builderFace[k] holds the face's material instead (1 + its place in
    // materialSlots, 0 for none), and the face tables' pages go back as the loop leaves them.
    std::vector<MaterialRecord*> materialSlots;
    std::unordered_map<const MaterialRecord*, uint32_t> slotOf;
    if (releaseTablesWhileBuilding)
    {
        for (PtrListNode* node = materials.head; node != nullptr; node = node->next)
        {
            slotOf.emplace(static_cast<MaterialRecord*>(node->data),
                           static_cast<uint32_t>(materialSlots.size()) + 1);
            materialSlots.push_back(static_cast<MaterialRecord*>(node->data));
        }
    }
    const MaterialRecord* lastMaterial = nullptr;
    uint32_t lastSlot = 0;
    ConsumedPages facePages(faces, std::size_t{faceCount} * sizeof(FaceRecord));
    ConsumedPages cornerPages(faceCorners, std::size_t{faceCornerRoom} * sizeof(FaceCornerRecord));
    std::size_t w = 0;
    uint32_t added = 0;
    for (uint32_t i = 0; i < faceCount; ++i)
    {
        if (releaseTablesWhileBuilding && i % kReleaseStep == 0)
        {
            facePages.Release(std::size_t{i} * sizeof(FaceRecord));
            cornerPages.Release(std::size_t{i < faceCornerRoom ? i : faceCornerRoom} *
                                sizeof(FaceCornerRecord));
        }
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
        if (releaseTablesWhileBuilding)
        {
            if (face.material != lastMaterial)
            {
                const auto found = slotOf.find(face.material);
                lastMaterial = face.material;
                lastSlot = found != slotOf.end() ? found->second : 0;
            }
            builderFace[added++] = lastSlot;
        }
        else
        {
            builderFace[added++] = i;
        }
    }
    faceData[w] = 0;
    const uint32_t documentVertices = vertexCount;
    const uint32_t facesTotal = faceCount;
    if (releaseTablesWhileBuilding)
    {
        FreeFaceTables();
    }

    // Vertex array in document order (split vertices after), so face indices refer to it.
    const uint32_t builderVertices = split ? vertexSplit.Count() : documentVertices;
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
        const VertexRecord& p = vertices[split ? vertexSplit.PositionOf(v, documentVertices) : v];
        positions[v] = rm::D3DVECTOR{p.x, p.y, p.z};
    }
    const uint32_t normalsGiven = withNormals ? normalCount : 0;
    for (uint32_t n = 0; n < normalsGiven; ++n)
    {
        normalArray[n] = rm::D3DVECTOR{normals[n].x, normals[n].y, normals[n].z};
    }
    if (releaseTablesWhileBuilding)
    {
        std::free(vertices);
        std::free(normals);
        vertices = nullptr;
        normals = nullptr;
        vertexCount = 0;
        verticesRead = 0;
        normalCount = 0;
        normalsRead = 0;
    }

    builder->ReserveSpace(builderVertices, normalsGiven, facesTotal);
    builder->AddFaces(builderVertices, positions, normalsGiven, withNormals ? normalArray : nullptr,
                      faceData, nullptr);
    // The builder holds its own copy now.
    std::free(positions);
    std::free(normalArray);
    std::free(faceData);
    positions = nullptr;
    normalArray = nullptr;
    faceData = nullptr;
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
            const MaterialRecord* material =
                releaseTablesWhileBuilding
                    ? (builderFace[k] != 0 ? materialSlots[builderFace[k] - 1] : nullptr)
                    : faces[builderFace[k]].material;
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
    std::free(builderFace);
    if (releaseTablesWhileBuilding)
    {
        FreeTables();
    }
    return 1;
}
