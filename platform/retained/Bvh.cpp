// platform/retained: BVH build (median split of centroids along the widest axis) and traversal.
#include "platform/retained/Bvh.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rm::internal
{

namespace
{
constexpr uint32_t kLeafSize = 4;

struct Prim
{
    float centroid[3];
    float lo[3];
    float hi[3];
    uint32_t index;
};
} // namespace

void Bvh::Build(std::span<const float> positions, std::span<const uint32_t> triangles)
{
    nodes.clear();
    tris.clear();
    order.clear();
    const size_t count = triangles.size() / 3;
    if (count == 0)
    {
        return;
    }
    std::vector<Prim> prims(count);
    for (size_t i = 0; i < count; ++i)
    {
        Prim& p = prims[i];
        p.index = static_cast<uint32_t>(i);
        for (int a = 0; a < 3; ++a)
        {
            p.lo[a] = std::numeric_limits<float>::max();
            p.hi[a] = -std::numeric_limits<float>::max();
        }
        for (int c = 0; c < 3; ++c)
        {
            const float* v = &positions[size_t(triangles[i * 3 + c]) * 3];
            for (int a = 0; a < 3; ++a)
            {
                p.lo[a] = std::min(p.lo[a], v[a]);
                p.hi[a] = std::max(p.hi[a], v[a]);
            }
        }
        for (int a = 0; a < 3; ++a)
        {
            // Sorting needs a strict order: a NaN (from a damaged file) would break it.
            const float c = 0.5f * (p.lo[a] + p.hi[a]);
            p.centroid[a] = std::isfinite(c) ? c : 0.0f;
        }
    }

    nodes.reserve(2 * count / kLeafSize + 1);
    struct Task
    {
        uint32_t node;
        uint32_t begin;
        uint32_t end;
    };
    std::vector<Task> stack;
    nodes.push_back({});
    stack.push_back({0, 0, static_cast<uint32_t>(count)});
    while (!stack.empty())
    {
        const Task task = stack.back();
        stack.pop_back();
        float lo[3], hi[3], clo[3], chi[3];
        for (int a = 0; a < 3; ++a)
        {
            lo[a] = clo[a] = std::numeric_limits<float>::max();
            hi[a] = chi[a] = -std::numeric_limits<float>::max();
        }
        for (uint32_t i = task.begin; i < task.end; ++i)
        {
            for (int a = 0; a < 3; ++a)
            {
                lo[a] = std::min(lo[a], prims[i].lo[a]);
                hi[a] = std::max(hi[a], prims[i].hi[a]);
                clo[a] = std::min(clo[a], prims[i].centroid[a]);
                chi[a] = std::max(chi[a], prims[i].centroid[a]);
            }
        }
        Node& node = nodes[task.node];
        std::copy(lo, lo + 3, node.lo);
        std::copy(hi, hi + 3, node.hi);
        const uint32_t n = task.end - task.begin;
        int axis = 0;
        for (int a = 1; a < 3; ++a)
        {
            if (chi[a] - clo[a] > chi[axis] - clo[axis])
            {
                axis = a;
            }
        }
        if (n <= kLeafSize || !(chi[axis] > clo[axis]))
        {
            node.first = task.begin;
            node.count = n;
            continue;
        }
        const uint32_t mid = task.begin + n / 2;
        std::nth_element(prims.begin() + task.begin, prims.begin() + mid, prims.begin() + task.end,
                         [axis](const Prim& x, const Prim& y)
                         { return x.centroid[axis] < y.centroid[axis]; });
        // The children sit side by side: an inner node names the right one, the left is just
        // before it.
        const uint32_t left = static_cast<uint32_t>(nodes.size());
        nodes.push_back({});
        const uint32_t right = static_cast<uint32_t>(nodes.size());
        nodes.push_back({});
        nodes[task.node].first = right;
        nodes[task.node].count = 0;
        stack.push_back({right, mid, task.end});
        stack.push_back({left, task.begin, mid});
    }
    tris.resize(count * 3);
    order.resize(count);
    for (size_t i = 0; i < count; ++i)
    {
        const uint32_t src = prims[i].index;
        order[i] = src;
        tris[i * 3 + 0] = triangles[size_t(src) * 3 + 0];
        tris[i * 3 + 1] = triangles[size_t(src) * 3 + 1];
        tris[i * 3 + 2] = triangles[size_t(src) * 3 + 2];
    }
}

namespace
{
bool RayBox(const float lo[3], const float hi[3], const float origin[3], const float inv[3],
            float tMax, float& tEnter)
{
    float t0 = 0.0f;
    float t1 = tMax;
    for (int a = 0; a < 3; ++a)
    {
        float tn = (lo[a] - origin[a]) * inv[a];
        float tf = (hi[a] - origin[a]) * inv[a];
        if (tn > tf)
        {
            std::swap(tn, tf);
        }
        // NaN (0 * inf on a slab edge) leaves the interval unchanged.
        t0 = tn > t0 ? tn : t0;
        t1 = tf < t1 ? tf : t1;
        if (t0 > t1)
        {
            return false;
        }
    }
    tEnter = t0;
    return true;
}

// Moller-Trumbore, both sides.
bool RayTriangle(const float* v0, const float* v1, const float* v2, const float origin[3],
                 const float dir[3], float& t)
{
    const double e1[3] = {double(v1[0]) - v0[0], double(v1[1]) - v0[1], double(v1[2]) - v0[2]};
    const double e2[3] = {double(v2[0]) - v0[0], double(v2[1]) - v0[1], double(v2[2]) - v0[2]};
    const double p[3] = {dir[1] * e2[2] - dir[2] * e2[1], dir[2] * e2[0] - dir[0] * e2[2],
                         dir[0] * e2[1] - dir[1] * e2[0]};
    const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    if (std::fabs(det) < 1e-20)
    {
        return false;
    }
    const double invDet = 1.0 / det;
    const double s[3] = {double(origin[0]) - v0[0], double(origin[1]) - v0[1],
                         double(origin[2]) - v0[2]};
    const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * invDet;
    if (u < 0.0 || u > 1.0)
    {
        return false;
    }
    const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2],
                         s[0] * e1[1] - s[1] * e1[0]};
    const double v = (dir[0] * q[0] + dir[1] * q[1] + dir[2] * q[2]) * invDet;
    if (v < 0.0 || u + v > 1.0)
    {
        return false;
    }
    const double tt = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * invDet;
    if (!(tt > 0.0))
    {
        return false;
    }
    t = static_cast<float>(tt);
    return true;
}
} // namespace

