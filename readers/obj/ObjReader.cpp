// readers/obj: MeshDocument::Load for Wavefront OBJ files and their MTL material library.
// The file is read into memory once; a first pass counts vertex and face lines (and reads the
// material library at once), the tables are made with exactly those sizes, and a second pass
// over the same buffer fills them.
#include "model/TextLines.h"
#include "platform/system/Ascii.h"
#include "platform/system/System.h"
#include "platform/windowing/Windowing.h"
#include "readers/obj/FileBuffer.h"
#include "readers/obj/MeshDocument.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
constexpr std::size_t kObjTerminatorWindow = 255;
constexpr std::size_t kMtlTerminatorWindow = 128;
// How much of the buffer the second pass reads between two progress reports.
constexpr std::size_t kProgressStep = std::size_t{8} << 20;

// Six-letter keywords ("mtllib", "usemtl") match at the line's start in any letter case.
bool StartsWithKeyword(std::string_view line, const char* keyword)
{
    if (line.size() < 6)
    {
        return false;
    }
    for (std::size_t i = 0; i < 6; ++i)
    {
        if (win::AsciiLower(line[i]) != keyword[i])
        {
            return false;
        }
    }
    return true;
}

bool IsVertexLine(std::string_view line)
{
    return line.size() >= 2 && line[0] == 'v' && line[1] == ' ';
}

void ReleaseRead(void* context, std::size_t offset)
{
    static_cast<FileBuffer*>(context)->ReleaseBefore(offset);
}

// Joins folder and name with one '/' into out (MAX_PATH bytes); 0 when it does not fit.
int JoinPath(const char* folder, const char* name, char* out)
{
    const std::size_t folderLength = std::strlen(folder);
    const std::size_t nameLength = std::strlen(name);
    const bool separator =
        folderLength > 0 && folder[folderLength - 1] != '/' && folder[folderLength - 1] != '\\';
    if (folderLength + (separator ? 1 : 0) + nameLength + 1 > win::MAX_PATH)
    {
        return 0;
    }
    std::memcpy(out, folder, folderLength);
    std::size_t length = folderLength;
    if (separator)
    {
        out[length++] = '/';
    }
    std::memcpy(out + length, name, nameLength + 1);
    return 1;
}
// The colour a "K" line of an MTL library sets: "Ka", "Kd" or "Ks" by its second letter.
uint32_t* ColorField(MaterialRecord& material, char key)
{
    switch (key)
    {
    case 'a':
        return &material.ambientColor;
    case 'd':
        return &material.diffuseColor;
    case 's':
        return &material.specularColor;
    default:
        return nullptr;
    }
}

// One thing reading a material library did: made a material current (key 0), or set one
// colour of the current material (key as ColorField takes it).
struct LibraryStep
{
    char key;
    MaterialRecord* material; // the material made current (null when none could be made)
    uint32_t color;
};
} // namespace

// The material libraries read during one ReadObjText, each by its resolved path, with the steps
// its reading took. Naming a library again repeats those steps (the same materials found by the
// same names, the same colours set) rather than reading and parsing the file again: a file can
// name one large library on thousands of lines.
struct MeshDocument::LibraryMemo
{
    struct Library
    {
        std::vector<LibraryStep> steps;
        // Some colour was set before the library's first "newmtl", on whatever was current then.
        bool colorBeforeSelect = false;
        bool selects = false;
        // A material could not be made: repeating the steps would not repeat the reading.
        bool incomplete = false;
    };
    std::unordered_map<std::string, Library> libraries;
    // The library whose reading or repetition came last, and the material current after it.
    const Library* last = nullptr;
    MaterialRecord* currentAfterLast = nullptr;
    // The library being read, whose steps are recorded.
    Library* recording = nullptr;

    // Repeats what reading the library did to the materials and to current, as its second
    // reading would.
    void Repeat(const Library& library, MaterialRecord*& current);
};

int MeshDocument::Load(const char* path)
{
    char realPath[win::MAX_PATH];
    if (path == nullptr || !win::ResolvePath(path, realPath, sizeof realPath) ||
        win::PathIsDirectoryA(realPath))
    {
        return 0;
    }
    FileBuffer file;
    if (!file.Read(realPath))
    {
        return 0;
    }
    sourcePath = realPath;
    bool notMesh = false;
    const int result = ReadObjText(file.Data(), file.Size(), &notMesh, ReleaseRead, &file);
    sourcePath = nullptr;
    if (notMesh)
    {
        win::MessageBoxA(nullptr, "This is not a valid .obj mesh file", "Vistel Viewer",
                         win::MB_ICONINFORMATION);
    }
    return result;
}

