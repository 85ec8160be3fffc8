// String helpers on zero-terminated and length-prefixed texts.
//
// Any thread. The bounded routines always terminate what they write. Case
// folding is ASCII only; white space (for quoting) is the C library's space
// class. `quotestring` and `OSTypeString` answer a per-thread buffer.
#include "qor/qor_strings.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "qor/qor_sysmem.h"
#include "core/object/internal_linkage.h"
#include "system/syslog.h"
#include "core/object/strings_internal.h"

namespace {

constexpr size_t kQuoteBufferSize = 2048;
constexpr size_t kQuoteMaxInside = kQuoteBufferSize - 3;   // 2045: quotes and terminator around it

// isspace is defined only for EOF and unsigned char values, so a byte above 127 must not reach it
// as a negative char.
inline bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

// Size counts the terminator: with size 4, "abcdef" arrives as "abc". Bytes after the terminator
// keep their old values, unlike with strncpy. The texts must not overlap.
QOR_API char* strncpy_zero(char* dst, const char* src, long size)
{
    if (!dst || !src || size <= 0)
        return nullptr;
    size_t n = strnlen(src, static_cast<size_t>(size) - 1);
    std::memcpy(dst, src, n);
    dst[n] = 0;
    return dst;
}

// Size is the whole of dst, not the room left: "ab" plus "cdef" with size 5 gives "abcd".
QOR_API char* strncat_zero(char* dst, const char* src, long size)
{
    if (!dst || !src || size <= 0)
        return nullptr;
    size_t total = static_cast<size_t>(size);
    size_t len = strnlen(dst, total);
    // Null here means that dst has no room for even one more character; it is left as it was.
    if (len + 1 >= total)
        return nullptr;
    size_t room = total - len - 1;
    size_t n = strnlen(src, room);
    std::memcpy(dst + len, src, n);
    dst[len + n] = 0;
    if (src[n])
        dst[total - 1] = 0;
    return dst;
}

QOR_INTERNAL int vsnprintf_zero(char* buffer, size_t count, const char* format, va_list ap)
{
    if (!buffer || count == 0 || !format)
        return 0;
    // The result is the length the full text needs, so a value of count or more tells the caller
    // that the text was cut.
    int r = std::vsnprintf(buffer, count, format, ap);
    if (r < 0)
        buffer[count - 1] = 0;
    return r;
}

QOR_API int snprintf_zero(char* buffer, size_t count, const char* format, ...)
{
    if (!buffer || count == 0 || !format)
        return 0;
    va_list ap;
    va_start(ap, format);
    int r = std::vsnprintf(buffer, count, format, ap);
    va_end(ap);
    // r is tested for a negative value first, because the cast would turn it into a huge size.
    if (r < 0 || static_cast<size_t>(r) >= count)
        buffer[count - 1] = 0;
    return r;
}

// A null s gives an allocated empty text, so a null answer can only mean that the allocation
// failed.
QOR_INTERNAL char* newstr(const char* s)
{
    if (!s)
        s = "";
    size_t len = std::strlen(s);
    char* copy = sysmem_newptr(static_cast<t_ptr_int>(len + 1));
    if (copy)
        std::memcpy(copy, s, len + 1);
    return copy;
}

QOR_INTERNAL void freestring(char* s)
{
    if (s)
        sysmem_freeptr(s);
}

// Plain range tests, independent of the C locale; bytes above 127 pass unchanged.
QOR_INTERNAL char char_tolower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
QOR_INTERNAL char char_toupper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }
QOR_INTERNAL long char_islower(char c) { return (c >= 'a' && c <= 'z') ? 1 : 0; }
QOR_INTERNAL long char_isupper(char c) { return (c >= 'A' && c <= 'Z') ? 1 : 0; }

QOR_INTERNAL void lower_string(char* s)
{
    for (; s && *s; ++s)
        *s = char_tolower(*s);
}

QOR_INTERNAL void upper_string(char* s)
{
    for (; s && *s; ++s)
        *s = char_toupper(*s);
}

// A null src writes an empty text. Folding in place (dst equal to src) works, as each byte is read
// before it is written.
QOR_INTERNAL void lowstrcpy(char* dst, const char* src)
{
    if (!dst)
        return;
    if (src)
        for (; *src; ++src, ++dst)
            *dst = char_tolower(*src);
    *dst = 0;
}

QOR_INTERNAL int stringcasecmp(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        char ca = char_tolower(*a);
        char cb = char_tolower(*b);
        if (ca != cb) {
            // A text that ends first sorts first, even when the other's next byte is above 127.
            if (!ca)
                return -1;
            if (!cb)
                return 1;
            // The difference is cut to 8 bits, so the order of bytes above 127 is not strcmp's:
            // 'a' (97) against 0xE9 gives 120 and answers 1, where lowstrcmp answers -1.
            return static_cast<signed char>(ca - cb) < 0 ? -1 : 1;
        }
        if (!ca)
            return 0;
    }
}

// Compares folded bytes as strcmp does (unsigned), without the folded copies.
QOR_INTERNAL int lowstrcmp(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        auto ca = static_cast<unsigned char>(char_tolower(*a));
        auto cb = static_cast<unsigned char>(char_tolower(*b));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            return 0;
    }
}

