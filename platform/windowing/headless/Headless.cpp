// platform/windowing/headless: windowing backend with no display; dialogs answer from a queue,
// a script stands in for the user, and every dialog and message box is recorded.
#include "platform/windowing/headless/Headless.h"

#include "platform/render/Surface.h"
#include "platform/windowing/Backend.h"

#include <deque>
#include <map>

namespace win::headless
{

namespace
{

struct Records
{
    std::vector<MessageBoxRecord> messageBoxes;
    std::vector<DialogRecord> dialogs;
    std::vector<OpenFileRecord> openFiles;
    std::vector<ColorRecord> colors;
    std::deque<int> messageBoxAnswers;
    std::deque<std::function<void(HWND)>> dialogActions;
    std::deque<std::string> openFileAnswers;
    std::deque<std::optional<COLORREF>> colorAnswers;
    std::deque<std::function<void()>> steps;
    bool quitWhileWaiting = false;
};

Records& State()
{
    static Records records;
    return records;
}

int FirstButton(UINT type)
{
    switch (type & MB_TYPEMASK)
    {
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return IDYES;
    case MB_RETRYCANCEL:
        return IDRETRY;
    default:
        return IDOK;
    }
}

// A window's render surface: the shared offscreen context, sized like the client area.
class WindowSurface final : public render::Surface
{
  public:
    explicit WindowSurface(HWND window) : window_(window) {}
    int MakeCurrent() override
    {
        if (!inner_)
        {
            inner_ = render::CreateOffscreenSurface(1, 1);
        }
        return inner_ ? inner_->MakeCurrent() : 0;
    }
    int Present(unsigned int framebuffer, int width, int height) override
    {
        ++presented;
        return inner_ ? inner_->Present(framebuffer, width, height) : 0;
    }
    int PixelWidth() const override
    {
        RECT r{};
        GetClientRect(window_, &r);
        return r.right;
    }
    int PixelHeight() const override
    {
        RECT r{};
        GetClientRect(window_, &r);
        return r.bottom;
    }
    double DevicePixelRatio() const override { return 1.0; }

    int presented = 0;

  private:
    HWND window_;
    std::unique_ptr<render::Surface> inner_;
};

std::map<HWND, std::unique_ptr<WindowSurface>>& Surfaces()
{
    static std::map<HWND, std::unique_ptr<WindowSurface>> surfaces;
    return surfaces;
}

class HeadlessBackend final : public detail::Backend
{
  public:
    void OnDestroy(detail::Window& window) override { Surfaces().erase(window.handle); }

    void PumpEvents(bool wait) override
    {
        Records& records = State();
        if (wait && records.steps.empty() && detail::QueueEmpty())
        {
            // Nothing will ever arrive: end the program's loop instead of leaving it spinning.
            records.quitWhileWaiting = true;
            PostQuitMessage(0);
            return;
        }
        if (records.steps.empty() || !detail::QueueEmpty())
        {
            return;
        }
        auto step = std::move(records.steps.front());
        records.steps.pop_front();
        step();
    }

    render::Surface* SurfaceFor(detail::Window& window) override
    {
        if (window.isDialog || window.parent != nullptr)
        {
            return nullptr;
        }
        auto& slot = Surfaces()[window.handle];
        if (!slot)
        {
            slot = std::make_unique<WindowSurface>(window.handle);
        }
        return slot.get();
    }

    int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) override
    {
        Records& records = State();
        int answer = FirstButton(type);
        if (!records.messageBoxAnswers.empty())
        {
            answer = records.messageBoxAnswers.front();
            records.messageBoxAnswers.pop_front();
        }
        records.messageBoxes.push_back({owner, text, caption, type, answer});
        return answer;
    }

    INT_PTR RunDialog(detail::Window& dialog, const DialogResource&) override
    {
        HWND handle = dialog.handle;
        DialogRecord record{dialog.templateName, dialog.text, dialog.parent, 0, false};
        std::function<void(HWND)> action = [](HWND d) { PressDialogButton(d, IDOK); };
        Records& records = State();
        if (!records.dialogActions.empty())
        {
            action = std::move(records.dialogActions.front());
            records.dialogActions.pop_front();
        }
        action(handle);
        detail::Window* w = detail::FindWindowRecord(handle);
        if (w != nullptr && !w->dialogEnded)
        {
            SendMessageA(handle, WM_CLOSE, 0, 0);
            w = detail::FindWindowRecord(handle);
        }
        if (w != nullptr && !w->dialogEnded)
        {
            record.closedByBackend = true;
            w->dialogEnded = true;
            w->dialogResult = 0;
        }
        record.result = w != nullptr ? w->dialogResult : 0;
        State().dialogs.push_back(record);
        return record.result;
    }

