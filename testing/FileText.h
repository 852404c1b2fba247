// testing: a whole file's bytes, for tests that look at what was written or read.
#pragma once

#include <string>

// The bytes of the file at path as they are; empty when it cannot be opened.
std::string FileText(const std::string& path);
