// readers/poser: the Poser reader's lines as views into the file's text, and the kinds of line an
// inline geometry block holds. The whole-file loop and the geometry readers (on one thread or in
// parts) go through the same two routines, so they see the same lines.
#pragma once

#include "readers/poser/PoserText.h"

#include <cstddef>
#include <cstring>
#include <string_view>

// The longest line the reader keeps; the rest of a longer line is skipped.
constexpr std::size_t kMaxPoserLine = 254;

inline bool IsPoserWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The next line of text[0, size) from `position` on: white space before it skipped, without its
// delimiter (a carriage return before a line-feed delimiter dropped), at most kMaxPoserLine
// characters (the rest of a longer line is skipped, never read as a line of its own). `line`
// points into the text; `position` moves past the line. False at the end of the text.
inline bool NextPoserLine(const char* text, std::size_t size, char delimiter, std::size_t& position,
                          std::string_view& line)
{
    while (position < size && IsPoserWhiteSpace(text[position]))
    {
        ++position;
    }
    if (position >= size)
    {
        return false;
    }
    const char* start = text + position;
    const std::size_t remaining = size - position;
    // The delimiter, if the line fits: kMaxPoserLine characters, and a carriage return before a
    // line feed.
    const std::size_t window = remaining < kMaxPoserLine + 2 ? remaining : kMaxPoserLine + 2;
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
    else if (remaining <= kMaxPoserLine)
    {
        length = remaining; // the last line, without a delimiter
        position = size;
    }
    else
    {
        // Too long: the rest of this line is no further line.
        length = remaining;
        const auto* end = static_cast<const char*>(
            std::memchr(start + kMaxPoserLine, delimiter, remaining - kMaxPoserLine));
        position = end != nullptr ? static_cast<std::size_t>(end - text) + 1 : size;
    }
    line = std::string_view(start, length < kMaxPoserLine ? length : kMaxPoserLine);
    return true;
}

// True when the line begins with the keyword (letters only), compared ignoring ASCII case.
inline bool LineStartsWith(std::string_view line, std::string_view keyword)
{
    return line.size() >= keyword.size() && StartsWithIgnoringCase(line.data(), keyword);
}

// What a line of a "geomCustom" block does, by the block's tests in their order: a first letter
// is compared exactly, a keyword ignoring case.
enum class GeometryLine
{
    Vertex,      // "v" and a blank
    TexCoord,    // "vt" and a blank or tab
    Normal,      // "vn" and a blank or tab
    Face,        // "f"
    Group,       // "g"
    VertexCount, // "numbVerts": room for that many vertices
    FaceCount,   // "numbElems": room for that many faces
    Material,    // "usemtl"
    Other,       // nothing ("numbTVerts", "s 5", any other "v" line, ...)
};

inline GeometryLine GeometryLineKind(std::string_view line)
{
    const auto at = [line](std::size_t i) { return i < line.size() ? line[i] : '\0'; };
    switch (at(0))
    {
    case 'v':
        if (at(1) == ' ')
        {
            return GeometryLine::Vertex;
        }
        if ((at(1) == 't' || at(1) == 'n') && (at(2) == ' ' || at(2) == '\t'))
        {
            return at(1) == 'n' ? GeometryLine::Normal : GeometryLine::TexCoord;
        }
        return GeometryLine::Other;
    case 'f':
        return GeometryLine::Face;
    case 'g':
        return GeometryLine::Group;
    default:
        break;
    }
    if (LineStartsWith(line, "numbVerts"))
    {
        return GeometryLine::VertexCount;
    }
    if (LineStartsWith(line, "numbElems"))
    {
        return GeometryLine::FaceCount;
    }
    if (LineStartsWith(line, "usemtl"))
    {
        return GeometryLine::Material;
    }
    return GeometryLine::Other;
}

// True for a line that the document's reader must see itself while a "geomCustom" block is being
// read: any line that could change the section, the block or the current actor, and a closing
// brace.
// Every other line of the block only adds to the current actor's geometry (PoserDocument.cpp,
// beside the reader it must agree with).
bool EndsGeometryRun(std::string_view line);
