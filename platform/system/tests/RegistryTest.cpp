// Registry read from a REGEDIT4 file.
#include "platform/system/System.h"
#include "testing/TempFolder.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

using namespace win;

namespace
{

// Runs the registry calls against registry files that the tests write themselves. Use stores a
// text, points VISTEL_REGISTRY at it and reloads, so it has to come before the first lookup. Query
// then opens a key, reads one value, closes the key and folds every outcome into one string, which
// lets a table compare values, types and failures alike. The variable and the loaded registry are
// shared by the whole process, so TearDown resets both after each test.
class RegistryFile : public ::testing::Test
{
  protected:
    void Use(const std::string& text)
    {
        const std::string path = temp.Write("registry.reg", text);
        ::setenv("VISTEL_REGISTRY", path.c_str(), 1);
        // The variable has to be set before this call, as the reload is what takes up the new
        // file.
        ReloadRegistry();
    }
    void TearDown() override
    {
        ::unsetenv("VISTEL_REGISTRY");
        // Reloading after the variable is gone keeps the keys of this test from reaching the next
        // one. The temporary folder still exists here, since members are destroyed after TearDown.
        ReloadRegistry();
    }
    // The string value, or "<missing>".
    std::string Query(HKEY root, const char* key, const char* name)
    {
        HKEY k = nullptr;
        if (RegOpenKeyExA(root, key, 0, KEY_READ, &k) != ERROR_SUCCESS)
        {
            // An absent key gets its own marker, so that a test can tell it from a key that exists
            // but lacks the value.
            return "<no key>";
        }
        char data[260] = {};
        DWORD size = sizeof data;
        DWORD type = 0;
        LONG rc = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
        // The key is closed before the result is looked at, so that both ways out release the
        // handle.
        EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
        if (rc != ERROR_SUCCESS)
        {
            return "<missing>";
        }
        // Other types come back as their number, for example "<type 4>" for a dword, without their
        // data being read as text.
        return type == REG_SZ ? std::string(data) : "<type " + std::to_string(type) + ">";
    }
    TempFolder temp{"reg"};
};

// Correct entries are mixed with damaged ones, so that a test can show that a bad line costs only
// itself. Backslashes are escaped twice, once for C++ and once for the file: four here are two in
// the file and one in the value. The Blob value runs over two lines, joined by the backslash at
// the end of the first.
const char* const kSample = "REGEDIT4\r\n"
                            "\r\n"
                            "[HKEY_CLASSES_ROOT\\.pz3]\r\n"
                            "@=\"Poser.Scene\"\r\n"
                            "\r\n"
                            "[HKEY_CLASSES_ROOT\\Poser.Scene\\Shell\\open\\command]\r\n"
                            "@=\"C:\\\\POSER4\\\\POSER.EXE \\\"%1\\\"\"\r\n"
                            "\r\n"
                            "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\DirectX]\r\n"
                            "\"DX6SDK Samples Path\"=\"/opt/dxsdk/samples\"\r\n"
                            "\"Version\"=dword:00000006\r\n"
                            "\"Blob\"=hex:01,02,\\\r\n"
                            "  03\r\n"
                            "\"Expand\"=hex(2):41,00\r\n"
                            "\"Nine digits\"=dword:000000006\r\n"
                            "\"Bad type\"=hex(2g):41,00\r\n"
                            "\"Odd digits\"=hex:01,0\r\n"
                            "garbage line\r\n"
                            "[-HKEY_LOCAL_MACHINE\\Software\\Gone]\r\n";

} // namespace

