// Shared helpers of the retained-mode tests: a root, builders from literal geometry, vector checks.
#pragma once

#include "platform/retained/Retained.h"

#include <cmath>
#include <gtest/gtest.h>
#include <initializer_list>
#include <source_location>
#include <vector>

namespace rmtest
{

using namespace rm;

// Every test starts and ends with the same number of live objects.
class RetainedTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        baseline = LiveObjectCount();
        ComPtr<IDirect3DRM> first;
        ASSERT_EQ(Direct3DRMCreate(first.Put()), D3DRM_OK);
        ASSERT_EQ(first->QueryInterface(IID_IDirect3DRM3, root.PutVoid()), D3DRM_OK);
    }
    void TearDown() override
    {
        root.Reset();
        EXPECT_EQ(LiveObjectCount(), baseline) << "objects leaked or released twice";
    }

    ComPtr<IDirect3DRMFrame3> Frame(IDirect3DRMFrame3* parent)
    {
        ComPtr<IDirect3DRMFrame3> f;
        EXPECT_EQ(root->CreateFrame(parent, f.Put()), D3DRM_OK);
        return f;
    }

    // A builder from vertices and face data (no normals).
    ComPtr<IDirect3DRMMeshBuilder3> Builder(std::vector<D3DVECTOR> vertices,
                                            std::vector<DWORD> faceData)
    {
        ComPtr<IDirect3DRMMeshBuilder3> b;
        EXPECT_EQ(root->CreateMeshBuilder(b.Put()), D3DRM_OK);
        EXPECT_EQ(b->AddFaces(static_cast<DWORD>(vertices.size()), vertices.data(), 0, nullptr,
                              faceData.data(), nullptr),
                  D3DRM_OK);
        return b;
    }

    // A square of side 2 centred on the origin in the plane z = 0, facing -z.
    ComPtr<IDirect3DRMMeshBuilder3> Square()
    {
        return Builder({{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}}, {4, 0, 1, 2, 3, 0});
    }

    ComPtr<IDirect3DRM3> root;
    long baseline = 0;
};

inline ::testing::AssertionResult VectorsNear(const char* aText, const char* bText,
                                              const D3DVECTOR& a, const D3DVECTOR& b)
{
    constexpr float kTolerance = 1e-4f;
    if (std::fabs(a.x - b.x) <= kTolerance && std::fabs(a.y - b.y) <= kTolerance &&
        std::fabs(a.z - b.z) <= kTolerance)
    {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << aText << " = (" << a.x << ", " << a.y << ", " << a.z << ") but " << bText << " = ("
           << b.x << ", " << b.y << ", " << b.z << ")";
}

// Reports the caller's line and both vectors.
inline void ExpectNear(const D3DVECTOR& actual, const D3DVECTOR& expected,
                       std::source_location at = std::source_location::current())
{
    ::testing::ScopedTrace trace(at.file_name(), static_cast<int>(at.line()), "ExpectNear");
    EXPECT_PRED_FORMAT2(VectorsNear, actual, expected);
}

} // namespace rmtest
