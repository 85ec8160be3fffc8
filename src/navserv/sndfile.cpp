// Sound-file header writers (AIFF and AIFF-C, AU, WAVE with its
// WAVE_FORMAT_EXTENSIBLE variant for more than two channels), the exported
// sndfile_writeheader, the encoding and GUID helpers, and the exact reads and
// writes the parsers and writers share.
// Any thread. A writer builds the whole header in memory and writes it in
// one call: values no header field can hold are refused before anything is
// written, and a failed or short write is reported.
#include <algorithm>
#include <cstring>

#include "navserv/sndfile_internal.h"
#include "qor/qor_byteorder.h"

using namespace qor::sf;

namespace qor::sf {

bool read_exact(t_filehandle fh, void* buffer, t_uint64 n)
{
    // count goes in as the request and comes back as the amount read, so a short read that reports
    // no error still gives false.
    t_uint64 count = n;
    return sysfile_read_64(fh, &count, buffer) == 0 && count == n;
}

bool seek_to(t_filehandle fh, t_uint64 pos)
{
    return sysfile_setpos_64(fh, SYSFILE_FROMSTART, static_cast<t_int64>(pos)) == 0;
}

t_uint64 position_of(t_filehandle fh)
{
    t_uint64 pos = 0;
    // The all-ones value on failure is at or past any eof, so walk_chunks ends its loop instead of
    // reading from an unknown place.
    return sysfile_getpos_64(fh, &pos) == 0 ? pos : ~t_uint64(0);
}

t_errorcode write_all(t_filehandle fh, const void* buffer, t_uint64 n)
{
    t_uint64 count = n;
    t_errorcode err = sysfile_write_64(fh, &count, buffer);
    if (err)
        return err;
    return count == n ? 0 : -1;
}

}  // namespace qor::sf

namespace {

constexpr t_uint64 k_max32 = 0xFFFFFFFFu;
constexpr std::uint32_t k_aifc_version1 = 0xA2805140u;

// Channels and sample size a header can describe, and a data size that fits
// with the header's own bytes in its 32-bit size fields.
bool header_fits(t_uint64 datasize, long channels, long samplesize, long samplerate, t_uint64 overhead)
{
    // The overhead is taken from the limit, not added to datasize, so a huge datasize cannot wrap
    // round and pass. With an overhead of 46 the largest size accepted is 4294967249.
    return channels > 0 && channels <= 0xFFFF && samplesize > 0 && samplesize <= 8 && samplerate >= 0 &&
           datasize <= k_max32 - overhead;
}

}  // namespace

// The codes mirror k_au_encodings in the AU parser. FL32, FL64 and ULAW settle the code whatever
// the width; linear samples go by bytes per sample, so 3-byte samples give 4.
long sf_au_encoding(t_fourcc encoding, long samplesize)
{
    switch (encoding) {
    case SF_ENCODING_FL32: return 6;
    case SF_ENCODING_FL64: return 7;
    case SF_ENCODING_ULAW: return 1;
    default: break;
    }
    switch (samplesize) {
    case 1: return 2;
    case 3: return 4;
    case 4: return 5;
    default: return 3;
    }
}

// The lower-case types match the second column of the AIFF parser's compression table, so a header
// written with them reads back to the same encoding.
t_fourcc sf_aiff_samp2comptype(t_fourcc encoding)
{
    switch (encoding) {
    case SF_ENCODING_ALAW: return fourcc("alaw");
    case SF_ENCODING_FL32: return fourcc("fl32");
    case SF_ENCODING_FL64: return fourcc("fl64");
    case SF_ENCODING_ULAW: return fourcc("ulaw");
    default: return encoding;
    }
}

long sf_guid_equal(const t_sf_guid* a, const t_sf_guid* b)
{
    return a && b && std::memcmp(a->bytes, b->bytes, 16) == 0;
}

void sf_guid_assign(t_sf_guid* dst, const t_sf_guid* src)
{
    if (dst && src)
        std::memcpy(dst->bytes, src->bytes, 16);
}

// Reverses bytes 0 to 3 and swaps the pairs 4-5 and 6-7; the last eight bytes have no byte order
// and stay. A second call restores the original.
void sf_guid_swapbyteorder(t_sf_guid* g)
{
    if (!g)
        return;
    std::swap(g->bytes[0], g->bytes[3]);
    std::swap(g->bytes[1], g->bytes[2]);
    std::swap(g->bytes[4], g->bytes[5]);
    std::swap(g->bytes[6], g->bytes[7]);
}

