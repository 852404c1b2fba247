// platform/xfile: the reader. One pass over the body, text or binary, driven by the templates:
// each member pulls the next value of its type, so separators and list boundaries are loose.
#include "platform/xfile/XFile.h"
#include "platform/xfile/XFileTemplates.h"
#include "platform/xfile/XFileTokens.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unordered_map>

namespace xfile
{
namespace
{

// Limits that keep hostile input from exhausting the stack.
constexpr int kMaxObjectDepth = 64;
constexpr int kMaxTemplateDepth = 16;
// Members whose value may size an array must be among the first ones of a template.
constexpr size_t kMaxDimensionMembers = 64;

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
    {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i)
    {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
        {
            x = char(x - 32);
        }
        if (y >= 'a' && y <= 'z')
        {
            y = char(y - 32);
        }
        if (x != y)
        {
            return false;
        }
    }
    return true;
}

// Primitive type keyword of the text form; false when `word` names no primitive type.
bool PrimitiveFromName(std::string_view word, MemberType& type)
{
    struct Entry
    {
        const char* name;
        MemberType type;
    };
    static const Entry kTable[] = {
        {"WORD", MemberType::Word},      {"DWORD", MemberType::Dword},
        {"SWORD", MemberType::Sword},    {"SDWORD", MemberType::Sdword},
        {"CHAR", MemberType::Char},      {"UCHAR", MemberType::Uchar},
        {"BYTE", MemberType::Byte},      {"FLOAT", MemberType::Float},
        {"DOUBLE", MemberType::Double},  {"STRING", MemberType::String},
        {"LPSTR", MemberType::String},   {"CSTRING", MemberType::String},
        {"UNICODE", MemberType::String},
    };
    for (const Entry& e : kTable)
    {
        if (EqualsNoCase(word, e.name))
        {
            type = e.type;
            return true;
        }
    }
    return false;
}

bool PrimitiveFromToken(uint16_t token, MemberType& type)
{
    switch (token)
    {
    case kTokenWord:
        type = MemberType::Word;
        return true;
    case kTokenDword:
        type = MemberType::Dword;
        return true;
    case kTokenSword:
        type = MemberType::Sword;
        return true;
    case kTokenSdword:
        type = MemberType::Sdword;
        return true;
    case kTokenChar:
        type = MemberType::Char;
        return true;
    case kTokenUchar:
        type = MemberType::Uchar;
        return true;
    case kTokenFloat:
        type = MemberType::Float;
        return true;
    case kTokenDouble:
        type = MemberType::Double;
        return true;
    case kTokenLpstr:
    case kTokenUnicode:
    case kTokenCstring:
        type = MemberType::String;
        return true;
    default:
        return false;
    }
}

uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

int HexDigit(char c)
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

// Derives Template::flat and flatKinds for every template (cheap; redone after each declaration
// because a redeclared template changes the ones built on it).
void ComputeFlatLayouts(std::vector<Template>& templates)
{
    for (Template& t : templates)
    {
        t.flat = false;
    }
    // Templates only refer to ones declared before them, so a few passes settle everything;
    // a cycle (possible through redeclaration) simply stays non-flat.
    for (int pass = 0; pass < 4; ++pass)
    {
        for (Template& t : templates)
        {
            std::vector<uint8_t> kinds;
            bool flat = !t.members.empty();
            for (const Member& m : t.members)
            {
                if (m.isArray || m.type == MemberType::String)
                {
                    flat = false;
                }
                else if (m.type == MemberType::Template)
                {
                    const Template* sub =
                        m.templateIndex >= 0 && size_t(m.templateIndex) < templates.size()
                            ? &templates[size_t(m.templateIndex)]
                            : nullptr;
                    if (!sub || !sub->flat || sub == &t)
                    {
                        flat = false;
                    }
                    else
                    {
                        kinds.insert(kinds.end(), sub->flatKinds.begin(), sub->flatKinds.end());
                    }
                }
                else
                {
                    kinds.push_back(IsIntegerType(m.type) ? 0 : 1);
                }
                if (!flat)
                {
                    break;
                }
            }
            t.flat = flat;
            t.flatKinds = flat ? std::move(kinds) : std::vector<uint8_t>();
        }
    }
    for (Template& t : templates)
    {
        const std::vector<Member>& m = t.members;
        t.countedList = m.size() == 2 && !m[0].isArray && IsIntegerType(m[0].type) &&
                        m[1].isArray && IsIntegerType(m[1].type) && m[1].dimensions.size() == 1 &&
                        m[1].dimensions[0].memberIndex == 0;
    }
}

// Characters that only separate values in the text form.
struct SeparatorTable
{
    bool is[256] = {};
    constexpr SeparatorTable()
    {
        for (int c : {' ', '\t', '\n', '\r', ',', ';'})
        {
            is[c] = true;
        }
    }
};
constexpr SeparatorTable kSeparators;

class Parser
{
  public:
    Parser(const uint8_t* begin, const uint8_t* end, bool binary, bool doubles, Document& doc)
        : begin_(begin), p_(begin), end_(end), binary_(binary), doubles_(doubles), doc_(doc)
    {
    }

    int Run();
    const std::string& Error() const { return error_; }

  private:
    struct PendingReference
    {
        size_t parent;
        std::string name;
        Guid guid;
        bool hasGuid;
    };
    // Values of a binary integer or float list not yet taken by members.
    struct List
    {
        const uint8_t* p = nullptr;
        uint32_t remaining = 0;
        bool isFloat = false;
    };

