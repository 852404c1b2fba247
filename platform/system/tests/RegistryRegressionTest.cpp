// Registry files that once misbehaved, each kept as the smallest file that showed it.
#include "platform/system/System.h"
#include "testing/TempFolder.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

using namespace win;

namespace
{

// An empty value (a zero-length hex value) copied into a buffer read from null storage.
TEST(RegistryRegression, EmptyValueReadsWithZeroSize)
{
    TempFolder temp("regreg");
    const std::string name =
        temp.Write("registry.reg", "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\V]\n"
                                   "\"Empty\"=hex:\n\"Text\"=\"\"\n");
    ::setenv("VISTEL_REGISTRY", name.c_str(), 1);
    ReloadRegistry();

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\V", 0, KEY_READ, &key), ERROR_SUCCESS);
    BYTE data[8] = {7, 7};
    DWORD type = 0;
    DWORD size = sizeof data;
    EXPECT_EQ(RegQueryValueExA(key, "Empty", nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(data[0], 7); // nothing written
    size = sizeof data;
    EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(data[0], 0);
    RegCloseKey(key);

    ::unsetenv("VISTEL_REGISTRY");
    ReloadRegistry();
}

// A FIFO named as the registry file made start-up wait for a writer forever.
TEST(RegistryRegression, FifoIsAnEmptyRegistry)
{
    TempFolder temp("regfifo");
    const std::string fifo = temp.Path("registry.reg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::setenv("VISTEL_REGISTRY", fifo.c_str(), 1);
    ReloadRegistry();

    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExA(HKEY_CLASSES_ROOT, ".pz3", 0, KEY_READ, &key), ERROR_SUCCESS);

    ::unsetenv("VISTEL_REGISTRY");
    ReloadRegistry();
}

} // namespace
