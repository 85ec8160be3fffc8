// JSON reader: parses a JSON text into one atom (a new dictionary or
// atomarray). A direct loop reads well-formed texts by descent; anything it
// does not take in stride goes to a table-driven character-class state machine
// with a stack of modes, which gives every result and error exactly.
// It knows the kernel's own atom kinds (";", ",", "$1", "$1x") and turns other
// string values into `string` objects; keys become symbols.
//
// A reader belongs to one thread at a time. One pass over a well-formed text
// (a second, by the state machine, over one that is not), recursion of the
// direct loop and nesting bounded by JSONREADER_MAX_DEPTH, no per-byte
// allocation; the dictionaries it makes are read-only (unlocked). Whatever the
// input (truncated, malformed, invalid UTF-8, huge numbers) it never reads
// past the given length and frees everything it built on failure.
#include <atomic>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "core/object/blockcache.h"
#include "core/object/same_bytes.h"
#include "core/object/symbol.h"
#include "core/values/obdictionary_internal.h"
#include "core/values/string_atom.h"
#include "qor/qor_atom.h"
#include "qor/qor_json.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "core/object/objectlayer.h"
#include "core/documents/jsonreader_loop.h"

using qor::valuekit::as_method;

namespace {

// Character classes.
enum : unsigned char {
    C_SPACE = 0,
    C_WHITE,
    C_LCURB,
    C_RCURB,
    C_LSQRB,
    C_RSQRB,
    C_COLON,
    C_COMMA,
    C_QUOTE,
    C_BACKS,
    C_SLASH,
    C_PLUS,
    C_MINUS,
    C_POINT,
    C_ZERO,
    C_DIGIT,
    C_LOW_A,
    C_LOW_B,
    C_LOW_C,
    C_LOW_D,
    C_LOW_E,
    C_LOW_F,
    C_LOW_L,
    C_LOW_N,
    C_LOW_R,
    C_LOW_S,
    C_LOW_T,
    C_LOW_U,
    C_ABCDF,
    C_E,
    C_ETC,
    kClassCount,
    C_IGNORED = 100,   // skipped wherever it occurs
    C_NBSP,            // 0xA0: white unless it continues a UTF-8 sequence
    C_END,             // byte 0
};

// States.
enum : signed char {
    S_GO = 0,
    S_OK_OBJ = 1,    // after '{'
    S_OK_ARR = 2,    // after '['
    S_STR = 3,
    S_ESC = 4,
    S_U1 = 5,
    S_U2 = 6,
    S_U3 = 7,
    S_U4 = 8,
    S_OK = 9,        // after a value
    S_T1 = 10,
    S_T2 = 11,
    S_T3 = 12,
    S_F1 = 13,
    S_F2 = 14,
    S_F3 = 15,
    S_F4 = 16,
    S_N1 = 17,
    S_N2 = 18,
    S_N3 = 19,
    S_MINUS = 20,
    S_ZERO = 21,
    S_INT = 22,
    S_FRAC = 23,
    S_E = 24,
    S_ESIGN = 25,
    S_EXP = 26,
    S_COLON = 27,    // after a key
    S_VALUE = 28,    // value expected
    S_KEY = 29,      // key expected
    kStateCount,
};

// Actions (negative transitions).
enum : signed char {
    ACT_ERR = -1,
    ACT_COLON = -2,
    ACT_COMMA = -3,
    ACT_QUOTE = -4,
    ACT_RSQRB = -5,
    ACT_LSQRB = -6,
    ACT_RCURB = -7,
    ACT_LCURB = -8,
    ACT_RCURB_EMPTY = -9,
};

// Modes of stack entries.
enum : long {
    M_UNKNOWN = 0,
    M_DONE = 1,
    M_DICTIONARY = 2,
    M_KEY = 3,
    M_STRING = 4,
    M_DICTVALUE = 5,
    M_VALUE = 6,
    M_NUMBER = 7,
    M_STRING2 = 8,
    M_ARRAY = 9,
};

const char* const k_mode_names[] = {"unknown", "done",   "dictionary", "key",    "string",
                                    "dictvalue", "value", "number",     "string", "array"};

struct Tables {
    unsigned char cls[256];
    signed char next[kStateCount][kClassCount];
    bool plain_in_string[256];   // appended as they are inside a string
    bool white_skip[256];        // passed over between tokens (white space, ignored controls)
    bool white_stays[kStateCount];   // white space leaves the state as it is
};

// A character's table row: a char is signed here, and bytes from 0x80 up
// would index before the table.
constexpr unsigned char row_of(char c)
{
    return static_cast<unsigned char>(c);
}

constexpr Tables make_tables()
{
    Tables t{};
    for (int b = 0; b < 256; ++b)
        t.cls[b] = C_ETC;
    for (int b = 0x01; b <= 0x1F; ++b)
        t.cls[b] = C_IGNORED;
    t.cls[0] = C_END;
    t.cls[row_of(' ')] = C_SPACE;
    t.cls[row_of('\t')] = t.cls[row_of('\n')] = t.cls[row_of('\r')] = C_WHITE;
    t.cls[0xA0] = C_NBSP;
    t.cls[row_of('{')] = C_LCURB;
    t.cls[row_of('}')] = C_RCURB;
    t.cls[row_of('[')] = C_LSQRB;
    t.cls[row_of(']')] = C_RSQRB;
    t.cls[row_of(':')] = C_COLON;
    t.cls[row_of(',')] = C_COMMA;
    t.cls[row_of('"')] = C_QUOTE;
    t.cls[row_of('\\')] = C_BACKS;
    t.cls[row_of('/')] = C_SLASH;
    t.cls[row_of('+')] = C_PLUS;
    t.cls[row_of('-')] = C_MINUS;
    t.cls[row_of('.')] = C_POINT;
    t.cls[row_of('0')] = C_ZERO;
    for (int b = '1'; b <= '9'; ++b)
        t.cls[b] = C_DIGIT;
    t.cls[row_of('a')] = C_LOW_A;
    t.cls[row_of('b')] = C_LOW_B;
    t.cls[row_of('c')] = C_LOW_C;
    t.cls[row_of('d')] = C_LOW_D;
    t.cls[row_of('e')] = C_LOW_E;
    t.cls[row_of('f')] = C_LOW_F;
    t.cls[row_of('l')] = C_LOW_L;
    t.cls[row_of('n')] = C_LOW_N;
    t.cls[row_of('r')] = C_LOW_R;
    t.cls[row_of('s')] = C_LOW_S;
    t.cls[row_of('t')] = C_LOW_T;
    t.cls[row_of('u')] = C_LOW_U;
    t.cls[row_of('A')] = t.cls[row_of('B')] = t.cls[row_of('C')] = t.cls[row_of('D')] = t.cls[row_of('F')] = C_ABCDF;
    t.cls[row_of('E')] = C_E;

    for (int s = 0; s < kStateCount; ++s)
        for (int c = 0; c < kClassCount; ++c)
            t.next[s][c] = ACT_ERR;
    auto ws = [&t](int s, int to) {
        t.next[s][C_SPACE] = static_cast<signed char>(to);
        t.next[s][C_WHITE] = static_cast<signed char>(to);
    };
    auto value_start = [&t](int s) {
        t.next[s][C_LCURB] = ACT_LCURB;
        t.next[s][C_LSQRB] = ACT_LSQRB;
        t.next[s][C_QUOTE] = S_STR;
        t.next[s][C_MINUS] = S_MINUS;
        t.next[s][C_ZERO] = S_ZERO;
        t.next[s][C_DIGIT] = S_INT;
        t.next[s][C_LOW_T] = S_T1;
        t.next[s][C_LOW_F] = S_F1;
        t.next[s][C_LOW_N] = S_N1;
    };
    auto number_end = [&t, &ws](int s) {
        ws(s, S_OK);
        t.next[s][C_RCURB] = ACT_RCURB;
        t.next[s][C_RSQRB] = ACT_RSQRB;
        t.next[s][C_COMMA] = ACT_COMMA;
    };
    auto digits = [&t](int s, int to) {
        t.next[s][C_ZERO] = static_cast<signed char>(to);
        t.next[s][C_DIGIT] = static_cast<signed char>(to);
    };

    ws(S_GO, S_GO);
    t.next[S_GO][C_LCURB] = ACT_LCURB;
    t.next[S_GO][C_LSQRB] = ACT_LSQRB;

    ws(S_OK_OBJ, S_OK_OBJ);
    t.next[S_OK_OBJ][C_RCURB] = ACT_RCURB_EMPTY;
    t.next[S_OK_OBJ][C_QUOTE] = S_STR;

    ws(S_OK_ARR, S_OK_ARR);
    t.next[S_OK_ARR][C_RSQRB] = ACT_RSQRB;
    value_start(S_OK_ARR);

    for (int c = 0; c < kClassCount; ++c)
        t.next[S_STR][c] = S_STR;
    t.next[S_STR][C_QUOTE] = ACT_QUOTE;
    t.next[S_STR][C_BACKS] = S_ESC;
    t.next[S_STR][C_WHITE] = ACT_ERR;

    for (int c : {C_QUOTE, C_BACKS, C_SLASH, C_LOW_B, C_LOW_F, C_LOW_N, C_LOW_R, C_LOW_T})
        t.next[S_ESC][c] = S_STR;
    t.next[S_ESC][C_LOW_U] = S_U1;

    const int hex_after[] = {S_U2, S_U3, S_U4, S_STR};
    for (int i = 0; i < 4; ++i)
        for (int c : {C_ZERO, C_DIGIT, C_LOW_A, C_LOW_B, C_LOW_C, C_LOW_D, C_LOW_E, C_LOW_F, C_ABCDF, C_E})
            t.next[S_U1 + i][c] = static_cast<signed char>(hex_after[i]);

    ws(S_OK, S_OK);
    t.next[S_OK][C_RCURB] = ACT_RCURB;
    t.next[S_OK][C_RSQRB] = ACT_RSQRB;
    t.next[S_OK][C_COMMA] = ACT_COMMA;

    t.next[S_T1][C_LOW_R] = S_T2;
    t.next[S_T2][C_LOW_U] = S_T3;
    t.next[S_T3][C_LOW_E] = S_OK;
    t.next[S_F1][C_LOW_A] = S_F2;
    t.next[S_F2][C_LOW_L] = S_F3;
    t.next[S_F3][C_LOW_S] = S_F4;
    t.next[S_F4][C_LOW_E] = S_OK;
    t.next[S_N1][C_LOW_U] = S_N2;
    t.next[S_N2][C_LOW_L] = S_N3;
    t.next[S_N3][C_LOW_L] = S_OK;

    t.next[S_MINUS][C_ZERO] = S_ZERO;
    t.next[S_MINUS][C_DIGIT] = S_INT;

    number_end(S_ZERO);
    t.next[S_ZERO][C_POINT] = S_FRAC;

    number_end(S_INT);
    t.next[S_INT][C_POINT] = S_FRAC;
    digits(S_INT, S_INT);
    t.next[S_INT][C_LOW_E] = S_E;
    t.next[S_INT][C_E] = S_E;

    number_end(S_FRAC);
    digits(S_FRAC, S_FRAC);
    t.next[S_FRAC][C_LOW_E] = S_E;
    t.next[S_FRAC][C_E] = S_E;

    t.next[S_E][C_PLUS] = S_ESIGN;
    t.next[S_E][C_MINUS] = S_ESIGN;
    digits(S_E, S_EXP);
    digits(S_ESIGN, S_EXP);
    number_end(S_EXP);
    digits(S_EXP, S_EXP);

    ws(S_COLON, S_COLON);
    t.next[S_COLON][C_COLON] = ACT_COLON;

    ws(S_VALUE, S_VALUE);
    value_start(S_VALUE);

    ws(S_KEY, S_KEY);
    t.next[S_KEY][C_QUOTE] = S_STR;

    for (int s = 0; s < kStateCount; ++s)
        t.white_stays[s] = t.next[s][C_SPACE] == s && t.next[s][C_WHITE] == s;
    for (int b = 0; b < 256; ++b) {
        const unsigned char c = t.cls[b];
        t.white_skip[b] = c == C_SPACE || c == C_WHITE || c == C_IGNORED;
        t.plain_in_string[b] = c != C_QUOTE && c != C_BACKS && c != C_WHITE && c != C_IGNORED && c != C_NBSP &&
                               c != C_END;
    }
    return t;
}

constexpr Tables k_tables = make_tables();

inline bool is_number_state(long s)
{
    return s >= S_MINUS && s <= S_EXP;
}

inline int hex_value(unsigned char b)
{
    if (b >= '0' && b <= '9')
        return b - '0';
    if (b >= 'a' && b <= 'f')
        return b - 'a' + 10;
    return b - 'A' + 10;
}

// Class of an 0xA0 byte at pos: "other" when it continues a UTF-8 sequence.
unsigned char nbsp_class(const unsigned char* t, t_atom_long pos)
{
    auto lead2plus = [](unsigned char b) { return (b & 0xE0) == 0xC0 || (b & 0xF0) == 0xE0 || (b & 0xF8) == 0xF0; };
    auto lead3plus = [](unsigned char b) { return (b & 0xF0) == 0xE0 || (b & 0xF8) == 0xF0; };
    auto lead4 = [](unsigned char b) { return (b & 0xF8) == 0xF0; };
    auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    if (pos >= 1 && lead2plus(t[pos - 1]))
        return C_ETC;
    if (pos >= 2 && cont(t[pos - 1]) && lead3plus(t[pos - 2]))
        return C_ETC;
    if (pos >= 3 && cont(t[pos - 1]) && cont(t[pos - 2]) && lead4(t[pos - 3]))
        return C_ETC;
    return C_WHITE;
}

}  // namespace

