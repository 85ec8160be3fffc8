// Atoms: setters and converting getters, object tests, list sizing and
// copying, text of single atoms, comparison and placeholder replacement.
//
// Any thread. Getters and setters neither allocate nor lock. Numbers read from
// symbol texts take the leading decimal part and clamp on overflow. The text
// buffers of atom_string and attostr are per thread (32768 bytes each, made on
// a thread's first call), so a call on one thread never overwrites another
// thread's text.
#include "qor/qor_atom.h"
#include "core/object/prelude.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_string.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

// Includes the terminator, so a text in these buffers has at most 32767 characters; snprintf cuts
// longer ones.
constexpr size_t kTextBufferSize = 32768;
constexpr size_t kMaxReplacedText = 32767;

char* text_buffer(std::unique_ptr<char[]>& buffer)
{
    // Made on first use, so threads that never ask for atom text pay nothing. The thread_local
    // owner frees the buffer when its thread ends.
    if (!buffer)
        buffer.reset(new char[kTextBufferSize]);
    return buffer.get();
}

char* atom_string_buffer()
{
    thread_local std::unique_ptr<char[]> buffer;
    return text_buffer(buffer);
}

char* attostr_buffer()
{
    // Separate from atom_string's buffer, so a result of one function survives a call of the other
    // on the same thread.
    thread_local std::unique_ptr<char[]> buffer;
    return text_buffer(buffer);
}

// Gives printable text for a null symbol or a null name, so the formatting code needs no checks of
// its own.
const char* symbol_text(const t_symbol* s) { return (s && s->s_name) ? s->s_name : ""; }

const char* object_text(void* x)
{
    if (!x)
        return "NULL";
    return symbol_text(object_classname(x));
}

// A double truncated toward zero as a 64-bit integer, clamped to its range
// (NaN gives 0).
t_atom_long truncate_clamped(double v)
{
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(v))
        return 0;
    // The literal rounds to 2^63 as a double, one above the largest integer, so >= catches every
    // value whose cast would overflow.
    if (v >= 9223372036854775807.0)
        return LLONG_MAX;
    if (v <= -9223372036854775808.0)
        return LLONG_MIN;
    return static_cast<t_atom_long>(v);
}

// The leading decimal integer of a text (white space skipped first), clamped.
bool read_long(const char* text, t_atom_long* out)
{
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    // end stays at the start when no digits were found. "12abc" gives 12 and succeeds; "abc" fails
    // and leaves out alone.
    if (end == text)
        return false;
    *out = v;   // strtoll already clamps to LLONG_MIN / LLONG_MAX on overflow
    return true;
}

// The leading float of a text read in single precision, clamped to the float range.
bool read_float(const char* text, float* out)
{
    char* end = nullptr;
    errno = 0;
    float v = std::strtof(text, &end);
    if (end == text)
        return false;
    // Only an overflowing number is clamped: "1e40" becomes FLT_MAX. The text "inf" sets no range
    // error and stays infinite, and a number too small keeps what strtof returned.
    if (errno == ERANGE && std::isinf(v))
        v = v > 0 ? FLT_MAX : -FLT_MAX;
    *out = v;
    return true;
}

t_symbol* empty_symbol() { return ps_ ? ps_ : gensym(""); }

bool is_object_of_class(const t_atom* a, t_symbol* name)
{
    // The type is tested before the object pointer is used, since the value word holds a number or
    // a symbol in other atoms.
    return a && a->a_type == A_OBJ && a->a_w.w_obj && object_classname_compare(a->a_w.w_obj, name);
}

// The atom's text as atom_string writes it.
void atom_text(const t_atom* a, char* out, size_t size)
{
    switch (a->a_type) {
    case A_NOTHING: std::snprintf(out, size, "(end)"); break;
    case A_LONG: std::snprintf(out, size, "%ld", static_cast<long>(a->a_w.w_long)); break;
    // Two decimals only. This text also goes into longer placeholders, so 1.2345 put into "#0x"
    // gives "1.23x".
    case A_FLOAT: std::snprintf(out, size, "%.2f", a->a_w.w_float); break;
    case A_SYM: std::snprintf(out, size, "%s", symbol_text(a->a_w.w_sym)); break;
    case A_OBJ: std::snprintf(out, size, "%s", object_text(a->a_w.w_obj)); break;
    case A_SEMI: std::snprintf(out, size, ";"); break;
    case A_COMMA: std::snprintf(out, size, ","); break;
    case A_DOLLAR: std::snprintf(out, size, "$%ld", static_cast<long>(a->a_w.w_long)); break;
    case A_DOLLSYM: std::snprintf(out, size, "$%s", symbol_text(a->a_w.w_sym)); break;
    default: std::snprintf(out, size, "?"); break;
    }
}

