// fuzz: the initialisation-file functions. The input is an INI file: its sections and keys are
// listed, every value read as text and as a number, then a key is set, changed and removed and
// a section removed, each write read back.
#include "fuzz/FuzzSupport.h"
#include "platform/system/System.h"

#include <algorithm>
#include <cctype>
#include <cstring>

using namespace win;

namespace
{
// The zero-separated names of a list call.
std::vector<std::string> Names(const char* list, DWORD length)
{
    std::vector<std::string> names;
    for (DWORD at = 0; at < length && list[at] != '\0';)
    {
        names.emplace_back(list + at);
        at += static_cast<DWORD>(names.back().size()) + 1;
    }
    return names;
}

void Expect(bool ok, const char* what)
{
    if (!ok)
    {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::MakeScratchFolder("ini");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::ScratchFolderSlot() + "/a.ini";
    fuzz::WriteFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
    const char* file = path.c_str();

    static char list[4096];
    static char value[512];
    DWORD length = GetPrivateProfileStringA(nullptr, nullptr, "", list, sizeof list, file);
    Expect(length < sizeof list, "section list overran its buffer");
    const std::vector<std::string> sections = Names(list, length);
    for (const std::string& section : sections)
    {
        length = GetPrivateProfileStringA(section.c_str(), nullptr, "", list, sizeof list, file);
        Expect(length < sizeof list, "key list overran its buffer");
        for (const std::string& key : Names(list, length))
        {
            DWORD got = GetPrivateProfileStringA(section.c_str(), key.c_str(), "", value,
                                                 sizeof value, file);
            Expect(got < sizeof value && value[got] == '\0', "value overran or lacks its zero");
            GetPrivateProfileStringA(section.c_str(), key.c_str(), "", value, 4, file);
            GetPrivateProfileIntA(section.c_str(), key.c_str(), -1, file);
        }
    }
    GetPrivateProfileIntA("Preference", "ColorX", 7, file);

    // Writes keep the file readable and say back what they set.
    // Into the file's first section when its name is plain (names with blanks or control
    // characters are the caller's business), else into one of ours.
    const char* section = "Fuzz";
    if (!sections.empty() && !sections.front().empty() &&
        std::all_of(sections.front().begin(), sections.front().end(),
                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }))
    {
        section = sections.front().c_str();
    }
    if (WritePrivateProfileStringA(section, "FuzzKey", "value 1", file))
    {
        GetPrivateProfileStringA(section, "FuzzKey", "", value, sizeof value, file);
        Expect(std::strcmp(value, "value 1") == 0, "a written key does not read back");
        if (WritePrivateProfileStringA(section, "FuzzKey", nullptr, file))
        {
            GetPrivateProfileStringA(section, "FuzzKey", "gone", value, sizeof value, file);
            Expect(std::strcmp(value, "gone") == 0, "a removed key still reads");
        }
    }
    if (WritePrivateProfileStringA("Fresh Section", "k", "v", file))
    {
        GetPrivateProfileStringA("Fresh Section", "k", "", value, sizeof value, file);
        Expect(std::strcmp(value, "v") == 0, "a key of a new section does not read back");
    }
    WritePrivateProfileStringA(section, nullptr, nullptr, file);
    GetPrivateProfileStringA(nullptr, nullptr, "", list, sizeof list, file);
    return 0;
}
