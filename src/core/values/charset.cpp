// Text encodings: the "charset_converter" class on the C library's iconv (with
// the encoding names mapped to glibc's), UTF-8 validity, encoding guesses,
// character counting and stepping, and the Mac Roman helpers.
// A converter serves one thread at a time. The two process-wide Mac Roman
// converters are made on first use and shared under one mutex.
#include <iconv.h>

#include <climits>
#include <cstring>
#include <mutex>

#include "core/values/charset_internal.h"
#include "qor/qor_charset.h"
#include "qor/qor_class.h"
#include "qor/qor_legacy.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_types.h"
#include "core/object/prelude.h"

namespace {

using qor::as_method;


// The encoding symbols and the converter names they stand for, with the name
// glibc's iconv knows the encoding by.
struct Encoding {
    const char* symbol;
    const char* converter;
    const char* iconvname;
    // Null until setup() fills it in; find() compares this pointer and not the text.
    t_symbol* sym;
};

// "utf-16" without a byte order means big-endian here. Two rows need a different name for iconv:
// MS-ANSI opens as CP1252 and MACROMAN as MACINTOSH.
Encoding s_encodings[] = {
    {"utf-8", "UTF-8", "UTF-8", nullptr},
    {"utf-16", "UTF-16BE", "UTF-16BE", nullptr},
    {"utf-16be", "UTF-16BE", "UTF-16BE", nullptr},
    {"utf-16le", "UTF-16LE", "UTF-16LE", nullptr},
    {"iso-8859-1", "ISO-8859-1", "ISO-8859-1", nullptr},
    {"us-ascii", "US-ASCII", "US-ASCII", nullptr},
    {"ms-ansi", "MS-ANSI", "CP1252", nullptr},
    {"macroman", "MACROMAN", "MACINTOSH", nullptr},
    {"shift_jis", "SHIFT_JIS", "SHIFT_JIS", nullptr},
};

// Filled in by setup(), so a function that hands one of these out or compares with it has to call
// setup() first.
t_symbol* s_sym_utf8 = nullptr;
t_symbol* s_sym_utf16be = nullptr;
t_symbol* s_sym_utf16le = nullptr;
t_symbol* s_sym_macroman = nullptr;

// The C library's entry points, kept by charset_init.
using iconv_open_fn = iconv_t (*)(const char*, const char*);
using iconv_fn = size_t (*)(iconv_t, char**, size_t*, char**, size_t*);
using iconv_close_fn = int (*)(iconv_t);
iconv_open_fn s_iconv_open = nullptr;
iconv_fn s_iconv = nullptr;
iconv_close_fn s_iconv_close = nullptr;

std::once_flag s_once;
t_class* s_class = nullptr;

// Guards both slots below and is held through the conversion as well, because an iconv descriptor
// carries conversion state and can't serve two calls at once.
std::mutex s_mac_lock;
t_charset_converter* s_to_macroman = nullptr;
t_charset_converter* s_from_macroman = nullptr;

// Gives the class a free function with the signature it is registered with; the real work is in
// charset_converter_free.
void converter_free(void* x)
{
    charset_converter_free(static_cast<t_charset_converter*>(x));
}

void setup()
{
    // Runs once however many threads arrive, and late arrivals wait until it has finished. That
    // lets the entry points call setup() freely, even before charset_init.
    std::call_once(s_once, [] {
        for (Encoding& e : s_encodings)
            e.sym = gensym(e.symbol);
        s_sym_utf8 = QOR_CSYM(utf_8);
        s_sym_utf16be = QOR_CSYM(utf_16be);
        s_sym_utf16le = QOR_CSYM(utf_16le);
        s_sym_macroman = QOR_CSYM(macroman);
        s_iconv_open = &::iconv_open;
        s_iconv = &::iconv;
        s_iconv_close = &::iconv_close;
        t_class* c = class_new("charset_converter", as_method(charset_converter_new),
                               as_method(converter_free), sizeof(t_charset_converter),
                               nullptr, A_CANT, 0);
        // s_class stays null in this case and the once flag is still spent, so each later
        // charset_converter_new reports an error and returns null.
        if (!c)
            return;
        class_addmethod(c, as_method(charset_converter_convert), "convert", A_CANT, 0);
        class_register(QOR_CSYM(nobox), c);
        s_class = c;
    });
}

const Encoding* find(t_symbol* s)
{
    if (!s)
        return nullptr;
    for (const Encoding& e : s_encodings)
        if (e.sym == s)
            return &e;
    return nullptr;
}

// Converts with a cached Mac Roman converter, made on first use.
char* convert_cached(t_charset_converter** slot, t_symbol* from, t_symbol* to, const char* text, long length,
                     long* outlength)
{
    // Cleared before any check, so each failure path leaves a length of 0 beside the null result.
    if (outlength)
        *outlength = 0;
    if (!text)
        return nullptr;
    // A negative length means zero-terminated text, and the + 1 converts the terminator too: "abc"
    // is sent as 4 bytes, so the output ends in a zero of its own.
    long len = length < 0 ? static_cast<long>(std::strlen(text)) + 1 : length;
    std::lock_guard<std::mutex> lock(s_mac_lock);
    // A failed creation leaves the slot null, so the next call tries again. Once made, the
    // converter stays in its slot for later calls.
    if (!*slot)
        *slot = charset_converter_new(from, to);
    if (!*slot)
        return nullptr;
    char* out = nullptr;
    long outlen = 0;
    if (charset_converter_convert(*slot, text, len, &out, &outlen) != 0)
        return nullptr;
    if (outlength)
        *outlength = outlen;
    // The buffer now belongs to the caller, who releases it with sysmem_freeptr as convert_sym
    // does.
    return out;
}

// The symbol of a converted name (the conversion includes the terminating zero).
t_symbol* convert_sym(t_symbol* s, bool to_macroman)
{
    // Falls back to the original symbol whenever the conversion fails, so callers get a usable
    // symbol back in each case.
    long outlen = 0;
    char* out = to_macroman ? charset_utf8tomacroman(s->s_name, -1, &outlen)
                            : charset_macromantoutf8(s->s_name, -1, &outlen);
    if (!out)
        return s;
    t_symbol* r = s;
    // gensym reads up to a zero byte, so the buffer is used only when its last byte is known to be
    // one.
    if (outlen > 0 && out[outlen - 1] == 0)
        r = gensym(out);
    sysmem_freeptr(out);
    return r;
}

// Length of a UTF-8 sequence judged by its first byte. ASCII, stray continuation bytes (80 to BF),
// C0 and C1 (which could only start overlong forms) and F5 upwards (beyond U+10FFFF) all give 1,
// so the counting and stepping functions still move on by one byte over malformed text.
inline int lead_span(unsigned char c)
{
    if (c >= 0xC2 && c <= 0xDF)
        return 2;
    if (c >= 0xE0 && c <= 0xEF)
        return 3;
    if (c >= 0xF0 && c <= 0xF4)
        return 4;
    return 1;
}

}  // namespace