    bool Fail(const char* why)
    {
        if (error_.empty())
        {
            char buffer[160];
            std::snprintf(buffer, sizeof buffer, "%s (byte %zu of the body)", why,
                          size_t(p_ - begin_));
            error_ = buffer;
        }
        return false;
    }

    // ---- text lexing
    void SkipSpace();
    void SkipSeparators();
    // SkipSeparators for the common case between numbers: blanks, line ends, ',' and ';'.
    void SkipValueSeparators()
    {
        while (p_ < end_ && kSeparators.is[*p_])
        {
            ++p_;
        }
        if (p_ < end_ && (*p_ < ' ' || *p_ == '#' || *p_ == '/'))
        {
            SkipSeparators();
        }
    }
    static bool IsNameChar(uint8_t c);
    std::string_view TextName();
    bool TextGuid(Guid& out);
    bool TextInt(uint32_t& out);
    bool TextFloat(float& out);
    bool TextString(std::string& out);
    bool TextSkipBody();

    // ---- binary lexing
    bool BinWord(uint16_t& out);
    bool BinDword(uint32_t& out);
    bool BinPeek(uint16_t& out) const;
    bool BinName(std::string_view& out);
    bool BinGuidRecord(Guid& out);
    bool BinNextValue(bool wantFloat);
    bool BinInt(uint32_t& out);
    bool BinFloat(float& out);
    bool BinString(std::string& out);
    bool BinSkipToken(uint16_t token);
    bool BinSkipBody();

    // ---- values, either form
    bool ReadInt(uint32_t& out) { return binary_ ? BinInt(out) : TextInt(out); }
    bool ReadFloat(float& out) { return binary_ ? BinFloat(out) : TextFloat(out); }
    bool ReadString(std::string& out) { return binary_ ? BinString(out) : TextString(out); }
    // Values the rest of the input can hold at most; bounds array counts before reserving.
    size_t RemainingValues() const
    {
        // Text needs a character and a separator per value (the last one may lack the latter).
        size_t bytes = size_t(end_ - p_);
        return binary_ ? list_.remaining + bytes / 4 : (bytes + 1) / 2;
    }
    bool ReadScalars(MemberType type, uint64_t count, Object& object);
    bool ReadCountedLists(uint64_t count, Object& object);
    bool ReadInts(uint32_t* out, uint64_t n);
    bool ReadFlat(const Template& t, uint64_t count, Object& object);
    bool ReadInstance(int templateIndex, Object& object, int depth);

    // ---- structure
    bool ParseTemplateText();
    bool TextRestriction(Template& t);
    bool TextMember(Template& t, bool& usable);
    bool ParseTemplateBinary();
    bool BinRestriction(Template& t);
    bool BinMember(uint16_t token, Template& t, bool& usable);
    bool FinishTemplate(Template&& t, bool usable);
    bool AddTemplate(Template&& t);
    bool ParseObject(std::string_view type, int depth, size_t& index);
    bool ParseChildren(size_t index, int depth);
    bool ParseReference(size_t parent);
    void ResolveReferences();

