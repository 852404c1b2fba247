// A log that cannot be written: the report is dropped, nothing is shown instead, and the viewer
// goes on. The log lives beside the executable, so the case runs in a copy of this test program
// placed in a folder where "Ozna.log" is a folder (which even root cannot open as a file).
#include "diagnostics/Diagnostics.h"
#include "platform/windowing/headless/Headless.h"
#include "testing/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{

namespace fs = std::filesystem;

constexpr const char* kChildVariable = "VISTEL_UNWRITABLE_LOG_CHILD";

// Runs only inside the copy started below.
TEST(UnwritableLog, ChildReportsWithoutALog)
{
    if (std::getenv(kChildVariable) == nullptr)
    {
        GTEST_SKIP()
            << "runs in the copy that UnwritableLog.ReportIsDroppedAndTheViewerGoesOn starts";
    }
    char path[4096];
    ASSERT_EQ(LogFilePath(path, sizeof path), 1);
    ASSERT_TRUE(fs::is_directory(path)) << path;
    win::headless::ClearRecords();
    VerboseDiagnostics = true;
    ReportError("Failed to load the file %s.\n", "model.x");
    AppendToLog("more text");
    VerboseDiagnostics = false;
    EXPECT_TRUE(win::headless::MessageBoxes().empty()); // dropped, not shown instead
    EXPECT_TRUE(fs::is_directory(path));
}

TEST(UnwritableLog, ReportIsDroppedAndTheViewerGoesOn)
{
    if (std::getenv(kChildVariable) != nullptr)
    {
        GTEST_SKIP() << "the copy does not start another";
    }
    const TempFolder temp("log");
    const fs::path folder = temp.Root();
    const fs::path copy = folder / "diagnostics_tests";
    std::error_code error;
    fs::copy_file(fs::read_symlink("/proc/self/exe"), copy, error);
    ASSERT_FALSE(error) << error.message();
    fs::create_directory(folder / "Ozna.log");

    ::setenv(kChildVariable, "1", 1);
    std::string program = copy.string();
    std::string filter = "--gtest_filter=UnwritableLog.ChildReportsWithoutALog";
    char* argv[] = {program.data(), filter.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ);
    ::unsetenv(kChildVariable);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(fs::is_directory(folder / "Ozna.log"));
    EXPECT_TRUE(fs::is_empty(folder / "Ozna.log"));
}

} // namespace
