// Shared by the fuzz targets whose readers take files: a scratch folder of the process (the
// current directory while the target runs, removed at exit), writing inputs into it, and
// splitting one input into several files at lines that hold only "%%".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fuzz
{

inline std::string& ScratchFolderSlot()
{
    static std::string folder;
    return folder;
}

// Creates the scratch folder (in /dev/shm when there is one, else the temporary folder) and
// makes it the current directory. Call from LLVMFuzzerInitialize.
inline const std::string& MakeScratchFolder(const char* tag)
{
    std::string& folder = ScratchFolderSlot();
    if (!folder.empty())
    {
        return folder;
    }
    std::error_code ec;
    std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                     ? std::filesystem::path("/dev/shm")
                                     : std::filesystem::temp_directory_path(ec);
    std::string pattern = (base / (std::string("vistel-fuzz-") + tag + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
    {
        std::perror("mkdtemp");
        std::abort();
    }
    folder = pattern;
    if (chdir(folder.c_str()) != 0)
    {
        std::perror("chdir");
        std::abort();
    }
    std::atexit(
        []
        {
            std::error_code ignored;
            std::filesystem::remove_all(ScratchFolderSlot(), ignored);
        });
    return folder;
}

// Writes bytes to path (replacing it); aborts when that fails, since every later result would
// be meaningless.
inline void WriteFile(const std::string& path, std::string_view bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
    {
        std::perror(path.c_str());
        std::abort();
    }
    std::fclose(file);
}

// The pieces of the input between "\n%%\n" separators (the first may start with "%%\n").
inline std::vector<std::string_view> SplitParts(const uint8_t* data, size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    constexpr std::string_view kSeparator = "\n%%\n";
    for (;;)
    {
        const size_t at = rest.find(kSeparator);
        if (at == std::string_view::npos)
        {
            parts.push_back(rest);
            return parts;
        }
        parts.push_back(rest.substr(0, at + 1));
        rest.remove_prefix(at + kSeparator.size());
    }
}

} // namespace fuzz
