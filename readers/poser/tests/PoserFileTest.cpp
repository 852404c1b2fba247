// readers/poser/tests: whole-file reading, plain and gzip-compressed.
#include "readers/poser/PoserFile.h"

#include "readers/poser/tests/Gzip.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

TEST(PoserFile, ReadsPlainAndCompressedAlike)
{
    TempFolder tree;
    std::string text = "version\n{\nnumber 4\n}\nprop ball\n";
    std::string big(300000, 'x'); // inflates past the first output guess
    struct Case
    {
        const char* name;
        std::string bytes;
        int result;
        std::string content;
    } cases[] = {
        {"plain.pp2", text, 1, text},
        {"packed.ppz", GzipText(text), 1, text},
        {"packed-named-plain.pp2", GzipText(text), 1, text},
        {"two-members.pzz", GzipText("abc") + GzipText("def"), 1, "abcdef"},
        {"big.pzz", GzipText(big), 1, big},
        {"empty.pp2", "", 1, ""},
        {"truncated.pzz", GzipText(text).substr(0, 20), 0, ""},
        {"magic-only.pzz", "\x1f\x8b", 0, ""},
        {"garbage.pzz", std::string("\x1f\x8b\x08\x00garbage-garbage-garbage", 27), 0, ""},
    };
    for (const Case& c : cases)
    {
        std::vector<char> out;
        std::string path = tree.Write(c.name, c.bytes);
        ASSERT_EQ(ReadPoserFileBytes(path.c_str(), out), c.result) << c.name;
        EXPECT_EQ(std::string(out.begin(), out.end()), c.content) << c.name;
    }
    std::vector<char> out;
    EXPECT_EQ(ReadPoserFileBytes(tree.Path("missing.pp2").c_str(), out), 0);
    EXPECT_EQ(ReadPoserFileBytes(tree.Root().c_str(), out), 0); // a folder
}

TEST(PoserFile, InflationStopsAtTheLimit)
{
    std::string packed = GzipText(std::string(1 << 20, '\0'));
    std::vector<char> out;
    EXPECT_EQ(InflateGzip(packed.data(), packed.size(), out, 4096), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(InflateGzip(packed.data(), packed.size(), out, 1 << 20), 1);
    EXPECT_EQ(out.size(), std::size_t{1} << 20);
}
