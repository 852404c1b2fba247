// platform/windowing/headless: windowing backend with no display; dialogs answer from a queue,
// a script stands in for the user, and every dialog and message box is recorded.
#include "platform/windowing/headless/Headless.h"

#include "platform/windowing/Backend.h"

#include <deque>

namespace win::headless
{

namespace
{

// The whole state of the headless backend: what was asked so far, and what is still to be
// answered. The vectors only grow until ClearRecords; the deques are filled at the back by the
// Queue functions and used up from the front, one entry per dialog, message box or step. An empty
// deque is normal and means the default answer.
struct Records
{
    std::vector<MessageBoxRecord> messageBoxes;
    std::vector<DialogRecord> dialogs;
    std::vector<OpenFileRecord> openFiles;
    std::vector<OpenFileRecord> saveFiles;
    std::vector<ColorRecord> colors;
    std::deque<int> messageBoxAnswers;
    std::deque<std::function<void(HWND)>> dialogActions;
    std::deque<std::string> openFileAnswers;
    // Runs in step with openFileAnswers: QueueOpenFileAnswer pushes to both and ChooseFile pops
    // both, testing only the other one for emptiness. Push to one alone and answers get the wrong
    // action, or front() is called on an empty deque.
    std::deque<std::function<void()>> afterFileChosen;
    std::function<void()> chosenAction; // of the dialog that answered last, until it returns
    std::deque<std::string> saveFileAnswers;
    std::deque<std::optional<COLORREF>> colorAnswers;
    std::deque<std::function<void()>> steps;
    // Set by PumpEvents and lowered only by ClearRecords.
    bool quitWhileWaiting = false;
};

// The records live here and not in the backend object, so tests can queue answers before a backend
// exists and read the records after it is gone. Being a function static, they are built on first
// use.
Records& State()
{
    static Records records;
    return records;
}

int FirstButton(UINT type)
{
    // The mask drops the icon and default-button bits, so MB_YESNO | MB_ICONQUESTION |
    // MB_DEFBUTTON2 still gives IDYES. MB_OK and MB_OKCANCEL both reach the default, IDOK.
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

// Installed by the window surfaces library; none without it.
detail::HeadlessSurfaces* gSurfaces = nullptr;

class HeadlessBackend final : public detail::Backend
{
  public:
    void OnDestroy(detail::Window& window) override
    {
        if (gSurfaces != nullptr)
        {
            gSurfaces->Forget(window.handle);
        }
    }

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
        // Messages already queued go first: a step runs only once the program has handled what the
        // previous step caused.
        if (records.steps.empty() || !detail::QueueEmpty())
        {
            return;
        }
        // Taken off the queue before it runs, so a step that pumps messages itself, for instance
        // by opening a message loop, meets the next step and not itself again.
        auto step = std::move(records.steps.front());
        records.steps.pop_front();
        step();
    }

    render::Surface* SurfaceFor(detail::Window& window) override
    {
        // Only top-level windows that are not dialogs get a surface, and only while a surfaces
        // library is installed; callers must cope with null.
        if (window.isDialog || window.parent != nullptr || gSurfaces == nullptr)
        {
            return nullptr;
        }
        return gSurfaces->SurfaceFor(window.handle);
    }

    int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) override
    {
        Records& records = State();
        int answer = FirstButton(type);
        // A queued answer is returned as it stands, without a check that the box has such a
        // button.
        if (!records.messageBoxAnswers.empty())
        {
            answer = records.messageBoxAnswers.front();
            records.messageBoxAnswers.pop_front();
        }
        records.messageBoxes.push_back({owner, text, caption, type, answer});
        return answer;
    }

