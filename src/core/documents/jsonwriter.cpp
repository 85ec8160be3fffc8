// JSON writer: writes dictionaries and atomarrays as the indented JSON text of
// the stored files (tabs, " : " between key and value, arrays on one line, a
// separator line after a nested dictionary) into a growable handle.
//
// A writer belongs to one thread at a time. The output handle doubles when
// full and always keeps room for the terminator, which each entry point writes
// once at its end; numbers are formatted without the C locale's help
// (independent of the process locale). Container values may be read by other
// threads at the same time, and a reader turns a string value into a symbol
// and frees the string: each write holds every container atom's lock (let go
// now and then between values), so no string is freed while it is read. Other
// threads may also store into those containers meanwhile: each write runs
// inside a grace section (core/object/readgrace.h), so a value replaced, or
// array storage grown out of, is given back only after the write. It takes a
// dictionary's lock (to copy its defaults in) only with the atoms let go, since
// stores take an atom's lock while they hold their dictionary's.
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "core/object/readgrace.h"
#include "core/values/obdictionary_internal.h"
#include "core/values/string_atom.h"
#include "qor/qor_json.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "core/object/objectlayer.h"

using qor::valuekit::as_method;
using qor::valuekit::AllAtomsGuard;

// The writer object (nobox class "jsonwriter").
struct jsonwriter {
    t_object ob;
    t_atom_long level;
    t_handle output;      // NUL-terminated text
    t_atom_long length;   // bytes written
    long entryflag;       // an entry was written at the current dictionary level
    long detached;
    // private
    t_atom_long capacity; // bytes the handle holds
    long failed;          // the handle could not grow: output is cut
    void* keys;           // the texts of the keys written (null until needed)
    void* atoms;          // during a write: its hold on every container atom
    long relock_in;       // object values until that hold is let go once
};

