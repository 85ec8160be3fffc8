// Message buffers ("binbuf"): atoms stored as a type area and an 8-byte value
// area in one handle; insertion, removal and reading back; and the text form
// (escaping, quoting, float display correction). Text files are in
// binbuf_file.cpp, binary files in binbuf_binary.cpp, the evaluator that sends
// a buffer's messages to objects in binbuf_eval.cpp.
// A buffer is used by one thread at a time; file reading runs on the main
// thread. The growth error flag and the display correction switch are
// process-wide.
#include "core/values/binbuf.h"
#include "core/object/class_methods.h"
#include "core/object/prelude.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/object/globals.h"
#include "qor/qor_atom.h"
#include "qor/qor_binbuf.h"
#include "qor/qor_charset.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace qor::text {

namespace {

// Guards the one-time class registration in binbuf_new. std::call_once counts a normal return as
// done, so if class_new yields null the registration is not tried again and later binbuf_new calls
// return null too.
std::once_flag s_class_once;
t_class* s_binbuf_class = nullptr;

// Set by binbuf_insq when the storage can't be resized and kept until binbuf_cleargrowerror resets
// it. Relaxed ordering is enough because the flag publishes no other data.
std::atomic<long> s_growerror{0};
std::atomic<long> s_floatcorrection{1};

// Separators take one byte in the type area and no slot in the value area. The atoms 5, A_SEMI, 7
// therefore use three type bytes but only 16 value bytes, which is why readers need two separate
// positions.
inline bool carries_value(int type)
{
    return type != A_SEMI && type != A_COMMA;
}

// The handle is dereferenced on every call because sysmem_resizehandle may move the block. A
// pointer obtained here must be fetched again after a resize.
inline unsigned char* base(t_binbuf* b)
{
    return reinterpret_cast<unsigned char*>(*b->b_storage);
}

inline bool is_lexer_white(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The symbol of the text with its backslash escapes removed.
t_symbol* unslash(t_symbol* s)
{
    const char* t = s->s_name;
    if (!std::strchr(t, '\\'))
        return s;
    size_t len = std::strlen(t);
    char local[512];
    // The result is never longer than the input, so len + 1 bytes suffice. Texts of up to 511
    // bytes fit the local buffer with their terminator.
    char* buf = len < sizeof local ? local : static_cast<char*>(std::malloc(len + 1));
    if (!buf)
        return s;
    size_t o = 0;
    for (size_t i = 0; i < len; ++i) {
        // The character after a backslash is copied as it is, even if it is another backslash:
        // a\,b gives a,b. A lone backslash at the end is dropped.
        if (t[i] == '\\') {
            if (++i >= len)
                break;
        }
        buf[o++] = t[i];
    }
    buf[o] = 0;
    t_symbol* r = gensym(buf);   // cuts to 32767 bytes
    if (buf != local)
        std::free(buf);
    return r;
}

// "#N" and "#N-text" forms of binbuf_insert.
void dollarprocess2(long n, t_atom* atoms)
{
    for (long i = 0; i < n; ++i) {
        t_atom& a = atoms[i];
        if (a.a_type != A_SYM || !a.a_w.w_sym)
            continue;
        const char* t = a.a_w.w_sym->s_name;
        // Rewrites the caller's array in place. "#1" becomes A_DOLLAR with value 1 and "#1-foo"
        // becomes A_DOLLSYM with the symbol "1-foo", while "#12" stays a symbol. Unlike the "$"
        // forms in convert_atoms, the digit 0 is accepted here.
        if (t[0] != '#' || !(t[1] >= '0' && t[1] <= '9'))
            continue;
        if (t[2] == 0) {
            a.a_type = A_DOLLAR;
            a.a_w.w_long = t[1] - '0';
        } else if (!(t[2] >= '0' && t[2] <= '9')) {
            a.a_type = A_DOLLSYM;
            // The "#" is left out of the stored symbol because AtomWriter::put writes a "$" in
            // front of every A_DOLLSYM.
            a.a_w.w_sym = gensym(t + 1);
        }
    }
}

// Steps the integer digits of text[start..end) one away from zero (text holds
// only the digits and an optional leading '-'); writes "int." into out.
void step_integer(const char* text, size_t end, char* out, size_t size)
{
    size_t start = text[0] == '-' ? 1 : 0;
    char digits[400];
    size_t nd = end - start;
    // The four extra bytes cover the sign, a carried digit, the "." and the terminator. If they
    // don't fit, the integer part is written without being stepped.
    if (nd + 4 > sizeof digits || nd + 4 > size) {
        std::snprintf(out, size, "%.*s.", static_cast<int>(end), text);
        return;
    }
    std::memcpy(digits + 1, text + start, nd);
    // The extra leading zero absorbs a carry out of the top digit, so the loop below stops at
    // index 0 at the latest. "-999" is held as 0999, becomes 1000 and is written as "-1000.".
    digits[0] = '0';
    size_t i = nd;
    for (;;) {
        if (digits[i] == '9') {
            digits[i] = '0';
            --i;
            continue;
        }
        ++digits[i];
        break;
    }
    // Skips the extra leading zero unless a carry turned it into a 1.
    size_t from = digits[0] == '0' ? 1 : 0;
    size_t o = 0;
    if (start)
        out[o++] = '-';
    for (size_t k = from; k <= nd; ++k)
        out[o++] = digits[k];
    out[o++] = '.';
    out[o] = 0;
}

}  // namespace

const Syms& syms()
{
    // Built on the first call; C++ makes the initialisation of a local static thread-safe. The
    // values match the fields of Syms by position, so both lists must keep the same order.
    static const Syms s{QOR_CSYM(semicolon), QOR_CSYM(comma), QOR_CSYM(patcher), QOR_CSYM(p),  QOR_CSYM(qor),
                        QOR_CSYM(new),       QOR_CSYM(hash_N), QOR_CSYM(table), gensym("v2")};
    return s;
}

// ---- atom conversion ----

void convert_atoms(long n, t_atom* atoms)
{
    if (!atoms)
        return;
    // Converts in place, changing the caller's atoms. Placeholders and separators are recognised
    // on the raw text before unslash runs, so an escaped \$1 or \; doesn't match and ends up as
    // the plain symbol "$1" or ";".
    for (long i = 0; i < n; ++i) {
        t_atom& a = atoms[i];
        if (a.a_type != A_SYM || !a.a_w.w_sym)
            continue;
        const char* t = a.a_w.w_sym->s_name;
        if (t[0] == '$' && t[1] >= '1' && t[1] <= '9') {
            if (t[2] == 0) {
                a.a_type = A_DOLLAR;
                a.a_w.w_long = t[1] - '0';
                continue;
            }
            // "$1x" becomes A_DOLLSYM with the symbol "1x". With a second digit from 1 to 9, as in
            // "$12", the atom remains an ordinary symbol.
            if (!(t[2] >= '1' && t[2] <= '9')) {
                a.a_type = A_DOLLSYM;
                a.a_w.w_sym = unslash(gensym(t + 1));
                continue;
            }
            a.a_w.w_sym = unslash(a.a_w.w_sym);
            continue;
        }
        // Only the first character is tested, so any text after a leading comma is discarded with
        // the symbol. The semicolon test below works the same way.
        if (t[0] == ',') {
            a.a_type = A_COMMA;
            a.a_w.w_long = 0;
            continue;
        }
        if (t[0] == ';') {
            a.a_type = A_SEMI;
            a.a_w.w_long = 0;
            continue;
        }
        a.a_w.w_sym = unslash(a.a_w.w_sym);
    }
}

// ---- text writer ----

TextOut::~TextOut()
{
    std::free(data);
}

// Makes room for `more` further bytes by doubling the capacity from 256: with 250 bytes held,
// asking for 10 gives 512. A failure clears `ok` for good, so later puts do nothing and callers
// need to check only once, at the end, as text_to_handle does.
bool TextOut::reserve(size_t more)
{
    if (!ok)
        return false;
    if (len + more <= cap)
        return true;
    size_t want = cap ? cap : 256;
    while (want < len + more) {
        // Doubling beyond this point would wrap around size_t and the loop could not end properly.
        if (want > SIZE_MAX / 2) {
            ok = false;
            return false;
        }
        want *= 2;
    }
    // The result goes into a separate pointer first: when realloc fails the old block is still
    // valid, and the destructor must be able to free it.
    char* grown = static_cast<char*>(std::realloc(data, want));
    if (!grown) {
        ok = false;
        return false;
    }
    data = grown;
    cap = want;
    return true;
}

void TextOut::put(const char* s, size_t n)
{
    // The test for n keeps memcpy from being called with a null `data` when nothing has been
    // allocated yet.
    if (n && reserve(n)) {
        std::memcpy(data + len, s, n);
        len += n;
    }
}

void TextOut::put(char c)
{
    if (reserve(1))
        data[len++] = c;
}

void format_float(double value, char* buf, size_t size)
{
    // The longest finite double has 309 integer digits under "%f"; with sign, point and six
    // decimals that is 317 characters.
    char text[400];
    std::snprintf(text, sizeof text, "%f", value);
    char* dot = std::strchr(text, '.');
    // Infinities and NaN have no decimals to trim or correct and are copied as printed.
    if (!std::isfinite(value) || !dot) {
        std::snprintf(buf, size, "%s", text);
        return;
    }
    // Trailing zeros go, the "." stays.
    size_t len = std::strlen(text);
    // "2.500000" becomes "2.5" and "3.000000" becomes "3.". Keeping the point distinguishes a
    // whole float from an A_LONG in the text.
    while (len > static_cast<size_t>(dot - text) + 1 && text[len - 1] == '0')
        text[--len] = 0;

    double ip = std::trunc(value);
    char* d = dot + 1;
    // The correction changes only the text, not the value. It applies when the integer part is at
    // least 2 in magnitude and five or more decimals remain after trimming, which also guarantees
    // that d[3] exists. 1.999999 is therefore printed unchanged.
    if (s_floatcorrection.load(std::memory_order_relaxed) && std::fabs(ip) >= 2 && std::strlen(d) >= 5) {
        // A run of nines from the second decimal rounds up: 2.199999 becomes "2.2". If the first
        // decimal is 9 too, the carry reaches the integer part, so 3.999999 goes through
        // step_integer and becomes "4.".
        if (d[1] == '9' && d[2] == '9') {
            if (d[0] == '9') {
                step_integer(text, static_cast<size_t>(dot - text), buf, size);
                return;
            }
            ++d[0];
            d[1] = 0;
        } else if (d[2] == '9' && (d[3] == '8' || d[3] == '9')) {
            // d[1] can't be 9 here, since the branch above takes that case, so the increment stays
            // a digit. 2.349999 becomes "2.35".
            ++d[1];
            d[2] = 0;
        } else if ((d[2] == '0' && d[3] == '0') || (d[1] == '0' && d[2] == '0')) {
            // A run of zeros cuts off the residue behind it: 5.000001 becomes "5.", 2.300001
            // becomes "2.3" and 2.340001 becomes "2.34".
            if (d[1] == '0')
                d[d[0] == '0' ? 0 : 1] = 0;
            else
                d[2] = 0;
        }
    }
    std::snprintf(buf, size, "%s", text);
}

// Uses the same conditions as put_escaped, so the two must be changed together. LEX_NOSEMI and
// LEX_NOCOMMA exempt the respective separator from escaping.
bool needs_escape(const char* s, long flags)
{
    if (s[0] == '$' && s[1] >= '1' && s[1] <= '9')
        return true;
    for (const char* p = s; *p; ++p) {
        char c = *p;
        if (c == '"' || c == '\\' || (c == ';' && !(flags & LEX_NOSEMI)) || (c == ',' && !(flags & LEX_NOCOMMA)))
            return true;
    }
    return false;
}

void put_escaped(TextOut& out, const char* s, long flags)
{
    // "$1..." would read back as a placeholder: a backslash goes in front. The
    // separators and quotes inside are escaped as in any other text.
    if (s[0] == '$' && s[1] >= '1' && s[1] <= '9')
        out.put('\\');
    // `run` marks the start of text not yet written. At a special character the pending text and a
    // backslash go out, and the run restarts on that character, so it is copied with the next
    // piece: a;b is written as "a", "\" and ";b".
    const char* run = s;
    for (const char* p = s; *p; ++p) {
        char c = *p;
        if (c == '"' || c == '\\' || (c == ';' && !(flags & LEX_NOSEMI)) || (c == ',' && !(flags & LEX_NOCOMMA))) {
            out.put(run, static_cast<size_t>(p - run));
            out.put('\\');
            run = p;
        }
    }
    out.put(run, std::strlen(run));
}

void put_symbol(TextOut& out, const char* s, long flags)
{
    size_t len = std::strlen(s);
    // Quoted when it holds white space, would read back as a number, or is
    // empty (which would otherwise vanish).
    bool quote = len == 0 || classify_number(s, len) != TokenKind::Symbol;
    for (size_t i = 0; !quote && i < len; ++i)
        quote = is_lexer_white(static_cast<unsigned char>(s[i]));
    if (!quote) {
        put_escaped(out, s, flags);
        return;
    }
    // Inside quotes only double quotes and backslashes keep a backslash; the
    // content is cut to 32765 bytes, never inside an escape pair.
    constexpr size_t k_max = 32765;
    out.put('"');
    size_t written = 0;
    const char* run = s;
    const char* p = s;
    for (; *p; ++p) {
        size_t need = (*p == '"' || *p == '\\') ? 2 : 1;
        // Stops before a pair that would not fit whole. With 32764 bytes written, a double quote
        // would need two more and exceed 32765, so it is left out together with its backslash.
        if (written + need > k_max)
            break;
        if (need == 2) {
            out.put(run, static_cast<size_t>(p - run));
            out.put('\\');
            run = p;
        }
        written += need;
    }
    out.put(run, static_cast<size_t>(p - run));
    out.put('"');
}

void AtomWriter::put(const t_atom& a)
{
    const int type = a.a_type;
    const bool sep = type == A_SEMI || type == A_COMMA;
    // A space goes before each atom except the first, one that follows a semicolon, and separators
    // themselves. The atoms a, A_COMMA, b, A_SEMI, c give "a, b;", a carriage return, and then
    // "c".
    if (!first && !after_semi && !sep)
        out.put(' ');
    char num[400];
    switch (type) {
    case A_LONG: {
        int n = std::snprintf(num, sizeof num, "%lld", static_cast<long long>(a.a_w.w_long));
        out.put(num, static_cast<size_t>(n));
        break;
    }
    case A_FLOAT:
        format_float(a.a_w.w_float, num, sizeof num);
        out.put(num, std::strlen(num));
        break;
    case A_SYM:
        put_symbol(out, a.a_w.w_sym ? a.a_w.w_sym->s_name : "", flags);
        break;
    case A_OBJ: {
        // An object can't be expressed as text, so only its class name in parentheses is written.
        // Reading the text back doesn't restore the object.
        t_symbol* cn = object_classname(a.a_w.w_obj);
        out.put('(');
        if (cn)
            out.put(cn->s_name, std::strlen(cn->s_name));
        out.put(')');
        break;
    }
    case A_SEMI:
        // The carriage return ends the line and serves as the white space before the next atom,
        // which is why after_semi suppresses the space.
        out.put(";\r", 2);
        break;
    case A_COMMA:
        out.put(',');
        break;
    case A_DOLLAR: {
        int n = std::snprintf(num, sizeof num, "$%lld", static_cast<long long>(a.a_w.w_long));
        out.put(num, static_cast<size_t>(n));
        break;
    }
    case A_DOLLSYM:
        out.put('$');
        put_escaped(out, a.a_w.w_sym ? a.a_w.w_sym->s_name : "", flags);
        break;
    default:
        out.put("???", 3);
        break;
    }
    first = false;
    after_semi = type == A_SEMI;
}

// Returns 0 on success and 1 on failure. The handle receives exactly text.len bytes with no
// terminator, so the caller has to use *size.
short text_to_handle(const TextOut& text, t_handle h, t_ptr_int* size)
{
    if (size)
        *size = 0;
    if (!h)
        return 1;
    // The handle is unlocked for the resize, and its earlier lock state is put back at the end on
    // both the success and the failure path.
    t_ptr_int was = sysmem_lockhandle(h, 0);
    short result = 0;
    if (!text.ok || sysmem_resizehandle(h, static_cast<t_ptr_int>(text.len)) != 0) {
        // On failure the handle is cut to one byte and *size stays 0, so no old content is taken
        // for the result.
        sysmem_resizehandle(h, 1);
        result = 1;
    } else {
        if (text.len)
            std::memcpy(*h, text.data, text.len);
        if (size)
            *size = static_cast<t_ptr_int>(text.len);
    }
    if (was)
        sysmem_lockhandle(h, 1);
    return result;
}

// Returns 0 on success, 1 if the atoms don't start with the `table` symbol, and -1 if the handle
// can't be allocated. On success the caller owns *out.
short table_handle(const t_atom* atoms, long n, t_symbol* table, t_handle* out, long* count, bool* extra)
{
    *out = nullptr;
    *count = 0;
    *extra = false;
    if (!atoms || n <= 0 || atoms[0].a_type != A_SYM || atoms[0].a_w.w_sym != table)
        return 1;
    long k = 1;
    // Collects integers up to the first atom of another type. For the table symbol followed by 1 2
    // 3 foo, k ends at 4, so three integers are stored and *extra is set because a fifth atom
    // remains.
    while (k < n && atoms[k].a_type == A_LONG)
        ++k;
    long ints = k - 1;
    t_handle h = sysmem_newhandle(static_cast<t_ptr_int>(ints * sizeof(t_atom_long)));
    if (!h || sysmem_handlesize(h) != static_cast<t_ptr_int>(ints * sizeof(t_atom_long))) {
        if (h)
            sysmem_freehandle(h);
        return -1;
    }
    for (long i = 0; i < ints; ++i) {
        t_atom_long v = atoms[i + 1].a_w.w_long;
        std::memcpy(*h + i * sizeof(t_atom_long), &v, sizeof v);
    }
    *extra = k < n;
    *out = h;
    *count = ints;
    return 0;
}

}  // namespace qor::text

