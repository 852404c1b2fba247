// platform/windowing/qt: windowing backend on Qt widgets (placeholder until the real one lands).
#include "platform/windowing/Backend.h"

namespace win::detail
{
std::unique_ptr<Backend> MakeQtBackend(int&, char**)
{
    return nullptr;
}
} // namespace win::detail
