// testing: a fresh temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

class TempFolder
{
  public:
    // Makes <temp>/vistel-<prefix>-XXXXXX (the temp folder is TMPDIR or /tmp). When it cannot be
    // made the program stops with the reason: no test can go on without its folder.
    explicit TempFolder(std::string_view prefix = "test");
    // Removes the folder, giving its folders back their owner's rights first so that a test that
    // made one unwritable or unreadable leaves nothing behind.
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Root() const { return root_; }
    // root/relative, whether or not it exists.
    std::string Path(std::string_view relative) const;
    // Writes `bytes` to root/relative as they are, creating its folders; returns the path.
    std::string Write(std::string_view relative, std::string_view bytes) const;
    // Creates root/relative and the folders above it; returns the path.
    std::string MakeFolder(std::string_view relative) const;

  private:
    std::string root_;
};