namespace {

t_class* s_writer_class = nullptr;
t_symbol* s_dictionary = nullptr;
t_symbol* s_atomarray = nullptr;
t_symbol* s_string = nullptr;

// Object values written between two relocks of the walk's hold on the atoms:
// other threads reading object atoms wait at most this long.
constexpr long kRelockEvery = 1024;

// Runs post with the walk's hold on the atoms let go (posting may read
// containers); only between values, where the walk holds no string.
template <typename Post>
void post_unlocked(t_jsonwriter* x, Post post)
{
    auto* guard = static_cast<AllAtomsGuard*>(x->atoms);
    if (guard)
        guard->unlock();
    post();
    if (guard)
        guard->lock();
}

// The length of the last text of at least kLargeOutput bytes written on this
// thread (0: none yet).
constexpr t_atom_long kLargeOutput = 64 << 10;
constexpr t_atom_long kLargestHint = 256 << 20;
thread_local t_atom_long t_large_output = 0;

inline void remember_length(t_atom_long length)
{
    if (length >= kLargeOutput)
        t_large_output = length < kLargestHint ? length : kLargestHint;
}

// Grows the handle to hold need bytes.
bool grow(t_jsonwriter* x, t_atom_long need)
{
    if (x->failed || !x->output)
        return false;
    // at least a page at first: small documents grow once or twice, not byte
    // by byte; a large one starts at the size of the last large text written
    // on this thread (a document is often written again), so that it is not
    // copied on every doubling
    t_atom_long cap = need < 2048 ? 4096 : need * 2;
    if (need >= 2048 && x->capacity <= 4096 && t_large_output > cap)
        cap = t_large_output + t_large_output / 16;
    if (sysmem_resizehandle(x->output, static_cast<t_ptr_int>(cap)) != 0) {
        x->failed = 1;
        return false;
    }
    x->capacity = cap;
    return true;
}

// Room for n more bytes and the terminator; false once the handle failed to grow.
inline bool reserve(t_jsonwriter* x, t_atom_long n)
{
    const t_atom_long need = x->length + n + 1;
    if (__builtin_expect(need <= x->capacity, 1) && !x->failed)
        return true;
    return grow(x, need);
}

inline void write(t_jsonwriter* x, const char* text, size_t n)
{
    if (!reserve(x, static_cast<t_atom_long>(n)))
        return;
    char* p = *x->output + x->length;
    std::memcpy(p, text, n);
    x->length += static_cast<t_atom_long>(n);
}

// Ends the text written so far (reserve always leaves room for it).
void terminate(t_jsonwriter* x)
{
    if (x->output && *x->output && x->length < x->capacity)
        (*x->output)[x->length] = 0;
}

template <size_t N>
inline void write_lit(t_jsonwriter* x, const char (&text)[N])
{
    if (!reserve(x, static_cast<t_atom_long>(N - 1)))
        return;
    std::memcpy(*x->output + x->length, text, N - 1);
    x->length += static_cast<t_atom_long>(N - 1);
}

// Tabs written a word at a time, the first 32 always (most documents nest
// less deep): callers reserve kIndentSlack bytes beyond the indentation itself.
constexpr t_atom_long kIndentSlack = 32;

inline t_atom_long indent_of(const t_jsonwriter* x)
{
    return x->level < 0 ? 0 : (x->level > 511 ? 511 : x->level);
}

inline char* put_indent(char* p, t_atom_long n)
{
    constexpr t_uint64 kTabs = 0x0909090909090909ull;
    std::memcpy(p, &kTabs, 8);
    std::memcpy(p + 8, &kTabs, 8);
    std::memcpy(p + 16, &kTabs, 8);
    std::memcpy(p + 24, &kTabs, 8);
    for (t_atom_long i = 32; i < n; i += 8)
        std::memcpy(p + i, &kTabs, 8);
    return p + n;
}

// Bytes a JSON string needs escaped: control bytes, the quote and the backslash.
constexpr auto make_escape_table()
{
    struct {
        bool needs[256];
    } t{};
    for (int c = 0; c < 0x20; ++c)
        t.needs[c] = true;
    t.needs[static_cast<unsigned char>('"')] = t.needs[static_cast<unsigned char>('\\')] = true;
    return t;
}
constexpr auto k_escape = make_escape_table();

// Writes one byte of a JSON string at p, escaped when it must be, and answers the end.
inline char* put_char(char* p, unsigned char c)
{
    static const char hex[] = "0123456789abcdef";
    if (!k_escape.needs[c]) [[likely]] {
        *p++ = static_cast<char>(c);
        return p;
    }
    *p++ = '\\';
    switch (c) {
    case '\b': *p++ = 'b'; break;
    case '\t': *p++ = 't'; break;
    case '\n': *p++ = 'n'; break;
    case '\r': *p++ = 'r'; break;
    case '\f': *p++ = 'f'; break;
    case '"': *p++ = '"'; break;
    case '\\': *p++ = '\\'; break;
    default:
        *p++ = 'u';
        *p++ = '0';
        *p++ = '0';
        *p++ = hex[c >> 4];
        *p++ = hex[c & 15];
        break;
    }
    return p;
}

// Nonzero when one of the eight bytes of w may need escaping (a control byte,
// the quote or the backslash); never zero when one does.
inline t_uint64 may_need_escape(t_uint64 w)
{
    constexpr t_uint64 kOnes = 0x0101010101010101ull;
    constexpr t_uint64 kHigh = 0x8080808080808080ull;
    const t_uint64 quote = w ^ (kOnes * '"');
    const t_uint64 slash = w ^ (kOnes * '\\');
    return ((w - kOnes * 0x20) | (quote - kOnes) | (slash - kOnes)) & ~w & kHigh;
}

// Writes len bytes of text as a JSON string at p (room for len * 6 + 2 bytes)
// and answers the end. Control bytes the reader would drop are escaped too,
// so every text reads back as it was written. Eight bytes at a time while
// none of them needs escaping.
inline char* put_string(char* p, const char* text, size_t len)
{
    *p++ = '"';
    size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        t_uint64 w;
        std::memcpy(&w, text + i, 8);
        if (!may_need_escape(w)) [[likely]] {
            std::memcpy(p, &w, 8);
            p += 8;
            continue;
        }
        for (size_t k = 0; k < 8; ++k)
            p = put_char(p, static_cast<unsigned char>(text[i + k]));
    }
    for (; i < len; ++i)
        p = put_char(p, static_cast<unsigned char>(text[i]));
    *p++ = '"';
    return p;
}