QOR_BEGIN_C

void charset_init(void)
{
    setup();
}

t_charset_converter* charset_converter_new(t_symbol* src, t_symbol* dst)
{
    setup();
    const Encoding* from = find(src);
    const Encoding* to = find(dst);
    if (!from || !to || !s_class) {
        qor_error("charset: could not create new converter (bad or no character set supplied)");
        return nullptr;
    }
    // iconv_open takes the target encoding first and the source second, the reverse of this
    // function's parameters.
    iconv_t cd = s_iconv_open(to->iconvname, from->iconvname);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        qor_error("charset: could not create new converter (error initializing converter)");
        return nullptr;
    }
    auto* x = static_cast<t_charset_converter*>(object_alloc(s_class));
    if (!x) {
        // No object owns the descriptor yet, so it has to be closed here or it would leak.
        s_iconv_close(cd);
        return nullptr;
    }
    x->c_handle = cd;
    // These point at the string literals in s_encodings, so the converter neither copies nor frees
    // them.
    x->c_from = from->converter;
    x->c_to = to->converter;
    return x;
}

void charset_converter_free(t_charset_converter* x)
{
    // Clearing the handle makes a second call do nothing, and charset_converter_convert refuses a
    // converter without one.
    if (x && x->c_handle) {
        s_iconv_close(static_cast<iconv_t>(x->c_handle));
        x->c_handle = nullptr;
    }
}

