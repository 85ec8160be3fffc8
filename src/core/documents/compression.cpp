// Compressed patcher text: deflate (zlib format, level 9) through the toolkit's
// compression streams, then the toolkit's memory-block text form, framed or
// headless; and back. Reading is driven by text from anywhere (clipboard, mail,
// files), so every size taken from it is bounded before anything is allocated.
// Any thread; no shared state.
#include "qor/qor_compression.h"

#include <juce_core/juce_core.h>

#include <climits>
#include <cstring>
#include <string>

#include "qor/qor_sysmem.h"

namespace {

constexpr char k_alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
constexpr const char* k_open_line = "<pre><code>";
constexpr const char* k_close_line = "</code></pre>";
constexpr t_ptr_int k_grow_step = 32768;
constexpr t_ptr_int k_min_room = 1024;
// Running counts stay 32-bit: inflation stops before the output passes this.
constexpr t_ptr_int k_max_output = INT32_MAX - k_grow_step;

// 6-bit value of an alphabet character, or -1.
int sixbit_value(unsigned char c)
{
    if (c == '.')
        return 0;
    if (c >= 'A' && c <= 'Z')
        return 1 + (c - 'A');
    if (c >= 'a' && c <= 'z')
        return 27 + (c - 'a');
    if (c >= '0' && c <= '9')
        return 53 + (c - '0');
    if (c == '+')
        return 63;
    return -1;
}

bool in_alphabet(unsigned char c)
{
    return sixbit_value(c) >= 0;
}

// The payload bytes deflated and written in the memory-block text form.
std::string encode_payload(const char* bytes, t_int32 count)
{
    juce::MemoryOutputStream sink;
    {
        juce::GZIPCompressorOutputStream deflater(sink, 9);
        if (count > 0)
            deflater.write(bytes, static_cast<size_t>(count));
        deflater.flush();
    }
    return sink.getMemoryBlock().toBase64Encoding().toStdString();
}

// Decodes the memory-block text form: the decimal size before the first full
// stop, then 6 bits per alphabet character, little-endian. The block is never
// larger than the characters can fill: a bigger declared size only promises
// zero bytes, and taking it at its word would let a short text ask for gigabytes.
juce::MemoryBlock decode_payload(const char* text, size_t length)
{
    juce::MemoryBlock block;
    const char* dot = static_cast<const char*>(std::memchr(text, '.', length));
    if (!dot)
        return block;
    t_uint64 declared = 0;
    for (const char* p = text; p < dot && *p >= '0' && *p <= '9'; ++p) {
        declared = declared * 10 + static_cast<t_uint64>(*p - '0');
        if (declared > UINT32_MAX)
            declared = UINT32_MAX;
    }
    const char* chars = dot + 1;
    const size_t nchars = length - static_cast<size_t>(chars - text);
    size_t usable = 0;
    for (size_t i = 0; i < nchars; ++i)
        usable += in_alphabet(static_cast<unsigned char>(chars[i])) ? 1 : 0;
    const t_uint64 fillable = (static_cast<t_uint64>(usable) * 6 + 7) / 8;
    const size_t size = static_cast<size_t>(declared < fillable ? declared : fillable);
    if (size == 0)
        return block;
    block.setSize(size, true);
    auto* out = static_cast<unsigned char*>(block.getData());
    size_t bit = 0;
    const size_t total_bits = size * 8;
    for (size_t i = 0; i < nchars && bit < total_bits; ++i) {
        const int v = sixbit_value(static_cast<unsigned char>(chars[i]));
        if (v < 0)
            continue;   // not in the alphabet: consumes no bits
        for (int b = 0; b < 6 && bit < total_bits; ++b, ++bit)
            if (v & (1 << b))
                out[bit >> 3] |= static_cast<unsigned char>(1u << (bit & 7));
    }
    return block;
}

// Inflates the block into the handle and terminates it. Output stops at the end
// of the stream, at damage (what came before stays) or at the 32-bit limit.
t_errorcode inflate_into(const juce::MemoryBlock& block, t_handle h)
{
    juce::MemoryInputStream source(block, false);
    juce::GZIPDecompressorInputStream inflater(source);
    t_ptr_int used = 0;
    t_ptr_int size = 0;
    if (sysmem_resizehandle(h, 0) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    while (block.getSize() > 0 && !inflater.isExhausted() && used < k_max_output) {
        if (size - used < k_min_room) {
            if (sysmem_resizehandle(h, size + k_grow_step) != QOR_ERR_NONE)
                break;
            size += k_grow_step;
        }
        const int n = inflater.read(*h + used, static_cast<int>(size - used));
        if (n <= 0)
            break;
        used += n;
    }
    sysmem_resizehandle(h, used);
    sysmem_nullterminatehandle(h);
    return QOR_ERR_NONE;
}

// Copies the alphabet characters of text[from, until) into a new working copy
// and inflates them into the handle. `stop_at_end_marker`: a hyphen that starts
// the end marker ends the copy.
t_errorcode decode_region(const char* text, t_ptr_int from, t_ptr_int until, bool stop_at_end_marker, t_int32 length,
                          t_handle h)
{
    char* copy = sysmem_newptr(static_cast<t_ptr_int>(length) + 1);
    if (!copy)
        return QOR_ERR_GENERIC;
    t_ptr_int n = 0;
    for (t_ptr_int i = from; i < until && text[i]; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '-' && stop_at_end_marker &&
            std::memcmp(text + i, COMPRESSION_END_MARKER, COMPRESSION_MARKER_LENGTH) == 0)
            break;
        if (in_alphabet(c))
            copy[n++] = static_cast<char>(c);
    }
    copy[n] = 0;
    const juce::MemoryBlock block = decode_payload(copy, static_cast<size_t>(n));
    sysmem_freeptr(copy);
    return inflate_into(block, h);
}

// Index of the begin marker, or -1: searched before the first zero byte and
// only where the marker ends before the last character of the text.
t_ptr_int find_begin_marker(const char* text, t_int32 length)
{
    if (!text)
        return -1;
    const t_ptr_int last = static_cast<t_ptr_int>(length) - COMPRESSION_MARKER_LENGTH;
    for (t_ptr_int i = 0; i < last && text[i]; ++i)
        if (text[i] == '-' && std::memcmp(text + i, COMPRESSION_BEGIN_MARKER, COMPRESSION_MARKER_LENGTH) == 0)
            return i;
    return -1;
}

// Copies text into the handle resized to `size` bytes (zero-filled past the text).
t_errorcode fill_handle(t_handle h, t_ptr_int size, const std::string& text)
{
    if (sysmem_resizehandle(h, size) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    std::memset(*h, 0, static_cast<size_t>(size));
    std::memcpy(*h, text.data(), text.size());
    return QOR_ERR_NONE;
}

bool bad_input(const char* bytes, t_int32 count, t_handle h)
{
    return !h || count < 0 || (!bytes && count > 0);
}

}  // namespace

QOR_BEGIN_C

t_errorcode compression_compressjson(const char* bytes, t_int32 count, t_handle h)
{
    if (bad_input(bytes, count, h))
        return QOR_ERR_GENERIC;
    const std::string payload = encode_payload(bytes, count);
    const t_ptr_int len = static_cast<t_ptr_int>(payload.size());
    std::string text;
    text.reserve(payload.size() + payload.size() / COMPRESSION_LINE_LENGTH + 110);
    text += k_open_line;
    text += '\r';
    text += COMPRESSION_BEGIN_MARKER;
    text += '\r';
    for (size_t at = 0; at < payload.size(); at += COMPRESSION_LINE_LENGTH) {
        text.append(payload, at, COMPRESSION_LINE_LENGTH);
        text += '\r';
    }
    text += COMPRESSION_END_MARKER;
    text += '\r';
    text += k_close_line;
    text += '\r';
    return fill_handle(h, len + 115 + (len + 12) / COMPRESSION_LINE_LENGTH, text);
}

t_errorcode compression_compressjson_headless(const char* bytes, t_int32 count, t_handle h)
{
    if (bad_input(bytes, count, h))
        return QOR_ERR_GENERIC;
    const std::string payload = encode_payload(bytes, count);
    const t_ptr_int len = static_cast<t_ptr_int>(payload.size());
    return fill_handle(h, len + 11 + len / COMPRESSION_LINE_LENGTH, payload);
}

long compression_istextcompressedjson(const char* text, t_int32 length)
{
    return find_begin_marker(text, length) >= 0 ? 1 : 0;
}

t_errorcode compression_decompressjson(const char* text, t_int32 length, t_handle h)
{
    if (!h)
        return QOR_ERR_GENERIC;
    const t_ptr_int at = find_begin_marker(text, length);
    if (at < 0)
        return QOR_ERR_GENERIC;
    // The copy ends at the first index beyond length - 38.
    const t_ptr_int until = static_cast<t_ptr_int>(length) - COMPRESSION_MARKER_LENGTH + 1;
    return decode_region(text, at + COMPRESSION_MARKER_LENGTH, until, true, length, h);
}

t_errorcode compression_decompressjson_headless(const char* text, t_int32 length, t_handle h)
{
    if (!h || !text || length < 0)
        return QOR_ERR_GENERIC;
    return decode_region(text, 0, length, false, length, h);
}

QOR_END_C
