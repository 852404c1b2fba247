// readers/poser/tests: the viewer's own account of an opened Poser file (`vistel --info`) is
// the same for every byte form of the file: line ends and compression under either name.
#include "readers/poser/tests/Gzip.h"
#include "readers/poser/tests/TempTree.h"
#include "readers/poser/tests/TestFiles.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace
{

#ifdef VISTEL_EXECUTABLE
// The --info text from "scene" on: the file list before it names the path, which differs.
std::string SceneInfo(const std::string& path)
{
    std::string command =
        std::string("'") + VISTEL_EXECUTABLE + "' --info '" + path + "' 2>/dev/null";
    std::string output;
    if (std::FILE* pipe = ::popen(command.c_str(), "r"))
    {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        {
            output.append(buffer, n);
        }
        ::pclose(pipe);
    }
    std::size_t scene = output.find("\"scene\"");
    return scene == std::string::npos ? "<no scene> " + output : output.substr(scene);
}
#endif

} // namespace

TEST(PoserInfo, ByteFormsOfOnePropGiveTheSameScene)
{
#ifndef VISTEL_EXECUTABLE
    GTEST_SKIP() << "the viewer executable is not part of this build";
#else
    TempTree tree;
    std::string lf = Replace(Slurp(VISTEL_CORPUS_DIR "/poser/Mesh Light.pp2"), "\r\n", "\n");
    ASSERT_FALSE(lf.empty());
    std::string expected = SceneInfo(tree.Write("lf.pp2", lf));
    EXPECT_NE(expected.find("\"vertices\": 73, \"faces\": 66"), std::string::npos) << expected;
    struct Case
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"crlf.pp2", Replace(lf, "\n", "\r\n")},
        {"cr.pp2", Replace(lf, "\n", "\r")},
        {"packed.ppz", GzipText(lf)},
        {"packed.pp2", GzipText(lf)},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(SceneInfo(tree.Write(c.name, c.bytes)), expected) << c.name;
    }
#endif
}
