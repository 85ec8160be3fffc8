// The AIFF and AIFF-C header reader: big-endian chunks after a "FORM" of
// type "AIFF" or "AIFC"; "COMM" gives the format, "SSND" the samples, and
// "INST" and "MARK" are copied for the caller when asked for.
// Any thread; reads only within the file and only within each copied chunk:
// sizes taken from the file never make a copy larger than the file, and the
// marker walk stops at the copy's end.
#include <cmath>
#include <algorithm>
#include <cstring>

#include "navserv/sndfile_internal.h"
#include "qor/qor_sysmem.h"

using namespace qor::sf;

namespace {

constexpr t_uint64 k_inst_min = 28;    // a whole INST chunk, header included
constexpr t_uint64 k_mark_min = 272;

struct CompressionRow {
    std::uint32_t upper, lower;
    t_fourcc encoding;
    long samplesize;   // 0: from the sample size in bits
    long bigendian;
};
constexpr CompressionRow k_compression[] = {
    {fourcc("ULAW"), fourcc("ulaw"), SF_ENCODING_ULAW, 1, 1},
    {fourcc("ALAW"), fourcc("alaw"), SF_ENCODING_ALAW, 1, 1},
    {fourcc("FL32"), fourcc("fl32"), SF_ENCODING_FL32, 4, 1},
    {fourcc("FL64"), fourcc("fl64"), SF_ENCODING_FL64, 8, 1},
    {fourcc("IN24"), fourcc("in24"), SF_ENCODING_NONE, 3, 1},
    {fourcc("IN32"), fourcc("in32"), SF_ENCODING_NONE, 4, 1},
    {fourcc("NONE"), fourcc("NONE"), SF_ENCODING_NONE, 0, 1},
    {fourcc("sowt"), fourcc("sowt"), SF_ENCODING_NONE, 2, 0},
};

void host16(unsigned char* p)
{
    std::uint16_t v = be16(p);
    std::memcpy(p, &v, 2);
}
void host32(unsigned char* p)
{
    std::uint32_t v = be32(p);
    std::memcpy(p, &v, 4);
}

// A zero-filled block of at least `minimum` bytes holding the chunk header
// and as much of its body as the file holds (never more than it claims).
char* copy_chunk(t_filehandle fh, const unsigned char* header, t_uint64 body, t_uint64 size, t_uint64 eof,
                 t_uint64 minimum, t_uint64* held)
{
    t_uint64 avail = eof > body ? std::min(size, eof - body) : 0;
    t_uint64 total = std::max(minimum, avail + 8);
    auto* block = reinterpret_cast<unsigned char*>(sysmem_newptrclear(static_cast<t_ptr_int>(total)));
    if (!block)
        return nullptr;
    std::memcpy(block, header, 8);
    if (avail && !read_exact(fh, block + 8, avail))
        avail = 0;
    *held = avail + 8;
    return reinterpret_cast<char*>(block);
}

void inst_tohost(unsigned char* c)
{
    host32(c + 4);
    for (int at : {14, 16, 18, 20})
        host16(c + at);
}

// Turns the marker count and each whole marker's id and position into host
// order; markers the chunk's bytes do not hold are dropped from the count.
void mark_tohost(unsigned char* c, t_uint64 held)
{
    host32(c + 4);
    if (held < 10) {
        std::memset(c + 8, 0, 2);
        return;
    }
    std::uint16_t promised = be16(c + 8);
    std::uint16_t whole = 0;
    t_uint64 at = 10;
    while (whole < promised && at + 7 <= held) {
        t_uint64 namelen = c[at + 6];
        t_uint64 next = at + 6 + 1 + namelen;
        next += (next - at) & 1;   // the text and its count byte padded to even
        if (next > held)
            break;
        host16(c + at);
        host32(c + at + 2);
        ++whole;
        at = next;
    }
    std::memcpy(c + 8, &whole, 2);
}

t_errorcode read_comm(t_filehandle fh, t_uint64 size, t_sf_parse* out)
{
    if (size < 18)   // no room for channels, frames, bits and rate
        return -1;
    unsigned char b[24] = {};
    if (!read_exact(fh, b, std::min<t_uint64>(size, sizeof b)))
        return -1;
    out->channels = static_cast<std::int16_t>(be16(b));
    long bits = be16(b + 6);
    out->samplesize = (bits + 7) >> 3;
    double rate = aiff_extended80ToDouble(b + 8);
    out->samplerate = rate >= 0 && rate < 2147483648.0 ? static_cast<long>(rate) : 0;
    out->encoding = SF_ENCODING_NONE;
    out->bigendian = 1;
    if (size <= 18)
        return 0;   // AIFF, or an AIFF-C chunk without a compression type: NONE
    if (size < 22)
        return -1;  // a compression type cut short
    std::uint32_t type = be32(b + 18);
    for (const auto& row : k_compression) {
        if (type == row.upper || type == row.lower) {
            out->encoding = row.encoding;
            if (row.samplesize)
                out->samplesize = row.samplesize;
            out->bigendian = row.bigendian;
            return 0;
        }
    }
    return -1;
}

}  // namespace