// What stands for a missing argument d in a longer placeholder text.
std::string missing_text(t_atom_long d, long keep_missing)
{
    return keep_missing ? "#" + std::to_string(d) : std::string("0");
}

// The atom becomes argument d, or the missing-argument value.
void replace_whole(t_atom* a, t_atom_long d, long argc, const t_atom* argv, long keep_missing)
{
    // The argument is copied as an atom and keeps its type, unlike the text forms below. An object
    // argument is shared, not cloned. Indexes start at 0, so d = 1 needs an argc of at least 2.
    if (d >= 0 && d < argc && argv)
        *a = argv[d];
    else if (keep_missing)
        atom_setsym(a, gensym(("#" + std::to_string(d)).c_str()));
    else
        atom_setlong(a, 0);
}

// Argument d's text (or the missing-argument text) followed by `rest`, as a symbol.
t_symbol* replaced_symbol(t_atom_long d, long argc, const t_atom* argv, long keep_missing, const char* rest)
{
    std::string text;
    if (d >= 0 && d < argc && argv) {
        // Copied into a string at once, because the next atom_string call on this thread
        // overwrites the buffer.
        text = atom_string(&argv[d]);
    } else {
        text = missing_text(d, keep_missing);
    }
    text += rest;
    if (text.size() > kMaxReplacedText)
        text.resize(kMaxReplacedText);
    return gensym(text.c_str());
}

}  // namespace

// Setters.

QOR_API t_errorcode atom_setlong(t_atom* a, t_atom_long b)
{
    if (!a)
        return QOR_ERR_INVALID_PTR;
    // The setters only overwrite type and value. An object the atom held before is not freed; that
    // is left to the caller.
    a->a_type = A_LONG;
    a->a_w.w_long = b;
    return QOR_ERR_NONE;
}

QOR_API t_errorcode atom_setfloat(t_atom* a, double b)
{
    if (!a)
        return QOR_ERR_INVALID_PTR;
    a->a_type = A_FLOAT;
    a->a_w.w_float = b;
    return QOR_ERR_NONE;
}

QOR_API t_errorcode atom_setsym(t_atom* a, t_symbol* b)
{
    if (!a)
        return QOR_ERR_INVALID_PTR;
    a->a_type = A_SYM;
    a->a_w.w_sym = b;
    return QOR_ERR_NONE;
}

QOR_API t_errorcode atom_setobj(t_atom* a, void* b)
{
    if (!a)
        return QOR_ERR_INVALID_PTR;
    a->a_type = A_OBJ;
    a->a_w.w_obj = static_cast<t_object*>(b);
    return QOR_ERR_NONE;
}

// Getters.

QOR_API t_atom_long atom_getlong(const t_atom* a)
{
    if (!a)
        return 0;
    switch (a->a_type) {
    case A_LONG: return a->a_w.w_long;
    // Truncation is toward zero: 2.9 gives 2 and -2.9 gives -2.
    case A_FLOAT: return truncate_clamped(a->a_w.w_float);
    case A_SYM: {
        const char* text = symbol_text(a->a_w.w_sym);
        t_atom_long v = 0;
        // A symbol without a leading number is reported and read as 0, so the caller can't tell it
        // from a real 0 by the result.
        if (!read_long(text, &v)) {
            warn("%s: bad number", text);
            return 0;
        }
        return v;
    }
    default: return 0;
    }
}

QOR_API t_atom_float atom_getfloat(const t_atom* a)
{
    if (!a)
        return 0.0;
    switch (a->a_type) {
    case A_LONG: return static_cast<double>(a->a_w.w_long);
    case A_FLOAT: return a->a_w.w_float;
    case A_SYM: {
        const char* text = symbol_text(a->a_w.w_sym);
        // Symbol text goes through single precision, so "0.1" comes back as about 0.100000001, not
        // as the nearest double.
        float v = 0.0f;
        if (!read_float(text, &v)) {
            warn("%s: bad number", text);
            return 0.0;
        }
        return static_cast<double>(v);
    }
    default: return 0.0;
    }
}

