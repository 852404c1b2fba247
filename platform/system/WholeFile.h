// platform/system: reading a file whole, once, for the file readers. Only regular files are
// read: the file is opened without waiting (a FIFO named like a model never blocks the viewer)
// and refused through the same descriptor when it is a folder, FIFO, device or socket, or larger
// than the caller allows.
#pragma once

#include <cstddef>

namespace win
{

enum class FileReadResult
{
    Ok,
    NotFound,   // nothing at the path, or the path is null
    CannotOpen, // it exists but cannot be opened (permissions, too many open files, ...)
    NotRegular, // a folder, FIFO, device or socket: refused unread
    TooLarge,   // larger than the caller's limit: refused unread
    ReadFailed, // a read error after the open; what was read before it is kept
};

// An open regular file, closed when the object goes.
class RegularFile
{
  public:
    RegularFile() = default;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    // Opens `path` (may be null) for reading. Ok only for a regular file of at most `maxBytes`
    // bytes; on any other result nothing stays open.
    [[nodiscard]] FileReadResult Open(const char* path, std::size_t maxBytes);
    // The size the file had when it was opened.
    std::size_t Size() const { return size; }
    // Reads from the current position into `buffer` until `capacity` bytes or the end of the
    // file; `*got` receives the count. A file that became shorter gives what it still has (Ok).
    [[nodiscard]] FileReadResult Read(void* buffer, std::size_t capacity, std::size_t* got);
    // The same from byte `offset` on, leaving the current position alone: threads may read
    // parts of one file at once.
    [[nodiscard]] FileReadResult ReadAt(std::size_t offset, void* buffer, std::size_t capacity,
                                        std::size_t* got) const;
    void Close();

  private:
    int descriptor = -1;
    std::size_t size = 0;
};

// Reads the regular file at `path` whole into `out` (a std::string or std::vector of bytes),
// sized to what was read. At most `maxBytes` bytes: a larger file is TooLarge and left unread.
// `out` is empty on every result but Ok and ReadFailed.
template <class Buffer>
[[nodiscard]] FileReadResult ReadWholeFile(const char* path, std::size_t maxBytes, Buffer& out)
{
    out.clear();
    RegularFile file;
    FileReadResult result = file.Open(path, maxBytes);
    if (result != FileReadResult::Ok)
    {
        return result;
    }
    out.resize(file.Size());
    std::size_t got = 0;
    result = file.Read(out.data(), out.size(), &got);
    out.resize(got);
    return result;
}

} // namespace win
