// testing: a whole file's bytes.
#include "testing/FileText.h"

#include <cstdio>

std::string FileText(const std::string& path)
{
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "rb"))
    {
        char buffer[65536];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        {
            text.append(buffer, got);
        }
        std::fclose(file);
    }
    return text;
}
