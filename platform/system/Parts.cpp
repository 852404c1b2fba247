// platform/system: cutting a text into parts for reading on several cores.
#include "platform/system/Parts.h"

#include <cstring>

#if defined(__linux__)
#include <sched.h>
#endif

namespace win
{

unsigned CoresAvailable()
{
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
    {
        const int count = CPU_COUNT(&set);
        return count > 0 ? static_cast<unsigned>(count) : 1u;
    }
#endif
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1u;
}

std::vector<std::size_t> PartStarts(const char* text, std::size_t end, unsigned parts,
                                    char separator)
{
    std::vector<std::size_t> starts{0};
    for (unsigned k = 1; k < parts; ++k)
    {
        const std::size_t nominal = end / parts * k;
        if (nominal <= starts.back())
        {
            continue;
        }
        const void* found = std::memchr(text + nominal, separator, end - nominal);
        if (found == nullptr)
        {
            break;
        }
        const std::size_t start =
            static_cast<std::size_t>(static_cast<const char*>(found) - text) + 1;
        if (start >= end)
        {
            break;
        }
        starts.push_back(start);
    }
    starts.push_back(end);
    return starts;
}

} // namespace win
