// platform/windowing: resources as registered data, menus built from them, accelerator tables.
#include "platform/system/Ascii.h"
#include "platform/windowing/Backend.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace win
{

namespace
{

// Resource names: "#103" for numbered ones, texts compared ignoring case.
std::string ResourceKey(LPCSTR name)
{
    if (name == nullptr)
    {
        return {};
    }
    if (IS_INTRESOURCE(name))
    {
        return "#" + std::to_string(reinterpret_cast<uintptr_t>(name));
    }
    return AsciiLowered(name);
}

struct Resources
{
    std::map<std::string, MenuResource> menus;
    std::map<std::string, std::vector<ACCEL>> accelerators;
    std::map<std::string, DialogResource> dialogs;
    std::map<std::string, IconResource> icons;
};

Resources& R()
{
    static Resources resources;
    return resources;
}

struct MenuState
{
    std::map<uintptr_t, std::unique_ptr<detail::Menu>> menus;
    uintptr_t next = 0x20020;
    std::map<uintptr_t, std::vector<ACCEL>> tables;
    uintptr_t nextTable = 0x30030;
};

MenuState& M()
{
    static MenuState state;
    return state;
}

detail::Menu* NewMenu()
{
    MenuState& m = M();
    auto menu = std::make_unique<detail::Menu>();
    menu->handle = reinterpret_cast<HMENU>(m.next);
    m.next += 0x10;
    detail::Menu* raw = menu.get();
    m.menus.emplace(reinterpret_cast<uintptr_t>(raw->handle), std::move(menu));
    return raw;
}

detail::Menu* BuildMenu(const std::vector<MenuItemResource>& items)
{
    detail::Menu* menu = NewMenu();
    for (const MenuItemResource& r : items)
    {
        detail::MenuItem item;
        item.text = r.text;
        item.id = r.id;
        item.flags = r.flags & (MF_CHECKED | MF_GRAYED | MF_DISABLED | MF_SEPARATOR | MF_POPUP);
        if (!r.items.empty() || (r.flags & MF_POPUP))
        {
            item.flags |= MF_POPUP;
            item.sub = BuildMenu(r.items);
        }
        menu->items.push_back(std::move(item));
    }
    return menu;
}

// Finds an item by command (depth first through submenus) or by position.
detail::MenuItem* FindItem(detail::Menu* menu, UINT item, UINT flags, detail::Menu** holder)
{
    if (menu == nullptr)
    {
        return nullptr;
    }
    if (flags & MF_BYPOSITION)
    {
        if (item >= menu->items.size())
        {
            return nullptr;
        }
        *holder = menu;
        return &menu->items[item];
    }
    for (detail::MenuItem& i : menu->items)
    {
        if (i.sub != nullptr)
        {
            if (detail::MenuItem* found = FindItem(i.sub, item, flags, holder))
            {
                return found;
            }
        }
        else if (i.id == item && !(i.flags & MF_SEPARATOR))
        {
            *holder = menu;
            return &i;
        }
    }
    return nullptr;
}

// The window whose menu bar contains menu (searching the tree from each top-level menu).
HWND OwnerOf(detail::Menu* menu)
{
    for (auto& [key, m] : M().menus)
    {
        if (m->owner == nullptr)
        {
            continue;
        }
        std::vector<detail::Menu*> stack{m.get()};
        while (!stack.empty())
        {
            detail::Menu* current = stack.back();
            stack.pop_back();
            if (current == menu)
            {
                return m->owner;
            }
            for (detail::MenuItem& i : current->items)
            {
                if (i.sub != nullptr)
                {
                    stack.push_back(i.sub);
                }
            }
        }
    }
    return nullptr;
}

void NotifyMenuChanged(detail::Menu* menu)
{
    if (HWND owner = OwnerOf(menu))
    {
        if (detail::Window* w = detail::FindWindowRecord(owner))
        {
            detail::CurrentBackend().OnMenuChanged(*w);
        }
    }
}

void DestroyMenuTree(detail::Menu* menu)
{
    for (detail::MenuItem& i : menu->items)
    {
        if (i.sub != nullptr)
        {
            DestroyMenuTree(i.sub);
        }
    }
    M().menus.erase(reinterpret_cast<uintptr_t>(menu->handle));
}

} // namespace

namespace detail
{
Menu* FindMenuRecord(HMENU menu)
{
    auto& menus = M().menus;
    auto it = menus.find(reinterpret_cast<uintptr_t>(menu));
    return it == menus.end() ? nullptr : it->second.get();
}
} // namespace detail

// [SECTION] Resources

void RegisterMenuResource(LPCSTR name, const MenuResource& menu)
{
    R().menus[ResourceKey(name)] = menu;
}

void RegisterAcceleratorResource(LPCSTR name, const std::vector<ACCEL>& table)
{
    R().accelerators[ResourceKey(name)] = table;
}

void RegisterDialogResource(LPCSTR name, const DialogResource& dialog)
{
    R().dialogs[ResourceKey(name)] = dialog;
}

void RegisterIconResource(LPCSTR name, const IconResource& icon)
{
    R().icons[ResourceKey(name)] = icon;
}

template <typename T> static const T* FindIn(const std::map<std::string, T>& map, LPCSTR name)
{
    if (name == nullptr)
    {
        return nullptr;
    }
    auto it = map.find(ResourceKey(name));
    return it == map.end() ? nullptr : &it->second;
}

const MenuResource* FindMenuResource(LPCSTR name)
{
    return FindIn(R().menus, name);
}

const std::vector<ACCEL>* FindAcceleratorResource(LPCSTR name)
{
    return FindIn(R().accelerators, name);
}

const DialogResource* FindDialogResource(LPCSTR name)
{
    return FindIn(R().dialogs, name);
}

const IconResource* FindIconResource(LPCSTR name)
{
    return FindIn(R().icons, name);
}

const IconResource* detail::IconFromHandle(HICON icon)
{
    for (auto& [key, value] : R().icons)
    {
        if (reinterpret_cast<HICON>(const_cast<IconResource*>(&value)) == icon)
        {
            return &value;
        }
    }
    return nullptr;
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name)
{
    static int applicationIcon;
    if (instance == nullptr && name == IDI_APPLICATION)
    {
        return reinterpret_cast<HICON>(&applicationIcon);
    }
    const IconResource* icon = FindIconResource(name);
    return icon != nullptr ? reinterpret_cast<HICON>(const_cast<IconResource*>(icon)) : nullptr;
}

// [SECTION] Menus

HMENU LoadMenuA(HINSTANCE, LPCSTR name)
{
    const MenuResource* resource = FindMenuResource(name);
    if (resource == nullptr)
    {
        return nullptr;
    }
    return BuildMenu(resource->items)->handle;
}

BOOL DestroyMenu(HMENU menu)
{
    detail::Menu* m = detail::FindMenuRecord(menu);
    if (m == nullptr)
    {
        return FALSE;
    }
    DestroyMenuTree(m);
    return TRUE;
}

HMENU GetMenu(HWND window)
{
    detail::Window* w = detail::FindWindowRecord(window);
    return (w != nullptr && w->menu != nullptr) ? w->menu->handle : nullptr;
}

BOOL SetMenu(HWND window, HMENU menu)
{
    detail::Window* w = detail::FindWindowRecord(window);
    detail::Menu* m = detail::FindMenuRecord(menu);
    if (w == nullptr || (menu != nullptr && m == nullptr))
    {
        return FALSE;
    }
    if (w->menu != nullptr)
    {
        w->menu->owner = nullptr;
    }
    w->menu = m;
    if (m != nullptr)
    {
        m->owner = window;
    }
    detail::CurrentBackend().OnMenuChanged(*w);
    return TRUE;
}

BOOL DrawMenuBar(HWND window)
{
    detail::Window* w = detail::FindWindowRecord(window);
    if (w == nullptr)
    {
        return FALSE;
    }
    detail::CurrentBackend().OnMenuChanged(*w);
    return TRUE;
}

HMENU GetSubMenu(HMENU menu, int position)
{
    detail::Menu* m = detail::FindMenuRecord(menu);
    if (m == nullptr || position < 0 || static_cast<size_t>(position) >= m->items.size())
    {
        return nullptr;
    }
    detail::Menu* sub = m->items[static_cast<size_t>(position)].sub;
    return sub != nullptr ? sub->handle : nullptr;
}

int GetMenuItemCount(HMENU menu)
{
    detail::Menu* m = detail::FindMenuRecord(menu);
    return m != nullptr ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position)
{
    detail::Menu* m = detail::FindMenuRecord(menu);
    if (m == nullptr || position < 0 || static_cast<size_t>(position) >= m->items.size() ||
        m->items[static_cast<size_t>(position)].sub != nullptr)
    {
        return 0xFFFFFFFFu;
    }
    return m->items[static_cast<size_t>(position)].id;
}

int GetMenuStringA(HMENU menu, UINT item, LPSTR text, int maxCount, UINT flags)
{
    detail::Menu* holder = nullptr;
    detail::MenuItem* i = FindItem(detail::FindMenuRecord(menu), item, flags, &holder);
    if (i == nullptr)
    {
        return 0;
    }
    if (text == nullptr || maxCount <= 0)
    {
        return static_cast<int>(i->text.size());
    }
    size_t n = std::min(i->text.size(), static_cast<size_t>(maxCount - 1));
    std::memcpy(text, i->text.data(), n);
    text[n] = '\0';
    return static_cast<int>(n);
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags)
{
    detail::Menu* holder = nullptr;
    detail::MenuItem* i = FindItem(detail::FindMenuRecord(menu), item, flags, &holder);
    return i != nullptr ? i->flags : 0xFFFFFFFFu;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check)
{
    detail::Menu* holder = nullptr;
    detail::MenuItem* i = FindItem(detail::FindMenuRecord(menu), item, check, &holder);
    if (i == nullptr)
    {
        return 0xFFFFFFFFu;
    }
    DWORD previous = i->flags & MF_CHECKED;
    i->flags = (i->flags & ~MF_CHECKED) | (check & MF_CHECKED);
    if (previous != (i->flags & MF_CHECKED))
    {
        NotifyMenuChanged(holder);
    }
    return previous;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable)
{
    detail::Menu* holder = nullptr;
    detail::MenuItem* i = FindItem(detail::FindMenuRecord(menu), item, enable, &holder);
    if (i == nullptr)
    {
        return -1;
    }
    BOOL previous = static_cast<BOOL>(i->flags & (MF_GRAYED | MF_DISABLED));
    i->flags = (i->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    NotifyMenuChanged(holder);
    return previous;
}

BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR text)
{
    detail::Menu* m = detail::FindMenuRecord(menu);
    if (m == nullptr || (flags & MF_POPUP))
    {
        return FALSE;
    }
    size_t at = m->items.size();
    if (flags & MF_BYPOSITION)
    {
        at = std::min<size_t>(position, m->items.size());
    }
    else
    {
        const auto before = std::find_if(m->items.begin(), m->items.end(),
                                         [&](const detail::MenuItem& i)
                                         { return i.sub == nullptr && i.id == position; });
        if (before == m->items.end())
        {
            return FALSE;
        }
        at = static_cast<size_t>(before - m->items.begin());
    }
    detail::MenuItem item;
    item.flags = flags & (MF_CHECKED | MF_GRAYED | MF_DISABLED | MF_SEPARATOR);
    if (!(flags & MF_SEPARATOR))
    {
        item.text = text != nullptr ? text : "";
        item.id = static_cast<UINT>(id);
    }
    m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    NotifyMenuChanged(m);
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT item, UINT flags)
{
    detail::Menu* holder = nullptr;
    detail::Menu* m = detail::FindMenuRecord(menu);
    if (m == nullptr)
    {
        return FALSE;
    }
    if (flags & MF_BYPOSITION)
    {
        holder = item < m->items.size() ? m : nullptr;
    }
    else if (FindItem(m, item, flags, &holder) == nullptr)
    {
        holder = nullptr;
    }
    if (holder == nullptr)
    {
        return FALSE;
    }
    auto it = holder->items.begin();
    if (flags & MF_BYPOSITION)
    {
        it += static_cast<std::ptrdiff_t>(item);
    }
    else
    {
        it = std::find_if(holder->items.begin(), holder->items.end(),
                          [&](const detail::MenuItem& i) {
                              return i.sub == nullptr && !(i.flags & MF_SEPARATOR) && i.id == item;
                          });
    }
    if (it->sub != nullptr)
    {
        DestroyMenuTree(it->sub);
    }
    holder->items.erase(it);
    NotifyMenuChanged(holder);
    return TRUE;
}

// [SECTION] Accelerators

HACCEL CreateAcceleratorTableA(const ACCEL* entries, int count)
{
    if (entries == nullptr || count <= 0)
    {
        return nullptr;
    }
    MenuState& m = M();
    HACCEL handle = reinterpret_cast<HACCEL>(m.nextTable);
    m.nextTable += 0x10;
    m.tables.emplace(reinterpret_cast<uintptr_t>(handle),
                     std::vector<ACCEL>(entries, entries + count));
    return handle;
}

HACCEL LoadAcceleratorsA(HINSTANCE, LPCSTR name)
{
    const std::vector<ACCEL>* table = FindAcceleratorResource(name);
    if (table == nullptr || table->empty())
    {
        return nullptr;
    }
    return CreateAcceleratorTableA(table->data(), static_cast<int>(table->size()));
}

BOOL DestroyAcceleratorTable(HACCEL table)
{
    return M().tables.erase(reinterpret_cast<uintptr_t>(table)) > 0 ? TRUE : FALSE;
}

int TranslateAcceleratorA(HWND window, HACCEL table, MSG* message)
{
    if (message == nullptr || window == nullptr)
    {
        return 0;
    }
    auto it = M().tables.find(reinterpret_cast<uintptr_t>(table));
    if (it == M().tables.end())
    {
        return 0;
    }
    if (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN)
    {
        return 0;
    }
    const bool control = GetKeyState(VK_CONTROL) < 0;
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool alt = GetKeyState(VK_MENU) < 0;
    const WORD key = static_cast<WORD>(message->wParam);
    for (const ACCEL& a : it->second)
    {
        // Character entries (no FVIRTKEY) would match WM_CHAR; this table only has virtual keys.
        if (!(a.fVirt & FVIRTKEY) || a.key != key)
        {
            continue;
        }
        if (((a.fVirt & FCONTROL) != 0) != control || ((a.fVirt & FSHIFT) != 0) != shift ||
            ((a.fVirt & FALT) != 0) != alt)
        {
            continue;
        }
        // A grayed menu item with the same command swallows the key, as on the classic platform.
        detail::Menu* holder = nullptr;
        detail::MenuItem* item =
            FindItem(detail::FindMenuRecord(GetMenu(window)), a.cmd, MF_BYCOMMAND, &holder);
        if (item != nullptr && (item->flags & (MF_GRAYED | MF_DISABLED)))
        {
            return 1;
        }
        SendMessageA(window, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}

} // namespace win