// One open array or object of the reader's stack: a named type, as the
// reader's record (declared in the public header) holds an array of them.
namespace qor::jsonread {
struct StackEntry {
    long mode;
    long argc;
    t_atom* argv;
    long cap;
};
}  // namespace qor::jsonread

using qor::jsonread::StackEntry;

// The reader object (nobox class "jsonreader").
struct jsonreader {
    t_object ob;
    const char* text;
    t_atom_long length;
    t_atom_long position;
    long state;
    t_symbol* key;
    StackEntry* stack;        // entries 0 .. depth-1, top last
    long depth;
    long error;
    long line;
    long column;
    long stopmode;
    char* token;
    long toklen;
    long tokcap;
    long escaped;
    // private
    long stackcap;
    long nesting;             // open objects and arrays
    long toodeep;
    unsigned long hex;        // digits of the \u escape being read
    unsigned long pending_high;   // high surrogate waiting for its low half
    struct KeySlot* keys;     // key texts interned so far (made once keys abound)
    long keycount;            // keys interned before the table was made
    // members whose string values are read as symbols (see read_as_symbols; at
    // most four for one parent)
    const qor::jsonread::SymbolValue* symvalues;
    long symvaluecount;
};

// A key text interned once: the symbol and the length of its name.
struct KeySlot {
    t_symbol* sym;
    long len;
};