using namespace qor::text;

namespace {

// A plain cast with no class check; null passes through, so callers test the result themselves.
t_binbuf* as_binbuf(void* x)
{
    return static_cast<t_binbuf*>(x);
}

void binbuf_free(void* xv)
{
    t_binbuf* x = as_binbuf(xv);
    // The storage can be null here, because binbuf_new frees the object when its first allocation
    // fails.
    if (x->b_storage)
        sysmem_freehandle(x->b_storage);
    x->b_storage = nullptr;
}

// Reads every atom of the buffer into a new array (caller frees with sysmem_freeptr).
t_atom* decode_all(t_binbuf* b, long* n)
{
    *n = 0;
    // Null with *n at 0 stands for an empty buffer as well as for a failed allocation; callers
    // can't tell the two apart.
    if (!b || b->b_count <= 0)
        return nullptr;
    auto* atoms = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(b->b_count * sizeof(t_atom))));
    if (!atoms)
        return nullptr;
    // p1 counts atoms and p2 counts value bytes; both start at 0 and are advanced by
    // binbuf_getatom. If a read fails early, *n holds just the atoms that were read.
    long p1 = 0, p2 = 0, k = 0;
    while (k < b->b_count && binbuf_getatom(b, &p1, &p2, &atoms[k]) == 0)
        ++k;
    *n = k;
    return atoms;
}