// Converts into an oversized staging buffer, then copies the result into a block of its exact
// size. On success the caller owns *out; on failure *out and *outbytes are left untouched. No
// terminator is added, so the output ends in a zero only if the input did.
t_errorcode charset_converter_convert(t_charset_converter* x, const char* in, long inbytes, char** out,
                                      long* outbytes)
{
    if (!x || !in || !out || !outbytes || !x->c_from || !x->c_to || !x->c_handle || inbytes <= 0)
        return QOR_ERR_GENERIC;
    // Keeps the multiplication by 4 below from overflowing.
    if (inbytes > LONG_MAX / 4)
        return QOR_ERR_GENERIC;
    // Four output bytes per input byte cover the worst growth among the listed encodings: a Mac
    // Roman byte can become three UTF-8 bytes, and an ASCII byte becomes two in UTF-16.
    const size_t room = static_cast<size_t>(inbytes) * 4;
    char* staging = sysmem_newptr(static_cast<t_ptr_int>(room));
    if (!staging) {
        qor_error("charset: memory error allocating temporary character buffer");
        return QOR_ERR_OUT_OF_MEM;
    }
    char* inp = const_cast<char*>(in);
    size_t inleft = static_cast<size_t>(inbytes);
    char* outp = staging;
    size_t outleft = room;
    size_t r = s_iconv(static_cast<iconv_t>(x->c_handle), &inp, &inleft, &outp, &outleft);
    // iconv returns (size_t)-1 on an error and otherwise the number of characters it converted
    // irreversibly. Testing for anything but 0 therefore rejects lossy conversions too, not just
    // malformed input.
    if (r != 0) {
        qor_error("charset: error %d converting character encodings", static_cast<int>(r));
        sysmem_freeptr(staging);
        return QOR_ERR_GENERIC;
    }
    size_t produced = room - outleft;
    // Asks for at least one byte, so a conversion that produced nothing still yields a real
    // pointer.
    char* result = sysmem_newptr(static_cast<t_ptr_int>(produced ? produced : 1));
    if (!result) {
        qor_error("charset: memory error allocating output character buffer");
        sysmem_freeptr(staging);
        return QOR_ERR_OUT_OF_MEM;
    }
    std::memcpy(result, staging, produced);
    sysmem_freeptr(staging);
    *out = result;
    *outbytes = static_cast<long>(produced);
    return QOR_ERR_NONE;
}

// One-shot conversion with a converter made and freed within the call. Unlike
// charset_converter_convert, it clears both outputs once the arguments are checked and makes sure
// the result ends in a zero byte, which *outbytes counts.
t_errorcode charset_convert(t_symbol* src, const char* in, long inbytes, t_symbol* dst, char** out, long* outbytes)
{
    if (!src || !in || !dst || !out || !outbytes)
        return QOR_ERR_GENERIC;
    *out = nullptr;
    *outbytes = 0;
    t_charset_converter* c = charset_converter_new(src, dst);
    if (!c)
        return QOR_ERR_GENERIC;
    char* result = nullptr;
    long len = 0;
    t_errorcode err = charset_converter_convert(c, in, inbytes, &result, &len);
    object_free(c);
    if (err)
        return err;
    // Converting "abc" with inbytes 3 to UTF-8 gives 3 bytes without a terminator, so the block is
    // regrown and the length becomes 4. With inbytes 4 the zero is already there and nothing is
    // added.
    if (len == 0 || result[len - 1] != 0) {
        char* grown = sysmem_newptr(len + 1);
        if (!grown) {
            sysmem_freeptr(result);
            return QOR_ERR_OUT_OF_MEM;
        }
        std::memcpy(grown, result, static_cast<size_t>(len));
        grown[len] = 0;
        sysmem_freeptr(result);
        result = grown;
        ++len;
    }
    *out = result;
    *outbytes = len;
    return QOR_ERR_NONE;
}

t_symbol* charset_encoding_checkvalid(t_symbol* encoding)
{
    setup();
    return find(encoding) ? encoding : nullptr;
}

// Returns 1 for valid text and 0 otherwise. A negative length means the text runs to its
// terminating zero; null text is reported as invalid, with *isascii set to 1.
long charset_isvalidutf8(const char* text, long length, char* isascii)
{
    if (isascii)
        *isascii = 1;
    if (!text)
        return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const long max = length < 0 ? 2147483647L : length;
    bool ascii = true;
    long valid = 1;
    long i = 0;
    while (i < max) {
        unsigned char c = s[i];
        if (c < 0x80) {
            if (c == 0) {
                // With a given length, a zero is accepted only as the last byte: "ab" and its zero
                // pass with length 3, but a zero with more bytes after it makes the text invalid.
                if (length >= 0 && i != max - 1)
                    valid = 0;
                break;
            }
            ++i;
            continue;
        }
        // Cleared before the sequence is checked, so a high byte counts as non-ASCII even in
        // malformed text. charset_macromantoutf8_sym depends on this.
        ascii = false;
        int span = lead_span(c);
        if (span == 1 || c < 0xC2) {
            valid = 0;
            break;
        }
        for (int k = 1; k < span; ++k) {
            // The length test comes first, so nothing past a given length is read. In
            // zero-terminated text the terminator is no continuation byte and stops the loop. E2
            // 82 with length 2 fails at k = 2.
            if (i + k >= max || (s[i + k] & 0xC0) != 0x80) {
                valid = 0;
                break;
            }
        }
        if (!valid)
            break;
        i += span;
    }
    if (isascii)
        *isascii = ascii ? 1 : 0;
    return valid;
}

