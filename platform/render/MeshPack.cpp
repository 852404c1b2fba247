// platform/render: polygon geometry to interleaved vertices, grouped triangle indices and edges.
// Each face's colour rides on the first vertex of its triangles (the fan apex).
// Shared vertices and edges are found through per-position chains instead of hash maps, so
// packing a million faces makes a handful of allocations.
#include "platform/render/MeshPack.h"

#include "platform/render/RowMath.h"

#include <algorithm>
#include <cmath>
#include <meshoptimizer.h>

namespace render
{

namespace
{

struct Vec3
{
    float x, y, z;
};

float Length(Vec3 a)
{
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}

Vec3 Position(const Geometry& g, uint32_t index)
{
    const float* p = g.positions.data() + static_cast<size_t>(index) * 3;
    return {p[0], p[1], p[2]};
}

bool FaceValid(const Geometry& g, const Face& face, size_t positionCount, size_t normalCount)
{
    if (face.cornerCount < 3 || face.firstCorner > g.corners.size() ||
        face.cornerCount > g.corners.size() - face.firstCorner)
    {
        return false;
    }
    for (uint32_t i = 0; i < face.cornerCount; ++i)
    {
        const Corner& c = g.corners[face.firstCorner + i];
        if (c.position >= positionCount || (c.normal != kNoIndex && c.normal >= normalCount))
        {
            return false;
        }
    }
    return true;
}

// The face normal: (v1 - v0) x (v2 - v0) normalised, or Newell's normal of the whole polygon
// when the first three corners are in a line. Zero for a degenerate polygon.
Vec3 FaceNormal(const Geometry& g, const Face& face)
{
    const Corner* c = g.corners.data() + face.firstCorner;
    const Vec3 v0 = Position(g, c[0].position);
    Vec3 n = Cross(Difference(Position(g, c[1].position), v0),
                   Difference(Position(g, c[2].position), v0));
    float length = Length(n);
    if (length <= 1e-20f)
    {
        n = {0, 0, 0};
        for (uint32_t i = 0; i < face.cornerCount; ++i)
        {
            const Vec3 a = Position(g, c[i].position);
            const Vec3 b = Position(g, c[(i + 1) % face.cornerCount].position);
            // Newell's terms, negated to match the (v1 - v0) x (v2 - v0) orientation.
            n.x -= (a.y - b.y) * (a.z + b.z);
            n.y -= (a.z - b.z) * (a.x + b.x);
            n.z -= (a.x - b.x) * (a.y + b.y);
        }
        length = Length(n);
        if (length <= 1e-20f)
        {
            return {0, 0, 0};
        }
    }
    return {n.x / length, n.y / length, n.z / length};
}

// Chains of items keyed by position index: head[position] -> item -> next[item] -> ...
struct PositionChains
{
    std::vector<uint32_t> head;
    std::vector<uint32_t> next;

