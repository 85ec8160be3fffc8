// UTF-8 <-> UTF-16 conversion and normalisation form C, on ICU. The string
// values stand in for the platform strings of qorstring_conform_cfstring.
// Any thread: ICU's converters and its NFC instance are thread-safe.
#include "qor/qor_post.h"
#include "qor/qor_sysmem.h"
#include "system/unicodeUtils.h"

#include <cstdlib>
#include <cstring>

#include <unicode/unorm2.h>
#include <unicode/ustring.h>


// Holds a counted UTF-16 string that the conversions in both directions pass through. UTF-8 input
// is decoded into it and its units are copied out; UTF-16 input is copied into it, normalised to
// form C and encoded as UTF-8. The string and its units come from malloc and go back through
// qor_ustring_free, while the texts handed to callers are sysmem blocks.
struct qor_ustring {
    UChar* units;
    int32_t length;
};

namespace {

// Keeps the UTF-8 size within int32_t: 536870911 units * 3 + 1 = 1610612734, below 2147483647.
constexpr int32_t k_max_units = INT32_MAX / 4;

// Takes ownership of units even on failure, so callers return the result without any cleanup.
t_qor_ustring* wrap(UChar* units, int32_t length)
{
    auto* s = static_cast<t_qor_ustring*>(std::malloc(sizeof(t_qor_ustring)));
    if (!s) {
        std::free(units);
        return nullptr;
    }
    s->units = units;
    s->length = length;
    return s;
}

// A zero-terminated UTF-8 text in form C of the string, in a new memory-layer
// block of 3 bytes per unit plus one; null when ICU or memory fails.
char* to_nfc_utf8(const UChar* src, int32_t n, long* blocksize)
{
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&err);
    UChar* norm = nullptr;
    int32_t normlen = 0;
    if (U_SUCCESS(err)) {
        // This first pass only measures: with no destination, ICU reports an overflow and gives
        // the needed length. The error must be reset before the second pass, because ICU functions
        // return at once when handed a failed code.
        normlen = unorm2_normalize(nfc, src, n, nullptr, 0, &err);
        if (err == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(err)) {
            err = U_ZERO_ERROR;
            norm = static_cast<UChar*>(std::malloc((static_cast<size_t>(normlen) + 1) * sizeof(UChar)));
            if (norm)
                normlen = unorm2_normalize(nfc, src, n, norm, normlen + 1, &err);
            if (!norm || U_FAILURE(err)) {
                std::free(norm);
                norm = nullptr;
            }
        }
    }
    const UChar* from = norm ? norm : src;   // unnormalised when ICU refused
    int32_t fromlen = norm ? normlen : n;
    if (fromlen > k_max_units) {
        std::free(norm);
        return nullptr;
    }
    // A UTF-16 unit needs at most 3 bytes in UTF-8, and a surrogate pair needs 4 for its two
    // units. One unit U+00E9 gives a block of 4 bytes, of which 2 hold text and 1 the terminator;
    // blocksize reports the 4.
    long size = static_cast<long>(fromlen) * 3 + 1;
    char* out = sysmem_newptr(size);
    if (out) {
        err = U_ZERO_ERROR;
        int32_t written = 0;
        // An unpaired surrogate becomes U+FFFD instead of failing the call; that takes 3 bytes, so
        // the size still holds.
        u_strToUTF8WithSub(out, static_cast<int32_t>(size), &written, from, fromlen, 0xFFFD, nullptr, &err);
        if (U_FAILURE(err) || written >= size) {
            sysmem_freeptr(out);
            out = nullptr;
        } else {
            out[written] = 0;
        }
    }
    std::free(norm);
    if (out && blocksize)
        *blocksize = size;
    return out;
}

// Gives an empty string in a block of its own, so callers can free it like any other result. Null
// only when memory fails.
t_uint16* zero_units()
{
    auto* z = reinterpret_cast<t_uint16*>(sysmem_newptr(2));
    if (z)
        z[0] = 0;
    return z;
}

}  // namespace

QOR_BEGIN_C

t_qor_ustring* qor_ustring_fromutf8(const char* text, long length)
{
    if (!text)
        return nullptr;
    size_t len = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    if (len > static_cast<size_t>(k_max_units))
        return nullptr;
    UErrorCode err = U_ZERO_ERROR;
    int32_t need = 0;
    // Measuring pass: overflow is the normal outcome, and empty text simply succeeds with need 0.
    // Malformed UTF-8 fails here, which is how UTF8ToUnicode notices text in another encoding.
    u_strFromUTF8(nullptr, 0, &need, text, static_cast<int32_t>(len), &err);
    if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err))
        return nullptr;
    auto* units = static_cast<UChar*>(std::malloc((static_cast<size_t>(need) + 1) * sizeof(UChar)));
    if (!units)
        return nullptr;
    err = U_ZERO_ERROR;
    u_strFromUTF8(units, need + 1, &need, text, static_cast<int32_t>(len), &err);
    if (U_FAILURE(err)) {
        std::free(units);
        return nullptr;
    }
    return wrap(units, need);
}

