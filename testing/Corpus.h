// testing: the corpus of real files from the wild, a folder beside the checkout
// (../shared/corpus). Tests that read it skip, saying why, when it is not there.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <string_view>

// The corpus folder this build was configured with.
const std::string& CorpusFolder();
// CorpusFolder()/relative.
std::string CorpusPath(std::string_view relative);
// Whether the corpus folder exists.
bool HaveCorpus();

// Skips the current test, with the reason, when the corpus is missing.
#define VISTEL_SKIP_WITHOUT_CORPUS()                                                               \
    if (HaveCorpus())                                                                              \
    {                                                                                              \
    }                                                                                              \
    else                                                                                           \
        GTEST_SKIP() << "the corpus is not at " << CorpusFolder()                                  \
                     << " (the shared folder belongs beside the checkout)"
