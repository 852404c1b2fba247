// readers/poser: the Poser file's lines, its three context words and its actors.
#include "readers/poser/PoserDocument.h"

#include "platform/system/Ascii.h"
#include "platform/windowing/Windowing.h"
#include "readers/poser/PoserFile.h"
#include "readers/poser/PoserPath.h"
#include "readers/poser/PoserText.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

constexpr std::size_t kMaxLine = 254;
// How many bytes decide the line delimiter.
constexpr std::size_t kDelimiterSample = 255;

bool IsWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// True when the line is `word` alone or followed by a blank: "light LIGHT4", not "lightOn 1".
bool StartsWithWord(const char* line, std::string_view word)
{
    if (!StartsWithIgnoringCase(line, word))
    {
        return false;
    }
    char next = line[word.size()];
    return next == '\0' || next == ' ' || next == '\t';
}

// True when the line is the word `figure` alone, perhaps followed by white space: the opening of
// a figure block. "Figure 1" (a figure named inside a prop's dependent channel) and
// "figureType 1318" are no such line.
bool IsFigureLine(const char* line)
{
    if (!StartsWithIgnoringCase(line, "figure"))
    {
        return false;
    }
    for (const char* p = line + 6; *p != '\0'; ++p)
    {
        if (!IsWhiteSpace(*p))
        {
            return false;
        }
    }
    return true;
}

// Replaces a keyword line by the name it gives: every word after the keyword, joined by single
// blanks ("prop  Big Red\tBall " gives "Big Red Ball"); empty when there is none.
void TakeName(char* line)
{
    const char* p = line;
    while (IsWhiteSpace(*p))
    {
        ++p;
    }
    while (*p != '\0' && !IsWhiteSpace(*p))
    {
        ++p;
    }
    char* out = line; // never ahead of p: each word moves forward by at least one character
    for (;;)
    {
        while (IsWhiteSpace(*p))
        {
            ++p;
        }
        if (*p == '\0')
        {
            break;
        }
        if (out != line)
        {
            *out++ = ' ';
        }
        while (*p != '\0' && !IsWhiteSpace(*p))
        {
            *out++ = *p++;
        }
    }
    *out = '\0';
}

const char* ActorNameOf(const void* actor)
{
    return static_cast<const PoserActor*>(actor)->name;
}

constexpr std::size_t kNoFigure = static_cast<std::size_t>(-1);

// Top-level blocks of scene objects that are no prop of ours: lights, cameras, and the control
// and deformer props (magnets with their zones, waves, force fields).
bool StartsOtherBlock(const char* line)
{
    static constexpr std::string_view kWords[] = {
        "light",          "camera",           "controlProp",       "magnetDeformerProp",
        "sphereZoneProp", "waveDeformerProp", "forceDeformerProp",
    };
    for (std::string_view word : kWords)
    {
        if (StartsWithWord(line, word))
        {
            return true;
        }
    }
    return false;
}

// Lines end at line feeds when the first 255 bytes hold one, else at carriage returns when they
// hold one; a sample with neither (one long first line) takes whichever comes first in the file.
char ChooseDelimiter(const char* data, std::size_t size)
{
    std::size_t sample = size < kDelimiterSample ? size : kDelimiterSample;
    if (size == 0)
    {
        return '\n';
    }
    if (std::memchr(data, '\n', sample) != nullptr)
    {
        return '\n';
    }
    if (std::memchr(data, '\r', sample) != nullptr)
    {
        return '\r';
    }
    for (std::size_t i = sample; i < size; ++i)
    {
        if (data[i] == '\n' || data[i] == '\r')
        {
            return data[i];
        }
    }
    return '\n';
}

} // namespace

// A figure of the scene. Its "figureResFile" lines name its geometry file; its body actor holds
// that file's geometry and takes its "figure" block's materials. Each figure's actors carry a
// ":N" suffix in the file ("BODY:1", "hip:2"); the first of them after a "figureResFile" line is
// the figure's root, and the "root" line of a figure block names it.
struct PoserDocument::Figure
{
    std::string file;           // the found path; the bare file name when not found
    bool found = false;         // whether the file exists
    PoserActor* body = nullptr; // not owned; made when first needed
    std::vector<std::string> roots;
};