// Text as a JSON string.
void write_string(t_jsonwriter* x, const char* text)
{
    const size_t len = text ? std::strlen(text) : 0;
    if (!reserve(x, static_cast<t_atom_long>(len * 6 + 2)))
        return;
    char* out = *x->output + x->length;
    x->length += put_string(out, text, len) - out;
}

// Keys recur (a document has a few dozen distinct ones), so each key's text
// as written, quotes and " : " included, is kept by its symbol in a small
// direct-mapped table and copied from there in one fixed-size move.
// Symbols live as long as the process, so a slot never names a dead one.
constexpr size_t kKeyText = 56;
constexpr int kKeySlotsLog2 = 7;

struct WrittenKey {
    const t_symbol* sym;
    t_atom_long len;
    char text[kKeyText];
};
static_assert(sizeof(WrittenKey) == 72);

struct WrittenKeys {
    WrittenKey slots[1 << kKeySlotsLog2];
};

inline WrittenKey* key_slot(t_jsonwriter* x, const t_symbol* key)
{
    if (!x->keys) {
        x->keys = sysmem_newptrclear(sizeof(WrittenKeys));
        if (!x->keys)
            return nullptr;
    }
    const auto h = (reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ull) >> (64 - kKeySlotsLog2);
    return &static_cast<WrittenKeys*>(x->keys)->slots[h];
}

// The separator after the entry before (unless first) and the indentation.
inline char* put_entry_lead(char* p, bool first, t_atom_long n)
{
    if (!first) {
        p[0] = ',';
        p[1] = '\n';
        p += 2;
    }
    return put_indent(p, n);
}

// What starts a dictionary entry: the separator after the one before (unless
// first), the indentation, the key as a string and " : ", in one step.
void write_entry_head(t_jsonwriter* x, const t_symbol* key, bool first)
{
    const t_atom_long n = indent_of(x);
    WrittenKey* slot = key ? key_slot(x, key) : nullptr;
    if (slot && slot->sym == key) [[likely]] {
        if (!reserve(x, static_cast<t_atom_long>(2 + n + kIndentSlack + kKeyText)))
            return;
        char* out = *x->output + x->length;
        char* p = put_entry_lead(out, first, n);
        std::memcpy(p, slot->text, kKeyText);
        x->length += p + slot->len - out;
        return;
    }
    const char* name = key ? key->s_name : "";
    const size_t len = std::strlen(name);
    if (!reserve(x, static_cast<t_atom_long>(2 + n + kIndentSlack + len * 6 + 2 + 3)))
        return;
    char* out = *x->output + x->length;
    char* p = put_entry_lead(out, first, n);
    char* start = p;
    p = put_string(p, name, len);
    std::memcpy(p, " : ", 3);
    p += 3;
    x->length += p - out;
    if (slot && static_cast<size_t>(p - start) <= kKeyText) {
        std::memcpy(slot->text, start, static_cast<size_t>(p - start));
        slot->len = p - start;
        slot->sym = key;
    }
}

// Numbers are formatted straight into the output.
constexpr t_atom_long kNumberRoom = 32;

void write_long(t_jsonwriter* x, t_atom_long v)
{
    if (!reserve(x, kNumberRoom))
        return;
    char* p = *x->output + x->length;
    x->length += std::to_chars(p, p + kNumberRoom, static_cast<long long>(v)).ptr - p;
}

