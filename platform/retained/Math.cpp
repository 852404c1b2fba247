// platform/retained: colour packing, vector, quaternion and matrix helpers.
#include "platform/render/RowMath.h"
#include "platform/retained/Retained.h"

#include <cmath>

namespace rm
{

namespace
{
// The platform's byte-to-component factor, 1/255 rounded to single precision.
constexpr float kByteToUnit = 0.003921569f;

DWORD ComponentByte(D3DVALUE value)
{
    // NaN compares false both ways and ends up as 0.
    if (!(value > 0.0f))
    {
        return 0;
    }
    if (value >= 1.0f)
    {
        return 255;
    }
    return static_cast<DWORD>(value * 255.0f);
}
} // namespace

D3DCOLOR D3DRMCreateColorRGB(D3DVALUE red, D3DVALUE green, D3DVALUE blue)
{
    return D3DRMCreateColorRGBA(red, green, blue, 1.0f);
}

D3DCOLOR D3DRMCreateColorRGBA(D3DVALUE red, D3DVALUE green, D3DVALUE blue, D3DVALUE alpha)
{
    return (ComponentByte(alpha) << 24) | (ComponentByte(red) << 16) | (ComponentByte(green) << 8) |
           ComponentByte(blue);
}

D3DVALUE D3DRMColorGetRed(D3DCOLOR color)
{
    return static_cast<float>((color >> 16) & 0xFF) * kByteToUnit;
}
D3DVALUE D3DRMColorGetGreen(D3DCOLOR color)
{
    return static_cast<float>((color >> 8) & 0xFF) * kByteToUnit;
}
D3DVALUE D3DRMColorGetBlue(D3DCOLOR color)
{
    return static_cast<float>(color & 0xFF) * kByteToUnit;
}
D3DVALUE D3DRMColorGetAlpha(D3DCOLOR color)
{
    return static_cast<float>((color >> 24) & 0xFF) * kByteToUnit;
}

D3DVECTOR* D3DRMVectorAdd(D3DVECTOR* d, const D3DVECTOR* s1, const D3DVECTOR* s2)
{
    *d = {s1->x + s2->x, s1->y + s2->y, s1->z + s2->z};
    return d;
}

D3DVECTOR* D3DRMVectorSubtract(D3DVECTOR* d, const D3DVECTOR* s1, const D3DVECTOR* s2)
{
    *d = {s1->x - s2->x, s1->y - s2->y, s1->z - s2->z};
    return d;
}

D3DVECTOR* D3DRMVectorCrossProduct(D3DVECTOR* d, const D3DVECTOR* s1, const D3DVECTOR* s2)
{
    *d = render::Cross(*s1, *s2); // built whole before *d is written: d may be s1 or s2
    return d;
}

D3DVALUE D3DRMVectorDotProduct(const D3DVECTOR* s1, const D3DVECTOR* s2)
{
    return s1->x * s2->x + s1->y * s2->y + s1->z * s2->z;
}

D3DVALUE D3DRMVectorModulus(const D3DVECTOR* v)
{
    return std::sqrt(D3DRMVectorDotProduct(v, v));
}

D3DVECTOR* D3DRMVectorNormalize(D3DVECTOR* v)
{
    // Accumulated in double so that very small and very large vectors keep their direction.
    const double x = v->x;
    const double y = v->y;
    const double z = v->z;
    const double length = std::sqrt(x * x + y * y + z * z);
    if (!(length > 0.0) || !std::isfinite(length))
    {
        // A direction cannot be had: give a unit vector rather than NaN.
        *v = {1.0f, 0.0f, 0.0f};
        return v;
    }
    *v = {static_cast<float>(x / length), static_cast<float>(y / length),
          static_cast<float>(z / length)};
    return v;
}

D3DVECTOR* D3DRMVectorScale(D3DVECTOR* d, const D3DVECTOR* s, D3DVALUE factor)
{
    *d = {s->x * factor, s->y * factor, s->z * factor};
    return d;
}

D3DVECTOR* D3DRMVectorRotate(D3DVECTOR* r, const D3DVECTOR* v, const D3DVECTOR* axis,
                             D3DVALUE theta)
{
    D3DRMQUATERNION q;
    D3DRMQuaternionFromRotation(&q, axis, theta);
    D3DRMMATRIX4D m;
    D3DRMMatrixFromQuaternion(m, &q);
    const D3DVECTOR p = *v;
    *r = {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0],
          p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1],
          p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2]};
    return r;
}