// Shared by binbuf_text and binbuf_addtext. Without `add` the old content is replaced and
// separators stay separators; with `add` the atoms go at the end and separators become ordinary
// symbols. Returns 0 on success, including for empty text, and 1 on failure.
short dotext(void* xv, t_handle h, t_ptr_int size, bool add)
{
    t_binbuf* x = as_binbuf(xv);
    if (!x)
        return 1;
    // Done before the text is examined, so binbuf_text with a null handle or a size of 0 still
    // empties the buffer.
    if (!add)
        binbuf_clear(x);
    // Reset first, so that a growth error found after the call stems from this read or a later
    // insertion.
    binbuf_cleargrowerror();
    if (!h || size <= 0)
        return 0;
    t_ptr_int have = sysmem_handlesize(h);
    if (size > have)
        size = have;
    char* text = *h;
    long len = static_cast<long>(size);
    char* converted = nullptr;
    // Bytes that aren't valid UTF-8 are taken as Mac Roman. If the conversion returns null, the
    // original bytes are parsed as they are.
    if (text && !charset_isvalidutf8(text, len, nullptr)) {
        long outlen = 0;
        converted = charset_macromantoutf8(text, len, &outlen);
        if (converted) {
            // Curly single quotes (U+2018, U+2019) become double quotes.
            long o = 0;
            // Compacts in place: `o` never passes `i`, because three bytes shrink to one and the
            // others are copied one for one.
            for (long i = 0; i < outlen; ++i) {
                if (i + 2 < outlen && static_cast<unsigned char>(converted[i]) == 0xE2 &&
                    static_cast<unsigned char>(converted[i + 1]) == 0x80 &&
                    (static_cast<unsigned char>(converted[i + 2]) == 0x98 ||
                     static_cast<unsigned char>(converted[i + 2]) == 0x99)) {
                    converted[o++] = '"';
                    i += 2;
                } else {
                    converted[o++] = converted[i];
                }
            }
            text = converted;
            len = o;
        }
    }
    char* token = static_cast<char*>(std::malloc(LEX_TOKEN_MAX));
    auto* batch = static_cast<t_atom*>(std::malloc(BINBUF_MAXATOMS * sizeof(t_atom)));
    short result = 0;
    if (!token || !batch) {
        binbuf_clear(x);
        result = 1;
    } else {
        const Syms& sy = syms();
        t_int64 pos = 0;
        long n = 0;
        t_atom a;
        for (;;) {
            bool more = text && readatom(token, &text, &pos, len, &a);
            if (more) {
                // As symbols these atoms also take a value slot, and binbuf_misc no longer counts
                // them as separators.
                if (add && a.a_type == A_SEMI)
                    atom_setsym(&a, sy.semi);
                else if (add && a.a_type == A_COMMA)
                    atom_setsym(&a, sy.comma);
                batch[n++] = a;
            }
            // Writes out a full batch, or the remainder once the text has ended. When the end
            // falls exactly on a batch boundary, n is 0 and nothing more is inserted.
            if (n == BINBUF_MAXATOMS || (!more && n)) {
                if (binbuf_insq(x, n, batch, 1, 1) != 0) {
                    // A failure leaves the buffer empty rather than half filled. With `add` this
                    // also drops what it held before the call.
                    binbuf_clear(x);
                    result = 1;
                    break;
                }
                n = 0;
            }
            if (!more)
                break;
        }
    }
    std::free(token);
    std::free(batch);
    if (converted)
        sysmem_freeptr(converted);
    return result;
}

