// bench/obj_load: the loaders the benchmark can time, each behind one function of the same form.
#pragma once

#include <cstddef>

struct LoadCounts
{
    std::size_t vertices = 0;
    std::size_t faces = 0;
    bool ok = false;
};

// Loads the OBJ file (and its material library) and returns what it found.
using LoadFunction = LoadCounts (*)(const char* path);

#if VISTEL_HAVE_RAPIDOBJ
LoadCounts LoadRapidobj(const char* path);
#endif
#if VISTEL_HAVE_FAST_OBJ
LoadCounts LoadFastObj(const char* path);
#endif
