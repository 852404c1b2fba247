// diagnostics: the sentence for each platform result code the viewer can meet.
#include "diagnostics/Diagnostics.h"

#include <cstdint>
#include <iterator>

namespace
{

struct ResultText
{
    uint32_t code;
    const char* text;
};

// Display-driver and 3D codes are 0x88760000 + n (failure bit, facility 0x876).
constexpr uint32_t DD(uint32_t n)
{
    return 0x88760000u + n;
}

constexpr const char* kOutOfMemory =
    "DirectDraw does not have enough memory to perform the operation.";

constexpr ResultText kTexts[] = {
    // General codes.
    {0x00000000u, "No error."},
    {0x80004001u, "Action not supported."},
    {0x80004005u, "Generic failure."},
    {0x8007000Eu, kOutOfMemory},
    {0x80070057u, "One or more of the parameters passed to the function are incorrect."},

    // DirectDraw.
    {DD(5), "This object is already initialized."},
    {DD(10), "This surface cannot be attached to the requested surface."},
    {DD(20), "This surface cannot be detached from the requested surface."},
    {DD(40), "Support is currently not available."},
    {DD(55), "An exception was encountered while performing the requested operation."},
    {DD(90), "The height of the given rectangle is not a multiple of the required alignment."},
    {DD(95), "The requested parameters do not match the existing primary surface."},
    {DD(100), "One or more of the capability bits passed are incorrect."},
    {DD(110), "DirectDraw does not support the given clip list."},
    {DD(120), "DirectDraw does not support the requested display mode."},
    {DD(130), "DirectDraw received a pointer that was not a valid DirectDraw object."},
    {DD(145), "The given pixel format is not valid."},
    {DD(150), "The given rectangle is not valid."},
    {DD(160), "The operation cannot be carried out because one or more surfaces are locked."},
    {DD(170), "There is no 3D hardware present."},
    {DD(180), "No alpha acceleration hardware is present or available."},
    {DD(205), "No clip list is available."},
    {DD(210), "No colour conversion hardware is present or available."},
    {DD(212), "The cooperative level has not been set before a call that needs it."},
    {DD(215), "The surface does not have a colour key."},
    {DD(220), "There is no hardware support for the destination colour key."},
    {DD(225), "The operation needs exclusive mode, which the application does not have."},
    {DD(230), "Flipping visible surfaces is not supported."},
    {DD(240), "There is no graphics device interface present."},
    {DD(250), "No mirroring hardware is present or available."},
    {DD(255), "Requested item was not found."},
    {DD(260), "No overlay hardware is present or available."},
    {DD(280), "No suitable raster operation hardware is present or available."},
    {DD(290), "No rotation hardware is present or available."},
    {DD(310), "There is no hardware support for stretching."},
    {DD(316), "The operation needs a surface with a 4-bit colour palette."},
    {DD(317), "The operation needs a surface with a 4-bit colour index palette."},
    {DD(320), "The operation needs a surface with an 8-bit colour palette."},
    {DD(330), "No texture mapping hardware is present or available."},
    {DD(335), "There is no hardware support for vertical blank synchronisation."},
    {DD(340), "There is no hardware support for a depth buffer."},
    {DD(350), "The hardware cannot order overlay surfaces by depth."},
    {DD(360), "The hardware the operation needs has already been allocated."},
    {DD(380), kOutOfMemory},
    {DD(382), "The hardware does not support clipped overlays."},
    {DD(384), "Only one colour key can be active on an overlay at a time."},
    {DD(387), "Access to this palette is refused because another thread has it locked."},
    {DD(400), "No source colour key has been set for this operation."},
    {DD(410), "This surface is already attached to the surface it is being attached to."},
    {DD(420), "This surface already depends on the surface it is being made dependent on."},
    {DD(430), "Access to this surface is refused because another thread has it locked."},
    {DD(440), "Access to this surface is refused because the surface is obscured."},
    {DD(450),
     "Access to this surface is refused because its memory was lost and must be restored."},
    {DD(460), "The requested surface is not attached."},
    {DD(470), "The requested height is too large."},
    {DD(480), "The requested size is too large."},
    {DD(490), "The requested width is too large."},
    {DD(510), "DirectDraw does not support the requested pixel format."},
    {DD(520), "DirectDraw does not support the bit mask of the pixel format."},
    {DD(537), "Vertical blank is in progress."},
    {DD(540), "The previous blit to or from this surface has not finished yet."},
    {DD(560), "The given rectangle is not horizontally aligned on the required boundary."},
    {DD(561), "The identifier given is not a valid DirectDraw driver identifier."},
    {DD(562), "A DirectDraw object for this driver has already been created in this process."},
    {DD(563), "A hardware-only DirectDraw object cannot be made because there is no hardware."},
    {DD(564), "This process has already created a primary surface."},
    {DD(565), "Software emulation is not available."},
    {DD(566), "The region given to receive the clip list is too small."},
    {DD(567), "A clip list cannot be set on a clipper that is watching a window."},
    {DD(568), "No clipper object is attached to the surface."},
    {DD(569), "The operation needs a window, and none has been set."},
    {DD(570), "DirectDraw cannot restore its state because its window has been subclassed."},
    {DD(571), "The window has already been set and cannot be changed while surfaces exist."},
    {DD(572), "No palette object is attached to this surface."},
    {DD(573), "There is no hardware support for 16- or 256-colour palettes."},
    {DD(574), "A fast blit cannot be clipped while a clipper is attached to the surface."},
    {DD(575), "There is no blitter hardware present."},
    {DD(576), "There is no DirectDraw raster operation hardware present."},
    {DD(577), "The position of a hidden overlay was asked for."},
    {DD(578), "The position of an overlay was asked for before its destination was set."},
    {DD(579), "The overlay's position on its destination is no longer valid."},
    {DD(580), "An overlay operation was attempted on a surface that is not an overlay."},
    {DD(581), "Another process has already set exclusive mode."},
    {DD(582), "An attempt has been made to flip a surface that is not flippable."},
    {DD(583),
     "Primary and 3D surfaces, and surfaces with implicit attachments, cannot be duplicated."},
    {DD(584), "An attempt was made to unlock a surface that was not locked."},
    {DD(585), "No more device contexts can be created."},
    {DD(586), "No device context has ever been created for this surface."},
    {DD(587), "This surface cannot be restored because it was made in another display mode."},
    {DD(588), "This surface cannot be restored because it was created implicitly."},
    {DD(589), "The surface in use does not have a palette."},

    // Direct3D: the symbolic names.
    {DD(700), "D3DERR_BADMAJORVERSION"},
    {DD(701), "D3DERR_BADMINORVERSION"},
    {DD(710), "D3DERR_EXECUTE_CREATE_FAILED"},
    {DD(711), "D3DERR_EXECUTE_DESTROY_FAILED"},
    {DD(712), "D3DERR_EXECUTE_LOCK_FAILED"},
    {DD(713), "D3DERR_EXECUTE_UNLOCK_FAILED"},
    {DD(714), "D3DERR_EXECUTE_LOCKED"},
    {DD(715), "D3DERR_EXECUTE_NOT_LOCKED"},
    {DD(716), "D3DERR_EXECUTE_FAILED"},
    {DD(717), "D3DERR_EXECUTE_CLIPPED_FAILED"},
    {DD(720), "D3DERR_TEXTURE_NO_SUPPORT"},
    {DD(721), "D3DERR_TEXTURE_CREATE_FAILED"},
    {DD(722), "D3DERR_TEXTURE_DESTROY_FAILED"},
    {DD(723), "D3DERR_TEXTURE_LOCK_FAILED"},
    {DD(724), "D3DERR_TEXTURE_UNLOCK_FAILED"},
    {DD(725), "D3DERR_TEXTURE_LOAD_FAILED"},
    {DD(727), "D3DERR_TEXTURELOCKED"},
    {DD(728), "D3DERR_TEXTURE_NOT_LOCKED"},
    {DD(730), "D3DERR_MATRIX_CREATE_FAILED"},
    {DD(731), "D3DERR_MATRIX_DESTROY_FAILED"},
    {DD(732), "D3DERR_MATRIX_SETDATA_FAILED"},
    {DD(734), "D3DERR_SETVIEWPORTDATA_FAILED"},
    {DD(740), "D3DERR_MATERIAL_CREATE_FAILED"},
    {DD(741), "D3DERR_MATERIAL_DESTROY_FAILED"},
    {DD(742), "D3DERR_MATERIAL_SETDATA_FAILED"},
    {DD(750), "D3DERR_LIGHT_SET_FAILED"},

    // Retained mode: the symbolic names, but one.
    {DD(781), "D3DRMERR_BADOBJECT"},
    {DD(782), "D3DRMERR_BADTYPE"},
    {DD(783), "D3DRMERR_BADALLOC"},
    {DD(784), "D3DRMERR_FACEUSED"},
    {DD(785), "D3DRMERR_NOTFOUND"},
    {DD(786), "D3DRMERR_NOTDONEYET"},
    {DD(787), "The file was not found."},
    {DD(788), "D3DRMERR_BADFILE"},
    {DD(789), "D3DRMERR_BADDEVICE"},
    {DD(790), "D3DRMERR_BADVALUE"},
    {DD(791), "D3DRMERR_BADMAJORVERSION"},
    {DD(792), "D3DRMERR_BADMINORVERSION"},
    {DD(793), "D3DRMERR_UNABLETOEXECUTE"},
};
static_assert(std::size(kTexts) == 130);

} // namespace

const char* ResultCodeText(win::HRESULT code)
{
    const auto key = static_cast<uint32_t>(code);
    for (const ResultText& entry : kTexts)
    {
        if (entry.code == key)
        {
            return entry.text;
        }
    }
    return "Unrecognized error value.";
}
