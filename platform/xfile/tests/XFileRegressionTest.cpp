// Inputs that once misbehaved in the X reader, each kept as the smallest file that showed it.
#include "platform/xfile/XFile.h"

#include <gtest/gtest.h>
#include <string>

namespace
{

int ParseText(const std::string& text, xfile::Document& doc)
{
    return xfile::Parse(reinterpret_cast<const uint8_t*>(text.data()), text.size(), doc);
}

// An integer member written as a float takes its whole part; one beyond 32 bits
// is out of range like a long integer (it was converted unchecked).
TEST(XFileRegression, FloatWhereAnIntegerBelongs)
{
    struct Case
    {
        const char* value;
        int parsed;
        uint32_t stored;
    } const cases[] = {
        {"3.7", 1, 3u}, {"-2.5", 1, 0xFFFFFFFEu}, {"4000000000.0", 1, 4000000000u},
        {"1e20", 0, 0}, {"-1e20", 0, 0},          {"5e9", 0, 0},
    };
    for (const Case& c : cases)
    {
        const std::string text = std::string("xof 0303txt 0032\n"
                                             "template T { <11111111-2222-3333-4444-555555555555> "
                                             "DWORD a; }\nT t { ") +
                                 c.value + "; }\n";
        xfile::Document doc;
        ASSERT_EQ(ParseText(text, doc), c.parsed) << c.value;
        if (c.parsed)
        {
            ASSERT_EQ(doc.topLevel.size(), 1u);
            const xfile::Object& object = doc.objects[doc.topLevel[0]];
            ASSERT_EQ(object.data.size(), 1u);
            EXPECT_EQ(object.data[0], c.stored) << c.value;
        }
    }
    // The same in a mesh's vertex count, where the fuzzer found it.
    xfile::Document doc;
    EXPECT_EQ(ParseText("xof 0303txt 0032\nMesh M { 1e20; 0;0;0;; 0;; }\n", doc), 0);
}

} // namespace