// The first character always stays, and a decimal point is not looked for: "1.500" becomes "1.5",
// "2.00" becomes "2." and "000" becomes "0".
QOR_INTERNAL void truncate_zeros(char* s)
{
    if (!s)
        return;
    size_t len = std::strlen(s);
    while (len > 1 && s[len - 1] == '0')
        s[--len] = 0;
}

// Answers the index of the last character kept, -1 for null or empty text. A text of spaces only
// keeps one and answers 0.
QOR_INTERNAL long eattrailingspaces(char* s)
{
    if (!s)
        return -1;
    size_t len = std::strlen(s);
    while (len > 1 && s[len - 1] == ' ')
        s[--len] = 0;
    return static_cast<long>(len) - 1;
}

// Each pass drops the first and the last character, so "[[a]]" becomes "[a]" and then "a". The
// last one is not compared with ']'.
QOR_INTERNAL void debracket(char* s)
{
    if (!s)
        return;
    while (s[0] == '[') {
        size_t len = std::strlen(s);
        // Nothing lies between the ends; this also keeps len - 2 below from wrapping.
        if (len <= 2) {
            s[0] = 0;
            return;
        }
        std::memmove(s, s + 1, len - 2);
        s[len - 2] = 0;
    }
}

// Text without white space comes back as the caller's own pointer, so the result must be neither
// written to nor freed. Only the first 2045 bytes are searched, and quoted text is cut to that
// length.
QOR_API char* quotestring(const char* s)
{
    thread_local char buffer[kQuoteBufferSize];
    if (!s)
        return nullptr;
    size_t len = strnlen(s, kQuoteMaxInside);
    bool has_space = false;
    for (size_t i = 0; i < len && !has_space; ++i)
        has_space = is_space(s[i]);
    if (!has_space)
        return const_cast<char*>(s);
    buffer[0] = '"';
    std::memcpy(buffer + 1, s, len);
    buffer[len + 1] = '"';
    buffer[len + 2] = 0;
    return buffer;
}

// White space or escape alone adds plain quotes. Both together add an outer pair and a backslashed
// inner pair: a b becomes "\"a b\"".
QOR_INTERNAL void quotestring_copy(const char* src, char* dst, long escape)
{
    if (!src || !dst)
        return;
    bool has_space = false;
    for (const char* p = src; *p && !has_space; ++p)
        has_space = is_space(*p);
    const char* before = "";
    const char* after = "";
    if (has_space) {
        before = escape ? "\"\\\"" : "\"";
        after = escape ? "\\\"\"" : "\"";
    } else if (escape) {
        before = after = "\"";
    }
    size_t nb = std::strlen(before);
    // Measured before the move, which may overwrite the source's terminator when the texts
    // overlap.
    size_t ns = std::strlen(src);
    std::memmove(dst + nb, src, ns);   // the source may be the destination's own text
    std::memcpy(dst, before, nb);
    std::strcpy(dst + nb + ns, after);
}

// dst needs up to 256 bytes. The move allows unpacking a text within its own buffer.
QOR_INTERNAL void ptoccpy(char* dst, const unsigned char* src)
{
    if (!dst || !src)
        return;
    size_t n = src[0];
    std::memmove(dst, src + 1, n);
    dst[n] = 0;
}

QOR_INTERNAL void ctopcpy(unsigned char* dst, const char* src)
{
    if (!dst || !src)
        return;
    // The length must fit in one byte, so longer text is cut to 255.
    size_t n = strnlen(src, 255);
    std::memmove(dst + 1, src, n);
    // Written last: when dst and src are the same buffer, this byte is the text's first character
    // until the move has run.
    dst[0] = static_cast<unsigned char>(n);
}

QOR_INTERNAL void pstrcpy(const unsigned char* src, unsigned char* dst)
{
    if (!dst || !src)
        return;
    // The added 1 carries the length byte along.
    std::memmove(dst, src, static_cast<size_t>(src[0]) + 1);
}

QOR_INTERNAL int pstrcmp(const unsigned char* a, const unsigned char* b)
{
    size_t la = a[0];
    size_t lb = b[0];
    size_t n = la < lb ? la : lb;
    for (size_t i = 1; i <= n; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? 1 : -1;
    }
    if (la == lb)
        return 0;
    // With equal common bytes the shorter text counts as the earlier one, which answers 1 here.
    return la < lb ? 1 : -1;
}

// The highest byte comes first: 0x41424344 gives "ABCD". A zero byte ends the text early.
QOR_INTERNAL char* OSTypeString(t_uint32 code)
{
    thread_local char buffer[5];
    buffer[0] = static_cast<char>((code >> 24) & 0xFF);
    buffer[1] = static_cast<char>((code >> 16) & 0xFF);
    buffer[2] = static_cast<char>((code >> 8) & 0xFF);
    buffer[3] = static_cast<char>(code & 0xFF);
    buffer[4] = 0;
    return buffer;
}

QOR_API void debug_printf(const char* fmt, ...)
{
    char text[208];
    // A null fmt thus sends an empty text.
    text[0] = 0;
    if (fmt) {
        va_list ap;
        va_start(ap, fmt);
        if (std::vsnprintf(text, sizeof text, fmt, ap) < 0)
            text[sizeof text - 1] = 0;
        va_end(ap);
    }
    // The debugger-message call takes a length-prefixed text of at most 255 bytes.
    unsigned char message[256];
    // At most 207 characters come from text, so the 255-byte limit cuts nothing here.
    ctopcpy(message, text);
    char out[256];
    ptoccpy(out, message);
    sysdebug_output(out);
}
