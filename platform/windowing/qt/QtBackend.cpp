// platform/windowing/qt: windowing backend on Qt widgets. A top-level window is a QMainWindow
// with a menu bar built from the menu record, an OpenGL QWindow as the client area (in a window
// container) and a QScrollBar standing in for WS_VSCROLL. Qt events become the classic messages
// through the core's input entry points. No epoxy here: GL work happens in the renderer, and
// the few calls this file makes go through Qt's own function table.
#include "platform/render/Surface.h"
#include "platform/windowing/Backend.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QSurfaceFormat>
#include <QWindow>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace win::detail
{

namespace
{

// [SECTION] Keys

UINT VirtualKeyFor(const QKeyEvent* event)
{
    const int key = event->key();
    const bool keypad = (event->modifiers() & Qt::KeypadModifier) != 0;
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
    {
        return static_cast<UINT>('A' + (key - Qt::Key_A));
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
    {
        return keypad ? VK_NUMPAD0 + static_cast<UINT>(key - Qt::Key_0)
                      : static_cast<UINT>('0' + (key - Qt::Key_0));
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
    {
        return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
    }
    switch (key)
    {
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Delete:
        return keypad ? VK_DECIMAL : VK_DELETE;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Tab:
        return VK_TAB;
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
        return VK_MENU;
    case Qt::Key_Pause:
        return VK_PAUSE;
    case Qt::Key_CapsLock:
        return VK_CAPITAL;
    // The keypad's operators have keys of their own; the main keyboard's are the OEM keys.
    case Qt::Key_Plus:
        return keypad ? VK_ADD : 0xBB;
    case Qt::Key_Minus:
        return keypad ? VK_SUBTRACT : 0xBD;
    case Qt::Key_Asterisk:
        return keypad ? VK_MULTIPLY : 0;
    case Qt::Key_Slash:
        return keypad ? VK_DIVIDE : 0xBF;
    case Qt::Key_Period:
        return keypad ? VK_DECIMAL : 0xBE;
    case Qt::Key_Comma:
        return 0xBC;
    default:
        return 0;
    }
}

void SyncModifiers(Qt::KeyboardModifiers modifiers)
{
    SetModifierState((modifiers & Qt::ControlModifier) != 0, (modifiers & Qt::ShiftModifier) != 0,
                     (modifiers & Qt::AltModifier) != 0);
}

void DeliverQtKey(HWND window, QKeyEvent* event, bool down)
{
    UINT vk = VirtualKeyFor(event);
    // X11 repeats a held key as release/press pairs; the classic platform sends only repeated
    // key-down messages.
    if (vk == 0 || (!down && event->isAutoRepeat()))
    {
        return;
    }
    Qt::KeyboardModifiers modifiers = event->modifiers();
    SyncModifiers(modifiers);
    DeliverKey(window, vk, down, event->isAutoRepeat());
}

UINT ButtonMessage(Qt::MouseButton button, bool down)
{
    switch (button)
    {
    case Qt::LeftButton:
        return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case Qt::RightButton:
        return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    case Qt::MiddleButton:
        return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    default:
        return 0;
    }
}

// [SECTION] GL context shared by every window's surface

struct GlState
{
    std::unique_ptr<QOpenGLContext> context;
    std::unique_ptr<QOffscreenSurface> offscreen;
    bool tried = false;
};

// Never destroyed at exit: by then Qt's own statics may be gone (see MakeQtBackend).
GlState& Gl()
{
    static GlState* gl = new GlState;
    return *gl;
}

QOpenGLContext* SharedContext()
{
    GlState& gl = Gl();
    if (!gl.tried)
    {
        gl.tried = true;
        auto context = std::make_unique<QOpenGLContext>();
        context->setFormat(QSurfaceFormat::defaultFormat());
        auto offscreen = std::make_unique<QOffscreenSurface>();
        offscreen->setFormat(QSurfaceFormat::defaultFormat());
        offscreen->create();
        if (context->create() && offscreen->isValid())
        {
            gl.context = std::move(context);
            gl.offscreen = std::move(offscreen);
        }
    }
    return gl.context.get();
}

// Local files of a drop become WM_DROPFILES.
void DropUrls(HWND owner, QDropEvent* event)
{
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls())
    {
        if (url.isLocalFile())
        {
            paths.push_back(url.toLocalFile().toLocal8Bit().toStdString());
        }
    }
    QPointF p = event->position();
    DeliverDropFiles(owner, paths, POINT{static_cast<LONG>(p.x()), static_cast<LONG>(p.y())});
    event->acceptProposedAction();
}

// [SECTION] Client area

class ClientWindow final : public QWindow
{
  public:
    explicit ClientWindow(HWND owner) : owner_(owner)
    {
        setSurfaceType(QSurface::OpenGLSurface);
        setFormat(QSurfaceFormat::defaultFormat());
    }

    HWND Owner() const { return owner_; }

  protected:
    // Files dropped on the client area arrive here, not at the main window's widgets.
    bool event(QEvent* event) override
    {
        switch (event->type())
        {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            detail::Window* w = FindWindowRecord(owner_);
            if (w != nullptr && w->acceptFiles && drag->mimeData()->hasUrls())
            {
                drag->acceptProposedAction();
            }
            else
            {
                drag->ignore();
            }
            return true;
        }
        case QEvent::Drop:
            DropUrls(owner_, static_cast<QDropEvent*>(event));
            return true;
        default:
            return QWindow::event(event);
        }
    }
    void exposeEvent(QExposeEvent*) override
    {
        if (isExposed())
        {
            InvalidateRect(owner_, nullptr, FALSE);
            // A modal dialog or message box runs a loop of its own that the program's queue
            // never reaches: paint at once, as the classic modal loop does, so that what a
            // closing menu or a moved dialog uncovers shows the last frame again.
            if (QApplication::activeModalWidget() != nullptr)
            {
                UpdateWindow(owner_);
            }
        }
    }
    void resizeEvent(QResizeEvent*) override
    {
        detail::Window* w = FindWindowRecord(owner_);
        if (w != nullptr && !w->minimized && width() > 0 && height() > 0)
        {
            DeliverClientSize(owner_, width(), height());
        }
    }
    void keyPressEvent(QKeyEvent* event) override { DeliverQtKey(owner_, event, true); }
    void keyReleaseEvent(QKeyEvent* event) override { DeliverQtKey(owner_, event, false); }
    void mousePressEvent(QMouseEvent* event) override
    {
        Mouse(event, ButtonMessage(event->button(), true));
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        Mouse(event, ButtonMessage(event->button(), false));
    }
    void mouseMoveEvent(QMouseEvent* event) override { Mouse(event, WM_MOUSEMOVE); }

  private:
    void Mouse(QMouseEvent* event, UINT message)
    {
        if (message == 0)
        {
            return;
        }
        SyncModifiers(event->modifiers());
        QPointF p = event->position();
        DeliverMouse(owner_, message, static_cast<int>(p.x()), static_cast<int>(p.y()));
    }

    HWND owner_;
};

// The render surface of a window: the shared context, current on the client window once it
// is exposed and on an offscreen surface before (so a device can be made before ShowWindow).
class ClientSurface final : public render::Surface
{
  public:
    explicit ClientSurface(ClientWindow* window) : window_(window) {}

    int MakeCurrent() override
    {
        QOpenGLContext* context = SharedContext();
        if (context == nullptr)
        {
            return 0;
        }
        if (window_ != nullptr && window_->isExposed())
        {
            return context->makeCurrent(window_) ? 1 : 0;
        }
        return context->makeCurrent(Gl().offscreen.get()) ? 1 : 0;
    }

    int Present(unsigned int framebuffer, int width, int height) override
    {
        QOpenGLContext* context = SharedContext();
        if (context == nullptr)
        {
            return 0;
        }
        if (window_ == nullptr || !window_->isExposed())
        {
            context->functions()->glFlush();
            return 1;
        }
        if (!context->makeCurrent(window_))
        {
            return 0;
        }
        const double ratio = DevicePixelRatio();
        int ok = render::BlitToFramebuffer(framebuffer, width, height,
                                           context->defaultFramebufferObject(),
                                           static_cast<int>(window_->width() * ratio),
                                           static_cast<int>(window_->height() * ratio));
        context->swapBuffers(window_);
        return ok;
    }

    // The client size the program knows (GetClientRect), also before the window is first laid
    // out; Present scales to the drawable should the two differ for a moment.
    int PixelWidth() const override
    {
        RECT r{};
        GetClientRect(window_ != nullptr ? window_->Owner() : nullptr, &r);
        return static_cast<int>(r.right * DevicePixelRatio());
    }
    int PixelHeight() const override
    {
        RECT r{};
        GetClientRect(window_ != nullptr ? window_->Owner() : nullptr, &r);
        return static_cast<int>(r.bottom * DevicePixelRatio());
    }
    double DevicePixelRatio() const override
    {
        return window_ != nullptr ? window_->devicePixelRatio() : 1.0;
    }

    void Detach() { window_ = nullptr; }

  private:
    ClientWindow* window_;
};

// [SECTION] Top-level window

class MainWindow final : public QMainWindow
{
  public:
    explicit MainWindow(HWND owner) : owner_(owner) { setAcceptDrops(true); }

    HWND Owner() const { return owner_; }

    ClientWindow* client = nullptr;
    QWidget* container = nullptr;
    QScrollBar* scrollBar = nullptr;
    std::unique_ptr<ClientSurface> surface;
    std::map<UINT, QAction*> actions;
    bool closing = false;

  protected:
    void closeEvent(QCloseEvent* event) override
    {
        // The window procedure decides: WM_CLOSE reaches DefWindowProcA, which destroys it.
        event->ignore();
        if (!closing)
        {
            DeliverClose(owner_);
        }
    }
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::WindowStateChange)
        {
            DeliverMinimized(owner_, isMinimized());
        }
        else if (event->type() == QEvent::ActivationChange)
        {
            DeliverActivate(owner_, isActiveWindow());
        }
        QMainWindow::changeEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override { DeliverQtKey(owner_, event, true); }
    void keyReleaseEvent(QKeyEvent* event) override { DeliverQtKey(owner_, event, false); }
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        detail::Window* w = FindWindowRecord(owner_);
        if (w != nullptr && w->acceptFiles && event->mimeData()->hasUrls())
        {
            event->acceptProposedAction();
        }
    }
    void dropEvent(QDropEvent* event) override { DropUrls(owner_, event); }

  private:
    HWND owner_;
};

