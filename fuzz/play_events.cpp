// fuzz: the "--play" event file parser on arbitrary bytes.
#include "shell/PlayEvents.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<PlayEvent> events;
    std::string error;
    ParsePlayEvents(std::string_view(reinterpret_cast<const char*>(data), size), events, error);
    return 0;
}