QOR_API t_symbol* atom_getsym(const t_atom* a)
{
    // The stored symbol is returned as it is, even if null; the empty symbol stands in only for
    // atoms that are neither symbols nor strings with text.
    if (a && a->a_type == A_SYM)
        return a->a_w.w_sym;
    // a string object reads as the symbol of its text
    if (atomisstring(const_cast<t_atom*>(a))) {
        const char* text = string_getptr(reinterpret_cast<t_string*>(a->a_w.w_obj));
        return text ? gensym(text) : empty_symbol();
    }
    return empty_symbol();
}

QOR_API void* atom_getobj(const t_atom* a)
{
    return (a && a->a_type == A_OBJ) ? a->a_w.w_obj : nullptr;
}

QOR_API long atom_gettype(const t_atom* a) { return a ? a->a_type : 0; }

QOR_API long atom_getcharfix(const t_atom* a)
{
    if (!a)
        return 0;
    // Integers are taken as already on the 0 to 255 scale and only clamped, while floats are taken
    // as 0 to 1 and scaled: 0.5 gives 127.5, cut to 127. So the integer 1 gives 1 but the float
    // 1.0 gives 255.
    if (a->a_type == A_LONG) {
        t_atom_long v = a->a_w.w_long;
        return v < 0 ? 0 : (v > 255 ? 255 : static_cast<long>(v));
    }
    if (a->a_type == A_FLOAT) {
        double v = a->a_w.w_float * 255.0;
        if (!(v > 0.0))
            return 0;   // negative or NaN
        if (v >= 255.0)
            return 255;
        return static_cast<long>(v);
    }
    return 0;
}

QOR_API t_errorcode atom_arg_getlong(t_atom_long* out, long idx, long ac, const t_atom* av)
{
    // A failed call leaves out untouched, so a caller can put a default there first. The three
    // functions below keep the same rule but answer -1.
    if (!ac || !out || !av || idx < 0 || idx >= ac)
        return QOR_ERR_GENERIC;
    *out = atom_getlong(av + idx);
    return QOR_ERR_NONE;
}

QOR_API long atom_arg_getfloat(float* out, long idx, long ac, const t_atom* av)
{
    if (!ac || !out || !av || idx < 0 || idx >= ac)
        return -1;
    *out = static_cast<float>(atom_getfloat(av + idx));
    return 0;
}

QOR_API long atom_arg_getdouble(double* out, long idx, long ac, const t_atom* av)
{
    if (!ac || !out || !av || idx < 0 || idx >= ac)
        return -1;
    *out = atom_getfloat(av + idx);
    return 0;
}

QOR_API long atom_arg_getsym(t_symbol** out, long idx, long ac, const t_atom* av)
{
    if (!ac || !out || !av || idx < 0 || idx >= ac)
        return -1;
    *out = atom_getsym(av + idx);
    return 0;
}

// Object tests.

QOR_API long atomisdictionary(t_atom* a)
{
    // The symbol is looked up once, on the first call; the language makes that initialisation
    // thread-safe.
    static t_symbol* const s_dictionary = QOR_CSYM(dictionary);
    return is_object_of_class(a, s_dictionary) ? 1 : 0;
}

QOR_API long atomisatomarray(t_atom* a)
{
    static t_symbol* const s_atomarray = QOR_CSYM(atomarray);
    return is_object_of_class(a, s_atomarray) ? 1 : 0;
}

QOR_API long atomisstring(t_atom* a)
{
    static t_symbol* const s_string = QOR_CSYM(string);
    // The pointer is checked to be an object before its class is compared. atom_getsym and
    // atom_replacearg rely on this test, and on its accepting null, before they read the text.
    if (!a || a->a_type != A_OBJ || !qor::is_object(a->a_w.w_obj))
        return 0;
    return is_object_of_class(a, s_string) ? 1 : 0;
}

// List sizing and copying.

