// platform/retained: 4x4 row-vector matrix arithmetic for frames and viewports.
#pragma once

#include "platform/retained/Retained.h"

namespace rm::internal
{

struct Mat4
{
    D3DVALUE m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    static Mat4 Identity() { return {}; }
    static Mat4 From(const D3DRMMATRIX4D src);
    void CopyTo(D3DRMMATRIX4D dst) const;

    static Mat4 Translation(D3DVALUE x, D3DVALUE y, D3DVALUE z);
    static Mat4 Scale(D3DVALUE x, D3DVALUE y, D3DVALUE z);
    // About a unit axis; the frames' rotation sense.
    static Mat4 Rotation(const D3DVECTOR& axis, D3DVALUE theta);

    D3DVECTOR TransformPoint(const D3DVECTOR& p) const;
    // The 3x3 part only.
    D3DVECTOR TransformDirection(const D3DVECTOR& d) const;
    D3DVECTOR Origin() const { return {m[3][0], m[3][1], m[3][2]}; }
    // The general inverse; a singular matrix gives the identity (and false).
    bool Inverse(Mat4& out) const;
};

// a * b: first a, then b.
Mat4 operator*(const Mat4& a, const Mat4& b);

} // namespace rm::internal
