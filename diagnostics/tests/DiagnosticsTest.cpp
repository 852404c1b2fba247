// diagnostics: result texts, the report formatter, message boxes and the log.
#include "diagnostics/Diagnostics.h"

#include "platform/windowing/headless/Headless.h"
#include "testing/FileText.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace
{

std::string Format(const char* format, ...)
{
    char out[kReportLength + 1];
    va_list arguments;
    va_start(arguments, format);
    FormatReport(out, sizeof out, format, arguments);
    va_end(arguments);
    return out;
}

TEST(ResultCodeText, QuotedRowsAndDefault)
{
    struct Case
    {
        uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {0x00000000u, "No error."},
        {0x80004001u, "Action not supported."},
        {0x80004005u, "Generic failure."},
        {0x80070057u, "One or more of the parameters passed to the function are incorrect."},
        {0x88760313u, "The file was not found."},
        {0x88760312u, "D3DRMERR_NOTDONEYET"},
        {0x88760319u, "D3DRMERR_UNABLETOEXECUTE"},
        {0x887602BCu, "D3DERR_BADMAJORVERSION"},
        {0x887602EEu, "D3DERR_LIGHT_SET_FAILED"},
        {0x88760005u, "This object is already initialized."},
        {0x887600FFu, "Requested item was not found."},
        {0x88760219u, "Vertical blank is in progress."},
        {0x88760246u, "An attempt has been made to flip a surface that is not flippable."},
        {0x8876017Cu, "DirectDraw does not have enough memory to perform the operation."},
        {0x8007000Eu, "DirectDraw does not have enough memory to perform the operation."},
        {0x88760000u, "Unrecognized error value."},
        {0x00000001u, "Unrecognized error value."},
        {0x887602BEu, "Unrecognized error value."}, // 702, between 701 and 710
        {0x887A0001u, "Unrecognized error value."}, // another facility
        {0x08760005u, "Unrecognized error value."}, // failure bit missing
    };
    for (const Case& c : cases)
    {
        EXPECT_STREQ(ResultCodeText(static_cast<win::HRESULT>(c.code)), c.text)
            << std::hex << c.code;
    }
}

TEST(ResultCodeText, EveryDisplayCodeHasItsOwnSentence)
{
    const int numbers[] = {
        5,   10,  20,  40,  55,  90,  95,  100, 110, 120, 130, 145, 150, 160, 170, 180, 205, 210,
        212, 215, 220, 225, 230, 240, 250, 255, 260, 280, 290, 310, 316, 317, 320, 330, 335, 340,
        350, 360, 380, 382, 384, 387, 400, 410, 420, 430, 440, 450, 460, 470, 480, 490, 510, 520,
        537, 540, 560, 561, 562, 563, 564, 565, 566, 567, 568, 569, 570, 571, 572, 573, 574, 575,
        576, 577, 578, 579, 580, 581, 582, 583, 584, 585, 586, 587, 588, 589};
    ASSERT_EQ(std::size(numbers), 86u);
    std::set<std::string> texts;
    for (int n : numbers)
    {
        const std::string text = ResultCodeText(static_cast<win::HRESULT>(0x88760000u + n));
        EXPECT_NE(text, "Unrecognized error value.") << n;
        EXPECT_EQ(text.back(), '.') << n;
        EXPECT_LT(text.size(), 100u) << n;
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), 86u); // 380 shares its text with E_OUTOFMEMORY only
}

TEST(FormatReport, Conversions)
{
    EXPECT_EQ(Format("Failed to create Direct3DRM.\n%s", "Generic failure."),
              "Failed to create Direct3DRM.\nGeneric failure.");
    EXPECT_EQ(Format("%d %i %u", -42, 7, 4000000000u), "-42 7 4000000000");
    EXPECT_EQ(Format("%x %X %#x %08X", 0xbeefu, 0xbeefu, 255u, 0xABu), "beef BEEF 0xff 000000AB");
    EXPECT_EQ(Format("%ld %lu %lx", -5, 5u, 0x88760313u), "-5 5 88760313");
    EXPECT_EQ(Format("%hd %hu", 0x18000, 0x18000), "-32768 32768");
    EXPECT_EQ(Format("[%5d] [%-5d] [%05d] [%.3d]", 42, 42, -42, 7),
              "[   42] [42   ] [-0042] [007]");
    EXPECT_EQ(Format("%c%c %s|%.2s|%4s", 'o', 'k', static_cast<const char*>(nullptr), "abc", "z"),
              "ok (null)|ab|   z");
    EXPECT_EQ(Format("100%% %f %n %p %q|%s", "taken"), "100% %f %n %p %q|taken");
    EXPECT_EQ(Format("cut %"), "cut %");
}

TEST(FormatReport, LongTextIsCutAt254Characters)
{
    const std::string long300(300, 'a');
    const std::string out = Format("%s%s", long300.c_str(), "tail");
    EXPECT_EQ(out, std::string(254, 'a'));
    // Absurd widths fill the buffer and no more.
    EXPECT_EQ(Format("%300d", 1).size(), 254u);
    EXPECT_EQ(Format("%-2147483648d|%s", 1, "x"), "1" + std::string(253, ' '));
}

bool Exists(const std::string& path)
{
    return std::ifstream(path).good();
}

// One test for everything that touches the log, so parallel test runs never share the file.
TEST(ReportError, MessageBoxesWithoutTheFlagLogWithIt)
{
    char path[win::MAX_PATH];
    ASSERT_EQ(LogFilePath(path, sizeof path), 1);
    const std::string log = path;
    EXPECT_NE(log.find("/Ozna.log"), std::string::npos);
    std::remove(log.c_str());

    // Without the flag: one box per report, no log file.
    VerboseDiagnostics = false;
    win::headless::ClearRecords();
    ReportError("Failed to set the object's color.\n%s", ResultCodeText(win::E_FAIL));
    const auto& boxes = win::headless::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].text, "Failed to set the object's color.\nGeneric failure.");
    EXPECT_EQ(boxes[0].caption, "Vistel Viewer");
    EXPECT_EQ(boxes[0].type, win::MB_OK);
    EXPECT_FALSE(Exists(log));

    // With it: appended to what the log already holds, exactly the texts, no box.
    {
        std::ofstream(log) << "earlier run\n";
    }
    VerboseDiagnostics = true;
    ReportError("SetQuality.\n");
    ReportError("Setting the render quality while toggling lighting failed.\n%s",
                ResultCodeText(static_cast<win::HRESULT>(0x80004005u)));
    AppendToLog(std::string(400, 'x').c_str());
    AppendToLog(nullptr);
    VerboseDiagnostics = false;
    EXPECT_EQ(win::headless::MessageBoxes().size(), 1u);
    EXPECT_EQ(FileText(log), "earlier run\nSetQuality.\nSetting the render quality while toggling "
                             "lighting failed.\nGeneric failure." +
                                 std::string(254, 'x'));
    std::remove(log.c_str());
}

} // namespace
