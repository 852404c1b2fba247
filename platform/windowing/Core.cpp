// platform/windowing: backend choice and the calls that only forward to the backend.
#include "platform/windowing/Backend.h"

namespace win
{

namespace detail
{

namespace
{
std::unique_ptr<Backend>& BackendSlot()
{
    static std::unique_ptr<Backend> slot;
    return slot;
}
} // namespace

Backend& CurrentBackend()
{
    auto& slot = BackendSlot();
    if (!slot)
    {
        slot = MakeHeadlessBackend();
    }
    return *slot;
}

void SetBackend(std::unique_ptr<Backend> backend)
{
    BackendSlot() = std::move(backend);
}

} // namespace detail

int UseHeadlessBackend()
{
    detail::SetBackend(detail::MakeHeadlessBackend());
    return 1;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    return detail::CurrentBackend().MessageBox(owner, text ? text : "", caption ? caption : "Error",
                                               type);
}

} // namespace win