    const uint8_t* begin_;
    const uint8_t* p_;
    const uint8_t* end_;
    bool binary_;
    bool doubles_;
    Document& doc_;
    List list_;
    std::string error_;
    std::unordered_map<std::string, size_t> byName_;
    std::vector<PendingReference> forward_;
};

// ------------------------------------------------------------------------------------------
// Text lexing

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

// ------------------------------------------------------------------------------------------
// Binary lexing

bool Parser::BinWord(uint16_t& out)
{
    if (end_ - p_ < 2)
    {
        return Fail("unexpected end of data");
    }
    out = uint16_t(p_[0] | (p_[1] << 8));
    p_ += 2;
    return true;
}

bool Parser::BinDword(uint32_t& out)
{
    if (end_ - p_ < 4)
    {
        return Fail("unexpected end of data");
    }
    out = uint32_t(p_[0]) | uint32_t(p_[1]) << 8 | uint32_t(p_[2]) << 16 | uint32_t(p_[3]) << 24;
    p_ += 4;
    return true;
}

bool Parser::BinPeek(uint16_t& out) const
{
    if (end_ - p_ < 2)
    {
        return false;
    }
    out = uint16_t(p_[0] | (p_[1] << 8));
    return true;
}

bool Parser::BinName(std::string_view& out)
{
    uint16_t token;
    uint32_t count;
    if (!BinWord(token))
    {
        return false;
    }
    if (token != kTokenName)
    {
        return Fail("expected a name");
    }
    if (!BinDword(count))
    {
        return false;
    }
    if (size_t(end_ - p_) < count)
    {
        return Fail("name runs past the end");
    }
    out = std::string_view(reinterpret_cast<const char*>(p_), count);
    p_ += count;
    return true;
}

// The 16 bytes after a TOKEN_GUID.
bool Parser::BinGuidRecord(Guid& out)
{
    if (end_ - p_ < 16)
    {
        return Fail("GUID runs past the end");
    }
    out.data1 =
        uint32_t(p_[0]) | uint32_t(p_[1]) << 8 | uint32_t(p_[2]) << 16 | uint32_t(p_[3]) << 24;
    out.data2 = uint16_t(p_[4] | p_[5] << 8);
    out.data3 = uint16_t(p_[6] | p_[7] << 8);
    std::memcpy(out.data4, p_ + 8, 8);
    p_ += 16;
    return true;
}

// Loads the next integer or float list (a single TOKEN_INTEGER counts as a list of one).
bool Parser::BinNextValue(bool wantFloat)
{
    (void)wantFloat;
    for (;;)
    {
        uint16_t token;
        if (!BinWord(token))
        {
            return false;
        }
        if (token == kTokenComma || token == kTokenSemicolon)
        {
            continue;
        }
        uint32_t count = 1;
        size_t width = 4;
        if (token == kTokenInteger)
        {
            list_.isFloat = false;
        }
        else if (token == kTokenIntegerList || token == kTokenFloatList)
        {
            if (!BinDword(count))
            {
                return false;
            }
            list_.isFloat = token == kTokenFloatList;
            width = list_.isFloat && doubles_ ? 8 : 4;
        }
        else
        {
            return Fail("expected a number list");
        }
        if ((end_ - p_) / width < count)
        {
            return Fail("number list runs past the end");
        }
        list_.p = p_;
        list_.remaining = count;
        p_ += count * width;
        if (count > 0)
        {
            return true;
        }
    }
}

bool Parser::BinInt(uint32_t& out)
{
    if (list_.remaining == 0 && !BinNextValue(false))
    {
        return false;
    }
    const uint8_t* q = list_.p;
    if (list_.isFloat)
    {
        // A float where an integer belongs: take its whole part.
        double d;
        if (doubles_)
        {
            std::memcpy(&d, q, 8);
            list_.p += 8;
        }
        else
        {
            float f;
            std::memcpy(&f, q, 4);
            d = f;
            list_.p += 4;
        }
        out = d > -2147483648.0 && d < 4294967296.0 ? uint32_t(int64_t(d)) : 0;
    }
    else
    {
        out = uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
        list_.p += 4;
    }
    --list_.remaining;
    return true;
}

bool Parser::BinFloat(float& out)
{
    if (list_.remaining == 0 && !BinNextValue(true))
    {
        return false;
    }
    const uint8_t* q = list_.p;
    if (!list_.isFloat)
    {
        uint32_t v =
            uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
        out = float(int32_t(v));
        list_.p += 4;
    }
    else if (doubles_)
    {
        double d;
        std::memcpy(&d, q, 8);
        out = float(d);
        list_.p += 8;
    }
    else
    {
        std::memcpy(&out, q, 4);
        list_.p += 4;
    }
    --list_.remaining;
    return true;
}

bool Parser::BinString(std::string& out)
{
    if (list_.remaining != 0)
    {
        return Fail("number where a string belongs");
    }
    uint16_t token;
    do
    {
        if (!BinWord(token))
        {
            return false;
        }
    } while (token == kTokenComma || token == kTokenSemicolon);
    if (token != kTokenString && token != kTokenName)
    {
        return Fail("expected a string");
    }
    uint32_t count;
    if (!BinDword(count))
    {
        return false;
    }
    if (size_t(end_ - p_) < count)
    {
        return Fail("string runs past the end");
    }
    out.assign(reinterpret_cast<const char*>(p_), count);
    p_ += count;
    if (token == kTokenString)
    {
        // The terminator: a separator token, written by some as a word and by others as a
        // double word (no token has the value 0, so a zero word after it is its high half).
        uint16_t next;
        if (BinPeek(next) && (next == kTokenSemicolon || next == kTokenComma))
        {
            p_ += 2;
            if (BinPeek(next) && next == 0)
            {
                p_ += 2;
            }
        }
    }
    return true;
}

// Skips one token whose leading word has been read.
bool Parser::BinSkipToken(uint16_t token)
{
    uint32_t count;
    switch (token)
    {
    case kTokenName:
    case kTokenString:
        if (!BinDword(count))
        {
            return false;
        }
        if (size_t(end_ - p_) < count)
        {
            return Fail("record runs past the end");
        }
        p_ += count;
        return true;
    case kTokenInteger:
        return BinDword(count);
    case kTokenGuid:
    {
        Guid ignored;
        return BinGuidRecord(ignored);
    }
    case kTokenIntegerList:
    case kTokenFloatList:
    {
        if (!BinDword(count))
        {
            return false;
        }
        size_t width = token == kTokenFloatList && doubles_ ? 8 : 4;
        if (size_t(end_ - p_) / width < count)
        {
            return Fail("record runs past the end");
        }
        p_ += count * width;
        return true;
    }
    default:
        if ((token >= kTokenOBrace && token <= kTokenSemicolon) || token == kTokenTemplate ||
            (token >= kTokenWord && token <= kTokenArray))
        {
            return true;
        }
        return Fail("unknown token");
    }
}

bool Parser::BinSkipBody()
{
    int depth = 1;
    while (depth > 0)
    {
        uint16_t token;
        if (!BinWord(token))
        {
            return false;
        }
        if (token == kTokenOBrace)
        {
            ++depth;
        }
        else if (token == kTokenCBrace)
        {
            --depth;
        }
        else if (!BinSkipToken(token))
        {
            return false;
        }
    }
    return true;
}

// ------------------------------------------------------------------------------------------
// Values

bool Parser::ReadScalars(MemberType type, uint64_t count, Object& object)
{
    if (count > RemainingValues())
    {
        return Fail("array larger than the file");
    }
    if (type == MemberType::String)
    {
        for (uint64_t i = 0; i < count; ++i)
        {
            std::string text;
            if (!ReadString(text))
            {
                return false;
            }
            object.data.push_back(uint32_t(object.strings.size()));
            object.strings.push_back(std::move(text));
        }
        return true;
    }
    size_t base = object.data.size();
    object.data.resize(base + size_t(count));
    uint32_t* out = object.data.data() + base;
    if (IsIntegerType(type))
    {
        return ReadInts(out, count);
    }
    if (binary_ && !doubles_)
    {
        // Fast path: copy straight out of the current float list.
        uint64_t i = 0;
        while (i < count)
        {
            if (list_.remaining == 0 && !BinNextValue(true))
            {
                return false;
            }
            if (!list_.isFloat)
            {
                float f;
                if (!BinFloat(f))
                {
                    return false;
                }
                out[i++] = FloatBits(f);
                continue;
            }
            uint64_t take = count - i < list_.remaining ? count - i : list_.remaining;
            std::memcpy(out + i, list_.p, size_t(take) * 4);
            list_.p += take * 4;
            list_.remaining -= uint32_t(take);
            i += take;
        }
        return true;
    }
    for (uint64_t i = 0; i < count; ++i)
    {
        float f;
        if (!ReadFloat(f))
        {
            return false;
        }
        out[i] = FloatBits(f);
    }
    return true;
}

// `count` elements shaped like MeshFace: a count, then that many integers. The hot loop of
// every mesh, so it avoids the general member walk.
bool Parser::ReadCountedLists(uint64_t count, Object& object)
{
    if (count > RemainingValues())
    {
        return Fail("array larger than the file");
    }
    // Written through a pointer into a buffer grown ahead (triangles take four words each),
    // bounded by what the input can still hold; cut to the words used at the end.
    size_t used = object.data.size();
    uint64_t guess = count * 4 < RemainingValues() ? count * 4 : RemainingValues();
    object.data.resize(used + size_t(guess) + 1);
    for (uint64_t e = 0; e < count; ++e)
    {
        uint32_t n;
        if (!ReadInt(n))
        {
            return false;
        }
        if (n > RemainingValues())
        {
            return Fail("array larger than the file");
        }
        if (object.data.size() - used < size_t(n) + 1)
        {
            object.data.resize(object.data.size() * 2 + n + 1);
        }
        uint32_t* out = object.data.data() + used;
        out[0] = n;
        if (!ReadInts(out + 1, n))
        {
            return false;
        }
        used += size_t(n) + 1;
    }
    object.data.resize(used);
    return true;
}

// `n` integers into `out`; straight out of the current binary list where there is one.
bool Parser::ReadInts(uint32_t* out, uint64_t n)
{
    uint64_t i = 0;
    while (binary_ && i < n)
    {
        if (list_.remaining == 0 && !BinNextValue(false))
        {
            return false;
        }
        if (list_.isFloat)
        {
            break;
        }
        uint32_t take = n - i < list_.remaining ? uint32_t(n - i) : list_.remaining;
        const uint8_t* q = list_.p;
        for (uint32_t k = 0; k < take; ++k, q += 4)
        {
            out[i + k] =
                uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
        }
        list_.p = q;
        list_.remaining -= take;
        i += take;
    }
    for (; i < n; ++i)
    {
        if (!ReadInt(out[i]))
        {
            return false;
        }
    }
    return true;
}

// `count` elements of a template made only of scalars (Vector, Coords2d, IndexedColor, ...).
bool Parser::ReadFlat(const Template& t, uint64_t count, Object& object)
{
    size_t per = t.flatKinds.size();
    if (count > RemainingValues() || count * per > RemainingValues())
    {
        return Fail("array larger than the file");
    }
    bool allFloat = true;
    for (uint8_t k : t.flatKinds)
    {
        allFloat = allFloat && k == 1;
    }
    if (allFloat)
    {
        return ReadScalars(MemberType::Float, count * per, object);
    }
    size_t base = object.data.size();
    object.data.resize(base + size_t(count * per));
    uint32_t* out = object.data.data() + base;
    for (uint64_t i = 0; i < count; ++i)
    {
        for (size_t k = 0; k < per; ++k, ++out)
        {
            if (t.flatKinds[k] == 0)
            {
                if (!ReadInt(*out))
                {
                    return false;
                }
            }
            else
            {
                float f;
                if (!ReadFloat(f))
                {
                    return false;
                }
                *out = FloatBits(f);
            }
        }
    }
    return true;
}

bool Parser::ReadInstance(int templateIndex, Object& object, int depth)
{
    if (depth > kMaxTemplateDepth)
    {
        return Fail("templates nested too deeply");
    }
    const Template& t = doc_.templates[size_t(templateIndex)];
    if (t.flat)
    {
        return ReadFlat(t, 1, object);
    }
    // Values of this instance's integer members, for the arrays they size; only members
    // before an array are read, and those are always set first.
    std::array<uint32_t, kMaxDimensionMembers> values;
    for (size_t i = 0; i < t.members.size(); ++i)
    {
        const Member& m = t.members[i];
        if (!m.isArray)
        {
            if (m.type == MemberType::Template)
            {
                if (!ReadInstance(m.templateIndex, object, depth + 1))
                {
                    return false;
                }
                continue;
            }
            size_t before = object.data.size();
            if (!ReadScalars(m.type, 1, object))
            {
                return false;
            }
            if (i < values.size())
            {
                values[i] = object.data[before];
            }
            continue;
        }
        uint64_t count = 1;
        for (const Dimension& d : m.dimensions)
        {
            uint64_t size = d.memberIndex >= 0 ? values[size_t(d.memberIndex)] : d.fixed;
            if (__builtin_mul_overflow(count, size, &count) || count > RemainingValues())
            {
                return Fail("array larger than the file");
            }
        }
        if (m.type != MemberType::Template)
        {
            if (!ReadScalars(m.type, count, object))
            {
                return false;
            }
            continue;
        }
        const Template& element = doc_.templates[size_t(m.templateIndex)];
        if (element.countedList)
        {
            if (!ReadCountedLists(count, object))
            {
                return false;
            }
            continue;
        }
        if (element.flat)
        {
            if (!ReadFlat(element, count, object))
            {
                return false;
            }
            continue;
        }
        for (uint64_t e = 0; e < count; ++e)
        {
            if (!ReadInstance(m.templateIndex, object, depth + 1))
            {
                return false;
            }
        }
    }
    return true;
}

// ------------------------------------------------------------------------------------------
// Templates

bool Parser::AddTemplate(Template&& t)
{
    int existing = doc_.FindTemplate(t.name);
    if (existing >= 0)
    {
        // A file may declare a template the reader knows: its declaration decides the layout.
        doc_.templates[size_t(existing)] = std::move(t);
    }
    else
    {
        doc_.templates.push_back(std::move(t));
    }
    ComputeFlatLayouts(doc_.templates);
    return true;
}

// The member of `t` that sizes an array: an integer scalar declared before it. -1 when none.
int DimensionMember(const Template& t, std::string_view name)
{
    for (size_t i = 0; i < t.members.size() && i < kMaxDimensionMembers; ++i)
    {
        const Member& m = t.members[i];
        if (m.name == name && !m.isArray && IsIntegerType(m.type))
        {
            return int(i);
        }
    }
    return -1;
}

// Declarations that cannot be used (a type or a dimension this reader does not know) keep
// their name out of lookups, so that their objects are skipped as unknown.
bool Parser::FinishTemplate(Template&& t, bool usable)
{
    if (!usable)
    {
        t.members.clear();
        t.name += '\0';
    }
    t.declaredInFile = true;
    return AddTemplate(std::move(t));
}

// After "[": "...", or template names with optional GUIDs, up to "]".
bool Parser::TextRestriction(Template& t)
{
    SkipSpace();
    if (end_ - p_ >= 3 && p_[0] == '.' && p_[1] == '.' && p_[2] == '.')
    {
        p_ += 3;
        t.children = Template::Children::Open;
    }
    else
    {
        t.children = Template::Children::Restricted;
    }
    for (;;)
    {
        SkipSeparators();
        if (p_ >= end_)
        {
            return Fail("unterminated template restriction");
        }
        if (*p_ == ']')
        {
            ++p_;
            return true;
        }
        if (*p_ == '<')
        {
            Guid ignored;
            if (!TextGuid(ignored))
            {
                return false;
            }
            continue;
        }
        std::string_view allowed = TextName();
        if (allowed.empty())
        {
            return Fail("malformed template restriction");
        }
        t.allowed.emplace_back(allowed);
    }
}

// One member up to its ";": [array] TYPE [name] [dimension]... ;
bool Parser::TextMember(Template& t, bool& usable)
{
    Member m;
    std::string_view word = TextName();
    if (word.empty())
    {
        return Fail("malformed template member");
    }
    if (EqualsNoCase(word, "array"))
    {
        m.isArray = true;
        word = TextName();
    }
    if (!PrimitiveFromName(word, m.type))
    {
        m.type = MemberType::Template;
        m.templateIndex = doc_.FindTemplate(word);
        usable = usable && m.templateIndex >= 0;
    }
    m.name = std::string(TextName());
    SkipSpace();
    while (m.isArray && p_ < end_ && *p_ == '[')
    {
        ++p_;
        SkipSpace();
        Dimension d;
        if (p_ < end_ && *p_ >= '0' && *p_ <= '9')
        {
            if (!TextInt(d.fixed))
            {
                return false;
            }
        }
        else
        {
            d.memberIndex = DimensionMember(t, TextName());
            usable = usable && d.memberIndex >= 0;
        }
        SkipSpace();
        if (p_ >= end_ || *p_ != ']')
        {
            return Fail("malformed array dimension");
        }
        ++p_;
        SkipSpace();
        m.dimensions.push_back(d);
    }
    if (m.isArray && m.dimensions.empty())
    {
        return Fail("array without a dimension");
    }
    if (p_ >= end_ || *p_ != ';')
    {
        return Fail("template member without ';'");
    }
    t.members.push_back(std::move(m));
    return true;
}

bool Parser::ParseTemplateText()
{
    Template t;
    t.name = std::string(TextName());
    SkipSpace();
    if (t.name.empty() || p_ >= end_ || *p_ != '{')
    {
        return Fail("malformed template header");
    }
    ++p_;
    SkipSpace();
    if (p_ < end_ && *p_ == '<' && !TextGuid(t.guid))
    {
        return false;
    }
    bool usable = true;
    for (;;)
    {
        SkipSeparators();
        if (p_ >= end_)
        {
            return Fail("unterminated template");
        }
        if (*p_ == '}')
        {
            ++p_;
            return FinishTemplate(std::move(t), usable);
        }
        bool ok;
        if (*p_ == '[')
        {
            ++p_;
            ok = TextRestriction(t);
        }
        else
        {
            ok = TextMember(t, usable);
        }
        if (!ok)
        {
            return false;
        }
    }
}

// After TOKEN_OBRACKET: dots for "...", or names (with GUIDs), up to TOKEN_CBRACKET.
bool Parser::BinRestriction(Template& t)
{
    t.children = Template::Children::Restricted;
    for (;;)
    {
        uint16_t token;
        if (!BinWord(token))
        {
            return false;
        }
        if (token == kTokenCBracket)
        {
            return true;
        }
        if (token == kTokenDot)
        {
            t.children = Template::Children::Open;
        }
        else if (token == kTokenName)
        {
            p_ -= 2;
            std::string_view allowed;
            if (!BinName(allowed))
            {
                return false;
            }
            t.allowed.emplace_back(allowed);
        }
        else if (!BinSkipToken(token))
        {
            return false;
        }
    }
}

// One member whose first token (TOKEN_ARRAY, a primitive type or a name) has been read.
bool Parser::BinMember(uint16_t token, Template& t, bool& usable)
{
    Member m;
    if (token == kTokenArray)
    {
        m.isArray = true;
        if (!BinWord(token))
        {
            return false;
        }
    }
    if (token == kTokenName)
    {
        p_ -= 2;
        std::string_view typeName;
        if (!BinName(typeName))
        {
            return false;
        }
        m.type = MemberType::Template;
        m.templateIndex = doc_.FindTemplate(typeName);
        usable = usable && m.templateIndex >= 0;
    }
    else if (!PrimitiveFromToken(token, m.type))
    {
        return Fail("malformed template member");
    }
    uint16_t next;
    if (BinPeek(next) && next == kTokenName)
    {
        std::string_view memberName;
        if (!BinName(memberName))
        {
            return false;
        }
        m.name = std::string(memberName);
    }
    while (m.isArray && BinPeek(next) && next == kTokenOBracket)
    {
        p_ += 2;
        Dimension d;
        if (!BinWord(token))
        {
            return false;
        }
        if (token == kTokenInteger)
        {
            if (!BinDword(d.fixed))
            {
                return false;
            }
        }
        else if (token == kTokenName)
        {
            p_ -= 2;
            std::string_view ref;
            if (!BinName(ref))
            {
                return false;
            }
            d.memberIndex = DimensionMember(t, ref);
            usable = usable && d.memberIndex >= 0;
        }
        else
        {
            return Fail("malformed array dimension");
        }
        if (!BinWord(token) || token != kTokenCBracket)
        {
            return Fail("malformed array dimension");
        }
        m.dimensions.push_back(d);
    }
    if (m.isArray && m.dimensions.empty())
    {
        return Fail("array without a dimension");
    }
    t.members.push_back(std::move(m));
    return true;
}

bool Parser::ParseTemplateBinary()
{
    Template t;
    std::string_view name;
    uint16_t token;
    if (!BinName(name) || !BinWord(token))
    {
        return false;
    }
    t.name = std::string(name);
    if (token != kTokenOBrace)
    {
        return Fail("malformed template header");
    }
    if (BinPeek(token) && token == kTokenGuid)
    {
        p_ += 2;
        if (!BinGuidRecord(t.guid))
        {
            return false;
        }
    }
    bool usable = true;
    for (;;)
    {
        if (!BinWord(token))
        {
            return false;
        }
        if (token == kTokenCBrace)
        {
            return FinishTemplate(std::move(t), usable);
        }
        if (token == kTokenSemicolon || token == kTokenComma)
        {
            continue;
        }
        bool ok = token == kTokenOBracket ? BinRestriction(t) : BinMember(token, t, usable);
        if (!ok)
        {
            return false;
        }
    }
}

// ------------------------------------------------------------------------------------------
// Data objects

bool Parser::ParseObject(std::string_view type, int depth, size_t& index)
{
    if (depth > kMaxObjectDepth)
    {
        return Fail("objects nested too deeply");
    }
    index = doc_.objects.size();
    doc_.objects.emplace_back();
    {
        Object& o = doc_.objects.back();
        o.type = std::string(type);
    }
    // Header: optional name, "{", optional GUID.
    std::string name;
    Guid guid;
    bool hasGuid = false;
    if (binary_)
    {
        uint16_t token;
        if (BinPeek(token) && token == kTokenName)
        {
            std::string_view n;
            if (!BinName(n))
            {
                return false;
            }
            name = std::string(n);
        }
        if (!BinWord(token) || token != kTokenOBrace)
        {
            return Fail("expected '{' after the object's name");
        }
        if (BinPeek(token) && token == kTokenGuid)
        {
            p_ += 2;
            if (!BinGuidRecord(guid))
            {
                return false;
            }
            hasGuid = true;
        }
    }
    else
    {
        SkipSpace();
        if (p_ < end_ && *p_ != '{')
        {
            name = std::string(TextName());
            SkipSpace();
        }
        if (p_ >= end_ || *p_ != '{')
        {
            return Fail("expected '{' after the object's name");
        }
        ++p_;
        SkipSpace();
        if (p_ < end_ && *p_ == '<')
        {
            if (!TextGuid(guid))
            {
                return false;
            }
            hasGuid = true;
        }
    }
    int templateIndex = doc_.FindTemplate(type);
    {
        Object& o = doc_.objects[index];
        o.name = name;
        o.guid = guid;
        o.hasGuid = hasGuid;
        o.templateIndex = templateIndex;
    }
    if (!name.empty())
    {
        byName_[name] = index;
    }
    if (templateIndex < 0)
    {
        return binary_ ? BinSkipBody() : TextSkipBody();
    }
    if (!ReadInstance(templateIndex, doc_.objects[index], 0))
    {
        return false;
    }
    if (binary_ && list_.remaining != 0)
    {
        return Fail("more numbers than the template holds");
    }
    return ParseChildren(index, depth);
}

bool Parser::ParseChildren(size_t index, int depth)
{
    for (;;)
    {
        size_t child;
        if (binary_)
        {
            uint16_t token;
            if (!BinPeek(token))
            {
                return Fail("unterminated object");
            }
            if (token == kTokenSemicolon || token == kTokenComma)
            {
                p_ += 2;
                continue;
            }
            if (token == kTokenCBrace)
            {
                p_ += 2;
                return true;
            }
            if (token == kTokenOBrace)
            {
                p_ += 2;
                if (!ParseReference(index))
                {
                    return false;
                }
                continue;
            }
            std::string_view type;
            if (!BinName(type) || !ParseObject(type, depth + 1, child))
            {
                return false;
            }
        }
        else
        {
            SkipSeparators();
            if (p_ >= end_)
            {
                return Fail("unterminated object");
            }
            if (*p_ == '}')
            {
                ++p_;
                return true;
            }
            if (*p_ == '{')
            {
                ++p_;
                if (!ParseReference(index))
                {
                    return false;
                }
                continue;
            }
            std::string_view type = TextName();
            if (type.empty())
            {
                return Fail("unexpected character in an object");
            }
            if (!ParseObject(type, depth + 1, child))
            {
                return false;
            }
        }
        doc_.objects[index].children.push_back({child, false});
    }
}

// After the "{" of a reference: a name, a GUID or both, then "}".
bool Parser::ParseReference(size_t parent)
{
    PendingReference ref{parent, {}, {}, false};
    if (binary_)
    {
        uint16_t token;
        for (;;)
        {
            if (!BinWord(token))
            {
                return false;
            }
            if (token == kTokenCBrace)
            {
                break;
            }
            if (token == kTokenName)
            {
                p_ -= 2;
                std::string_view n;
                if (!BinName(n))
                {
                    return false;
                }
                ref.name = std::string(n);
            }
            else if (token == kTokenGuid)
            {
                if (!BinGuidRecord(ref.guid))
                {
                    return false;
                }
                ref.hasGuid = true;
            }
            else if (token != kTokenComma && token != kTokenSemicolon)
            {
                return Fail("malformed reference");
            }
        }
    }
    else
    {
        for (;;)
        {
            SkipSeparators();
            if (p_ >= end_)
            {
                return Fail("unterminated reference");
            }
            if (*p_ == '}')
            {
                ++p_;
                break;
            }
            if (*p_ == '<')
            {
                if (!TextGuid(ref.guid))
                {
                    return false;
                }
                ref.hasGuid = true;
                continue;
            }
            std::string_view n = TextName();
            if (n.empty())
            {
                return Fail("malformed reference");
            }
            ref.name = std::string(n);
        }
    }
    if (!ref.hasGuid)
    {
        auto it = byName_.find(ref.name);
        if (it != byName_.end())
        {
            doc_.objects[parent].children.push_back({it->second, true});
            return true;
        }
    }
    forward_.push_back(std::move(ref));
    return true;
}

// References by GUID, and by names defined later in the file. Unresolved ones are dropped.
void Parser::ResolveReferences()
{
    for (const PendingReference& ref : forward_)
    {
        long target = -1;
        if (ref.hasGuid)
        {
            for (size_t i = 0; i < doc_.objects.size(); ++i)
            {
                if (doc_.objects[i].hasGuid && doc_.objects[i].guid == ref.guid)
                {
                    target = long(i);
                    break;
                }
            }
        }
        if (target < 0 && !ref.name.empty())
        {
            auto it = byName_.find(ref.name);
            if (it != byName_.end())
            {
                target = long(it->second);
            }
        }
        if (target >= 0 && size_t(target) != ref.parent)
        {
            doc_.objects[ref.parent].children.push_back({size_t(target), true});
        }
    }
}

int Parser::Run()
{
    for (;;)
    {
        size_t index;
        if (binary_)
        {
            uint16_t token;
            if (!BinPeek(token) || token == 0)
            {
                break; // end, or zero padding after the last object
            }
            if (token == kTokenTemplate)
            {
                p_ += 2;
                if (!ParseTemplateBinary())
                {
                    return 0;
                }
                continue;
            }
            std::string_view type;
            if (!BinName(type) || !ParseObject(type, 0, index))
            {
                return 0;
            }
        }
        else
        {
            SkipSeparators();
            if (p_ >= end_ || *p_ == 0)
            {
                break;
            }
            std::string_view word = TextName();
            if (word.empty())
            {
                Fail("unexpected character at the top level");
                return 0;
            }
            if (EqualsNoCase(word, "template"))
            {
                if (!ParseTemplateText())
                {
                    return 0;
                }
                continue;
            }
            if (!ParseObject(word, 0, index))
            {
                return 0;
            }
        }
        doc_.topLevel.push_back(index);
    }
    ResolveReferences();
    return 1;
}

int LoadStandardTemplates(Document& doc)
{
    const char* text = StandardTemplateText();
    Parser parser(reinterpret_cast<const uint8_t*>(text),
                  reinterpret_cast<const uint8_t*>(text) + std::strlen(text), false, false, doc);
    if (!parser.Run())
    {
        return 0;
    }
    for (Template& t : doc.templates)
    {
        t.declaredInFile = false;
    }
    return 1;
}

} // namespace