t_qor_ustring* qor_ustring_fromutf16(const t_uint16* units, long count)
{
    if (!units || count < 0 || count > k_max_units)
        return nullptr;
    auto* copy = static_cast<UChar*>(std::malloc((static_cast<size_t>(count) + 1) * sizeof(UChar)));
    if (!copy)
        return nullptr;
    std::memcpy(copy, units, static_cast<size_t>(count) * sizeof(UChar));
    copy[count] = 0;
    return wrap(copy, static_cast<int32_t>(count));
}

long qor_ustring_length(t_qor_ustringref s)
{
    return s ? s->length : 0;
}

void qor_ustring_free(t_qor_ustring* s)
{
    if (!s)
        return;
    std::free(s->units);
    std::free(s);
}

t_uint16* UTF8ToUnicode(const char* text, long* outlength)
{
    if (outlength)
        *outlength = 0;
    if (!text || !*text)
        return zero_units();
    t_qor_ustring* s = qor_ustring_fromutf8(text, -1);
    if (!s) {
        // Not UTF-8: every byte of 0x80 or above becomes "*".
        size_t len = std::strlen(text);
        char* copy = static_cast<char*>(std::malloc(len + 1));
        if (copy) {
            // Runs to i == len so that the terminator is copied too. The bytes 61 E9 62 become
            // "a*b"; valid multi-byte sequences in the same text are starred as well, one star per
            // byte. The result is plain ASCII, so the second decoding cannot fail on encoding.
            for (size_t i = 0; i <= len; ++i)
                copy[i] = static_cast<unsigned char>(text[i]) >= 0x80 ? '*' : text[i];
            qor_error("Attempting to convert non UTF-8 characters");
            s = qor_ustring_fromutf8(copy, -1);
            std::free(copy);
        }
    }
    if (!s)
        return zero_units();
    auto* out = reinterpret_cast<t_uint16*>(sysmem_newptr((static_cast<t_ptr_int>(s->length) + 1) * 2));
    if (out) {
        std::memcpy(out, s->units, static_cast<size_t>(s->length) * 2);
        out[s->length] = 0;
        if (outlength)
            *outlength = s->length;
    }
    qor_ustring_free(s);
    return out ? out : zero_units();
}

t_uint16* charset_utf8tounicode(const char* text, long* outlength)
{
    return UTF8ToUnicode(text, outlength);
}

char* UnicodeToUTF8(const t_uint16* units, long count, long* outsize)
{
    if (outsize)
        *outsize = 0;
    if (!units)
        return nullptr;
    // A count of zero or less means the units are zero-terminated, so an empty buffer must still
    // hold a terminator.
    if (count <= 0)
        count = u_strlen(reinterpret_cast<const UChar*>(units));
    t_qor_ustring* s = qor_ustring_fromutf16(units, count);
    if (!s)
        return nullptr;
    char* out = nullptr;
    long size = 0;
    qorstring_conform_cfstring(s, &out, &size);
    qor_ustring_free(s);
    // Reports the size of the block, terminator and spare bytes included, not the length of the
    // text.
    if (outsize)
        *outsize = out ? size : 0;
    return out;
}

char* charset_unicodetoutf8(const t_uint16* units, long count, long* outsize)
{
    return UnicodeToUTF8(units, count, outsize);
}

long qorstring_conform_cfstring(t_qor_ustringref s, char** out, long* outsize)
{
    if (!s || !out)
        return 0;
    *out = nullptr;
    long size = 0;
    char* text = to_nfc_utf8(s->units, s->length, &size);
    if (!text)
        return 0;
    *out = text;
    if (outsize)
        *outsize = size;
    return 1;
}

// Returns 1 only when a new text was made. On 0 the caller goes on with its own text, and must not
// read *out, which most of these paths leave untouched.
long qorstring_conform(const char* text, long length, char** out, long* outsize)
{
    if (!text || length == 0 || !out)
        return 0;
    size_t scan = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    bool high = false;
    // Pure ASCII is already in form C, so the scan for a high byte spares it the conversion.
    for (size_t i = 0; i < scan && text[i] && !high; ++i)
        high = static_cast<unsigned char>(text[i]) >= 0x80;
    if (!high)
        return 0;
    t_qor_ustring* s = qor_ustring_fromutf8(text, -1);
    if (!s)
        return 0;
    long r = qorstring_conform_cfstring(s, out, outsize);
    qor_ustring_free(s);
    return r;
}

QOR_END_C