QOR_API t_errorcode atom_alloc(long* ac, t_atom** av, char* alloc)
{
    if (!ac || !av)
        return QOR_ERR_INVALID_PTR;
    // An existing buffer is kept whatever its size. Otherwise one atom is allocated, and alloc set
    // to 1 tells the caller to free it.
    if (*ac == 0 || !*av) {
        *av = reinterpret_cast<t_atom*>(sysmem_newptr(sizeof(t_atom)));
        if (!*av) {
            *ac = 0;
            return QOR_ERR_OUT_OF_MEM;
        }
        *ac = 1;
        if (alloc)
            *alloc = 1;
    } else if (alloc) {
        *alloc = 0;
    }
    return QOR_ERR_NONE;
}

QOR_API t_errorcode atom_alloc_array(long minsize, long* ac, t_atom** av, char* alloc)
{
    if (!ac || !av)
        return QOR_ERR_INVALID_PTR;
    // A buffer the caller brings is used but never enlarged. If it is too small the call fails
    // with ac unchanged. On success ac becomes minsize, not the capacity: a buffer of 10 with
    // minsize 4 reports 4.
    if (*ac && *av) {
        if (alloc)
            *alloc = 0;
        if (*ac < minsize)
            return QOR_ERR_GENERIC;
    } else {
        *ac = 0;
        // At least one atom is allocated, so a request for 0 still yields a real block.
        long n = minsize > 0 ? minsize : 1;
        // Tested before multiplying, because a wrapped byte size would give a block far too small
        // for n atoms.
        if (static_cast<unsigned long>(n) > LONG_MAX / sizeof(t_atom))
            return QOR_ERR_OUT_OF_MEM;
        *av = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(n * sizeof(t_atom))));
        if (!*av)
            return QOR_ERR_OUT_OF_MEM;
        if (alloc)
            *alloc = 1;
    }
    *ac = minsize;
    return QOR_ERR_NONE;
}

QOR_API t_errorcode copyatoms(long n, const t_atom* src, long* count, t_atom** dest)
{
    if (!count || !dest)
        return QOR_ERR_GENERIC;
    // A negative count or a missing source is treated as an empty list, not as an error.
    if (n < 0 || (n > 0 && !src))
        n = 0;
    // With a buffer supplied, the copy stops at its size and still succeeds: 5 atoms into room for
    // 3 copies 3 and sets count to 3. Callers that need them all must compare the counts.
    if (*count && *dest) {
        long m = n < *count ? n : *count;
        if (m > 0)
            std::memcpy(*dest, src, static_cast<size_t>(m) * sizeof(t_atom));
        *count = m;
        return QOR_ERR_NONE;
    }
    // An empty list still gets a block of one atom, so dest is not null on success and the caller
    // frees it in every case.
    long size = n > 0 ? n : 1;
    if (static_cast<unsigned long>(size) > LONG_MAX / sizeof(t_atom)) {
        *count = 0;
        return QOR_ERR_GENERIC;
    }
    *dest = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(size * sizeof(t_atom))));
    if (!*dest) {
        *count = 0;
        return QOR_ERR_GENERIC;
    }
    if (n > 0)
        std::memcpy(*dest, src, static_cast<size_t>(n) * sizeof(t_atom));
    *count = n;
    return QOR_ERR_NONE;
}

QOR_API t_atom* atom_dynamic_start(const t_atom* local_buf, long local_max, long needed)
{
    // The caller's local buffer serves when it is big enough; with room for 16, a need of 16 stays
    // local and 17 goes to the heap. The result must be passed to atom_dynamic_end together with
    // the same local buffer.
    if (needed <= 0 || needed <= local_max)
        return const_cast<t_atom*>(local_buf);
    if (static_cast<unsigned long>(needed) > LONG_MAX / sizeof(t_atom))
        return nullptr;
    return reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(needed * sizeof(t_atom))));
}

QOR_API void atom_dynamic_end(const t_atom* local_buf, t_atom* heap_buf)
{
    // The pointer alone tells whether there is anything to free, so the local buffer and a null
    // from a failed start are both accepted.
    if (heap_buf && heap_buf != local_buf)
        sysmem_freeptr(heap_buf);
}

// Number shortcuts.

QOR_API t_atom_long atom_toint(const t_atom* a)
{
    // Unlike atom_getlong, this needs a non-null atom and gives 0 for symbols without parsing or
    // warning.
    if (a->a_type == A_LONG)
        return a->a_w.w_long;
    if (a->a_type == A_FLOAT)
        return truncate_clamped(a->a_w.w_float);
    return 0;
}