// State of one reading: the buffer, where the next line starts, and the three context words.
struct PoserDocument::Reading
{
    const char* data;
    std::size_t size;
    std::size_t position;
    char delimiter;
    const char* documentPath;
    const char* poserFolder;
    PoserSection section = PoserSection::None;
    PoserBlock block = PoserBlock::None;
    PoserChannel channel = PoserChannel::None;
    uint32_t roomLimit;
    std::vector<std::string> askedNames; // geometry names already asked about
    bool contentFolderKnown = false;
    char contentFolder[kPoserPathSize] = {}; // "" when the document has none
    std::vector<std::string> damagedFiles;   // damaged geometry files already reported

    std::vector<Figure> figures;    // in order of their first "figureResFile" line
    std::size_t figure = kNoFigure; // the figure of the last "figureResFile" line
    bool rootPending = false;       // the next "actor" line names that figure's root
    bool inFigureBlock = false;     // between a "figure" line and the next keyword line

    // Skips white space, then copies the next line (without its delimiter; a carriage return
    // and line feed pair counts as one line feed) into line. A line longer than kMaxLine characters
    // keeps its first kMaxLine; the rest is skipped. False at the end of the input.
    bool NextLine(char* line)
    {
        while (position < size && IsWhiteSpace(data[position]))
        {
            ++position;
        }
        if (position >= size)
        {
            return false;
        }
        const char* start = data + position;
        std::size_t remaining = size - position;
        // The delimiter, if the line fits: kMaxLine characters, and a carriage return before a
        // line feed.
        std::size_t window = remaining < kMaxLine + 2 ? remaining : kMaxLine + 2;
        const auto* hit = static_cast<const char*>(std::memchr(start, delimiter, window));
        std::size_t length;
        if (hit != nullptr)
        {
            length = static_cast<std::size_t>(hit - start);
            position += length + 1;
            if (delimiter == '\n' && length > 0 && start[length - 1] == '\r')
            {
                --length;
            }
        }
        else if (remaining <= kMaxLine)
        {
            length = remaining; // the last line, without a delimiter
            position = size;
        }
        else
        {
            // Too long: the rest of this line is no further line.
            length = remaining;
            const auto* end = static_cast<const char*>(
                std::memchr(start + kMaxLine, delimiter, remaining - kMaxLine));
            position = end != nullptr ? static_cast<std::size_t>(end - data) + 1 : size;
        }
        if (length > kMaxLine)
        {
            length = kMaxLine;
        }
        std::memcpy(line, start, length);
        line[length] = '\0';
        return true;
    }

    // The first figure whose root actor has this name, or kNoFigure.
    std::size_t FigureWithRoot(const char* rootName) const
    {
        for (std::size_t i = 0; i < figures.size(); ++i)
        {
            for (const std::string& root : figures[i].roots)
            {
                if (root == rootName)
                {
                    return i;
                }
            }
        }
        return kNoFigure;
    }

    // True when the next line of the input is an opening brace.
    bool NextOpensBlock() const
    {
        std::size_t p = position;
        while (p < size && IsWhiteSpace(data[p]))
        {
            ++p;
        }
        return p < size && data[p] == '{';
    }
};

PoserDocument::PoserDocument() : actorIndex(ActorNameOf) {}

PoserDocument::~PoserDocument()
{
    while (actors.count > 0)
    {
        delete static_cast<PoserActor*>(actors.TakeFirst());
    }
}

PoserActor* PoserDocument::FindActor(const char* actorName) const
{
    return static_cast<PoserActor*>(actorIndex.Find(actors, actorName));
}

void PoserDocument::SelectActor(char* line)
{
    currentActor = nullptr;
    TakeName(line);
    if (line[0] == '\0')
    {
        return;
    }
    if (PoserActor* found = FindActor(line))
    {
        currentActor = found;
        return;
    }
    auto* actor = new PoserActor(line);
    if (actors.Append(actor) == nullptr)
    {
        delete actor;
        return;
    }
    actorIndex.Added(actors, actor);
    currentActor = actor;
}

void PoserDocument::SetTextureMap(Reading& reading, const char* line)
{
    MaterialRecord* material = currentActor != nullptr ? currentActor->currentMaterial : nullptr;
    if (material == nullptr)
    {
        return;
    }
    char text[kPoserPathSize];
    if (!PoserPathText(line, text, sizeof text) || std::strcmp(text, "NO_MAP") == 0)
    {
        material->textureMap[0] = '\0';
        return;
    }
    // Found as geometry files are; one not found keeps its bare name, which the mesh building
    // reports when it cannot read it.
    char path[kPoserPathSize];
    if (!reading.contentFolderKnown)
    {
        if (!FindContentFolder(reading.documentPath, reading.contentFolder,
                               sizeof reading.contentFolder))
        {
            reading.contentFolder[0] = '\0';
        }
        reading.contentFolderKnown = true;
    }
    (void)FindGeometryFile(line, reading.documentPath, reading.poserFolder, path,
                           reading.contentFolder);
    CopyName(material->textureMap, sizeof material->textureMap, path);
}