void write_float(t_jsonwriter* x, double v)
{
    if (!std::isfinite(v)) {
        post_unlocked(x, [] {
            object_warn(nullptr, "detected out-of-range float value (inf or nan) when writing JSON file, replacing with 0");
        });
        write_lit(x, "0.");
        return;
    }
    char buf[400];
    // Whole sixty-fourths (most coordinates and sizes) have an exact decimal
    // form of at most six places: written straight from integers.
    const double scaled = v * 64.0;
    if (std::fabs(v) < 1e12 && scaled == std::floor(scaled)) {
        // at most a sign, twelve digits, the point and six decimals
        if (!reserve(x, kNumberRoom))
            return;
        char* const out = *x->output + x->length;
        const auto whole = static_cast<long long>(scaled);
        const unsigned long long mag = whole < 0 ? static_cast<unsigned long long>(-whole)
                                                 : static_cast<unsigned long long>(whole);
        char* p = out;
        if (std::signbit(v))
            *p++ = '-';
        p = std::to_chars(p, out + kNumberRoom, mag >> 6).ptr;
        *p++ = '.';
        unsigned long long millionths = (mag & 63) * 15625;
        if (!millionths) {
            *p++ = '0';
        } else {
            char digits[6];
            for (int i = 5; i >= 0; --i) {
                digits[i] = static_cast<char>('0' + millionths % 10);
                millionths /= 10;
            }
            int n = 6;
            while (digits[n - 1] == '0')
                --n;
            std::memcpy(p, digits, static_cast<size_t>(n));
            p += n;
        }
        x->length += p - out;
        return;
    }
    // Below 1e9 a float's shortest round-trip digits, when they need at most
    // six decimals, are exactly its six-decimal rounding without the trailing
    // zeros (the value lies within half a unit in the last place of them, far
    // less than half a millionth), and they are much cheaper to find.
    if (std::fabs(v) < 1e9) {
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
        char* end = r.ptr;
        char* point = static_cast<char*>(std::memchr(buf, '.', static_cast<size_t>(end - buf)));
        if (!point) {
            *end++ = '.';
            *end++ = '0';
            write(x, buf, static_cast<size_t>(end - buf));
            return;
        }
        if (end - point <= 7) {
            write(x, buf, static_cast<size_t>(end - buf));
            return;
        }
    }
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    char* end = r.ptr;
    char* point = static_cast<char*>(std::memchr(buf, '.', static_cast<size_t>(end - buf)));
    if (point) {
        while (end - point > 2 && end[-1] == '0')
            --end;
    }
    write(x, buf, static_cast<size_t>(end - buf));
}

void write_dictionary(t_jsonwriter* x, t_dictionary* d);
void write_atomarray(t_jsonwriter* x, t_atomarray* a);
t_errorcode write_atom(t_jsonwriter* x, t_atom* a);

// The class name of a live object (null for anything else), read straight
// from its header.
inline t_symbol* class_name_of(t_object* o)
{
    if (!qor::is_object(o) || !o->o_messlist)
        return nullptr;
    t_class* c = qor::header_class(o);
    return c ? c->c_sym : nullptr;
}

// An object value: a container or a string as JSON, anything else as its
// class name (an error). Strings are read while the walk holds every atom, so
// no conversion frees one meanwhile.
t_errorcode write_object(t_jsonwriter* x, t_object* o)
{
    t_symbol* cn = class_name_of(o);
    if (cn == s_string) {
        write_string(x, reinterpret_cast<t_string*>(o)->s_text);
        return QOR_ERR_NONE;
    }
    if (cn == s_dictionary) {
        write_dictionary(x, reinterpret_cast<t_dictionary*>(o));
        return QOR_ERR_NONE;
    }
    if (cn == s_atomarray) {
        write_atomarray(x, reinterpret_cast<t_atomarray*>(o));
        return QOR_ERR_NONE;
    }
    write_string(x, cn ? cn->s_name : "");
    return QOR_ERR_GENERIC;
}

// One value of a container.
t_errorcode write_value(t_jsonwriter* x, const t_atom* src)
{
    t_atom a = *src;
    if (a.a_type == A_OBJ && --x->relock_in <= 0 && x->atoms) {
        static_cast<AllAtomsGuard*>(x->atoms)->relock();
        x->relock_in = kRelockEvery;
        a = *src;
    }
    return write_atom(x, &a);
}

// The records a container's values lead to are scattered, and each one read
// cold costs a full memory round trip. So before a batch of values is written,
// what writing them will read is asked for level by level for the whole batch
// at once (the value objects, then what each one reads first, then the first
// entry of each dictionary), so that the misses of one level overlap instead of
// following one another. These are hints only: the words are read relaxed (the
// write's hold on the atoms keeps every string alive) and a value changed
// meanwhile is merely fetched in vain.
constexpr int kBatch = 32;