namespace {

t_class* s_reader_class = nullptr;
t_symbol* s_empty = nullptr;

// Keys repeat all through a document: a key text is interned by gensym the
// first time and found again here by its bytes (symbols live for good, so the
// table may keep them from one document to the next). A slot holds the last
// key whose bytes hash to it. Short texts read by a reader of their own never
// make the table: only a reader that has met many keys does.
constexpr long kKeySlots = 1024;
constexpr long kKeysBeforeTable = 64;

// The slot of a key text in the reader's table, hashed eight bytes at a time.
// Only the key's own bytes count; the last few are read as one word (masked)
// where the bytes up to `limit` allow it, else one by one.
inline KeySlot& key_slot(t_jsonreader* x, const char* text, long len, const char* limit)
{
    t_uint64 h = static_cast<t_uint64>(len) * 0x9E3779B97F4A7C15ull;
    long i = 0;
    for (; i + 8 <= len; i += 8) {
        t_uint64 w;
        std::memcpy(&w, text + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    }
    if (i < len) {
        const long rest = len - i;
        t_uint64 w = 0;
        if (limit - (text + i) >= 8) {
            std::memcpy(&w, text + i, 8);
            w &= ~0ull >> (64 - 8 * rest);
        } else {
            for (long k = rest; k-- > 0;)
                w = (w << 8) | static_cast<unsigned char>(text[i + k]);
        }
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    }
    h ^= h >> 29;
    return x->keys[h & (kKeySlots - 1)];
}

// The symbol of a key text (`text` ends with a NUL after `len` bytes).
t_symbol* intern_key(t_jsonreader* x, const char* text, long len)
{
    if (!x->keys) {
        if (x->keycount < kKeysBeforeTable) {
            ++x->keycount;
            return gensym(text);
        }
        x->keys = reinterpret_cast<KeySlot*>(sysmem_newptrclear(static_cast<t_ptr_int>(kKeySlots * sizeof(KeySlot))));
        if (!x->keys)
            return gensym(text);
    }
    KeySlot& slot = key_slot(x, text, len, text + len);
    if (slot.sym && slot.len == len && qor::same_bytes(slot.sym->s_name, text, len))
        return slot.sym;
    t_symbol* sym = gensym(text);
    if (sym) {
        slot.sym = sym;
        slot.len = static_cast<long>(std::strlen(sym->s_name));
    }
    return sym;
}

// The keys of the members whose string values are read as symbols in an
// object that is the value of member `parent` (null: an object at the top or
// in an array, never ruled): at most kSymbolKeys, the count in `count`.
constexpr long kSymbolKeys = 4;
struct SymbolKeys {
    t_symbol* keys[kSymbolKeys];
    long count = 0;

    SymbolKeys(const t_jsonreader* x, t_symbol* parent)
    {
        if (!parent || !x->symvaluecount)
            return;
        for (long i = 0; i < x->symvaluecount && count < kSymbolKeys; ++i)
            if (x->symvalues[i].parent == parent)
                keys[count++] = x->symvalues[i].key;
    }
    bool has(t_symbol* key) const
    {
        for (long i = 0; i < count; ++i)
            if (keys[i] == key)
                return true;
        return false;
    }
};

// A string atom made into the symbol of its text, and each string item of an
// array atom: what reading the value as a symbol from the dictionary does.
void strings_to_symbols(t_atom* a)
{
    if (atomisstring(a)) {
        string_toatom(a);
        return;
    }
    if (!atomisatomarray(a))
        return;
    long count = 0;
    t_atom* atoms = nullptr;
    atomarray_getatoms(reinterpret_cast<t_atomarray*>(a->a_w.w_obj), &count, &atoms);
    for (long i = 0; i < count; ++i)
        if (atomisstring(&atoms[i]))
            string_toatom(&atoms[i]);
}

[[gnu::noinline]] bool grow_token_slow(t_jsonreader* x, long need)
{
    long cap = x->tokcap ? x->tokcap : 8192;
    while (need >= cap - 8)
        cap *= 2;
    char* fresh = sysmem_newptr(cap);
    if (!fresh)
        return false;
    if (x->toklen)
        std::memcpy(fresh, x->token, static_cast<size_t>(x->toklen));
    if (x->token)
        sysmem_freeptr(x->token);
    x->token = fresh;
    x->tokcap = cap;
    return true;
}

// Room in the token for `need` bytes and a few more.
inline bool grow_token(t_jsonreader* x, long need)
{
    return need < x->tokcap - 8 || grow_token_slow(x, need);
}

inline void put_byte(t_jsonreader* x, char b)
{
    x->token[x->toklen++] = b;
}

void put_codepoint(t_jsonreader* x, unsigned long cp)
{
    if (cp < 0x80) {
        put_byte(x, static_cast<char>(cp));
    } else if (cp < 0x800) {
        put_byte(x, static_cast<char>(0xC0 | (cp >> 6)));
        put_byte(x, static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        put_byte(x, static_cast<char>(0xE0 | (cp >> 12)));
        put_byte(x, static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        put_byte(x, static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        put_byte(x, static_cast<char>(0xF0 | (cp >> 18)));
        put_byte(x, static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        put_byte(x, static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        put_byte(x, static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// A high surrogate not followed by its low half stands for U+FFFD.
inline void flush_pending(t_jsonreader* x)
{
    if (x->pending_high) {
        x->pending_high = 0;
        put_codepoint(x, 0xFFFD);
    }
}

// A complete \u escape: surrogate pairs become one 4-byte sequence, lone halves U+FFFD.
void put_escape(t_jsonreader* x, unsigned long cp)
{
    if (x->pending_high) {
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            unsigned long full = 0x10000 + ((x->pending_high - 0xD800) << 10) + (cp - 0xDC00);
            x->pending_high = 0;
            put_codepoint(x, full);
            return;
        }
        flush_pending(x);
    }
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        x->pending_high = cp;
        return;
    }
    if (cp >= 0xDC00 && cp <= 0xDFFF)
        cp = 0xFFFD;
    put_codepoint(x, cp);
}

void free_objects(t_atom* av, long ac)
{
    for (long i = 0; i < ac; ++i)
        if (av[i].a_type == A_OBJ && av[i].a_w.w_obj)
            qor::blockcache::object_give(av[i].a_w.w_obj);
}

// Room in the entry for `count` atoms, keeping those it has; false when
// memory is out.
bool entry_reserve(StackEntry* e, long count)
{
    if (count <= e->cap)
        return true;
    long cap = e->cap ? e->cap : 4;
    while (cap < count)
        cap *= 2;
    auto* fresh = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(cap * sizeof(t_atom))));
    if (!fresh)
        return false;
    if (e->argc)
        std::memcpy(fresh, e->argv, static_cast<size_t>(e->argc) * sizeof(t_atom));
    if (e->argv)
        sysmem_freeptr(e->argv);
    e->argv = fresh;
    e->cap = cap;
    return true;
}

bool entry_append(StackEntry* e, const t_atom& a)
{
    if (e->argc >= e->cap && !entry_reserve(e, e->argc + 1))
        return false;
    // field by field: the caller has just stored the atom a field at a time,
    // and a whole-record load of it would wait for those stores to drain
    t_atom& slot = e->argv[e->argc++];
    slot.a_w = a.a_w;
    slot.a_type = a.a_type;
    return true;
}

// Appends to the top entry; on failure the atom's object is freed.
bool top_append(t_jsonreader* x, const t_atom& a)
{
    if (x->depth > 0 && entry_append(&x->stack[x->depth - 1], a))
        return true;
    if (a.a_type == A_OBJ && a.a_w.w_obj)
        qor::blockcache::object_give(a.a_w.w_obj);
    return false;
}

// Gives the reader a stack of cap entries, keeping those it has; false when
// memory is out.
bool grow_stack(t_jsonreader* x, long cap)
{
    auto* fresh = reinterpret_cast<StackEntry*>(sysmem_newptrclear(static_cast<t_ptr_int>(cap * sizeof(StackEntry))));
    if (!fresh)
        return false;
    if (x->stack) {
        std::memcpy(fresh, x->stack, static_cast<size_t>(x->stackcap) * sizeof(StackEntry));
        sysmem_freeptr(x->stack);
    }
    x->stack = fresh;
    x->stackcap = cap;
    return true;
}

bool push(t_jsonreader* x, long mode)
{
    if (mode == M_DICTIONARY || mode == M_ARRAY) {
        if (x->nesting >= JSONREADER_MAX_DEPTH) {
            x->toodeep = 1;
            return false;
        }
    }
    if (x->depth >= x->stackcap && !grow_stack(x, x->stackcap ? x->stackcap * 2 : 16))
        return false;
    StackEntry* e = &x->stack[x->depth];
    e->mode = mode;
    e->argc = 0;
    if (mode == M_DICTVALUE) {
        t_atom k;
        atom_setsym(&k, x->key);
        if (!entry_append(e, k))
            return false;
    } else if (mode == M_DICTIONARY) {
        t_dictionary* d = dictionary_new_readonly();
        if (!d)
            return false;
        t_atom a;
        atom_setobj(&a, d);
        if (!entry_append(e, a)) {
            qor::blockcache::object_give(d);
            return false;
        }
    }
    if (mode == M_DICTIONARY || mode == M_ARRAY)
        ++x->nesting;
    ++x->depth;
    return true;
}

t_symbol* key_of(t_atom* a)
{
    if (a->a_type == A_SYM)
        return a->a_w.w_sym;
    if (atomisstring(a)) {
        string_toatom(a);
        return a->a_w.w_sym;
    }
    return nullptr;
}

bool pop(t_jsonreader* x, long mode)
{
    if (x->depth <= 0 || x->stack[x->depth - 1].mode != mode)
        return false;
    StackEntry* e = &x->stack[x->depth - 1];
    StackEntry* parent = x->depth >= 2 ? &x->stack[x->depth - 2] : nullptr;
    switch (mode) {
    case M_DICTIONARY:
        if (e->argc != 1)
            post("jsonreader_pop: MODE_DICTIONARY: argc not 1!");
        if (!parent)
            return false;
        for (long i = 0; i < e->argc; ++i) {
            if (!entry_append(parent, e->argv[i])) {
                // what was not moved stays in this entry and is freed with the stack
                std::memmove(e->argv, e->argv + i, static_cast<size_t>(e->argc - i) * sizeof(t_atom));
                e->argc -= i;
                return false;
            }
        }
        --x->nesting;
        break;
    case M_KEY:
        x->key = e->argc ? key_of(&e->argv[0]) : nullptr;
        break;
    case M_DICTVALUE: {
        if (!parent || e->argc < 1)
            return false;
        t_symbol* k = key_of(&e->argv[0]);
        t_atom value;
        if (e->argc >= 2) {
            value = e->argv[1];
        } else {
            value.a_type = A_NOTHING;
            value.a_w.w_long = 0;
        }
        if (parent->argc < 1 || parent->argv[0].a_type != A_OBJ || !parent->argv[0].a_w.w_obj) {
            post("jsonreader_pop: MODE_OBJECT: e1 is not an obj!");
            return false;
        }
        auto* d = reinterpret_cast<t_dictionary*>(parent->argv[0].a_w.w_obj);
        // the member that holds this object, if any: its key is its entry's first atom
        if (x->symvaluecount && x->depth >= 3 && x->stack[x->depth - 3].mode == M_DICTVALUE &&
            x->stack[x->depth - 3].argc >= 1 && x->stack[x->depth - 3].argv[0].a_type == A_SYM &&
            SymbolKeys(x, x->stack[x->depth - 3].argv[0].a_w.w_sym).has(k))
            strings_to_symbols(&value);
        if (qor::dictionaries::append_unseen(d, k ? k : s_empty, value) != 0)
            return false;
        break;
    }
    case M_ARRAY: {
        if (!parent)
            return false;
        t_atomarray* aa = atomarray_new_owning(e->argc, e->argv);
        if (!aa)
            return false;
        t_atom a;
        atom_setobj(&a, aa);
        if (!entry_append(parent, a)) {
            atomarray_flags(aa, 0);
            qor::blockcache::object_give(aa);
            return false;
        }
        --x->nesting;
        break;
    }
    default: break;
    }
    e->argc = 0;
    --x->depth;
    return true;
}

// The string token as an atom: a key becomes a symbol, the kernel's own atom
// texts their atoms, any other text a `string` object. False when memory runs out.
bool string_atom(t_jsonreader* x, bool is_key, t_atom* a)
{
    flush_pending(x);
    x->token[x->toklen] = 0;
    const char* t = x->token;
    const long len = x->toklen;
    if (is_key) {
        // a key ends as a symbol: intern it at once (an escaped NUL ends its text)
        atom_setsym(a, intern_key(x, t, x->escaped ? static_cast<long>(std::strlen(t)) : len));
        return true;
    }
    if (!x->escaped) {
        if (len == 1 && t[0] == ';') {
            a->a_type = A_SEMI;
            a->a_w.w_long = 0;
            return true;
        }
        if (len == 1 && t[0] == ',') {
            a->a_type = A_COMMA;
            a->a_w.w_long = 0;
            return true;
        }
        if (len >= 2 && t[0] == '$' && t[1] >= '1' && t[1] <= '9') {
            if (len == 2) {
                a->a_type = A_DOLLAR;
                a->a_w.w_long = t[1] - '0';
                return true;
            }
            if (!(t[2] >= '1' && t[2] <= '9')) {
                a->a_type = A_DOLLSYM;
                a->a_w.w_sym = gensym(t + 1);
                return true;
            }
        }
    }
    // an escaped NUL ends the text
    t_string* s = string_new_len(t, x->escaped ? std::strlen(t) : static_cast<size_t>(len));
    if (!s)
        return false;
    atom_setobj(a, s);
    return true;
}

// The string token as a value atom (step 6 of the reading rules).
bool string_value(t_jsonreader* x)
{
    t_atom a;
    const bool is_key = x->depth > 0 && x->stack[x->depth - 1].mode == M_KEY;
    return string_atom(x, is_key, &a) && top_append(x, a);
}

// The number text [first, last) as an atom: integers clamp to the 64-bit
// range, floats to ±DBL_MAX.
void number_atom(const char* first, const char* last, bool integer, t_atom* a)
{
    if (integer) {
        long long v = 0;
        const bool negative = first < last && *first == '-';
        if (last - first - (negative ? 1 : 0) <= 18) {
            // at most 18 digits cannot overflow: summed directly
            for (const char* p = first + (negative ? 1 : 0); p < last; ++p)
                v = v * 10 + (*p - '0');
            if (negative)
                v = -v;
        } else {
            auto r = std::from_chars(first, last, v);
            if (r.ec == std::errc::result_out_of_range)
                v = negative ? LLONG_MIN : LLONG_MAX;
        }
        atom_setlong(a, v);
    } else {
        double v = 0.0;
        auto r = std::from_chars(first, last, v);
        if (r.ec == std::errc::result_out_of_range)
            v = std::strtod(std::string(first, last).c_str(), nullptr);
        if (std::isinf(v))
            v = v > 0 ? DBL_MAX : -DBL_MAX;
        else if (std::isnan(v))
            v = 0.0;
        atom_setfloat(a, v);
    }
}

// The number token as an atom.
bool number_value(t_jsonreader* x, long state)
{
    t_atom a;
    number_atom(x->token, x->token + x->toklen, state == S_ZERO || state == S_INT, &a);
    return top_append(x, a);
}

// Runs an action; the new state on success, or ACT_ERR.
long run_action(t_jsonreader* x, long action)
{
    switch (action) {
    case ACT_LCURB:
        if (!push(x, M_DICTIONARY) || !push(x, M_KEY))
            return ACT_ERR;
        return S_OK_OBJ;
    case ACT_RCURB_EMPTY:
        if (!pop(x, M_KEY) || !pop(x, M_DICTIONARY))
            return ACT_ERR;
        return S_OK;
    case ACT_RCURB:
        if (!pop(x, M_DICTVALUE) || !pop(x, M_DICTIONARY))
            return ACT_ERR;
        return S_OK;
    case ACT_LSQRB:
        if (!push(x, M_ARRAY))
            return ACT_ERR;
        return S_OK_ARR;
    case ACT_RSQRB:
        if (!pop(x, M_ARRAY))
            return ACT_ERR;
        return S_OK;
    case ACT_QUOTE: {
        if (!string_value(x))
            return ACT_ERR;
        const long top = x->depth > 0 ? x->stack[x->depth - 1].mode : M_UNKNOWN;
        if (top == M_KEY)
            return S_COLON;
        if (top == M_DICTVALUE || top == M_ARRAY)
            return S_OK;
        return ACT_ERR;
    }
    case ACT_COMMA: {
        const long top = x->depth > 0 ? x->stack[x->depth - 1].mode : M_UNKNOWN;
        if (top == M_ARRAY)
            return S_VALUE;
        if (top == M_DICTVALUE) {
            if (!pop(x, M_DICTVALUE) || !push(x, M_KEY))
                return ACT_ERR;
            return S_KEY;
        }
        return ACT_ERR;
    }
    case ACT_COLON:
        if (!pop(x, M_KEY) || !push(x, M_DICTVALUE))
            return ACT_ERR;
        return S_VALUE;
    default: return ACT_ERR;
    }
}

void free_stack(t_jsonreader* x, bool with_objects)
{
    for (long i = 0; i < x->depth; ++i) {
        if (with_objects)
            free_objects(x->stack[i].argv, x->stack[i].argc);
        x->stack[i].argc = 0;
    }
    x->depth = 0;
}

// The state text of the error table (at most 255 bytes).
std::string state_text(const t_jsonreader* x)
{
    const long mode = x->stopmode;
    const char* mode_name = k_mode_names[(mode >= 0 && mode <= 9) ? mode : 0];
    std::string key = (x->key && x->key->s_name) ? x->key->s_name : "<unknown>";
    if (key.size() > 200)
        key.resize(200);
    if (x->toodeep)
        return "nesting deeper than " + std::to_string(JSONREADER_MAX_DEPTH) + " levels";
    const long s = x->state;
    switch (s) {
    case ACT_RCURB: return "'}' character unexpected";
    case ACT_RSQRB: return "']' character unexpected";
    case ACT_ERR:
        if (mode == M_DICTVALUE)
            return "syntax error in value for key '" + key + "'";
        return std::string("syntax error in ") + mode_name;
    case S_GO: return "parsing object, possible missing initial '{' character";
    case S_OK_OBJ: return "parsing object";
    case S_OK_ARR: return "parsing array";
    case S_STR:
    case S_ESC:
        return mode == M_KEY ? "parsing key, possible missing quote" : "parsing string, possible missing quote";
    case S_U1:
    case S_U2:
    case S_U3:
    case S_U4: return "parsing unicode escape";
    case S_OK:
        if (mode == M_DICTVALUE)
            return "',' or '}' character expected after value for key '" + key + "'";
        if (mode == M_ARRAY)
            return "',' or ']' character expected in array";
        return "',' or ']' or '}' character expected";
    case S_COLON:
        return (mode == M_KEY || mode == M_DICTVALUE) ? "':' character expected after key" : "':' character expected";
    case S_VALUE:
        if (mode == M_DICTVALUE)
            return "value expected for key '" + key + "'";
        if (mode == M_ARRAY)
            return "value expected in array, possible extra comma or missing ']'";
        return "value expected, possible extra comma";
    case S_KEY: return "key expected, possible extra comma or missing '}'";
    default: break;
    }
    if (s >= S_T1 && s <= S_F4)
        return "parsing boolean";
    if (s >= S_N1 && s <= S_N3)
        return "parsing null";
    if (is_number_state(s))
        return "parsing number";
    return "state=" + std::to_string(s);
}

void reader_release(t_jsonreader* x);

}  // namespace

QOR_BEGIN_C

t_errorcode jsonreader_initclass(void)
{
    if (s_reader_class)
        return QOR_ERR_NONE;
    s_empty = QOR_CSYM(empty);
    t_class* c = class_new("jsonreader", as_method(jsonreader_new), as_method(reader_release), sizeof(t_jsonreader),
                           nullptr, 0);
    if (!c)
        return QOR_ERR_GENERIC;
    qor::add_messages(c, {
        {"parse", as_method(jsonreader_parse), {A_CANT}},
        {"parse_len", as_method(jsonreader_parse_len), {A_CANT}},
        {"errorstring", as_method(jsonreader_errorstring), {A_CANT}},
        {"class_jsonreader", as_method(method_true), {A_CANT}},
    });
    class_register(QOR_CSYM(nobox), c);
    s_reader_class = c;
    return QOR_ERR_NONE;
}

t_jsonreader* jsonreader_new(void)
{
    if (!s_reader_class)
        jsonreader_initclass();
    auto* x = static_cast<t_jsonreader*>(object_alloc(s_reader_class));
    if (!x)
        return nullptr;
    x->text = nullptr;
    x->length = 0;
    x->position = 0;
    x->state = S_GO;
    x->key = nullptr;
    x->stack = nullptr;
    x->depth = 0;
    x->stackcap = 0;
    x->error = 0;
    x->line = 1;
    x->column = 1;
    x->stopmode = -1;
    x->token = nullptr;
    x->toklen = 0;
    x->tokcap = 0;
    x->escaped = 0;
    x->nesting = 0;
    x->toodeep = 0;
    x->hex = 0;
    x->pending_high = 0;
    x->keys = nullptr;
    x->keycount = 0;
    x->symvalues = nullptr;
    x->symvaluecount = 0;
    return x;
}

// The public free: the reader and what it holds go (the class free function
// releases the holdings once, as it does for object_free).
void jsonreader_free(t_jsonreader* x)
{
    if (x)
        object_free(x);
}

QOR_END_C

namespace {

// The class free function: the parse stack, token buffer and remembered keys.
void reader_release(t_jsonreader* x)
{
    if (x->stack) {
        free_stack(x, true);
        for (long i = 0; i < x->stackcap; ++i)
            if (x->stack[i].argv)
                sysmem_freeptr(x->stack[i].argv);
        sysmem_freeptr(x->stack);
        x->stack = nullptr;
        x->stackcap = 0;
    }
    if (x->token) {
        sysmem_freeptr(x->token);
        x->token = nullptr;
    }
    if (x->keys) {
        sysmem_freeptr(x->keys);
        x->keys = nullptr;
    }
}

}  // namespace

QOR_BEGIN_C

t_errorcode jsonreader_parse(t_jsonreader* x, const char* text, t_atom* out)
{
    if (!x || !text || !out)
        return QOR_ERR_GENERIC;
    return jsonreader_parse_len(x, text, static_cast<t_atom_long>(std::strlen(text)), out);
}

t_errorcode jsonreader_parse_once(const char* text, t_atom* out)
{
    t_jsonreader* r = jsonreader_new();
    if (!r)
        return QOR_ERR_GENERIC;
    const t_errorcode err = jsonreader_parse(r, text, out);
    object_free(r);
    return err;
}

QOR_END_C

namespace {

// Starts a parse of `length` bytes: the record of the last parse cleared.
void begin_parse(t_jsonreader* x, const char* text, t_atom_long length)
{
    x->text = text;
    x->length = length;
    x->error = 0;
    x->position = 0;
    x->state = S_GO;
    x->key = nullptr;
    x->line = 1;
    x->column = 1;
    x->stopmode = -1;
    x->toklen = 0;
    x->escaped = 0;
    x->nesting = 0;
    x->toodeep = 0;
    x->hex = 0;
    x->pending_high = 0;
    free_stack(x, true);
}

// Where the parse stands: the byte being read, and whether that byte was
// already taken (it stopped the parse after being read). Lines and columns are
// not counted while reading: an error message finds them afterwards (locate).
struct Cursor {
    t_atom_long pos = 0;
    bool taken = false;
};

// Line and column after the first `count` bytes: every byte is a column, and a
// line ends at "\n", "\r" or "\r\n".
void locate(const unsigned char* t, t_atom_long count, long& line, long& column)
{
    line = 1;
    column = 1;
    for (t_atom_long i = 0; i < count; ++i) {
        const unsigned char b = t[i];
        if (b == '\n') {
            column = 1;
            if (!(i > 0 && t[i - 1] == '\r'))
                ++line;
        } else if (b == '\r') {
            column = 1;
            ++line;
        } else {
            ++column;
        }
    }
}

// The end of the run of bytes from p on that `keep` passes, at most length.
// Sixteen bytes are tested at a time where the vector unit allows it
// (`stops16` answers a bit per byte that ends the run).
template <typename Keep, typename Stops16>
inline t_atom_long run_end(const unsigned char* t, t_atom_long p, t_atom_long length, Keep keep, Stops16 stops16)
{
#if defined(__SSE2__)
    while (p + 16 <= length) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + p));
        const unsigned stops = stops16(v);
        if (stops)
            return p + __builtin_ctz(stops);
        p += 16;
    }
#else
    (void)stops16;
#endif
    while (p < length && keep(t[p]))
        ++p;
    return p;
}

inline bool plain_byte(unsigned char b)
{
    return k_tables.plain_in_string[b];
}

// Bytes that end a plain run inside a string: below 0x20 (NUL, white space
// and ignored controls), the quote, the backslash and 0xA0.
#if defined(__SSE2__)
inline unsigned string_stops16(__m128i v)
{
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
    const __m128i back = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
    const __m128i nbsp = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xA0)));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(low, quote), _mm_or_si128(back, nbsp))));
}