int MeshDocument::ReadObjText(const char* text, std::size_t size, bool* notMesh,
                              void (*progress)(void*, std::size_t), void* progressContext)
{
    if (notMesh != nullptr)
    {
        *notMesh = false;
    }
    TextLineReader reader(text, size, kObjTerminatorWindow);
    char scratch[kMaxLineLength];
    char line[kMaxLineLength + 1];
    std::string_view view;

    // First pass: count, and read each material library as its line comes (each file once).
    LibraryMemo memo;
    libraryMemo = &memo;
    uint64_t vertexLines = 0;
    uint64_t faceLines = 0;
    while (reader.Next(view, scratch))
    {
        if (view.empty())
        {
            continue;
        }
        if (view[0] == 'v')
        {
            vertexLines += IsVertexLine(view) ? 1 : 0;
        }
        else if (view[0] == 'f')
        {
            ++faceLines;
        }
        else if (StartsWithKeyword(view, "mtllib"))
        {
            CopyLine(view, line);
            ReadMaterialLibrary(line);
        }
        // A line longer than a line buffer counts once (its rest is no line of its own).
        reader.SkipRestOfLine();
    }
    libraryMemo = nullptr;
    if (vertexLines == 0 || faceLines == 0)
    {
        if (notMesh != nullptr)
        {
            *notMesh = true;
        }
        return 0;
    }
    if (vertexLines > UINT32_MAX || faceLines > UINT32_MAX ||
        !CreateTables(static_cast<uint32_t>(vertexLines), static_cast<uint32_t>(faceLines)))
    {
        return 0;
    }

    // Second pass: fill the tables; groups and materials are picked up as they come.
    reader.Rewind();
    uint32_t vertexIndex = 0;
    uint32_t faceIndex = 0;
    std::size_t nextReport = kProgressStep;
    while (reader.Next(view, scratch))
    {
        if (view.empty())
        {
            continue;
        }
        const char first = view[0];
        if (first == 'v')
        {
            if (IsVertexLine(view))
            {
                StoreVertex(view.data(), view.size(), vertexIndex++);
            }
        }
        else if (first == 'f')
        {
            // A face line is taken whole, however many corners it lists.
            view = reader.WholeLine(view);
            StoreFace(view.data(), view.size(), faceIndex++);
        }
        else if (first == 'g')
        {
            CopyLine(view, line);
            SelectGroup(line);
        }
        else if (StartsWithKeyword(view, "usemtl"))
        {
            CopyLine(view, line);
            SelectMaterial(line);
        }
        reader.SkipRestOfLine();
        if (progress != nullptr && reader.Position() >= nextReport)
        {
            progress(progressContext, reader.Position());
            nextReport = reader.Position() + kProgressStep;
        }
    }
    return 1;
}

// Reads the library file of that name: as named (relative to the current directory), else
// beside the OBJ file, since real files name their library by its bare name next to themselves.
// False when no such file could be read.
bool MeshDocument::ReadLibraryFile(const char* libraryName)
{
    char realPath[win::MAX_PATH];
    if (!win::ResolvePath(libraryName, realPath, sizeof realPath))
    {
        const bool relative = libraryName[0] != '/' && libraryName[0] != '\\';
        if (!relative || sourcePath == nullptr)
        {
            return false;
        }
        char folder[win::MAX_PATH];
        char besideObj[win::MAX_PATH];
        std::strncpy(folder, sourcePath, sizeof folder - 1);
        folder[sizeof folder - 1] = '\0';
        win::PathRemoveFileSpecA(folder);
        if (folder[0] == '\0' || !JoinPath(folder, libraryName, besideObj) ||
            !win::ResolvePath(besideObj, realPath, sizeof realPath))
        {
            return false;
        }
    }
    if (win::PathIsDirectoryA(realPath))
    {
        return false;
    }
    if (libraryMemo != nullptr)
    {
        const auto known = libraryMemo->libraries.find(realPath);
        if (known != libraryMemo->libraries.end() && !known->second.incomplete)
        {
            libraryMemo->Repeat(known->second, currentMaterial);
            return true;
        }
    }
    FileBuffer file;
    if (!file.Read(realPath))
    {
        return false;
    }
    if (libraryMemo == nullptr)
    {
        ReadMaterialText(file.Data(), file.Size());
        return true;
    }
    LibraryMemo::Library& library = libraryMemo->libraries[realPath];
    library = LibraryMemo::Library{};
    libraryMemo->recording = &library;
    ReadMaterialText(file.Data(), file.Size());
    libraryMemo->recording = nullptr;
    libraryMemo->last = &library;
    libraryMemo->currentAfterLast = currentMaterial;
    return true;
}

