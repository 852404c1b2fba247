// platform/xfile: template declarations in either form: members, array dimensions and
// restrictions, and the flat layouts derived from them.
#include "platform/xfile/XFileReader.h"
#include "platform/xfile/XFileTokens.h"

namespace xfile::detail
{
namespace
{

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

} // namespace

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

} // namespace xfile::detail
