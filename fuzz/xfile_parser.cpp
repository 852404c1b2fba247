// fuzz: the X file reader on text, binary and compressed input. What it reads is written back
// in the binary form (plain and compressed), which must read again; reading the number arrays
// on several threads, cut into parts of a few bytes, must give the same result, error and tree
// as on one; the input is also inflated as a compressed body, and a short input must come back
// unchanged through Compress and Decompress.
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

bool SameTree(const xfile::Document& a, const xfile::Document& b)
{
    if (a.objects.size() != b.objects.size() || a.topLevel != b.topLevel)
    {
        return false;
    }
    for (size_t i = 0; i < a.objects.size(); ++i)
    {
        const xfile::Object& x = a.objects[i];
        const xfile::Object& y = b.objects[i];
        if (x.type != y.type || x.name != y.name || x.templateIndex != y.templateIndex ||
            x.data != y.data || x.strings != y.strings || x.children.size() != y.children.size())
        {
            return false;
        }
        for (size_t c = 0; c < x.children.size(); ++c)
        {
            if (x.children[c].object != y.children[c].object ||
                x.children[c].isReference != y.children[c].isReference)
            {
                return false;
            }
        }
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xfile::Document document;
    std::string error;
    const int parsed = xfile::Parse(data, size, document, &error);
    {
        xfile::ReadOptions parts;
        parts.threads = 3;
        parts.threadedFromBytes = 1;
        xfile::Document threaded;
        std::string threadedError;
        if (xfile::Parse(data, size, threaded, &threadedError, parts) != parsed ||
            threadedError != error || !SameTree(document, threaded))
        {
            Fail("the threaded reading differs from the one-thread reading");
        }
    }
    if (parsed)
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
