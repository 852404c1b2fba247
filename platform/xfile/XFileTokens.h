// platform/xfile: the token numbers of the binary form (little-endian 16-bit words), shared by
// the reader and the writer.
#pragma once

#include <cstdint>

namespace xfile
{

enum : uint16_t
{
    kTokenName = 1,
    kTokenString = 2,
    kTokenInteger = 3,
    kTokenGuid = 5,
    kTokenIntegerList = 6,
    kTokenFloatList = 7,
    kTokenOBrace = 10,
    kTokenCBrace = 11,
    kTokenOParen = 12,
    kTokenCParen = 13,
    kTokenOBracket = 14,
    kTokenCBracket = 15,
    kTokenOAngle = 16,
    kTokenCAngle = 17,
    kTokenDot = 18,
    kTokenComma = 19,
    kTokenSemicolon = 20,
    kTokenTemplate = 31,
    kTokenWord = 40,
    kTokenDword = 41,
    kTokenFloat = 42,
    kTokenDouble = 43,
    kTokenChar = 44,
    kTokenUchar = 45,
    kTokenSword = 46,
    kTokenSdword = 47,
    kTokenVoid = 48,
    kTokenLpstr = 49,
    kTokenUnicode = 50,
    kTokenCstring = 51,
    kTokenArray = 52,
};

} // namespace xfile
