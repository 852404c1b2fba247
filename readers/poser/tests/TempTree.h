// readers/poser/tests: a temporary folder tree that tests fill with small files; removed at the
// end.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

// Makes a uniquely named folder under the system's temporary directory on construction and deletes
// it with its contents on destruction. Write and MakeFolder place entries below that root,
// creating missing parent folders, and Write returns the full path for the test to open. Copying
// is disabled so that two objects cannot both remove the same folder.
class TempTree
{
  public:
    TempTree()
    {
        std::error_code error;
        std::string pattern =
            (std::filesystem::temp_directory_path(error) / "vistel-poser-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so pattern holds the real name once it
        // succeeds. On failure root_ stays empty and the destructor removes nothing.
        if (::mkdtemp(pattern.data()) != nullptr)
        {
            root_ = pattern;
        }
    }
    ~TempTree()
    {
        std::error_code error;
        if (!root_.empty())
        {
            std::filesystem::remove_all(root_, error);
        }
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& Root() const { return root_; }
    std::string Path(std::string_view relative) const
    {
        return root_ + "/" + std::string(relative);
    }

    // Writes `content` to root/relative, creating its folders.
    std::string Write(std::string_view relative, std::string_view content) const
    {
        std::string path = Path(relative);
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
        if (std::FILE* file = std::fopen(path.c_str(), "wb"))
        {
            std::fwrite(content.data(), 1, content.size(), file);
            std::fclose(file);
        }
        return path;
    }

    void MakeFolder(std::string_view relative) const
    {
        std::error_code error;
        std::filesystem::create_directories(Path(relative), error);
    }

  private:
    std::string root_;
};
