// readers/obj: whole-file buffer. On POSIX systems the file is read into an anonymous mapping, so
// pages already read can be dropped with madvise; elsewhere a plain heap block.
#include "readers/obj/FileBuffer.h"

#include <cstdio>
#include <cstdlib>

#if defined(__unix__) || defined(__APPLE__)
#include "platform/system/WholeFile.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>
#define VISTEL_FILEBUFFER_POSIX 1
#endif

FileBuffer::~FileBuffer()
{
    Free();
}

void FileBuffer::Free()
{
#if VISTEL_FILEBUFFER_POSIX
    if (mapped > 0)
    {
        munmap(data, mapped);
    }
    else
    {
        std::free(data);
    }
#else
    std::free(data);
#endif
    data = nullptr;
    size = 0;
    mapped = 0;
    released = 0;
}

#if VISTEL_FILEBUFFER_POSIX

int FileBuffer::Read(const char* path)
{
    Free();
    // Only regular files: a FIFO or device would block or never end.
    win::RegularFile file;
    if (file.Open(path, SIZE_MAX) != win::FileReadResult::Ok)
    {
        return 0;
    }
    const std::size_t fileSize = file.Size();
    if (fileSize == 0)
    {
        return 1;
    }
    // The file is copied into an anonymous mapping rather than mapped itself: a mapped file that
    // another program cuts short while we read it would fault on access and end the viewer.
    void* memory =
        mmap(nullptr, fileSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
    {
        return 0;
    }
    data = static_cast<char*>(memory);
    mapped = fileSize;
#ifdef MADV_HUGEPAGE
    // Large pages where the system offers them: a big model then costs a few hundred page
    // faults instead of one per 4 KiB (a third of the copy's time).
    (void)madvise(memory, fileSize, MADV_HUGEPAGE); // a refusal only costs speed
#endif
    // A file that shrinks meanwhile gives what could be read; one that grows, its first bytes.
    // A read error keeps what came before it, as a shorter file would.
    std::size_t got = 0;
    (void)file.Read(data, fileSize, &got);
    size = got;
    return 1;
}

void FileBuffer::ReleaseBefore(std::size_t offset)
{
    if (mapped == 0)
    {
        return;
    }
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t limit = offset < size ? offset : size;
    const std::size_t upTo = limit / page * page;
    if (upTo > released)
    {
        madvise(data + released, upTo - released, MADV_DONTNEED);
        released = upTo;
    }
}

void FileBuffer::ReleaseRange(std::size_t from, std::size_t to) const
{
    if (mapped == 0)
    {
        return;
    }
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t first = (from + page - 1) / page * page;
    const std::size_t last = (to < size ? to : size) / page * page;
    if (last > first)
    {
        madvise(data + first, last - first, MADV_DONTNEED);
    }
}
#else

int FileBuffer::Read(const char* path)
{
    Free();
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
    {
        return 0;
    }
    std::size_t capacity = 1 << 16;
    data = static_cast<char*>(std::malloc(capacity));
    while (data != nullptr)
    {
        size += std::fread(data + size, 1, capacity - size, file);
        if (size < capacity)
        {
            break;
        }
        char* larger = static_cast<char*>(std::realloc(data, capacity * 2));
        if (larger == nullptr)
        {
            Free();
            break;
        }
        data = larger;
        capacity *= 2;
    }
    std::fclose(file);
    return data != nullptr ? 1 : 0;
}

void FileBuffer::ReleaseBefore(std::size_t) {}

void FileBuffer::ReleaseRange(std::size_t, std::size_t) const {}

#endif