// Bytes that end a run of white space: NUL and everything above the space.
inline unsigned white_stops16(__m128i v)
{
    const __m128i white = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x20)), v);
    const __m128i nul = _mm_cmpeq_epi8(v, _mm_setzero_si128());
    return static_cast<unsigned>(_mm_movemask_epi8(white) ^ 0xFFFF) | static_cast<unsigned>(_mm_movemask_epi8(nul));
}
#else
inline unsigned string_stops16(int)
{
    return 0;
}
inline unsigned white_stops16(int)
{
    return 0;
}
#endif

// Inside a string: copies the run of plain bytes at the cursor into the token
// at once and moves past it. False when memory runs out.
inline bool copy_plain_run(t_jsonreader* x, const unsigned char* t, t_atom_long length, Cursor& c)
{
    const t_atom_long end = run_end(t, c.pos, length, plain_byte, [](auto v) { return string_stops16(v); });
    if (end == c.pos)
        return true;
    const long run = static_cast<long>(end - c.pos);
    if (!grow_token(x, x->toklen + run + 4))
        return false;
    flush_pending(x);
    std::memcpy(x->token + x->toklen, t + c.pos, static_cast<size_t>(run));
    x->toklen += run;
    c.pos = end;
    return true;
}

inline bool white_byte(unsigned char b)
{
    return k_tables.white_skip[b];
}

