// Path functions: in-place edits, case-insensitive lookup, module path.
#include "platform/system/System.h"
#include "testing/TempFolder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

using namespace win;
namespace fs = std::filesystem;

namespace
{

// A private folder with a few files in mixed case; removed at the end.
class TempTree : public ::testing::Test
{
  protected:
    void SetUp() override { temp.Write("Runtime/Geometries/Body.OBJ", "v 0 0 0\n"); }
    TempFolder temp{"path"};
    std::string root = temp.Root();
};

// Runs one edit on a private copy, because the functions under test write into their argument.
// snprintf cuts input longer than the buffer and always ends it with a zero, and the result
// becomes a std::string before the buffer goes away.
std::string Edit(void (*fn)(LPSTR), const char* in)
{
    char buffer[MAX_PATH];
    std::snprintf(buffer, sizeof buffer, "%s", in);
    fn(buffer);
    return buffer;
}

} // namespace

TEST(PathEdit, InPlaceEdits)
{
    struct Case
    {
        void (*fn)(LPSTR);
        const char* in;
        const char* out;
    };
    // These wrappers drop the return value, so that the functions fit the table's void pointer
    // type; a lambda without captures converts to such a pointer.
    auto removeSpec = [](LPSTR p) { PathRemoveFileSpecA(p); };
    auto addSeparator = [](LPSTR p) { PathAddBackslashA(p); };
    auto pretty = [](LPSTR p) { PathMakePrettyA(p); };
    // A root keeps its separator: "C:\\car.obj" gives "C:\\", while "C:\\models\\car.obj" loses
    // the one before the file name. An added separator follows the style of the path, and an empty
    // path gets '/'. Prettifying leaves a path alone once it holds a small letter after the drive,
    // as "C:\\Poser4" does.
    const Case cases[] = {
        {removeSpec, "C:\\models\\car.obj", "C:\\models"},
        {removeSpec, "C:\\car.obj", "C:\\"},
        {removeSpec, "C:\\", "C:\\"},
        {removeSpec, "/home/u/car.obj", "/home/u"},
        {removeSpec, "/car.obj", "/"},
        {removeSpec, "/", "/"},
        {removeSpec, "car.obj", ""},
        {removeSpec, "a/b\\c", "a/b"},
        {addSeparator, "/opt/poser", "/opt/poser/"},
        {addSeparator, "C:\\poser", "C:\\poser\\"},
        {addSeparator, "/opt/", "/opt/"},
        {addSeparator, "", "/"},
        {PathStripPathA, "C:\\a\\b\\Body.obj", "Body.obj"},
        {PathStripPathA, "/a/b.obj", "b.obj"},
        {PathStripPathA, "b.obj", "b.obj"},
        {PathStripPathA, "/a/dir/", "dir/"},
        {PathRemoveArgsA, "C:\\POSER4\\POSER.EXE %1", "C:\\POSER4\\POSER.EXE"},
        {PathRemoveArgsA, "\"/opt/my poser/poser\" \"%1\"", "/opt/my poser/poser"},
        {PathRemoveArgsA, "/opt/poser", "/opt/poser"},
        {pretty, "C:\\POSER4", "c:\\poser4"},
        {pretty, "C:\\Poser4", "C:\\Poser4"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Edit(c.fn, c.in), c.out) << c.in;
    }
}

TEST(PathEdit, AddSeparatorRefusesToOverflow)
{
    char buffer[MAX_PATH];
    // MAX_PATH - 1 characters and the zero fill the buffer exactly, so a separator would push the
    // zero past the end. The call has to return null and leave the text as it was.
    std::string full(MAX_PATH - 1, 'a');
    std::snprintf(buffer, sizeof buffer, "%s", full.c_str());
    EXPECT_EQ(PathAddBackslashA(buffer), nullptr);
    EXPECT_EQ(std::string(buffer), full);
}

TEST_F(TempTree, LookupIgnoresCaseAndBackslashes)
{
    const std::string exact = root + "/Runtime/Geometries/Body.OBJ";
    const std::string mixed = root + "\\runtime\\GEOMETRIES\\body.obj";
    EXPECT_TRUE(PathFileExistsA(exact.c_str()));
    EXPECT_TRUE(PathFileExistsA(mixed.c_str()));
    EXPECT_EQ(ResolvePath(mixed), exact);
    EXPECT_FALSE(PathFileExistsA((root + "/runtime/missing.obj").c_str()));
    EXPECT_FALSE(PathFileExistsA(""));

    // A directory is reported with its attribute bit, not with TRUE, so callers should test for
    // non-zero.
    EXPECT_EQ(PathIsDirectoryA((root + "/RUNTIME").c_str()), (BOOL)FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(PathIsDirectoryA(exact.c_str()), FALSE);
    EXPECT_EQ(PathIsDirectoryA((root + "/nothing").c_str()), FALSE);

    // The part below the root alone, "/Runtime/Geometries/Body.OBJ", has 28 characters and cannot
    // fit in 8 bytes; the result is then 0, not a cut path.
    char small[8];
    EXPECT_EQ(ResolvePath(mixed.c_str(), small, sizeof small), 0);
}

TEST_F(TempTree, LongPathNameGivesRealSpelling)
{
    const std::string mixed = root + "/RUNTIME/geometries";
    char out[MAX_PATH];
    // One return value covers three outcomes: the length without the zero on success, the needed
    // size with the zero when the buffer is too small, and 0 for a path that does not exist.
    DWORD n = GetLongPathNameA(mixed.c_str(), out, MAX_PATH);
    EXPECT_EQ(std::string(out), root + "/Runtime/Geometries");
    EXPECT_EQ(n, std::strlen(out));
    // Too small: the needed size including the zero, nothing written.
    char tiny[4] = "xyz";
    EXPECT_EQ(GetLongPathNameA(mixed.c_str(), tiny, 4), n + 1);
    EXPECT_STREQ(tiny, "xyz");
    EXPECT_EQ(GetLongPathNameA((root + "/none").c_str(), out, MAX_PATH), 0u);
}

TEST(Process, ModuleFileAndCurrentDirectory)
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(path[0], '/');
    EXPECT_NE(std::string(path).find("vistel_system_tests"), std::string::npos);
    // Five bytes take four characters and the zero. The return value equals the buffer size, and
    // the last error marks the path as cut.
    char cut[5];
    EXPECT_EQ(GetModuleFileNameA(nullptr, cut, 5), 5u);
    EXPECT_EQ(std::strlen(cut), 4u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);

    char before[MAX_PATH];
    // The current directory belongs to the whole process, so it is saved here and put back at the
    // end for the tests that follow.
    ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, before), 0u);
    EXPECT_TRUE(SetCurrentDirectoryA("/"));
    char now[MAX_PATH];
    EXPECT_EQ(GetCurrentDirectoryA(MAX_PATH, now), 1u);
    EXPECT_STREQ(now, "/");
    // "/" needs two bytes with its zero: one byte of room returns the needed 2, while enough room
    // returned the length 1.
    EXPECT_EQ(GetCurrentDirectoryA(1, now), 2u);
    EXPECT_FALSE(SetCurrentDirectoryA("/no/such/folder"));
    EXPECT_TRUE(SetCurrentDirectoryA(before));
}
