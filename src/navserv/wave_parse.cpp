// The RIFF WAVE header reader: little-endian chunks after a "RIFF" of type
// "WAVE"; "fmt " gives the format (WAVE_FORMAT_EXTENSIBLE included), "data"
// the samples. A "fmt " chunk too short for the fields read fails the file
// rather than be read with bytes it does not hold.
// Any thread.
#include <algorithm>
#include <cstring>

#include "navserv/sndfile_internal.h"
#include "qor/qor_post.h"

using namespace qor::sf;

namespace {

constexpr t_uint64 k_fmt_max = 44;
constexpr t_uint64 k_fmt_min = 16;
constexpr t_uint64 k_fmt_extensible_min = 40;

constexpr std::uint16_t k_tag_pcm = 1, k_tag_float = 3, k_tag_alaw = 6, k_tag_ulaw = 7, k_tag_extensible = 0xFFFE;

t_fourcc pcm_encoding(long samplesize) { return samplesize == 1 ? SF_ENCODING_UNSN : SF_ENCODING_NONE; }
t_fourcc float_encoding(long samplesize) { return samplesize == 8 ? SF_ENCODING_FL64 : SF_ENCODING_FL32; }

// The encoding a SubFormat names, as stored or with its first three fields
// byte-reversed; '????' when it names none of the four.
t_fourcc subformat_encoding(const unsigned char* bytes, long samplesize)
{
    t_sf_guid read;
    std::memcpy(read.bytes, bytes, 16);
    for (int pass = 0; pass < 2; ++pass) {
        for (t_fourcc enc : {SF_ENCODING_NONE, SF_ENCODING_FL32, SF_ENCODING_ALAW, SF_ENCODING_ULAW}) {
            t_sf_guid known;
            sf_guid_forencoding(enc, &known);
            if (sf_guid_equal(&read, &known))
                return enc == SF_ENCODING_NONE ? pcm_encoding(samplesize)
                       : enc == SF_ENCODING_FL32 ? float_encoding(samplesize)
                                                 : enc;
        }
        sf_guid_swapbyteorder(&read);
    }
    return SF_ENCODING_UNKNOWN;
}

t_errorcode read_fmt(t_filehandle fh, t_uint64 size, t_sf_parse* out)
{
    if (size > k_fmt_max || size < k_fmt_min)
        return -1;
    unsigned char b[k_fmt_max];
    if (!read_exact(fh, b, size))
        return -1;
    std::uint16_t tag = le16(b);
    out->channels = le16(b + 2);
    out->samplerate = static_cast<long>(std::min<std::uint32_t>(le32(b + 4), 0x7FFFFFFFu));
    out->samplesize = (le16(b + 14) + 7) >> 3;
    switch (tag) {
    case k_tag_pcm: out->encoding = pcm_encoding(out->samplesize); break;
    case k_tag_float: out->encoding = float_encoding(out->samplesize); break;
    case k_tag_alaw: out->encoding = SF_ENCODING_ALAW; break;
    case k_tag_ulaw: out->encoding = SF_ENCODING_ULAW; break;
    case k_tag_extensible:
        if (size < k_fmt_extensible_min)
            return -1;
        out->encoding = subformat_encoding(b + 24, out->samplesize);
        break;
    default:
        post("wave_parse: unknown WAVE_FORMAT_EXTENSIBLE SubFormat");
        out->encoding = SF_ENCODING_UNKNOWN;
        break;
    }
    return 0;
}

}  // namespace

t_errorcode wave_parse(t_filehandle fh, t_sf_parse* out)
{
    if (!out)
        return -1;
    *out = t_sf_parse{};
    out->bigendian = 0;
    t_uint64 eof = 0;
    if (!fh || sysfile_geteof_64(fh, &eof))
        return -1;
    const t_errorcode err = walk_chunks(
        fh, eof, true, fourcc("RIFF"), [](std::uint32_t form) { return form == fourcc("WAVE"); },
        [&](const unsigned char*, std::uint32_t id, t_uint64 size, t_uint64 body) -> t_errorcode {
            if (id == fourcc("fmt ")) {
                if (read_fmt(fh, size, out))
                    return -1;
            } else if (id == fourcc("data")) {
                out->datasize = size;
                out->dataoffset = body;
            }
            return 0;
        });
    clamp_to_file(out, eof);
    return err;
}

t_errorcode wave_getinfo(t_filehandle fh, t_soundfileinfo* info)
{
    t_sf_parse p;
    t_errorcode err = wave_parse(fh, &p);
    info_from_parse(p, info);
    info->bigendian = 0;
    return err;
}