D3DRMQUATERNION* D3DRMQuaternionFromRotation(D3DRMQUATERNION* q, const D3DVECTOR* axis,
                                             D3DVALUE theta)
{
    D3DVECTOR a = *axis;
    D3DRMVectorNormalize(&a);
    const float half = theta * 0.5f;
    const float s = std::sin(half);
    q->s = std::cos(half);
    q->v = {a.x * s, a.y * s, a.z * s};
    return q;
}

D3DRMQUATERNION* D3DRMQuaternionMultiply(D3DRMQUATERNION* q, const D3DRMQUATERNION* a,
                                         const D3DRMQUATERNION* b)
{
    // Hamilton product a * b: the rotation b first, then a.
    const D3DRMQUATERNION x = *a;
    const D3DRMQUATERNION y = *b;
    D3DVECTOR cross;
    D3DRMVectorCrossProduct(&cross, &x.v, &y.v);
    q->s = x.s * y.s - D3DRMVectorDotProduct(&x.v, &y.v);
    q->v = {x.s * y.v.x + y.s * x.v.x + cross.x, x.s * y.v.y + y.s * x.v.y + cross.y,
            x.s * y.v.z + y.s * x.v.z + cross.z};
    return q;
}

D3DRMQUATERNION* D3DRMQuaternionSlerp(D3DRMQUATERNION* q, const D3DRMQUATERNION* a,
                                      const D3DRMQUATERNION* b, D3DVALUE alpha)
{
    const D3DRMQUATERNION from = *a;
    D3DRMQUATERNION to = *b;
    double cosom = double(from.s) * to.s + double(from.v.x) * to.v.x + double(from.v.y) * to.v.y +
                   double(from.v.z) * to.v.z;
    if (cosom < 0.0)
    {
        // The other sign of the same rotation is nearer: take the shorter arc.
        cosom = -cosom;
        to = {-to.s, {-to.v.x, -to.v.y, -to.v.z}};
    }
    double k0 = 1.0 - alpha;
    double k1 = alpha;
    if (cosom < 0.9995)
    {
        const double omega = std::acos(cosom);
        const double sinom = std::sin(omega);
        k0 = std::sin((1.0 - alpha) * omega) / sinom;
        k1 = std::sin(alpha * omega) / sinom;
    }
    D3DRMQUATERNION r{static_cast<float>(k0 * from.s + k1 * to.s),
                      {static_cast<float>(k0 * from.v.x + k1 * to.v.x),
                       static_cast<float>(k0 * from.v.y + k1 * to.v.y),
                       static_cast<float>(k0 * from.v.z + k1 * to.v.z)}};
    // Nearly parallel keys were blended linearly: bring the result back to unit length.
    const double n = std::sqrt(double(r.s) * r.s + double(r.v.x) * r.v.x + double(r.v.y) * r.v.y +
                               double(r.v.z) * r.v.z);
    if (n > 0.0)
    {
        r = {float(r.s / n), {float(r.v.x / n), float(r.v.y / n), float(r.v.z / n)}};
    }
    *q = r;
    return q;
}

void D3DRMMatrixFromQuaternion(D3DRMMATRIX4D m, const D3DRMQUATERNION* q)
{
    // Row-vector, left-handed sense: a positive angle about +Y takes +Z towards +X
    // (x' = x cos + z sin, z' = -x sin + z cos).
    const float w = q->s;
    const float x = q->v.x;
    const float y = q->v.y;
    const float z = q->v.z;
    m[0][0] = 1 - 2 * (y * y + z * z);
    m[0][1] = 2 * (x * y + w * z);
    m[0][2] = 2 * (x * z - w * y);
    m[0][3] = 0;
    m[1][0] = 2 * (x * y - w * z);
    m[1][1] = 1 - 2 * (x * x + z * z);
    m[1][2] = 2 * (y * z + w * x);
    m[1][3] = 0;
    m[2][0] = 2 * (x * z + w * y);
    m[2][1] = 2 * (y * z - w * x);
    m[2][2] = 1 - 2 * (x * x + y * y);
    m[2][3] = 0;
    m[3][0] = 0;
    m[3][1] = 0;
    m[3][2] = 0;
    m[3][3] = 1;
}

} // namespace rm