template <typename T>
inline T relaxed(T& word)
{
    return std::atomic_ref<T>(word).load(std::memory_order_relaxed);
}

void warm_values(t_atom* const* vals, int n)
{
    if (n < 2)
        return;   // one value's records are read one after the other anyway

    t_object* objs[kBatch];
    for (int i = 0; i < n; ++i) {
        objs[i] = nullptr;
        if (relaxed(vals[i]->a_type) == A_OBJ)
            if (t_object* o = relaxed(vals[i]->a_w.w_obj)) {
                __builtin_prefetch(o);
                objs[i] = o;
            }
    }
    t_linklist* lists[kBatch];
    int nlists = 0;
    for (int i = 0; i < n; ++i) {
        t_object* o = objs[i];
        t_symbol* cn = class_name_of(o);
        if (!cn)
            continue;
        if (cn == s_dictionary) {
            if (t_linklist* l = relaxed(reinterpret_cast<t_dictionary*>(o)->d_linklist)) {
                __builtin_prefetch(l);
                lists[nlists++] = l;
            }
        } else if (cn == s_atomarray) {
            if (t_atom* av = relaxed(reinterpret_cast<t_atomarray*>(o)->av))
                __builtin_prefetch(av);
        } else if (cn == s_string) {
            if (char* text = relaxed(reinterpret_cast<t_string*>(o)->s_text))
                __builtin_prefetch(text);
        }
    }
    t_llelem* heads[kBatch];
    for (int i = 0; i < nlists; ++i)
        if ((heads[i] = relaxed(lists[i]->l_head)))
            __builtin_prefetch(heads[i]);
    for (int i = 0; i < nlists; ++i)
        if (heads[i])
            if (void* e = relaxed(heads[i]->thing))
                __builtin_prefetch(e);
}

// Before and after a dictionary's text: `before` and `after` around the
// indentation, in one step.
template <size_t B, size_t A>
void write_around_indent(t_jsonwriter* x, const char (&before)[B], const char (&after)[A])
{
    const t_atom_long n = indent_of(x);
    if (!reserve(x, static_cast<t_atom_long>(B - 1 + n + kIndentSlack + A - 1)))
        return;
    char* out = *x->output + x->length;
    char* p = out;
    std::memcpy(p, before, B - 1);
    p = put_indent(p + (B - 1), n);
    std::memcpy(p, after, A - 1);
    x->length += p + (A - 1) - out;
}

void write_dictionary(t_jsonwriter* x, t_dictionary* d)
{
    write_around_indent(x, "", "{\n");
    ++x->level;
    const long saved = x->entryflag;
    x->entryflag = 0;
    // the list is walked: defaults answered from shared storage join it first,
    // copied in with the atoms let go (between values: no string is held)
    if (d && qor::dictionaries::has_defaults(d)) {
        auto* guard = static_cast<AllAtomsGuard*>(x->atoms);
        if (guard)
            guard->unlock();
        qor::dictionaries::materialise_defaults(d);
        if (guard)
            guard->lock();
    }
    t_llelem* n = (d && d->d_linklist) ? d->d_linklist->l_head : nullptr;
    while (n) {
        // a batch of entries: their records asked for while the chain is walked
        t_dictionary_entry* entries[kBatch];
        int count = 0;
        for (; n && count < kBatch; n = n->next) {
            if (t_llelem* ahead = n->next)
                __builtin_prefetch(ahead);
            if (auto* e = static_cast<t_dictionary_entry*>(n->thing)) {
                __builtin_prefetch(e);
                entries[count++] = e;
            }
        }
        t_atom* vals[kBatch];
        for (int i = 0; i < count; ++i) {
            if (t_symbol* k = relaxed(entries[i]->de_key))
                __builtin_prefetch(k);
            vals[i] = &entries[i]->de_value;
        }
        warm_values(vals, count);
        for (int i = 0; i < count; ++i) {
            t_dictionary_entry* e = entries[i];
            write_entry_head(x, e->de_key, !x->entryflag);
            x->entryflag = 1;
            write_value(x, &e->de_value);
        }
    }
    x->entryflag = saved;
    --x->level;
    write_around_indent(x, "\n", "}\n");
}

