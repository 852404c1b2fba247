// platform/system: the read-only registry, loaded from a REGEDIT4 text file (the path in
// VISTEL_REGISTRY, else vistel.reg beside the executable). A missing file is an empty registry.
#include "platform/system/Ascii.h"
#include "platform/system/System.h"
#include "platform/system/WholeFile.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace win
{

const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t{0x80000000u});
const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t{0x80000001u});
const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t{0x80000002u});
const HKEY HKEY_USERS = reinterpret_cast<HKEY>(uintptr_t{0x80000003u});

namespace
{

constexpr size_t kMaxRegistryFile = 16u << 20;

struct Value
{
    DWORD type = REG_SZ;
    std::vector<BYTE> data;
};

struct Registry
{
    bool loaded = false;
    // Keys by their full lower-case path ("hkey_classes_root\.pz3"); every prefix exists too.
    std::map<std::string, std::map<std::string, Value>> keys;
    std::map<uintptr_t, std::string> open;
    uintptr_t next = 0x1000;
};

Registry& Reg()
{
    static Registry registry;
    return registry;
}

// Root names as written in the file, with their short forms.
std::string CanonicalRoot(std::string_view root)
{
    std::string r = AsciiLowered(root);
    if (r == "hkcr")
    {
        return "hkey_classes_root";
    }
    if (r == "hkcu")
    {
        return "hkey_current_user";
    }
    if (r == "hklm")
    {
        return "hkey_local_machine";
    }
    if (r == "hku")
    {
        return "hkey_users";
    }
    return r;
}

// "A\\B\\\\C\\" -> "a\b\c": lower case, empty components dropped.
std::string NormalKey(std::string_view path)
{
    std::string out;
    size_t pos = 0;
    bool first = true;
    while (pos <= path.size())
    {
        size_t end = path.find('\\', pos);
        if (end == std::string_view::npos)
        {
            end = path.size();
        }
        std::string_view part = path.substr(pos, end - pos);
        if (!part.empty())
        {
            if (!out.empty())
            {
                out += '\\';
            }
            out += first ? CanonicalRoot(part) : AsciiLowered(part);
            first = false;
        }
        pos = end + 1;
    }
    return out;
}

// A quoted string starting at s[pos] == '"'; handles \\ and \". Advances pos past the quote.
bool ParseQuoted(std::string_view s, size_t& pos, std::string& out)
{
    if (pos >= s.size() || s[pos] != '"')
    {
        return false;
    }
    ++pos;
    out.clear();
    while (pos < s.size())
    {
        char c = s[pos++];
        if (c == '"')
        {
            return true;
        }
        if (c == '\\' && pos < s.size())
        {
            char e = s[pos++];
            out += e == 'n' ? '\n' : e;
            continue;
        }
        out += c;
    }
    return false;
}

// The value of hex digits (wrapping past 32 bits); false at any other character.
bool HexNumber(std::string_view digits, uint32_t& out)
{
    uint32_t v = 0;
    for (char c : digits)
    {
        const int d = HexDigitValue(c);
        if (d < 0)
        {
            return false;
        }
        v = v * 16u + static_cast<uint32_t>(d);
    }
    out = v;
    return true;
}

// "dword:" followed by one to eight hex digits.
bool ParseDwordData(std::string_view digits, Value& value)
{
    uint32_t v = 0;
    if (digits.empty() || digits.size() > 8 || !HexNumber(digits, v))
    {
        return false;
    }
    value.type = REG_DWORD;
    value.data.resize(4);
    std::memcpy(value.data.data(), &v, 4);
    return true;
}

// "hex:" or "hex(N):" followed by bytes as pairs of hex digits, with commas and blanks between.
bool ParseHexData(std::string_view data, Value& value)
{
    size_t colon = data.find(':');
    if (colon == std::string_view::npos)
    {
        return false;
    }
    value.type = REG_BINARY;
    if (colon > 3)
    {
        // hex(2): expandable string, hex(7): multi-string, ...: keep the type number.
        std::string_view inner = data.substr(3, colon - 3);
        uint32_t type = 0;
        if (inner.size() < 3 || inner.front() != '(' || inner.back() != ')' ||
            !HexNumber(inner.substr(1, inner.size() - 2), type))
        {
            return false;
        }
        value.type = type;
    }
    value.data.clear();
    int hi = -1;
    for (char c : data.substr(colon + 1))
    {
        if (c == ',' || c == ' ' || c == '\t')
        {
            continue;
        }
        int d = HexDigitValue(c);
        if (d < 0)
        {
            return false;
        }
        if (hi < 0)
        {
            hi = d;
        }
        else
        {
            value.data.push_back(static_cast<BYTE>(hi * 16 + d));
            hi = -1;
        }
    }
    return hi < 0;
}

bool ParseData(std::string_view data, Value& value)
{
    if (!data.empty() && data[0] == '"')
    {
        size_t pos = 0;
        std::string text;
        if (!ParseQuoted(data, pos, text))
        {
            return false;
        }
        value.type = REG_SZ;
        value.data.assign(text.begin(), text.end());
        value.data.push_back(0);
        return true;
    }
    if (data.rfind("dword:", 0) == 0)
    {
        return ParseDwordData(data.substr(6), value);
    }
    if (data.rfind("hex", 0) == 0)
    {
        return ParseHexData(data, value);
    }
    return false;
}

void AddKeyWithParents(Registry& r, const std::string& key)
{
    r.keys[key];
    for (size_t pos = key.find('\\'); pos != std::string::npos; pos = key.find('\\', pos + 1))
    {
        r.keys[key.substr(0, pos)];
    }
}

// The registry file: the path in VISTEL_REGISTRY, else vistel.reg beside the executable; empty
// when the executable's path is unknown.
std::string RegistryPath()
{
    if (const char* env = std::getenv("VISTEL_REGISTRY"); env != nullptr && *env != '\0')
    {
        return env;
    }
    char exe[MAX_PATH];
    if (GetModuleFileNameA(nullptr, exe, MAX_PATH) == 0 || GetLastError() != 0)
    {
        return {};
    }
    PathRemoveFileSpecA(exe);
    return std::string(exe) + "/vistel.reg";
}

// The file's bytes; false when it is missing, not a regular file, unreadable or too large.
bool ReadRegistryText(const std::string& path, std::string& text)
{
    // Only a regular file: a FIFO named here must not make start-up wait for a writer. What was
    // read before a read error is kept.
    const FileReadResult result = ReadWholeFile(path.c_str(), kMaxRegistryFile, text);
    return result == FileReadResult::Ok || result == FileReadResult::ReadFailed;
}

// The export tool writes UTF-16 (version 5 files); keep the single-byte characters, as the rest
// of the program handles single-byte text only. A UTF-8 byte order mark goes too.
void NarrowText(std::string& text)
{
    if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF &&
        static_cast<unsigned char>(text[1]) == 0xFE)
    {
        std::string narrow;
        narrow.reserve(text.size() / 2);
        for (size_t i = 2; i + 1 < text.size(); i += 2)
        {
            narrow += text[i + 1] == '\0' ? text[i] : '?';
        }
        text.swap(narrow);
    }
    else if (text.rfind("\xEF\xBB\xBF", 0) == 0)
    {
        text.erase(0, 3);
    }
}

