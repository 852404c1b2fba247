// resources: the viewer's menu, accelerator table, dialog templates and icon, as data, and
// their registration with the windowing layer (call RegisterViewerResources once at start,
// before the window class is registered).
#pragma once

#include "platform/windowing/Resource.h"

namespace resources
{

// Names and numbers the program loads them by.
inline constexpr const char* kMenuName = "ViewerMenu";
inline constexpr const char* kIconName = "ViewerIcon";
inline constexpr win::WORD kAcceleratorTable = 103;
inline constexpr win::WORD kElementPropertiesDialog = 101;
inline constexpr win::WORD kAboutDialog = 102;
inline constexpr win::WORD kControlsDialog = 104;

// Control ids of the Element Properties dialog.
inline constexpr int kNameField = 1001;
inline constexpr int kPropertiesGroup = 1002;
inline constexpr int kVisibleBox = 1003;
// Control ids of the Controls dialog: the column of keys and buttons, the column of what they do.
inline constexpr int kControlsInputColumn = 1011;
inline constexpr int kControlsActionColumn = 1012;

// Menu command ids.
inline constexpr win::UINT kCommandAbout = 40001;
inline constexpr win::UINT kCommandOpen = 40002;
inline constexpr win::UINT kCommandClose = 40003;
inline constexpr win::UINT kCommandQuit = 40004;
inline constexpr win::UINT kCommandSaveImage = 40005;
inline constexpr win::UINT kCommandControls = 40006;
inline constexpr win::UINT kCommandBackgroundColor = 40011;
inline constexpr win::UINT kCommandSilhouette = 40012;
inline constexpr win::UINT kCommandWireframe = 40013;
inline constexpr win::UINT kCommandFlatShaded = 40014;
inline constexpr win::UINT kCommandSmoothShaded = 40016;
inline constexpr win::UINT kCommandMaterials = 40018;
inline constexpr win::UINT kCommandSelectionBox = 40029;
inline constexpr win::UINT kCommandProperties = 40034;
inline constexpr win::UINT kCommandResetView = 40035;
inline constexpr win::UINT kCommandFileTextures = 40036;
inline constexpr win::UINT kCommandFileNormals = 40037;

const win::MenuResource& ViewerMenu();
const std::vector<win::ACCEL>& ViewerAccelerators();
const win::DialogResource& AboutDialog();
// Two columns of text that the program fills when the dialog opens, and OK.
const win::DialogResource& ControlsDialog();
const win::DialogResource& ElementPropertiesDialog();
const win::IconResource& ViewerIcon();

// Registers all of the above under their names. Returns 1 (it cannot fail); calling it again
// registers the same data again.
int RegisterViewerResources();

} // namespace resources
