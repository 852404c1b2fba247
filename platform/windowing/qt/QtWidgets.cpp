// platform/windowing/qt: the shared GL context, dropped files, icons, cursor shapes and the
// lookups from window records to their Qt objects.
#include "platform/windowing/qt/QtWidgets.h"

#include <QIcon>
#include <QPixmap>
#include <string>
#include <vector>

namespace win::detail
{

// Holds the shared GL state and converts between the core's handles and Qt's objects.
// SharedContext fills the state on its first call and hands out the same context afterwards; the
// other functions look up a record or resource by handle and fall back to a null, empty or default
// result.
GlState& Gl()
{
    // Never deleted, so the Qt objects in it are not destroyed during static cleanup, after the
    // application object may have gone.
    static GlState* gl = new GlState;
    return *gl;
}

QOpenGLContext* SharedContext()
{
    GlState& gl = Gl();
    if (!gl.tried)
    {
        // Set before the attempt, so a failure is not tried again and later calls return null at
        // once.
        gl.tried = true;
        auto context = std::make_unique<QOpenGLContext>();
        context->setFormat(QSurfaceFormat::defaultFormat());
        auto offscreen = std::make_unique<QOffscreenSurface>();
        offscreen->setFormat(QSurfaceFormat::defaultFormat());
        offscreen->create();
        // Context and surface are kept together or not at all.
        if (context->create() && offscreen->isValid())
        {
            gl.context = std::move(context);
            gl.offscreen = std::move(offscreen);
        }
    }
    return gl.context.get();
}

void DropUrls(HWND owner, QDropEvent* event)
{
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls())
    {
        // Links to anything but local files are left out, so the list delivered can be empty.
        if (url.isLocalFile())
        {
            paths.push_back(url.toLocalFile().toLocal8Bit().toStdString());
        }
    }
    QPointF p = event->position();
    DeliverDropFiles(owner, paths, POINT{static_cast<LONG>(p.x()), static_cast<LONG>(p.y())});
    event->acceptProposedAction();
}

QIcon IconFor(HICON handle)
{
    const IconResource* icon = IconFromHandle(handle);
    if (icon == nullptr || icon->xpm.empty())
    {
        return {};
    }
    // These pointers borrow the strings of the icon record, which only have to last until QPixmap
    // has parsed them.
    std::vector<const char*> lines;
    for (const std::string& line : icon->xpm)
    {
        lines.push_back(line.c_str());
    }
    return QIcon(QPixmap(lines.data()));
}

Qt::CursorShape ShapeFor(HCURSOR cursor)
{
    switch (CursorId(cursor))
    {
    case 32513:
        return Qt::IBeamCursor;
    case 32514:
        return Qt::WaitCursor;
    case 32515:
        return Qt::CrossCursor;
    case 32646:
        return Qt::SizeAllCursor;
    case 32649:
        return Qt::PointingHandCursor;
    case 0:
        return Qt::BlankCursor;
    default:
        return Qt::ArrowCursor;
    }
}

MainWindow* MainOf(HWND window)
{
    Window* w = FindWindowRecord(window);
    // Dialogs keep another widget type in native, so the cast is made only for top-level windows
    // that are not dialogs.
    return (w != nullptr && !w->isDialog && w->parent == nullptr)
               ? static_cast<MainWindow*>(w->native)
               : nullptr;
}

QWidget* ParentWidget(HWND owner)
{
    Window* w = FindWindowRecord(owner);
    return w != nullptr ? static_cast<QWidget*>(w->native) : nullptr;
}

} // namespace win::detail
