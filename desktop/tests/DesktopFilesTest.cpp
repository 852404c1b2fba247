// desktop: the installed files against the program. Every extension the MIME types claim is one
// the viewer opens and every kind it opens has a type; the desktop entry and the thumbnailer
// (and the AppStream data) offer exactly those types.
#include "opening/Opening.h"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace
{

std::string ReadSource(const std::string& name)
{
    std::ifstream in(std::string(VISTEL_SOURCE_DIR) + "/desktop/" + name);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

std::set<std::string> Matches(const std::string& text, const std::regex& pattern)
{
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
         it != std::sregex_iterator(); ++it)
    {
        found.insert((*it)[1].str());
    }
    return found;
}

// The types of a "MimeType=a;b;" line.
std::set<std::string> MimeTypeLine(const std::string& text)
{
    std::smatch line;
    std::set<std::string> types;
    if (!std::regex_search(text, line, std::regex("\nMimeType=([^\n]*)")))
    {
        return types;
    }
    std::stringstream list(line[1].str());
    std::string type;
    while (std::getline(list, type, ';'))
    {
        if (!type.empty())
        {
            types.insert(type);
        }
    }
    return types;
}

TEST(DesktopFiles, MimeTypesMatchTheKindsTheViewerOpens)
{
    const std::string mime = ReadSource("vistel.xml");
    ASSERT_FALSE(mime.empty());
    const std::set<std::string> globs =
        Matches(mime, std::regex("<glob pattern=\"\\*(\\.[^\"]+)\""));
    for (const std::string& extension : globs)
    {
        EXPECT_NE(FilterIndexForExtension(extension.c_str()), 0u) << extension;
    }
    // Each kind the usage text names, and the compressed Poser kinds.
    std::set<std::string> kinds = Matches(ModelFileKindsText(), std::regex("(\\.[a-z0-9]+)"));
    kinds.insert({".pzz", ".crz", ".ppz", ".hrz"});
    for (const std::string& extension : kinds)
    {
        EXPECT_EQ(globs.count(extension), 1u) << extension;
    }

    const std::set<std::string> types = Matches(mime, std::regex("<mime-type type=\"([^\"]+)\""));
    EXPECT_EQ(MimeTypeLine(ReadSource("vistel.desktop")), types);
    EXPECT_EQ(MimeTypeLine(ReadSource("vistel.thumbnailer")), types);
    EXPECT_EQ(Matches(ReadSource("org.vistel.viewer.metainfo.xml"),
                      std::regex("<mediatype>([^<]+)</mediatype>")),
              types);
}

} // namespace
