// platform/windowing: modal dialogs from templates, the open-file and colour dialogs, message
// boxes and dropped files. The backend shows them; this file keeps the classic contracts.
#include "platform/system/System.h"
#include "platform/windowing/Backend.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace win
{

namespace
{

DWORD lastDialogError = 0;

struct Drop
{
    std::vector<std::string> paths;
};

std::map<uintptr_t, std::unique_ptr<Drop>>& Drops()
{
    static std::map<uintptr_t, std::unique_ptr<Drop>> drops;
    return drops;
}

std::string ResourceLabel(LPCSTR name)
{
    if (name == nullptr)
    {
        return {};
    }
    if (IS_INTRESOURCE(name))
    {
        return std::to_string(reinterpret_cast<uintptr_t>(name));
    }
    return name;
}

// "text\0pattern\0...\0\0" into pairs; stops at a missing pattern.
std::vector<std::pair<std::string, std::string>> ParseFilters(LPCSTR filter)
{
    std::vector<std::pair<std::string, std::string>> rows;
    if (filter == nullptr)
    {
        return rows;
    }
    const char* p = filter;
    // The list is bounded by its double zero; a few thousand rows is more than any caller has.
    for (int guard = 0; *p != '\0' && guard < 4096; ++guard)
    {
        std::string text(p);
        p += text.size() + 1;
        if (*p == '\0')
        {
            break;
        }
        std::string pattern(p);
        p += pattern.size() + 1;
        rows.emplace_back(std::move(text), std::move(pattern));
    }
    return rows;
}

} // namespace

namespace detail
{

void DeliverDialogCommand(HWND dialog, int id)
{
    Window* w = FindWindowRecord(dialog);
    if (w == nullptr || !w->isDialog || w->dialogEnded)
    {
        return;
    }
    HWND control = GetDlgItem(dialog, id);
    if (control != nullptr)
    {
        Window* c = FindWindowRecord(control);
        if (c != nullptr && (c->item.style & BS_TYPEMASK) == BS_AUTOCHECKBOX &&
            c->item.className == "button")
        {
            c->checked = !c->checked;
            CurrentBackend().OnControlChanged(*c);
        }
    }
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                 reinterpret_cast<LPARAM>(control));
}

} // namespace detail

void detail::DeliverDropFiles(HWND window, const std::vector<std::string>& paths, POINT)
{
    detail::Window* w = detail::FindWindowRecord(window);
    if (w == nullptr || !w->acceptFiles || paths.empty())
    {
        return;
    }
    static uintptr_t next = 0x40040;
    auto drop = std::make_unique<Drop>();
    drop->paths = paths;
    uintptr_t key = next;
    next += 0x10;
    Drops().emplace(key, std::move(drop));
    detail::PostToQueue(window, WM_DROPFILES, key, 0);
}

// [SECTION] Dialogs from templates

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure,
                        LPARAM initParam)
{
    const DialogResource* resource = FindDialogResource(templateName);
    if (resource == nullptr || procedure == nullptr)
    {
        return -1;
    }
    detail::Window& dialog = detail::NewWindowRecord();
    HWND handle = dialog.handle;
    dialog.isDialog = true;
    dialog.className = "#32770";
    dialog.dialogProcedure = procedure;
    dialog.parent = owner;
    dialog.instance = instance;
    dialog.style = resource->style;
    dialog.text = resource->caption;
    dialog.templateName = ResourceLabel(templateName);
    dialog.dialogResource = resource;
    // Dialog units to pixels for an 8-point sans serif: 6 x 13 pixel base units.
    dialog.clientWidth = resource->cx * 6 / 4;
    dialog.clientHeight = resource->cy * 13 / 8;
    dialog.width = dialog.clientWidth;
    dialog.height = dialog.clientHeight;
    HWND firstTabStop = nullptr;
    for (const DialogItemResource& item : resource->items)
    {
        detail::Window& control = detail::NewWindowRecord();
        control.parent = handle;
        control.className = item.className;
        control.item = item;
        control.id = item.id;
        control.style = item.style | WS_CHILD | WS_VISIBLE;
        control.text = item.text;
        control.enabled = (item.style & WS_DISABLED) == 0;
        control.visible = true;
        control.x = item.x * 6 / 4;
        control.y = item.y * 13 / 8;
        control.clientWidth = control.width = item.cx * 6 / 4;
        control.clientHeight = control.height = item.cy * 13 / 8;
        if (firstTabStop == nullptr && (item.style & WS_TABSTOP) && control.enabled)
        {
            firstTabStop = control.handle;
        }
        // NewWindowRecord may move records; look the dialog up again.
        detail::FindWindowRecord(handle)->controls.push_back(control.handle);
    }
    detail::Window* record = detail::FindWindowRecord(handle);
    detail::Backend& backend = detail::CurrentBackend();
    backend.OnCreate(*record);
    SendMessageA(handle, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTabStop), initParam);
    INT_PTR result = -1;
    record = detail::FindWindowRecord(handle);
    if (record != nullptr)
    {
        result = record->dialogEnded ? record->dialogResult : backend.RunDialog(*record, *resource);
    }
    DestroyWindow(handle);
    return result;
}