    void Reset(size_t positions, size_t expectedItems)
    {
        head.assign(positions, kNoIndex);
        next.clear();
        next.reserve(expectedItems);
    }
    uint32_t Add(uint32_t position)
    {
        const auto item = static_cast<uint32_t>(next.size());
        next.push_back(head[position]);
        head[position] = item;
        return item;
    }
};

} // namespace

int PackGeometry(const Geometry& g, PackedMesh& out)
{
    out = PackedMesh{};
    const size_t positionCount = g.positions.size() / 3;
    const size_t normalCount = g.normals.size() / 3;
    const bool hasUv = g.texCoords.size() / 2 >= positionCount;
    if (positionCount >= kNoIndex || g.corners.size() >= kNoIndex)
    {
        return 0;
    }

    // Phase 1: validity, face normals and the smoothed normal of every position (unless given).
    // Without vertex normals every corner lacking a given one takes +Z, as an all-zero sum does.
    const bool smoothGiven = g.smoothNormals.size() >= positionCount * 3 || !g.vertexNormals;
    std::vector<uint8_t> valid(g.faces.size(), 0);
    std::vector<Vec3> smooth(positionCount, Vec3{0, 0, 0});
    size_t triangleCount = 0;
    size_t cornerTotal = 0;
    for (size_t f = 0; f < g.faces.size(); ++f)
    {
        const Face& face = g.faces[f];
        if (!FaceValid(g, face, positionCount, normalCount))
        {
            ++out.skippedFaces;
            continue;
        }
        valid[f] = 1;
        triangleCount += face.cornerCount - 2;
        cornerTotal += face.cornerCount;
        if (smoothGiven)
        {
            continue;
        }
        const Vec3 n = FaceNormal(g, face);
        for (uint32_t i = 0; i < face.cornerCount; ++i)
        {
            Vec3& s = smooth[g.corners[face.firstCorner + i].position];
            s = {s.x + n.x, s.y + n.y, s.z + n.z};
        }
    }
    if (smoothGiven && g.vertexNormals)
    {
        for (size_t i = 0; i < positionCount; ++i)
        {
            const float* n = g.smoothNormals.data() + i * 3;
            smooth[i] = {n[0], n[1], n[2]};
        }
    }
    for (Vec3& s : smooth)
    {
        const float length = Length(s);
        s = length > 1e-20f ? Vec3{s.x / length, s.y / length, s.z / length} : Vec3{0, 0, 1};
    }
    if (triangleCount * 3 + cornerTotal * 2 >= kNoIndex)
    {
        return 0;
    }

    // Phase 2: ranges. Faces are grouped by (texture, transparent); meshes have few of each.
    std::vector<uint32_t> faceRange(g.faces.size(), 0);
    std::vector<uint32_t> rangeTriangles;
    uint32_t lastRange = 0;
    bool anyFace = false;
    bool singleColor = true;
    for (size_t f = 0; f < g.faces.size(); ++f)
    {
        if (!valid[f])
        {
            continue;
        }
        const Face& face = g.faces[f];
        const bool transparent = (face.color >> 24) < 255;
        uint32_t r = lastRange < out.ranges.size() &&
                             out.ranges[lastRange].texture == face.texture &&
                             out.ranges[lastRange].transparent == transparent
                         ? lastRange
                         : 0;
        while (r < out.ranges.size() &&
               (out.ranges[r].texture != face.texture || out.ranges[r].transparent != transparent))
        {
            ++r;
        }
        if (r == out.ranges.size())
        {
            out.ranges.push_back({face.texture, transparent, 0, 0});
            rangeTriangles.push_back(0);
        }
        faceRange[f] = r;
        lastRange = r;
        if (!anyFace)
        {
            out.color = face.color;
            anyFace = true;
        }
        singleColor = singleColor && face.color == out.color;
        rangeTriangles[r] += face.cornerCount - 2;
    }
    out.singleColor = anyFace && singleColor;
    // Opaque ranges first, so transparent ones are drawn after everything they may cover.
    std::vector<uint32_t> order(out.ranges.size());
    for (uint32_t r = 0; r < order.size(); ++r)
    {
        order[r] = r;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b)
                     { return !out.ranges[a].transparent && out.ranges[b].transparent; });
    std::vector<uint32_t> cursor(out.ranges.size());
    uint32_t first = 0;
    for (uint32_t r : order)
    {
        out.ranges[r].firstIndex = first;
        out.ranges[r].indexCount = rangeTriangles[r] * 3;
        cursor[r] = first;
        first += out.ranges[r].indexCount;
    }

    // Phase 3: vertices (shared per position, normal and colour), triangles and edges.
    out.vertices.reserve(positionCount + positionCount / 4);
    out.indices.resize(triangleCount * 3);
    PositionChains vertexChains;
    vertexChains.Reset(positionCount, positionCount + positionCount / 4);
    std::vector<uint32_t> chainVertex; // chain item -> vertex index
    chainVertex.reserve(positionCount + positionCount / 4);
    PositionChains edgeChains;
    std::vector<uint32_t> edgeOther; // chain item -> the edge's higher position
    std::vector<uint32_t> edges;
    if (g.edges)
    {
        edgeChains.Reset(positionCount, cornerTotal / 2 + 1);
        edgeOther.reserve(cornerTotal / 2 + 1);
        edges.reserve(cornerTotal + 2);
    }
    std::vector<uint32_t> faceVertices;
    // Per vertex: 1 once a face took it as its apex, whose colour it then carries. The shaders
    // read the face colour flat from each triangle's first vertex, so vertices are shared by
    // faces of any colours and a copy is made only when every corner is already taken.
    std::vector<uint8_t> claimed;
    claimed.reserve(positionCount + positionCount / 4);

