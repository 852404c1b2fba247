// readers/obj: a whole file read into memory once, whose already-read start can be given back
// to the system while a reader goes on (so a large file and the tables made from it need not
// be held in full at the same time).
#pragma once

#include <cstddef>

class FileBuffer
{
  public:
    FileBuffer() = default;
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;
    ~FileBuffer();

    // Reads the regular file at path. 1 on success (an empty file included); 0 when it cannot
    // be opened, is not a regular file, or memory runs short.
    int Read(const char* path);
    const char* Data() const { return data != nullptr ? data : ""; }
    std::size_t Size() const { return size; }
    // The bytes below offset will not be read again; their memory may go back to the system.
    void ReleaseBefore(std::size_t offset);
    // The bytes in [from, to) will not be read again: the whole pages among them may go back to
    // the system. Safe to call from several threads at once on ranges of their own.
    void ReleaseRange(std::size_t from, std::size_t to) const;

  private:
    void Free();

    char* data = nullptr;
    std::size_t size = 0;
    std::size_t mapped = 0;   // bytes mapped (0 when data came from malloc)
    std::size_t released = 0; // bytes given back so far, from the start
};