int ParseGuid(std::string_view text, Guid& out)
{
    // 8-4-4-4-12 hexadecimal digits.
    static const int kGroups[5] = {8, 4, 4, 4, 12};
    uint8_t bytes[16];
    size_t pos = 0, byte = 0;
    for (int g = 0; g < 5; ++g)
    {
        if (g > 0)
        {
            if (pos >= text.size() || text[pos] != '-')
            {
                return 0;
            }
            ++pos;
        }
        for (int i = 0; i < kGroups[g]; i += 2)
        {
            if (pos + 2 > text.size())
            {
                return 0;
            }
            int hi = HexDigit(text[pos]), lo = HexDigit(text[pos + 1]);
            if (hi < 0 || lo < 0)
            {
                return 0;
            }
            bytes[byte++] = uint8_t(hi << 4 | lo);
            pos += 2;
        }
    }
    if (pos != text.size())
    {
        return 0;
    }
    out.data1 =
        uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    out.data2 = uint16_t(bytes[4] << 8 | bytes[5]);
    out.data3 = uint16_t(bytes[6] << 8 | bytes[7]);
    std::memcpy(out.data4, bytes + 8, 8);
    return 1;
}

int Document::FindTemplate(std::string_view name) const
{
    for (size_t i = 0; i < templates.size(); ++i)
    {
        if (templates[i].name == name)
        {
            return int(i);
        }
    }
    return -1;
}