void MeshDocument::LibraryMemo::Repeat(const Library& library, MaterialRecord*& current)
{
    // Right after itself, with nothing changed since, a library's steps change nothing, unless
    // colours set before its first "newmtl" land on the material its end left current.
    const bool unchanged = last == &library && currentAfterLast == current &&
                           !(library.colorBeforeSelect && library.selects);
    if (!unchanged)
    {
        for (const LibraryStep& step : library.steps)
        {
            if (step.key == 0)
            {
                current = step.material;
            }
            else if (current != nullptr)
            {
                *ColorField(*current, step.key) = step.color;
            }
        }
    }
    last = &library;
    currentAfterLast = current;
}

void MeshDocument::ReadMaterialLibrary(char* line)
{
    // The library path is the whole rest of the line, so that a name with blanks is found.
    if (std::strlen(line) > 2)
    {
        const char* rest = line;
        while (*rest != '\0' && !IsWordSeparator(*rest))
        {
            ++rest;
        }
        while (IsWordSeparator(*rest))
        {
            ++rest;
        }
        std::size_t length = std::strlen(rest);
        while (length > 0 && IsWordSeparator(rest[length - 1]))
        {
            --length;
        }
        if (length > kLibraryPathSize - 1)
        {
            length = kLibraryPathSize - 1;
        }
        std::memmove(materialLibraryPath, rest, length);
        materialLibraryPath[length] = '\0';
    }
    if (materialLibraryPath[0] == '\0' || ReadLibraryFile(materialLibraryPath))
    {
        return;
    }
    // No file of that whole name: a line of several names lists several libraries, each read in
    // turn.
    if (std::strpbrk(materialLibraryPath, " \t") == nullptr)
    {
        return;
    }
    char names[kLibraryPathSize];
    std::memcpy(names, materialLibraryPath, sizeof names);
    char* p = names;
    while (*p != '\0')
    {
        char* wordEnd = p;
        while (*wordEnd != '\0' && !IsWordSeparator(*wordEnd))
        {
            ++wordEnd;
        }
        const bool last = *wordEnd == '\0';
        *wordEnd = '\0';
        ReadLibraryFile(p);
        if (last)
        {
            break;
        }
        p = wordEnd + 1;
        while (IsWordSeparator(*p))
        {
            ++p;
        }
    }
}

void MeshDocument::ReadMaterialText(const char* text, std::size_t size)
{
    TextLineReader reader(text, size, kMtlTerminatorWindow);
    char scratch[kMaxLineLength];
    char line[kMaxLineLength + 1];
    std::string_view view;
    for (;;)
    {
        reader.SkipWhiteSpace();
        if (!reader.Next(view, scratch))
        {
            break;
        }
        reader.SkipRestOfLine();
        CopyLine(view, line);
        if (line[0] == '#')
        {
            continue;
        }
        LibraryMemo::Library* recording = libraryMemo != nullptr ? libraryMemo->recording : nullptr;
        if (std::strstr(line, "newmtl") != nullptr)
        {
            SelectMaterial(line);
            if (recording != nullptr)
            {
                recording->steps.push_back(LibraryStep{0, currentMaterial, 0});
                recording->selects = true;
                recording->incomplete = recording->incomplete || currentMaterial == nullptr;
            }
            continue;
        }
        // A colour line with no material current changes nothing now, but is recorded all the
        // same: when the library is named again, some material may be current.
        const char key = line[0] == 'K' ? line[1] : '\0';
        if ((key != 'a' && key != 'd' && key != 's') ||
            (currentMaterial == nullptr && recording == nullptr))
        {
            continue;
        }
        float r = 0.0f;
        float g = 0.0f;
        float b = 0.0f;
        ReadColorTriple(line, &r, &g, &b);
        const uint32_t color = PackColor(r, g, b);
        if (currentMaterial != nullptr)
        {
            *ColorField(*currentMaterial, key) = color;
        }
        if (recording != nullptr)
        {
            recording->steps.push_back(LibraryStep{key, nullptr, color});
            recording->colorBeforeSelect = recording->colorBeforeSelect || !recording->selects;
        }
    }
}