void write_atomarray(t_jsonwriter* x, t_atomarray* a)
{
    // the count, then the storage, read once: an append on another thread
    // publishes grown storage before the count that needs it, and the storage
    // read stays until the write's grace section ends
    long n = 0;
    t_atom* av = nullptr;
    if (atomarray_getatoms(a, &n, &av) != QOR_ERR_NONE || !av)
        n = 0;
    write_lit(x, "[ ");
    ++x->level;
    for (t_atom_long first = 0; first < n; first += kBatch) {
        const int count = static_cast<int>(n - first < kBatch ? n - first : kBatch);
        t_atom* vals[kBatch];
        for (int i = 0; i < count; ++i)
            vals[i] = &av[first + i];
        warm_values(vals, count);
        for (int i = 0; i < count; ++i) {
            if (first + i)
                write_lit(x, ", ");
            write_value(x, vals[i]);
        }
    }
    --x->level;
    write_lit(x, " ]");
}

t_errorcode write_atom(t_jsonwriter* x, t_atom* a)
{
    switch (a->a_type) {
    case A_NOTHING: write_lit(x, "null"); return QOR_ERR_NONE;
    case A_LONG: write_long(x, a->a_w.w_long); return QOR_ERR_NONE;
    case A_FLOAT: write_float(x, a->a_w.w_float); return QOR_ERR_NONE;
    case A_SYM: {
        t_symbol* s = a->a_w.w_sym;
        const char* name = s ? s->s_name : nullptr;
        if (name && (name[0] == ';' || name[0] == ',' || name[0] == '$') && name[1] == 0) {
            char buf[16];
            int n = std::snprintf(buf, sizeof buf, "\"\\u%.4x\"", static_cast<unsigned>(static_cast<unsigned char>(name[0])));
            write(x, buf, static_cast<size_t>(n));
        } else {
            write_string(x, name ? name : "");
        }
        return QOR_ERR_NONE;
    }
    case A_OBJ: return write_object(x, a->a_w.w_obj);
    case A_SEMI: write_lit(x, "\";\""); return QOR_ERR_GENERIC;
    case A_COMMA: write_lit(x, "\",\""); return QOR_ERR_GENERIC;
    case A_DOLLAR: {
        char buf[40];
        int n = std::snprintf(buf, sizeof buf, "$%lld", static_cast<long long>(a->a_w.w_long));
        buf[n] = 0;
        write_string(x, buf);
        return QOR_ERR_GENERIC;
    }
    case A_DOLLSYM: {
        t_symbol* s = a->a_w.w_sym;
        if (!s) {
            write_lit(x, "\"\"");
        } else {
            const size_t len = std::strlen(s->s_name);
            char small[256];
            char* buf = len + 2 <= sizeof small ? small : sysmem_newptr(static_cast<t_ptr_int>(len + 2));
            if (buf) {
                buf[0] = '$';
                std::memcpy(buf + 1, s->s_name, len + 1);
                write_string(x, buf);
                if (buf != small)
                    sysmem_freeptr(buf);
            }
        }
        return QOR_ERR_GENERIC;
    }
    default:
        post_unlocked(x, [a] { post("jsonwriter_writeatom: unsupported atom type: %d", static_cast<int>(a->a_type)); });
        write_lit(x, "null");
        return QOR_ERR_GENERIC;
    }
}

// A write: inside a grace section, holds every container atom while it walks
// (see write_object).
class Walk {
public:
    explicit Walk(t_jsonwriter* x)
        : m_x(x)
    {
        x->atoms = &m_guard;
        x->relock_in = kRelockEvery;
    }
    ~Walk() { m_x->atoms = nullptr; }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

private:
    t_jsonwriter* m_x;
    const qor::grace::Section m_section;   // before the hold on the atoms, and ended after it
    AllAtomsGuard m_guard;
};

}  // namespace

QOR_BEGIN_C