// Between tokens: moves past a run of white space and ignored control bytes,
// stopping at anything else (NUL included).
inline void skip_white_run(const unsigned char* t, t_atom_long length, Cursor& c)
{
    c.pos = run_end(t, c.pos, length, white_byte, [](auto v) { return white_stops16(v); });
}

// Inside a number: copies the run of digits at the cursor into the token.
// False when memory runs out.
inline bool copy_digit_run(t_jsonreader* x, const unsigned char* t, t_atom_long length, Cursor& c)
{
    t_atom_long end = c.pos;
    while (end < length && t[end] >= '0' && t[end] <= '9')
        ++end;
    if (end == c.pos)
        return true;
    const long run = static_cast<long>(end - c.pos);
    if (!grow_token(x, x->toklen + run + 8))
        return false;
    std::memcpy(x->token + x->toklen, t + c.pos, static_cast<size_t>(run));
    x->toklen += run;
    c.pos = end;
    return true;
}

// The character a one-letter escape stands for.
inline char unescaped(unsigned char b)
{
    switch (b) {
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return static_cast<char>(b);
    }
}

// The byte, read in `state`, continues or starts a string or number token:
// adds it (the last digit of a \u escape adds the escaped character, an
// escape letter the character it stands for; a new token starts empty, or
// with its first digit or sign). False when memory runs out.
inline bool collect_token_byte(t_jsonreader* x, long state, unsigned char b)
{
    if (!grow_token(x, x->toklen + 8))
        return false;
    if (state == S_U4) {
        x->hex = (x->hex << 4) | static_cast<unsigned long>(hex_value(b));
        put_escape(x, x->hex);
        x->escaped = 1;
    } else if (state == S_STR || is_number_state(state)) {
        flush_pending(x);
        put_byte(x, static_cast<char>(b));
    } else if (state == S_ESC) {
        flush_pending(x);
        put_byte(x, unescaped(b));
    } else {
        x->toklen = 0;
        x->escaped = 0;
        x->pending_high = 0;
        if (b != '"')
            put_byte(x, static_cast<char>(b));
    }
    return true;
}

