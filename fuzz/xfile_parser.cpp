// fuzz: the X file reader on text, binary and compressed input. What it reads is written back
// in the binary form (plain and compressed), which must read again; the input is also inflated
// as a compressed body, and a short input must come back unchanged through Compress and
// Decompress.
#include "platform/xfile/XFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xfile::Document document;
    std::string error;
    if (xfile::Parse(data, size, document, &error))
    {
        for (bool compress : {false, true})
        {
            std::vector<uint8_t> written;
            if (!xfile::WriteBinary(document, compress, written))
            {
                continue;
            }
            xfile::Document again;
            if (!xfile::Parse(written.data(), written.size(), again, &error))
            {
                std::fprintf(stderr, "rewritten file: %s\n", error.c_str());
                Fail("a file the writer made does not read");
            }
            if (again.topLevel.size() != document.topLevel.size())
            {
                Fail("rewritten file has another number of top-level objects");
            }
        }
    }

    std::vector<uint8_t> body;
    xfile::Decompress(data, size, body);

    if (size > 0 && size <= 4096)
    {
        std::vector<uint8_t> packed;
        std::vector<uint8_t> unpacked;
        if (!xfile::Compress(data, size, packed) ||
            !xfile::Decompress(packed.data(), packed.size(), unpacked) || unpacked.size() != size ||
            (std::memcmp(unpacked.data(), data, size) != 0))
        {
            Fail("Compress and Decompress do not round-trip");
        }
    }
    return 0;
}