// Nothing to do: t_sf_guid holds plain bytes in file order, so no host-order fields need
// converting.
void sf_guid_fixbyteorder(t_sf_guid*) {}

// g must not be null. Both float widths give the same GUID, so a reader needs the sample size to
// tell them apart, as float_encoding in the WAVE parser does.
void sf_guid_forencoding(t_fourcc encoding, t_sf_guid* g)
{
    static constexpr unsigned char tail[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                             0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    unsigned char x = 1;   // PCM
    if (encoding == SF_ENCODING_FL32 || encoding == SF_ENCODING_FL64)
        x = 3;
    else if (encoding == SF_ENCODING_ALAW)
        x = 6;
    else if (encoding == SF_ENCODING_ULAW)
        x = 7;
    g->bytes[0] = x;
    g->bytes[1] = 0;
    std::memcpy(g->bytes + 2, tail, sizeof tail);
}

t_errorcode sf_aiff_writeheader(t_filehandle fh, t_uint64 datasize, long channels, long samplesize, long samplerate,
                                t_fourcc encoding)
{
    // Plain AIFF has no field for a compression type, so any encoding but NONE takes the AIFF-C
    // form.
    const bool aifc = encoding != SF_ENCODING_NONE;
    // Bytes the FORM size counts besides the samples: 4 for the type, 26 for COMM and 16 for SSND
    // make 46; AIFF-C adds 12 for FVER and 6 more in COMM, making 64.
    if (!fh || !header_fits(datasize, channels, samplesize, samplerate, aifc ? 64 : 46))
        return -1;
    // 72 is the AIFF-C total, 64 plus the 8-byte FORM header, and is filled exactly; a new field
    // needs a larger buffer and new overhead figures.
    unsigned char h[72] = {};
    unsigned char* p = h;
    // Each helper writes at p and moves it on, so the order of the calls is the layout of the
    // file.
    auto id = [&p](const char (&s)[5]) { put_be32(p, fourcc(s)); p += 4; };
    auto u32 = [&p](std::uint32_t v) { put_be32(p, v); p += 4; };
    auto u16 = [&p](std::uint16_t v) { put_be16(p, v); p += 2; };
    id("FORM");
    u32(static_cast<std::uint32_t>(datasize + (aifc ? 64 : 46)));
    aifc ? id("AIFC") : id("AIFF");
    if (aifc) {
        id("FVER");
        u32(4);
        u32(k_aifc_version1);
    }
    id("COMM");
    u32(aifc ? 24 : 18);
    u16(static_cast<std::uint16_t>(channels));
    // header_fits has ruled out a zero divisor. A partial last frame is dropped: 1000 bytes of 2
    // channels at 3 bytes give 166 frames.
    u32(static_cast<std::uint32_t>(datasize / (static_cast<t_uint64>(channels) * samplesize)));
    // µ-law and A-law carry the width they decode to; other encodings their
    // stored width, which readers use to size the samples.
    bool companded = encoding == SF_ENCODING_ULAW || encoding == SF_ENCODING_ALAW;
    u16(static_cast<std::uint16_t>(companded ? 16 : samplesize * 8));
    double_to_ieee_80(static_cast<double>(samplerate), p);
    // The 80-bit rate is written without moving p, so its ten bytes are stepped over here.
    p += 10;
    if (aifc) {
        u32(sf_aiff_samp2comptype(encoding));
        u16(0);   // an empty name: its count byte and the pad byte
    }
    id("SSND");
    u32(static_cast<std::uint32_t>(datasize + 8));
    // A zero offset puts the samples right after this header, where aiff_parse will look for them;
    // the second zero is the block size.
    u32(0);
    u32(0);
    return write_all(fh, h, static_cast<t_uint64>(p - h));
}

t_errorcode sf_au_writeheader(t_filehandle fh, t_uint64 datasize, long channels, long samplesize, long samplerate,
                              t_fourcc encoding)
{
    // No overhead, because the AU size field counts only the samples.
    if (!fh || !header_fits(datasize, channels, samplesize, samplerate, 0))
        return -1;
    unsigned char h[24];
    put_be32(h, fourcc(".snd"));
    put_be32(h + 4, 24);
    put_be32(h + 8, static_cast<std::uint32_t>(datasize));
    put_be32(h + 12, static_cast<std::uint32_t>(sf_au_encoding(encoding, samplesize)));
    put_be32(h + 16, static_cast<std::uint32_t>(samplerate));
    put_be32(h + 20, static_cast<std::uint32_t>(channels));
    return write_all(fh, h, sizeof h);
}

t_errorcode sf_wave_writeheader(t_filehandle fh, t_uint64 datasize, long channels, long samplesize, long samplerate,
                                t_fourcc encoding)
{
    const bool extensible = channels > 2;
    if (!fh || !header_fits(datasize, channels, samplesize, samplerate, extensible ? 60 : 40))
        return -1;
    const t_uint64 align = static_cast<t_uint64>(samplesize) * channels;
    // Width limits alone are not enough: 8192 channels of 8 bytes pass header_fits, yet their
    // align of 65536 does not fit its 16-bit field.
    const t_uint64 rate_bytes = align * static_cast<t_uint64>(samplerate);
    if (align > 0xFFFF || rate_bytes > k_max32)
        return -1;
    unsigned char h[68] = {};
    unsigned char* p = h;
    auto id = [&p](const char (&s)[5]) { put_be32(p, fourcc(s)); p += 4; };
    auto u32 = [&p](std::uint32_t v) { put_le32(p, v); p += 4; };
    auto u16 = [&p](std::uint16_t v) { put_le16(p, v); p += 2; };
    id("RIFF");
    u32(static_cast<std::uint32_t>(datasize + (extensible ? 60 : 40)));
    id("WAVE");
    id("fmt ");
    // The 40 bytes are 16 common ones, a 2-byte extension size and its 22 bytes; the short form
    // ends after 4 zero bytes, giving 20.
    u32(extensible ? 40 : 20);
    std::uint16_t tag = 1;
    if (encoding == SF_ENCODING_ALAW)
        tag = 6;
    else if (encoding == SF_ENCODING_FL32 || encoding == SF_ENCODING_FL64)
        tag = 3;
    else if (encoding == SF_ENCODING_ULAW)
        tag = 7;
    // In the extensible form the real encoding travels in the GUID below, which read_fmt looks up
    // at byte 24 of the chunk.
    u16(extensible ? 0xFFFE : tag);
    u16(static_cast<std::uint16_t>(channels));
    u32(static_cast<std::uint32_t>(samplerate));
    u32(static_cast<std::uint32_t>(rate_bytes));
    u16(static_cast<std::uint16_t>(align));
    u16(static_cast<std::uint16_t>(samplesize * 8));
    if (extensible) {
        u16(22);
        u16(static_cast<std::uint16_t>(samplesize * 8));
        // One bit per channel from the lowest up, so 6 channels give 0x3F. From 32 on all bits are
        // set, since shifting a 32-bit value by 32 is undefined.
        u32(channels >= 32 ? 0xFFFFFFFFu : (std::uint32_t(1) << channels) - 1);
        t_sf_guid g;
        sf_guid_forencoding(encoding, &g);
        std::memcpy(p, g.bytes, 16);
        p += 16;
    } else {
        u16(0);   // extension size
        // Fills the chunk to the 20 bytes its size states; without it "data" would start two bytes
        // early.
        u16(0);
    }
    id("data");
    u32(static_cast<std::uint32_t>(datasize));
    return write_all(fh, h, static_cast<t_uint64>(p - h));
}

t_errorcode sndfile_writeheader(t_filehandle fh, t_fourcc format, t_uint64 datasize, long channels, long samplesize,
                                long samplerate, t_fourcc encoding)
{
    // AIFF-C has no case of its own: SF_TYPE_AIFF with an encoding other than NONE produces it. A
    // type without a case returns -1 with nothing written.
    switch (format) {
    case SF_TYPE_AIFF: return sf_aiff_writeheader(fh, datasize, channels, samplesize, samplerate, encoding);
    case SF_TYPE_WAVE: return sf_wave_writeheader(fh, datasize, channels, samplesize, samplerate, encoding);
    case SF_TYPE_ULAW: return sf_au_writeheader(fh, datasize, channels, samplesize, samplerate, encoding);
    default: return -1;
    }
}
