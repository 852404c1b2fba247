// platform/xfile: writes a data tree in the binary token form (optionally compressed). Used to
// produce binary and compressed copies of text files for tests and benchmarks.
#include "platform/xfile/XFile.h"
#include "platform/xfile/XFileTokens.h"

#include <array>

namespace xfile
{
namespace
{

// Turns a document into binary tokens, appended to the caller's byte vector. An object's data is a
// row of untyped words, so its template is walked member by member to tell integers, floats and
// strings apart. Numbers wait in a shared run and go out as one list, so that run must be flushed
// before any other token is written. Template declarations come first, then each top-level object
// with its children, recursively. The entry point builds this body apart, then puts the header in
// front and compresses the body on request.
class Writer
{
  public:
    Writer(const Document& doc, std::vector<uint8_t>& out) : doc_(doc), out_(out) {}

    void Templates();
    bool Object(size_t index, int depth);

  private:
    void Word(uint32_t v)
    {
        out_.push_back(uint8_t(v));
        out_.push_back(uint8_t(v >> 8));
    }
    // Least significant byte first: 0x01020304 goes out as 04 03 02 01.
    void Dword(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
        {
            out_.push_back(uint8_t(v >> (8 * i)));
        }
    }
    void Name(std::string_view name)
    {
        Word(kTokenName);
        Dword(uint32_t(name.size()));
        out_.insert(out_.end(), name.begin(), name.end());
    }
    void GuidRecord(const Guid& g)
    {
        Word(kTokenGuid);
        Dword(g.data1);
        Word(g.data2);
        Word(g.data3);
        out_.insert(out_.end(), g.data4, g.data4 + 8);
    }
    // Runs of values of one kind become one list token.
    void Flush()
    {
        // An empty run writes nothing, so callers can flush without checking first.
        if (run_.empty())
        {
            return;
        }
        Word(runIsFloat_ ? kTokenFloatList : kTokenIntegerList);
        Dword(uint32_t(run_.size()));
        for (uint32_t v : run_)
        {
            Dword(v);
        }
        run_.clear();
    }
    // Takes the raw bits; isFloat only picks the list token. A change of kind closes the run: a
    // mesh of 4 vertices and one quad gives an integer list of 1, a float list of 12 and an
    // integer list of 6.
    void Value(uint32_t v, bool isFloat)
    {
        if (!run_.empty() && runIsFloat_ != isFloat)
        {
            Flush();
        }
        runIsFloat_ = isFloat;
        run_.push_back(v);
    }
    void Text(std::string_view s)
    {
        // Pending numbers precede the string in the data, so they must precede it in the output
        // too.
        Flush();
        Word(kTokenString);
        Dword(uint32_t(s.size()));
        out_.insert(out_.end(), s.begin(), s.end());
        // The terminator after a string takes four bytes here, while the separators in template
        // declarations take two.
        Dword(kTokenSemicolon);
    }
    bool Scalar(MemberType type, DataReader& reader);
    bool Instance(int templateIndex, DataReader& reader, int depth);