QOR_API t_atom_float atom_tofloat(const t_atom* a)
{
    if (a->a_type == A_FLOAT)
        return a->a_w.w_float;
    if (a->a_type == A_LONG)
        return static_cast<double>(a->a_w.w_long);
    return 0.0;
}

// Comparison.

QOR_API long atom_equal(const t_atom* a, const t_atom* b)
{
    if (!a || !b)
        return 0;
    if (a->a_type == A_LONG && b->a_type == A_LONG)
        return a->a_w.w_long == b->a_w.w_long;
    if (a->a_type == A_FLOAT && b->a_type == A_FLOAT)
        return a->a_w.w_float == b->a_w.w_float;
    if ((a->a_type == A_LONG && b->a_type == A_FLOAT) || (a->a_type == A_FLOAT && b->a_type == A_LONG)) {
        t_atom_long n = a->a_type == A_LONG ? a->a_w.w_long : b->a_w.w_long;
        double f = a->a_type == A_FLOAT ? a->a_w.w_float : b->a_w.w_float;
        // Written as a negated less-than so that NaN is caught too. It must come before the cast
        // to an integer below.
        if (!(std::fabs(f) < 9223372036854775807.0))
            return 0;   // NaN, infinite or beyond the integer range
        double whole = std::trunc(f);
        // The fraction is measured from the truncated value, so the integer 3 equals 3.0005 but
        // not 2.9995, which truncates to 2.
        return static_cast<t_atom_long>(whole) == n && std::fabs(f - whole) < 0.001;
    }
    // Symbols are unique per name, so the pointers decide. Remaining pairs, two atoms holding the
    // same object among them, count as unequal.
    if (a->a_type == A_SYM && b->a_type == A_SYM)
        return a->a_w.w_sym == b->a_w.w_sym;
    return 0;
}

// Text of single atoms.

QOR_API char* atom_string(const t_atom* a)
{
    // The result belongs to the thread's buffer and lasts until this thread calls atom_string
    // again; copy it to keep it.
    char* buf = atom_string_buffer();
    if (!a) {
        buf[0] = 0;
        return buf;
    }
    atom_text(a, buf, kTextBufferSize);
    return buf;
}

QOR_API char* attostr(long type, const union word* value)
{
    char* buf = attostr_buffer();
    size_t size = kTextBufferSize;
    // These types read the value word, so a null value gives "?" for them. The punctuation types
    // ignore it and may be passed null.
    bool needs_value = type == A_LONG || type == A_SYM || type == A_OBJ || type == A_DOLLAR || type == A_DOLLSYM;
    if (needs_value && !value) {
        std::snprintf(buf, size, "?");
        return buf;
    }
    switch (type) {
    case A_NOTHING: std::snprintf(buf, size, "(end)"); break;
    case A_LONG: std::snprintf(buf, size, "%lld", static_cast<long long>(value->w_long)); break;
    case A_SYM: std::snprintf(buf, size, "%s", symbol_text(value->w_sym)); break;
    case A_OBJ: std::snprintf(buf, size, "%s", object_text(value->w_obj)); break;
    case A_SEMI: std::snprintf(buf, size, ";"); break;
    case A_COMMA: std::snprintf(buf, size, ","); break;
    case A_DOLLAR: std::snprintf(buf, size, "$%lld", static_cast<long long>(value->w_long)); break;
    case A_DOLLSYM: std::snprintf(buf, size, "$%s", symbol_text(value->w_sym)); break;
    default: std::snprintf(buf, size, "?"); break;   // floats included
    }
    return buf;
}

QOR_API void appendatom(const t_atom* a, char* text)
{
    if (!a || !text)
        return;
    // Writes behind the existing text, which must be terminated and have room for the atom's text,
    // a space and a terminator. No size is passed in, so the caller has to ensure that.
    char* end = text + std::strlen(text);
    switch (a->a_type) {
    case A_LONG: std::sprintf(end, "%ld ", static_cast<long>(a->a_w.w_long)); break;
    case A_FLOAT: std::sprintf(end, "%f ", a->a_w.w_float); break;
    case A_SYM: std::sprintf(end, "%s ", symbol_text(a->a_w.w_sym)); break;
    case A_OBJ: std::sprintf(end, "%s ", object_text(a->a_w.w_obj)); break;
    case A_DOLLAR: std::sprintf(end, "$%ld ", static_cast<long>(a->a_w.w_long)); break;
    case A_DOLLSYM: std::sprintf(end, "$%s ", symbol_text(a->a_w.w_sym)); break;
    // The remaining types, such as A_SEMI and A_COMMA, add nothing, not even a space.
    default: break;
    }
}

