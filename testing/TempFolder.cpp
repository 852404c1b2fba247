// testing: the temporary folder.
#include "testing/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

TempFolder::TempFolder(std::string_view prefix)
{
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error)
    {
        base = "/tmp";
    }
    std::string pattern = (base / ("vistel-" + std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
    {
        // Without its folder a test would write its files into "/" instead: stop the program.
        std::perror(pattern.c_str());
        std::abort();
    }
    root_ = pattern;
}

TempFolder::~TempFolder()
{
    if (root_.empty())
    {
        return;
    }
    std::error_code error;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, error);
    // Each folder is opened up when the walk reaches it, before the walk goes inside.
    for (auto it = fs::recursive_directory_iterator(
             root_, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
    {
        if (it->is_directory(error) && !it->is_symlink(error))
        {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        }
        error.clear();
    }
    fs::remove_all(root_, error);
}

std::string TempFolder::Path(std::string_view relative) const
{
    return root_ + "/" + std::string(relative);
}

std::string TempFolder::Write(std::string_view relative, std::string_view bytes) const
{
    const std::string path = Path(relative);
    std::error_code error;
    fs::create_directories(fs::path(path).parent_path(), error);
    if (std::FILE* file = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    return path;
}

std::string TempFolder::MakeFolder(std::string_view relative) const
{
    const std::string path = Path(relative);
    std::error_code error;
    fs::create_directories(path, error);
    return path;
}