void insert_message(t_binbuf* x, long argc, t_atom* argv)
{
    if (argc <= 0 || !argv)
        return;
    // Longer messages are cut to BINBUF_MAXATOMS atoms, with a warning, and still get their
    // closing semicolon.
    if (argc > BINBUF_MAXATOMS) {
        object_warn(nullptr, "message too long");
        argc = BINBUF_MAXATOMS;
    }
    // Changes the caller's argv, not a copy.
    dollarprocess2(argc, argv);
    // If the atoms can't be stored, no semicolon is added either, so no empty message is left
    // behind.
    if (binbuf_insq(x, argc, argv, 1, 0) != 0)
        return;
    t_atom semi;
    semi.a_type = A_SEMI;
    semi.a_w.w_long = 0;
    binbuf_insq(x, 1, &semi, 1, 0);
}

}  // namespace

QOR_BEGIN_C

long binbuf_growerror(void)
{
    return s_growerror.load(std::memory_order_relaxed);
}

void binbuf_cleargrowerror(void)
{
    s_growerror.store(0, std::memory_order_relaxed);
}

void binbuf_setfloatdisplaycorrection(long on)
{
    s_floatcorrection.store(on ? 1 : 0, std::memory_order_relaxed);
}

long binbuf_getfloatdisplaycorrection(void)
{
    return s_floatcorrection.load(std::memory_order_relaxed);
}

