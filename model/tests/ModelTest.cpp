// model: pointer list, records and line routines of the geometry document; text line reading.
#include "model/MeshDocument.h"
#include "model/NextToken.h"
#include "model/PtrList.h"
#include "model/TextLines.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

int BlockCount(const PtrList& list)
{
    int n = 0;
    for (const NodeBlock* b = list.blocks; b != nullptr; b = b->older)
    {
        ++n;
    }
    return n;
}

// Walks the list both ways and checks the invariants along the way.
std::vector<intptr_t> Contents(const PtrList& list)
{
    std::vector<intptr_t> out;
    const PtrListNode* previous = nullptr;
    for (const PtrListNode* n = list.head; n != nullptr; n = n->next)
    {
        EXPECT_EQ(n->previous, previous);
        out.push_back(reinterpret_cast<intptr_t>(n->data));
        previous = n;
    }
    EXPECT_EQ(list.tail, previous);
    EXPECT_EQ(static_cast<int>(out.size()), list.count);
    return out;
}

void* P(intptr_t v)
{
    return reinterpret_cast<void*>(v);
}

TEST(PtrList, EleventhAppendTakesSecondBlockAndEmptyingGivesAllBack)
{
    PtrList list(10);
    EXPECT_EQ(BlockCount(list), 0);
    for (intptr_t i = 1; i <= 10; ++i)
    {
        EXPECT_EQ(list.Append(P(i)), list.tail);
    }
    EXPECT_EQ(BlockCount(list), 1);
    list.Append(P(11));
    EXPECT_EQ(BlockCount(list), 2);
    EXPECT_EQ(Contents(list), (std::vector<intptr_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

    for (intptr_t i = 1; i <= 11; ++i)
    {
        EXPECT_EQ(list.TakeFirst(), P(i));
    }
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
    EXPECT_EQ(list.freeNodes, nullptr);
    EXPECT_EQ(BlockCount(list), 0);
    EXPECT_EQ(list.TakeFirst(), nullptr); // empty list: nothing to take, nothing broken
}

TEST(PtrList, AppendReusesTheNodeJustGivenBack)
{
    PtrList list(10);
    list.Append(P(1));
    PtrListNode* second = list.Append(P(2));
    PtrListNode* first = list.head;
    EXPECT_EQ(list.TakeFirst(), P(1));
    EXPECT_EQ(list.Append(P(3)), first);
    EXPECT_EQ(list.head, second);
    EXPECT_EQ(Contents(list), (std::vector<intptr_t>{2, 3}));
    EXPECT_EQ(BlockCount(list), 1);

    // Emptied: the blocks went back, so the next Append takes a fresh one.
    list.TakeFirst();
    list.TakeFirst();
    EXPECT_EQ(BlockCount(list), 0);
    list.Append(P(4));
    EXPECT_EQ(BlockCount(list), 1);
    EXPECT_EQ(Contents(list), (std::vector<intptr_t>{4}));
}

TEST(PtrList, BlockNodesAreTakenFirstToLast)
{
    PtrList list(3);
    PtrListNode* a = list.Append(P(1));
    PtrListNode* b = list.Append(P(2));
    PtrListNode* c = list.Append(P(3));
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, a + 2);
    list.Clear();
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(BlockCount(list), 0);
}

TEST(NextToken, Table)
{
    struct Case
    {
        const char* line;
        const char* result;
    };
    const Case cases[] = {
        {"usemtl skin", "skin"},
        {"g body left_arm", "body left_arm"},
        {"newmtl red green blue", "red green"},
        {"g", "g"},
        {"g ", "g "},
        {"g a", "a"},
        {"g\tname", "name"},
        {"usemtl skin\r", "skin\r"},
        {"  g \t x  \t y   z", "x y"},
        {"usemtl", ""},
        {"g  ", ""},
    };
    for (const Case& c : cases)
    {
        char line[kMaxLineLength + 1];
        std::strcpy(line, c.line);
        EXPECT_EQ(NextToken(line), line);
        EXPECT_STREQ(line, c.result) << "line: " << c.line;
    }
}

TEST(MeshDocument, NamesFitTheirFieldsAndLongerOnesAreCut)
{
    const std::string name259(259, 'n');
    MeshDocument fits(name259.c_str());
    EXPECT_EQ(std::string(fits.name), name259);
    MeshDocument cut(std::string(400, 'x').c_str());
    EXPECT_EQ(std::strlen(cut.name), 259u);

    const std::string name255(255, 'g');
    GroupRecord group(name255.c_str());
    EXPECT_EQ(std::string(group.name), name255);
    MaterialRecord material(std::string(300, 'm').c_str());
    EXPECT_EQ(std::strlen(material.name), 255u);
    EXPECT_EQ(material.ambientColor, 0xFF000000u);
    EXPECT_EQ(material.diffuseColor, 0xFFFFFFFFu);
    EXPECT_EQ(material.specularColor, 0xFF000000u);
}

TEST(MeshDocument, FreshDocumentIsEmptyAndDestroysCleanly)
{
    auto* doc = new MeshDocument("empty");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->vertexCount, 0u);
    EXPECT_EQ(doc->faceCount, 0u);
    EXPECT_EQ(doc->vertices, nullptr);
    EXPECT_EQ(doc->faces, nullptr);
    EXPECT_EQ(doc->groups.blockSize, 10);
    EXPECT_EQ(doc->materials.blockSize, 10);
    ViewerObject* base = doc;
    delete base; // through the base, as every model object goes
}

