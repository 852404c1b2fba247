// model: text lines and number prefixes as the model file readers read them.
#include "model/TextLines.h"

#include <charconv>
#include <cstring>

namespace
{
constexpr char kEndOfInput = 26; // Ctrl+Z

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
} // namespace

TextLineReader::TextLineReader(const char* text, std::size_t size, std::size_t terminatorWindow)
    : data(text), end(size), position(0), lineEnd(0), lineNext(0), terminator('\r')
{
    if (const void* stop = std::memchr(data, kEndOfInput, size))
    {
        end = static_cast<std::size_t>(static_cast<const char*>(stop) - data);
    }
    // Count characters as text mode sees them: a CR LF pair is one character.
    std::size_t seen = 0;
    for (std::size_t i = 0; i < end && seen < terminatorWindow; ++i, ++seen)
    {
        if (data[i] == '\n')
        {
            terminator = '\n';
            break;
        }
        if (data[i] == '\r' && i + 1 < end && data[i + 1] == '\n')
        {
            terminator = '\n';
            break;
        }
    }
}

void TextLineReader::Rewind()
{
    position = 0;
    lineEnd = 0;
    lineNext = 0;
}

bool TextLineReader::Next(std::string_view& line, char* scratch)
{
    if (terminator == '\n')
    {
        return NextAtLineFeed(line);
    }
    return NextAtCarriageReturn(line, scratch);
}

// Line feeds end lines, so a CR LF pair can only stand at a line's end: the text-mode line is
// the raw line without a final CR, and the buffer can be handed out as it is.
bool TextLineReader::NextAtLineFeed(std::string_view& line)
{
    if (position >= end)
    {
        return false;
    }
    if (position >= lineNext || position > lineEnd)
    {
        // A new line: find its end once, so that the pieces of a long line cost no new search.
        const void* feed = std::memchr(data + position, '\n', end - position);
        if (feed != nullptr)
        {
            lineEnd = static_cast<std::size_t>(static_cast<const char*>(feed) - data);
            lineNext = lineEnd + 1;
        }
        else
        {
            lineEnd = end;
            lineNext = end;
        }
        if (lineEnd > position && data[lineEnd - 1] == '\r' && lineNext > lineEnd)
        {
            --lineEnd;
        }
    }
    const std::size_t left = lineEnd - position;
    if (left > kMaxLineLength)
    {
        line = std::string_view(data + position, kMaxLineLength);
        position += kMaxLineLength;
    }
    else
    {
        line = std::string_view(data + position, left);
        position = lineNext;
    }
    return true;
}

// Carriage returns end lines; a CR LF pair is a line feed, an ordinary character here.
bool TextLineReader::NextAtCarriageReturn(std::string_view& line, char* scratch)
{
    if (position >= end)
    {
        return false;
    }
    std::size_t length = 0;
    while (position < end)
    {
        char c = data[position];
        if (c == '\r')
        {
            if (position + 1 < end && data[position + 1] == '\n')
            {
                if (length == kMaxLineLength)
                {
                    break;
                }
                scratch[length++] = '\n';
                position += 2;
                continue;
            }
            ++position; // the terminator
            break;
        }
        if (length == kMaxLineLength)
        {
            break;
        }
        scratch[length++] = c;
        ++position;
    }
    line = std::string_view(scratch, length);
    return true;
}

void TextLineReader::SkipWhiteSpace()
{
    while (position < end)
    {
        const char c = data[position];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f')
        {
            break;
        }
        ++position;
    }
}

void CopyLine(std::string_view line, char* out)
{
    const std::size_t length = line.size() < kMaxLineLength ? line.size() : kMaxLineLength;
    std::memcpy(out, line.data(), length);
    out[length] = '\0';
}

float ReadFloatPrefix(const char* text, const char* textEnd)
{
    const char* p = text;
    if (p < textEnd && *p == '+')
    {
        ++p; // from_chars takes '-' only
        if (p < textEnd && *p == '-')
        {
            return 0.0f;
        }
    }
    // Only the plain decimal form counts: "inf", "nan" and the like read as no number.
    const char* q = p < textEnd && *p == '-' ? p + 1 : p;
    if (q >= textEnd || !(IsDigit(*q) || (*q == '.' && q + 1 < textEnd && IsDigit(q[1]))))
    {
        return 0.0f;
    }
    float value = 0.0f;
    const auto result = std::from_chars(p, textEnd, value, std::chars_format::general);
    if (result.ec != std::errc())
    {
        return 0.0f;
    }
    return value;
}

int64_t ReadIntegerPrefix(const char* text, const char* textEnd, bool* valid)
{
    const char* p = text;
    if (p < textEnd && *p == '+')
    {
        ++p;
        if (p < textEnd && *p == '-')
        {
            *valid = false;
            return 0;
        }
    }
    int64_t value = 0;
    const auto result = std::from_chars(p, textEnd, value);
    if (result.ec != std::errc())
    {
        *valid = false;
        return 0;
    }
    return value;
}