BOOL EndDialog(HWND dialog, INT_PTR result)
{
    detail::Window* w = detail::FindWindowRecord(dialog);
    if (w == nullptr || !w->isDialog)
    {
        return FALSE;
    }
    w->dialogEnded = true;
    w->dialogResult = result;
    detail::CurrentBackend().OnDialogEnded(*w);
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id)
{
    detail::Window* w = detail::FindWindowRecord(dialog);
    if (w == nullptr)
    {
        return nullptr;
    }
    for (HWND control : w->controls)
    {
        detail::Window* c = detail::FindWindowRecord(control);
        if (c != nullptr && c->id == id)
        {
            return control;
        }
    }
    return nullptr;
}

int GetDlgCtrlID(HWND control)
{
    detail::Window* c = detail::FindWindowRecord(control);
    return c != nullptr ? c->id : 0;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text)
{
    HWND control = GetDlgItem(dialog, id);
    return control != nullptr ? SetWindowTextA(control, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int maxCount)
{
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr)
    {
        if (text != nullptr && maxCount > 0)
        {
            text[0] = '\0';
        }
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(control, text, maxCount));
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr)
    {
        return FALSE;
    }
    SendMessageA(control, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    return control != nullptr ? static_cast<UINT>(SendMessageA(control, BM_GETCHECK, 0, 0)) : 0;
}

// [SECTION] Open-file dialog

namespace
{

// Checks what a file dialog was given; 1 when it may be shown.
int FileDialogUsable(const OPENFILENAMEA* dialog)
{
    if (dialog == nullptr || dialog->lStructSize == 0)
    {
        lastDialogError = CDERR_STRUCTSIZE;
        return 0;
    }
    if (dialog->lpstrFile == nullptr || dialog->nMaxFile == 0)
    {
        lastDialogError = CDERR_INITIALIZATION;
        return 0;
    }
    return 1;
}

// Hands the chosen path back as both file dialogs do: lpstrFile, the offsets, the title, and
// the current directory unless OFN_NOCHANGEDIR.
BOOL ReturnChosenFile(OPENFILENAMEA* dialog, const std::string& chosen)
{
    if (chosen.size() + 1 > dialog->nMaxFile)
    {
        lastDialogError = FNERR_BUFFERTOOSMALL;
        if (dialog->nMaxFile >= 2)
        {
            // The classic dialog puts the size needed into the first two bytes.
            WORD needed = static_cast<WORD>(std::min<size_t>(chosen.size() + 1, 0xFFFF));
            std::memcpy(dialog->lpstrFile, &needed, sizeof needed);
        }
        return FALSE;
    }
    std::memcpy(dialog->lpstrFile, chosen.c_str(), chosen.size() + 1);
    detail::CurrentBackend().OnFileChosen();
    size_t slash = chosen.find_last_of("/\\");
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = chosen.find_last_of('.');
    dialog->nFileOffset = static_cast<WORD>(nameStart);
    dialog->nFileExtension =
        static_cast<WORD>((dot == std::string::npos || dot < nameStart) ? 0 : dot + 1);
    if (dialog->lpstrFileTitle != nullptr && dialog->nMaxFileTitle > 0)
    {
        std::string title = chosen.substr(nameStart);
        size_t n = std::min<size_t>(title.size(), dialog->nMaxFileTitle - 1);
        std::memcpy(dialog->lpstrFileTitle, title.data(), n);
        dialog->lpstrFileTitle[n] = '\0';
    }
    if (!(dialog->Flags & OFN_NOCHANGEDIR) && nameStart > 0)
    {
        std::string folder = chosen.substr(0, nameStart == 1 ? 1 : nameStart - 1);
        SetCurrentDirectoryA(folder.c_str());
    }
    return TRUE;
}

} // namespace