TEST(MeshDocument, ReadVertexLine)
{
    struct Case
    {
        const char* line;
        VertexRecord expected;
    };
    const Case cases[] = {
        {"v 1 2 3", {1, 2, 3}},
        {"v -1.5 +2.25e1 .5", {-1.5f, 22.5f, 0.5f}},
        {"v\t1\t2 \t3 4", {1, 2, 3}},   // a weight word is ignored
        {"v 7", {7, 0, 0}},             // missing numbers read as 0
        {"v 1e999 nan inf", {0, 0, 0}}, // out of range and non-numbers read as 0
        {"v 3x -y 0x10", {3, 0, 0}},    // reading stops at the first unfit character
        {"v -1e-999 +-1 1e+1", {-0.0f, 0, 10}},
        // Long words, ends found eight characters at a time.
        {"v 1234567.125000000\t-0.000000000000000001 00000000000000000000000000000002.5",
         {1234567.125f, -1e-18f, 2.5f}},
        {"v 0.10000000000000000555 16777217.0 1.000000060000000000000",
         {0.1f, 16777216.0f, 1.00000012f}},
    };
    MeshDocument doc("v");
    ASSERT_EQ(doc.CreateTables(1, 0), 1);
    for (const Case& c : cases)
    {
        char line[kMaxLineLength + 1];
        std::strcpy(line, c.line);
        doc.ReadVertexLine(line, 0);
        EXPECT_EQ(doc.vertices[0].x, c.expected.x) << c.line;
        EXPECT_EQ(doc.vertices[0].y, c.expected.y) << c.line;
        EXPECT_EQ(doc.vertices[0].z, c.expected.z) << c.line;
    }
    char line[] = "v 9 9 9";
    doc.ReadVertexLine(line, 1); // past the table: nothing happens
    EXPECT_EQ(doc.vertexCount, 1u);
}

TEST(MeshDocument, ReadFaceLine)
{
    // Eight vertices in the table, the first five read so far (relative numbers count back from
    // the fifth).
    struct Case
    {
        const char* line;
        std::vector<uint32_t> index; // empty: the face is dropped
    };
    const Case cases[] = {
        {"f 1 2 3", {0, 1, 2}},
        {"f 4/1/4 5/2/5 6/3/6 7/4/7", {3, 4, 5, 6}},
        {"f 1//9 2//8 3//7", {0, 1, 2}},
        {"f 1 2 3 4 5 6", {0, 1, 2, 3, 4, 5}},
        {"f 8 7 6 5 4 3 2 1 1 2", {7, 6, 5, 4, 3, 2, 1, 0, 0, 1}},
        {"f /5 2 3", {0, 1, 2}},
        {"f +2 8x 3", {1, 7, 2}},
        {"f\t1 \t 2", {0, 1}},
        {"f -1 -2 -5", {4, 3, 0}},
        {"f -3/-3/-3 1 -1//2", {2, 0, 4}},
        {"f 00000008/123456789/987654321\t2/22222222/33333333 3//44444444444", {7, 1, 2}},
        {"f 0 1 2", {}},
        {"f 1 2 3 4 0", {}}, // a bad fifth corner drops the face too
        {"f 1 -6 2", {}},    // before the first vertex
        {"f 1 2 9", {}},     // above vertexCount
        {"f 1 2 3 4 5 9", {}},
        {"f 1 2 abc", {}},
        {"f 1 2 99999999999999999999999", {}},
        {"f 1 2 -99999999999999999999999", {}},
        {"f", {}},
        {"f   ", {}},
    };
    MeshDocument doc("f");
    ASSERT_EQ(doc.CreateTables(8, 1), 1);
    for (uint32_t i = 0; i < 5; ++i)
    {
        char vertexLine[] = "v 0 0 0";
        doc.ReadVertexLine(vertexLine, i);
    }
    char groupLine[] = "g body";
    doc.SelectGroup(groupLine);
    char materialLine[] = "usemtl skin";
    doc.SelectMaterial(materialLine);
    for (const Case& c : cases)
    {
        char line[kMaxLineLength + 1];
        std::strcpy(line, c.line);
        doc.faces[0] = FaceRecord{9, {9, 9, 9, 9}, 9, nullptr, nullptr};
        doc.ReadFaceLine(line, 0);
        const FaceRecord& face = doc.faces[0];
        std::vector<uint32_t> index;
        for (uint32_t k = 0; k < face.cornerCount; ++k)
        {
            index.push_back(doc.CornerVertex(face, k));
        }
        EXPECT_EQ(index, c.index) << c.line;
        // A face with corners takes the current group and material; one without keeps none.
        const bool kept = !c.index.empty();
        EXPECT_EQ(face.group, kept ? doc.currentGroup : nullptr) << c.line;
        EXPECT_EQ(face.material, kept ? doc.currentMaterial : nullptr) << c.line;
        // A dropped face gives back the corners it had stored beyond the fourth.
        EXPECT_EQ(doc.moreCornerCount, index.size() > 4 ? index.size() - 4 : 0) << c.line;
        doc.moreCornerCount = 0;
    }
}