    for (size_t f = 0; f < g.faces.size(); ++f)
    {
        if (!valid[f])
        {
            continue;
        }
        const Face& face = g.faces[f];
        faceVertices.clear();
        for (uint32_t i = 0; i < face.cornerCount; ++i)
        {
            const Corner& c = g.corners[face.firstCorner + i];
            Vec3 n = smooth[c.position];
            if (c.normal != kNoIndex)
            {
                const float* ns = g.normals.data() + static_cast<size_t>(c.normal) * 3;
                const Vec3 given{ns[0], ns[1], ns[2]};
                const float length = Length(given);
                if (length > 1e-20f)
                {
                    n = {given.x / length, given.y / length, given.z / length};
                }
            }
            uint32_t found = kNoIndex;
            for (uint32_t item = vertexChains.head[c.position]; item != kNoIndex;
                 item = vertexChains.next[item])
            {
                const PackedVertex& candidate = out.vertices[chainVertex[item]];
                if (candidate.normal[0] == n.x && candidate.normal[1] == n.y &&
                    candidate.normal[2] == n.z)
                {
                    found = chainVertex[item];
                    break;
                }
            }
            if (found == kNoIndex)
            {
                PackedVertex pv{};
                const Vec3 p = Position(g, c.position);
                pv.position[0] = p.x;
                pv.position[1] = p.y;
                pv.position[2] = p.z;
                pv.normal[0] = n.x;
                pv.normal[1] = n.y;
                pv.normal[2] = n.z;
                if (hasUv)
                {
                    pv.uv[0] = g.texCoords[static_cast<size_t>(c.position) * 2];
                    pv.uv[1] = g.texCoords[static_cast<size_t>(c.position) * 2 + 1];
                }
                pv.color = face.color;
                found = static_cast<uint32_t>(out.vertices.size());
                out.vertices.push_back(pv);
                vertexChains.Add(c.position);
                chainVertex.push_back(found);
                claimed.push_back(0);
            }
            faceVertices.push_back(found);
        }

        // The apex: a corner whose vertex already carries this colour, else one that carries
        // none yet, else a copy of the first corner's vertex made for this face.
        uint32_t apex = kNoIndex;
        for (uint32_t i = 0; i < face.cornerCount && apex == kNoIndex; ++i)
        {
            const uint32_t v = faceVertices[i];
            if (claimed[v] && out.vertices[v].color == face.color)
            {
                apex = i;
            }
        }
        for (uint32_t i = 0; i < face.cornerCount && apex == kNoIndex; ++i)
        {
            if (!claimed[faceVertices[i]])
            {
                apex = i;
            }
        }
        if (apex == kNoIndex)
        {
            out.vertices.push_back(out.vertices[faceVertices[0]]);
            claimed.push_back(0);
            faceVertices[0] = static_cast<uint32_t>(out.vertices.size() - 1);
            apex = 0;
        }
        claimed[faceVertices[apex]] = 1;
        out.vertices[faceVertices[apex]].color = face.color;

        // Fan triangles from the apex into the face's range.
        uint32_t& at = cursor[faceRange[f]];
        const uint32_t n = face.cornerCount;
        for (uint32_t i = 1; i + 1 < n; ++i)
        {
            out.indices[at++] = faceVertices[apex];
            out.indices[at++] = faceVertices[(apex + i) % n];
            out.indices[at++] = faceVertices[(apex + i + 1) % n];
        }

        // Polygon edges, each once whichever faces share it.
        for (uint32_t i = 0; g.edges && i < face.cornerCount; ++i)
        {
            const uint32_t j = (i + 1) % face.cornerCount;
            uint32_t a = g.corners[face.firstCorner + i].position;
            uint32_t b = g.corners[face.firstCorner + j].position;
            if (a == b)
            {
                continue;
            }
            uint32_t va = faceVertices[i];
            uint32_t vb = faceVertices[j];
            if (a > b)
            {
                std::swap(a, b);
                std::swap(va, vb);
            }
            bool seen = false;
            for (uint32_t item = edgeChains.head[a]; item != kNoIndex; item = edgeChains.next[item])
            {
                if (edgeOther[item] == b)
                {
                    seen = true;
                    break;
                }
            }
            if (!seen)
            {
                edgeChains.Add(a);
                edgeOther.push_back(b);
                edges.push_back(va);
                edges.push_back(vb);
            }
        }
    }

    // Phase 4: edges after the triangles; centroids of transparent triangles for sorting.
    out.edgeFirst = static_cast<uint32_t>(out.indices.size());
    out.edgeCount = static_cast<uint32_t>(edges.size());
    out.indices.insert(out.indices.end(), edges.begin(), edges.end());
    out.transparentFirst = out.edgeFirst;
    for (const TriangleRange& range : out.ranges)
    {
        if (range.transparent)
        {
            out.transparentFirst = std::min(out.transparentFirst, range.firstIndex);
        }
    }
    out.transparentCentroids.reserve(out.edgeFirst - out.transparentFirst);
    for (uint32_t i = out.transparentFirst; i < out.edgeFirst; i += 3)
    {
        for (int axis = 0; axis < 3; ++axis)
        {
            const float sum = out.vertices[out.indices[i]].position[axis] +
                              out.vertices[out.indices[i + 1]].position[axis] +
                              out.vertices[out.indices[i + 2]].position[axis];
            out.transparentCentroids.push_back(sum / 3.0f);
        }
    }
    return 1;
}

void OptimizeTriangleOrder(uint32_t* indices, size_t indexCount, size_t vertexCount)
{
    if (indices == nullptr || indexCount < 3 * 64 || indexCount % 3 != 0)
    {
        return; // too small to matter
    }
    std::vector<uint32_t> scratch(indices, indices + indexCount);
    // The FIFO variant: a third of the time of the full optimiser, and fewer shader runs on
    // llvmpipe here (a cache size of 32 measured best).
    meshopt_optimizeVertexCacheFifo(indices, scratch.data(), indexCount, vertexCount, 32);
}

} // namespace render