TEST_F(RegistryFile, ReadsKeysAndValues)
{
    Use(kSample);
    struct Case
    {
        HKEY root;
        const char* key;
        const char* name;
        const char* expected;
    };
    // A null name and an empty one both mean the default value, written as '@'. Nine digits are
    // too many for a dword, "2g" is no hex type and a lone "0" is no full byte, so those values
    // are missing while their neighbours still read. "Software\\Microsoft" appears only as part of
    // a longer path, yet it opens as a key without values, hence "<missing>" and not "<no key>".
    const Case cases[] = {
        {HKEY_CLASSES_ROOT, ".pz3", nullptr, "Poser.Scene"},
        {HKEY_CLASSES_ROOT, ".PZ3", "", "Poser.Scene"},
        {HKEY_CLASSES_ROOT, "Poser.Scene\\Shell\\open\\command", nullptr,
         "C:\\POSER4\\POSER.EXE \"%1\""},
        {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\DirectX", "DX6SDK Samples Path",
         "/opt/dxsdk/samples"},
        {HKEY_LOCAL_MACHINE, "software\\microsoft\\directx", "dx6sdk samples path",
         "/opt/dxsdk/samples"},
        {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\DirectX", "Version", "<type 4>"},
        {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\DirectX", "Blob", "<type 3>"},
        {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\DirectX", "Expand", "<type 2>"},
        {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\DirectX", "Nine digits", "<missing>"},
        {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\DirectX", "Bad type", "<missing>"},
        {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\DirectX", "Odd digits", "<missing>"},
        {HKEY_LOCAL_MACHINE, "Software\\Microsoft", "Version", "<missing>"},
        {HKEY_LOCAL_MACHINE, "Software\\Missing", nullptr, "<no key>"},
        {HKEY_CLASSES_ROOT, ".obj", nullptr, "<no key>"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Query(c.root, c.key, c.name), c.expected) << c.key;
    }
}

TEST_F(RegistryFile, ValueSizesAndSmallBuffers)
{
    Use(kSample);
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\DirectX", 0, KEY_READ, &k),
              ERROR_SUCCESS);
    // With a null data pointer the call only reports the size, so a caller can ask first and
    // allocate afterwards.
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(k, "DX6SDK Samples Path", nullptr, nullptr, nullptr, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(size, 19u); // 18 characters and the zero
    char small[4] = "abc";
    // The size goes in as the room available and comes out as the size of the value, so it is set
    // anew before each call. Left at 19 from the call above, it would promise 19 bytes in a buffer
    // of 4.
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExA(k, "DX6SDK Samples Path", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(small), &size),
              ERROR_MORE_DATA);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(size, 19u);
    BYTE blob[8];
    size = sizeof blob;
    ASSERT_EQ(RegQueryValueExA(k, "Blob", nullptr, nullptr, blob, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 3u);
    // The third byte stands on the continuation line, so this also proves that the two lines were
    // joined and the leading blanks skipped.
    EXPECT_EQ(blob[2], 3);
    DWORD version = 0;
    size = sizeof version;
    ASSERT_EQ(
        RegQueryValueExA(k, "Version", nullptr, nullptr, reinterpret_cast<BYTE*>(&version), &size),
        ERROR_SUCCESS);
    // The bytes of a dword arrive in the machine's own order and can be read straight into a
    // DWORD.
    EXPECT_EQ(version, 6u);
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    // A closed handle is no longer valid, so closing it a second time has to report an error.
    EXPECT_NE(RegCloseKey(k), ERROR_SUCCESS);
}

TEST_F(RegistryFile, VersionFiveExportInUtf16)
{
    const std::string text = "Windows Registry Editor Version 5.00\r\n\r\n"
                             "[HKEY_CLASSES_ROOT\\.pz3]\r\n@=\"Poser.Scene\"\r\n";
    // FF FE is the byte order mark of little-endian UTF-16. The text is plain ASCII, so each
    // character becomes its own byte followed by a zero: 'W' turns into 57 00.
    std::string wide = "\xFF\xFE";
    for (char c : text)
    {
        wide += c;
        wide += '\0';
    }
    Use(wide);
    EXPECT_EQ(Query(HKEY_CLASSES_ROOT, ".pz3", nullptr), "Poser.Scene");
}

TEST_F(RegistryFile, MissingOrForeignFileIsEmptyRegistry)
{
    ::setenv("VISTEL_REGISTRY", "/nonexistent/vistel.reg", 1);
    ReloadRegistry();
    EXPECT_EQ(Query(HKEY_CLASSES_ROOT, ".pz3", nullptr), "<no key>");
    // The lines after the first are well formed, but without a known header the whole file is
    // ignored.
    Use("not a registry file\n[HKEY_CLASSES_ROOT\\.pz3]\n@=\"x\"\n");
    EXPECT_EQ(Query(HKEY_CLASSES_ROOT, ".pz3", nullptr), "<no key>");
}
