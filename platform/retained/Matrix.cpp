// platform/retained: 4x4 row-vector matrix arithmetic.
#include "platform/retained/Matrix.h"

#include "platform/render/RowMath.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace rm::internal
{

Mat4 Mat4::From(const D3DRMMATRIX4D src)
{
    Mat4 r;
    // The size has to come from r.m: src is an array parameter and so really a pointer, whose
    // sizeof would cover only a few bytes.
    std::memcpy(r.m, src, sizeof(r.m));
    return r;
}

void Mat4::CopyTo(D3DRMMATRIX4D dst) const
{
    std::memcpy(dst, m, sizeof(m));
}

Mat4 Mat4::Translation(D3DVALUE x, D3DVALUE y, D3DVALUE z)
{
    Mat4 r;
    // Row vectors pick up the offset from the last row: (1, 2, 3) through Translation(10, 0, 0)
    // becomes (11, 2, 3).
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][2] = z;
    return r;
}

Mat4 Mat4::Scale(D3DVALUE x, D3DVALUE y, D3DVALUE z)
{
    Mat4 r;
    r.m[0][0] = x;
    r.m[1][1] = y;
    r.m[2][2] = z;
    return r;
}

Mat4 Mat4::Rotation(const D3DVECTOR& axis, D3DVALUE theta)
{
    D3DRMQUATERNION q;
    D3DRMQuaternionFromRotation(&q, &axis, theta);
    Mat4 r;
    D3DRMMatrixFromQuaternion(r.m, &q);
    return r;
}

D3DVECTOR Mat4::TransformPoint(const D3DVECTOR& p) const
{
    // The point counts as having w = 1, so row 3 is added in full; the fourth column is not read
    // and nothing is divided by w.
    return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
            p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
            p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
}

D3DVECTOR Mat4::TransformDirection(const D3DVECTOR& d) const
{
    return {d.x * m[0][0] + d.y * m[1][0] + d.z * m[2][0],
            d.x * m[0][1] + d.y * m[1][1] + d.z * m[2][1],
            d.x * m[0][2] + d.y * m[1][2] + d.z * m[2][2]};
}

Mat4 operator*(const Mat4& a, const Mat4& b)
{
    // Summed in double: world matrices are chains of these products.
    Mat4 r;
    render::MultiplyRowMajor<double>(&a.m[0][0], &b.m[0][0], &r.m[0][0]);
    return r;
}

bool Mat4::Inverse(Mat4& out) const
{
    // Gauss-Jordan with partial pivoting, in double.
    double a[4][8];
    // The left half starts as this matrix, the right half as the identity. The row steps that turn
    // the left into the identity turn the right into the inverse.
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 4; ++j)
        {
            a[i][j] = m[i][j];
            a[i][j + 4] = (i == j) ? 1.0 : 0.0;
        }
    }
    for (int col = 0; col < 4; ++col)
    {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
        {
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
            {
                pivot = r;
            }
        }
        // The negated comparison also sends a NaN pivot down the singular path.
        if (!(std::fabs(a[pivot][col]) > 1e-30))
        {
            out = Mat4::Identity();
            return false;
        }
        if (pivot != col)
        {
            for (int j = 0; j < 8; ++j)
            {
                std::swap(a[pivot][j], a[col][j]);
            }
        }
        // Taken before the loop, which overwrites a[col][col].
        const double inv = 1.0 / a[col][col];
        for (int j = 0; j < 8; ++j)
        {
            a[col][j] *= inv;
        }
        for (int r = 0; r < 4; ++r)
        {
            if (r != col && a[r][col] != 0.0)
            {
                // A copy is needed, as the loop clears a[r][col] on its way.
                const double f = a[r][col];
                for (int j = 0; j < 8; ++j)
                {
                    a[r][j] -= f * a[col][j];
                }
            }
        }
    }
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 4; ++j)
        {
            // m was read in full at the start, so out may be this very matrix.
            out.m[i][j] = static_cast<float>(a[i][j + 4]);
        }
    }
    return true;
}

} // namespace rm::internal