long Document::FindObject(std::string_view name) const
{
    if (name.empty())
    {
        return -1;
    }
    for (size_t i = objects.size(); i-- > 0;)
    {
        if (objects[i].name == name)
        {
            return long(i);
        }
    }
    return -1;
}

int Parse(const uint8_t* data, size_t size, Document& out, std::string* error)
{
    auto fail = [&](const char* why)
    {
        if (error)
        {
            *error = why;
        }
        return 0;
    };
    out = Document();
    if (!data || size < 16 || std::memcmp(data, "xof ", 4) != 0)
    {
        return fail("not an X file");
    }
    const char* format = reinterpret_cast<const char*>(data + 8);
    if (std::memcmp(format, "txt ", 4) == 0)
    {
        out.format = Document::Format::Text;
    }
    else if (std::memcmp(format, "bin ", 4) == 0)
    {
        out.format = Document::Format::Binary;
    }
    else if (std::memcmp(format, "tzip", 4) == 0)
    {
        out.format = Document::Format::Text;
        out.compressed = true;
    }
    else if (std::memcmp(format, "bzip", 4) == 0)
    {
        out.format = Document::Format::Binary;
        out.compressed = true;
    }
    else
    {
        return fail("unknown X file format");
    }
    if (std::memcmp(data + 12, "0032", 4) == 0)
    {
        out.doubleFloats = false;
    }
    else if (std::memcmp(data + 12, "0064", 4) == 0)
    {
        out.doubleFloats = true;
    }
    else
    {
        return fail("unknown float size");
    }
    // The standard declarations are parsed once per process and copied into each document.
    static const std::vector<Template> standard = []
    {
        Document d;
        LoadStandardTemplates(d);
        return d.templates;
    }();
    if (standard.empty())
    {
        return fail("standard templates");
    }
    out.templates = standard;
    std::vector<uint8_t> inflated;
    const uint8_t* body = data + 16;
    size_t bodySize = size - 16;
    if (out.compressed)
    {
        if (!Decompress(body, bodySize, inflated))
        {
            return fail("damaged compressed data");
        }
        body = inflated.data();
        bodySize = inflated.size();
        // Tolerate writers that compressed the header along with the body.
        if (bodySize >= 16 && std::memcmp(body, "xof ", 4) == 0)
        {
            body += 16;
            bodySize -= 16;
        }
    }
    Parser parser(body, body + bodySize, out.format == Document::Format::Binary, out.doubleFloats,
                  out);
    if (!parser.Run())
    {
        if (error)
        {
            *error = parser.Error();
        }
        return 0;
    }
    return 1;
}

int ParseFile(const char* path, Document& out, std::string* error)
{
    out = Document();
    // Only regular files: opening a FIFO would wait for a writer, and a device never ends.
    struct stat info;
    if (path && ::stat(path, &info) == 0 && !S_ISREG(info.st_mode))
    {
        if (error)
        {
            *error = "not a regular file";
        }
        return 0;
    }
    std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f)
    {
        if (error)
        {
            *error = "cannot open the file";
        }
        return 0;
    }
    // One read into an uninitialised buffer: a vector would first zero the whole file.
    size_t length = 0;
    if (std::fseek(f, 0, SEEK_END) == 0)
    {
        long end = std::ftell(f);
        length = end > 0 ? size_t(end) : 0;
        std::fseek(f, 0, SEEK_SET);
    }
    std::unique_ptr<uint8_t[]> bytes(length ? new (std::nothrow) uint8_t[length] : nullptr);
    size_t got = bytes ? std::fread(bytes.get(), 1, length, f) : 0;
    std::fclose(f);
    if (length && !bytes)
    {
        if (error)
        {
            *error = "file too large";
        }
        return 0;
    }
    return Parse(bytes.get(), got, out, error);
}

} // namespace xfile
