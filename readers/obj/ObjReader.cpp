// readers/obj: MeshDocument::Load for Wavefront OBJ files and their MTL material library.
// The file is read into memory once; a first pass counts vertex and face lines (and reads the
// material library at once), the tables are made with exactly those sizes, and a second pass
// over the same buffer fills them. A large file has both passes run in parts, one thread each.
#include "model/TextLines.h"
#include "platform/system/Ascii.h"
#include "platform/system/Parts.h"
#include "platform/system/System.h"
#include "platform/windowing/Windowing.h"
#include "readers/obj/FileBuffer.h"
#include "readers/obj/MeshDocument.h"
#include "readers/obj/ModelTextures.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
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

// "vt" and "vn" lines: the letter, then a blank.
bool IsAttributeLine(std::string_view line, char letter)
{
    return line.size() >= 3 && line[1] == letter && (line[2] == ' ' || line[2] == '\t');
}

bool StartsWithIgnoringCase(const char* line, const char* keyword)
{
    for (; *keyword != '\0'; ++line, ++keyword)
    {
        if (win::AsciiLower(*line) != *keyword)
        {
            return false;
        }
    }
    return true;
}

bool IsNumberWord(const char* p)
{
    if (*p == '+' || *p == '-')
    {
        ++p;
    }
    return (*p >= '0' && *p <= '9') || (*p == '.' && p[1] >= '0' && p[1] <= '9');
}

const char* SkipBlanks(const char* p)
{
    while (IsWordSeparator(*p))
    {
        ++p;
    }
    return p;
}

const char* SkipWord(const char* p)
{
    while (*p != '\0' && !IsWordSeparator(*p))
    {
        ++p;
    }
    return p;
}

// The file name of a texture map line ("map_Kd [options] name"): the options and their values
// skipped, the rest of the line whole (blanks inside a name kept), trailing blanks dropped.
// Empty when the line names no file.
std::string_view TextureMapName(const char* line)
{
    // Options with a fixed number of values; -o, -s and -t take one to three numbers.
    struct Option
    {
        const char* name;
        int values;
    };
    constexpr Option kOptions[] = {{"-blendu", 1}, {"-blendv", 1}, {"-boost", 1}, {"-mm", 2},
                                   {"-texres", 1}, {"-clamp", 1},  {"-bm", 1},    {"-imfchan", 1},
                                   {"-type", 1},   {"-cc", 1}};
    const char* p = SkipBlanks(SkipWord(SkipBlanks(line)));
    while (*p == '-')
    {
        const char* wordEnd = SkipWord(p);
        const std::string_view word(p, static_cast<std::size_t>(wordEnd - p));
        int values = -1;
        if (word == "-o" || word == "-s" || word == "-t")
        {
            values = 3;
            p = SkipBlanks(wordEnd);
            for (int i = 0; i < values && IsNumberWord(p); ++i)
            {
                p = SkipBlanks(SkipWord(p));
            }
            continue;
        }
        for (const Option& option : kOptions)
        {
            if (word == option.name)
            {
                values = option.values;
            }
        }
        if (values < 0)
        {
            break; // no option this reader knows: the name itself begins with '-'
        }
        p = SkipBlanks(wordEnd);
        for (int i = 0; i < values && *p != '\0'; ++i)
        {
            p = SkipBlanks(SkipWord(p));
        }
    }
    std::size_t length = std::strlen(p);
    while (length > 0 && IsWordSeparator(p[length - 1]))
    {
        --length;
    }
    return {p, length};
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

using win::CoresAvailable;
using win::kMaxReadingThreads;
using win::OnThreads;
using win::PartStarts;

// How much of its text a part reads between two givings back of what it has read: small, as
// every part holds that much at once.
constexpr std::size_t kPartReleaseStep = std::size_t{1} << 20;

// One thing reading a material library did: made a material current (key 0), set one colour
// of the current material (key as ColorField takes it), its opacity (key 'o', the alpha in
// `color`'s top byte) or its texture map (key 'm', the file in `path`).
struct LibraryStep
{
    char key;
    MaterialRecord* material; // the material made current (null when none could be made)
    uint32_t color;
    std::string path;
};

// What a step other than a selection does to the material. The diffuse colour keeps an opacity
// given before it.
void ApplyStep(MaterialRecord& material, const LibraryStep& step)
{
    if (step.key == 'm')
    {
        CopyName(material.textureMap, sizeof material.textureMap, step.path.c_str());
        return;
    }
    if (step.key == 'o')
    {
        material.diffuseColor = (material.diffuseColor & 0x00FFFFFFu) | (step.color & 0xFF000000u);
        return;
    }
    if (uint32_t* field = ColorField(material, step.key))
    {
        const uint32_t alpha = step.key == 'd' ? *field & 0xFF000000u : 0xFF000000u;
        *field = (step.color & 0x00FFFFFFu) | alpha;
    }
}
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
    textBuffer = &file;
    const int result = ReadObjText(file.Data(), file.Size(), &notMesh, ReleaseRead, &file);
    textBuffer = nullptr;
    sourcePath = nullptr;
    if (notMesh)
    {
        win::MessageBoxA(nullptr, "This is not a valid .obj mesh file", "Vistel Viewer",
                         win::MB_ICONINFORMATION);
    }
    return result;
}