t_binbuf* binbuf_new(void)
{
    std::call_once(s_class_once, [] {
        t_class* c = class_new("binbuf", as_method(binbuf_new), as_method(binbuf_free),
                               sizeof(t_binbuf), nullptr, 0, 0);
        if (!c)
            return;
        qor::add_messages(c, {
            {"set", as_method(binbuf_set), {A_GIMME}},
            {"append", as_method(binbuf_append), {A_GIMME}},
        });
        class_register(QOR_CSYM(nobox), c);
        s_binbuf_class = c;
    });
    if (!s_binbuf_class)
        return nullptr;
    auto* x = static_cast<t_binbuf*>(object_alloc(s_binbuf_class));
    if (!x)
        return nullptr;
    // The smallest valid buffer is eight bytes of type area and no values. The layout rules kept
    // from here on: b_valueoffset is a multiple of 8 and greater than b_count, a zero byte follows
    // the last type, and b_used is the end of the last value.
    x->b_storage = sysmem_newhandleclear(8);
    if (!x->b_storage || sysmem_handlesize(x->b_storage) != 8) {
        object_free(x);
        return nullptr;
    }
    x->b_valueoffset = 8;
    x->b_count = 0;
    x->b_used = 8;
    base(x)[0] = 0;
    return x;
}

