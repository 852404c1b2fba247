// readers/poser: whole-file reading for the Poser reader, with gzip-compressed files (".pzz",
// ".crz", ".obz", ...) recognised by their first two bytes and inflated in memory (zlib).
#pragma once

#include <cstddef>
#include <vector>

// Largest file content accepted, after decompression: 512 MiB. A larger or endlessly inflating
// file is refused rather than allowed to take unbounded memory.
constexpr std::size_t kMaxPoserFileBytes = std::size_t{512} << 20;

// True when `data` starts with the gzip magic bytes 1F 8B.
bool IsGzipData(const char* data, std::size_t size);

// Reads the file at `path` into `out` (replacing its content), inflating it when it is gzip data.
// Returns 1 on success; 0 when the file cannot be opened or read, is larger than
// kMaxPoserFileBytes, or is damaged gzip data. `out` holds nothing useful after a failure.
int ReadPoserFileBytes(const char* path, std::vector<char>& out);

// Inflates every gzip member of `data` into `out` (replacing its content). Returns 1 on success,
// 0 for damaged or truncated data or output beyond `limit` bytes.
int InflateGzip(const char* data, std::size_t size, std::vector<char>& out,
                std::size_t limit = kMaxPoserFileBytes);