// One part of a text read on several threads: what its lines count, the material libraries it
// names, and, for the second pass, where its entries start in the tables, a document of its
// own that fills them (the tables shared, the extra corners its own), and its group and
// material lines, taken up in order once the parts before it are done.
struct MeshDocument::TextPart
{
    uint64_t vertices = 0;
    uint64_t faces = 0;
    uint64_t texCoords = 0;
    uint64_t normals = 0;
    std::vector<std::string_view> libraries;

    uint32_t firstVertex = 0;
    uint32_t firstFace = 0;
    uint32_t firstTexCoord = 0;
    uint32_t firstNormal = 0;
    std::unique_ptr<MeshDocument> filler;
    // The part's text is given back as it is read, so its group and material lines are kept.
    struct Switch
    {
        uint32_t face; // the first face after the line
        bool material; // "usemtl", else "g"
        std::size_t offset;
        std::size_t length; // in `lines`
    };
    std::vector<Switch> switches;
    std::string lines;
    // From each run's first face on, until the next run's, faces get this group and material.
    struct Run
    {
        uint32_t face;
        GroupRecord* group;
        MaterialRecord* material;
    };
    std::vector<Run> runs;
};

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

    // Large texts whose lines end at line feeds are read in parts, one thread each.
    unsigned threads = 1;
    if (size >= threadedFromSize && reader.Terminator() == '\n')
    {
        threads = readingThreads != 0 ? readingThreads : CoresAvailable();
        threads = threads < 1 ? 1 : (threads > kMaxReadingThreads ? kMaxReadingThreads : threads);
    }
    const std::vector<std::size_t> starts =
        threads > 1 ? PartStarts(text, reader.End(), threads) : std::vector<std::size_t>{};
    std::vector<TextPart> parts(starts.size() > 2 ? starts.size() - 1 : 0);

    // First pass: count, and read each material library as its line comes (each file once).
    LibraryMemo memo;
    libraryMemo = &memo;
    uint64_t vertexLines = 0;
    uint64_t faceLines = 0;
    uint64_t texCoordLines = 0;
    uint64_t normalLines = 0;
    if (!parts.empty())
    {
        // Each part counts its lines; the libraries are read afterwards, in the file's order,
        // since nothing else of the first pass touches the document.
        OnThreads(parts.size(),
                  [&](std::size_t k)
                  {
                      TextPart& part = parts[k];
                      TextLineReader lines = reader.Part(starts[k], starts[k + 1]);
                      char partScratch[kMaxLineLength];
                      std::string_view partView;
                      while (lines.Next(partView, partScratch))
                      {
                          if (partView.empty())
                          {
                              continue;
                          }
                          if (partView[0] == 'v')
                          {
                              part.vertices += IsVertexLine(partView) ? 1 : 0;
                              part.texCoords += IsAttributeLine(partView, 't') ? 1 : 0;
                              part.normals += IsAttributeLine(partView, 'n') ? 1 : 0;
                          }
                          else if (partView[0] == 'f')
                          {
                              ++part.faces;
                          }
                          else if (StartsWithKeyword(partView, "mtllib"))
                          {
                              part.libraries.push_back(partView);
                          }
                          lines.SkipRestOfLine();
                      }
                  });
        for (TextPart& part : parts)
        {
            part.firstVertex = static_cast<uint32_t>(vertexLines < UINT32_MAX ? vertexLines : 0);
            part.firstFace = static_cast<uint32_t>(faceLines < UINT32_MAX ? faceLines : 0);
            part.firstTexCoord =
                static_cast<uint32_t>(texCoordLines < UINT32_MAX ? texCoordLines : 0);
            part.firstNormal = static_cast<uint32_t>(normalLines < UINT32_MAX ? normalLines : 0);
            vertexLines += part.vertices;
            faceLines += part.faces;
            texCoordLines += part.texCoords;
            normalLines += part.normals;
            for (std::string_view library : part.libraries)
            {
                CopyLine(library, line);
                ReadMaterialLibrary(line);
            }
        }
    }
    while (parts.empty() && reader.Next(view, scratch))
    {
        if (view.empty())
        {
            continue;
        }
        if (view[0] == 'v')
        {
            vertexLines += IsVertexLine(view) ? 1 : 0;
            texCoordLines += IsAttributeLine(view, 't') ? 1 : 0;
            normalLines += IsAttributeLine(view, 'n') ? 1 : 0;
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
    if (vertexLines > UINT32_MAX || faceLines > UINT32_MAX || texCoordLines > UINT32_MAX ||
        normalLines > UINT32_MAX ||
        !CreateTables(static_cast<uint32_t>(vertexLines), static_cast<uint32_t>(faceLines)))
    {
        return 0;
    }
    // Texture coordinates and normals cost tables only in the files that have them.
    if ((texCoordLines > 0 || normalLines > 0) &&
        !CreateAttributeTables(static_cast<uint32_t>(texCoordLines),
                               static_cast<uint32_t>(normalLines), faceCount))
    {
        FreeTables();
        return 0;
    }
    if (!parts.empty())
    {
        return FillInParts(reader, starts, parts, progress, progressContext);
    }

    // Second pass: fill the tables; groups and materials are picked up as they come.
    reader.Rewind();
    uint32_t vertexIndex = 0;
    uint32_t faceIndex = 0;
    uint32_t texCoordIndex = 0;
    uint32_t normalIndex = 0;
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
            else if (IsAttributeLine(view, 't'))
            {
                StoreTexCoord(view.data(), view.size(), texCoordIndex++);
            }
            else if (IsAttributeLine(view, 'n'))
            {
                StoreNormal(view.data(), view.size(), normalIndex++);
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
            // A material's image starts decoding when faces first use it.
            if (prefetchTextures != nullptr && currentMaterial != nullptr)
            {
                prefetchTextures->Prefetch(currentMaterial->textureMap);
            }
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

// The second pass in parts: each part's filler stores its vertices, attributes and faces
// straight into the shared tables (its entries are its own) and keeps its group and material
// lines. Part after part, in the file's order, its extra corners join the document's and its
// group and material lines are taken up, so that records are made in the order first met;
// then every part's faces get their groups and materials.
int MeshDocument::FillInParts(const TextLineReader& reader, const std::vector<std::size_t>& starts,
                              std::vector<TextPart>& parts, void (*progress)(void*, std::size_t),
                              void* progressContext)
{
    for (TextPart& part : parts)
    {
        part.filler = std::make_unique<MeshDocument>("");
        MeshDocument& f = *part.filler;
        f.vertexCount = vertexCount;
        f.vertices = vertices;
        f.faceCount = faceCount;
        f.faces = faces;
        f.texCoordCount = texCoordCount;
        f.texCoords = texCoords;
        f.normalCount = normalCount;
        f.normals = normals;
        f.faceCorners = faceCorners;
        f.faceCornerRoom = faceCornerRoom;
        // Relative numbers count back from what the lines before the part stored.
        f.verticesRead = part.firstVertex;
        f.texCoordsRead = part.firstTexCoord;
        f.normalsRead = part.firstNormal;
    }
    const auto fill = [&](std::size_t k)
    {
        TextPart& part = parts[k];
        MeshDocument& f = *part.filler;
        TextLineReader lines = reader.Part(starts[k], starts[k + 1]);
        char scratch[kMaxLineLength];
        std::string_view view;
        uint32_t vertexIndex = part.firstVertex;
        uint32_t faceIndex = part.firstFace;
        uint32_t texCoordIndex = part.firstTexCoord;
        uint32_t normalIndex = part.firstNormal;
        std::size_t released = 0;
        while (lines.Next(view, scratch))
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
                    f.StoreVertex(view.data(), view.size(), vertexIndex++);
                }
                else if (IsAttributeLine(view, 't'))
                {
                    f.StoreTexCoord(view.data(), view.size(), texCoordIndex++);
                }
                else if (IsAttributeLine(view, 'n'))
                {
                    f.StoreNormal(view.data(), view.size(), normalIndex++);
                }
            }
            else if (first == 'f')
            {
                view = lines.WholeLine(view);
                f.StoreFace(view.data(), view.size(), faceIndex++);
            }
            else if (first == 'g' || StartsWithKeyword(view, "usemtl"))
            {
                part.switches.push_back({faceIndex, first != 'g', part.lines.size(), view.size()});
                part.lines.append(view);
            }
            lines.SkipRestOfLine();
            if (textBuffer != nullptr && lines.Position() >= released + kPartReleaseStep)
            {
                textBuffer->ReleaseRange(starts[k] + released, starts[k] + lines.Position());
                released = lines.Position();
            }
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(parts.size() - 1);
    for (std::size_t k = 1; k < parts.size(); ++k)
    {
        threads.emplace_back(fill, k);
    }
    fill(0);
    bool ok = true;
    char line[kMaxLineLength + 1];
    for (std::size_t k = 0; k < parts.size(); ++k)
    {
        if (k > 0)
        {
            threads[k - 1].join();
        }
        TextPart& part = parts[k];
        MeshDocument& f = *part.filler;
        const uint32_t faceEnd = k + 1 < parts.size() ? parts[k + 1].firstFace : faceCount;
        const uint32_t offset = moreCornerCount;
        for (uint32_t j = 0; ok && j < f.moreCornerCount; ++j)
        {
            const bool pairs = f.moreCornerAttributes != nullptr;
            ok = AppendMoreCorner(f.moreCorners[j], pairs ? f.moreCornerAttributes[j * 2] : 0,
                                  pairs ? f.moreCornerAttributes[j * 2 + 1] : 0);
        }
        for (uint32_t i = part.firstFace; offset != 0 && i < faceEnd; ++i)
        {
            faces[i].firstMoreCorner += faces[i].cornerCount > 4 ? offset : 0;
        }
        part.runs.push_back({part.firstFace, currentGroup, currentMaterial});
        for (const TextPart::Switch& change : part.switches)
        {
            CopyLine(std::string_view(part.lines).substr(change.offset, change.length), line);
            if (change.material)
            {
                SelectMaterial(line);
            }
            else
            {
                SelectGroup(line);
            }
            part.runs.push_back({change.face, currentGroup, currentMaterial});
        }
        // The tables are the document's: the filler lets go of them.
        f.vertices = nullptr;
        f.faces = nullptr;
        f.texCoords = nullptr;
        f.normals = nullptr;
        f.faceCorners = nullptr;
        part.filler.reset();
        if (progress != nullptr)
        {
            progress(progressContext, starts[k + 1]);
        }
    }
    verticesRead = vertexCount;
    texCoordsRead = texCoordCount;
    normalsRead = normalCount;
    if (!ok)
    {
        FreeTables();
        return 0;
    }
    OnThreads(parts.size(),
              [&](std::size_t k)
              {
                  const TextPart& part = parts[k];
                  const uint32_t faceEnd =
                      k + 1 < parts.size() ? parts[k + 1].firstFace : faceCount;
                  for (std::size_t r = 0; r < part.runs.size(); ++r)
                  {
                      const TextPart::Run& run = part.runs[r];
                      const uint32_t runEnd =
                          r + 1 < part.runs.size() ? part.runs[r + 1].face : faceEnd;
                      for (uint32_t i = run.face; i < runEnd; ++i)
                      {
                          if (faces[i].cornerCount != 0)
                          {
                              faces[i].group = run.group;
                              faces[i].material = run.material;
                          }
                      }
                  }
              });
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
    // Texture maps are looked up beside the library while it is read.
    libraryPath = realPath;
    if (libraryMemo == nullptr)
    {
        ReadMaterialText(file.Data(), file.Size());
        libraryPath = nullptr;
        return true;
    }
    LibraryMemo::Library& library = libraryMemo->libraries[realPath];
    library = LibraryMemo::Library{};
    libraryMemo->recording = &library;
    ReadMaterialText(file.Data(), file.Size());
    libraryMemo->recording = nullptr;
    libraryMemo->last = &library;
    libraryMemo->currentAfterLast = currentMaterial;
    libraryPath = nullptr;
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
                ApplyStep(*current, step);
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

std::string MeshDocument::TextureMapPath(std::string_view fileName) const
{
    char given[kRecordPathSize];
    const std::size_t length =
        fileName.size() < sizeof given - 1 ? fileName.size() : sizeof given - 1;
    std::memcpy(given, fileName.data(), length);
    given[length] = '\0';
    // Beside the library first, then beside the OBJ file, then as given (letter case ignored).
    char found[win::MAX_PATH] = {};
    const bool relative = given[0] != '/' && given[0] != '\\';
    for (const char* besideOf : {libraryPath, static_cast<const char*>(sourcePath)})
    {
        if (!relative || besideOf == nullptr || found[0] != '\0')
        {
            continue;
        }
        char folder[win::MAX_PATH];
        char joined[win::MAX_PATH];
        std::snprintf(folder, sizeof folder, "%s", besideOf);
        win::PathRemoveFileSpecA(folder);
        if (folder[0] != '\0' && JoinPath(folder, given, joined) &&
            !win::ResolvePath(joined, found, sizeof found))
        {
            found[0] = '\0';
        }
    }
    if (found[0] == '\0' && !win::ResolvePath(given, found, sizeof found))
    {
        found[0] = '\0';
    }
    return found[0] != '\0' ? found : given;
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
                recording->steps.push_back(LibraryStep{0, currentMaterial, 0, {}});
                recording->selects = true;
                recording->incomplete = recording->incomplete || currentMaterial == nullptr;
            }
            continue;
        }
        // A line with no material current changes nothing now, but is recorded all the same:
        // when the library is named again, some material may be current.
        if (currentMaterial == nullptr && recording == nullptr)
        {
            continue;
        }
        LibraryStep step{'\0', nullptr, 0, {}};
        const bool dissolve = line[0] == 'd' && IsWordSeparator(line[1]);
        if (line[0] == 'K' && (line[1] == 'a' || line[1] == 'd' || line[1] == 's'))
        {
            float r = 0.0f;
            float g = 0.0f;
            float b = 0.0f;
            ReadColorTriple(line, &r, &g, &b);
            step.key = line[1];
            step.color = PackColor(r, g, b);
        }
        else if (StartsWithIgnoringCase(line, "map_kd") && IsWordSeparator(line[6]))
        {
            step.key = 'm';
            step.path = TextureMapPath(TextureMapName(line));
        }
        else if (dissolve || (line[0] == 'T' && line[1] == 'r' && IsWordSeparator(line[2])))
        {
            // Opacity: "d" gives it, "Tr" its complement.
            const char* p = SkipBlanks(line + (dissolve ? 1 : 2));
            if (std::strncmp(p, "-halo", 5) == 0)
            {
                p = SkipBlanks(p + 5);
            }
            const float value = ReadFloatPrefix(p, p + std::strlen(p));
            step.key = 'o';
            step.color = PackColor(dissolve ? value : 1.0f - value, 0.0f, 0.0f) << 8;
        }
        else
        {
            continue;
        }
        if (currentMaterial != nullptr)
        {
            ApplyStep(*currentMaterial, step);
        }
        if (recording != nullptr)
        {
            recording->colorBeforeSelect = recording->colorBeforeSelect || !recording->selects;
            recording->steps.push_back(std::move(step));
        }
    }
}
