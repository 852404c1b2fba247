// fuzz: the registry read from a REGEDIT4 text file. The input is the file; every key it names
// in "[...]" is opened and its default value and the values named by its lines are queried,
// with a large buffer, a one-byte one and none.
#include "fuzz/FuzzSupport.h"
#include "platform/system/System.h"

#include <strings.h>

using namespace win;

namespace
{
HKEY RootNamed(std::string_view name)
{
    struct Root
    {
        const char* name;
        HKEY key;
    };
    const Root roots[] = {{"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
                          {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                          {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
                          {"HKEY_USERS", HKEY_USERS}};
    for (const Root& root : roots)
    {
        if (name.size() == std::strlen(root.name) &&
            strncasecmp(name.data(), root.name, name.size()) == 0)
        {
            return root.key;
        }
    }
    return HKEY_CURRENT_USER;
}

void Query(HKEY key, const std::string& name)
{
    static BYTE data[1024];
    DWORD type = 0;
    DWORD size = sizeof data;
    RegQueryValueExA(key, name.c_str(), nullptr, &type, data, &size);
    size = 1;
    RegQueryValueExA(key, name.c_str(), nullptr, &type, data, &size);
    size = 0;
    RegQueryValueExA(key, name.c_str(), nullptr, nullptr, nullptr, &size);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string path = fuzz::MakeScratchFolder("reg") + "/a.reg";
    setenv("VISTEL_REGISTRY", path.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    fuzz::WriteFile(fuzz::ScratchFolderSlot() + "/a.reg", text);
    ReloadRegistry();

    HKEY open = nullptr;
    size_t keys = 0;
    while (!text.empty())
    {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
        {
            line.remove_suffix(1);
        }
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']' && keys++ < 64)
        {
            if (open != nullptr)
            {
                RegCloseKey(open);
                open = nullptr;
            }
            std::string_view path = line.substr(1, line.size() - 2);
            const size_t slash = path.find('\\');
            const HKEY root = RootNamed(path.substr(0, slash));
            const std::string sub(slash == std::string_view::npos ? "" : path.substr(slash + 1));
            if (RegOpenKeyExA(root, sub.c_str(), 0, KEY_READ, &open) == ERROR_SUCCESS)
            {
                Query(open, "");
            }
            else
            {
                open = nullptr;
            }
        }
        else if (open != nullptr && line.size() > 2 && line.front() == '"')
        {
            const size_t close = line.find('"', 1);
            if (close != std::string_view::npos)
            {
                Query(open, std::string(line.substr(1, close - 1)));
            }
        }
    }
    if (open != nullptr)
    {
        RegCloseKey(open);
    }
    return 0;
}