// Appends argc atoms at the end. `grow` reserves spare type area so that later calls move the
// values less often; `keepsize` leaves the handle alone while the new content is smaller than it.
// Returns 0 also when there is nothing to insert.
t_errorcode binbuf_insq(void* xv, long argc, const t_atom* argv, long grow, long keepsize)
{
    t_binbuf* x = as_binbuf(xv);
    if (!x || !x->b_storage || argc <= 0 || !argv)
        return 0;
    t_int64 values = 0;
    for (long i = 0; i < argc; ++i)
        if (carries_value(argv[i].a_type))
            values += 8;
    const t_int64 oldvo = x->b_valueoffset;
    // Rounds up to whole groups of eight while leaving room for the terminating zero: seven atoms
    // need 8 bytes, eight atoms need 16.
    const t_int64 typearea = ((x->b_count + argc) / 8 + 1) * 8;
    t_int64 newvo = oldvo;
    if (oldvo < typearea) {
        newvo = typearea;
        if (grow)
            newvo += (typearea / 4) & ~static_cast<t_int64>(7);
    }
    // For an empty buffer receiving a long, a symbol and a semicolon, `values` is 16 and the type
    // area stays at 8, so newsize is 8 + 16 = 24.
    const t_int64 newsize = x->b_used + values + (newvo - oldvo);
    const t_int64 cursize = sysmem_handlesize(x->b_storage);
    if (!keepsize || newsize >= cursize) {
        // Runs before any field is changed, so on failure the count and offsets still describe the
        // old content.
        if (sysmem_resizehandle(x->b_storage, static_cast<t_ptr_int>(newsize)) != 0) {
            object_warn(nullptr, "couldn't grow binbuf to %ld", static_cast<long>(newsize));
            s_growerror.store(1, std::memory_order_relaxed);
            return QOR_ERR_GENERIC;
        }
    }
    unsigned char* b = base(x);
    // The values must move before the new type bytes are written, or those bytes would overwrite
    // the first values. The ranges can overlap, hence memmove.
    if (newvo != oldvo)
        std::memmove(b + newvo, b + oldvo, static_cast<size_t>(x->b_used - oldvo));
    t_int64 at = x->b_used + (newvo - oldvo);
    for (long i = 0; i < argc; ++i) {
        const int t = argv[i].a_type;
        b[x->b_count + i] = static_cast<unsigned char>(t);
        if (carries_value(t)) {
            // Copies the raw eight bytes whatever the type. Symbols and objects are stored as bare
            // pointers, and binbuf_free releases only the storage, not the objects.
            std::memcpy(b + at, &argv[i].a_w, 8);
            at += 8;
        }
    }
    x->b_count += argc;
    b[x->b_count] = 0;
    x->b_valueoffset = newvo;
    x->b_used = newsize;
    return 0;
}

void binbuf_set(void* x, t_symbol*, long argc, t_atom* argv)
{
    if (!x)
        return;
    // Rewrites the caller's atoms in place. Unlike binbuf_insert, neither binbuf_set nor
    // binbuf_append adds a closing semicolon.
    convert_atoms(argc, argv);
    binbuf_clear(x);
    binbuf_insq(x, argc, argv, 0, 0);
}

void binbuf_append(void* x, t_symbol*, long argc, t_atom* argv)
{
    if (!x)
        return;
    convert_atoms(argc, argv);
    binbuf_insq(x, argc, argv, 1, 0);
}

void binbuf_insert(void* x, t_symbol*, long argc, t_atom* argv)
{
    if (x)
        insert_message(as_binbuf(x), argc, argv);
}

void binbuf_valistinsert(void* x, const char* fmt, va_list args)
{
    if (!x || !fmt)
        return;
    t_atom atoms[32];
    long n = 0;
    // Takes at most 32 atoms and ignores the rest of the format. Letters other than l, f, s and o
    // are skipped without consuming an argument.
    for (const char* p = fmt; *p && n < 32; ++p) {
        switch (*p) {
        case 'l':
            // The argument for 'l' is read as an int, so callers must pass an int and not a wider
            // type.
            atom_setlong(&atoms[n++], va_arg(args, int));
            break;
        case 'f':
            atom_setfloat(&atoms[n++], static_cast<float>(va_arg(args, double)));
            break;
        case 's':
            atom_setsym(&atoms[n++], va_arg(args, t_symbol*));
            break;
        case 'o':
            atom_setobj(&atoms[n++], va_arg(args, void*));
            break;
        default:
            break;
        }
    }
    insert_message(as_binbuf(x), n, atoms);
}

void binbuf_vinsert(void* x, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    binbuf_valistinsert(x, fmt, args);
    va_end(args);
}

void binbuf_addsym(void* x, t_symbol* s)
{
    // Goes through binbuf_append and thus convert_atoms, so a symbol such as "$1" or ";" is stored
    // as a placeholder or separator, not as a symbol.
    t_atom a;
    atom_setsym(&a, s);
    binbuf_append(x, nullptr, 1, &a);
}

void binbuf_inshandle(void* x, t_handle h, long n)
{
    if (!x || !h || n <= 0)
        return;
    // The handle is read as an array of t_atom_long, and n is limited to the whole elements it
    // holds.
    long have = static_cast<long>(sysmem_handlesize(h) / static_cast<t_ptr_int>(sizeof(t_atom_long)));
    if (n > have)
        n = have;
    t_atom atoms[128];
    // Inserts in batches of 128: for n = 300 these are 128, 128 and 44. If one fails, the earlier
    // batches stay in the buffer.
    for (long at = 0; at < n; at += 128) {
        long k = n - at < 128 ? n - at : 128;
        for (long i = 0; i < k; ++i) {
            t_atom_long v;
            std::memcpy(&v, *h + (at + i) * sizeof(t_atom_long), sizeof v);
            atom_setlong(&atoms[i], v);
        }
        if (binbuf_insq(x, k, atoms, 1, 0) != 0)
            return;
    }
}

