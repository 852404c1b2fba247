// platform/system: regular files opened without waiting and read whole (POSIX descriptors).
#include "platform/system/WholeFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win
{

RegularFile::~RegularFile()
{
    Close();
}

void RegularFile::Close()
{
    if (descriptor >= 0)
    {
        ::close(descriptor);
        descriptor = -1;
    }
    size = 0;
}

FileReadResult RegularFile::Open(const char* path, std::size_t maxBytes)
{
    Close();
    if (path == nullptr)
    {
        return FileReadResult::NotFound;
    }
    // Non-blocking, so that opening a FIFO does not wait for a writer; it is refused below.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
    {
        return errno == ENOENT ? FileReadResult::NotFound : FileReadResult::CannotOpen;
    }
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0)
    {
        ::close(fd);
        return FileReadResult::NotRegular;
    }
    if (static_cast<unsigned long long>(info.st_size) > maxBytes)
    {
        ::close(fd);
        return FileReadResult::TooLarge;
    }
    descriptor = fd;
    size = static_cast<std::size_t>(info.st_size);
    return FileReadResult::Ok;
}

namespace
{

// Reads until `capacity` bytes are in, the file ends or a read fails; `step(at, want, done)` is
// one read call, `done` bytes in. An interrupted call is made again.
template <class Step>
FileReadResult ReadFully(int descriptor, void* buffer, std::size_t capacity, std::size_t* got,
                         const Step& step)
{
    std::size_t done = 0;
    FileReadResult result = descriptor >= 0 ? FileReadResult::Ok : FileReadResult::ReadFailed;
    while (result == FileReadResult::Ok && done < capacity)
    {
        const ssize_t n = step(static_cast<char*>(buffer) + done, capacity - done, done);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n < 0)
        {
            result = FileReadResult::ReadFailed;
        }
        else if (n == 0)
        {
            break; // the end: the file became shorter meanwhile
        }
        else
        {
            done += static_cast<std::size_t>(n);
        }
    }
    if (got != nullptr)
    {
        *got = done;
    }
    return result;
}

} // namespace

FileReadResult RegularFile::Read(void* buffer, std::size_t capacity, std::size_t* got)
{
    return ReadFully(descriptor, buffer, capacity, got,
                     [this](char* at, std::size_t want, std::size_t)
                     { return ::read(descriptor, at, want); });
}

FileReadResult RegularFile::ReadAt(std::size_t offset, void* buffer, std::size_t capacity,
                                   std::size_t* got) const
{
    return ReadFully(descriptor, buffer, capacity, got,
                     [this, offset](char* at, std::size_t want, std::size_t done)
                     { return ::pread(descriptor, at, want, static_cast<off_t>(offset + done)); });
}

} // namespace win