// Reads the digits of a \u escape up to the last one (which ends the escape
// inside the token).
inline void collect_hex_digit(t_jsonreader* x, long state, long next, unsigned char b)
{
    if (next == S_U1)
        x->hex = 0;
    else if (state >= S_U1 && state <= S_U3)
        x->hex = (x->hex << 4) | static_cast<unsigned long>(hex_value(b));
}

// Runs the state machine over the bytes; false when the text is malformed or
// memory runs out (the cursor then stands at the byte that stopped it).
bool scan(t_jsonreader* x, const unsigned char* t, t_atom_long length, long& state, Cursor& c)
{
    const Tables& tab = k_tables;
    for (; c.pos < length; ++c.pos) {
        // plain runs inside a string, runs of white space between tokens and
        // runs of digits inside a number are taken at once
        if (state == S_STR) {
            if (!copy_plain_run(x, t, length, c))
                return false;
        } else if (k_tables.white_stays[state]) {
            skip_white_run(t, length, c);
        } else if (state == S_INT || state == S_FRAC || state == S_EXP) {
            if (!copy_digit_run(x, t, length, c))
                return false;
        }
        if (c.pos >= length)
            break;
        const unsigned char b = t[c.pos];
        unsigned char cls = tab.cls[b];
        if (cls >= C_IGNORED) {
            if (cls == C_END) {
                c.taken = true;
                break;
            }
            if (cls == C_IGNORED)
                continue;
            cls = nbsp_class(t, c.pos);
        }
        long next = tab.next[state][cls];
        // a failure from here on stops on this byte, taken

        if (is_number_state(state) && !is_number_state(next)) {
            if (!number_value(x, state)) {
                c.taken = true;
                return false;
            }
            state = next;
        }
        if (next == S_STR || is_number_state(next)) {
            if (!collect_token_byte(x, state, b)) {
                c.taken = true;
                return false;
            }
            state = next;
            continue;
        }
        if (next >= 0) {
            collect_hex_digit(x, state, next, b);
            state = next;
            continue;
        }
        const long after = run_action(x, next);
        if (after == ACT_ERR) {
            c.taken = true;
            return false;
        }
        state = after;
    }
    return true;
}

// Takes the one value a complete text leaves on the stack; false when the
// text ended too early or left containers open.
bool take_result(t_jsonreader* x, long state, t_atom* result)
{
    StackEntry* top = x->depth > 0 ? &x->stack[x->depth - 1] : nullptr;
    if (state != S_OK || !top || top->mode != M_DONE)
        return false;
    if (top->argc != 1) {
        post("jsonreader_parse: done but e->s_argc != 1");
        return false;
    }
    *result = top->argv[0];
    top->argc = 0;
    if (pop(x, M_DONE))
        return true;
    free_objects(result, 1);
    return false;
}

// ---------------------------------------------------------------------------
// The direct loop: the common shapes read by descent, a token at a time (a
// switch on the byte that starts it), without per-byte state changes. It
// builds the same atoms, dictionaries and arrays the state machine does, in
// the same order. Whatever it does not take in stride (a malformed text, an
// ignored control byte inside a token, a 0xA0 byte outside a string, a NUL,
// nesting too deep, memory running out) makes it give up: it frees what it
// built and the state machine reads the text from the start, finding the
// same result or the exact error and its place.

std::atomic<bool> s_direct_loop{true};

struct Direct {
    t_jsonreader* x;
    const unsigned char* t;
    t_atom_long n;
    t_atom_long p;
    const char* span;   // the last string read, when plain
    long spanlen;
    bool plain;
    t_symbol* member;   // the key whose value is read next (null: an array item or the top)
    bool as_symbol;     // its strings (an array's own string items) are read as symbols
};

// The last string read as a key symbol: a plain one is looked up where it
// stands and copied into the token only when the table does not know it.
t_symbol* direct_key(Direct& d)
{
    t_jsonreader* x = d.x;
    if (!d.plain) {
        t_atom k;
        string_atom(x, true, &k);
        return k.a_w.w_sym;
    }
    if (x->keys) {
        const KeySlot& slot = key_slot(x, d.span, d.spanlen, reinterpret_cast<const char*>(d.t) + d.n);
        if (slot.sym && slot.len == d.spanlen && qor::same_bytes(slot.sym->s_name, d.span, d.spanlen))
            return slot.sym;
    }
    if (!grow_token(x, d.spanlen + 8))
        return nullptr;
    std::memcpy(x->token, d.span, static_cast<size_t>(d.spanlen));
    x->token[d.spanlen] = 0;
    x->toklen = d.spanlen;
    return intern_key(x, x->token, d.spanlen);
}

// The symbol of a plain string value's text, as the dictionary would turn the
// string: gensym of the text. Values that repeat (class names, fonts) are
// found in the key table; a value only takes a slot no key holds.
t_symbol* direct_value_symbol(Direct& d)
{
    t_jsonreader* x = d.x;
    const long len = d.spanlen;
    // a text gensym may change (a leading '-' while a message context is in
    // use, an overlong one) is never taken from the table
    const bool cached = x->keys && len > 0 && len <= 256 && d.span[0] != '-';
    KeySlot* slot = nullptr;
    if (cached) {
        slot = &key_slot(x, d.span, len, reinterpret_cast<const char*>(d.t) + d.n);
        if (slot->sym && slot->len == len && qor::same_bytes(slot->sym->s_name, d.span, len))
            return slot->sym;
    }
    if (!grow_token(x, len + 8))
        return nullptr;
    std::memcpy(x->token, d.span, static_cast<size_t>(len));
    x->token[len] = 0;
    x->toklen = len;
    t_symbol* sym = gensym_len(x->token, static_cast<size_t>(len));
    if (sym && slot && !slot->sym) {
        slot->sym = sym;
        slot->len = static_cast<long>(std::strlen(sym->s_name));
    }
    return sym;
}

// The last string read as a value atom; a symbol when the member's reader
// wants only that.
bool direct_string_atom(Direct& d, t_atom* a, bool as_symbol)
{
    if (d.plain) {
        const char* t = d.span;
        const long len = d.spanlen;
        const bool special = (len == 1 && (t[0] == ';' || t[0] == ',')) || (len >= 2 && t[0] == '$');
        if (!special && as_symbol) {
            t_symbol* sym = direct_value_symbol(d);
            if (!sym)
                return false;
            atom_setsym(a, sym);
            return true;
        }
        if (!special) {
            t_string* s = string_new_len(t, static_cast<size_t>(len));
            if (!s)
                return false;
            atom_setobj(a, s);
            return true;
        }
        // the kernel's own atom texts are told apart on the token
        if (!grow_token(d.x, len + 8))
            return false;
        std::memcpy(d.x->token, t, static_cast<size_t>(len));
        d.x->toklen = len;
    }
    if (!string_atom(d.x, false, a))
        return false;
    if (as_symbol)
        strings_to_symbols(a);
    return true;
}

// Passes white space and ignored control bytes between tokens.
inline void direct_white(Direct& d)
{
    if (d.p >= d.n || d.t[d.p] > 0x20 || d.t[d.p] == 0)
        return;
    // most often one space
    if (d.p + 1 < d.n && d.t[d.p + 1] > 0x20) {
        ++d.p;
        return;
    }
    d.p = run_end(d.t, d.p, d.n, white_byte, [](auto v) { return white_stops16(v); });
}

// The byte at the cursor, or 0 past the end.
inline unsigned char direct_peek(const Direct& d)
{
    return d.p < d.n ? d.t[d.p] : 0;
}

