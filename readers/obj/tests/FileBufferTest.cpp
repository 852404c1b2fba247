// readers/obj/tests: a file read whole into a FileBuffer, on one thread or, when large, on
// several, comes back byte for byte.
#include "readers/obj/FileBuffer.h"

#include "testing/TempFolder.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

TEST(FileBuffer, ReadsEveryByteOfFilesOfAnySize)
{
    TempFolder tree;
    // Sizes around the 8 MiB that earn a second reading thread, and one read in several parts
    // that do not divide it evenly.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, (std::size_t{8} << 20) - 1,
                                   (std::size_t{16} << 20) + 1, (std::size_t{41} << 20) + 7})
    {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        uint64_t state = size;
        for (char& c : bytes)
        {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            c = static_cast<char>(state >> 56);
        }
        const std::string path = tree.Write("file.bin", bytes);
        FileBuffer buffer;
        ASSERT_EQ(buffer.Read(path.c_str()), 1);
        ASSERT_EQ(buffer.Size(), size);
        EXPECT_TRUE(std::string(buffer.Data(), buffer.Size()) == bytes);
    }
}
