// shell: the --info JSON text: string escaping, the key order, and the exit code.
#include "shell/SceneInfo.h"

#include "state/ViewerState.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace
{

// Checks the JSON text that WriteSceneInfo produces and the exit code InfoExitCode derives from
// the same InfoFile records. The helper lets the writer fill a temporary file, rewinds it and
// reads it back in chunks, so a test can compare the complete text; closing the file also removes
// it.
std::string Written(const std::vector<InfoFile>& files)
{
    std::FILE* out = std::tmpfile();
    EXPECT_NE(out, nullptr);
    EXPECT_EQ(WriteSceneInfo(out, files, nullptr), 1);
    std::rewind(out);
    std::string text;
    char chunk[256];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, out)) > 0)
    {
        text.append(chunk, got);
    }
    std::fclose(out);
    return text;
}

TEST(SceneInfo, AnyPathOrMessageGivesValidJson)
{
    // The viewer state is global, and the null scene, null selection and zero totals expected
    // below depend on it being empty.
    ResetViewerState();
    InfoFile file;
    // Quote, backslash, line feed, a control byte, a Latin-1 byte, valid UTF-8 (e acute, euro),
    // a truncated sequence and an overlong encoding.
    file.path = "a\"b\\c\nd\x01"
                "e\xC4"
                "f\xC3\xA9\xE2\x82\xAC"
                "g\xE2\x82"
                "h\xC0\xAF";
    file.messages = {"Line one\nLine two", ".3ds is not a valid 3D file format for Vistel"};
    const std::string expected =
        "{\n"
        "  \"files\": [\n"
        "    {\"path\": \"a\\\"b\\\\c\\nd\\u0001e\\u00C4f\xC3\xA9\xE2\x82\xAC"
        "g\\u00E2\\u0082h\\u00C0\\u00AF\", "
        "\"messages\": [\"Line one\\nLine two\", "
        "\".3ds is not a valid 3D file format for Vistel\"]}\n"
        "  ],\n"
        "  \"scene\": null,\n"
        "  \"selected\": null,\n"
        "  \"totals\": {\"frames\": 0, \"visuals\": 0, \"vertices\": 0, \"faces\": 0}\n"
        "}\n";
    EXPECT_EQ(Written({file}), expected);
}

TEST(SceneInfo, ExitCodeCountsMessagesAndFilesNotOpened)
{
    // The last field tells whether the file opened. The result is 0 only if each file opened
    // without a message, so a silent failure also gives 1.
    InfoFile opened{"a.obj", {}, true};
    InfoFile silent{"b.obj", {}, false};
    InfoFile refused{"c.3ds", {"refused"}, false};
    InfoFile openedWithMessage{"d.pz3", {"a geometry file is missing"}, true};
    EXPECT_EQ(InfoExitCode({opened, opened}), 0);
    EXPECT_EQ(InfoExitCode({opened, silent}), 1);
    EXPECT_EQ(InfoExitCode({refused, opened}), 1);
    EXPECT_EQ(InfoExitCode({openedWithMessage}), 1);
}

} // namespace