int PoserDocument::FindGeometry(Reading& reading, const char* line, char* path)
{
    if (!reading.contentFolderKnown)
    {
        if (!FindContentFolder(reading.documentPath, reading.contentFolder,
                               sizeof reading.contentFolder))
        {
            reading.contentFolder[0] = '\0';
        }
        reading.contentFolderKnown = true;
    }
    if (FindGeometryFile(line, reading.documentPath, reading.poserFolder, path,
                         reading.contentFolder))
    {
        return 1;
    }
    if (path[0] == '\0')
    {
        return 0; // the line names no file
    }
    for (const std::string& asked : reading.askedNames)
    {
        if (win::AsciiEqualNoCase(asked, path))
        {
            return 0;
        }
    }
    reading.askedNames.emplace_back(path);
    win::MessageBoxA(nullptr, path, "Vistel Viewer", win::MB_ICONQUESTION);
    return 0;
}

void PoserDocument::LoadIntoCurrent(Reading& reading, const char* path)
{
    if (currentActor != nullptr)
    {
        // The list lives as long as the reading; the actor must not keep it.
        currentActor->damagedFiles = &reading.damagedFiles;
        currentActor->Load(path);
        currentActor->damagedFiles = nullptr;
    }
}

void PoserDocument::SelectFigureBody(Reading& reading, std::size_t index)
{
    Figure& figure = reading.figures[index];
    if (figure.body == nullptr)
    {
        // The first figure's body is BODY, as in a figure file; the others are numbered.
        char line[32];
        if (index == 0)
        {
            std::strcpy(line, "actor BODY");
        }
        else
        {
            std::snprintf(line, sizeof line, "actor BODY %zu", index + 1);
        }
        SelectActor(line);
        figure.body = currentActor;
    }
    currentActor = figure.body;
}

void PoserDocument::ReadFigureFile(Reading& reading, const char* line)
{
    char path[kPoserPathSize];
    bool found = FindGeometry(reading, line, path) != 0;
    if (path[0] == '\0')
    {
        return; // the line names no file
    }
    std::size_t index = 0;
    while (index < reading.figures.size() &&
           (reading.figures[index].found != found || reading.figures[index].file != path))
    {
        ++index;
    }
    bool isNew = index == reading.figures.size();
    if (isNew)
    {
        reading.figures.push_back(Figure{path, found, nullptr, {}});
    }
    reading.figure = index;
    reading.rootPending = true;
    reading.inFigureBlock = false;
    if (!found)
    {
        return; // the contexts stay and no actor is selected; the figure keeps its materials
    }
    reading.section = PoserSection::FigureResFile;
    reading.block = PoserBlock::None;
    reading.channel = PoserChannel::None;
    SelectFigureBody(reading, index);
    if (isNew)
    {
        LoadIntoCurrent(reading, path);
    }
}

