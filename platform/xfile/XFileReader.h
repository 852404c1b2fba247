// platform/xfile: the reader's parser, shared by the files that implement it: text and binary
// lexing, values, template declarations and data objects. Internal to this folder.
#pragma once

#include "platform/xfile/XFile.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace xfile::detail
{

// Limits that keep hostile input from exhausting the stack.
constexpr int kMaxObjectDepth = 64;
constexpr int kMaxTemplateDepth = 16;
// Members whose value may size an array must be among the first ones of a template.
constexpr size_t kMaxDimensionMembers = 64;

// ASCII compare that ignores letter case.
bool EqualsNoCase(std::string_view a, std::string_view b);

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

// One pass over the body, text or binary, driven by the templates: each member pulls the next
// value of its type, so separators and list boundaries are loose.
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
    // What stands between an object's type and its data: name, "{" and GUID, each but the
    // brace optional.
    struct ObjectHeader
    {
        std::string name;
        Guid guid;
        bool hasGuid = false;
    };
    bool ParseObject(std::string_view type, int depth, size_t& index);
    bool BinObjectHeader(ObjectHeader& header);
    bool TextObjectHeader(ObjectHeader& header);
    int TemplateOfObject(size_t index);
    bool ParseChildren(size_t index, int depth);
    bool ParseReference(size_t parent);
    bool BinReference(PendingReference& ref);
    bool TextReference(PendingReference& ref);
    bool ResolveReferences();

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

} // namespace xfile::detail
