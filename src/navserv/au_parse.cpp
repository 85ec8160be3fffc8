// The NeXT/Sun AU header reader: a fixed 24-byte big-endian header.
// Any thread.
#include "navserv/sndfile_internal.h"

using namespace qor::sf;

namespace {

struct AuEncodingRow {
    std::uint32_t code;
    t_fourcc encoding;
    long samplesize;
};
constexpr AuEncodingRow k_au_encodings[] = {
    {1, SF_ENCODING_ULAW, 1}, {2, SF_ENCODING_NONE, 1}, {3, SF_ENCODING_NONE, 2}, {4, SF_ENCODING_NONE, 3},
    {5, SF_ENCODING_NONE, 4}, {6, SF_ENCODING_FL32, 4}, {7, SF_ENCODING_FL64, 8},
};

}  // namespace

t_errorcode au_parse(t_filehandle fh, t_sf_parse* out)
{
    if (!out)
        return -1;
    *out = t_sf_parse{};
    unsigned char h[24];
    t_uint64 eof = 0;
    if (!fh || sysfile_geteof_64(fh, &eof) || !read_exact(fh, h, sizeof h) || be32(h) != fourcc(".snd"))
        return -1;
    out->dataoffset = be32(h + 4);
    out->datasize = be32(h + 8);
    if (out->datasize == 0xFFFFFFFFu)   // size not given: the rest of the file
        out->datasize = eof > out->dataoffset ? eof - out->dataoffset : 0;
    std::uint32_t code = be32(h + 12);
    std::uint32_t rate = be32(h + 16);
    std::uint32_t channels = be32(h + 20);
    // A rate or channel count above 0x7FFFFFFF becomes 0 rather than a negative number where long
    // is 32 bits. soundfile_info refuses zero channels but lets a zero rate through.
    out->samplerate = rate <= 0x7FFFFFFFu ? static_cast<long>(rate) : 0;
    out->channels = channels <= 0x7FFFFFFFu ? static_cast<long>(channels) : 0;
    out->bigendian = 1;
    // A code with no row leaves samplesize at 0 while the parse still returns 0; soundfile_info
    // then fails on the zero sample size.
    for (const auto& row : k_au_encodings) {
        if (row.code == code) {
            out->encoding = row.encoding;
            out->samplesize = row.samplesize;
        }
    }
    // Needs the offset and the final size: in a 1000-byte file, offset 24 with a stated size of
    // 5000 is cut to 976.
    clamp_to_file(out, eof);
    return 0;
}

t_errorcode au_getinfo(t_filehandle fh, t_soundfileinfo* info)
{
    t_sf_parse p;
    t_errorcode err = au_parse(fh, &p);
    info_from_parse(p, info);
    info->bigendian = 1;
    return err;
}
