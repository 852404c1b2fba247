// readers/poser: small text tests shared by the Poser reader's files.
#pragma once

#include <cstddef>
#include <string_view>
#include <strings.h>

// The OBJ reader's words for a geometry file without vertex or face lines.
constexpr const char* kNotAnObjMeshMessage = "This is not a valid .obj mesh file";

// True when line begins with keyword, compared over the keyword's length ignoring ASCII case.
inline bool StartsWithIgnoringCase(const char* line, std::string_view keyword)
{
    return ::strncasecmp(line, keyword.data(), keyword.size()) == 0;
}

inline bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The line's first word (up to a blank, tab, line end or the end).
inline std::string_view FirstWord(const char* line)
{
    std::size_t n = 0;
    while (line[n] != '\0' && line[n] != ' ' && line[n] != '\t' && line[n] != '\r' &&
           line[n] != '\n')
    {
        ++n;
    }
    return std::string_view(line, n);
}