    int ChooseFile(const OPENFILENAMEA& dialog,
                   const std::vector<std::pair<std::string, std::string>>& filters,
                   std::string& path) override
    {
        Records& records = State();
        OpenFileRecord record{dialog.hwndOwner,
                              filters,
                              dialog.nFilterIndex,
                              dialog.lpstrInitialDir ? dialog.lpstrInitialDir : "",
                              dialog.lpstrTitle ? dialog.lpstrTitle : "",
                              dialog.Flags,
                              {}};
        if (!records.openFileAnswers.empty())
        {
            record.answer = records.openFileAnswers.front();
            records.openFileAnswers.pop_front();
        }
        records.openFiles.push_back(record);
        path = record.answer;
        return path.empty() ? 0 : 1;
    }

    int ChooseColor(const CHOOSECOLORA& dialog, COLORREF& colour) override
    {
        Records& records = State();
        ColorRecord record{dialog.hwndOwner, colour, {}, dialog.Flags, std::nullopt};
        for (int i = 0; i < 16; ++i)
        {
            record.customColors[i] = dialog.lpCustColors[i];
        }
        if (!records.colorAnswers.empty())
        {
            record.answer = records.colorAnswers.front();
            records.colorAnswers.pop_front();
        }
        records.colors.push_back(record);
        if (!record.answer)
        {
            return 0;
        }
        colour = *record.answer;
        return 1;
    }
};

} // namespace

const std::vector<MessageBoxRecord>& MessageBoxes()
{
    return State().messageBoxes;
}

const std::vector<DialogRecord>& Dialogs()
{
    return State().dialogs;
}

const std::vector<OpenFileRecord>& OpenFileDialogs()
{
    return State().openFiles;
}

const std::vector<ColorRecord>& ColorDialogs()
{
    return State().colors;
}

void ClearRecords()
{
    State() = Records{};
}

void QueueMessageBoxAnswer(int answer)
{
    State().messageBoxAnswers.push_back(answer);
}

void QueueDialogAction(std::function<void(HWND)> action)
{
    State().dialogActions.push_back(std::move(action));
}

void QueueDialogButton(int id)
{
    QueueDialogAction([id](HWND dialog) { PressDialogButton(dialog, id); });
}

void PressDialogButton(HWND dialog, int id)
{
    detail::DeliverDialogCommand(dialog, id);
}

void QueueOpenFileAnswer(const std::string& path)
{
    State().openFileAnswers.push_back(path);
}

void QueueColorAnswer(std::optional<COLORREF> colour)
{
    State().colorAnswers.push_back(colour);
}

void QueueStep(std::function<void()> step)
{
    State().steps.push_back(std::move(step));
}

bool QuitWhileWaiting()
{
    return State().quitWhileWaiting;
}

size_t PendingSteps()
{
    return State().steps.size();
}

void KeyDown(HWND window, UINT virtualKey)
{
    detail::DeliverKey(window, virtualKey, true);
}

void KeyUp(HWND window, UINT virtualKey)
{
    detail::DeliverKey(window, virtualKey, false);
}

void PressKey(HWND window, UINT virtualKey, bool control)
{
    if (control)
    {
        detail::DeliverKey(window, VK_CONTROL, true);
    }
    detail::DeliverKey(window, virtualKey, true);
    detail::DeliverKey(window, virtualKey, false);
    if (control)
    {
        detail::DeliverKey(window, VK_CONTROL, false);
    }
}

void MouseButton(HWND window, UINT message, int x, int y)
{
    detail::DeliverMouse(window, message, x, y);
}

void MouseMove(HWND window, int x, int y)
{
    detail::DeliverMouse(window, WM_MOUSEMOVE, x, y);
}

void Wheel(HWND window, int delta, int x, int y)
{
    detail::DeliverWheel(window, delta, x, y);
}

int ChooseMenuItem(HWND window, UINT command)
{
    UINT state = GetMenuState(GetMenu(window), command, MF_BYCOMMAND);
    if (state == 0xFFFFFFFFu || (state & (MF_GRAYED | MF_DISABLED | MF_POPUP)))
    {
        return 0;
    }
    detail::DeliverCommand(window, static_cast<WORD>(command));
    return 1;
}

void Scroll(HWND window, WORD code, int position)
{
    detail::DeliverScroll(window, SB_VERT, code, position);
}

void ResizeClient(HWND window, int width, int height)
{
    detail::DeliverClientSize(window, width, height);
}

void Minimize(HWND window)
{
    detail::DeliverMinimized(window, true);
}

void Restore(HWND window)
{
    detail::DeliverMinimized(window, false);
}

void Activate(HWND window, bool active)
{
    detail::DeliverActivate(window, active);
}

void CloseBox(HWND window)
{
    detail::DeliverClose(window);
}

void DropFiles(HWND window, const std::vector<std::string>& paths)
{
    detail::DeliverDropFiles(window, paths, POINT{0, 0});
}

bool HasSurface(HWND window)
{
    return Surfaces().count(window) > 0;
}

int PresentedFrames(HWND window)
{
    auto it = Surfaces().find(window);
    return it != Surfaces().end() ? it->second->presented : 0;
}

} // namespace win::headless

namespace win::detail
{
std::unique_ptr<Backend> MakeHeadlessBackend()
{
    return std::make_unique<headless::HeadlessBackend>();
}
} // namespace win::detail
