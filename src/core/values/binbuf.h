// Internals shared by the message-text files (lexer, atom blocks, message
// buffers, binary files): the lexer's number test, the atom conversion of
// set/append, the text writer and the message evaluator (binbuf_eval.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/object/prelude.h"
#include "core/object/class_methods.h"
#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

namespace qor::text {

using qor::as_method;

// ---- lexer ----

// What a token would read back as, by the lexer's rules (no quotes, no escapes).
enum class TokenKind { Symbol, Integer, HexInteger, Float };
TokenKind classify_number(const char* token, size_t len);
// Number conversions with clamping: out-of-range values give the nearest
// representable value (decimal integers to INT64_MIN/INT64_MAX, hexadecimal
// ones to the all-ones pattern, floats to -DBL_MAX/DBL_MAX).
t_atom_long parse_integer(const char* token);
t_atom_long parse_hex(const char* token);
double parse_float(const char* token);

// ---- atom conversion of set and append ----

// "$N" forms become placeholders and dollar-symbols, a leading ";" or ","
// a separator, other symbols lose their backslash escapes.
void convert_atoms(long n, t_atom* atoms);

// ---- text writer ----

// A growing text; `ok` turns false for good when memory runs out.
struct TextOut {
    char* data = nullptr;
    size_t len = 0;
    size_t cap = 0;
    bool ok = true;

    TextOut() = default;
    // Owns its buffer: copying would free it twice.
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;
    ~TextOut();
    bool reserve(size_t more);
    void put(const char* s, size_t n);
    void put(char c);
};

// Writes atoms one after the other in message-text form. Flags as for symbol
// escaping: 1 leaves commas, 2 leaves semicolons unescaped.
struct AtomWriter {
    TextOut& out;
    long flags = 0;
    bool first = true;
    bool after_semi = false;
    void put(const t_atom& a);
};

// The float text: "%f", trailing zeros removed, then the display correction
// when it is switched on. Writes at most 400 bytes including the terminator.
void format_float(double value, char* buf, size_t size);
// Symbol text escaped and quoted as the text form writes it.
void put_symbol(TextOut& out, const char* s, long flags);
// Escaped only (dollar-symbol text, stored box text).
void put_escaped(TextOut& out, const char* s, long flags);
// True when the escaping changes the text.
bool needs_escape(const char* s, long flags);

// Copies the text into the handle (resized to its length): 0, or 1 when the
// handle cannot hold it (then cut to 1 byte and *size 0). A handle locked on
// entry is locked again on return.
short text_to_handle(const TextOut& text, t_handle h, t_ptr_int* size);

// ---- evaluation ----

// Where the atoms to evaluate come from.
struct AtomSource {
    virtual bool next(t_atom& a) = 0;   // false at the end
};

// The argument table: args[0] names "$0" (dollar-symbols only), args[N] "$N";
// nargs counts every entry. nargs 0 means no arguments.
struct EvalArgs {
    const t_atom* args = nullptr;
    long nargs = 0;
};

// Evaluates messages; `listmode` selects the atom-list flavour (stops at an
// atom of type 0, "#iN"/"#fN" arguments, its own error texts, unbounded stack).
void* evaluate(AtomSource& src, const EvalArgs& args, void* receiver, long stacksize, bool listmode);

// Builds the argument table "0, argv..." for calls whose argv holds $1..$argc.
struct ArgTable {
    t_atom local[33];
    t_atom* table = local;
    long n = 0;
    ArgTable(long argc, const t_atom* argv);
    ~ArgTable();
    ArgTable(const ArgTable&) = delete;
    ArgTable& operator=(const ArgTable&) = delete;
    EvalArgs args() const { return EvalArgs{table, n}; }
};

// Evaluates an atom list.
void* aeval(long count, const t_atom* atoms, const EvalArgs& args, void* receiver);

// The table loader's handle: the integers after a leading table symbol.
// 0 found, 1 not starting with the symbol, -1 no memory; *extra is set when
// something other than an integer follows them.
short table_handle(const t_atom* atoms, long n, t_symbol* table, t_handle* out, long* count, bool* extra);

// Common symbols of this area, made on first use.
struct Syms {
    t_symbol* semi;      // ";"
    t_symbol* comma;     // ","
    t_symbol* patcher;
    t_symbol* p;
    t_symbol* qor;
    t_symbol* new_;
    t_symbol* poundN;    // "#N"
    t_symbol* table;
    t_symbol* v2;        // "v2"
};
const Syms& syms();

}  // namespace qor::text

QOR_BEGIN_C
// Ten atoms for an evaluation: a unique number (1000, 1001, ...), the first
// nine arguments, integer 0 for the rest; *outcount is set to 10.
QOR_INTERNAL void argpad(short argc, const t_atom* argv, short* outcount, t_atom* out);
// The process-wide growth error flag of message buffers.
QOR_INTERNAL long binbuf_growerror(void);
QOR_INTERNAL void binbuf_cleargrowerror(void);
// The binary forms of binbuf_read and binbuf_write.
QOR_INTERNAL short binbuf_read_binary(void* x, const char* name, short path);
QOR_INTERNAL short binbuf_write_binary(void* x, const char* name, short path);
QOR_END_C