// Logical lines: a trailing backslash continues a line (long hex values).
std::vector<std::string> LogicalLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string current;
    std::istringstream stream(text);
    std::string raw;
    while (std::getline(stream, raw))
    {
        if (!raw.empty() && raw.back() == '\r')
        {
            raw.pop_back();
        }
        if (!current.empty())
        {
            size_t b = raw.find_first_not_of(" \t");
            raw = b == std::string::npos ? "" : raw.substr(b);
        }
        if (!raw.empty() && raw.back() == '\\' && raw.find('=') != std::string::npos &&
            raw.find("=hex") != std::string::npos)
        {
            current += raw.substr(0, raw.size() - 1);
            continue;
        }
        current += raw;
        lines.push_back(std::move(current));
        current.clear();
    }
    if (!current.empty())
    {
        lines.push_back(std::move(current));
    }
    return lines;
}

// The index of the header line (the first that is not blank), or the line count when the
// first is not a header of either version.
size_t HeaderLine(const std::vector<std::string>& lines)
{
    size_t first = 0;
    while (first < lines.size() && lines[first].find_first_not_of(" \t") == std::string::npos)
    {
        ++first;
    }
    if (first >= lines.size() ||
        (lines[first] != "REGEDIT4" && lines[first] != "Windows Registry Editor Version 5.00"))
    {
        return lines.size();
    }
    return first;
}

// A "[key]" or "[-key]" line: the key that the value lines after it go to, made with its
// parents, or a deleted key dropped with everything below it. `skipping` is set when the
// following value lines belong to no key.
void ApplyKeyLine(Registry& r, std::string_view line, std::string& key, bool& skipping)
{
    size_t close = line.rfind(']');
    if (close == std::string_view::npos)
    {
        skipping = true;
        return;
    }
    std::string_view name = line.substr(1, close - 1);
    if (!name.empty() && name.front() == '-')
    {
        std::string gone = NormalKey(name.substr(1));
        for (auto it = r.keys.begin(); it != r.keys.end();)
        {
            bool below = it->first == gone || it->first.rfind(gone + "\\", 0) == 0;
            it = below ? r.keys.erase(it) : std::next(it);
        }
        skipping = true;
        return;
    }
    key = NormalKey(name);
    skipping = key.empty();
    if (!skipping)
    {
        AddKeyWithParents(r, key);
    }
}

