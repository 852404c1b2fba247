// testing: runs the viewer built in this tree. A test program that includes this is registered
// with vistel_add_test(... RUNS_VIEWER), which makes it depend on the `vistel` target and tells
// it where the program is, so that these tests never find a stale or missing program.
#pragma once

#include "testing/RunProgram.h"

#ifndef VISTEL_VIEWER_PATH
#error "register this test program with vistel_add_test(... RUNS_VIEWER)"
#endif

// The `vistel` program of this build, with `arguments`.
inline RunResult RunVistel(const std::vector<std::string>& arguments,
                           ErrorStream errors = ErrorStream::Apart)
{
    return RunProgram(VISTEL_VIEWER_PATH, arguments, errors);
}
