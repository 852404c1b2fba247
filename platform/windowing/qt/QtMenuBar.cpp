// platform/windowing/qt: the menu bar of a top-level window, built from its menu record and
// kept in step with the record's check marks and greyed items.
#include "platform/windowing/qt/QtBackend.h"

#include <QMenu>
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
    if (w.menu == nullptr || !SameShape(w.menu, main->menuBar()->actions(), main))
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

// True when the menu shown has the record's items in the record's order, texts included:
// then only check marks and greyed items need to follow. Items inserted or deleted (the recent
// files) make the bar be built again.
bool QtBackend::SameShape(Menu* menu, const QList<QAction*>& shown, MainWindow* main)
{
    if (static_cast<qsizetype>(menu->items.size()) != shown.size())
    {
        return false;
    }
    for (qsizetype i = 0; i < shown.size(); ++i)
    {
        const MenuItem& item = menu->items[static_cast<size_t>(i)];
        const QAction* action = shown[i];
        if ((item.flags & MF_SEPARATOR) != 0)
        {
            if (!action->isSeparator())
            {
                return false;
            }
            continue;
        }
        if (action->text() != QString::fromLocal8Bit(item.text.c_str()))
        {
            return false;
        }
        if (item.sub != nullptr)
        {
            if (action->menu() == nullptr || !SameShape(item.sub, action->menu()->actions(), main))
            {
                return false;
            }
        }
        else
        {
            const auto known = main->actions.find(item.id);
            if (known == main->actions.end() || known->second != action)
            {
                return false;
            }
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