// A value line of `key`: "name"=data or @=data sets a value, ="-" deletes it.
void ApplyValueLine(Registry& r, std::string_view line, const std::string& key)
{
    std::string name;
    size_t pos = 0;
    if (line.front() == '@')
    {
        pos = 1;
    }
    else if (!ParseQuoted(line, pos, name))
    {
        return;
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
    {
        ++pos;
    }
    if (pos >= line.size() || line[pos] != '=')
    {
        return;
    }
    ++pos;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
    {
        ++pos;
    }
    std::string_view data = line.substr(pos);
    auto& values = r.keys[key];
    if (data == "-")
    {
        values.erase(AsciiLowered(name));
        return;
    }
    Value value;
    if (ParseData(data, value))
    {
        values[AsciiLowered(name)] = std::move(value);
    }
}

// Reads the file; lines that cannot be understood are skipped, as the import tool skips them.
void Load(Registry& r)
{
    r.loaded = true;
    std::string text;
    if (!ReadRegistryText(RegistryPath(), text))
    {
        return;
    }
    NarrowText(text);
    const std::vector<std::string> lines = LogicalLines(text);
    std::string key;
    bool skipping = true;
    for (size_t i = HeaderLine(lines) + 1; i < lines.size(); ++i)
    {
        std::string_view line = lines[i];
        size_t b = line.find_first_not_of(" \t");
        if (b == std::string_view::npos || line[b] == ';')
        {
            continue;
        }
        line = line.substr(b);
        if (line.front() == '[')
        {
            ApplyKeyLine(r, line, key, skipping);
        }
        else if (!skipping)
        {
            ApplyValueLine(r, line, key);
        }
    }
}

Registry& Loaded()
{
    Registry& r = Reg();
    if (!r.loaded)
    {
        Load(r);
    }
    return r;
}

// The full path of an open or predefined key, or empty for a bad handle.
std::string PathOf(Registry& r, HKEY key)
{
    uintptr_t k = reinterpret_cast<uintptr_t>(key);
    switch (k)
    {
    case 0x80000000u:
        return "hkey_classes_root";
    case 0x80000001u:
        return "hkey_current_user";
    case 0x80000002u:
        return "hkey_local_machine";
    case 0x80000003u:
        return "hkey_users";
    default:
        break;
    }
    auto it = r.open.find(k);
    return it == r.open.end() ? std::string() : it->second;
}

} // namespace

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, HKEY* result)
{
    if (result == nullptr)
    {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    Registry& r = Loaded();
    std::string base = PathOf(r, key);
    if (base.empty())
    {
        return ERROR_INVALID_HANDLE;
    }
    std::string full = base;
    if (subKey != nullptr && *subKey != '\0')
    {
        // Relative: every component lower-cased, empty ones dropped; no root names here.
        std::string plain = AsciiLowered(subKey);
        for (size_t pos = 0; pos <= plain.size();)
        {
            size_t end = plain.find('\\', pos);
            if (end == std::string::npos)
            {
                end = plain.size();
            }
            if (end > pos)
            {
                full += '\\';
                full += plain.substr(pos, end - pos);
            }
            pos = end + 1;
        }
    }
    bool predefined = full == base && r.open.count(reinterpret_cast<uintptr_t>(key)) == 0;
    if (!predefined && r.keys.count(full) == 0)
    {
        return ERROR_FILE_NOT_FOUND;
    }
    uintptr_t handle = r.next;
    r.next += 0x10;
    r.open[handle] = full;
    *result = reinterpret_cast<HKEY>(handle);
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD*, DWORD* type, BYTE* data, DWORD* dataSize)
{
    Registry& r = Loaded();
    std::string path = PathOf(r, key);
    if (path.empty())
    {
        return ERROR_INVALID_HANDLE;
    }
    if (data != nullptr && dataSize == nullptr)
    {
        return ERROR_INVALID_PARAMETER;
    }
    auto k = r.keys.find(path);
    if (k == r.keys.end())
    {
        return ERROR_FILE_NOT_FOUND;
    }
    auto v = k->second.find(AsciiLowered(valueName != nullptr ? valueName : ""));
    if (v == k->second.end())
    {
        return ERROR_FILE_NOT_FOUND;
    }
    const Value& value = v->second;
    if (type != nullptr)
    {
        *type = value.type;
    }
    DWORD size = static_cast<DWORD>(value.data.size());
    if (data == nullptr)
    {
        if (dataSize != nullptr)
        {
            *dataSize = size;
        }
        return ERROR_SUCCESS;
    }
    if (*dataSize < size)
    {
        *dataSize = size;
        return ERROR_MORE_DATA;
    }
    if (size > 0) // an empty value has no storage to copy from
    {
        std::memcpy(data, value.data.data(), size);
    }
    *dataSize = size;
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key)
{
    Registry& r = Reg();
    uintptr_t k = reinterpret_cast<uintptr_t>(key);
    if (k >= 0x80000000u && k <= 0x80000003u)
    {
        return ERROR_SUCCESS;
    }
    return r.open.erase(k) > 0 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

void ReloadRegistry()
{
    Registry& r = Reg();
    r.loaded = false;
    r.keys.clear();
}

} // namespace win
