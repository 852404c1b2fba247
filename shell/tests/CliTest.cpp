// shell: the vistel executable's command line, run as a user runs it. Headless modes only; the
// window mode is the Qt test's.
#include "testing/RunVistel.h"
#include "testing/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

class Cli : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::ofstream(folder / "cube.obj") << "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\n"
                                              "v -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
                                              "f 1 4 3 2\nf 5 6 7 8\nf 1 5 8 4\nf 2 3 7 6\n"
                                              "f 4 8 7 3\nf 1 2 6 5\n";
        preferences = fs::path(VISTEL_VIEWER_PATH).replace_extension(".ini");
        preferencesBefore = ReadFile(preferences);
        hadPreferences = fs::exists(preferences);
    }
    void TearDown() override
    {
        // Headless runs read the preferences but never write them.
        EXPECT_EQ(fs::exists(preferences), hadPreferences);
        EXPECT_EQ(ReadFile(preferences), preferencesBefore);
    }

    TempFolder temp{"cli"};
    fs::path folder = temp.Root();
    fs::path preferences;
    std::string preferencesBefore;
    bool hadPreferences = false;
};

TEST_F(Cli, HelpVersionAndBadArguments)
{
    const RunResult help = RunVistel({"--help"}, ErrorStream::Merged);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--render OUT.png"), std::string::npos);
    const RunResult version = RunVistel({"--version"}, ErrorStream::Merged);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("vistel ", 0), 0u);
    const std::vector<std::string> bad[] = {{"--render"},
                                            {"--render", "out.png", "--size", "10"},
                                            {"--bogus"},
                                            {"--info"},
                                            {"--render", "out.png", "--style", "toon", "x.obj"},
                                            {"--play"}};
    for (const std::vector<std::string>& arguments : bad)
    {
        const RunResult result = RunVistel(arguments, ErrorStream::Merged);
        EXPECT_EQ(result.exitCode, 2) << arguments[0] << "\n" << result.out;
        EXPECT_EQ(result.out.rfind("vistel: ", 0), 0u) << result.out;
    }
}

TEST_F(Cli, RenderWritesTheFirstFrameAtTheSizeAsked)
{
    const fs::path out = folder / "cube.png";
    const RunResult result = RunVistel({"--render", out.string(), "--size", "96x64", "--style",
                                        "smooth", (folder / "cube.obj").string()},
                                       ErrorStream::Merged);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    const std::string png = ReadFile(out);
    ASSERT_GE(png.size(), 24u) << result.out;
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // Width and height, big-endian, in the header chunk.
    auto be32 = [&](size_t at)
    {
        return (static_cast<unsigned>(static_cast<unsigned char>(png[at])) << 24) |
               (static_cast<unsigned>(static_cast<unsigned char>(png[at + 1])) << 16) |
               (static_cast<unsigned>(static_cast<unsigned char>(png[at + 2])) << 8) |
               static_cast<unsigned>(static_cast<unsigned char>(png[at + 3]));
    };
    EXPECT_EQ(be32(16), 96u);
    EXPECT_EQ(be32(20), 64u);
}

TEST_F(Cli, RenderOfAFileThatCannotOpenSaysSoAndFails)
{
    const fs::path out = folder / "none.png";
    std::ofstream(folder / "notes.txt") << "not a model\n";
    const RunResult result =
        RunVistel({"--render", out.string(), (folder / "notes.txt").string()}, ErrorStream::Merged);
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_NE(result.out.find("is not a valid 3D file format for Vistel"), std::string::npos)
        << result.out;
}

TEST_F(Cli, InfoDescribesTheScene)
{
    const RunResult result =
        RunVistel({"--info", (folder / "cube.obj").string()}, ErrorStream::Merged);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(result.out.rfind("{", 0), 0u) << result.out;
    EXPECT_NE(result.out.find("\"faces\""), std::string::npos);
    EXPECT_NE(result.out.find("\"selected\""), std::string::npos);
}

} // namespace