QIcon IconFor(HICON handle)
{
    const IconResource* icon = IconFromHandle(handle);
    if (icon == nullptr || icon->xpm.empty())
    {
        return {};
    }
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
    return (w != nullptr && !w->isDialog && w->parent == nullptr)
               ? static_cast<MainWindow*>(w->native)
               : nullptr;
}

QWidget* ParentWidget(HWND owner)
{
    Window* w = FindWindowRecord(owner);
    return w != nullptr ? static_cast<QWidget*>(w->native) : nullptr;
}

// [SECTION] Dialog from a template

class TemplateDialog final : public QDialog
{
  public:
    TemplateDialog(HWND handle, QWidget* parent) : QDialog(parent), handle_(handle) {}
    std::map<HWND, QWidget*> widgets;

    void reject() override
    {
        // Escape: the procedure gets IDCANCEL and decides whether to end the dialog.
        DeliverDialogCommand(handle_, IDCANCEL);
    }

  protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        SendMessageA(handle_, WM_CLOSE, 0, 0);
    }

  private:
    HWND handle_;
};

void UpdateControlWidget(Window& control, QWidget* widget)
{
    widget->setEnabled(control.enabled);
    QString text = QString::fromLocal8Bit(control.text.c_str());
    if (auto* box = dynamic_cast<QCheckBox*>(widget))
    {
        box->setChecked(control.checked);
        box->setText(text);
    }
    else if (auto* edit = dynamic_cast<QLineEdit*>(widget))
    {
        if (edit->text() != text)
        {
            edit->setText(text);
        }
    }
    else if (auto* button = dynamic_cast<QPushButton*>(widget))
    {
        button->setText(text);
    }
    else if (auto* group = dynamic_cast<QGroupBox*>(widget))
    {
        group->setTitle(text);
    }
    else if (auto* label = dynamic_cast<QLabel*>(widget))
    {
        if ((control.item.style & SS_TYPEMASK) != SS_ICON)
        {
            label->setText(text);
        }
    }
}

