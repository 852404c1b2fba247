// platform/windowing: the interface a windowing backend implements (internal to the folder).
#pragma once

#include "platform/windowing/Windowing.h"

#include <memory>

namespace win::detail
{

class Backend
{
public:
    virtual ~Backend() = default;
    virtual int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) = 0;
};

// The backend in use; the headless one when none was chosen.
Backend& CurrentBackend();
void SetBackend(std::unique_ptr<Backend> backend);
std::unique_ptr<Backend> MakeHeadlessBackend();

} // namespace win::detail
