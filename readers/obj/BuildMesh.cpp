// readers/obj: MeshDocument::BuildMesh, the document's geometry handed to a mesh builder in one
// AddFaces call, faces coloured one by one from their material's diffuse colour.
#include "platform/retained/Retained.h"
#include "readers/obj/MeshDocument.h"

#include <cstdlib>
#include <cstring>

int MeshDocument::BuildMesh(rm::IDirect3DRMMeshBuilder3* builder)
{
    if (builder == nullptr)
    {
        return 1;
    }
    // Vertex array in document order, so face indices refer to it directly.
    auto* positions = static_cast<rm::D3DVECTOR*>(
        std::malloc((vertexCount > 0 ? vertexCount : 1) * sizeof(rm::D3DVECTOR)));
    // Face data: n, then n indices per face with corners, then 0. Worst case 5 words a face,
    // and one more for each corner after a face's fourth.
    const std::size_t words = static_cast<std::size_t>(faceCount) * 5 + moreCornerCount + 1;
    auto* faceData = static_cast<rm::DWORD*>(std::malloc(words * sizeof(rm::DWORD)));
    // builderFace[k] is the document face that became builder face k.
    auto* builderFace =
        static_cast<uint32_t*>(std::malloc((faceCount > 0 ? faceCount : 1) * sizeof(uint32_t)));
    if (positions == nullptr || faceData == nullptr || builderFace == nullptr)
    {
        std::free(positions);
        std::free(faceData);
        std::free(builderFace);
        return 1;
    }
    for (uint32_t i = 0; i < vertexCount; ++i)
    {
        positions[i] = rm::D3DVECTOR{vertices[i].x, vertices[i].y, vertices[i].z};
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
            faceData[w++] = CornerVertex(face, c);
        }
        builderFace[added++] = i;
    }
    faceData[w] = 0;

    builder->ReserveSpace(vertexCount, 0, faceCount);
    builder->AddFaces(vertexCount, positions, 0, nullptr, faceData, nullptr);
    builder->SetColorSource(rm::D3DRMCOLOR_FROMFACE);
    rm::ComPtr<rm::IDirect3DRMFaceArray> faceArray;
    builder->GetFaces(faceArray.Put());

    if (materials.count > 0 && faceArray)
    {
        for (uint32_t k = 0; k < added; ++k)
        {
            const MaterialRecord* material = faces[builderFace[k]].material;
            if (material == nullptr)
            {
                continue;
            }
            rm::ComPtr<rm::IDirect3DRMFace> face;
            if (!win::Failed(faceArray->GetElement(k, face.Put())) && face)
            {
                face->SetColor(material->diffuseColor);
            }
        }
    }
    std::free(positions);
    std::free(faceData);
    std::free(builderFace);
    return 1;
}
