// Headless backend: what it records and how it answers.
#include "platform/windowing/Windowing.h"
#include "platform/windowing/headless/Headless.h"

#include <gtest/gtest.h>

using namespace win;

TEST(HeadlessMessageBox, RecordsAndAnswersFromQueue)
{
    headless::ClearRecords();
    // Works without choosing a backend first.
    EXPECT_EQ(MessageBoxA(nullptr, "Body.obj", "Vistel Viewer", MB_ICONQUESTION), IDOK);
    EXPECT_EQ(MessageBoxA(nullptr, "Save?", "Vistel Viewer", MB_YESNO), IDYES);
    headless::QueueMessageBoxAnswer(IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "Save?", nullptr, MB_YESNO), IDNO);

    const auto& boxes = headless::MessageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "Body.obj");
    EXPECT_EQ(boxes[0].caption, "Vistel Viewer");
    EXPECT_EQ(boxes[0].type, MB_ICONQUESTION);
    EXPECT_EQ(boxes[2].caption, "Error");
    headless::ClearRecords();
    EXPECT_TRUE(headless::MessageBoxes().empty());
}