// [SECTION] Backend

class QtBackend final : public Backend
{
  public:
    QtBackend(int& argc, char** argv)
    {
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        format.setDepthBufferSize(0);
        format.setSwapInterval(1);
        QSurfaceFormat::setDefaultFormat(format);
        if (QApplication::instance() == nullptr)
        {
            app_ = std::make_unique<QApplication>(argc, argv);
        }
    }

    ~QtBackend() override
    {
        // Windows still open go before the application object, and everything Qt goes while
        // Qt's own statics still live (see ShutDownAtExit).
        for (HWND handle : TopLevelWindows())
        {
            if (MainWindow* main = MainOf(handle))
            {
                main->surface->Detach();
                delete main;
                FindWindowRecord(handle)->native = nullptr;
            }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Gl().context.reset();
        Gl().offscreen.reset();
        Gl().tried = false;
        app_.reset();
    }

    void OnCreate(Window& w) override
    {
        if (w.isDialog)
        {
            CreateDialog(w);
            return;
        }
        if (w.parent != nullptr && FindWindowRecord(w.parent) != nullptr &&
            FindWindowRecord(w.parent)->isDialog)
        {
            return;
        }
        auto* main = new MainWindow(w.handle);
        w.native = main;
        main->setWindowTitle(QString::fromLocal8Bit(w.text.c_str()));
        main->setWindowIcon(IconFor(w.icon));
        auto* central = new QWidget(main);
        auto* layout = new QHBoxLayout(central);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        main->client = new ClientWindow(w.handle);
        main->container = QWidget::createWindowContainer(main->client, central);
        main->container->setFocusPolicy(Qt::StrongFocus);
        main->container->setMinimumSize(1, 1);
        layout->addWidget(main->container, 1);
        main->scrollBar = new QScrollBar(Qt::Vertical, central);
        main->scrollBar->setVisible((w.style & WS_VSCROLL) != 0);
        // Keys belong to the client area: a focused bar would eat the arrow keys.
        main->scrollBar->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(main->scrollBar);
        main->setCentralWidget(central);
        ConnectScrollBar(main);
        main->surface = std::make_unique<ClientSurface>(main->client);
        BuildMenuBar(w, main);
        OnScrollBarChanged(w);
        OnCursorChanged(w.cursor);
        // Outer size as asked, client area as the core computed it.
        int extra = (w.style & WS_VSCROLL) ? main->scrollBar->sizeHint().width() : 0;
        int menu = w.menu != nullptr ? main->menuBar()->sizeHint().height() : 0;
        main->resize(w.clientWidth + extra, w.clientHeight + menu);
        if (w.x != CW_USEDEFAULT)
        {
            main->move(w.x, w.y);
        }
    }

    void OnDestroy(Window& w) override
    {
        if (w.isDialog)
        {
            auto* dialog = static_cast<TemplateDialog*>(w.native);
            if (dialog != nullptr)
            {
                dialog->hide();
                dialog->deleteLater();
            }
            w.native = nullptr;
            return;
        }
        MainWindow* main = MainOf(w.handle);
        if (main == nullptr)
        {
            return;
        }
        main->closing = true;
        main->surface->Detach();
        // Qt may be inside one of this window's event handlers: delete it later.
        main->hide();
        main->deleteLater();
        w.native = nullptr;
    }

    void OnShow(Window& w, int command) override
    {
        MainWindow* main = MainOf(w.handle);
        if (main == nullptr)
        {
            return;
        }
        switch (command)
        {
        case SW_HIDE:
            main->hide();
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMINNOACTIVE:
            main->showMinimized();
            break;
        case SW_SHOWMAXIMIZED:
            main->showMaximized();
            break;
        default:
            main->showNormal();
            main->raise();
            main->activateWindow();
            main->container->setFocus();
            break;
        }
    }

    void OnTextChanged(Window& w) override
    {
        if (MainWindow* main = MainOf(w.handle))
        {
            main->setWindowTitle(QString::fromLocal8Bit(w.text.c_str()));
        }
        else if (w.isDialog && w.native != nullptr)
        {
            static_cast<QDialog*>(w.native)->setWindowTitle(QString::fromLocal8Bit(w.text.c_str()));
        }
    }

    void OnMenuChanged(Window& w) override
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

    void OnScrollBarChanged(Window& w) override
    {
        MainWindow* main = MainOf(w.handle);
        if (main == nullptr)
        {
            return;
        }
        const ScrollBar& b = w.vertical;
        QScrollBar* bar = main->scrollBar;
        QSignalBlocker block(bar);
        int page = static_cast<int>(std::max<UINT>(b.page, 1));
        bar->setRange(b.minimum, std::max(b.minimum, b.maximum - page + 1));
        bar->setPageStep(page);
        bar->setSingleStep(1);
        bar->setValue(b.position);
        bar->setEnabled(b.disabledArrows != ESB_DISABLE_BOTH);
    }

    void OnMoved(Window& w) override
    {
        if (MainWindow* main = MainOf(w.handle))
        {
            main->move(w.x, w.y);
        }
    }

    void OnCursorChanged(HCURSOR cursor) override
    {
        for (HWND handle : TopLevelWindows())
        {
            if (MainWindow* main = MainOf(handle))
            {
                main->client->setCursor(QCursor(ShapeFor(cursor)));
            }
        }
    }

    void OnCaptureChanged(HWND window) override
    {
        for (HWND handle : TopLevelWindows())
        {
            if (MainWindow* main = MainOf(handle))
            {
                main->client->setMouseGrabEnabled(handle == window);
            }
        }
    }

    void OnControlChanged(Window& control) override
    {
        Window* dialog = FindWindowRecord(control.parent);
        if (dialog == nullptr || !dialog->isDialog || dialog->native == nullptr)
        {
            return;
        }
        auto* d = static_cast<TemplateDialog*>(dialog->native);
        auto it = d->widgets.find(control.handle);
        if (it != d->widgets.end())
        {
            UpdateControlWidget(control, it->second);
        }
    }

    void PumpEvents(bool wait) override
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(wait ? QEventLoop::WaitForMoreEvents
                                             : QEventLoop::AllEvents);
    }

