// platform/windowing/qt: the menu bar of a top-level window, built from its menu record and
// kept in step with the record's check marks and greyed items.
#include "platform/windowing/qt/QtBackend.h"

#include <QMenuBar>

namespace win::detail
{

void QtBackend::OnMenuChanged(Window& w)
{
    MainWindow* main = MainOf(w.handle);
    if (main == nullptr)
    {
        return;
    }
    if (w.menu == nullptr || !SameShape(w.menu, main))
    {
        BuildMenuBar(w, main);
        return;
    }
    UpdateActions(w.menu, main);
}

void QtBackend::AddItems(QMenu* target, Menu* menu, MainWindow* main)
{
    for (MenuItem& item : menu->items)
    {
        if (item.flags & MF_SEPARATOR)
        {
            target->addSeparator();
            continue;
        }
        QString text = QString::fromLocal8Bit(item.text.c_str());
        if (item.sub != nullptr)
        {
            QMenu* sub = target->addMenu(text);
            AddItems(sub, item.sub, main);
            continue;
        }
        QAction* action = target->addAction(text);
        AttachAction(action, item, main);
    }
}

void QtBackend::AttachAction(QAction* action, MenuItem& item, MainWindow* main)
{
    HWND owner = main->Owner();
    UINT id = item.id;
    main->actions[id] = action;
    // Check marks belong to the program: a click never toggles them by itself.
    QObject::connect(action, &QAction::triggered, action,
                     [owner, id, action](bool)
                     {
                         UINT state = GetMenuState(GetMenu(owner), id, MF_BYCOMMAND);
                         bool checked = state != 0xFFFFFFFFu && (state & MF_CHECKED);
                         action->setCheckable(checked);
                         action->setChecked(checked);
                         DeliverCommand(owner, static_cast<WORD>(id));
                     });
    ApplyState(action, item);
}

void QtBackend::ApplyState(QAction* action, const MenuItem& item)
{
    // Only a checked item is checkable, so unchecked ones show no empty box, as classic
    // menus show nothing beside them.
    const bool checked = (item.flags & MF_CHECKED) != 0;
    action->setCheckable(checked);
    action->setChecked(checked);
    action->setEnabled((item.flags & (MF_GRAYED | MF_DISABLED)) == 0);
}

void QtBackend::BuildMenuBar(Window& w, MainWindow* main)
{
    QMenuBar* bar = main->menuBar();
    bar->clear();
    main->actions.clear();
    if (w.menu == nullptr)
    {
        bar->hide();
        return;
    }
    bar->show();
    for (MenuItem& item : w.menu->items)
    {
        QString text = QString::fromLocal8Bit(item.text.c_str());
        if (item.sub != nullptr)
        {
            QMenu* menu = bar->addMenu(text);
            AddItems(menu, item.sub, main);
        }
        else if (!(item.flags & MF_SEPARATOR))
        {
            AttachAction(bar->addAction(text), item, main);
        }
    }
}

// True when every command item of the record has its action (texts never change here).
bool QtBackend::SameShape(Menu* menu, MainWindow* main)
{
    for (const MenuItem& item : menu->items)
    {
        if (item.flags & MF_SEPARATOR)
        {
            continue;
        }
        if (item.sub != nullptr)
        {
            if (!SameShape(item.sub, main))
            {
                return false;
            }
        }
        else if (main->actions.count(item.id) == 0)
        {
            return false;
        }
    }
    return true;
}

void QtBackend::UpdateActions(Menu* menu, MainWindow* main)
{
    for (const MenuItem& item : menu->items)
    {
        if (item.sub != nullptr)
        {
            UpdateActions(item.sub, main);
        }
        else if (!(item.flags & MF_SEPARATOR))
        {
            ApplyState(main->actions[item.id], item);
        }
    }
}

} // namespace win::detail