// A string from its opening quote (the cursor ends past the closing quote).
// A string of plain bytes only is left where it is, as the span; any other
// goes into the token (the span then empty and `plain` false).
bool direct_string(Direct& d)
{
    t_jsonreader* x = d.x;
    x->toklen = 0;
    x->escaped = 0;
    x->pending_high = 0;
    Cursor c;
    c.pos = d.p + 1;
    const t_atom_long end = run_end(d.t, c.pos, d.n, plain_byte, [](auto v) { return string_stops16(v); });
    if (end < d.n && d.t[end] == '"') {
        d.span = reinterpret_cast<const char*>(d.t) + c.pos;
        d.spanlen = static_cast<long>(end - c.pos);
        d.plain = true;
        d.p = end + 1;
        return true;
    }
    d.plain = false;
    for (;;) {
        if (!copy_plain_run(x, d.t, d.n, c) || c.pos >= d.n)
            return false;
        const unsigned char b = d.t[c.pos];
        if (b == '"') {
            d.p = c.pos + 1;
            return true;
        }
        if (!grow_token(x, x->toklen + 8))
            return false;
        if (b == 0xA0) {
            if (nbsp_class(d.t, c.pos) != C_ETC)
                return false;
            flush_pending(x);
            put_byte(x, static_cast<char>(b));
            ++c.pos;
            continue;
        }
        if (b != '\\' || c.pos + 1 >= d.n)
            return false;
        const unsigned char e = d.t[c.pos + 1];
        if (e == 'u') {
            if (c.pos + 6 > d.n)
                return false;
            unsigned long cp = 0;
            for (int i = 2; i < 6; ++i) {
                const unsigned char h = d.t[c.pos + i];
                if (!((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F')))
                    return false;
                cp = (cp << 4) | static_cast<unsigned long>(hex_value(h));
            }
            put_escape(x, cp);
            x->escaped = 1;
            c.pos += 6;
            continue;
        }
        if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't')
            return false;
        flush_pending(x);
        put_byte(x, unescaped(e));
        c.pos += 2;
    }
}

inline bool direct_digit(const Direct& d)
{
    return d.p < d.n && d.t[d.p] >= '0' && d.t[d.p] <= '9';
}

// Powers of ten a double holds exactly.
constexpr double k_exact_tens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A number: an optional minus, 0 or a run of digits not starting with 0, an
// optional point with any digits, an optional exponent (not straight after a
// lone 0) with digits. Integers without point or exponent. The digits are
// added up as they are passed: an integer of up to 18 digits is then known,
// and so is a float whose digits make at most 2^53 and whose power of ten is
// at most 22 either way (the digits and the power are both exact doubles, so
// one multiplication or division rounds as a full conversion does). Other
// numbers are converted from their text.
bool direct_number(Direct& d, t_atom* a)
{
    const t_atom_long first = d.p;
    const bool negative = d.t[d.p] == '-';
    if (negative)
        ++d.p;
    if (!direct_digit(d))
        return false;
    t_uint64 digits = 0;
    long count = 0;   // digits added up (more than 19 may not fit)
    const bool zero = d.t[d.p] == '0';
    if (zero) {
        ++d.p;
        count = 1;
    } else {
        while (direct_digit(d)) {
            digits = digits * 10 + (d.t[d.p] - '0');
            ++count;
            ++d.p;
        }
    }
    bool integer = true;
    long fraction = 0;
    if (direct_peek(d) == '.') {
        integer = false;
        ++d.p;
        while (direct_digit(d)) {
            digits = digits * 10 + (d.t[d.p] - '0');
            ++count;
            ++fraction;
            ++d.p;
        }
    }
    long power = 0;
    long power_digits = 0;
    const unsigned char e = direct_peek(d);
    if (e == 'e' || e == 'E') {
        if (zero && integer)
            return false;
        integer = false;
        ++d.p;
        bool down = false;
        if (direct_peek(d) == '+' || direct_peek(d) == '-') {
            down = d.t[d.p] == '-';
            ++d.p;
        }
        if (!direct_digit(d))
            return false;
        while (direct_digit(d)) {
            if (power_digits < 6)
                power = power * 10 + (d.t[d.p] - '0');
            ++power_digits;
            ++d.p;
        }
        if (down)
            power = -power;
    }
    if (integer && count <= 18) {
        const auto v = static_cast<long long>(digits);
        atom_setlong(a, negative ? -v : v);
        return true;
    }
    if (!integer && count <= 19 && power_digits <= 5 && digits <= (t_uint64(1) << 53)) {
        const long ten = power - fraction;
        if (ten >= -22 && ten <= 22) {
            double v = static_cast<double>(digits);
            v = ten < 0 ? v / k_exact_tens[-ten] : v * k_exact_tens[ten];
            atom_setfloat(a, negative ? -v : v);
            return true;
        }
    }
    const auto* text = reinterpret_cast<const char*>(d.t);
    number_atom(text + first, text + d.p, integer, a);
    return true;
}

// The bytes of a word value (true, false, null): they make no atom.
inline bool direct_word(Direct& d, const char* word, long len)
{
    if (d.n - d.p < len || std::memcmp(d.t + d.p, word, static_cast<size_t>(len)) != 0)
        return false;
    d.p += len;
    return true;
}

bool direct_object(Direct& d, t_atom* out, long open);
bool direct_array(Direct& d, t_atom* out, long open);

// One value at the cursor; `a` stays A_NOTHING for a word value. `open`
// counts the objects and arrays around it.
inline bool direct_value(Direct& d, t_atom* a, long open)
{
    switch (d.t[d.p]) {
    case '{': return direct_object(d, a, open);
    case '[': return direct_array(d, a, open);
    case '"': return direct_string(d) && direct_string_atom(d, a, d.as_symbol);
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': return direct_number(d, a);
    case 't': return direct_word(d, "true", 4);
    case 'f': return direct_word(d, "false", 5);
    case 'n': return direct_word(d, "null", 4);
    default: return false;
    }
}

// The value that follows, read into v (empty when it makes no atom); false at
// the end of the text or on anything the direct reader does not take.
bool direct_item(Direct& d, t_atom* v, long depth)
{
    v->a_type = A_NOTHING;
    v->a_w.w_long = 0;
    return d.p < d.n && direct_value(d, v, depth);
}

// An object's members wait in its level's stack entry (key, value, key,
// value ...) until it closes, and go into its dictionary together: most
// objects of a document are small. One with a key twice, or with more members
// than kHeldMembers, has those held stored then and the rest stored as read.
constexpr long kHeldMembers = 16;

// Keeps a member read, or stores it in the dictionary when members are no
// longer held (false, and the value freed, when it cannot be).
bool hold_member(t_dictionary* dict, StackEntry* e, bool& holding, t_symbol* k, t_atom v)
{
    if (holding) {
        // the entry has room for kHeldMembers (see direct_object)
        bool again = e->argc >= 2 * kHeldMembers;
        for (long i = 0; i < e->argc && !again; i += 2)
            again = e->argv[i].a_w.w_sym == k;
        if (!again) {
            t_atom* const held = e->argv + e->argc;
            held[0].a_type = A_SYM;
            held[0].a_w.w_sym = k;
            held[1].a_w = v.a_w;
            held[1].a_type = v.a_type;
            e->argc += 2;
            return true;
        }
        // stored as read from here on
        const long held = e->argc / 2;
        const long stored = qor::dictionaries::append_unseen_members(dict, held, e->argv);
        if (stored < held) {
            for (long i = stored; i < held; ++i)
                free_objects(&e->argv[2 * i + 1], 1);
            e->argc = 0;
            free_objects(&v, 1);
            return false;
        }
        e->argc = 0;
        holding = false;
    }
    if (qor::dictionaries::append_unseen(dict, k, v) != 0) {
        free_objects(&v, 1);
        return false;
    }
    return true;
}

// Stores the members still held; false (and those not stored freed) when
// memory runs out.
bool store_held(t_dictionary* dict, StackEntry* e)
{
    const long held = e->argc / 2;
    const long stored = held ? qor::dictionaries::append_unseen_members(dict, held, e->argv) : 0;
    for (long i = stored; i < held; ++i)
        free_objects(&e->argv[2 * i + 1], 1);
    e->argc = 0;
    return stored == held;
}

bool direct_object(Direct& d, t_atom* out, long open)
{
    if (open >= JSONREADER_MAX_DEPTH)
        return false;
    t_dictionary* dict = dictionary_new_readonly();
    if (!dict)
        return false;
    // the members read as symbols here: by the key this object is the value of
    const SymbolKeys symbolkeys(d.x, d.member);
    ++d.p;
    direct_white(d);
    if (direct_peek(d) == '}') {
        ++d.p;
        d.x->key = nullptr;
        atom_setobj(out, dict);
        return true;
    }
    // each level has its own stack entry for the members held (kept from one
    // object to the next)
    StackEntry* e = &d.x->stack[open];
    e->argc = 0;
    bool holding = entry_reserve(e, 2 * kHeldMembers);
    for (;;) {
        if (direct_peek(d) != '"' || !direct_string(d))
            break;
        t_symbol* const k = direct_key(d);
        d.x->key = k;
        direct_white(d);
        if (direct_peek(d) != ':')
            break;
        ++d.p;
        direct_white(d);
        t_atom v;
        d.member = k;
        d.as_symbol = symbolkeys.count && symbolkeys.has(k);
        if (!direct_item(d, &v, open + 1))
            break;
        direct_white(d);
        const unsigned char b = direct_peek(d);
        if (b != ',' && b != '}') {
            free_objects(&v, 1);
            break;
        }
        if (!hold_member(dict, e, holding, k ? k : s_empty, v))
            break;
        ++d.p;
        if (b == '}') {
            if (!store_held(dict, e))
                break;
            atom_setobj(out, dict);
            return true;
        }
        direct_white(d);
    }
    for (long i = 1; i < e->argc; i += 2)
        free_objects(&e->argv[i], 1);
    e->argc = 0;
    qor::blockcache::object_give(dict);
    return false;
}

bool direct_array(Direct& d, t_atom* out, long open)
{
    // a member's array: its own string items as the member's strings
    const bool items_as_symbol = d.member && d.as_symbol;
    if (open >= JSONREADER_MAX_DEPTH)
        return false;
    // each level has its own stack entry for the items (kept from one array
    // to the next)
    StackEntry* e = &d.x->stack[open];
    e->argc = 0;
    ++d.p;
    direct_white(d);
    bool closed = direct_peek(d) == ']';
    while (!closed) {
        t_atom v;
        d.member = nullptr;
        d.as_symbol = items_as_symbol;
        if (!direct_item(d, &v, open + 1))
            break;
        if (v.a_type != A_NOTHING && !entry_append(e, v)) {
            free_objects(&v, 1);
            break;
        }
        direct_white(d);
        const unsigned char b = direct_peek(d);
        if (b == ']') {
            closed = true;
        } else if (b == ',') {
            ++d.p;
            direct_white(d);
        } else {
            break;
        }
    }
    if (closed) {
        if (t_atomarray* aa = atomarray_new_owning(e->argc, e->argv)) {
            ++d.p;
            e->argc = 0;
            atom_setobj(out, aa);
            return true;
        }
    }
    free_objects(e->argv, e->argc);
    e->argc = 0;
    return false;
}

// Reads the whole text by descent; false when the state machine must read it.
// On success `end` is where reading stopped (the length or a NUL after the value).
bool read_direct(t_jsonreader* x, const unsigned char* t, t_atom_long length, t_atom* result, t_atom_long& end)
{
    if (!s_direct_loop.load(std::memory_order_relaxed))
        return false;
    // a stack entry for every level an array may open, made once per reader
    const long levels = JSONREADER_MAX_DEPTH + 1;
    if (x->stackcap < levels && !grow_stack(x, levels))
        return false;
    Direct d{x, t, length, 0, nullptr, 0, false, nullptr, false};
    direct_white(d);
    const unsigned char b = direct_peek(d);
    t_atom a;
    a.a_type = A_NOTHING;
    a.a_w.w_long = 0;
    if (b == '{') {
        if (!direct_object(d, &a, 0))
            return false;
    } else if (b == '[') {
        if (!direct_array(d, &a, 0))
            return false;
    } else {
        return false;
    }
    direct_white(d);
    if (d.p < d.n && d.t[d.p] != 0) {
        free_objects(&a, 1);
        return false;
    }
    *result = a;
    end = d.p;
    return true;
}

}  // namespace

namespace qor::jsonread {

void read_as_symbols(t_jsonreader* x, const SymbolValue* members, long count)
{
    if (!x)
        return;
    x->symvalues = count > 0 ? members : nullptr;
    x->symvaluecount = count > 0 && members ? count : 0;
}

void use_direct_loop(bool on)
{
    s_direct_loop.store(on, std::memory_order_relaxed);
}

bool direct_loop_in_use()
{
    return s_direct_loop.load(std::memory_order_relaxed);
}

}  // namespace qor::jsonread

QOR_BEGIN_C

t_errorcode jsonreader_parse_len(t_jsonreader* x, const char* text, t_atom_long length, t_atom* out)
{
    if (!x || !text || !out || length < 0)
        return QOR_ERR_GENERIC;
    if (length > 0 && text[length - 1] == 0)
        --length;
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    begin_parse(x, text, length);
    // the tree's blocks laid out in reading order (see blockcache.h)
    const qor::blockcache::ReadRegion region;

    t_atom_long end = 0;
    t_atom direct = {};
    if (grow_token(x, 0) && read_direct(x, t, length, &direct, end)) {
        x->position = end;
        x->state = S_OK;
        x->stopmode = M_DONE;
        *out = direct;
        return QOR_ERR_NONE;
    }
    begin_parse(x, text, length);

    long state = S_GO;
    Cursor c;
    bool failed = !grow_token(x, 0) || !push(x, M_DONE) || !scan(x, t, length, state, c);

    x->position = c.pos;
    x->state = state;
    x->stopmode = x->depth > 0 ? x->stack[x->depth - 1].mode : -1;

    t_atom result = {};
    if (!failed)
        failed = !take_result(x, state, &result);
    x->error = failed ? QOR_ERR_GENERIC : 0;
    if (failed)   // where it stopped, for the error message
        locate(t, c.pos + (c.taken ? 1 : 0), x->line, x->column);
    else
        locate(t, 0, x->line, x->column);
    free_stack(x, failed);
    if (failed)
        return QOR_ERR_GENERIC;
    *out = result;
    return QOR_ERR_NONE;
}

t_errorcode jsonreader_errorstring(t_jsonreader* x, const char* text, char* out)
{
    if (!x || !out)
        return QOR_ERR_GENERIC;
    if (!x->error) {
        std::strcpy(out, "error: none");
        return QOR_ERR_NONE;
    }
    std::string st = state_text(x);
    if (st.size() > 255)
        st.resize(255);
    std::string excerpt;
    if (text && x->length > 0) {
        t_atom_long stop = x->position < x->length ? x->position : x->length - 1;
        t_atom_long start = stop > 64 ? stop - 64 : 0;
        bool in_space = false;
        for (t_atom_long i = start; i <= stop; ++i) {
            const char c = text[i];
            if (c == 0)
                break;
            if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
                if (!in_space)
                    excerpt += ' ';
                in_space = true;
            } else {
                excerpt += c;
                in_space = false;
            }
        }
    }
    std::snprintf(out, 400, "%s: line=%ld, char=%ld, text='...%s'", st.c_str(), x->line, x->column, excerpt.c_str());
    return QOR_ERR_NONE;
}

