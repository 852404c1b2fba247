// platform/xfile: the MSZIP body of "tzip"/"bzip" files, through zlib's raw deflate.
// Layout after the 16-byte header: the uncompressed file size (32 bits, header included), then
// blocks of: uncompressed size (16 bits), compressed size (16 bits, counting the signature),
// "CK", one deflate stream. Each block is at most 32 KiB uncompressed and is compressed with
// the previous block's output as its dictionary.
#include "platform/xfile/XFile.h"

#include <zlib.h>

namespace xfile
{
namespace
{

constexpr size_t kBlockSize = 32768;

uint16_t ReadWord(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

void PutWord(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

} // namespace

int Decompress(const uint8_t* data, size_t size, std::vector<uint8_t>& out)
{
    out.clear();
    if (!data || size < 4)
    {
        return 0;
    }
    // The stated total size only guides the first reservation, bounded by what deflate can
    // expand the input to (about 1032:1).
    uint32_t total = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                     uint32_t(data[3]) << 24;
    const uint8_t* p = data + 4;
    if (size >= 6 && data[4] == 'C' && data[5] == 'K' &&
        !(size >= 10 && data[8] == 'C' && data[9] == 'K'))
    {
        p = data; // no total size before the first block: some writers leave it out
        total = 0;
    }
    size_t bound = size > SIZE_MAX / 1032 ? SIZE_MAX : size * 1032;
    out.reserve(total > 16 && total - 16 < bound ? total - 16 : 0);

    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
    {
        return 0;
    }
    const uint8_t* end = data + size;
    size_t previousStart = 0, previousSize = 0;
    int ok = 1;
    while (end - p >= 6)
    {
        uint16_t expected = ReadWord(p);
        if (expected == 0 || p[4] != 'C' || p[5] != 'K')
        {
            ok = 0;
            break;
        }
        const uint8_t* stream = p + 6;
        size_t start = out.size();
        out.resize(start + expected);
        if (inflateReset(&z) != Z_OK ||
            (previousSize > 0 &&
             inflateSetDictionary(&z, out.data() + previousStart, uInt(previousSize)) != Z_OK))
        {
            ok = 0;
            break;
        }
        size_t available = size_t(end - stream);
        z.next_in = const_cast<Bytef*>(stream);
        z.avail_in = uInt(available > 0xFFFFFFFFu ? 0xFFFFFFFFu : available);
        z.next_out = out.data() + start;
        z.avail_out = expected;
        int status = inflate(&z, Z_FINISH);
        if (status != Z_STREAM_END || z.avail_out != 0)
        {
            ok = 0;
            break;
        }
        // The next block follows the end of this deflate stream.
        p = stream + (available - z.avail_in);
        previousStart = start;
        previousSize = expected;
    }
    inflateEnd(&z);
    // Bytes left over are a block cut inside its header or something after the last block;
    // fewer bytes than stated mean blocks are missing. No block at all is an empty body, which
    // Compress gives for empty input.
    if (p != end || (total > 16 && out.size() < total - 16))
    {
        ok = 0;
    }
    if (!ok)
    {
        out.clear();
        return 0;
    }
    return 1;
}

int Compress(const uint8_t* data, size_t size, std::vector<uint8_t>& out)
{
    out.clear();
    uint32_t total = uint32_t(size + 16);
    for (int i = 0; i < 4; ++i)
    {
        out.push_back(uint8_t(total >> (8 * i)));
    }
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    {
        return 0;
    }
    std::vector<uint8_t> block(deflateBound(&z, kBlockSize) + 16);
    int ok = 1;
    for (size_t offset = 0; offset < size; offset += kBlockSize)
    {
        size_t length = size - offset < kBlockSize ? size - offset : kBlockSize;
        if (deflateReset(&z) != Z_OK ||
            (offset > 0 &&
             deflateSetDictionary(&z, data + offset - kBlockSize, uInt(kBlockSize)) != Z_OK))
        {
            ok = 0;
            break;
        }
        z.next_in = const_cast<Bytef*>(data + offset);
        z.avail_in = uInt(length);
        z.next_out = block.data();
        z.avail_out = uInt(block.size());
        if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        {
            ok = 0;
            break;
        }
        size_t packed = block.size() - z.avail_out;
        PutWord(out, uint32_t(length));
        PutWord(out, uint32_t(packed + 2));
        out.push_back('C');
        out.push_back('K');
        out.insert(out.end(), block.begin(), block.begin() + long(packed));
    }
    deflateEnd(&z);
    return ok;
}

} // namespace xfile
