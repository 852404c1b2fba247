// platform/windowing/headless: windowing backend with no display; dialogs answer from a queue.
#include "platform/windowing/headless/Headless.h"

#include "platform/windowing/Backend.h"

#include <deque>

namespace win::headless
{

namespace
{

struct Records
{
    std::vector<MessageBoxRecord> messageBoxes;
    std::deque<int> messageBoxAnswers;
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

class HeadlessBackend final : public detail::Backend
{
public:
    int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) override
    {
        Records& records = State();
        records.messageBoxes.push_back({owner, text, caption, type});
        if (records.messageBoxAnswers.empty())
        {
            return FirstButton(type);
        }
        int answer = records.messageBoxAnswers.front();
        records.messageBoxAnswers.pop_front();
        return answer;
    }
};

} // namespace

void QueueMessageBoxAnswer(int answer)
{
    State().messageBoxAnswers.push_back(answer);
}

const std::vector<MessageBoxRecord>& MessageBoxes()
{
    return State().messageBoxes;
}

void ClearRecords()
{
    State() = Records{};
}

} // namespace win::headless

namespace win::detail
{
std::unique_ptr<Backend> MakeHeadlessBackend()
{
    return std::make_unique<headless::HeadlessBackend>();
}
} // namespace win::detail