// ---------------------------------------------------------------------------
// Skipping and whole-document helpers

namespace {

const char* skip_balanced(const char* text, char open, char close)
{
    if (!text || *text != open)
        return nullptr;
    long level = 0;
    bool quoted = false;
    for (const char* p = text; *p; ++p) {
        if (*p == '"') {
            quoted = !quoted;
        } else if (!quoted) {
            if (*p == open) {
                ++level;
            } else if (*p == close) {
                if (--level == 0)
                    return p + 1;
            }
        }
    }
    return nullptr;
}

}  // namespace

const char* json_skipobject(const char* text)
{
    return skip_balanced(text, '{', '}');
}

const char* json_skiparray(const char* text)
{
    return skip_balanced(text, '[', ']');
}

t_errorcode dictionary_deserializeblob(t_dictionary* d, long, const char* text)
{
    if (!d || !text)
        return QOR_ERR_GENERIC;
    t_atom result = {};
    t_errorcode err = jsonreader_parse_once(text, &result);
    if (err)
        return err;
    void* o = atom_getobj(&result);
    if (o && atomisdictionary(&result)) {
        // other threads may be reading d: its old entries wait for them
        err = qor::dictionaries::take_entries(d, static_cast<t_dictionary*>(o));
    } else {
        // text that is not an object (an array, a number, a string, a literal)
        // holds no entries: refused as unreadable text is, d as it was
        err = QOR_ERR_GENERIC;
    }
    if (o)
        object_free(o);
    return err;
}

t_dictionary* dictionary_fromjson(const char* text)
{
    if (!text)
        return nullptr;
    t_atom result = {};
    if (jsonreader_parse_once(text, &result))
        return nullptr;
    if (atomisdictionary(&result))
        return static_cast<t_dictionary*>(atom_getobj(&result));
    if (void* o = atom_getobj(&result))
        object_free(o);
    return nullptr;
}

QOR_END_C