void binbuf_version(void* x)
{
    if (!x)
        return;
    // The header is appended like any other atoms, so it has to be inserted into an empty buffer
    // to be the first atom that binbuf_chkload tests.
    t_atom atoms[3];
    atom_setsym(&atoms[0], syms().qor);
    atom_setsym(&atoms[1], syms().v2);
    atoms[2].a_type = A_SEMI;
    atoms[2].a_w.w_long = 0;
    binbuf_insq(x, 3, atoms, 1, 0);
}

void binbuf_clear(void* xv)
{
    t_binbuf* x = as_binbuf(xv);
    if (!x || !x->b_storage)
        return;
    // Shrinks the handle but keeps it, so the buffer can be filled again at once.
    sysmem_resizehandle(x->b_storage, 8);
    x->b_count = 0;
    x->b_valueoffset = 8;
    x->b_used = 8;
    base(x)[0] = 0;
}

// Removes the atoms from fromtype up to but not including totype, together with value bytes
// fromdata to todata, counted from the start of the value area. Both ranges must describe the same
// atoms: to drop 5 and A_SEMI from 5, A_SEMI, 7, pass 0, 2, 0, 8. Only the bounds and the multiple
// of 8 are checked here.
void binbuf_delete(void* xv, long fromtype, long totype, long fromdata, long todata)
{
    t_binbuf* x = as_binbuf(xv);
    if (!x || !x->b_storage)
        return;
    const t_int64 valuebytes = x->b_used - x->b_valueoffset;
    if (fromtype < 0 || totype < fromtype || totype > x->b_count || fromdata < 0 || todata < fromdata ||
        todata > valuebytes || ((todata - fromdata) & 7))
        return;   // positions that did not come from binbuf_getatom
    unsigned char* b = base(x);
    std::memmove(b + fromtype, b + totype, static_cast<size_t>(x->b_count - totype));
    x->b_count -= totype - fromtype;
    b[x->b_count] = 0;
    // b_valueoffset stays as it is, so the freed type bytes remain as spare room for later
    // insertions.
    std::memmove(b + x->b_valueoffset + fromdata, b + x->b_valueoffset + todata,
                 static_cast<size_t>(valuebytes - todata));
    x->b_used -= todata - fromdata;
    if (x->b_count == 0) {
        // Resets the type area to eight bytes as well, which the general path doesn't do.
        binbuf_clear(x);
        return;
    }
    sysmem_resizehandle(x->b_storage, static_cast<t_ptr_int>(x->b_used < 8 ? 8 : x->b_used));
}

// Reads one atom and advances both positions; start with both at 0. On failure it returns 1, sets
// the atom to A_NOTHING and leaves the positions unchanged.
short binbuf_getatom(void* xv, long* typepos, long* valueoffset, t_atom* ap)
{
    t_binbuf* x = as_binbuf(xv);
    if (!ap)
        return 1;
    ap->a_type = A_NOTHING;
    ap->a_w.w_long = 0;
    if (!x || !x->b_storage || !typepos || !valueoffset || *typepos < 0 || *typepos >= x->b_count)
        return 1;
    const unsigned char* b = base(x);
    const int t = b[*typepos];
    if (carries_value(t)) {
        // *valueoffset is relative to the value area, so positions stay usable when an insertion
        // enlarges the type area and shifts the values.
        t_int64 at = x->b_valueoffset + *valueoffset;
        if (*valueoffset < 0 || at + 8 > x->b_used)
            return 1;
        std::memcpy(&ap->a_w, b + at, 8);
        *valueoffset += 8;
    }
    ap->a_type = static_cast<short>(t);
    ++*typepos;
    return 0;
}

short binbuf_getint32(void* x, long* typepos, long* valueoffset, t_int32* out)
{
    t_atom a;
    // An atom of another type is consumed all the same: the positions have moved on although 1 is
    // returned. binbuf_getsemi behaves alike.
    if (binbuf_getatom(x, typepos, valueoffset, &a) != 0 || a.a_type != A_LONG)
        return 1;
    if (out)
        *out = static_cast<t_int32>(a.a_w.w_long);
    return 0;
}

short binbuf_getsemi(void* x, long* typepos, long* valueoffset)
{
    t_atom a;
    if (binbuf_getatom(x, typepos, valueoffset, &a) != 0)
        return 1;
    return a.a_type == A_SEMI ? 0 : 1;
}

short binbuf_firstatom(void* x, t_atom* ap)
{
    long p1 = 0, p2 = 0;
    return binbuf_getatom(x, &p1, &p2, ap);
}

long binbuf_countatoms(void* x)
{
    return x ? static_cast<long>(as_binbuf(x)->b_count) : 0;
}

short binbuf_issym(void* x, t_symbol* s)
{
    t_atom a;
    // Comparing pointers is enough because gensym gives one symbol per text.
    return (binbuf_firstatom(x, &a) == 0 && a.a_type == A_SYM && a.a_w.w_sym == s) ? 1 : 0;
}

