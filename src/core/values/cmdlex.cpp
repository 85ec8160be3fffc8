// Text lexer: message text to atoms, one atom per call. Two readers: the
// current one (lexer flags 1 and 2 make "," and ";" ordinary characters) and
// the older one kept for old-format patcher text and pasted text, chosen by a
// process-wide switch.
// Reentrant given separate token buffers; the switch is set around main-thread
// loading only. One pass, no allocation except symbol creation.
#include <atomic>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/object/symbol.h"
#include "core/values/binbuf.h"
#include "qor/qor_binbuf.h"
#include "qor/qor_symbol.h"

namespace qor::text {

namespace {

// Non-zero sends readatom_flags to the old reader. Relaxed order is enough because no other data
// is published through it.
std::atomic<short> s_oldreader{0};

// Leaves one byte for the terminating zero, so callers have to pass a token buffer of at least
// LEX_TOKEN_MAX bytes.
constexpr size_t k_token_limit = LEX_TOKEN_MAX - 1;

inline bool is_white(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool is_digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

inline bool is_hexletter(unsigned char c)
{
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The bytes the current reader treats apart inside a token (escape, quote,
// white space, the two separators): any other byte is simply collected.
constexpr auto k_token_special = [] {
    // Built at compile time with an entry for each possible byte, so the reader can index it with
    // any unsigned char and needs one test for an ordinary byte.
    struct Table {
        bool special[256] = {};
    } t;
    for (unsigned char c : {'\\', '"', ' ', '\t', '\n', '\v', '\f', '\r', ';', ','})
        t.special[c] = true;
    return t;
}();

// Steps 5c to 5e of both readers: the token (already collected, not quoted) to an atom.
void classify(const char* token, size_t len, bool dollar, t_atom* ap)
{
    // "$1" becomes A_DOLLAR with value 1, and "$1x" becomes A_DOLLSYM named "1x". A second digit
    // from 1 to 9, as in "$12", falls through and ends as the plain symbol "$12", while "$10" is
    // an A_DOLLSYM named "10".
    if (dollar && len >= 2 && is_digit(token[1])) {
        if (len == 2) {
            ap->a_type = A_DOLLAR;
            ap->a_w.w_long = token[1] - '0';
            return;
        }
        if (!(token[2] >= '1' && token[2] <= '9')) {
            ap->a_type = A_DOLLSYM;
            ap->a_w.w_sym = gensym(token + 1);
            return;
        }
    }
    switch (classify_number(token, len)) {
    case TokenKind::Integer:
        ap->a_type = A_LONG;
        ap->a_w.w_long = parse_integer(token);
        return;
    case TokenKind::HexInteger:
        ap->a_type = A_LONG;
        ap->a_w.w_long = parse_hex(token);
        return;
    case TokenKind::Float:
        ap->a_type = A_FLOAT;
        ap->a_w.w_float = parse_float(token);
        return;
    case TokenKind::Symbol:
        break;
    }
    ap->a_type = A_SYM;
    // a NUL byte collected from the text ends the symbol's name there
    ap->a_w.w_sym = gensym_len(token, strnlen(token, len));
}

}  // namespace

// Decides the kind from the characters alone, without converting. An exponent isn't recognised, so
// "1e5" is a symbol, and so are "1.2.3" and a lone "-".
TokenKind classify_number(const char* token, size_t len)
{
    if (len == 0)
        return TokenKind::Symbol;
    size_t i = 0;
    bool minus = false;
    if (token[0] == '-') {
        minus = true;
        i = 1;
    }
    bool hex = false;
    int dots = 0;
    size_t digits = 0;   // digits after "0x" in hexadecimal, all digits otherwise
    for (size_t k = i; k < len; ++k) {
        unsigned char c = static_cast<unsigned char>(token[k]);
        if (c == '.')
            ++dots;
        else if (is_digit(c))
            ++digits;
        else if (c == 'x' && k == 1 && !minus && token[0] == '0') {
            hex = true;
            // Drops the leading zero from the count, so that a bare "0x" has no digits and ends as
            // a symbol.
            digits = 0;
        } else if (hex && is_hexletter(c))
            ++digits;
        else
            return TokenKind::Symbol;
    }
    if (minus && len == 1)
        return TokenKind::Symbol;
    if (hex && digits == 0)
        return TokenKind::Symbol;
    if (dots == 0)
        return hex ? TokenKind::HexInteger : TokenKind::Integer;
    // A lone "." is a symbol, but "-." passes as a float and parse_float turns it into 0.
    if (dots == 1)
        return len == 1 ? TokenKind::Symbol : TokenKind::Float;
    return TokenKind::Symbol;
}

// Powers of ten held exactly by a double (10^22 is the last).
constexpr double k_exact_tens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

t_atom_long parse_integer(const char* token)
{
    // "-?d{1,18}": read here, exactly what strtoll gives (no overflow possible)
    const char* p = token + (token[0] == '-');
    // Eighteen digits stay below 10^18, well within a signed 64-bit value. A nineteenth digit
    // leaves p[n] non-zero, and strtoll then takes over with its clamping.
    t_atom_long read = 0;
    int n = 0;
    while (n < 18 && is_digit(static_cast<unsigned char>(p[n])))
        read = read * 10 + (p[n++] - '0');
    if (n > 0 && p[n] == '\0')
        return token[0] == '-' ? -read : read;
    errno = 0;
    long long v = std::strtoll(token, nullptr, 10);   // clamps to LLONG_MIN/LLONG_MAX on overflow
    return static_cast<t_atom_long>(v);
}

// Base 16 lets strtoull skip the "0x" itself, so the token is passed whole: "0xFF" gives 255.
t_atom_long parse_hex(const char* token)
{
    errno = 0;
    unsigned long long v = std::strtoull(token, nullptr, 16);   // clamps to the all-ones pattern
    return static_cast<t_atom_long>(v);
}

double parse_float(const char* token)
{
    // "-?d*.d*" with at most 15 digits: the digits as an integer and a power
    // of ten are both exact doubles, so their one correctly rounded quotient
    // is the value strtod gives
    {
        const char* p = token + (token[0] == '-');
        t_int64 m = 0;
        int digits = 0, fraction = 0;
        bool dot = false;
        for (;; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            if (is_digit(c)) {
                // Fifteen digits stay below 2^53, so m converts to a double exactly. Leading zeros
                // count as digits too.
                if (++digits > 15)
                    break;
                m = m * 10 + (c - '0');
                // Adds 1 for each digit after the point: "3.14" gives m = 314 and fraction = 2,
                // hence 314 / 100. The fraction can't exceed 15, which keeps the index within
                // k_exact_tens.
                fraction += dot;
            } else if (c == '.' && !dot) {
                dot = true;
            } else {
                break;
            }
        }
        // Reaching the end of the token proves that each character was used; anything else goes to
        // strtod.
        if (*p == '\0' && digits > 0 && digits <= 15) {
            const double read = static_cast<double>(m) / k_exact_tens[fraction];
            return token[0] == '-' ? -read : read;
        }
    }
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(token, &end);
    if (end == token)
        return 0.0;   // "-." reads nothing
    // strtod returns infinity on overflow; clamping to the largest finite double keeps infinities
    // out of the atoms.
    if (std::isinf(v))
        return v < 0 ? -DBL_MAX : DBL_MAX;
    return v;
}

}  // namespace qor::text

using namespace qor::text;

QOR_BEGIN_C

short readatom_new_flags(char* token, char** text, t_int64* n, t_int64 length, t_atom* ap, long flags)
{
    if (!token || !text || !n || !ap)
        return 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(*text);
    t_int64 pos = *n < 0 ? 0 : *n;
    if (!s || pos >= length)
        return 0;
    const bool comma_sep = !(flags & LEX_NOCOMMA);
    const bool semi_sep = !(flags & LEX_NOSEMI);

    while (pos < length && is_white(s[pos]))
        ++pos;
    if (pos >= length) {
        *n = pos;
        return 0;
    }
    unsigned char c = s[pos];
    if (c == ';' && semi_sep) {
        ap->a_type = A_SEMI;
        ap->a_w.w_long = 0;
        *n = pos + 1;
        return 1;
    }
    if (c == ',' && comma_sep) {
        ap->a_type = A_COMMA;
        ap->a_w.w_long = 0;
        *n = pos + 1;
        return 1;
    }
    // Taken from the raw text before escapes are removed, so "\$1" stays a symbol and doesn't
    // become an argument reference.
    const bool dollar = c == '$';

    size_t len = 0;
    bool inquote = false;
    bool quoted = false;
    // A token that reaches the limit ends there without an error, and the rest of its text is read
    // as the next atom.
    while (pos < length && len < k_token_limit) {
        c = s[pos];
        if (!k_token_special.special[c]) {
            token[len++] = static_cast<char>(c);
            ++pos;
            continue;
        }
        if (c == '\\') {
            ++pos;
            if (pos < length)
                token[len++] = static_cast<char>(s[pos++]);
            continue;
        }
        if (c == '"') {
            // Set only by a closing quote. An unclosed quote leaves the token to be classified as
            // usual, so "12 with no closing quote still becomes an integer.
            if (inquote)
                quoted = true;
            inquote = !inquote;
            ++pos;
            continue;
        }
        // Inside quotes, white space and separators are collected like other bytes. A separator
        // switched off by its flag is collected outside quotes as well.
        if (!inquote && (is_white(c) || (c == ';' && semi_sep) || (c == ',' && comma_sep)))
            break;
        token[len++] = static_cast<char>(c);
        ++pos;
    }
    token[len] = 0;
    *n = pos;

    // Quoted text skips number detection: "12" in quotes becomes a symbol, and an empty pair of
    // quotes becomes the empty symbol, where an unquoted empty token returns 0.
    if (quoted) {
        ap->a_type = A_SYM;
        ap->a_w.w_sym = gensym(token);
        return 1;
    }
    if (len == 0)
        return 0;
    classify(token, len, dollar, ap);
    return 1;
}

// Differs from the current reader in two ways: "," and ";" end a token even inside quotes, and a
// quote pair stays in the token when there is white space between its quotes. The quoted text a b
// therefore keeps its quote characters, while a quoted 12 loses them and is classified as an
// integer.
short readatom_old(char* token, char** text, t_int64* n, t_int64 length, t_atom* ap)
{
    if (!token || !text || !n || !ap)
        return 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(*text);
    t_int64 pos = *n < 0 ? 0 : *n;
    if (!s || pos >= length)
        return 0;
    for (;;) {
        while (pos < length && is_white(s[pos]))
            ++pos;
        if (pos >= length) {
            *n = pos;
            return 0;
        }
        unsigned char c = s[pos];
        if (c == ';' || c == ',') {
            ap->a_type = c == ';' ? A_SEMI : A_COMMA;
            ap->a_w.w_long = 0;
            *n = pos + 1;
            return 1;
        }
        const bool dollar = c == '$';

        size_t len = 0;
        bool inquote = false;
        size_t openat = 0;          // token index of the open quote character
        bool white_in_quote = false;
        bool pair_kept = false;
        bool stopped = false;       // ended by a separator or the length limit
        while (pos < length) {
            if (len >= k_token_limit) {
                stopped = true;
                break;
            }
            c = s[pos];
            if (c == ';' || c == ',') {
                stopped = true;
                break;
            }
            if (c == '\\') {
                ++pos;
                if (pos < length)
                    token[len++] = static_cast<char>(s[pos++]);
                continue;
            }
            if (c == '"') {
                ++pos;
                if (!inquote) {
                    inquote = true;
                    white_in_quote = false;
                    // Remembers where the quote was stored, because only the closing one tells
                    // whether it stays.
                    openat = len;
                    token[len++] = '"';
                } else {
                    inquote = false;
                    if (white_in_quote) {
                        token[len++] = '"';   // the pair stays in place
                        pair_kept = true;
                    } else {
                        // Closes the gap left by the opening quote. For a quoted ab the token
                        // holds 3 characters with openat 0, so 2 are moved down and len becomes 2.
                        std::memmove(token + openat, token + openat + 1, len - openat - 1);
                        --len;   // both quote characters dropped
                    }
                }
                continue;
            }
            if (is_white(c)) {
                if (!inquote)
                    break;
                white_in_quote = true;
            }
            token[len++] = static_cast<char>(c);
            ++pos;
        }
        // Applies when a quote has just been opened and a separator follows at once: the text
        // foo", gives the token foo" with a space after it. The pos > 0 test protects the look
        // back by one byte.
        if (stopped && inquote && !pair_kept && pos > 0 && s[pos - 1] == '"' && len < k_token_limit)
            token[len++] = ' ';
        token[len] = 0;
        *n = pos;
        if (len == 0) {
            if (pos < length)
                continue;   // an empty quote pair: go on with the next token
            return 0;
        }
        classify(token, len, dollar, ap);
        return 1;
    }
}

short readatom_flags(char* token, char** text, t_int64* n, t_int64 length, t_atom* ap, long flags)
{
    // The old reader takes no flags, so while the switch is on "," and ";" separate whatever the
    // caller asked for.
    if (s_oldreader.load(std::memory_order_relaxed))
        return readatom_old(token, text, n, length, ap);
    return readatom_new_flags(token, text, n, length, ap, flags);
}

short readatom(char* token, char** text, t_int64* n, t_int64 length, t_atom* ap)
{
    return readatom_flags(token, text, n, length, ap, 0);
}

short cmdlex_setoldreadatom(short on)
{
    // Returns the previous setting, so a caller can put it back when its loading is done.
    return s_oldreader.exchange(on, std::memory_order_relaxed);
}

void text_toatoms(const char* text, short* count, t_atom* atoms)
{
    // Cleared before the other checks, so the count is 0 on failure too, including when the token
    // buffer can't be allocated.
    if (count)
        *count = 0;
    if (!text || !count || !atoms)
        return;
    char* token = static_cast<char*>(std::malloc(LEX_TOKEN_MAX));
    if (!token)
        return;
    char* p = const_cast<char*>(text);
    t_int64 n = 0;
    t_int64 len = static_cast<t_int64>(std::strlen(text));
    long i = 0;
    // The count is a short, so reading stops at SHRT_MAX atoms. The array's size isn't known here;
    // the caller has to provide room for as many atoms as the text can yield.
    while (i < SHRT_MAX && readatom(token, &p, &n, len, atoms + i))
        ++i;
    *count = static_cast<short>(i);
    std::free(token);
}

void textToAtoms(const char* text, short* count, t_atom* atoms)
{
    text_toatoms(text, count, atoms);
}

// Works as text_toatoms does and follows the old-reader switch too. The return value is 0 on each
// path, so the count is what tells how much was read.
t_errorcode strtoatoms(const char* text, short* count, t_atom* atoms)
{
    if (count)
        *count = 0;
    if (!text || !count || !atoms)
        return 0;
    char* token = static_cast<char*>(std::malloc(LEX_TOKEN_MAX));
    if (!token)
        return 0;
    char* p = const_cast<char*>(text);
    t_int64 n = 0;
    t_int64 len = static_cast<t_int64>(std::strlen(text));
    long i = 0;
    while (i < SHRT_MAX && readatom_flags(token, &p, &n, len, atoms + i, 0))
        ++i;
    *count = static_cast<short>(i);
    std::free(token);
    return 0;
}

QOR_END_C
