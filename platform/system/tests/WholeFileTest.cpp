// Whole-file reading (only regular files, never waiting, capped) and the ASCII helpers.
#include "platform/system/WholeFile.h"

#include "platform/system/Ascii.h"
#include "testing/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace win;
namespace fs = std::filesystem;

namespace
{

// Checks whole-file reading on real files in a temporary folder, and the ASCII helpers on plain
// strings. Write puts exact bytes into the folder and returns the path, which a test then passes
// to ReadWholeFile with a size limit. The main test runs each path through both the string and the
// byte vector form, which must agree on result and contents. The path string is initialised from
// the folder object and so is declared after it.
class WholeFile : public ::testing::Test
{
  protected:
    std::string Write(const char* name, const std::string& text)
    {
        const std::string path = folder + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    TempFolder temp{"wholefile"};
    std::string folder = temp.Root();
};

} // namespace

TEST_F(WholeFile, ReadsRegularFilesWholeAndRefusesEverythingElseUnread)
{
    // The length is given because a plain C string would end at the zero byte in the middle.
    const std::string text("line one\r\nline two\0with a zero byte\n", 35);
    const std::string model = Write("model.obj", text);
    const std::string empty = Write("empty.obj", "");
    const std::string fifo = folder + "/pipe.obj";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case
    {
        std::string path;
        std::size_t maxBytes;
        FileReadResult result;
        std::string contents;
    };
    // A file one byte over the limit is refused outright and yields no partial contents. An empty
    // file passes even with a limit of 0.
    const Case cases[] = {
        {model, 1 << 20, FileReadResult::Ok, text},
        {model, text.size(), FileReadResult::Ok, text}, // the limit itself is allowed
        {model, text.size() - 1, FileReadResult::TooLarge, ""},
        {empty, 0, FileReadResult::Ok, ""},
        {folder + "/missing.obj", 1 << 20, FileReadResult::NotFound, ""},
        {folder, 1 << 20, FileReadResult::NotRegular, ""},
        // Opening a FIFO without a writer would block a plain open for ever.
        {fifo, 1 << 20, FileReadResult::NotRegular, ""},
        {"/dev/zero", 1 << 20, FileReadResult::NotRegular, ""}, // a device never ends
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path + " limit " + std::to_string(c.maxBytes));
        // Both outputs start with old contents, to show that a failed read clears them and does
        // not leave stale data behind.
        std::string asText = "stale";
        EXPECT_EQ(ReadWholeFile(c.path.c_str(), c.maxBytes, asText), c.result);
        EXPECT_EQ(asText, c.contents);
        std::vector<unsigned char> asBytes(3, 'x');
        EXPECT_EQ(ReadWholeFile(c.path.c_str(), c.maxBytes, asBytes), c.result);
        EXPECT_EQ(std::string(asBytes.begin(), asBytes.end()), c.contents);
    }
    std::string none = "stale";
    // A null path counts as a missing file, and the output is cleared here too.
    EXPECT_EQ(ReadWholeFile(nullptr, 1 << 20, none), FileReadResult::NotFound);
    EXPECT_TRUE(none.empty());
}

TEST_F(WholeFile, UnreadableFileIsNotTakenForAMissingOne)
{
    if (::geteuid() == 0)
    {
        GTEST_SKIP() << "root reads files whatever their permissions";
    }
    const std::string locked = Write("locked.ini", "[a]\nb=1\n");
    // Without permissions the file still exists but cannot be opened. That has its own result, so
    // a caller does not take it for a file that is not there.
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    std::string text;
    EXPECT_EQ(ReadWholeFile(locked.c_str(), 1 << 20, text), FileReadResult::CannotOpen);
}

TEST(Ascii, FoldsOnlyAsciiLettersAndReadsHexDigits)
{
    EXPECT_EQ(AsciiLowered("Poser/Runtime/GEOMETRIES/a.OBJ"), "poser/runtime/geometries/a.obj");
    // UTF-8 bytes and the characters beside the letter ranges ('@' 0x40, '[' 0x5B) are kept.
    EXPECT_EQ(AsciiLowered("\xC3\x89t\xC3\xA9@[Z]"), "\xC3\x89t\xC3\xA9@[z]");
    EXPECT_TRUE(AsciiEqualNoCase("HKEY_Classes_Root", "hkey_classes_root"));
    EXPECT_FALSE(AsciiEqualNoCase("\xC3\x89", "\xC3\xA9")); // É and é differ: no locale folding
    EXPECT_FALSE(AsciiEqualNoCase("abc", "abcd"));
    EXPECT_FALSE(AsciiEqualNoCase("@", "`")); // 0x40 and 0x60 are one case bit apart
    // The refused characters lie right beside the accepted ranges: '/' and ':' around the digits,
    // '@' and '`' just before the letters, 'G' and 'g' just after 'F' and 'f'. Both lists are read
    // with the same index, so they must grow together.
    const std::string digits = "09afAFgG/:@`";
    const int values[] = {0, 9, 10, 15, 10, 15, -1, -1, -1, -1, -1, -1};
    for (std::size_t i = 0; i < digits.size(); ++i)
    {
        SCOPED_TRACE(digits.substr(i, 1));
        EXPECT_EQ(HexDigitValue(digits[i]), values[i]);
    }
}