t_errorcode jsonwriter_initclass(void)
{
    if (s_writer_class)
        return QOR_ERR_NONE;
    s_dictionary = QOR_CSYM(dictionary);
    s_atomarray = QOR_CSYM(atomarray);
    s_string = QOR_CSYM(string);
    t_class* c = class_new("jsonwriter", as_method(jsonwriter_new), as_method(jsonwriter_free), sizeof(t_jsonwriter),
                           nullptr, 0);
    if (!c)
        return QOR_ERR_GENERIC;
    qor::add_messages(c, {
        {"writedictionary", as_method(jsonwriter_writedictionary), {A_CANT}},
        {"writeatomarray", as_method(jsonwriter_writeatomarray), {A_CANT}},
        {"writeatom", as_method(jsonwriter_writeatom), {A_CANT}},
        {"getoutput", as_method(jsonwriter_getoutput), {A_CANT}},
        {"detachoutput", as_method(jsonwriter_detachoutput), {A_CANT}},
        {"class_jsonwriter", as_method(method_true), {A_CANT}},
    });
    class_register(QOR_CSYM(nobox), c);
    s_writer_class = c;
    return QOR_ERR_NONE;
}

t_jsonwriter* jsonwriter_new(void)
{
    if (!s_writer_class)
        jsonwriter_initclass();
    auto* x = static_cast<t_jsonwriter*>(object_alloc(s_writer_class));
    if (!x)
        return nullptr;
    x->level = 0;
    x->length = 0;
    x->entryflag = 0;
    x->detached = 0;
    x->failed = 0;
    x->keys = nullptr;
    x->atoms = nullptr;
    x->relock_in = 0;
    x->output = sysmem_newhandle(1);
    x->capacity = x->output ? 1 : 0;
    if (x->output)
        (*x->output)[0] = 0;
    return x;
}

void jsonwriter_free(t_jsonwriter* x)
{
    if (!x)
        return;
    remember_length(x->length);
    if (x->output && !x->detached)
        sysmem_freehandle(x->output);
    x->output = nullptr;
    sysmem_freeptr(x->keys);
    x->keys = nullptr;
}

t_errorcode jsonwriter_writedictionary(t_jsonwriter* x, t_dictionary* d)
{
    if (!x)
        return QOR_ERR_GENERIC;
    Walk walk(x);
    write_dictionary(x, d);
    terminate(x);
    return QOR_ERR_NONE;
}

t_errorcode jsonwriter_writeatomarray(t_jsonwriter* x, t_atomarray* a)
{
    if (!x)
        return QOR_ERR_GENERIC;
    Walk walk(x);
    write_atomarray(x, a);
    terminate(x);
    return QOR_ERR_NONE;
}


t_errorcode jsonwriter_writeatom(t_jsonwriter* x, t_atom* a)
{
    if (!x || !a)
        return QOR_ERR_GENERIC;
    Walk walk(x);
    const t_errorcode err = write_atom(x, a);
    terminate(x);
    return err;
}

t_errorcode jsonwriter_getoutput(t_jsonwriter* x, t_handle* h)
{
    if (!x || !h)
        return QOR_ERR_GENERIC;
    if (x->output && x->capacity != x->length + 1) {
        if (sysmem_resizehandle(x->output, static_cast<t_ptr_int>(x->length + 1)) == 0)
            x->capacity = x->length + 1;
    }
    *h = x->output;
    return QOR_ERR_NONE;
}

void jsonwriter_detachoutput(t_jsonwriter* x, long flag)
{
    if (x)
        x->detached = flag ? 1 : 0;
}

t_errorcode dictionary_serializeblob(t_dictionary* d, t_handle* h)
{
    if (!d || !h)
        return QOR_ERR_GENERIC;
    t_jsonwriter* w = jsonwriter_new();
    if (!w)
        return QOR_ERR_GENERIC;
    t_errorcode err = jsonwriter_writedictionary(w, d);
    if (!err) {
        jsonwriter_getoutput(w, h);
        jsonwriter_detachoutput(w, 1);
    }
    object_free(w);
    return err;
}

QOR_END_C
