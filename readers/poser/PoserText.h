// readers/poser: small text tests shared by the Poser reader's files.
#pragma once

#include <cstddef>
#include <string_view>

// The OBJ reader's words for a geometry file without vertex or face lines.
constexpr const char* kNotAnObjMeshMessage = "This is not a valid .obj mesh file";

// True when line begins with keyword, compared over the keyword's length ignoring ASCII case.
// The keyword must be letters only: then setting bit 0x20 folds the case of both sides, and no
// other character of the line folds onto a letter. (Every line passes through many of these
// tests, so they stay inline and free of locale look-ups.)
inline bool StartsWithIgnoringCase(const char* line, std::string_view keyword)
{
    for (std::size_t i = 0; i < keyword.size(); ++i)
    {
        if ((line[i] | 0x20) != (keyword[i] | 0x20))
        {
            return false; // also at the line's end: '\0' | 0x20 is no letter
        }
    }
    return true;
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
