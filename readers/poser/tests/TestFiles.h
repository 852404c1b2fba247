// readers/poser/tests: reading a whole file into a string, and replacing text in one.
#pragma once

#include <cstdio>
#include <string>

inline std::string Slurp(const std::string& path)
{
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "rb"))
    {
        char buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        {
            text.append(buffer, n);
        }
        std::fclose(file);
    }
    return text;
}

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
