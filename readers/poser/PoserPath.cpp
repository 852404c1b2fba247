// readers/poser: geometry path mapping and the case-insensitive file lookup behind it.
#include "readers/poser/PoserPath.h"

#include "platform/system/Ascii.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string_view>
#include <sys/stat.h>

namespace
{

// Turns the geometry path written on a Poser line into a file on this disk, whatever separators or
// letter case it was spelt with. The text is cut out of the line, split into pieces, joined under
// one candidate base folder after another, and each candidate is looked up exactly first, then
// folder by folder ignoring case. The routines share no state: paths pass through caller buffers
// of kPoserPathSize bytes, and the pieces are views that live only as long as the text they were
// split from. This limit bounds both the pieces kept from a path and the depth of the folder
// search.
constexpr std::size_t kMaxPieces = 64;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// All three separators count alike, so ":Runtime:a.obj", "Runtime\a.obj" and "Runtime/a.obj" give
// the same pieces. A file whose own name holds a colon or a backslash therefore cannot be named by
// a path that is split here.
bool IsSeparator(char c)
{
    return c == ':' || c == '\\' || c == '/';
}

// stat follows symbolic links, so a link to a regular file counts as one; a path that cannot be
// examined gives false.
bool IsRegularFile(const char* path)
{
    struct stat info
    {
    };
    return ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFolder(const char* path)
{
    struct stat info
    {
    };
    return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// The whole word must be used up, so "0" and "-1.5" are numbers but "12abc" is not and can still
// be taken as the start of a path.
bool IsNumber(std::string_view word)
{
    float value = 0.0f;
    // std::from_chars accepts a minus sign but no plus sign, so a leading plus is dropped first.
    if (!word.empty() && word.front() == '+')
    {
        word.remove_prefix(1);
    }
    auto result = std::from_chars(word.data(), word.data() + word.size(), value);
    return !word.empty() && result.ec == std::errc() && result.ptr == word.data() + word.size();
}

// Appends text to a bounded buffer; false (buffer left terminated) when it does not fit.
bool Append(char* out, std::size_t outSize, std::size_t& length, std::string_view text)
{
    // The 1 is for the terminator. The test comes before any write, so a refused text leaves both
    // the buffer and length as they were.
    if (length + text.size() + 1 > outSize)
    {
        return false;
    }
    std::memcpy(out + length, text.data(), text.size());
    length += text.size();
    out[length] = '\0';
    return true;
}

// The pieces of a path text: the runs between ':', '\' and '/', empty ones skipped.
std::size_t SplitPieces(std::string_view text, std::string_view* pieces)
{
    std::size_t count = 0;
    std::size_t start = 0;
    // The index runs one past the last character so that the end of the text closes the last run:
    // ":Runtime:a.obj" gives "Runtime" and "a.obj", the empty run before the first colon being
    // skipped.
    for (std::size_t i = 0; i <= text.size(); ++i)
    {
        if (i == text.size() || IsSeparator(text[i]))
        {
            if (i > start && count < kMaxPieces)
            {
                pieces[count++] = text.substr(start, i - start);
            }
            start = i + 1;
        }
    }
    return count;
}

// base (may be empty: relative), then the pieces joined by '/'.
bool JoinPieces(const char* base, const std::string_view* pieces, std::size_t count, char* out,
                std::size_t outSize)
{
    std::size_t length = 0;
    out[0] = '\0';
    if (!Append(out, outSize, length, base))
    {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i)
    {
        // A slash goes in only when something stands before it that does not end in one: "/" and
        // "a" give "/a", and an empty base gives "a", a relative path.
        if (length > 0 && out[length - 1] != '/' && !Append(out, outSize, length, "/"))
        {
            return false;
        }
        if (!Append(out, outSize, length, pieces[i]))
        {
            return false;
        }
    }
    return true;
}

// Finds a directory entry of `folder` ("" = current folder) whose name equals `name` ignoring
// case; copies the entry's own spelling to `match` (kPoserPathSize bytes).
bool FindEntryIgnoringCase(const char* folder, std::string_view name, char* match)
{
    DIR* dir = ::opendir(folder[0] != '\0' ? folder : ".");
    if (dir == nullptr)
    {
        return false;
    }
    bool found = false;
    while (const dirent* entry = ::readdir(dir))
    {
        std::string_view entryName(entry->d_name);
        // An entry name too long for match is passed over, so the copy below, terminator included,
        // fits.
        if (entryName.size() < kPoserPathSize && win::AsciiEqualNoCase(entryName, name))
        {
            std::memcpy(match, entryName.data(), entryName.size() + 1);
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Extends `current` ("" = the current folder, "/" or a folder without a trailing slash) by the
// pieces of `rest`, each as spelt when that exists, else by every entry of the folder that
// matches it ignoring case (a folder may hold both "Geometries" and "geometries"). True with
// the regular file's path in `current`; false leaves `current` as it was.
bool FindRestIgnoringCase(char* current, std::size_t& length, std::string_view rest, int depth)
{
    while (!rest.empty() && rest.front() == '/')
    {
        rest.remove_prefix(1);
    }
    if (rest.empty())
    {
        // No pieces are left, so current is the complete candidate; a folder of that name does not
        // count.
        return length > 0 && IsRegularFile(current);
    }
    if (depth > static_cast<int>(kMaxPieces))
    {
        return false;
    }
    std::size_t slash = rest.find('/');
    std::string_view piece = rest.substr(0, slash);
    std::string_view after =
        slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    std::size_t folderLength = length;
    bool needSlash = length > 0 && current[length - 1] != '/';

    // Puts one spelling of the piece after the folder and searches on from there. It first cuts
    // current back to the folder, because an earlier attempt may have left a longer path in the
    // shared buffer.
    auto tryName = [&](std::string_view name)
    {
        length = folderLength;
        current[length] = '\0';
        if ((needSlash && !Append(current, kPoserPathSize, length, "/")) ||
            !Append(current, kPoserPathSize, length, name))
        {
            return false;
        }
        struct stat info
        {
        };
        // A spelling that does not exist ends here, before the recursion would list folders for
        // nothing.
        return ::stat(current, &info) == 0 &&
               FindRestIgnoringCase(current, length, after, depth + 1);
    };
    if (tryName(piece))
    {
        return true;
    }
    // The failed attempt has changed current, and the folder's own path is needed again for the
    // listing.
    length = folderLength;
    current[length] = '\0';
    DIR* dir = ::opendir(current[0] != '\0' ? current : ".");
    if (dir == nullptr)
    {
        return false;
    }
    bool found = false;
    while (const dirent* entry = ::readdir(dir))
    {
        std::string_view entryName(entry->d_name);
        // The exact spelling was tried above, so only the other spellings are worth a descent. A
        // match that leads nowhere does not end the loop: with "Geometries" and "geometries" side
        // by side, the file may be in the second. This folder stays open while the deeper ones are
        // searched.
        if (entryName != piece && win::AsciiEqualNoCase(entryName, piece))
        {
            char name[kPoserPathSize];
            if (entryName.size() >= sizeof name)
            {
                continue;
            }
            std::memcpy(name, entryName.data(), entryName.size() + 1);
            if (tryName(name))
            {
                found = true;
                break;
            }
        }
    }
    ::closedir(dir);
    if (!found)
    {
        length = folderLength;
        current[length] = '\0';
    }
    return found;
}

// Tries base + pieces, exactly and ignoring case, then with ".obj" turned into ".obz".
bool TryUnder(const char* base, const std::string_view* pieces, std::size_t count, char* out)
{
    char joined[kPoserPathSize];
    // Without pieces the joined path would be the base itself, so that case is refused.
    if (count == 0 || !JoinPieces(base, pieces, count, joined, sizeof joined))
    {
        return false;
    }
    if (FindFileIgnoringCase(joined, out, kPoserPathSize))
    {
        return true;
    }
    std::size_t length = std::strlen(joined);
    if (length >= 4 && win::AsciiEqualNoCase(std::string_view(joined + length - 4, 4), ".obj"))
    {
        // Only the last letter changes, in the case it had: "head.obj" becomes "head.obz" and
        // "HEAD.OBJ" becomes "HEAD.OBZ". This finds a geometry file that is stored compressed
        // while the line names the plain one.
        joined[length - 1] = joined[length - 1] == 'J' ? 'Z' : 'z';
        return FindFileIgnoringCase(joined, out, kPoserPathSize) != 0;
    }
    return false;
}

// Tries a base folder with the whole relative path, then from its last "Runtime" piece on.
bool TryFolder(const char* base, const std::string_view* pieces, std::size_t count,
               std::size_t firstPiece, std::size_t runtimePiece, char* out)
{
    // A firstPiece other than 0 rules out the whole path, leaving only the part from "Runtime" on.
    // A runtimePiece of 0 means that there is no such second attempt.
    if (firstPiece == 0 && TryUnder(base, pieces, count, out))
    {
        return true;
    }
    return runtimePiece != 0 && runtimePiece < count &&
           TryUnder(base, pieces + runtimePiece, count - runtimePiece, out);
}

} // namespace

// Copies the path out of a line into out and returns 1; returns 0 with out empty when there is no
// path or it does not fit. Everything after the leading words is kept, so a path may contain
// blanks, and one pair of enclosing double quotes is removed.
int PoserPathText(const char* line, char* out, std::size_t outSize)
{
    if (outSize == 0)
    {
        return 0;
    }
    out[0] = '\0';
    std::string_view rest(line);
    // Drop the keyword and, after "objFileGeom", its two numbers ("objFileGeom 0 0 path").
    while (!rest.empty() && IsBlank(rest.front()))
    {
        rest.remove_prefix(1);
    }
    bool numbersFollow =
        rest.size() >= 11 && win::AsciiEqualNoCase(rest.substr(0, 11), "objFileGeom");
    // Word 0 is the keyword and goes unconditionally; words 1 and 2 go only if they are numbers.
    // "objFileGeom 0 0 :Runtime:a.obj" leaves ":Runtime:a.obj", and "objFileGeom a.obj" stops at
    // word 1 and leaves "a.obj".
    int words = numbersFollow ? 3 : 1;
    for (int word = 0; word < words; ++word)
    {
        while (!rest.empty() && IsBlank(rest.front()))
        {
            rest.remove_prefix(1);
        }
        std::size_t end = 0;
        while (end < rest.size() && !IsBlank(rest[end]))
        {
            ++end;
        }
        if (word > 0 && !IsNumber(rest.substr(0, end)))
        {
            break;
        }
        if (word > 0 && end == rest.size())
        {
            break; // the last word is the path even when it looks like a number
        }
        rest.remove_prefix(end);
    }
    while (!rest.empty() && IsBlank(rest.front()))
    {
        rest.remove_prefix(1);
    }
    while (!rest.empty() && IsBlank(rest.back()))
    {
        rest.remove_suffix(1);
    }
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"')
    {
        rest = rest.substr(1, rest.size() - 2);
    }
    if (rest.empty() || rest.size() + 1 > outSize)
    {
        return 0;
    }
    std::memcpy(out, rest.data(), rest.size());
    out[rest.size()] = '\0';
    return 1;
}

// Rewrites line in place as poserFolder followed by the path's pieces, or as an empty string when
// there is no path or the result is too long. It does not look at the disk. The result may be
// longer than the original text, so line needs room for kPoserPathSize bytes, and poserFolder must
// not be null.
char* ResolvePoserPath(char* line, const char* poserFolder)
{
    char text[kPoserPathSize];
    char result[kPoserPathSize];
    std::string_view pieces[kMaxPieces];
    std::size_t count = 0;
    if (PoserPathText(line, text, sizeof text))
    {
        count = SplitPieces(text, pieces);
    }
    if (count == 0 || !JoinPieces(poserFolder, pieces, count, result, sizeof result))
    {
        // A join that fails midway leaves a partial path in result, and without pieces result was
        // never written; both end up as the empty string.
        result[0] = '\0';
    }
    std::memcpy(line, result, std::strlen(result) + 1);
    return line;
}

// Finds a regular file by its path, ignoring case where the exact spelling does not exist, and
// writes the spelling found on disk to out. Returns 0 with out untouched when nothing matches.
int FindFileIgnoringCase(const char* path, char* out, std::size_t outSize)
{
    std::size_t pathLength = std::strlen(path);
    if (pathLength == 0 || pathLength + 1 > outSize || pathLength + 1 > kPoserPathSize)
    {
        return 0;
    }
    // The exact path is tried first, which spares listing any folder in the usual case.
    if (IsRegularFile(path))
    {
        std::memcpy(out, path, pathLength + 1);
        return 1;
    }
    char current[kPoserPathSize];
    std::size_t length = 0;
    current[0] = '\0';
    // An absolute path is searched from the root; otherwise current stays empty, which stands for
    // the current folder.
    if (path[0] == '/')
    {
        Append(current, sizeof current, length, "/");
    }
    if (!FindRestIgnoringCase(current, length, path, 0))
    {
        return 0;
    }
    if (length + 1 > outSize)
    {
        return 0;
    }
    std::memcpy(out, current, length + 1);
    return 1;
}

// Walks up from the document to the nearest folder that holds a "Runtime" folder and writes that
// parent, not "Runtime" itself, so that pieces starting with "Runtime" can be joined to it. For
// "/a/Runtime/Libraries/x.cr2" the walk tests "/a/Runtime/Libraries", then "/a/Runtime", then
// "/a", and gives "/a".
int FindContentFolder(const char* documentPath, char* out, std::size_t outSize)
{
    char absolute[PATH_MAX];
    // realpath makes the path absolute and resolves links and "..", so cutting at the last slash
    // steps to the real parent each time. It fails for a document that does not exist.
    if (::realpath(documentPath, absolute) == nullptr)
    {
        return 0;
    }
    char* slash = std::strrchr(absolute, '/');
    if (slash == nullptr)
    {
        return 0;
    }
    char match[kPoserPathSize];
    for (;;)
    {
        *slash = '\0'; // absolute now names the folder (empty for the root)
        const char* folder = absolute[0] != '\0' ? absolute : "/";
        std::size_t length = std::strlen(folder);
        if (length + 1 <= kPoserPathSize && FindEntryIgnoringCase(folder, "Runtime", match))
        {
            char runtime[PATH_MAX];
            std::size_t total = length + 1 + std::strlen(match);
            if (total + 1 <= sizeof runtime && length + 1 <= outSize)
            {
                std::memcpy(runtime, folder, length);
                runtime[length] = '/';
                std::memcpy(runtime + length + 1, match, std::strlen(match) + 1);
                // The name alone is not enough: a plain file called "runtime" does not end the
                // walk.
                if (IsFolder(runtime))
                {
                    std::memcpy(out, folder, length + 1);
                    return 1;
                }
            }
        }
        // An empty text means that the root has just been tested, so there is no parent left.
        if (absolute[0] == '\0')
        {
            return 0;
        }
        slash = std::strrchr(absolute, '/');
        if (slash == nullptr)
        {
            return 0;
        }
    }
}

// Tries the places a geometry file may be in, in this order: the path as written if it starts with
// a slash, the Poser folder, the content folder, the document's own folder. Returns 1 with the
// file found in out. Returns 0 with the bare file name in out when none has it, or with out empty
// when the line holds no path. out must hold kPoserPathSize bytes.
int FindGeometryFile(const char* line, const char* documentPath, const char* poserFolder, char* out,
                     const char* contentFolder)
{
    out[0] = '\0';
    char text[kPoserPathSize];
    if (!PoserPathText(line, text, sizeof text))
    {
        return 0;
    }
    std::string_view pieces[kMaxPieces];
    std::size_t count = SplitPieces(text, pieces);
    if (count == 0)
    {
        return 0;
    }

    // A path of this system is tried as it stands; a drive-letter path ("C:\...") from another
    // machine never exists here and is only re-rooted.
    bool unixAbsolute = text[0] == '/';
    // Splitting removes the colon, so the drive test looks at both: "C:\Poser\Runtime\a.obj" has
    // the one-letter first piece "C" and a colon at text[1].
    bool driveAbsolute = count > 1 && pieces[0].size() == 1 && text[1] == ':' &&
                         ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    bool foreign = unixAbsolute || driveAbsolute || (text[0] == '\\' && text[1] == '\\');
    if (unixAbsolute && TryUnder("/", pieces, count, out))
    {
        return 1;
    }
    std::size_t runtimePiece = 0;
    // Searching backwards picks the last "Runtime": in "C:\Poser\Runtime\a.obj" it is piece 2, and
    // "Runtime/a.obj" is then tried under each base. Index 0 is left out because it stands for
    // none; a relative path that begins with "Runtime" is covered by the whole-path attempt.
    for (std::size_t i = count - 1; i > 0; --i)
    {
        if (win::AsciiEqualNoCase(pieces[i], "Runtime"))
        {
            runtimePiece = i;
            break;
        }
    }
    std::size_t firstPiece = foreign ? count : 0; // foreign paths only from Runtime on

    // The Poser folder comes from the registry file and may be spelt with backslashes.
    char poser[kPoserPathSize];
    std::size_t poserLength = poserFolder != nullptr ? std::strlen(poserFolder) : 0;
    // A missing or overlong Poser folder becomes an empty base, so the path is then looked up from
    // the current folder.
    if (poserLength >= sizeof poser)
    {
        poserLength = 0;
    }
    for (std::size_t i = 0; i < poserLength; ++i)
    {
        poser[i] = poserFolder[i] == '\\' ? '/' : poserFolder[i];
    }
    poser[poserLength] = '\0';
    if (TryFolder(poser, pieces, count, firstPiece, runtimePiece, out))
    {
        return 1;
    }
    char content[kPoserPathSize];
    // A null contentFolder asks for the search here; a caller that passes the folder spares the
    // walk for each line, and an empty string skips this place altogether.
    if (contentFolder == nullptr)
    {
        contentFolder = FindContentFolder(documentPath, content, sizeof content) ? content : "";
    }
    if (contentFolder[0] != '\0' &&
        TryFolder(contentFolder, pieces, count, firstPiece, runtimePiece, out))
    {
        return 1;
    }
    // Beside the document: its folder and the bare file name.
    char folder[kPoserPathSize];
    std::size_t docLength = std::strlen(documentPath);
    const char* slash = std::strrchr(documentPath, '/');
    std::size_t folderLength =
        slash != nullptr ? static_cast<std::size_t>(slash - documentPath) : 0;
    if (slash != nullptr && folderLength == 0)
    {
        // For a document directly in the root, such as "/x.cr2", the slash itself must be kept,
        // since an empty folder would mean the current one.
        folderLength = 1; // the root folder
    }
    if (docLength < sizeof folder)
    {
        std::memcpy(folder, documentPath, folderLength);
        folder[folderLength] = '\0';
        // Only the last piece is used here, so this also serves paths from another machine that
        // have no "Runtime" in them.
        if (TryUnder(folder, pieces + count - 1, 1, out))
        {
            return 1;
        }
    }
    // The bare name is left for the caller although the result is 0; it fits because it is part of
    // text, which has the same size limit.
    std::string_view name = pieces[count - 1];
    std::memcpy(out, name.data(), name.size());
    out[name.size()] = '\0';
    return 0;
}