void PoserDocument::ReadLine(Reading& reading, char* line)
{
    // Stage 1: keyword lines set the contexts and the current actor.
    if (line[0] != '{' && line[0] != '}')
    {
        if (StartsWithIgnoringCase(line, "figureResFile"))
        {
            // Its path never reaches an actor as a block line (an "f" line of inline geometry).
            ReadFigureFile(reading, line);
            return;
        }
        if (StartsWithIgnoringCase(line, "actor"))
        {
            reading.section = PoserSection::None;
            reading.block = PoserBlock::None;
            reading.channel = PoserChannel::None;
            reading.inFigureBlock = false;
            SelectActor(line);
            if (reading.rootPending && currentActor != nullptr)
            {
                reading.figures[reading.figure].roots.emplace_back(currentActor->name);
            }
            reading.rootPending = false;
        }
        else if ((StartsWithIgnoringCase(line, "prop") &&
                  !StartsWithIgnoringCase(line, "propagatingScale")) ||
                 StartsWithIgnoringCase(line, "hairProp"))
        {
            reading.section = PoserSection::Prop;
            reading.block = PoserBlock::None;
            reading.channel = PoserChannel::None;
            reading.inFigureBlock = false;
            reading.rootPending = false;
            SelectActor(line);
        }
        else if (IsFigureLine(line))
        {
            reading.section = PoserSection::Prop;
            reading.block = PoserBlock::Material;
            reading.channel = PoserChannel::None;
            reading.inFigureBlock = true;
            reading.rootPending = false;
            // The block belongs to the figure of the last "figureResFile" line until its "root"
            // line names another.
            if (reading.figure != kNoFigure)
            {
                SelectFigureBody(reading, reading.figure);
            }
            else
            {
                char body[] = "actor BODY";
                SelectActor(body);
            }
        }
        else if (reading.inFigureBlock && StartsWithWord(line, "root"))
        {
            char name[kPoserPathSize];
            std::strcpy(name, line);
            TakeName(name);
            std::size_t index = reading.FigureWithRoot(name);
            if (index != kNoFigure)
            {
                SelectFigureBody(reading, index);
            }
        }
        else if (StartsWithIgnoringCase(line, "doc"))
        {
            reading.section = PoserSection::Doc;
            reading.inFigureBlock = false;
        }
        else if (StartsWithIgnoringCase(line, "version"))
        {
            reading.section = PoserSection::Version;
            reading.inFigureBlock = false;
        }
        else if (StartsOtherBlock(line))
        {
            // These blocks end a prop: their channels and materials are not the prop's.
            reading.section = PoserSection::Other;
            reading.inFigureBlock = false;
        }
    }

    // Stage 2: inside a prop, block lines go to the current actor.
    if (reading.section != PoserSection::Prop)
    {
        return;
    }
    if (StartsWithIgnoringCase(line, "geomCustom"))
    {
        reading.block = PoserBlock::GeomCustom;
    }
    else if (StartsWithIgnoringCase(line, "channels"))
    {
        reading.block = PoserBlock::Channels;
    }
    else if (StartsWithIgnoringCase(line, "material"))
    {
        reading.block = PoserBlock::Material;
        if (currentActor != nullptr)
        {
            currentActor->ReadBlockLine(reading.block, reading.channel, line);
        }
    }
    else if (reading.block == PoserBlock::GeomCustom)
    {
        if (currentActor != nullptr)
        {
            currentActor->ReadBlockLine(reading.block, reading.channel, line);
        }
    }
    else if (StartsWithIgnoringCase(line, "objFileGeom"))
    {
        // A missing file leaves the actor as it was, as its Load would.
        char path[kPoserPathSize];
        if (FindGeometry(reading, line, path))
        {
            LoadIntoCurrent(reading, path);
        }
    }
    else if (reading.block == PoserBlock::Material && StartsWithWord(line, "textureMap"))
    {
        SetTextureMap(reading, line);
    }
    else if (reading.block == PoserBlock::Channels || reading.block == PoserBlock::Material)
    {
        if (currentActor != nullptr)
        {
            currentActor->ReadBlockLine(reading.block, reading.channel, line,
                                        reading.NextOpensBlock());
        }
    }
}

int PoserDocument::Read(const char* documentPath, const char* poserFolder)
{
    struct stat info
    {
    };
    if (documentPath == nullptr || ::stat(documentPath, &info) != 0)
    {
        return 0;
    }
    // The whole file, inflated when compressed, is read once.
    std::vector<char> bytes;
    bool damaged = false;
    if (!ReadPoserFileBytes(documentPath, bytes, &damaged))
    {
        return 1;
    }
    if (damaged)
    {
        // A compressed file cut short or corrupted: what inflated before the damage is read.
        ShowDamagedFileNotice(documentPath);
    }
    return ReadText(bytes.data(), bytes.size(), documentPath, poserFolder);
}

int PoserDocument::ReadText(const char* text, std::size_t size, const char* documentPath,
                            const char* poserFolder)
{
    if (text == nullptr || size == 0)
    {
        return 1;
    }
    Reading reading{};
    reading.data = text;
    reading.size = size;
    reading.position = 0;
    reading.delimiter = ChooseDelimiter(text, size);
    reading.documentPath = documentPath != nullptr ? documentPath : "";
    reading.poserFolder = poserFolder != nullptr ? poserFolder : "";
    // A vertex or face line takes at least 8 bytes: no count line reserves more than that.
    std::size_t limit = size / 8 + 16;
    reading.roomLimit = limit > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(limit);

    // Lines are copied into one buffer that can hold a resolved path as well.
    char line[kPoserPathSize];
    while (reading.NextLine(line))
    {
        if (currentActor != nullptr)
        {
            currentActor->roomLimit = reading.roomLimit;
        }
        ReadLine(reading, line);
    }
    return 1;
}
