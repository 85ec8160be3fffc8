// Sound-file header parsers and writers shared by the files of this folder:
// the result of a parse, the three parsers and writers, the GUID helpers of
// WAVE_FORMAT_EXTENSIBLE, and byte-order readers for header bytes.
// Pure functions over a file handle the caller owns: any thread.
#pragma once

#include <cstdint>

#include "core/object/internal_linkage.h"
#include "qor/qor_sndfile.h"

// What a parser found. Parsers clear it first; a chunk loop stops quietly at
// the end of the file or at a truncated chunk header.
struct t_sf_parse {
    t_uint64 dataoffset = 0;
    t_uint64 datasize = 0;
    long channels = 0;
    long samplerate = 0;
    long samplesize = 0;
    t_fourcc encoding = SF_ENCODING_NONE;
    long bigendian = 1;
    char* inst = nullptr;    // AIFF: a copy of "INST" when asked for
    char* marks = nullptr;   // AIFF: a copy of "MARK" when asked for
};

// A 16-byte GUID as stored in a file.
struct t_sf_guid {
    unsigned char bytes[16];
};

QOR_BEGIN_C

// Parsers: read from the handle's current position. 0, or -1 for a file of
// another kind or a header this program cannot describe. The AIFF parser
// copies "INST" and "MARK" only when wantchunks is non-zero; the copies are
// the caller's even when the parse fails.
QOR_INTERNAL t_errorcode aiff_parse(t_filehandle fh, t_sf_parse* out, long wantchunks);
QOR_INTERNAL t_errorcode au_parse(t_filehandle fh, t_sf_parse* out);
QOR_INTERNAL t_errorcode wave_parse(t_filehandle fh, t_sf_parse* out);

// The parsers' results copied into a description, byte order included.
QOR_INTERNAL t_errorcode aiff_getinfo(t_filehandle fh, t_soundfileinfo* info);
QOR_INTERNAL t_errorcode au_getinfo(t_filehandle fh, t_soundfileinfo* info);
QOR_INTERNAL t_errorcode wave_getinfo(t_filehandle fh, t_soundfileinfo* info);
QOR_INTERNAL t_errorcode soundfile_info(const char* name, short path, t_fourcc type, t_soundfileinfo* info);

// The 80-bit extended value as a double (an exponent of 0x7FFF gives ±1).
QOR_INTERNAL double aiff_extended80ToDouble(const unsigned char* bytes);

// Writers: a complete header at the handle's position. 0, -1 for values no
// header can hold (no channels, no sample size, sizes past 32 bits), or the
// write's error.
QOR_INTERNAL t_errorcode sf_aiff_writeheader(t_filehandle fh, t_uint64 datasize, long channels, long samplesize,
                                             long samplerate, t_fourcc encoding);
QOR_INTERNAL t_errorcode sf_au_writeheader(t_filehandle fh, t_uint64 datasize, long channels, long samplesize,
                                           long samplerate, t_fourcc encoding);
QOR_INTERNAL t_errorcode sf_wave_writeheader(t_filehandle fh, t_uint64 datasize, long channels, long samplesize,
                                             long samplerate, t_fourcc encoding);

QOR_INTERNAL long sf_au_encoding(t_fourcc encoding, long samplesize);
QOR_INTERNAL t_fourcc sf_aiff_samp2comptype(t_fourcc encoding);

QOR_INTERNAL long sf_guid_equal(const t_sf_guid* a, const t_sf_guid* b);
QOR_INTERNAL void sf_guid_assign(t_sf_guid* dst, const t_sf_guid* src);
QOR_INTERNAL void sf_guid_swapbyteorder(t_sf_guid* g);
QOR_INTERNAL void sf_guid_fixbyteorder(t_sf_guid* g);
// The SubFormat GUID of an encoding as a file stores it (PCM for NONE/UNSN).
QOR_INTERNAL void sf_guid_forencoding(t_fourcc encoding, t_sf_guid* g);

QOR_END_C

namespace qor::sf {

inline std::uint32_t be32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
inline std::uint16_t be16(const unsigned char* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline std::uint32_t le32(const unsigned char* p)
{
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}
inline std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>((p[1] << 8) | p[0]); }
inline void put_be32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
inline void put_be16(unsigned char* p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}
inline void put_le32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}
inline void put_le16(unsigned char* p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
constexpr std::uint32_t fourcc(const char (&s)[5])
{
    return (std::uint32_t(static_cast<unsigned char>(s[0])) << 24) |
           (std::uint32_t(static_cast<unsigned char>(s[1])) << 16) |
           (std::uint32_t(static_cast<unsigned char>(s[2])) << 8) | static_cast<unsigned char>(s[3]);
}

// Reads exactly n bytes; false at the end of the file or on an error.
bool read_exact(t_filehandle fh, void* buffer, t_uint64 n);
// Moves to an absolute position; false on an error.
bool seek_to(t_filehandle fh, t_uint64 pos);
t_uint64 position_of(t_filehandle fh);
// Writes the whole block: 0, the write's error, or -1 for a short write.
t_errorcode write_all(t_filehandle fh, const void* buffer, t_uint64 n);

// Walks the chunks of an "IFF"-style file from the handle's position up to
// eof: 8-byte headers (a big-endian id, a size in the byte order asked for),
// bodies padded to an even length. The `container` chunk is entered rather
// than skipped: `form_ok` judges its 4-byte type, and a refused type fails
// the walk. Every other chunk goes to `on_chunk(header, id, size, body)` and
// is then skipped, wherever `on_chunk` left the handle; a non-zero return
// fails the walk. 0 at the end of the file or at a truncated header.
template <class FormOk, class OnChunk>
t_errorcode walk_chunks(t_filehandle fh, t_uint64 eof, bool littleendian_sizes, std::uint32_t container,
                        FormOk&& form_ok, OnChunk&& on_chunk)
{
    for (;;) {
        t_uint64 pos = position_of(fh);
        unsigned char header[8];
        if (pos >= eof || !read_exact(fh, header, 8))
            break;
        std::uint32_t id = be32(header);
        t_uint64 size = littleendian_sizes ? le32(header + 4) : be32(header + 4);
        t_uint64 body = pos + 8;
        t_uint64 next = body + size + (size & 1);
        if (id == container) {
            unsigned char form[4];
            if (!read_exact(fh, form, 4))
                break;
            if (!form_ok(be32(form)))
                return -1;
            continue;   // the form's chunks follow
        }
        if (on_chunk(static_cast<const unsigned char*>(header), id, size, body))
            return -1;
        if (!seek_to(fh, next))
            break;
    }
    return 0;
}

// The samples a header promises lie within the file: a size past its end
// (a file cut short, or a size field left open while recording) is cut to the
// bytes there; an offset past the end holds none.
inline void clamp_to_file(t_sf_parse* out, t_uint64 eof)
{
    if (out->dataoffset >= eof)
        out->datasize = 0;
    else if (out->datasize > eof - out->dataoffset)
        out->datasize = eof - out->dataoffset;
}

// The common fields of a parse copied into a description; the byte order
// and the AIFF chunk copies are the caller's to set.
inline void info_from_parse(const t_sf_parse& p, t_soundfileinfo* info)
{
    info->dataoffset = p.dataoffset;
    info->datasize = p.datasize;
    info->channels = static_cast<t_int32>(p.channels);
    info->sr = static_cast<t_int32>(p.samplerate);
    info->samplesize = static_cast<t_uint64>(p.samplesize);
    info->encoding = p.encoding;
}

}  // namespace qor::sf
