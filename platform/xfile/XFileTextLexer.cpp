// platform/xfile: lexing of the text form: separators and comments, names, GUIDs, numbers,
// strings, and skipping the body of an unknown object.
#include "platform/xfile/XFileReader.h"

#include <charconv>

namespace xfile::detail
{

void Parser::SkipSpace()
{
    while (p_ < end_)
    {
        uint8_t c = *p_;
        if (c <= ' ')
        {
            ++p_;
        }
        else if (c == '#' || (c == '/' && end_ - p_ > 1 && p_[1] == '/'))
        {
            while (p_ < end_ && *p_ != '\n')
            {
                ++p_;
            }
        }
        else
        {
            break;
        }
    }
}

void Parser::SkipSeparators()
{
    for (;;)
    {
        SkipSpace();
        if (p_ < end_ && (*p_ == ',' || *p_ == ';'))
        {
            ++p_;
            continue;
        }
        return;
    }
}

bool Parser::IsNameChar(uint8_t c)
{
    switch (c)
    {
    case '{':
    case '}':
    case '[':
    case ']':
    case '<':
    case '>':
    case '(':
    case ')':
    case ',':
    case ';':
    case '"':
    case '#':
        return false;
    default:
        return c > ' ';
    }
}

std::string_view Parser::TextName()
{
    SkipSpace();
    const uint8_t* start = p_;
    while (p_ < end_ && IsNameChar(*p_) && !(*p_ == '/' && end_ - p_ > 1 && p_[1] == '/'))
    {
        ++p_;
    }
    return std::string_view(reinterpret_cast<const char*>(start), size_t(p_ - start));
}

bool Parser::TextGuid(Guid& out)
{
    SkipSpace();
    if (p_ >= end_ || *p_ != '<')
    {
        return Fail("expected a GUID");
    }
    const uint8_t* start = ++p_;
    while (p_ < end_ && *p_ != '>')
    {
        ++p_;
    }
    if (p_ >= end_)
    {
        return Fail("unterminated GUID");
    }
    std::string_view text(reinterpret_cast<const char*>(start), size_t(p_ - start));
    ++p_;
    while (!text.empty() && text.front() == ' ')
    {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ')
    {
        text.remove_suffix(1);
    }
    if (!ParseGuid(text, out))
    {
        return Fail("malformed GUID");
    }
    return true;
}

bool Parser::TextInt(uint32_t& out)
{
    SkipValueSeparators();
    const uint8_t* q = p_;
    bool negative = false;
    if (q < end_ && (*q == '-' || *q == '+'))
    {
        negative = *q == '-';
        ++q;
    }
    const uint8_t* digits = q;
    uint64_t value = 0;
    while (q < end_ && *q >= '0' && *q <= '9')
    {
        value = value * 10 + uint64_t(*q - '0');
        if (value > 0xFFFFFFFFull)
        {
            return Fail("integer out of range");
        }
        ++q;
    }
    if (q == digits)
    {
        return Fail("expected an integer");
    }
    if (q < end_ && (*q == '.' || *q == 'e' || *q == 'E'))
    {
        // A float where an integer belongs: take its whole part.
        float f = 0;
        if (!TextFloat(f))
        {
            return false;
        }
        // Beyond 32 bits (or not a number) it is out of range, as a long integer is.
        if (!(f > -4294967296.0f && f < 4294967296.0f))
        {
            return Fail("integer out of range");
        }
        out = uint32_t(int64_t(f));
        return true;
    }
    p_ = q;
    out = negative ? uint32_t(0u - uint32_t(value)) : uint32_t(value);
    return true;
}

bool Parser::TextFloat(float& out)
{
    SkipValueSeparators();
    const char* q = reinterpret_cast<const char*>(p_);
    const char* end = reinterpret_cast<const char*>(end_);
    if (q < end && *q == '+')
    {
        ++q;
    }
    float value = 0;
    auto [next, ec] = std::from_chars(q, end, value);
    if (next == q)
    {
        return Fail("expected a number");
    }
    if (ec == std::errc::result_out_of_range)
    {
        value = 0;
    }
    p_ = reinterpret_cast<const uint8_t*>(next);
    if (p_ < end_ && *p_ == '#')
    {
        // Some exporters print NaN and infinity as "1.#QNAN0", "-1.#IND00", "1.#INF00".
        ++p_;
        while (p_ < end_ && IsNameChar(*p_))
        {
            ++p_;
        }
        value = 0;
    }
    out = value;
    return true;
}

bool Parser::TextString(std::string& out)
{
    SkipSeparators();
    if (p_ < end_ && *p_ == '"')
    {
        const uint8_t* start = ++p_;
        while (p_ < end_ && *p_ != '"')
        {
            ++p_;
        }
        if (p_ >= end_)
        {
            return Fail("unterminated string");
        }
        out.assign(reinterpret_cast<const char*>(start), size_t(p_ - start));
        ++p_;
        return true;
    }
    // Unquoted text where a string belongs: take the word.
    std::string_view word = TextName();
    if (word.empty())
    {
        return Fail("expected a string");
    }
    out.assign(word);
    return true;
}

// Skips the rest of an object's body after its "{", nested braces and strings included.
bool Parser::TextSkipBody()
{
    int depth = 1;
    while (p_ < end_)
    {
        uint8_t c = *p_;
        if (c == '#' || (c == '/' && end_ - p_ > 1 && p_[1] == '/'))
        {
            SkipSpace();
            continue;
        }
        ++p_;
        if (c == '"')
        {
            while (p_ < end_ && *p_ != '"')
            {
                ++p_;
            }
            if (p_ >= end_)
            {
                break;
            }
            ++p_;
        }
        else if (c == '{')
        {
            ++depth;
        }
        else if (c == '}' && --depth == 0)
        {
            return true;
        }
    }
    return Fail("unterminated object");
}

} // namespace xfile::detail
