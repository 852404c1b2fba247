// readers/poser/tests: replacing text in a file read whole (FileText).
#pragma once

#include "testing/FileText.h"

#include <cstdio>
#include <string>

// Copies text with each match of from replaced, left to right; inserted text is not searched
// again, and from must not be empty: "aaa" with "aa" to "b" gives "ba".
inline std::string Replace(const std::string& text, const std::string& from, const std::string& to)
{
    std::string out;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(from, start)) != std::string::npos;
         start = at + from.size())
    {
        out.append(text, start, at - start);
        out += to;
    }
    out.append(text, start, std::string::npos);
    return out;
}