short binbuf_chkload(void* x)
{
    t_atom a;
    if (binbuf_firstatom(x, &a) != 0 || a.a_type != A_SYM)
        return 0;
    const Syms& sy = syms();
    t_symbol* s = a.a_w.w_sym;
    return (s == sy.qor || s == sy.new_ || s == sy.poundN || s == sy.table) ? 1 : 0;
}

// Returns a bit set: 1 if the first atom is one of the two patcher symbols, 2 if the buffer
// contains a semicolon or comma. A patcher buffer with separators gives 3.
long binbuf_misc(void* xv)
{
    t_binbuf* x = as_binbuf(xv);
    if (!x || !x->b_storage)
        return 0;
    long r = 0;
    t_atom a;
    if (binbuf_firstatom(x, &a) == 0 && a.a_type == A_SYM &&
        (a.a_w.w_sym == syms().patcher || a.a_w.w_sym == syms().p))
        r |= 1;
    // Scanning the type bytes alone finds the separators without decoding values.
    const unsigned char* b = base(x);
    for (t_int64 i = 0; i < x->b_count; ++i)
        if (b[i] == A_SEMI || b[i] == A_COMMA) {
            r |= 2;
            break;
        }
    return r;
}

short binbuf_gethandle(void* xv, t_handle* out, long* count, t_symbol* table)
{
    if (out)
        *out = nullptr;
    if (count)
        *count = 0;
    long n = 0;
    t_atom* atoms = decode_all(as_binbuf(xv), &n);
    if (!atoms)
        return 1;
    t_handle h = nullptr;
    long c = 0;
    bool extra = false;
    short r = table_handle(atoms, n, table, &h, &c, &extra);
    sysmem_freeptr(atoms);
    if (r == 1)
        return 1;
    if (r == -1) {
        hate("no space for table");
        return 1;
    }
    if (extra)
        object_warn(nullptr, "extra baggage after table");
    // The handle passes to the caller; when no `out` was given it is freed here, and only the
    // count is reported.
    if (out)
        *out = h;
    else
        sysmem_freehandle(h);
    if (count)
        *count = c;
    return 0;
}

short binbuf_subset(void* xv, void* otherv)
{
    long n = 0, m = 0;
    t_atom* a = decode_all(as_binbuf(xv), &n);
    t_atom* b = decode_all(as_binbuf(otherv), &m);
    // An empty second buffer counts as contained in any first one.
    short found = m == 0 ? 1 : 0;
    // Looks for the atoms of the second buffer as one unbroken run in the first. With 1 2 3 and 2
    // 3, the start i = 0 fails on the first atom and i = 1 matches.
    for (long i = 0; !found && i + m <= n; ++i) {
        long k = 0;
        for (; k < m; ++k) {
            const t_atom& p = a[i + k];
            const t_atom& q = b[k];
            if (p.a_type != q.a_type)
                break;
            if (p.a_type == A_LONG && p.a_w.w_long != q.a_w.w_long)
                break;
            if (p.a_type == A_FLOAT && p.a_w.w_float != q.a_w.w_float)
                break;
            if (p.a_type == A_SYM && p.a_w.w_sym != q.a_w.w_sym)
                break;
        }
        found = k == m;
    }
    if (a)
        sysmem_freeptr(a);
    if (b)
        sysmem_freeptr(b);
    return found;
}

// Copies from the given pair of positions to the end into a new buffer that the caller owns.
// `skipped` is the number of atoms left out, normally those before typepos; it limits how many are
// read.
t_binbuf* binbuf_copyfrom(void* xv, long typepos, long valueoffset, long skipped)
{
    t_binbuf* x = as_binbuf(xv);
    if (!x)
        return nullptr;
    t_binbuf* y = binbuf_new();
    if (!y)
        return nullptr;
    long want = static_cast<long>(x->b_count) - skipped;
    t_atom batch[256];
    long n = 0;
    long p1 = typepos, p2 = valueoffset;
    for (long k = 0; k < want; ++k) {
        if (binbuf_getatom(x, &p1, &p2, &batch[n]) != 0)
            break;
        if (++n == 256) {
            if (binbuf_insq(y, n, batch, 1, 1) != 0) {
                object_free(y);
                return nullptr;
            }
            n = 0;
        }
    }
    if (n && binbuf_insq(y, n, batch, 1, 1) != 0) {
        object_free(y);
        return nullptr;
    }
    return y;
}

short binbuf_totext(void* xv, t_handle text, t_ptr_int* size)
{
    t_binbuf* x = as_binbuf(xv);
    TextOut out;
    if (x) {
        // Reserves four characters per atom as a first estimate. A failure here clears out.ok,
        // which text_to_handle later reports as 1.
        out.reserve(static_cast<size_t>(x->b_count) * 4);
        AtomWriter w{out};
        long p1 = 0, p2 = 0;
        t_atom a;
        while (binbuf_getatom(x, &p1, &p2, &a) == 0)
            w.put(a);
    }
    return text_to_handle(out, text, size);
}

short binbuf_text(void* x, t_handle text, t_ptr_int size)
{
    return dotext(x, text, size, false);
}

short binbuf_addtext(void* x, t_handle text, t_ptr_int size)
{
    return dotext(x, text, size, true);
}

QOR_END_C
