// readers/poser/tests: the viewer's own account of an opened Poser file (`vistel --info`) is
// the same for every byte form of the file: line ends and compression under either name.
#include "readers/poser/tests/Gzip.h"
#include "readers/poser/tests/TestFiles.h"
#include "testing/Corpus.h"
#include "testing/RunVistel.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>
#include <string>

namespace
{

// The --info text from "scene" on: the file list before it names the path, which differs.
std::string SceneInfo(const std::string& path)
{
    const std::string output = RunVistel({"--info", path}).out;
    std::size_t scene = output.find("\"scene\"");
    return scene == std::string::npos ? "<no scene> " + output : output.substr(scene);
}

} // namespace

TEST(PoserInfo, ByteFormsOfOnePropGiveTheSameScene)
{
    VISTEL_SKIP_WITHOUT_CORPUS();
    TempFolder tree("poser");
    std::string lf = Replace(FileText(CorpusPath("poser/Mesh Light.pp2")), "\r\n", "\n");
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
}
