// The pick hierarchy finds the same nearest triangle as testing every triangle.
#include "platform/retained/Bvh.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>

using rm::internal::Bvh;
using rm::internal::RayHit;

namespace
{
// Nearest t > 0 over all triangles, both sides (the reference the hierarchy must match).
bool BruteForce(const std::vector<float>& p, const std::vector<uint32_t>& tris, const float o[3],
                const float d[3], float& best)
{
    // With no hit the function returns false and leaves best at infinity, so callers must look at
    // the result before using the distance.
    bool found = false;
    best = INFINITY;
    // Writing the bound as i + 2 < size keeps an empty index list from wrapping around and ignores
    // an incomplete triple at the end.
    for (size_t i = 0; i + 2 < tris.size(); i += 3)
    {
        const float* a = &p[tris[i] * 3];
        const float* b = &p[tris[i + 1] * 3];
        const float* c = &p[tris[i + 2] * 3];
        const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // This is the Möller-Trumbore test: q is d x e2, and det is its dot product with e1.
        // Solving in double keeps rounding in the reference well below the tolerance used for the
        // comparison.
        const double q[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2],
                             d[0] * e2[1] - d[1] * e2[0]};
        const double det = e1[0] * q[0] + e1[1] * q[1] + e1[2] * q[2];
        // A determinant near zero means the ray runs parallel to the triangle or the triangle has
        // no area, and the divisions below would blow up. Taking the absolute value lets both
        // signs through, which is what makes back faces count.
        if (std::fabs(det) < 1e-20)
        {
            continue;
        }
        const double s[3] = {o[0] - a[0], o[1] - a[1], o[2] - a[2]};
        const double u = (s[0] * q[0] + s[1] * q[1] + s[2] * q[2]) / det;
        const double r[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2],
                             s[0] * e1[1] - s[1] * e1[0]};
        const double v = (d[0] * r[0] + d[1] * r[1] + d[2] * r[2]) / det;
        const double t = (e2[0] * r[0] + e2[1] * r[1] + e2[2] * r[2]) / det;
        // Points exactly on an edge or corner count as hits. The strict t < best keeps the first
        // of two equally near triangles, which does not matter here because distances are
        // compared, not triangle indices.
        if (u >= 0 && v >= 0 && u + v <= 1 && t > 0 && t < best)
        {
            best = static_cast<float>(t);
            found = true;
        }
    }
    return found;
}
} // namespace

TEST(Bvh, NearestHitMatchesTestingEveryTriangle)
{
    // A cloud of small random triangles, some sharing vertices, rays from all directions.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // The sizes go from a single triangle, where there is nothing to split, up to a cloud large
    // enough to need a real hierarchy.
    for (int triangleCount : {1, 5, 37, 2000})
    {
        std::vector<float> p;
        std::vector<uint32_t> tris;
        for (int i = 0; i < triangleCount; ++i)
        {
            const float cx = unit(random), cy = unit(random), cz = unit(random);
            for (int k = 0; k < 3; ++k)
            {
                p.insert(p.end(), {cx + 0.2f * unit(random), cy + 0.2f * unit(random),
                                   cz + 0.2f * unit(random)});
                // The vertex was just appended, so its index is the vertex count minus one: after
                // the first insert p holds 3 floats and the index is 0.
                tris.push_back(static_cast<uint32_t>(p.size() / 3 - 1));
            }
        }
        Bvh bvh;
        bvh.Build(p, tris);
        int hits = 0;
        for (int r = 0; r < 300; ++r)
        {
            const float o[3] = {3 * unit(random), 3 * unit(random), 3 * unit(random)};
            // Aimed near the cloud, axis-parallel now and then.
            float d[3] = {unit(random) - o[0] / 3, unit(random) - o[1] / 3,
                          unit(random) - o[2] / 3};
            if (r % 10 == 0)
            {
                // Two zero components are the hard case for box tests that divide by the
                // direction. The z sign points the ray from its origin towards the plane z = 0,
                // where the cloud lies.
                d[0] = d[1] = 0;
                d[2] = o[2] > 0 ? -1.0f : 1.0f;
            }
            float expected = 0;
            const bool want = BruteForce(p, tris, o, d, expected);
            RayHit hit;
            const bool got = bvh.Intersect(p, o, d, hit);
            // A mismatch ends the test here, since comparing distances would mean nothing when one
            // side found no hit.
            ASSERT_EQ(got, want) << "triangles " << triangleCount << " ray " << r;
            if (want)
            {
                ++hits;
                // The allowed error is absolute up to t = 1 and relative beyond it, so t = 3 may
                // differ by 3e-4. The direction is not normalised, so t counts lengths of d.
                EXPECT_NEAR(hit.t, expected, 1e-4f * std::max(1.0f, expected));
            }
        }
        // With 1 or 5 triangles all 300 rays may miss, so hits are demanded just for 37 and 2000.
        // Without this check a run of nothing but misses would pass.
        if (triangleCount > 30)
        {
            EXPECT_GT(hits, 0) << triangleCount; // the rays did meet the cloud
        }
    }
}
