// platform/system: path functions, case-insensitive lookup, module path and current directory.
#include "platform/system/Ascii.h"
#include "platform/system/System.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace win
{

namespace
{

// Each thread has its own code, so a failure on one thread never overwrites what another is about
// to read. Most successful calls below leave the old value in place, so it means something only
// after a call has reported failure.
thread_local DWORD lastError = 0;

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

bool Exists(const std::string& path)
{
    // stat follows symbolic links, so a link whose target is gone counts as missing.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Finds the entry of folder whose name matches component ignoring case; an exact match wins.
bool FindEntryNoCase(const std::string& folder, std::string_view component, std::string& found)
{
    // An empty folder arises for the first component of a relative path, which is looked up in the
    // current directory.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
    {
        return false;
    }
    bool any = false;
    while (dirent* entry = ::readdir(dir))
    {
        std::string_view name(entry->d_name);
        if (name == component)
        {
            found.assign(name);
            any = true;
            break;
        }
        // The first match that ignores case is kept, but the scan goes on because an exact match
        // may still follow. Among several inexact matches, directory order decides.
        if (!any && AsciiEqualNoCase(name, component))
        {
            found.assign(name);
            any = true;
        }
    }
    ::closedir(dir);
    return any;
}

} // namespace

DWORD GetLastError()
{
    return lastError;
}

void SetLastError(DWORD code)
{
    lastError = code;
}

// [SECTION] Lookup

std::string ResolvePath(const std::string& path)
{
    // An empty string is the "not found" result for the callers below, so an empty path gives the
    // same answer.
    if (path.empty())
    {
        return {};
    }
    std::string normal = path;
    for (char& c : normal)
    {
        if (c == '\\')
        {
            c = '/';
        }
    }
    // A path already spelt right costs one stat and no directory scans. It is returned with its
    // separators turned to '/' and otherwise unchanged.
    if (Exists(normal))
    {
        return normal;
    }
    // Walk the components; "." and ".." are kept as written.
    std::string result = normal[0] == '/' ? "/" : "";
    size_t pos = 0;
    while (pos < normal.size())
    {
        // Runs of separators collapse here, and a trailing one ends the walk without yielding an
        // empty component.
        while (pos < normal.size() && normal[pos] == '/')
        {
            ++pos;
        }
        if (pos >= normal.size())
        {
            break;
        }
        size_t end = normal.find('/', pos);
        if (end == std::string::npos)
        {
            end = normal.size();
        }
        std::string_view component(normal.data() + pos, end - pos);
        std::string next = result;
        if (!next.empty() && next.back() != '/')
        {
            next += '/';
        }
        std::string real;
        if (component == "." || component == "..")
        {
            real.assign(component);
        }
        else
        {
            std::string candidate = next + std::string(component);
            // Trying the spelling as given first avoids reading the folder and keeps an exact name
            // ahead of one differing in case.
            if (Exists(candidate))
            {
                real.assign(component);
            }
            else if (!FindEntryNoCase(result, component, real))
            {
                // One unmatched component fails the whole path, so a file yet to be created does
                // not resolve; its folder has to be resolved instead.
                return {};
            }
        }
        result = next + real;
        pos = end;
    }
    // The walk drops a trailing slash. Putting it back makes the last check fail for a plain file,
    // since stat accepts "name/" only for a directory.
    if (normal.back() == '/' && result.back() != '/')
    {
        result += '/';
    }
    return Exists(result) ? result : std::string();
}

int ResolvePath(LPCSTR path, LPSTR out, size_t size)
{
    if (path == nullptr || out == nullptr || size == 0)
    {
        return 0;
    }
    std::string real = ResolvePath(std::string(path));
    // The extra byte is the terminating zero. A result that does not fit is refused whole, leaving
    // out untouched.
    if (real.empty() || real.size() + 1 > size)
    {
        return 0;
    }
    std::memcpy(out, real.c_str(), real.size() + 1);
    return 1;
}

// [SECTION] Tests and edits

BOOL PathFileExistsA(LPCSTR path)
{
    if (path == nullptr || *path == '\0')
    {
        return FALSE;
    }
    return ResolvePath(std::string(path)).empty() ? FALSE : TRUE;
}

BOOL PathIsDirectoryA(LPCSTR path)
{
    if (path == nullptr || *path == '\0')
    {
        return FALSE;
    }
    std::string real = ResolvePath(std::string(path));
    struct stat st;
    if (real.empty() || ::stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    {
        return FALSE;
    }
    // Success is the attribute value, not TRUE, so callers must test for nonzero.
    return static_cast<BOOL>(FILE_ATTRIBUTE_DIRECTORY);
}

BOOL PathRemoveFileSpecA(LPSTR path)
{
    if (path == nullptr || *path == '\0')
    {
        return FALSE;
    }
    size_t length = std::strlen(path);
    size_t last = std::string::npos;
    for (size_t i = 0; i < length; ++i)
    {
        if (IsSeparator(path[i]))
        {
            last = i;
        }
    }
    // A drive prefix ("C:") counts as a root like "/".
    size_t rootEnd = 0;
    // rootEnd is the index where a root separator would stand: 0 for "/a", 2 for "C:\a".
    if (length >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
    {
        rootEnd = 2;
    }
    if (last == std::string::npos)
    {
        if (rootEnd == 2)
        {
            // A bare "C:" has nothing to remove, while "C:name" is cut to "C:".
            if (length == 2)
            {
                return FALSE;
            }
            path[2] = '\0';
            return TRUE;
        }
        path[0] = '\0';
        return TRUE;
    }
    size_t cut = last;
    if (last == rootEnd)
    {
        // Keep the root separator: "/a" -> "/", "C:\a" -> "C:\".
        cut = last + 1;
    }
    // The path is already just a root: for "C:\", last is 2, cut becomes 3 and equals the length.
    if (cut >= length)
    {
        return FALSE;
    }
    path[cut] = '\0';
    return TRUE;
}

LPSTR PathAddBackslashA(LPSTR path)
{
    if (path == nullptr)
    {
        return nullptr;
    }
    size_t length = std::strlen(path);
    if (length > 0 && IsSeparator(path[length - 1]))
    {
        return path + length;
    }
    // Room is needed for the separator and the zero. The caller's buffer must hold MAX_PATH bytes,
    // as no size is passed.
    if (length + 2 > MAX_PATH)
    {
        return nullptr;
    }
    char separator = '/';
    // The last separator in the path sets the style: "C:\a" gains '\', while a path without any
    // gains '/'.
    for (size_t i = length; i > 0; --i)
    {
        if (IsSeparator(path[i - 1]))
        {
            separator = path[i - 1];
            break;
        }
    }
    path[length] = separator;
    path[length + 1] = '\0';
    return path + length + 1;
}

void PathStripPathA(LPSTR path)
{
    if (path == nullptr)
    {
        return;
    }
    size_t length = std::strlen(path);
    size_t start = 0;
    for (size_t i = 0; i < length; ++i)
    {
        // A separator at the very end starts no new name, so "a/b/" becomes "b/" rather than an
        // empty string.
        if (IsSeparator(path[i]) && i + 1 < length)
        {
            start = i + 1;
        }
    }
    // The ranges overlap, hence memmove; the extra byte carries the terminating zero along.
    std::memmove(path, path + start, length - start + 1);
}

void PathRemoveArgsA(LPSTR path)
{
    if (path == nullptr)
    {
        return;
    }
    size_t length = std::strlen(path);
    size_t i = 0;
    while (i < length && path[i] == ' ')
    {
        ++i;
    }
    if (i < length && path[i] == '"')
    {
        size_t close = i + 1;
        // Blanks inside quotes belong to the path: "C:\My App\a.exe" -x leaves C:\My App\a.exe.
        // Without a closing quote, everything after the opening one is kept.
        while (close < length && path[close] != '"')
        {
            ++close;
        }
        size_t inner = close - (i + 1);
        std::memmove(path, path + i + 1, inner);
        path[inner] = '\0';
        return;
    }
    size_t end = i;
    while (end < length && path[end] != ' ')
    {
        ++end;
    }
    std::memmove(path, path + i, end - i);
    path[end - i] = '\0';
}

BOOL PathMakePrettyA(LPSTR path)
{
    if (path == nullptr)
    {
        return FALSE;
    }
    // One lower-case letter means the spelling is deliberate, so "Readme.TXT" stays as it is and
    // "README.TXT" becomes "readme.txt". This must finish before anything is changed.
    for (const char* p = path; *p != '\0'; ++p)
    {
        if (*p >= 'a' && *p <= 'z')
        {
            return FALSE;
        }
    }
    for (char* p = path; *p != '\0'; ++p)
    {
        *p = AsciiLower(*p);
    }
    return TRUE;
}

DWORD GetLongPathNameA(LPCSTR shortPath, LPSTR longPath, DWORD size)
{
    if (shortPath == nullptr)
    {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return 0;
    }
    std::string real = ResolvePath(std::string(shortPath));
    if (real.empty())
    {
        SetLastError(static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        return 0;
    }
    // A short buffer yields the size needed, zero included; success yields the length without it.
    // A result below size therefore means the path was copied.
    if (longPath == nullptr || real.size() + 1 > size)
    {
        return static_cast<DWORD>(real.size() + 1);
    }
    std::memcpy(longPath, real.c_str(), real.size() + 1);
    return static_cast<DWORD>(real.size());
}

// [SECTION] Process

DWORD GetModuleFileNameA(HMODULE, LPSTR fileName, DWORD size)
{
    if (fileName == nullptr || size == 0)
    {
        SetLastError(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        return 0;
    }
    char buffer[4096];
    // readlink adds no terminating zero; the byte held back leaves room for the one written below.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
    {
        SetLastError(static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        fileName[0] = '\0';
        return 0;
    }
    size_t length = static_cast<size_t>(n);
    // An executable replaced while it runs (an update, a rebuild) reads back with " (deleted)"
    // appended; the program still lives at the plain path, and its .ini and log belong there.
    constexpr char kDeleted[] = " (deleted)";
    constexpr size_t kDeletedLength = sizeof(kDeleted) - 1;
    if (length > kDeletedLength &&
        std::memcmp(buffer + length - kDeletedLength, kDeleted, kDeletedLength) == 0)
    {
        buffer[length] = '\0';
        struct stat info;
        // If a file by the full name exists, the suffix is really part of its name and stays.
        if (::stat(buffer, &info) != 0)
        {
            length -= kDeletedLength;
        }
    }
    // A truncated path returns size itself, which a complete one never reaches: with size 5 and
    // length 8, four characters and a zero are stored and 5 is returned.
    if (length + 1 > size)
    {
        std::memcpy(fileName, buffer, size - 1);
        fileName[size - 1] = '\0';
        SetLastError(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        return size;
    }
    std::memcpy(fileName, buffer, length);
    fileName[length] = '\0';
    SetLastError(0);
    return static_cast<DWORD>(length);
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer)
{
    char current[4096];
    if (::getcwd(current, sizeof(current)) == nullptr)
    {
        return 0;
    }
    size_t length = std::strlen(current);
    // As in GetLongPathNameA, a result of at least size is the room needed, and a smaller nonzero
    // one is the length copied.
    if (buffer == nullptr || length + 1 > size)
    {
        return static_cast<DWORD>(length + 1);
    }
    std::memcpy(buffer, current, length + 1);
    return static_cast<DWORD>(length);
}

BOOL SetCurrentDirectoryA(LPCSTR path)
{
    if (path == nullptr)
    {
        return FALSE;
    }
    std::string real = ResolvePath(std::string(path));
    // The current directory belongs to the whole process, so a successful chdir changes how
    // relative paths resolve on every thread.
    if (real.empty() || ::chdir(real.c_str()) != 0)
    {
        SetLastError(static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
        return FALSE;
    }
    return TRUE;
}

void OutputDebugStringA(LPCSTR text)
{
    // Looked up on every call (debugger lines are rare), so that turning it on later works.
    if (text != nullptr && std::getenv("VISTEL_DEBUG_OUTPUT") != nullptr)
    {
        // fputs adds no line feed, so the text must bring its own.
        std::fputs(text, stderr);
    }
}

} // namespace win
