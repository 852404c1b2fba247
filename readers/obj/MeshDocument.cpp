// readers/obj: the geometry document's construction, destruction, tables and shared line
// routines.
#include "readers/obj/MeshDocument.h"

#include "model/NextToken.h"
#include "model/TextLines.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace
{
// Word scanning over [p, end); a zero byte ends the text too, as it ends a C line.
const char* SkipSeparators(const char* p, const char* end)
{
    while (p < end && IsWordSeparator(*p))
    {
        ++p;
    }
    return p;
}

// Eight characters at a time where the text allows: the lowest byte of m that is set marks
// the first space, tab or zero byte (the classic has-zero-byte test, applied three times).
const char* WordEnd(const char* p, const char* end)
{
    if constexpr (std::endian::native == std::endian::little)
    {
        constexpr uint64_t kOnes = 0x0101010101010101ull;
        constexpr uint64_t kHigh = 0x8080808080808080ull;
        while (end - p >= 8)
        {
            uint64_t v;
            std::memcpy(&v, p, 8);
            const uint64_t spaces = v ^ (kOnes * ' ');
            const uint64_t tabs = v ^ (kOnes * '\t');
            const uint64_t m =
                ((v - kOnes) & ~v) | ((spaces - kOnes) & ~spaces) | ((tabs - kOnes) & ~tabs);
            if ((m & kHigh) != 0)
            {
                return p + (std::countr_zero(m & kHigh) >> 3);
            }
            p += 8;
        }
    }
    while (p < end && *p != '\0' && !IsWordSeparator(*p))
    {
        ++p;
    }
    return p;
}

bool AtEnd(const char* p, const char* end)
{
    return p >= end || *p == '\0';
}

// Reads up to count numbers from the words after the keyword; missing ones stay 0.
void ReadFloats(const char* p, const char* end, float* values, int count)
{
    p = WordEnd(SkipSeparators(p, end), end);
    for (int i = 0; i < count; ++i)
    {
        p = SkipSeparators(p, end);
        const char* wordEnd = WordEnd(p, end);
        values[i] = p < wordEnd ? ReadFloatPrefix(p, wordEnd) : 0.0f;
        p = wordEnd;
    }
}

// The vertex number in front of a corner word's first '/': 1 when that text is empty; 0 when it
// is no number. A number too large for any table stays too large (its growth stops at 2^40).
// Leaves *p at the word's end.
int64_t ReadCornerNumber(const char** p, const char* end)
{
    const char* q = *p;
    int64_t number = 1;
    if (q < end && *q != '/')
    {
        bool negative = false;
        if (*q == '+' || *q == '-')
        {
            negative = *q == '-';
            ++q;
        }
        const char* digits = q;
        uint64_t value = 0;
        while (q < end && *q >= '0' && *q <= '9')
        {
            if (value < (uint64_t{1} << 40)) // far past any table; stops the growth
            {
                value = value * 10 + static_cast<uint64_t>(*q - '0');
            }
            ++q;
        }
        number = q == digits
                     ? 0
                     : (negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value));
    }
    *p = WordEnd(q, end);
    return number;
}

template <class Record> const char* RecordName(const void* record)
{
    return static_cast<const Record*>(record)->name;
}

// The named record of the list, created and appended when new. A record the heap cannot
// supply leaves an empty entry in the list and gives none.
template <class Record> Record* SelectRecord(PtrList& list, RecordIndex& index, char* line)
{
    const char* name = NextToken(line);
    if (void* found = index.Find(list, name))
    {
        return static_cast<Record*>(found);
    }
    Record* record = new Record(name);
    if (list.Append(record) == nullptr)
    {
        delete record;
        return nullptr;
    }
    index.Added(list, record);
    return record;
}

template <class Record> void DeleteAll(PtrList& list)
{
    while (list.count > 0)
    {
        delete static_cast<Record*>(list.TakeFirst());
    }
}
} // namespace

MeshDocument::MeshDocument(const char* documentName)
    : groupIndex(RecordName<GroupRecord>), materialIndex(RecordName<MaterialRecord>)
{
    CopyName(name, sizeof name, documentName);
}

MeshDocument::~MeshDocument()
{
    DeleteAll<GroupRecord>(groups);
    DeleteAll<MaterialRecord>(materials);
    FreeTables();
    // The lists go next (materials, then groups: reverse order of declaration), then the base.
}

void MeshDocument::FreeTables()
{
    std::free(vertices);
    std::free(faces);
    std::free(moreCorners);
    vertices = nullptr;
    faces = nullptr;
    moreCorners = nullptr;
    vertexCount = 0;
    faceCount = 0;
    moreCornerCount = 0;
    moreCornerRoom = 0;
    verticesRead = 0;
}

