// model: text lines and number prefixes as the model file readers read them.
#include "model/TextLines.h"

#include <charconv>
#include <cstring>
#include <limits>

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
    std::size_t i = 0;
    bool carriageReturn = false;
    for (; i < end && seen < terminatorWindow; ++i, ++seen)
    {
        if (data[i] == '\n' || (data[i] == '\r' && i + 1 < end && data[i + 1] == '\n'))
        {
            terminator = '\n';
            return;
        }
        carriageReturn = carriageReturn || data[i] == '\r';
    }
    if (carriageReturn || i >= end)
    {
        return;
    }
    // A first line longer than the window (a long header comment): the first line end of the
    // file decides, as it does for a file whose first line fits.
    const char* rest = data + i;
    const auto* feed = static_cast<const char*>(std::memchr(rest, '\n', end - i));
    const std::size_t searched = feed != nullptr ? static_cast<std::size_t>(feed - rest) : end - i;
    const auto* ret = static_cast<const char*>(std::memchr(rest, '\r', searched));
    if (ret == nullptr || ret + 1 == feed)
    {
        terminator = feed != nullptr ? '\n' : '\r';
    }
}

void TextLineReader::Rewind()
{
    position = 0;
    lineEnd = 0;
    lineNext = 0;
    pieceStart = 0;
    pieceCut = false;
}

// Carriage-return mode: the offset of the carriage return that ends the line at `from` (one
// that is not followed by a line feed), or the end of the input.
std::size_t TextLineReader::CarriageReturnAfter(std::size_t from) const
{
    while (from < end)
    {
        const void* found = std::memchr(data + from, '\r', end - from);
        if (found == nullptr)
        {
            return end;
        }
        from = static_cast<std::size_t>(static_cast<const char*>(found) - data);
        if (from + 1 >= end || data[from + 1] != '\n')
        {
            return from;
        }
        from += 2;
    }
    return end;
}

std::string_view TextLineReader::RestOfLine(const char* pieceData)
{
    if (terminator == '\n')
    {
        // Line-feed mode hands out the buffer itself: the piece goes on to lineEnd.
        position = lineNext;
        return pieceData != nullptr ? std::string_view(pieceData, data + lineEnd - pieceData)
                                    : std::string_view();
    }
    const std::size_t stop = CarriageReturnAfter(position);
    pieceCut = false;
    position = stop < end ? stop + 1 : end;
    return std::string_view(data + pieceStart, stop - pieceStart);
}

// Carriage returns end lines; a CR LF pair is a line feed, an ordinary character here.
bool TextLineReader::NextAtCarriageReturn(std::string_view& line, char* scratch)
{
    if (position >= end)
    {
        return false;
    }
    std::size_t length = 0;
    pieceStart = position;
    pieceCut = false;
    while (position < end)
    {
        char c = data[position];
        if (c == '\r')
        {
            if (position + 1 < end && data[position + 1] == '\n')
            {
                if (length == kMaxLineLength)
                {
                    pieceCut = true;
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
            pieceCut = true;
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
    bool negative = false;
    if (p < textEnd && (*p == '+' || *p == '-'))
    {
        negative = *p == '-';
        ++p;
    }
    // Only the plain decimal form counts: "inf", "nan" and the like read as no number.
    if (p >= textEnd || !(IsDigit(*p) || (*p == '.' && p + 1 < textEnd && IsDigit(p[1]))))
    {
        return 0.0f;
    }
    double value = 0.0;
    // Fast path for the common short form (digits, a fraction, no exponent): with at most 15
    // digits the digits and the power of ten are exact doubles, so one division gives the
    // correctly rounded double, as the general conversion would.
    static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    uint64_t digits = 0;
    int count = 0;
    int fraction = 0;
    const char* q = p;
    while (q < textEnd && IsDigit(*q))
    {
        digits = digits * 10 + static_cast<uint64_t>(*q - '0');
        ++count;
        ++q;
    }
    if (q < textEnd && *q == '.')
    {
        ++q;
        while (q < textEnd && IsDigit(*q))
        {
            digits = digits * 10 + static_cast<uint64_t>(*q - '0');
            ++count;
            ++fraction;
            ++q;
        }
    }
    const bool exponent = q < textEnd && (*q == 'e' || *q == 'E');
    if (count <= 15 && !exponent)
    {
        value = static_cast<double>(digits) / kPowers[fraction];
    }
    else
    {
        const auto result = std::from_chars(p, textEnd, value, std::chars_format::general);
        if (result.ec != std::errc())
        {
            return 0.0f;
        }
    }
    // Numbers beyond the float range read as no number rather than as infinity.
    if (!(value <= static_cast<double>(std::numeric_limits<float>::max())))
    {
        return 0.0f;
    }
    const auto single = static_cast<float>(value);
    return negative ? -single : single;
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