    void FrameExtent(DWORD style, bool hasMenu, int& dx, int& dy) override
    {
        // The window manager's frame lies outside; only the menu bar and scroll bar count.
        QStyle* s = QApplication::style();
        dx = (style & WS_VSCROLL) ? s->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
        dy = hasMenu ? QFontMetrics(QApplication::font()).height() + 8 : 0;
    }

    int ScreenDepth() override
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen != nullptr ? screen->depth() : 32;
    }
    int ScreenWidth() override
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen != nullptr ? screen->size().width() : 0;
    }
    int ScreenHeight() override
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen != nullptr ? screen->size().height() : 0;
    }

    render::Surface* SurfaceFor(Window& w) override
    {
        MainWindow* main = MainOf(w.handle);
        return main != nullptr ? main->surface.get() : nullptr;
    }

    int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) override
    {
        QMessageBox box(ParentWidget(owner));
        box.setWindowTitle(QString::fromLocal8Bit(caption));
        box.setText(QString::fromLocal8Bit(text));
        switch (type & MB_ICONMASK)
        {
        case MB_ICONHAND:
            box.setIcon(QMessageBox::Critical);
            break;
        case MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case MB_ICONEXCLAMATION:
            box.setIcon(QMessageBox::Warning);
            break;
        case MB_ICONASTERISK:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            box.setIcon(QMessageBox::NoIcon);
            break;
        }
        struct Button
        {
            QMessageBox::StandardButton qt;
            int id;
        };
        std::vector<Button> buttons;
        switch (type & MB_TYPEMASK)
        {
        case MB_OKCANCEL:
            buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
            break;
        case MB_ABORTRETRYIGNORE:
            buttons = {{QMessageBox::Abort, IDABORT},
                       {QMessageBox::Retry, IDRETRY},
                       {QMessageBox::Ignore, IDIGNORE}};
            break;
        case MB_YESNOCANCEL:
            buttons = {{QMessageBox::Yes, IDYES},
                       {QMessageBox::No, IDNO},
                       {QMessageBox::Cancel, IDCANCEL}};
            break;
        case MB_YESNO:
            buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
            break;
        case MB_RETRYCANCEL:
            buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
            break;
        default:
            buttons = {{QMessageBox::Ok, IDOK}};
            break;
        }
        QMessageBox::StandardButtons all;
        for (const Button& b : buttons)
        {
            all |= b.qt;
        }
        box.setStandardButtons(all);
        size_t defaultIndex = (type & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0;
        box.setDefaultButton(buttons[defaultIndex].qt);
        int result = box.exec();
        for (const Button& b : buttons)
        {
            if (result == b.qt)
            {
                return b.id;
            }
        }
        // Closed by the close box or Escape: cancel where there is one, else the only button.
        for (const Button& b : buttons)
        {
            if (b.id == IDCANCEL)
            {
                return IDCANCEL;
            }
        }
        return buttons.size() == 1 ? buttons[0].id : 0;
    }

    INT_PTR RunDialog(Window& dialog, const DialogResource&) override
    {
        auto* d = static_cast<TemplateDialog*>(dialog.native);
        if (d == nullptr)
        {
            return -1;
        }
        HWND handle = dialog.handle;
        d->exec();
        Window* w = FindWindowRecord(handle);
        return w != nullptr ? w->dialogResult : -1;
    }

    void OnDialogEnded(Window& dialog) override
    {
        if (auto* d = static_cast<TemplateDialog*>(dialog.native))
        {
            d->done(static_cast<int>(dialog.dialogResult));
        }
    }

    int ChooseFile(const OPENFILENAMEA& dialog,
                   const std::vector<std::pair<std::string, std::string>>& filters,
                   std::string& path) override
    {
        QFileDialog box(ParentWidget(dialog.hwndOwner));
        box.setWindowTitle(dialog.lpstrTitle != nullptr ? QString::fromLocal8Bit(dialog.lpstrTitle)
                                                        : QStringLiteral("Open"));
        box.setAcceptMode(QFileDialog::AcceptOpen);
        box.setFileMode((dialog.Flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                           : QFileDialog::AnyFile);
        QStringList names;
        for (const auto& [text, pattern] : filters)
        {
            // Qt reads the patterns from the parentheses of the text; add them when the text
            // does not show them.
            QString patterns = QString::fromLocal8Bit(pattern.c_str()).replace(';', ' ');
            QString shown = QString::fromLocal8Bit(text.c_str());
            if (!shown.contains("(" + patterns + ")"))
            {
                shown += " (" + patterns + ")";
            }
            names << shown;
        }
        if (!names.isEmpty())
        {
            box.setNameFilters(names);
            int index = dialog.nFilterIndex == 0 ? 0 : static_cast<int>(dialog.nFilterIndex) - 1;
            if (index >= 0 && index < names.size())
            {
                box.selectNameFilter(names[index]);
            }
        }
        QString folder = dialog.lpstrInitialDir != nullptr && *dialog.lpstrInitialDir != '\0'
                             ? QString::fromLocal8Bit(dialog.lpstrInitialDir)
                             : QDir::currentPath();
        box.setDirectory(QDir(folder).exists() ? folder : QDir::currentPath());
        if (dialog.lpstrFile != nullptr && dialog.lpstrFile[0] != '\0')
        {
            box.selectFile(QString::fromLocal8Bit(dialog.lpstrFile));
        }
        if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty())
        {
            return 0;
        }
        path = box.selectedFiles().first().toLocal8Bit().toStdString();
        return 1;
    }

    int ChooseColor(const CHOOSECOLORA& dialog, COLORREF& colour) override
    {
        for (int i = 0; i < 16 && i < QColorDialog::customCount(); ++i)
        {
            COLORREF c = dialog.lpCustColors[i];
            QColorDialog::setCustomColor(i, QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
        }
        QColorDialog box(QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour)),
                         ParentWidget(dialog.hwndOwner));
        if (box.exec() != QDialog::Accepted)
        {
            return 0;
        }
        QColor chosen = box.selectedColor();
        if (!chosen.isValid())
        {
            return 0;
        }
        colour = RGB(static_cast<BYTE>(chosen.red()), static_cast<BYTE>(chosen.green()),
                     static_cast<BYTE>(chosen.blue()));
        for (int i = 0; i < 16 && i < QColorDialog::customCount(); ++i)
        {
            QColor c = QColorDialog::customColor(i);
            dialog.lpCustColors[i] = RGB(static_cast<BYTE>(c.red()), static_cast<BYTE>(c.green()),
                                         static_cast<BYTE>(c.blue()));
        }
        return 1;
    }

  private:
    void ConnectScrollBar(MainWindow* main)
    {
        HWND owner = main->Owner();
        QScrollBar* bar = main->scrollBar;
        QObject::connect(bar, &QAbstractSlider::actionTriggered, bar,
                         [owner, bar](int action)
                         {
                             WORD code = 0xFFFF;
                             switch (action)
                             {
                             case QAbstractSlider::SliderSingleStepSub:
                                 code = SB_LINEUP;
                                 break;
                             case QAbstractSlider::SliderSingleStepAdd:
                                 code = SB_LINEDOWN;
                                 break;
                             case QAbstractSlider::SliderPageStepSub:
                                 code = SB_PAGEUP;
                                 break;
                             case QAbstractSlider::SliderPageStepAdd:
                                 code = SB_PAGEDOWN;
                                 break;
                             case QAbstractSlider::SliderToMinimum:
                                 code = SB_TOP;
                                 break;
                             case QAbstractSlider::SliderToMaximum:
                                 code = SB_BOTTOM;
                                 break;
                             case QAbstractSlider::SliderMove:
                                 DeliverScroll(owner, SB_VERT, SB_THUMBTRACK,
                                               bar->sliderPosition());
                                 return;
                             default:
                                 return;
                             }
                             DeliverScroll(owner, SB_VERT, code, 0);
                             // The program moves the thumb itself (SetScrollPos), as on the classic
                             // platform.
                             bar->setSliderPosition(GetScrollPos(owner, SB_VERT));
                         });
        QObject::connect(bar, &QAbstractSlider::sliderReleased, bar,
                         [owner, bar]()
                         {
                             DeliverScroll(owner, SB_VERT, SB_THUMBPOSITION, bar->sliderPosition());
                             DeliverScroll(owner, SB_VERT, SB_ENDSCROLL, 0);
                         });
    }

    void AddItems(QMenu* target, Menu* menu, MainWindow* main)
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

    void AttachAction(QAction* action, MenuItem& item, MainWindow* main)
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

    static void ApplyState(QAction* action, const MenuItem& item)
    {
        // Only a checked item is checkable, so unchecked ones show no empty box, as classic
        // menus show nothing beside them.
        const bool checked = (item.flags & MF_CHECKED) != 0;
        action->setCheckable(checked);
        action->setChecked(checked);
        action->setEnabled((item.flags & (MF_GRAYED | MF_DISABLED)) == 0);
    }

    void BuildMenuBar(Window& w, MainWindow* main)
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
    static bool SameShape(Menu* menu, MainWindow* main)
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

    static void UpdateActions(Menu* menu, MainWindow* main)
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

    void CreateDialog(Window& w)
    {
        auto* d = new TemplateDialog(w.handle, ParentWidget(w.parent));
        w.native = d;
        d->setWindowTitle(QString::fromLocal8Bit(w.text.c_str()));
        d->setModal(true);
        // Dialog units: a quarter of the average character width, an eighth of its height.
        QFontMetrics metrics(d->font());
        const int baseX = std::max(1, metrics.averageCharWidth());
        const int baseY = std::max(1, metrics.height());
        const DialogResource* resource = w.dialogResource;
        int width = resource != nullptr ? resource->cx : w.clientWidth * 4 / 6;
        int height = resource != nullptr ? resource->cy : w.clientHeight * 8 / 13;
        d->setFixedSize(width * baseX / 4, height * baseY / 8);
        std::vector<QWidget*> groups;
        for (HWND handle : w.controls)
        {
            Window* c = FindWindowRecord(handle);
            if (c == nullptr)
            {
                continue;
            }
            QWidget* widget = MakeControl(*c, d);
            if (widget == nullptr)
            {
                continue;
            }
            const DialogItemResource& item = c->item;
            widget->setGeometry(item.x * baseX / 4, item.y * baseY / 8, item.cx * baseX / 4,
                                item.cy * baseY / 8);
            d->widgets[handle] = widget;
            if (dynamic_cast<QGroupBox*>(widget) != nullptr)
            {
                groups.push_back(widget);
            }
            UpdateControlWidget(*c, widget);
        }
        // Group boxes frame the controls laid over them.
        for (QWidget* group : groups)
        {
            group->lower();
        }
    }

    QWidget* MakeControl(Window& c, TemplateDialog* d)
    {
        const DialogItemResource& item = c.item;
        HWND dialog = c.parent;
        int id = c.id;
        if (item.className == "button")
        {
            DWORD kind = item.style & BS_TYPEMASK;
            if (kind == BS_GROUPBOX)
            {
                return new QGroupBox(d);
            }
            if (kind == BS_AUTOCHECKBOX || kind == BS_CHECKBOX)
            {
                auto* box = new QCheckBox(d);
                QObject::connect(box, &QCheckBox::clicked, box,
                                 [dialog, id](bool) { DeliverDialogCommand(dialog, id); });
                return box;
            }
            auto* button = new QPushButton(d);
            button->setAutoDefault(false);
            button->setDefault(kind == BS_DEFPUSHBUTTON);
            QObject::connect(button, &QPushButton::clicked, button,
                             [dialog, id](bool) { DeliverDialogCommand(dialog, id); });
            return button;
        }
        if (item.className == "edit")
        {
            auto* edit = new QLineEdit(d);
            HWND handle = c.handle;
            QObject::connect(edit, &QLineEdit::textEdited, edit,
                             [handle](const QString& text)
                             {
                                 if (Window* record = FindWindowRecord(handle))
                                 {
                                     record->text = text.toLocal8Bit().toStdString();
                                 }
                             });
            return edit;
        }
        if (item.className == "static")
        {
            auto* label = new QLabel(d);
            DWORD kind = item.style & SS_TYPEMASK;
            if (kind == SS_ICON)
            {
                QIcon icon = IconFor(LoadIconA(c.instance, item.text.c_str()));
                label->setPixmap(icon.pixmap(32, 32));
            }
            else if (kind == SS_CENTER)
            {
                label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            }
            else if (kind == SS_RIGHT)
            {
                label->setAlignment(Qt::AlignRight | Qt::AlignTop);
            }
            return label;
        }
        return nullptr;
    }

    std::unique_ptr<QApplication> app_;
};

