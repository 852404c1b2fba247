// shell: the command ids of the main menu and accelerator table 103, and those that answer
// command messages without a menu item or key.
#pragma once

#include "platform/system/WinTypes.h"

#include <cstdint>

constexpr int32_t kCommandAbout = 40001;
constexpr int32_t kCommandOpen = 40002;
constexpr int32_t kCommandClose = 40003;
constexpr int32_t kCommandQuit = 40004;
constexpr int32_t kCommandSaveImage = 40005;
constexpr int32_t kCommandControls = 40006; // ? menu: every mouse action and key
// The File menu's recent files, newest first: 40041 to 40048.
constexpr int32_t kCommandRecentFile1 = 40041;
constexpr int32_t kCommandBackgroundColor = 40011;
// Document Style group (check marks move among 40012 to 40017).
constexpr int32_t kCommandSilhouette = 40012;
constexpr int32_t kCommandWireframe = 40013;
constexpr int32_t kCommandFlatShaded = 40014;
constexpr int32_t kCommandSilhouetteRgb = 40015; // no menu item: unlit solid, then RGB
constexpr int32_t kCommandSmoothShaded = 40016;
constexpr int32_t kCommandTextureFilterStyle = 40017; // no menu item
constexpr int32_t kCommandMaterials = 40018;
// Without menu item or key.
constexpr int32_t kCommandToggleLighting = 40019;
constexpr int32_t kCommandWireframeUnlit = 40020;
constexpr int32_t kCommandSolidUnlit = 40021;
constexpr int32_t kCommandShadeFlat = 40022;
constexpr int32_t kCommandShadeGouraud = 40023;
constexpr int32_t kCommandShadePhong = 40024;
constexpr int32_t kCommandColorMono = 40025;
constexpr int32_t kCommandColorRgb = 40026;
constexpr int32_t kCommandToggleDither = 40027;
constexpr int32_t kCommandToggleTextureFilter = 40028;
constexpr int32_t kCommandSelectionBox = 40029;
constexpr int32_t kCommandProperties = 40034;
constexpr int32_t kCommandResetView = 40035; // Display menu, Home
// Display menu: the files' own textures and normals, each on or off.
constexpr int32_t kCommandFileTextures = 40036;
constexpr int32_t kCommandFileNormals = 40037;

// The Materials command: lets the user recolour the selected mesh (and the light its frame
// carries). Does nothing unless a mesh builder is selected.
void RecolorSelectedObject(win::HWND window);