TEST(MeshDocument, SelectFindsNamesExactlyAndCreatesNewOnesInOrder)
{
    MeshDocument doc("s");
    const char* lines[] = {"g body", "g Body", "g body", "g", "g ", "g  ", "g a b c"};
    for (const char* text : lines)
    {
        char line[kMaxLineLength + 1];
        std::strcpy(line, text);
        doc.SelectGroup(line);
    }
    std::vector<std::string> names;
    for (PtrListNode* n = doc.groups.head; n != nullptr; n = n->next)
    {
        names.push_back(static_cast<GroupRecord*>(n->data)->name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"body", "Body", "", "a b"}));
    EXPECT_STREQ(doc.currentGroup->name, "a b");

    char red[] = "usemtl red";
    doc.SelectMaterial(red);
    MaterialRecord* first = doc.currentMaterial;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->diffuseColor, 0xFFFFFFFFu);
    char again[] = "newmtl red";
    doc.SelectMaterial(again);
    EXPECT_EQ(doc.currentMaterial, first);
    EXPECT_EQ(doc.materials.count, 1);
}

TEST(MeshDocument, ManyNamesAndListsFilledElsewhereAreFoundFirstInOrder)
{
    MeshDocument doc("names");
    std::vector<GroupRecord*> made;
    for (int i = 0; i < 20000; ++i)
    {
        std::string text = "g part" + std::to_string(i);
        doc.SelectGroup(text.data());
        made.push_back(doc.currentGroup);
    }
    for (int i = 19999; i >= 0; i -= 7)
    {
        std::string text = "g part" + std::to_string(i);
        doc.SelectGroup(text.data());
        ASSERT_EQ(doc.currentGroup, made[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(doc.groups.count, 20000);

    // A reader that appends records itself (and twice under one name): the first one counts.
    auto* first = new GroupRecord("shared");
    auto* second = new GroupRecord("shared");
    doc.groups.Append(first);
    doc.groups.Append(nullptr);
    doc.groups.Append(second);
    char line[] = "g shared";
    doc.SelectGroup(line);
    EXPECT_EQ(doc.currentGroup, first);
    EXPECT_EQ(doc.groups.count, 20003);
}

TEST(MeshDocument, ColorTriplePacking)
{
    struct Case
    {
        const char* line;
        uint32_t packed;
    };
    const Case cases[] = {
        {"Kd 1 0 0", 0xFFFF0000u}, {"Kd 0.5 0.5 0.5", 0xFF7F7F7Fu},
        {"Kd 0 0 1", 0xFF0000FFu}, {"Kd 2 -1 1.5", 0xFFFF00FFu}, // clamped to 0..1
        {"Kd 1", 0xFFFF0000u},                                   // missing numbers read as 0
        {"Kd", 0xFF000000u},       {"Kd nan 1e999 0.2", 0xFF000033u},
    };
    for (const Case& c : cases)
    {
        char line[kMaxLineLength + 1];
        std::strcpy(line, c.line);
        float r = -1;
        float g = -1;
        float b = -1;
        MeshDocument::ReadColorTriple(line, &r, &g, &b);
        EXPECT_EQ(PackColor(r, g, b), c.packed) << c.line;
    }
}

// Text reading: each case is the raw file and the lines read, joined by '|'.
std::string ReadAllLines(const std::string& raw, std::size_t window)
{
    TextLineReader reader(raw.data(), raw.size(), window);
    std::string out;
    char scratch[kMaxLineLength];
    std::string_view line;
    bool first = true;
    while (reader.Next(line, scratch))
    {
        EXPECT_LE(line.size(), kMaxLineLength);
        if (!first)
        {
            out += '|';
        }
        out.append(line);
        first = false;
    }
    return out;
}

TEST(TextLineReader, Table)
{
    const std::string a254(254, 'a');
    const std::string b300(300, 'b');
    struct Case
    {
        std::string raw;
        std::string lines;
        char terminator;
    };
    const Case cases[] = {
        {"v 1\nf 2\n", "v 1|f 2", '\n'},
        {"v 1\r\nf 2\r\n", "v 1|f 2", '\n'},
        {"v 1\nf 2", "v 1|f 2", '\n'}, // last line without terminator
        {"a\n\nb\n", "a||b", '\n'},
        {"a\rb\rc", "a|b|c", '\r'},
        {"a\rb\r\nc\r", "a\rb|c\r", '\n'}, // CR LF among the first characters decides
        {"a\x1A"
         "b\nc\n",
         "a", '\r'}, // Ctrl+Z ends the input
        {"x\r\x1A\n", "x", '\r'},
        {"a\rb\n", "a\rb", '\n'},
        {"a\r", "a", '\r'},
        {"a\r\n" + a254 + "\r\nz", "a|" + a254 + "|z", '\n'}, // exactly 254: one line
        {"q\n" + b300 + "\n", "q|" + std::string(254, 'b') + "|" + std::string(46, 'b'), '\n'},
        {"", "", '\r'},
    };
    for (const Case& c : cases)
    {
        TextLineReader reader(c.raw.data(), c.raw.size(), 255);
        EXPECT_EQ(reader.Terminator(), c.terminator) << c.raw;
        EXPECT_EQ(ReadAllLines(c.raw, 255), c.lines) << c.raw;
    }
}

TEST(TextLineReader, FirstLineLongerThanTheWindowIsReadAtTheFilesFirstLineEnd)
{
    // No line end among the first characters (a long header comment): the first one in the file
    // decides, CR LF counting as a line feed. The long line still comes in pieces.
    const std::string c300(300, 'c');
    const std::string pieces = std::string(254, 'c') + "|" + std::string(46, 'c');
    struct Case
    {
        std::string raw;
        std::size_t window;
        char terminator;
        std::string lines;
    };
    const Case cases[] = {
        {c300 + "\nv 1 2 3\n", 255, '\n', pieces + "|v 1 2 3"},
        {c300 + "\r\nv 1 2 3\r\n", 255, '\n', pieces + "|v 1 2 3"},
        {c300 + "\rv 1\nx\rf 2", 255, '\r', pieces + "|v 1\nx|f 2"},
        {c300, 255, '\r', pieces},
        {std::string(130, ' ') + "\nKd 1 0 0", 128, '\n', std::string(130, ' ') + "|Kd 1 0 0"},
        // The window still decides when it holds a line end.
        {"a\r" + c300 + "\nb", 255, '\r', "a|" + pieces + "\nb"},
    };
    for (const Case& c : cases)
    {
        TextLineReader reader(c.raw.data(), c.raw.size(), c.window);
        EXPECT_EQ(reader.Terminator(), c.terminator) << c.raw;
        EXPECT_EQ(ReadAllLines(c.raw, c.window), c.lines) << c.raw;
    }
}

TEST(TextLineReader, RewindAndWhiteSpace)
{
    const std::string raw = "  \t\n\v\f  Kd 1\n\n   # c\n";
    TextLineReader reader(raw.data(), raw.size(), 128);
    char scratch[kMaxLineLength];
    std::string_view line;
    reader.SkipWhiteSpace();
    ASSERT_TRUE(reader.Next(line, scratch));
    EXPECT_EQ(line, "Kd 1");
    reader.SkipWhiteSpace();
    ASSERT_TRUE(reader.Next(line, scratch));
    EXPECT_EQ(line, "# c");
    reader.SkipWhiteSpace();
    EXPECT_FALSE(reader.Next(line, scratch));
    reader.Rewind();
    ASSERT_TRUE(reader.Next(line, scratch));
    EXPECT_EQ(line, "  \t");
}

TEST(TextLineReader, TenMegabyteLineComesInPiecesInLinearTime)
{
    std::string raw = "g\n" + std::string(10u << 20, 'x') + "\nend";
    TextLineReader reader(raw.data(), raw.size(), 255);
    char scratch[kMaxLineLength];
    std::string_view line;
    std::size_t pieces = 0;
    std::size_t total = 0;
    while (reader.Next(line, scratch))
    {
        ++pieces;
        total += line.size();
    }
    EXPECT_EQ(total, raw.size() - 2);
    EXPECT_EQ(pieces, 1 + (10u << 20) / 254 + 1 + 1);
}

} // namespace