// True when an X display named by DISPLAY (":N" or ":N.S") has its local socket, or another
// platform was asked for explicitly. Qt aborts the process when it cannot connect, so look first.
bool DisplayAvailable()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && *platform != '\0')
    {
        return true;
    }
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland != nullptr && *wayland)
    {
        return true;
    }
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
    {
        return false;
    }
    if (display[0] != ':')
    {
        return true; // a remote display: let Qt try
    }
    std::string number(display + 1);
    number = number.substr(0, number.find('.'));
    // Connect to the server's local socket (the file, else the abstract name): a stale socket
    // file of a server that is gone must not count.
    const std::string path = "/tmp/.X11-unix/X" + number;
    for (int abstract = 0; abstract < 2; ++abstract)
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
        {
            return false;
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + abstract, path.c_str(),
                    std::min(path.size(), sizeof(address.sun_path) - 1 - abstract));
        socklen_t length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + abstract + path.size());
        bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
        ::close(fd);
        if (connected)
        {
            return true;
        }
    }
    return false;
}

} // namespace

std::unique_ptr<Backend> MakeQtBackend(int& argc, char** argv)
{
    if (!DisplayAvailable())
    {
        return nullptr;
    }
    // Mesa's software rasteriser draws some solid tiles wrongly with its linear path when it
    // draws into a window; users without a GPU run exactly that.
    ::setenv("LP_PERF", "no_rast_linear", 0);
    auto backend = std::make_unique<QtBackend>(argc, argv);
    // The backend lives in a static made before Qt's statics, so its destructor would run after
    // theirs. At exit it is parked instead (still reachable, so no leak is reported) and the
    // process ends without tearing Qt down.
    static bool registered = false;
    if (!registered)
    {
        registered = true;
        // The core's state must exist before the handler is registered, so that the handler
        // runs before the state's destructor.
        (void)CurrentBackend();
        std::atexit(
            []
            {
                static Backend* parked = nullptr;
                parked = ReleaseBackend();
                (void)parked;
            });
    }
    return backend;
}

} // namespace win::detail
