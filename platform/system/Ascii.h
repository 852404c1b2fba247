// platform/system: ASCII letter case and hex digits, independent of the C locale (file names,
// keys and keywords in files are compared as bytes, with only A-Z and a-z folded).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace win
{

// A-Z become a-z; every other byte, UTF-8 included, stays as it is.
constexpr char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with A-Z lowered.
inline std::string AsciiLowered(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
    {
        c = AsciiLower(c);
    }
    return out;
}

// True when `a` and `b` have the same length and differ at most in the letter case of A-Z.
constexpr bool AsciiEqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
    {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
        {
            return false;
        }
    }
    return true;
}

// The value of a hex digit (0-9, a-f, A-F), or -1 for any other byte.
constexpr int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f')
    {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F')
    {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace win