BOOL GetOpenFileNameA(OPENFILENAMEA* dialog)
{
    lastDialogError = 0;
    if (!FileDialogUsable(dialog))
    {
        return FALSE;
    }
    auto filters = ParseFilters(dialog->lpstrFilter);
    std::string chosen;
    if (!detail::CurrentBackend().ChooseFile(*dialog, filters, chosen) || chosen.empty())
    {
        return FALSE;
    }
    // The backend offers existing files only; check again, since what it gives comes from
    // outside (a typed name, a test's queue).
    if ((dialog->Flags & OFN_FILEMUSTEXIST) &&
        (!PathFileExistsA(chosen.c_str()) || PathIsDirectoryA(chosen.c_str())))
    {
        return FALSE;
    }
    return ReturnChosenFile(dialog, chosen);
}

BOOL GetSaveFileNameA(OPENFILENAMEA* dialog)
{
    lastDialogError = 0;
    if (!FileDialogUsable(dialog))
    {
        return FALSE;
    }
    auto filters = ParseFilters(dialog->lpstrFilter);
    std::string chosen;
    if (!detail::CurrentBackend().ChooseSaveFile(*dialog, filters, chosen) || chosen.empty() ||
        chosen.back() == '/')
    {
        return FALSE;
    }
    // A folder is no file to write, with or without the default extension.
    if (PathIsDirectoryA(chosen.c_str()))
    {
        return FALSE;
    }
    const size_t slash = chosen.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (dialog->lpstrDefExt != nullptr && dialog->lpstrDefExt[0] != '\0' &&
        chosen.find('.', nameStart) == std::string::npos)
    {
        chosen += '.';
        chosen += dialog->lpstrDefExt[0] == '.' ? dialog->lpstrDefExt + 1 : dialog->lpstrDefExt;
    }
    // The folder named must be there.
    if (PathIsDirectoryA(chosen.c_str()))
    {
        return FALSE;
    }
    if ((dialog->Flags & OFN_PATHMUSTEXIST) && nameStart > 1 &&
        !PathIsDirectoryA(chosen.substr(0, nameStart - 1).c_str()))
    {
        return FALSE;
    }
    return ReturnChosenFile(dialog, chosen);
}

DWORD CommDlgExtendedError()
{
    return lastDialogError;
}

// [SECTION] Colour dialog

BOOL ChooseColorA(CHOOSECOLORA* dialog)
{
    lastDialogError = 0;
    if (dialog == nullptr || dialog->lStructSize == 0)
    {
        lastDialogError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    if (dialog->lpCustColors == nullptr)
    {
        lastDialogError = CDERR_INITIALIZATION;
        return FALSE;
    }
    COLORREF colour = (dialog->Flags & CC_RGBINIT) ? dialog->rgbResult : 0;
    if (!detail::CurrentBackend().ChooseColor(*dialog, colour))
    {
        return FALSE;
    }
    dialog->rgbResult = colour & 0x00FFFFFF;
    return TRUE;
}

// [SECTION] Message boxes

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    return detail::CurrentBackend().MessageBox(owner, text ? text : "", caption ? caption : "Error",
                                               type);
}

// [SECTION] Dropped files

void DragAcceptFiles(HWND window, BOOL accept)
{
    if (detail::Window* w = detail::FindWindowRecord(window))
    {
        w->acceptFiles = accept != FALSE;
        if (accept)
        {
            w->exStyle |= WS_EX_ACCEPTFILES;
        }
        else
        {
            w->exStyle &= ~WS_EX_ACCEPTFILES;
        }
    }
}

UINT DragQueryFileA(HDROP drop, UINT index, LPSTR file, UINT size)
{
    auto it = Drops().find(reinterpret_cast<uintptr_t>(drop));
    if (it == Drops().end())
    {
        return 0;
    }
    const auto& paths = it->second->paths;
    if (index == 0xFFFFFFFFu)
    {
        return static_cast<UINT>(paths.size());
    }
    if (index >= paths.size())
    {
        return 0;
    }
    const std::string& path = paths[index];
    if (file == nullptr || size == 0)
    {
        return static_cast<UINT>(path.size());
    }
    size_t n = std::min<size_t>(path.size(), size - 1);
    std::memcpy(file, path.data(), n);
    file[n] = '\0';
    return static_cast<UINT>(n);
}

void DragFinish(HDROP drop)
{
    Drops().erase(reinterpret_cast<uintptr_t>(drop));
}

} // namespace win