bool Bvh::Intersect(std::span<const float> positions, const float origin[3], const float dir[3],
                    RayHit& hit) const
{
    if (nodes.empty())
    {
        return false;
    }
    float inv[3];
    for (int a = 0; a < 3; ++a)
    {
        inv[a] = 1.0f / dir[a]; // +-inf for axis-parallel rays, handled by the slab test
    }
    float best = std::numeric_limits<float>::infinity();
    bool found = false;
    uint32_t stack[64];
    int top = 0;
    stack[top++] = 0;
    while (top > 0)
    {
        const Node& node = nodes[stack[--top]];
        float tEnter;
        if (!RayBox(node.lo, node.hi, origin, inv, best, tEnter))
        {
            continue;
        }
        if (node.count > 0)
        {
            for (uint32_t i = node.first; i < node.first + node.count; ++i)
            {
                const float* v0 = &positions[size_t(tris[i * 3 + 0]) * 3];
                const float* v1 = &positions[size_t(tris[i * 3 + 1]) * 3];
                const float* v2 = &positions[size_t(tris[i * 3 + 2]) * 3];
                float t;
                if (RayTriangle(v0, v1, v2, origin, dir, t) && t < best)
                {
                    best = t;
                    hit.t = t;
                    hit.triangle = order[i];
                    found = true;
                }
            }
            continue;
        }
        const uint32_t left = node.first - 1;
        const uint32_t right = node.first;
        if (top + 2 > 64)
        {
            continue; // cannot happen with median splits (depth ~ log2 of the count)
        }
        stack[top++] = right;
        stack[top++] = left;
    }
    return found;
}

} // namespace rm::internal