bool MeshDocument::AppendMoreCorner(uint32_t vertex)
{
    if (moreCornerCount == moreCornerRoom)
    {
        if (moreCornerRoom == UINT32_MAX)
        {
            return false;
        }
        const uint64_t wanted = moreCornerRoom < 64 ? 64 : uint64_t{moreCornerRoom} * 2;
        const auto room = static_cast<uint32_t>(wanted < UINT32_MAX ? wanted : UINT32_MAX);
        auto* grown =
            static_cast<uint32_t*>(std::realloc(moreCorners, std::size_t{room} * sizeof(uint32_t)));
        if (grown == nullptr)
        {
            return false;
        }
        moreCorners = grown;
        moreCornerRoom = room;
    }
    moreCorners[moreCornerCount++] = vertex;
    return true;
}

int MeshDocument::CreateTables(uint32_t vertexTotal, uint32_t faceTotal)
{
    FreeTables();
    // calloc: the zero-filled start, and untouched pages cost no memory until a line fills them.
    auto* newVertices = static_cast<VertexRecord*>(std::calloc(vertexTotal, sizeof(VertexRecord)));
    auto* newFaces = static_cast<FaceRecord*>(std::calloc(faceTotal, sizeof(FaceRecord)));
    if ((vertexTotal > 0 && newVertices == nullptr) || (faceTotal > 0 && newFaces == nullptr))
    {
        std::free(newVertices);
        std::free(newFaces);
        return 0;
    }
    vertices = newVertices;
    faces = newFaces;
    vertexCount = vertexTotal;
    faceCount = faceTotal;
    return 1;
}

void MeshDocument::ReadVertexLine(char* line, uint32_t index)
{
    StoreVertex(line, std::strlen(line), index);
}

void MeshDocument::StoreVertex(const char* text, std::size_t length, uint32_t index)
{
    if (index >= vertexCount || vertices == nullptr)
    {
        return;
    }
    float xyz[3];
    ReadFloats(text, text + length, xyz, 3);
    vertices[index] = VertexRecord{xyz[0], xyz[1], xyz[2]};
    if (index >= verticesRead)
    {
        verticesRead = index + 1;
    }
}

void MeshDocument::ReadFaceLine(char* line, uint32_t index)
{
    StoreFace(line, std::strlen(line), index);
}

void MeshDocument::StoreFace(const char* text, std::size_t length, uint32_t index)
{
    if (index >= faceCount || faces == nullptr)
    {
        return;
    }
    const char* end = text + length;
    // Written straight into the table entry: a large table is filled once, front to back.
    FaceRecord& face = faces[index];
    face.cornerCount = 0;
    const uint32_t firstMore = moreCornerCount;
    bool usable = true;
    const char* p = WordEnd(SkipSeparators(text, end), end);
    for (;;)
    {
        p = SkipSeparators(p, end);
        if (AtEnd(p, end))
        {
            break;
        }
        const int64_t number = ReadCornerNumber(&p, end);
        // Relative numbers count back from the last vertex read before this line.
        const int64_t vertex = number < 0 ? int64_t{verticesRead} + number : number - 1;
        if (number == 0 || vertex < 0 || vertex >= int64_t{vertexCount} ||
            face.cornerCount == UINT32_MAX)
        {
            usable = false;
            break;
        }
        if (face.cornerCount < 4)
        {
            face.vertexIndex[face.cornerCount] = static_cast<uint32_t>(vertex);
        }
        else if (!AppendMoreCorner(static_cast<uint32_t>(vertex)))
        {
            usable = false;
            break;
        }
        ++face.cornerCount;
    }
    if (!usable || face.cornerCount == 0)
    {
        moreCornerCount = firstMore;
        face = FaceRecord{};
        return;
    }
    face.firstMoreCorner = face.cornerCount > 4 ? firstMore : 0;
    face.group = currentGroup;
    face.material = currentMaterial;
}

void MeshDocument::SelectGroup(char* line)
{
    if (std::strlen(line) <= 2)
    {
        return;
    }
    currentGroup = SelectRecord<GroupRecord>(groups, groupIndex, line);
}

void MeshDocument::SelectMaterial(char* line)
{
    if (std::strlen(line) <= 2)
    {
        return;
    }
    currentMaterial = SelectRecord<MaterialRecord>(materials, materialIndex, line);
}

void MeshDocument::ReadColorTriple(char* line, float* r, float* g, float* b)
{
    float rgb[3];
    ReadFloats(line, line + std::strlen(line), rgb, 3);
    *r = rgb[0];
    *g = rgb[1];
    *b = rgb[2];
}