// Tries the strictest test first: valid UTF-8, then a byte order mark, then the position of zero
// bytes, with Mac Roman as the fallback. The bytes 41 00 42 00 fail as UTF-8 because of the inner
// zero, and the pair 41 00 then points to little-endian UTF-16.
t_symbol* charset_whichencoding(const char* text, long length, char* isascii)
{
    setup();
    if (charset_isvalidutf8(text, length, isascii))
        return s_sym_utf8;
    // Also catches a negative length, for which the pair scan below would have no bound.
    if (!text || length <= 1)
        return s_sym_macroman;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    if (s[0] == 0xFE && s[1] == 0xFF)
        return s_sym_utf16be;
    if (s[0] == 0xFF && s[1] == 0xFE)
        return s_sym_utf16le;
    // The last tenth of the text isn't scanned, and for more than 40 bytes at least 10 are left
    // out. With length 50 the tenth is 5, raised to 10, so the last pair looked at starts at byte
    // 38.
    long margin = static_cast<long>(static_cast<double>(length) * 0.1);
    if (length > 40 && margin < 10)
        margin = 10;
    for (long i = 0; length - i > margin && i + 1 < length; i += 2) {
        unsigned char a = s[i], b = s[i + 1];
        if (a && !b)
            return s_sym_utf16le;
        if (!a && b)
            return s_sym_utf16be;
        // A pair of zeros is taken as the end of the text.
        if (!a && !b)
            break;
    }
    return s_sym_macroman;
}

// Counts characters up to the terminating zero, which is in neither count. C3 A9 61 gives 2
// characters and 3 bytes. Continuation bytes aren't checked, so malformed text still gets a count.
long charset_utf8_count(const char* text, long* bytecount)
{
    if (bytecount)
        *bytecount = 0;
    if (!text)
        return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    long chars = 0;
    long i = 0;
    while (s[i]) {
        int span = lead_span(s[i]);
        int k = 1;
        // Stops at a zero inside a cut-off sequence, so the scan can't step over the terminator.
        while (k < span && s[i + k])
            ++k;
        i += k;
        ++chars;
    }
    if (bytecount)
        *bytecount = i;
    return chars;
}

// Moves n characters forwards, stopping at the terminating zero, or -n characters backwards. The
// byte offset is relative to text, so it is negative after a backward move: from just past C3 A9,
// n = -1 gives -2.
char* charset_utf8_offset(char* text, long n, long* byteoffset)
{
    if (byteoffset)
        *byteoffset = 0;
    if (!text)
        return nullptr;
    auto* p = reinterpret_cast<unsigned char*>(text);
    if (n >= 0) {
        for (long step = 0; step < n && *p; ++step) {
            int span = lead_span(*p);
            int k = 1;
            while (k < span && p[k])
                ++k;
            p += k;
        }
    } else {
        // The caller keeps the steps within the text; at most 3 continuation
        // bytes are passed over per step.
        for (long step = 0; step < -n; ++step) {
            --p;
            for (int k = 0; k < 3 && (*p & 0xC0) == 0x80; ++k)
                --p;
        }
    }
    if (byteoffset)
        *byteoffset = static_cast<long>(reinterpret_cast<char*>(p) - text);
    return reinterpret_cast<char*>(p);
}

char* charset_utf8tomacroman(const char* text, long length, long* outlength)
{
    setup();
    return convert_cached(&s_to_macroman, s_sym_utf8, s_sym_macroman, text, length, outlength);
}

char* charset_macromantoutf8(const char* text, long length, long* outlength)
{
    setup();
    return convert_cached(&s_from_macroman, s_sym_macroman, s_sym_utf8, text, length, outlength);
}

t_symbol* charset_utf8tomacroman_sym(t_symbol* s)
{
    if (!s)
        return s;
    char ascii = 1;
    // Pure ASCII is the same in both encodings, and text that isn't valid UTF-8 can't be
    // converted, so both keep their symbol.
    if (!charset_isvalidutf8(s->s_name, -1, &ascii) || ascii)
        return s;
    return convert_sym(s, true);
}

t_symbol* charset_macromantoutf8_sym(t_symbol* s)
{
    if (!s)
        return s;
    char ascii = 1;
    // Only the ASCII answer matters: Mac Roman text with accents is seldom valid UTF-8, so the
    // return value is ignored.
    charset_isvalidutf8(s->s_name, -1, &ascii);
    if (ascii)
        return s;
    return convert_sym(s, false);
}

QOR_END_C
