// Colour packing and vector helpers.
#include "platform/retained/Retained.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace rm;

TEST(Colour, PacksTruncatedBytesAndReadsBackWithTheByteFactor)
{
    struct Case
    {
        float r, g, b, a;
        D3DCOLOR packed;
    };
    // The bytes run alpha, red, green, blue from the top. Half of 255 is 127.5 and truncates to
    // 0x7F; 0.999 gives 254.7 and so 0xFE; 2 and -1 clamp to 0xFF and 0.
    const Case cases[] = {
        {1.0f, 1.0f, 1.0f, 1.0f, 0xFFFFFFFFu},
        {0.1f, 0.1f, 0.1f, 1.0f, 0xFF191919u}, // 25.5 truncates to 25
        {0.5f, 0.0f, 1.0f, 0.0f, 0x007F00FFu},
        {2.0f, -1.0f, 0.999f, 0.5f, 0x7FFF00FEu}, // clamped
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(D3DRMCreateColorRGBA(c.r, c.g, c.b, c.a), c.packed);
    }
    // Without an alpha argument the colour comes out opaque.
    EXPECT_EQ(D3DRMCreateColorRGB(0.0f, 0.0f, 0.0f), 0xFF000000u);
    const D3DCOLOR c = 0x80FF4001u;
    // The comparison is exact, so the getters have to multiply the byte by this very factor;
    // dividing by 255 could differ in the last bit.
    EXPECT_EQ(D3DRMColorGetRed(c), 255.0f * 0.003921569f);
    EXPECT_EQ(D3DRMColorGetGreen(c), 64.0f * 0.003921569f);
    EXPECT_EQ(D3DRMColorGetBlue(c), 1.0f * 0.003921569f);
    EXPECT_EQ(D3DRMColorGetAlpha(c), 128.0f * 0.003921569f);

    // Every byte survives reading out and packing again (the colour dialogs rely on it).
    for (DWORD b = 0; b < 256; ++b)
    {
        // The same byte goes into the four channels. Packing truncates, so a channel that read
        // back slightly too small could return as b - 1.
        const D3DCOLOR packed = (b << 24) | (b << 16) | (b << 8) | b;
        EXPECT_EQ(D3DRMCreateColorRGBA(D3DRMColorGetRed(packed), D3DRMColorGetGreen(packed),
                                       D3DRMColorGetBlue(packed), D3DRMColorGetAlpha(packed)),
                  packed);
    }
}

TEST(Vector, NormalizeAndCrossProduct)
{
    // A 3-4-5 triangle: the length is 5, giving 0.6 and 0.8.
    D3DVECTOR v{3, 0, 4};
    D3DRMVectorNormalize(&v);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);

    D3DVECTOR zero{0, 0, 0};
    // A zero vector has no length to divide by. The result must still be a unit vector, though the
    // test leaves its direction open.
    D3DRMVectorNormalize(&zero);
    EXPECT_FALSE(std::isnan(zero.x) || std::isnan(zero.y) || std::isnan(zero.z));
    EXPECT_FLOAT_EQ(D3DRMVectorModulus(&zero), 1.0f);

    // Left-handed: up x direction gives the camera's right.
    const D3DVECTOR up{0, 1, 0};
    const D3DVECTOR dir{0, 0, 1};
    D3DVECTOR right;
    // The x component is 1 * 1 - 0 * 0 = 1. Swapping the operands would give -1, the camera's
    // left.
    D3DRMVectorCrossProduct(&right, &up, &dir);
    EXPECT_FLOAT_EQ(right.x, 1.0f);
    EXPECT_FLOAT_EQ(right.y, 0.0f);
    EXPECT_FLOAT_EQ(right.z, 0.0f);
}

TEST(Vector, RotationSenseAboutEachAxis)
{
    // A quarter turn: +Y takes +Z to +X, +X takes +Y to +Z, +Z takes +X to +Y.
    struct Case
    {
        D3DVECTOR axis, in, out;
    };
    // The float is not exactly a quarter turn, so components that should be zero come out tiny;
    // hence the tolerance below.
    const float q = 1.5707964f;
    const Case cases[] = {
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases)
    {
        D3DVECTOR r;
        D3DRMVectorRotate(&r, &c.in, &c.axis, q);
        EXPECT_NEAR(r.x, c.out.x, 1e-6);
        EXPECT_NEAR(r.y, c.out.y, 1e-6);
        EXPECT_NEAR(r.z, c.out.z, 1e-6);
    }
}

TEST(Quaternion, SlerpHalfwayTakesTheShorterArc)
{
    const D3DVECTOR y{0, 1, 0};
    D3DRMQUATERNION a, b, mid, negB;
    D3DRMQuaternionFromRotation(&a, &y, 0.0f);
    D3DRMQuaternionFromRotation(&b, &y, 1.0f);
    // A quaternion and its negative stand for the same rotation, so both targets must lead to the
    // same halfway pose.
    negB = {-b.s, {-b.v.x, -b.v.y, -b.v.z}};
    for (const D3DRMQUATERNION* target : {&b, &negB})
    {
        // The dot product of a and b is cos 0.5, about 0.88, and with negB it is -0.88. Slerp has
        // to flip one side on a negative dot product, or it would go the long way round and miss
        // the half-radian turn.
        D3DRMQuaternionSlerp(&mid, &a, target, 0.5f);
        D3DRMQUATERNION expected;
        D3DRMQuaternionFromRotation(&expected, &y, 0.5f);
        EXPECT_NEAR(mid.s, expected.s, 1e-6);
        EXPECT_NEAR(mid.v.y, expected.v.y, 1e-6);
    }
}