    // Plays a modal dialog through to its end without blocking: run one action, close the dialog
    // if it is still open, force an end if even that did not work, then record the result. A
    // dialog opened by the action is recorded before this one, because the record is added last.
    INT_PTR RunDialog(detail::Window& dialog, const DialogResource&) override
    {
        // Kept as a handle because the action or WM_CLOSE may destroy the window; the dialog
        // reference is not used after the action, and the window is looked up again after each of
        // them.
        HWND handle = dialog.handle;
        DialogRecord record{dialog.templateName, dialog.text, dialog.parent, 0, false};
        std::function<void(HWND)> action = [](HWND d) { PressDialogButton(d, IDOK); };
        Records& records = State();
        if (!records.dialogActions.empty())
        {
            // Popped before it runs, so a nested dialog takes the next queued action.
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
        // The dialog procedure may ignore WM_CLOSE; without this the dialog would stay open with
        // nobody left to end it.
        if (w != nullptr && !w->dialogEnded)
        {
            record.closedByBackend = true;
            w->dialogEnded = true;
            w->dialogResult = 0;
        }
        // A window that no longer exists gives 0, with closedByBackend left false.
        record.result = w != nullptr ? w->dialogResult : 0;
        State().dialogs.push_back(record);
        return record.result;
    }

    // What a file dialog was asked, before its answer is known.
    static OpenFileRecord
    FileDialogRecord(const OPENFILENAMEA& dialog,
                     const std::vector<std::pair<std::string, std::string>>& filters)
    {
        // Null strings become empty ones, since std::string cannot be built from null. The last
        // member is the answer, empty and so cancelled until a queued one replaces it.
        return OpenFileRecord{dialog.hwndOwner,
                              filters,
                              dialog.nFilterIndex,
                              dialog.lpstrInitialDir ? dialog.lpstrInitialDir : "",
                              dialog.lpstrTitle ? dialog.lpstrTitle : "",
                              dialog.Flags,
                              {}};
    }

    int ChooseFile(const OPENFILENAMEA& dialog,
                   const std::vector<std::pair<std::string, std::string>>& filters,
                   std::string& path) override
    {
        Records& records = State();
        OpenFileRecord record = FileDialogRecord(dialog, filters);
        // Drops an action left from an earlier dialog, so that a dialog without a queued answer
        // cannot run it.
        records.chosenAction = nullptr;
        if (!records.openFileAnswers.empty())
        {
            record.answer = records.openFileAnswers.front();
            records.openFileAnswers.pop_front();
            records.chosenAction = std::move(records.afterFileChosen.front());
            records.afterFileChosen.pop_front();
        }
        records.openFiles.push_back(record);
        path = record.answer;
        return path.empty() ? 0 : 1;
    }

    void OnFileChosen() override
    {
        // Moved out and cleared before the call: the action may open another file dialog, whose
        // own chosenAction must not be wiped afterwards.
        std::function<void()> action = std::move(State().chosenAction);
        State().chosenAction = nullptr;
        if (action)
        {
            action();
        }
    }

    int ChooseSaveFile(const OPENFILENAMEA& dialog,
                       const std::vector<std::pair<std::string, std::string>>& filters,
                       std::string& path) override
    {
        Records& records = State();
        OpenFileRecord record = FileDialogRecord(dialog, filters);
        if (!records.saveFileAnswers.empty())
        {
            record.answer = records.saveFileAnswers.front();
            records.saveFileAnswers.pop_front();
        }
        records.saveFiles.push_back(record);
        path = record.answer;
        return path.empty() ? 0 : 1;
    }

    int ChooseColor(const CHOOSECOLORA& dialog, COLORREF& colour) override
    {
        Records& records = State();
        // The colour passed in is the dialog's starting colour, so it is recorded before an answer
        // overwrites it.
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
        // Reached both with no queued answer and with a queued nullopt; the caller's colour stays
        // unchanged.
        if (!record.answer)
        {
            return 0;
        }
        colour = *record.answer;
        return 1;
    }
};

} // namespace

// Refers to the live vector: later boxes show up in it, but a reference to one element may dangle
// once another is added.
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

const std::vector<OpenFileRecord>& SaveFileDialogs()
{
    return State().saveFiles;
}

const std::vector<ColorRecord>& ColorDialogs()
{
    return State().colors;
}

void ClearRecords()
{
    // Also resets quitWhileWaiting and a pending chosenAction. The installed surfaces are not part
    // of Records and stay.
    State() = Records{};
}

void QueueMessageBoxAnswer(int answer)
{
    State().messageBoxAnswers.push_back(answer);
}

void QueueDialogAction(std::function<void(HWND)> action)
{
    // The action must not be empty, as RunDialog calls it without a test; the same holds for
    // QueueStep. Only afterChosen of QueueOpenFileAnswer may be empty.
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

void QueueOpenFileAnswer(const std::string& path, std::function<void()> afterChosen)
{
    State().openFileAnswers.push_back(path);
    State().afterFileChosen.push_back(std::move(afterChosen));
}

void QueueSaveFileAnswer(const std::string& path)
{
    State().saveFileAnswers.push_back(path);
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

// Control goes down first and up last, so it is held for both events of the key: with 'S' the
// order is Control down, S down, S up, Control up.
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
    // 0xFFFFFFFF is how GetMenuState reports a missing item. A checked item (MF_CHECKED) passes
    // the test and can be chosen; a grayed or disabled one or a submenu gives 0 and delivers
    // nothing.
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
    // The drop point is fixed at (0, 0).
    detail::DeliverDropFiles(window, paths, POINT{0, 0});
}

bool HasSurface(HWND window)
{
    return gSurfaces != nullptr && gSurfaces->Has(window);
}

int PresentedFrames(HWND window)
{
    return gSurfaces != nullptr ? gSurfaces->Presented(window) : 0;
}

} // namespace win::headless

namespace win::detail
{
std::unique_ptr<Backend> MakeHeadlessBackend()
{
    return std::make_unique<headless::HeadlessBackend>();
}

// Keeps a plain pointer without owning it, so the object must stay alive until another one or null
// is set. Null is allowed: each use tests for it and then reports no surface and 0 frames.
void SetHeadlessSurfaces(HeadlessSurfaces* surfaces)
{
    headless::gSurfaces = surfaces;
}
} // namespace win::detail