double aiff_extended80ToDouble(const unsigned char* b)
{
    if (!b)
        return 0.0;
    bool negative = (b[0] & 0x80) != 0;
    int exponent = ((b[0] & 0x7F) << 8) | b[1];
    std::uint32_t high = be32(b + 2);
    std::uint32_t low = be32(b + 6);
    double v;
    if (exponent == 0 && high == 0 && low == 0)
        v = 0.0;
    else if (exponent == 0x7FFF)
        v = 1.0;
    else
        v = std::ldexp(static_cast<double>(high), exponent - 16414) +
            std::ldexp(static_cast<double>(low), exponent - 16446);
    return negative ? -v : v;
}

t_errorcode aiff_parse(t_filehandle fh, t_sf_parse* out, long wantchunks)
{
    if (!out)
        return -1;
    *out = t_sf_parse{};
    t_uint64 eof = 0;
    if (!fh || sysfile_geteof_64(fh, &eof))
        return -1;
    const t_errorcode err = walk_chunks(
        fh, eof, false, fourcc("FORM"),
        [](std::uint32_t form) { return form == fourcc("AIFC") || form == fourcc("AIFF"); },
        [&](const unsigned char* header, std::uint32_t id, t_uint64 size, t_uint64 body) -> t_errorcode {
            if (id == fourcc("COMM")) {
                if (read_comm(fh, size, out))
                    return -1;
            } else if (id == fourcc("SSND")) {
                // the samples start after the offset and block size, and
                // after as many bytes again as the offset says
                unsigned char lead[8];
                if (size < 8)
                    return -1;
                if (!read_exact(fh, lead, 8))
                    return 0;   // the file ends here
                const t_uint64 offset = be32(lead);
                out->datasize = size - 8 > offset ? size - 8 - offset : 0;
                out->dataoffset = body + 8 + offset;
            } else if (id == fourcc("INST") && wantchunks && !out->inst) {
                t_uint64 held = 0;
                out->inst = copy_chunk(fh, header, body, size, eof, k_inst_min, &held);
                if (out->inst)
                    inst_tohost(reinterpret_cast<unsigned char*>(out->inst));
            } else if (id == fourcc("MARK") && wantchunks && !out->marks) {
                t_uint64 held = 0;
                out->marks = copy_chunk(fh, header, body, size, eof, k_mark_min, &held);
                if (out->marks)
                    mark_tohost(reinterpret_cast<unsigned char*>(out->marks), held);
            }
            return 0;
        });
    clamp_to_file(out, eof);
    return err;
}

t_errorcode aiff_getinfo(t_filehandle fh, t_soundfileinfo* info)
{
    t_sf_parse p;
    t_errorcode err = aiff_parse(fh, &p, 1);
    info_from_parse(p, info);
    info->bigendian = static_cast<t_int32>(p.bigendian);
    info->inst = p.inst;
    info->marks = p.marks;
    return err;
}
