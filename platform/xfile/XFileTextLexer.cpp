// platform/xfile: lexing of the text form: separators and comments, names, GUIDs, numbers,
// strings, and skipping the body of an unknown object.
#include "platform/xfile/XFileReader.h"

#include <charconv>

namespace xfile::detail
{

namespace
{

bool IsNameCharacter(uint8_t c)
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

// Decimals without an exponent and of at most 19 digits, as exporters print them: the digits
// as an integer divided by a power of ten, both exact in a double, so the quotient is the
// double nearest the number. Rounding that to a float gives the float nearest the number (what
// from_chars gives) unless the double lies just halfway between two floats: those, and every
// other form, are left to from_chars (null).
const uint8_t* ShortDecimal(const uint8_t* p, const uint8_t* end, float& out)
{
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const bool negative = p < end && *p == '-';
    const uint8_t* q = p + (negative ? 1 : 0);
    uint64_t digits = 0;
    int count = 0;
    int decimals = 0;
    while (q < end && unsigned(*q - '0') < 10)
    {
        digits = digits * 10 + unsigned(*q - '0');
        ++count;
        ++q;
    }
    if (q < end && *q == '.')
    {
        ++q;
        while (q < end && unsigned(*q - '0') < 10)
        {
            digits = digits * 10 + unsigned(*q - '0');
            ++count;
            ++decimals;
            ++q;
        }
    }
    // (More than 19 digits may have wrapped around; they are not used then.)
    if (count == 0 || count > 19 || digits > (uint64_t{1} << 53) ||
        (q < end && (*q == 'e' || *q == 'E')))
    {
        return nullptr;
    }
    const double value = double(digits) / kPowers[decimals];
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // The 29 bits of a double's significand that a float lacks: halfway is the top one alone.
    if ((bits & 0x1FFFFFFFu) == 0x10000000u)
    {
        return nullptr;
    }
    const float rounded = float(value);
    out = negative ? -rounded : rounded;
    return q;
}

} // namespace

const char* NumberErrorText(NumberError error)
{
    switch (error)
    {
    case NumberError::ExpectedInteger:
        return "expected an integer";
    case NumberError::IntegerOutOfRange:
        return "integer out of range";
    case NumberError::ExpectedNumber:
        return "expected a number";
    case NumberError::None:
        break;
    }
    return "";
}

const uint8_t* SkipSpaceFrom(const uint8_t* p, const uint8_t* end)
{
    while (p < end)
    {
        uint8_t c = *p;
        if (c <= ' ')
        {
            ++p;
        }
        else if (c == '#' || (c == '/' && end - p > 1 && p[1] == '/'))
        {
            while (p < end && *p != '\n')
            {
                ++p;
            }
        }
        else
        {
            break;
        }
    }
    return p;
}

const uint8_t* SkipSeparatorsFrom(const uint8_t* p, const uint8_t* end)
{
    for (;;)
    {
        p = SkipSpaceFrom(p, end);
        if (p < end && (*p == ',' || *p == ';'))
        {
            ++p;
            continue;
        }
        return p;
    }
}

NumberError LexInt(const uint8_t*& p, const uint8_t* end, uint32_t& out)
{
    const uint8_t* q = p;
    bool negative = false;
    if (q < end && (*q == '-' || *q == '+'))
    {
        negative = *q == '-';
        ++q;
    }
    const uint8_t* digits = q;
    uint64_t value = 0;
    while (q < end && unsigned(*q - '0') < 10)
    {
        value = value * 10 + unsigned(*q - '0');
        if (value > 0xFFFFFFFFull)
        {
            return NumberError::IntegerOutOfRange;
        }
        ++q;
    }
    if (q == digits)
    {
        return NumberError::ExpectedInteger;
    }
    if (q < end && (*q == '.' || *q == 'e' || *q == 'E'))
    {
        // A float where an integer belongs: take its whole part.
        float f = 0;
        NumberError error = LexFloat(p, end, f);
        if (error != NumberError::None)
        {
            return error;
        }
        // Beyond 32 bits (or not a number) it is out of range, as a long integer is.
        if (!(f > -4294967296.0f && f < 4294967296.0f))
        {
            return NumberError::IntegerOutOfRange;
        }
        out = uint32_t(int64_t(f));
        return NumberError::None;
    }
    p = q;
    out = negative ? uint32_t(0u - uint32_t(value)) : uint32_t(value);
    return NumberError::None;
}

NumberError LexFloat(const uint8_t*& p, const uint8_t* end, float& out)
{
    const uint8_t* q = p;
    if (q < end && *q == '+')
    {
        ++q;
    }
    float value = 0;
    const uint8_t* next = ShortDecimal(q, end, value);
    if (next == nullptr)
    {
        const char* first = reinterpret_cast<const char*>(q);
        auto [stop, ec] = std::from_chars(first, reinterpret_cast<const char*>(end), value);
        if (stop == first)
        {
            return NumberError::ExpectedNumber;
        }
        if (ec == std::errc::result_out_of_range)
        {
            value = 0;
        }
        next = reinterpret_cast<const uint8_t*>(stop);
    }
    if (next < end && *next == '#')
    {
        // Some exporters print NaN and infinity as "1.#QNAN0", "-1.#IND00", "1.#INF00".
        ++next;
        while (next < end && IsNameCharacter(*next))
        {
            ++next;
        }
        value = 0;
    }
    p = next;
    out = value;
    return NumberError::None;
}

bool Parser::IsNameChar(uint8_t c)
{
    return IsNameCharacter(c);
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
    NumberError error = LexInt(p_, end_, out);
    return error == NumberError::None || Fail(NumberErrorText(error));
}

bool Parser::TextFloat(float& out)
{
    SkipValueSeparators();
    NumberError error = LexFloat(p_, end_, out);
    return error == NumberError::None || Fail(NumberErrorText(error));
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