    const Document& doc_;
    std::vector<uint8_t>& out_;
    std::vector<uint32_t> run_;
    bool runIsFloat_ = false;
};

// Byte and Uchar share a token. Members that are templates themselves never get here, as the
// caller writes their name instead.
uint16_t TypeToken(MemberType type)
{
    switch (type)
    {
    case MemberType::Word:
        return kTokenWord;
    case MemberType::Dword:
        return kTokenDword;
    case MemberType::Sword:
        return kTokenSword;
    case MemberType::Sdword:
        return kTokenSdword;
    case MemberType::Char:
        return kTokenChar;
    case MemberType::Uchar:
    case MemberType::Byte:
        return kTokenUchar;
    case MemberType::Float:
        return kTokenFloat;
    case MemberType::Double:
        return kTokenDouble;
    default:
        return kTokenLpstr;
    }
}

void Writer::Templates()
{
    for (const Template& t : doc_.templates)
    {
        // Templates that the file did not declare itself are left out.
        if (!t.declaredInFile || t.name.find('\0') != std::string::npos)
        {
            continue;
        }
        Word(kTokenTemplate);
        Name(t.name);
        Word(kTokenOBrace);
        GuidRecord(t.guid);
        for (const Member& m : t.members)
        {
            if (m.isArray)
            {
                Word(kTokenArray);
            }
            if (m.type == MemberType::Template)
            {
                Name(doc_.templates[size_t(m.templateIndex)].name);
            }
            else
            {
                Word(TypeToken(m.type));
            }
            if (!m.name.empty())
            {
                Name(m.name);
            }
            for (const Dimension& d : m.dimensions)
            {
                Word(kTokenOBracket);
                // A size is either an earlier member, written by name, or a fixed number, written
                // as an integer token and its value.
                if (d.memberIndex >= 0)
                {
                    Name(t.members[size_t(d.memberIndex)].name);
                }
                else
                {
                    Word(kTokenInteger);
                    Dword(d.fixed);
                }
                Word(kTokenCBracket);
            }
            Word(kTokenSemicolon);
        }
        // A closed template gets no brackets at all, an open one gets three dots, and otherwise
        // the allowed names follow, separated by commas.
        if (t.children != Template::Children::Closed)
        {
            Word(kTokenOBracket);
            if (t.children == Template::Children::Open)
            {
                Word(kTokenDot);
                Word(kTokenDot);
                Word(kTokenDot);
            }
            for (size_t i = 0; i < t.allowed.size(); ++i)
            {
                if (i > 0)
                {
                    Word(kTokenComma);
                }
                Name(t.allowed[i]);
            }
            Word(kTokenCBracket);
        }
        Word(kTokenCBrace);
    }
}

bool Writer::Scalar(MemberType type, DataReader& reader)
{
    if (type == MemberType::String)
    {
        std::string_view s = reader.String();
        Text(s);
        return reader.Ok();
    }
    // Each number takes one 32-bit word of the data, doubles included, which agrees with the 0032
    // in the header.
    Value(reader.Dword(), !IsIntegerType(type));
    return reader.Ok();
}

bool Writer::Instance(int templateIndex, DataReader& reader, int depth)
{
    // The depth limit ends the recursion when a template contains itself.
    if (depth > 16 || templateIndex < 0)
    {
        return false;
    }
    const Template& t = doc_.templates[size_t(templateIndex)];
    std::array<uint32_t, 64> values{};
    for (size_t i = 0; i < t.members.size(); ++i)
    {
        const Member& m = t.members[i];
        // A single member counts as one element; for an array the dimensions multiply, so 4 by 3
        // gives 12, and a zero dimension writes nothing.
        uint64_t count = 1;
        if (m.isArray)
        {
            for (const Dimension& d : m.dimensions)
            {
                uint64_t size = d.memberIndex >= 0 ? values[size_t(d.memberIndex)] : d.fixed;
                // Bounds the loop below by the words left before it starts: with 6 left, 7 passes
                // and 8 fails. Overflow of the product fails as well.
                if (__builtin_mul_overflow(count, size, &count) || count > reader.Remaining() + 1)
                {
                    return false;
                }
            }
        }
        for (uint64_t e = 0; e < count; ++e)
        {
            if (m.type == MemberType::Template)
            {
                // No flush around nested instances, so the floats of neighbouring vectors join in
                // one list.
                if (!Instance(m.templateIndex, reader, depth + 1))
                {
                    return false;
                }
                continue;
            }
            if (!m.isArray && IsIntegerType(m.type))
            {
                // Kept: later arrays of this template may be sized by it.
                uint32_t v = reader.Dword();
                if (!reader.Ok())
                {
                    return false;
                }
                if (i < values.size())
                {
                    values[i] = v;
                }
                Value(v, false);
                continue;
            }
            if (!Scalar(m.type, reader))
            {
                return false;
            }
        }
    }
    return true;
}

bool Writer::Object(size_t index, int depth)
{
    // Limits the nesting of child objects, separately from the limit on nested templates.
    if (depth > 64)
    {
        return false;
    }
    const xfile::Object& o = doc_.objects[index];
    Name(o.type);
    if (!o.name.empty())
    {
        Name(o.name);
    }
    Word(kTokenOBrace);
    if (o.hasGuid)
    {
        GuidRecord(o.guid);
    }
    // An object without a known template gets no data, just its type, name, GUID and children.
    if (o.templateIndex >= 0)
    {
        DataReader reader(o);
        if (!Instance(o.templateIndex, reader, 0))
        {
            return false;
        }
        // The last run is still pending here and has to go out before the children or the closing
        // brace.
        Flush();
    }
    for (const xfile::Object::Child& c : o.children)
    {
        const xfile::Object& target = doc_.objects[c.object];
        // An owned child is written in full inside its parent; a reference becomes a braced name,
        // GUID or both.
        if (!c.isReference)
        {
            if (!Object(c.object, depth + 1))
            {
                return false;
            }
            continue;
        }
        Word(kTokenOBrace);
        if (!target.name.empty())
        {
            Name(target.name);
        }
        if (target.hasGuid)
        {
            GuidRecord(target.guid);
        }
        Word(kTokenCBrace);
    }
    Word(kTokenCBrace);
    return true;
}

} // namespace

int WriteBinary(const Document& doc, bool compress, std::vector<uint8_t>& out)
{
    // Built apart from the result, so an object that fails leaves the caller's vector untouched,
    // and compression gets the body whole.
    std::vector<uint8_t> body;
    Writer writer(doc, body);
    writer.Templates();
    for (size_t index : doc.topLevel)
    {
        if (!writer.Object(index, 0))
        {
            return 0;
        }
    }
    const char* header = compress ? "xof 0303bzip0032" : "xof 0303bin 0032";
    // Replaces whatever the vector held. Both headers are exactly 16 characters, copied without
    // the terminating zero, and stay uncompressed.
    out.assign(header, header + 16);
    if (!compress)
    {
        out.insert(out.end(), body.begin(), body.end());
        return 1;
    }
    std::vector<uint8_t> packed;
    if (!Compress(body.data(), body.size(), packed))
    {
        return 0;
    }
    out.insert(out.end(), packed.begin(), packed.end());
    return 1;
}

} // namespace xfile
