// platform/windowing/headless: windowing backend with no display; dialogs answer from a queue.
// Test API: queue the answers of the next message boxes and read what was asked.
#pragma once

#include "platform/windowing/Windowing.h"

#include <string>
#include <vector>

namespace win::headless
{

struct MessageBoxRecord
{
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};

// The answer of the next message box (IDOK, IDYES, ...). Without a queued answer a box answers
// with its first button (IDOK, IDYES, IDABORT or IDRETRY).
void QueueMessageBoxAnswer(int answer);
// Every message box shown since the last ClearRecords, oldest first.
const std::vector<MessageBoxRecord>& MessageBoxes();
// Forgets the records and every queued answer.
void ClearRecords();

} // namespace win::headless
