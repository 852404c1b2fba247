// platform/retained: interface identifiers. The values are this platform's own; only their
// distinctness matters to callers.
#include "platform/retained/Retained.h"

namespace rm
{

namespace
{
// Derives the identifiers from one pattern: the number is added to the first 32-bit field and the
// rest stays fixed, so 0x05 gives 0x56524D05. Two identifiers are equal exactly when their numbers
// are, so a new one needs an unused number; otherwise Query could answer for the wrong interface.
constexpr GUID MakeId(uint32_t n)
{
    return GUID{0x56524D00u + n, 0x7631, 0x4C56, {0x9A, 0x3E, 0x56, 0x49, 0x53, 0x54, 0x45, 0x4C}};
}
} // namespace

const IID IID_IUnknown = MakeId(0x00);
const IID IID_IDirect3DRMObject = MakeId(0x01);
const IID IID_IDirect3DRM = MakeId(0x02);
const IID IID_IDirect3DRM3 = MakeId(0x03);
const IID IID_IDirect3DRMVisual = MakeId(0x04);
const IID IID_IDirect3DRMFrame3 = MakeId(0x05);
const IID IID_IDirect3DRMMeshBuilder3 = MakeId(0x06);
const IID IID_IDirect3DRMMesh = MakeId(0x07);
const IID IID_IDirect3DRMFace = MakeId(0x08);
const IID IID_IDirect3DRMLight = MakeId(0x09);
const IID IID_IDirect3DRMFaceArray = MakeId(0x0A);
const IID IID_IDirect3DRMLightArray = MakeId(0x0B);
const IID IID_IDirect3DRMFrameArray = MakeId(0x0C);
const IID IID_IDirect3DRMPickedArray = MakeId(0x0D);
const IID IID_IDirect3DRMProgressiveMesh = MakeId(0x0E);
const IID IID_IDirect3DRMAnimationSet2 = MakeId(0x0F);
const IID IID_IDirect3DRMTexture3 = MakeId(0x10);
const IID IID_IDirect3DRMDevice3 = MakeId(0x11);
const IID IID_IDirect3DRMWinDevice = MakeId(0x12);
const IID IID_IDirect3DRMViewport2 = MakeId(0x13);
const IID IID_IDirectDraw = MakeId(0x14);
const IID IID_IDirectDrawClipper = MakeId(0x15);
const IID IID_IDirect3D = MakeId(0x16);
// Numbered from 0x80, apart from the interfaces ending at 0x16, so that run can grow without a
// clash.
const GUID IID_VistelGLDevice = MakeId(0x80);
const GUID IID_VistelGLRampDevice = MakeId(0x81);

} // namespace rm
