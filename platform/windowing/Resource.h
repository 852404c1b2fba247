// platform/windowing: resources as data. The program registers its menus, accelerator tables,
// dialog templates and icons once at start; LoadMenuA, LoadAcceleratorsA, DialogBoxParamA,
// LoadIconA and a class's lpszMenuName find them by name ("ViewerMenu") or number
// (MAKEINTRESOURCEA(103)).
#pragma once

#include "platform/windowing/Windowing.h"

#include <string>
#include <vector>

namespace win
{

// One menu item: text with '&' mnemonics and "\t" before the shortcut text; flags MF_POPUP (with
// items), MF_SEPARATOR, MF_CHECKED, MF_GRAYED.
struct MenuItemResource
{
    std::string text;
    UINT id = 0;
    UINT flags = 0;
    std::vector<MenuItemResource> items;
};

struct MenuResource
{
    std::vector<MenuItemResource> items; // the menu bar's top-level entries
};

// A control of a dialog template; positions and sizes in dialog units.
struct DialogItemResource
{
    std::string className; // "button", "edit", "static"
    std::string text;      // for SS_ICON statics: the icon resource name
    int id = IDC_STATIC;
    DWORD style = 0; // WS_* | BS_* / ES_* / SS_*; WS_VISIBLE is implied
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
};

struct DialogResource
{
    std::string caption;
    std::string fontName;
    int fontPoints = 8;
    DWORD style = 0; // DS_* | WS_*
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    std::vector<DialogItemResource> items;
};

// An icon as XPM text lines (what the Qt backend shows; the headless one only keeps it).
struct IconResource
{
    std::vector<std::string> xpm;
};

// Registers (or replaces) a resource; name is a text or MAKEINTRESOURCEA(n), copied.
void RegisterMenuResource(LPCSTR name, const MenuResource& menu);
void RegisterAcceleratorResource(LPCSTR name, const std::vector<ACCEL>& table);
void RegisterDialogResource(LPCSTR name, const DialogResource& dialog);
void RegisterIconResource(LPCSTR name, const IconResource& icon);

// The registered resource of that name, or null.
const MenuResource* FindMenuResource(LPCSTR name);
const std::vector<ACCEL>* FindAcceleratorResource(LPCSTR name);
const DialogResource* FindDialogResource(LPCSTR name);
const IconResource* FindIconResource(LPCSTR name);

} // namespace win