QOR_API void atoms_totext(char* text, short ac, const t_atom* av)
{
    if (!text)
        return;
    // appendatom looks for the end of the text, so the buffer must start as an empty string.
    text[0] = 0;
    if (ac <= 0 || !av)
        return;
    for (short i = 0; i < ac; ++i)
        appendatom(av + i, text);
    // Each appended atom ends with a space and the last one is removed: 1 and 2.5 become "1
    // 2.500000".
    size_t len = std::strlen(text);
    if (len > 0 && text[len - 1] == ' ')
        text[len - 1] = 0;
}

QOR_API void atomprint(const t_atom* a, char* text)
{
    if (!a || !text)
        return;
    // Replaces the text instead of appending. For types without a case here the buffer is left as
    // it was, so the caller should not expect a terminated string then.
    switch (a->a_type) {
    case A_NOTHING: std::strcpy(text, "None"); break;
    case A_LONG: std::sprintf(text, "%lld", static_cast<long long>(a->a_w.w_long)); break;
    case A_FLOAT: std::sprintf(text, "%f", a->a_w.w_float); break;
    case A_SYM: std::strcpy(text, symbol_text(a->a_w.w_sym)); break;
    default: break;
    }
}

// Placeholder replacement.

QOR_API long atom_replacearg(t_atom* a, long argc, t_atom* argv, char prefix, long keep_missing, long keep_string)
{
    if (!a)
        return 0;
    // A negative count is taken as no arguments, so each placeholder found gets its
    // missing-argument value.
    if (argc < 0)
        argc = 0;
    if (atomisstring(a)) {
        // a string-backed placeholder: a longer text stays a string object
        t_object* old = a->a_w.w_obj;
        const char* st = string_getptr(reinterpret_cast<t_string*>(old));
        const char* text = st ? st : "";
        // The tests run left to right, so the second character is read only after the first
        // matched the prefix.
        if (text[0] != prefix || text[1] < '0' || text[1] > '9')
            return 0;
        // Only one digit is an index: "#12" is argument 1 followed by "2", so with argv[1] holding
        // 7 the result is "72".
        t_atom_long d = text[1] - '0';
        if (text[2] == 0) {
            replace_whole(a, d, argc, argv, keep_missing);
        } else {
            std::string t = (d < argc && argv) ? std::string(atom_string(&argv[d])) : missing_text(d, keep_missing);
            t += text + 2;
            if (t.size() > kMaxReplacedText)
                t.resize(kMaxReplacedText);
            // text still points into the old string, so the new one is built completely before the
            // old one is released below.
            atom_setobj(a, string_new(t.c_str()));
        }
        // With keep_string set the old string stays alive and the caller must release it; the atom
        // no longer refers to it.
        if (!keep_string)
            object_free(old);
        return 1;
    }
    // Same pattern as for strings, but a longer text becomes a new symbol, and no object has to be
    // freed.
    if (a->a_type == A_SYM) {
        const char* text = symbol_text(a->a_w.w_sym);
        if (text[0] != prefix || text[1] < '0' || text[1] > '9')
            return 0;
        t_atom_long d = text[1] - '0';
        if (text[2] == 0)
            replace_whole(a, d, argc, argv, keep_missing);
        else
            atom_setsym(a, replaced_symbol(d, argc, argv, keep_missing, text + 2));
        return 1;
    }
    // The two dollar types hold no prefix character in their value, so they count as placeholders
    // only when '$' is asked for.
    if (prefix != '$')
        return 0;
    if (a->a_type == A_DOLLAR) {
        replace_whole(a, a->a_w.w_long, argc, argv, keep_missing);
        return 1;
    }
    if (a->a_type == A_DOLLSYM) {
        const char* text = symbol_text(a->a_w.w_sym);
        // The text starts at the digit: "1foo" gives argument 1 followed by "foo". Empty text
        // gives -1, which is out of range for any argc, so the missing-argument text is used.
        t_atom_long d = text[0] ? text[0] - '0' : -1;
        atom_setsym(a, replaced_symbol(d, argc, argv, keep_missing, text[0] ? text + 1 : text));
        return 1;
    }
    return 0;
}
