// The expression language: text from atoms, lexer, matcher, parser into a
// prefix-ordered node array, evaluation with the function table; and the box
// class "expr" together with the exported expr_new and expr_eval.
//
// Main thread for compilation (the lexer's cursor is local, so compilation is
// reentrant all the same); evaluation touches only the object's slots and
// result, the named tables and the kernel random generator. Nothing traps:
// integer arithmetic wraps through unsigned values, division by zero uses 1,
// and float to integer conversions saturate (NaN gives 0).
#include "internals/expr.h"
#include "core/object/class_methods.h"
#include "core/object/prelude.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "internals/table.h"
#include "qor/qor.h"

namespace {

using qor::as_method;

// Null until expr_initclass has registered the class. expr_new tests it to initialise on first
// use, and expr_eval refuses to run while it is null.
t_class* s_expr_class = nullptr;

// --- operator codes -----------------------------------------------------------------

constexpr t_int64 op(int prec, int num)
{
    // Packs two numbers into one code: the precedence above bit 16 and a serial number in the low
    // 16 bits. OP_ADD is 11 * 65536 + 17 = 720913, from which prec_of gets 11 back and the
    // evaluator's error texts get 17. The serial number has to stay below 65536, or it would spill
    // into the precedence.
    return static_cast<t_int64>(prec) * 65536 + num;
}

// A higher first number binds tighter. Codes that share one, such as OP_SUB and OP_ADD, are told
// apart by the second number alone and group from left to right in parse(). No code is 0, which
// token() uses for "not a single-character operator" and match_range() for "no closing token
// awaited". A new operator that can reach the evaluator needs a case in op_text() and binary(),
// and one in QOR_EX_INTOPS if the integer program is to run it.
enum : t_int64 {
    OP_SEMI = op(1, 1),
    OP_COMMA = op(2, 2),
    OP_LOR = op(3, 3),
    OP_LAND = op(4, 4),
    OP_BOR = op(5, 5),
    OP_BXOR = op(6, 6),
    OP_BAND = op(7, 7),
    OP_NE = op(8, 8),
    OP_EQ = op(8, 9),
    OP_GE = op(9, 10),
    OP_GT = op(9, 11),
    OP_LE = op(9, 12),
    OP_LT = op(9, 13),
    OP_SR = op(10, 14),
    OP_SL = op(10, 15),
    OP_SUB = op(11, 16),
    OP_ADD = op(11, 17),
    OP_MOD = op(12, 18),
    OP_DIV = op(12, 19),
    OP_MUL = op(12, 20),
    OP_NEG = op(13, 21),
    OP_NOT = op(13, 22),
    OP_LNOT = op(13, 23),
    OP_RB = op(14, 24),
    OP_LB = op(14, 25),
    OP_RP = op(14, 26),
    OP_LP = op(14, 27),
};

int prec_of(t_int64 code)
{
    // Drops the serial number: 720913 >> 16 is 11, so OP_ADD and OP_SUB compare as equals when
    // parse() looks for the place to split.
    return static_cast<int>(code >> 16);
}

const char* op_text(t_int64 code)
{
    // Used for the readable token list under a parse error. OP_NEG and OP_SUB share "-", so the
    // text shows what was typed and not how the matcher read it.
    switch (code) {
    case OP_SEMI: return ";";
    case OP_COMMA: return ",";
    case OP_LOR: return "||";
    case OP_LAND: return "&&";
    case OP_BOR: return "|";
    case OP_BXOR: return "^";
    case OP_BAND: return "&";
    case OP_NE: return "!=";
    case OP_EQ: return "==";
    case OP_GE: return ">=";
    case OP_GT: return ">";
    case OP_LE: return "<=";
    case OP_LT: return "<";
    case OP_SR: return ">>";
    case OP_SL: return "<<";
    case OP_SUB: return "-";
    case OP_ADD: return "+";
    case OP_MOD: return "%";
    case OP_DIV: return "/";
    case OP_MUL: return "*";
    case OP_NEG: return "-";
    case OP_NOT: return "~";
    case OP_LNOT: return "!";
    case OP_RB: return "]";
    case OP_LB: return "[";
    case OP_RP: return ")";
    case OP_LP: return "(";
    default: return "?";
    }
}

// --- safe arithmetic -------------------------------------------------------------------

inline t_int64 wadd(t_int64 a, t_int64 b)
{
    // Signed overflow is undefined in C++, so the sum is formed on unsigned values, where it wraps
    // modulo 2^64, and converted back. The largest value plus 1 gives the smallest one.
    return static_cast<t_int64>(static_cast<t_uint64>(a) + static_cast<t_uint64>(b));
}
inline t_int64 wsub(t_int64 a, t_int64 b)
{
    return static_cast<t_int64>(static_cast<t_uint64>(a) - static_cast<t_uint64>(b));
}
inline t_int64 wmul(t_int64 a, t_int64 b)
{
    return static_cast<t_int64>(static_cast<t_uint64>(a) * static_cast<t_uint64>(b));
}
inline t_int64 wneg(t_int64 a)
{
    // Negating the smallest 64-bit integer has no representable result. Through unsigned
    // arithmetic it gives that same integer back.
    return static_cast<t_int64>(0 - static_cast<t_uint64>(a));
}
// Quotient truncated toward zero; the one overflowing case gives the dividend.
inline t_int64 sdiv(t_int64 a, t_int64 b)
{
    // The smallest integer divided by -1 overflows and traps on common processors, so -1 is
    // handled as a negation. The divisor must not be 0 here: callers replace a zero divisor by 1
    // or test for it first.
    if (b == -1)
        return wneg(a);
    return a / b;
}
inline t_int64 smod(t_int64 a, t_int64 b)
{
    // A remainder by -1 is 0 for every dividend, and computing it for the smallest integer can
    // trap just as the division does. For other divisors the result has the sign of the dividend:
    // -7 % 3 is -1. The divisor must not be 0.
    if (b == -1)
        return 0;
    return a % b;
}

bool is_intkind(t_int64 k)
{
    // A symbol counts as an integer in arithmetic and comparisons, which then read ex_v.l of its
    // node. Two symbol operands therefore take the integer branch of binary(), and no conversion
    // to double happens.
    return k == EX_INT || k == EX_SYM;
}

t_int64 as_int(const t_exnode& n)
{
    // Anything that is not a float is read through ex_v.l. A float loses its fraction toward zero:
    // 2.9 gives 2 and -2.9 gives -2.
    return n.ex_type == EX_FLOAT ? expr_trunc64(n.ex_v.f) : n.ex_v.l;
}

double as_double(const t_exnode& n)
{
    // Integers beyond 2^53 in magnitude may be rounded here, so a comparison of such an integer
    // with a float is not exact.
    return n.ex_type == EX_FLOAT ? n.ex_v.f : static_cast<double>(n.ex_v.l);
}

void set_int(t_exnode* r, t_int64 v)
{
    r->ex_type = EX_INT;
    r->ex_v.l = v;
}

void set_float(t_exnode* r, double v)
{
    r->ex_type = EX_FLOAT;
    r->ex_v.f = v;
}

// Run-time errors: formatted into at most 256 bytes, posted on the object.
void ex_error(t_expr* x, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void ex_error(t_expr* x, const char* fmt, ...)
{
    // The text is formatted here first and then passed on as the argument of "%s". A percent sign
    // inside a table name is thus not read as a format a second time. Longer texts are cut to fit.
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    object_error(&x->ob, "%s", buf);
}

// Non-negative index modulo size (size > 0).
long wrap_index(t_int64 i, long size)
{
    // In C++ the remainder keeps the sign of i, so a negative one is moved up by size. With size
    // 5, index 7 gives 2, and index -1 gives -1 + 5 = 4. A size of 0 would divide by zero, which
    // is why callers deal with empty tables first.
    t_int64 m = i % size;
    if (m < 0)
        m += size;
    return static_cast<long>(m);
}

// --- functions ----------------------------------------------------------------------------

void fn_min(long, t_exnode* a, t_exnode* r, t_expr*)
{
    // Two integer-like arguments are compared as integers, so large values keep every digit;
    // otherwise both are compared as doubles. The chosen argument is copied with its own type:
    // min(1, 2.5) is the integer 1. On a tie, or when a NaN makes the comparison false, the second
    // argument is the result.
    bool less = (is_intkind(a[0].ex_type) && is_intkind(a[1].ex_type)) ? a[0].ex_v.l < a[1].ex_v.l
                                                                      : as_double(a[0]) < as_double(a[1]);
    *r = less ? a[0] : a[1];
}

void fn_max(long, t_exnode* a, t_exnode* r, t_expr*)
{
    // The mirror image of fn_min: the winner keeps its type, so max(1, 2.5) is the float 2.5, and
    // the second argument wins ties.
    bool more = (is_intkind(a[0].ex_type) && is_intkind(a[1].ex_type)) ? a[0].ex_v.l > a[1].ex_v.l
                                                                      : as_double(a[0]) > as_double(a[1]);
    *r = more ? a[0] : a[1];
}

void fn_int(long, t_exnode* a, t_exnode* r, t_expr*)
{
    set_int(r, as_int(a[0]));
}

void fn_float(long, t_exnode* a, t_exnode* r, t_expr*)
{
    set_float(r, as_double(a[0]));
}

void fn_pow(long, t_exnode* a, t_exnode* r, t_expr*)
{
    // The power is computed in double even for two integers and then cut back to an integer. So
    // pow(2, -1) goes from 0.5 to 0, and pow(2, 70) saturates instead of wrapping as a product
    // would. Exact integer results can be lost beyond 2^53.
    double p = std::pow(as_double(a[0]), as_double(a[1]));
    if (is_intkind(a[0].ex_type) && is_intkind(a[1].ex_type))
        set_int(r, expr_trunc64(p));
    else
        set_float(r, p);
}

// Turns a plain double function into a table function, with one instantiation for each entry of
// g_ex_funcs that uses it. The result is a float even for an integer argument. Values outside the
// domain post nothing: sqrt(-1) is simply a NaN.
template <double (*F)(double)>
void fn_math1(long, t_exnode* a, t_exnode* r, t_expr*)
{
    set_float(r, F(as_double(a[0])));
}

// The standard functions are overloaded for several types. These wrappers have exactly one
// signature each, which lets them serve as the template argument of fn_math1.
double d_sqrt(double v) { return std::sqrt(v); }
double d_exp(double v) { return std::exp(v); }
double d_log10(double v) { return std::log10(v); }
double d_log(double v) { return std::log(v); }
double d_sin(double v) { return std::sin(v); }
double d_cos(double v) { return std::cos(v); }
double d_tan(double v) { return std::tan(v); }
double d_asin(double v) { return std::asin(v); }
double d_acos(double v) { return std::acos(v); }
double d_atan(double v) { return std::atan(v); }
double d_sinh(double v) { return std::sinh(v); }
double d_cosh(double v) { return std::cosh(v); }
double d_tanh(double v) { return std::tanh(v); }

void fn_atan2(long, t_exnode* a, t_exnode* r, t_expr*)
{
    set_float(r, std::atan2(as_double(a[0]), as_double(a[1])));
}

// 1 x 2 x ... x n, wrapping; from 66 on the product holds 2^64 and wraps to 0.
void fn_fact(long, t_exnode* a, t_exnode* r, t_expr*)
{
    t_int64 n = as_int(a[0]);
    // 66! contains 33 + 16 + 8 + 4 + 2 + 1 = 64 factors of two, hence is 0 modulo 2^64, while 65!
    // has 63 and leaves a nonzero value. Stopping here also keeps a huge argument from running the
    // loop for a very long time. The last factorial that fits without wrapping is 20!.
    if (n <= 0 || n >= 66) {
        set_int(r, 0);
        return;
    }
    t_uint64 p = 1;
    for (t_int64 i = 2; i <= n; ++i)
        p *= static_cast<t_uint64>(i);
    set_int(r, static_cast<t_int64>(p));
}

void fn_random(long, t_exnode* a, t_exnode* r, t_expr*)
{
    // Both bounds keep just their low 16 bits, read as signed: 40000 becomes 40000 - 65536 =
    // -25536. This also keeps the product below far from overflowing.
    t_int64 lo = static_cast<t_int16>(as_int(a[0]));
    t_int64 hi = static_cast<t_int16>(as_int(a[1]));
    t_int64 rnd = rerand() & 32767;
    // Scales a 15-bit random number to the range. For random(0, 10), the largest draw 32767 gives
    // 10 * 32767 >> 15 = 9, so an upper bound above lo is not reached. When hi is below lo the
    // shift rounds downward, and for random(10, 0) the same draw gives -10 and thus the result 0.
    set_int(r, lo + (((hi - lo) * rnd) >> 15));
}

void fn_abs(long, t_exnode* a, t_exnode* r, t_expr*)
{
    // The type of the argument is kept. For integers wneg avoids overflow, and the smallest 64-bit
    // integer comes back unchanged, still negative.
    if (a[0].ex_type == EX_FLOAT)
        set_float(r, std::fabs(a[0].ex_v.f));
    else
        set_int(r, a[0].ex_v.l < 0 ? wneg(a[0].ex_v.l) : a[0].ex_v.l);
}

// A table argument: its entries (null and 0 for a name bound to no table).
bool table_arg(const t_exnode& n, t_int64** data, long* size)
{
    *data = nullptr;
    *size = 0;
    // The argument has to be a symbol: a quoted name, a quoted "$s" input, or the result of a
    // table read at index -1, which is the table's own name. False means a wrong type of argument,
    // and the caller posts the error.
    if (n.ex_type != EX_SYM)
        return false;
    t_int64** h = nullptr;
    long count = 0;
    // The table is reached through a handle, a pointer to the data pointer, so both levels are
    // tested. The symbol itself can be null when a "$s" input has not received a name yet.
    if (n.ex_v.s && table_get(n.ex_v.s, &h, &count) == 0 && h && *h && count > 0) {
        *data = *h;
        *size = count;
    }
    // True even without a table, in which case the caller sees null and 0. That is why size and
    // sum answer 0 for an unknown name without posting an error.
    return true;
}

t_int64 table_sum(const t_int64* data, long from, long to)
{
    // Adding unsigned values makes an overflowing sum wrap. The range is not tested here: the
    // caller has to keep from at 0 or above and to within the table's size.
    t_uint64 s = 0;
    for (long i = from; i < to; ++i)
        s += static_cast<t_uint64>(data[i]);
    return static_cast<t_int64>(s);
}

void fn_size(long, t_exnode* a, t_exnode* r, t_expr* x)
{
    t_int64* data;
    long size;
    if (!table_arg(a[0], &data, &size)) {
        ex_error(x, "size: need a table name");
        size = 0;
    }
    set_int(r, size);
}

void fn_sum(long, t_exnode* a, t_exnode* r, t_expr* x)
{
    t_int64* data;
    long size;
    if (!table_arg(a[0], &data, &size)) {
        ex_error(x, "sum: need a table name");
        set_int(r, 0);
        return;
    }
    set_int(r, table_sum(data, 0, size));
}

void fn_avg(long, t_exnode* a, t_exnode* r, t_expr* x)
{
    t_int64* data;
    long size;
    if (!table_arg(a[0], &data, &size)) {
        ex_error(x, "avg: need a table name");
        set_int(r, 0);
        return;
    }
    // An empty table gives 0 and so never reaches the division. The quotient is truncated toward
    // zero: a sum of 7 over 2 entries gives 3, and -7 gives -3.
    set_int(r, size ? table_sum(data, 0, size) / size : 0);
}

// Sum of the range [from, to) with from clamped to 0 and to (-1 or beyond) to the size.
bool range_sum(const char* who, t_exnode* a, t_exnode* r, t_expr* x, t_int64* sum)
{
    t_int64* data;
    long size;
    if (!table_arg(a[0], &data, &size)) {
        ex_error(x, "%s: need a table name", who);
        set_int(r, 0);
        return false;
    }
    // The bounds must be of integer type. A float such as 2.0 is refused rather than truncated,
    // and so is a symbol.
    if (a[1].ex_type != EX_INT || a[2].ex_type != EX_INT) {
        ex_error(x, "%s: boundries have to be int values", who);
        // On every false return r already holds its 0, so fn_Sum and fn_Avg just return. On a true
        // return r is untouched and the caller has to set it.
        set_int(r, 0);
        return false;
    }
    t_int64 from = a[1].ex_v.l < 0 ? 0 : a[1].ex_v.l;
    t_int64 to = a[2].ex_v.l;
    // With 8 entries, bounds -3 and 20 become 0 and 8, and -1 as the end also becomes 8. Any other
    // negative end stays as it is and makes the range empty, as do bounds in the wrong order such
    // as 5 and 2. The sum is then 0.
    if (to == -1 || to > size)
        to = size;
    *sum = from < to ? table_sum(data, static_cast<long>(from), static_cast<long>(to)) : 0;
    return true;
}

void fn_Sum(long, t_exnode* a, t_exnode* r, t_expr* x)
{
    t_int64 s;
    if (range_sum("Sum", a, r, x, &s))
        set_int(r, s);
}

void fn_Avg(long, t_exnode* a, t_exnode* r, t_expr* x)
{
    t_int64 s;
    if (!range_sum("Avg", a, r, x, &s))
        return;
    t_int64 from = a[1].ex_v.l, to = a[2].ex_v.l;
    if (to <= from) {
        set_int(r, 0);
        return;
    }
    // The difference of two 64-bit bounds can exceed 64 bits, so it is taken in 128. The test
    // above guarantees a divisor of at least 1, and the quotient is never larger in magnitude than
    // s, so it fits back into 64 bits.
    __int128 q = static_cast<__int128>(s) / (static_cast<__int128>(to) - from);
    set_int(r, static_cast<t_int64>(q));
}

void fn_store(long, t_exnode* a, t_exnode* r, t_expr* x)
{
    t_int64* data;
    long size;
    if (!table_arg(a[0], &data, &size)) {
        ex_error(x, "store: need a table name");
        set_int(r, 0);
        return;
    }
    if (a[1].ex_type != EX_INT || a[2].ex_type != EX_INT) {
        ex_error(x, "store: arguments have to be integer");
        set_int(r, 0);
        return;
    }
    // Without a table, or with an empty one, nothing is written and no error is posted. The result
    // is the value either way, so store can stand inside a larger expression.
    if (data && size > 0) {
        // Unlike a read through brackets, a negative index means entry 0 here. Beyond the end it
        // wraps: with 8 entries, index 10 writes entry 2.
        long i = a[1].ex_v.l < 0 ? 0 : wrap_index(a[1].ex_v.l, size);
        data[i] = a[2].ex_v.l;
        table_dirty(a[0].ex_v.s);
    }
    set_int(r, a[2].ex_v.l);
}

void fn_checksum(long, t_exnode* a, t_exnode* r, t_expr* x)
{
    // The object is found through a global symbol, so someone has to bind "__sxformat__" to it
    // before the expression is evaluated.
    auto* o = static_cast<t_object*>(gensym("__sxformat__")->s_thing);
    if (!o) {
        ex_error(x, "checksum: no current object");
        set_int(r, 0);
        return;
    }
    // The method gets the address of this byte and writes its answer there. It starts at 0 so that
    // the result is defined even when nothing is written.
    unsigned char byte = 0;
    object_method(o, gensym("checksum"), reinterpret_cast<void*>(as_int(a[0])),
                  reinterpret_cast<void*>(as_int(a[1])), reinterpret_cast<void*>(as_int(a[2])), &byte);
    set_int(r, byte);
}

void fn_bitfill(long, t_exnode* a, t_exnode* r, t_expr*)
{
    // Just the lowest bit of the argument counts: bitfill(3) is 127 and bitfill(2) is 0.
    set_int(r, (as_int(a[0]) & 1) ? 127 : 0);
}

// Each entry gives the name, the function and its number of arguments. The parser checks that
// number, and the functions index their arguments without testing it again, so a wrong count here
// would read past the evaluated ones. Names are case sensitive: "sum" takes a whole table and
// "Sum" a range. A function with more than 3 arguments would still work, but only through the node
// walk, because ProgramBuilder::read() refuses it.
const t_exfunc g_ex_funcs[] = {
    {"min", fn_min, 2},
    {"max", fn_max, 2},
    {"int", fn_int, 1},
    {"float", fn_float, 1},
    {"pow", fn_pow, 2},
    {"sqrt", fn_math1<d_sqrt>, 1},
    {"exp", fn_math1<d_exp>, 1},
    {"log10", fn_math1<d_log10>, 1},
    {"ln", fn_math1<d_log>, 1},
    {"log", fn_math1<d_log>, 1},
    {"sin", fn_math1<d_sin>, 1},
    {"cos", fn_math1<d_cos>, 1},
    {"tan", fn_math1<d_tan>, 1},
    {"asin", fn_math1<d_asin>, 1},
    {"acos", fn_math1<d_acos>, 1},
    {"atan", fn_math1<d_atan>, 1},
    {"atan2", fn_atan2, 2},
    {"sinh", fn_math1<d_sinh>, 1},
    {"cosh", fn_math1<d_cosh>, 1},
    {"tanh", fn_math1<d_tanh>, 1},
    {"fact", fn_fact, 1},
    {"random", fn_random, 2},
    {"abs", fn_abs, 1},
    {"size", fn_size, 1},
    {"sum", fn_sum, 1},
    {"Sum", fn_Sum, 3},
    {"avg", fn_avg, 1},
    {"Avg", fn_Avg, 3},
    {"store", fn_store, 3},
    {"checksum", fn_checksum, 3},
    {"bitfill", fn_bitfill, 1},
};
// Adding or removing an entry has to be matched here, or the build stops.
static_assert(sizeof(g_ex_funcs) / sizeof(g_ex_funcs[0]) == 31);

// --- compilation -------------------------------------------------------------------------------

struct Compiler {
    // Receives the posted errors. Its slots get their kinds while the lexer reads inputs.
    t_expr* x;
    // After lex() the last token is an EX_END, so looking one token ahead of any other token stays
    // inside the list. The matcher changes kinds in place but adds and removes nothing, which
    // keeps the indices in match valid.
    std::vector<t_exnode> toks;
    std::vector<std::string> names;   // a name token's value indexes this list
    std::vector<long> match;          // group token index -> its closing token
    // The result in prefix order: an operator, function or table node comes before its operands. 2
    // + 3 * 4 becomes + 2 * 3 4. After a failed parse it can hold a partial expression, which
    // ex_new discards.
    std::vector<t_exnode> out;
    // Set by each parse_error(), and tested by ex_new next to the return value of parse().
    bool failed = false;

    void fail() { failed = true; }

    // --- lexer ---

    void push(t_int64 kind, t_int64 v)
    {
        // The meaning of v depends on the kind: the value of an integer, an operator code, the
        // index of a name in names, or the zero-based slot of an input.
        t_exnode n;
        n.ex_type = kind;
        n.ex_v.l = v;
        toks.push_back(n);
    }

    void push_float(double f)
    {
        t_exnode n;
        n.ex_type = EX_FLOAT;
        n.ex_v.f = f;
        toks.push_back(n);
    }

    static bool namechar(char c)
    {
        // Digits are accepted inside a name, but a name cannot start with one: token() hands a
        // leading digit to number() before it gets here.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '#';
    }

    // Number at p; advances p. False after posting an error.
    bool number(const char*& p)
    {
        const char* start = p;
        // Hexadecimal: 0x1F runs through 1 and then 1 * 16 + 15 = 31. More than 16 digits wrap,
        // and the prefix without digits gives 0. The first other character ends the number, except
        // a point, which is an error.
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            p += 2;
            t_uint64 v = 0;
            for (;; ++p) {
                char c = *p;
                int d;
                if (c >= '0' && c <= '9')
                    d = c - '0';
                else if (c >= 'a' && c <= 'f')
                    d = c - 'a' + 10;
                else if (c >= 'A' && c <= 'F')
                    d = c - 'A' + 10;
                else if (c == '.') {
                    qor_error("expr: syntax error %s", start);
                    return false;
                } else
                    break;
                v = v * 16 + static_cast<t_uint64>(d);
            }
            push(EX_INT, static_cast<t_int64>(v));
            return true;
        }
        t_uint64 whole = 0;
        bool point = false;
        double f = 0.0;
        // Each decimal digit is divided by its power of ten in single precision and then added in
        // double. 0.25 is 2/10 + 5/100, and 0.1 becomes about 0.1000000015, the float value
        // widened. Changing the types here would change results by small amounts.
        float scale = 1.0f;
        for (;; ++p) {
            char c = *p;
            if (c >= '0' && c <= '9') {
                if (point) {
                    scale *= 10.0f;
                    f += static_cast<double>(static_cast<float>(c - '0') / scale);
                } else {
                    // There is no sign to handle, since a minus is lexed as an operator of its
                    // own. Too many digits wrap modulo 2^64.
                    whole = whole * 10 + static_cast<t_uint64>(c - '0');
                }
            } else if (c == '.') {
                if (point) {
                    qor_error("expr: syntax error %s", start);
                    return false;
                }
                // A point makes the number a float even with no digits after it: "5." is the float
                // 5.0.
                point = true;
            } else if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
                // Letters that are hexadecimal digits may not follow a decimal number, which also
                // rules out exponents such as 1e5. Other letters just end the number and start the
                // next token. Floats arriving from atoms are unaffected, because ex_argstostr
                // writes them without an exponent.
                qor_error("expr: syntax error %s", start);
                return false;
            } else {
                break;
            }
        }
        if (point)
            push_float(static_cast<double>(whole) + f);
        else
            push(EX_INT, static_cast<t_int64>(whole));
        return true;
    }

    // An input after "$" at p (p at the "$"); advances p.
    bool input(const char*& p)
    {
        const char* start = p;
        // p stands on the "$", so p[1] can at worst be the end of the text, which matches no
        // letter and ends in the syntax error.
        char k = p[1];
        t_int64 kind;
        if (k == 'i' || k == 'I')
            kind = EX_INTIN;
        else if (k == 'f' || k == 'F')
            kind = EX_FLOATIN;
        else if (k == 's' || k == 'S')
            kind = EX_SYMIN;
        else if (k == '~')
            kind = EX_SIGIN;
        else {
            object_error(&x->ob, "syntax error %s", start);
            return false;
        }
        p += 2;
        if (!(*p >= '0' && *p <= '9')) {
            object_error(&x->ob, "syntax error %s", start);
            return false;
        }
        t_int64 n = 0;
        while (*p >= '0' && *p <= '9') {
            // Stops growing once the number is far out of range, while the loop goes on to consume
            // the digits. A very long number can thus not overflow n and is refused by the range
            // test below.
            if (n < 1000000)
                n = n * 10 + (*p - '0');
            ++p;
        }
        if (*p == '.') {
            object_error(&x->ob, "syntax error %s", start);
            return false;
        }
        if (n < 1 || n > EXPR_SLOTS) {
            object_error(&x->ob, "inlet out of range: %s", start);
            return false;
        }
        // The first use of an input fixes the type of its slot, and later uses have to agree: $i1
        // + $i1 is accepted, $i1 + $f1 is not. This relies on the slots having been zeroed before
        // compilation. The callers later read the kinds to report the input types or to create
        // inlets.
        t_exslot& slot = x->slots[n - 1];
        if (slot.kind == 0)
            slot.kind = kind;
        else if (slot.kind != kind) {
            object_error(&x->ob, "inlets can only have one type: %s", start);
            return false;
        }
        // The token carries the slot index: $i1 is stored as 0.
        push(kind, n - 1);
        return true;
    }

    // '<' or '>' at p: followed by '=' (orequal), doubled (shift) or alone (plain).
    void comparison(const char*& p, t_int64 orequal, t_int64 shift, t_int64 plain)
    {
        if (p[1] == '=') {
            p += 2;
            push(EX_OP, orequal);
        } else if (p[1] == p[0]) {
            // p[1] equal to p[0] means "<<" or ">>", so one function can serve both characters.
            p += 2;
            push(EX_OP, shift);
        } else {
            ++p;
            push(EX_OP, plain);
        }
    }

    // One token at p (spaces skipped); advances p. Pushes an end token at the end.
    bool token(const char*& p)
    {
        // Only blanks and tabs are skipped. A line break would fall through to the syntax error at
        // the end.
        while (*p == ' ' || *p == '\t')
            ++p;
        char c = *p;
        if (!c) {
            push(EX_END, 0);
            return true;
        }
        // Numbers come first because digits are also name characters. A point begins a number only
        // when a digit follows it.
        if ((c >= '0' && c <= '9') || (c == '.' && p[1] >= '0' && p[1] <= '9'))
            return number(p);
        // 0 stands for none found, as no operator has that code. A minus is always pushed as a
        // subtraction; the matcher, which knows the token before it, turns it into a negation
        // where needed.
        t_int64 code = 0;
        switch (c) {
        case '+': code = OP_ADD; break;
        case '-': code = OP_SUB; break;
        case '*': code = OP_MUL; break;
        case '/': code = OP_DIV; break;
        case '%': code = OP_MOD; break;
        case '^': code = OP_BXOR; break;
        case '~': code = OP_NOT; break;
        case ',': code = OP_COMMA; break;
        case '(': code = OP_LP; break;
        case ')': code = OP_RP; break;
        case '[': code = OP_LB; break;
        case ']': code = OP_RB; break;
        default: break;
        }
        if (code) {
            ++p;
            push(EX_OP, code);
            return true;
        }
        switch (c) {
        case '!':
            if (p[1] == '=') {
                p += 2;
                push(EX_OP, OP_NE);
            } else {
                ++p;
                push(EX_OP, OP_LNOT);
            }
            return true;
        case '&': {
            const bool pair = p[1] == '&';
            p += pair ? 2 : 1;
            push(EX_OP, pair ? OP_LAND : OP_BAND);
            return true;
        }
        case '|': {
            const bool pair = p[1] == '|';
            p += pair ? 2 : 1;
            push(EX_OP, pair ? OP_LOR : OP_BOR);
            return true;
        }
        case '<':
            comparison(p, OP_LE, OP_SL, OP_LT);
            return true;
        case '>':
            comparison(p, OP_GE, OP_SR, OP_GT);
            return true;
        case '=':
            if (p[1] == '=') {
                p += 2;
                push(EX_OP, OP_EQ);
                return true;
            }
            object_error(&x->ob, " =");
            return false;
        case ';':
            object_error(&x->ob, "expr: ';' not implemented\n");
            return false;
        case '$':
            return input(p);
        case '"':
            return quoted(p);
        default:
            break;
        }
        if (!namechar(c)) {
            object_error(&x->ob, "syntax error %s", p);
            return false;
        }
        // The name is kept as text, since its role depends on what follows it. match_range() later
        // makes it a table before "[" or a function before "(", and refuses it anywhere else.
        const char* s = p;
        while (namechar(*p))
            ++p;
        names.emplace_back(s, static_cast<size_t>(p - s));
        push(EX_NAME, static_cast<t_int64>(names.size() - 1));
        return true;
    }

    // A double-quoted name (symbol constant) or symbol input.
    bool quoted(const char*& p)
    {
        const char* start = p;
        ++p;
        // an empty pair (blanks between count as empty) or a quote at the end
        const char* q = p;
        while (*q == ' ' || *q == '\t')
            ++q;
        if (*q == '"' || !*q) {
            object_error(&x->ob, "empty symbol: %s", start);
            return false;
        }
        // Reads the quoted word with the ordinary lexer, then takes the token back off the list to
        // change its kind. The recursion goes one level deep at most, because a second quote right
        // after the first was refused above.
        if (!token(p))
            return false;
        t_exnode t = toks.back();
        toks.pop_back();
        if (t.ex_type == EX_END) {
            object_error(&x->ob, "empty symbol: %s", start);
            return false;
        }
        if (t.ex_type == EX_NAME) {
            t.ex_type = EX_SYM;
            t.ex_v.s = gensym(names[static_cast<size_t>(t.ex_v.l)].c_str());
        } else if (t.ex_type == EX_SYMIN) {
            t.ex_type = EX_QSYMIN;
        } else {
            object_error(&x->ob, "bad symbol name: %s", start);
            return false;
        }
        while (*p == ' ' || *p == '\t')
            ++p;
        // Quotes hold exactly one name: with two words inside, the second one stands where the
        // closing quote is expected.
        if (*p != '"') {
            object_error(&x->ob, "missing '\"'");
            return false;
        }
        ++p;
        toks.push_back(t);
        return true;
    }

    bool lex(const char* text)
    {
        // Runs token() until it has pushed the end mark. An empty text therefore gives a list with
        // that single mark, which ex_new reports as a missing operand. The reserved size saves
        // reallocations and is not a limit.
        const char* p = text;
        toks.reserve(200);
        for (;;) {
            if (!token(p))
                return false;
            if (toks.back().ex_type == EX_END)
                return true;
        }
    }

    // --- matcher ---

    bool is_op(size_t i, t_int64 code) const
    {
        return toks[i].ex_type == EX_OP && toks[i].ex_v.l == code;
    }

    // Matches groups from i on until the closing token `close` (0: the end of
    // the list); answers the index of the closing token, or -1 after an error.
    long match_range(size_t i, t_int64 close)
    {
        for (; toks[i].ex_type != EX_END; ++i) {
            t_exnode& t = toks[i];
            switch (t.ex_type) {
            case EX_OP: {
                t_int64 c = t.ex_v.l;
                // A minus is a negation at the start, after an operator and after an opening
                // bracket, and a subtraction after an operand or a closing bracket. In 3*-2 it
                // follows "*" and becomes OP_NEG, while in (3)-2 it follows ")" and stays OP_SUB.
                // Closing tokens keep the kind EX_OP, hence the two exceptions below.
                if (c == OP_SUB) {
                    bool first = i == 0;
                    bool after_op = false;
                    if (!first) {
                        const t_exnode& pr = toks[i - 1];
                        after_op = (pr.ex_type == EX_OP && pr.ex_v.l != OP_RP && pr.ex_v.l != OP_RB) ||
                                   pr.ex_type == EX_PAREN || pr.ex_type == EX_BRACKET;
                    }
                    if (first || after_op)
                        t.ex_v.l = OP_NEG;
                } else if (c == OP_LP || c == OP_LB) {
                    t_int64 want = c == OP_LP ? OP_RP : OP_RB;
                    // Each group is matched by a call of its own, so the recursion is as deep as
                    // the nesting. The opening token is retagged only after that call; inside the
                    // group it still looks like an operator, which is what makes the minus in (-2)
                    // a negation.
                    long end = match_range(i + 1, want);
                    if (end < 0)
                        return -1;
                    t.ex_type = c == OP_LP ? EX_PAREN : EX_BRACKET;
                    match[i] = end;
                    // Continues behind the group, whose tokens the inner call has already handled.
                    // The loop's increment steps over the closing token.
                    i = static_cast<size_t>(end);
                } else if (c == OP_RP || c == OP_RB) {
                    // The closing token must be the kind this level is waiting for. A stray ")" at
                    // the top level, or the "]" in (1], ends in the error.
                    if (c == close)
                        return static_cast<long>(i);
                    object_error(&x->ob, "parenthesis or brackets not matched");
                    return -1;
                }
                break;
            }
            case EX_NAME: {
                // The following token decides the role of a name. It always exists, because the
                // end mark is never a name. The function is looked up here, and its number of
                // arguments is checked later in operand().
                const std::string& name = names[static_cast<size_t>(t.ex_v.l)];
                const t_exnode& nx = toks[i + 1];
                if (nx.ex_type == EX_OP && nx.ex_v.l == OP_LB) {
                    t.ex_type = EX_TABLE;
                    t.ex_v.s = gensym(name.c_str());
                } else if (nx.ex_type == EX_OP && nx.ex_v.l == OP_LP) {
                    const t_exfunc* f = ex_findfunc(name.c_str());
                    if (!f) {
                        object_error(&x->ob, "function %s not found", name.c_str());
                        return -1;
                    }
                    t.ex_type = EX_FUNC;
                    t.ex_v.fn = f;
                } else {
                    object_error(&x->ob, "bad string \"%s\"", name.c_str());
                    return -1;
                }
                break;
            }
            case EX_TABLE:
            case EX_FUNC:
            case EX_PAREN:
            case EX_BRACKET:
                object_error(&x->ob, "ex_match: unexpected type, %ld", static_cast<long>(t.ex_type));
                return -1;
            default:
                if ((t.ex_type >= 10 && t.ex_type <= 15) || t.ex_type > 20) {
                    object_error(&x->ob, "ex_match: bad type\n");
                    return -1;
                }
                break;
            }
        }
        // The end of the list was reached while a group was still open. At the top level close is
        // 0, and the index of the end mark is the answer.
        if (close) {
            object_error(&x->ob, "open %s not matched", close == OP_RP ? "parenthesis" : "bracket");
            return -1;
        }
        return static_cast<long>(i);
    }

    // --- parser ---

    std::string token_text(size_t i) const
    {
        // Turns a token back into text close to what was typed, after matching has changed its
        // kind. Inputs are stored from 0 and shown from 1. Names are returned directly and not
        // through buf, so their length does not matter.
        const t_exnode& t = toks[i];
        char buf[64];
        switch (t.ex_type) {
        case EX_INT: snprintf(buf, sizeof buf, "%lld", static_cast<long long>(t.ex_v.l)); return buf;
        case EX_FLOAT: snprintf(buf, sizeof buf, "%f", t.ex_v.f); return buf;
        case EX_OP: return op_text(t.ex_v.l);
        case EX_PAREN: return "(";
        case EX_BRACKET: return "[";
        case EX_TABLE: return t.ex_v.s->s_name;
        case EX_FUNC: return t.ex_v.fn->f_name;
        case EX_SYM: return std::string("\"") + t.ex_v.s->s_name + "\"";
        case EX_QSYMIN: snprintf(buf, sizeof buf, "\"$s%lld\"", static_cast<long long>(t.ex_v.l + 1)); return buf;
        case EX_INTIN: snprintf(buf, sizeof buf, "$i%lld", static_cast<long long>(t.ex_v.l + 1)); return buf;
        case EX_FLOATIN: snprintf(buf, sizeof buf, "$f%lld", static_cast<long long>(t.ex_v.l + 1)); return buf;
        case EX_SYMIN: snprintf(buf, sizeof buf, "$s%lld", static_cast<long long>(t.ex_v.l + 1)); return buf;
        case EX_SIGIN: snprintf(buf, sizeof buf, "$~%lld", static_cast<long long>(t.ex_v.l + 1)); return buf;
        default: return "?";
        }
    }

    // Posts a parse error and the offending tokens in readable form.
    void parse_error(size_t b, size_t e, const char* fmt, ...) __attribute__((format(printf, 4, 5)))
    {
        char buf[256];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        object_error(&x->ob, "%s", buf);
        std::string text;
        // A group is shown in short form, and the loop then jumps to its closing token: 1 + (2 *
        // 3) is printed as "1 + ( ... )". This needs match to be filled, so the function may only
        // be called after match_range(), or with an empty range.
        for (size_t i = b; i < e; ++i) {
            if (!text.empty())
                text += ' ';
            text += token_text(i);
            if (toks[i].ex_type == EX_PAREN)
                text += " ... )";
            else if (toks[i].ex_type == EX_BRACKET)
                text += " ... ]";
            if (toks[i].ex_type == EX_PAREN || toks[i].ex_type == EX_BRACKET)
                i = static_cast<size_t>(match[i]);
        }
        post("expr: %s", text.c_str());
        fail();
    }

    // One unit: an operand with its group, or an operator.
    struct Unit {
        // A half-open range. For tab[3] it covers the name and its bracket group, four tokens
        // counted as one operand.
        size_t at, end;   // token range
        bool is_op;
    };

    // Parses the tokens from b up to but not including e, and appends their nodes to out. The
    // range is cut into units and split at its weakest operator, whose node is written before both
    // sides are parsed in turn, which gives the prefix order. argcount is non-null only inside the
    // argument list of a function, where it counts commas and also permits symbols.
    bool parse(size_t b, size_t e, long* argcount)
    {
        std::vector<Unit> units;
        long split = -1;   // index into units
        int split_prec = 0;
        for (size_t i = b; i < e;) {
            const t_exnode& t = toks[i];
            if (t.ex_type == EX_OP) {
                // A comma is legal only between the arguments of a function, and needs something
                // on both sides.
                if (t.ex_v.l == OP_COMMA && (!argcount || i == b || i + 1 >= e)) {
                    parse_error(b, e, "illegal comma");
                    return false;
                }
                // No operator may end the range, so the last unit is an operand in everything that
                // follows.
                if (i + 1 >= e) {
                    parse_error(b, e, "missing operand");
                    return false;
                }
                // Finds the weakest operator, and the last one among equals, which makes them
                // group from the left. 8 - 3 - 2 splits at the second minus and is evaluated as (8
                // - 3) - 2 = 3. In 2 + 3 * 4 the "+" stays the split, since 12 is not at or below
                // 11.
                if (split < 0 || prec_of(t.ex_v.l) <= split_prec) {
                    split = static_cast<long>(units.size());
                    split_prec = prec_of(t.ex_v.l);
                }
                units.push_back({i, i + 1, true});
                ++i;
                continue;
            }
            size_t end = i + 1;
            switch (t.ex_type) {
            // Both kinds stand for a table here, so an index in brackets has to follow. A symbol
            // input without one is legal only in quotes, where it has another kind.
            case EX_TABLE:
            case EX_SYMIN:
                if (end >= e || toks[end].ex_type != EX_BRACKET) {
                    parse_error(b, e, "tables need left bracket");
                    return false;
                }
                // The bracket group becomes part of this unit, so operators inside the index
                // cannot be chosen as the split.
                end = static_cast<size_t>(match[end]) + 1;
                break;
            case EX_FUNC:
                if (end >= e || toks[end].ex_type != EX_PAREN) {
                    parse_error(b, e, "ex_parse: no parenthesis\n");
                    return false;
                }
                end = static_cast<size_t>(match[end]) + 1;
                break;
            // A bracket group that follows no table name is taken as an operand too, and groups
            // like parentheses.
            case EX_PAREN:
            case EX_BRACKET:
                end = static_cast<size_t>(match[i]) + 1;
                break;
            case EX_SYM:
            case EX_QSYMIN:
                if (!argcount) {
                    parse_error(b, e, "symbols allowed for functions only");
                    return false;
                }
                break;
            default:
                break;
            }
            units.push_back({i, end, false});
            i = end;
        }
        if (units.empty()) {
            parse_error(b, e, "missing operand");
            return false;
        }
        // Without an operator there can be one operand only. Two next to each other, as in "1 2",
        // are refused.
        if (split < 0) {
            if (units.size() != 1) {
                parse_error(b, e, "missing operation");
                return false;
            }
            return operand(units[0]);
        }
        if (units.size() == 1) {
            parse_error(b, e, "missing operand");
            return false;
        }
        // The one valid form of two units is a unary operator followed by its operand. With more
        // units, as in -2 * 3, the binary operator is weaker and splits first, and the left part
        // then arrives here.
        if (units.size() == 2) {
            if (!units[0].is_op) {
                parse_error(b, e, "ex_parse: unary operator should be first");
                return false;
            }
            t_int64 c = toks[units[0].at].ex_v.l;
            if (c != OP_NEG && c != OP_NOT && c != OP_LNOT) {
                parse_error(b, e, "not a uniary operator");
                return false;
            }
            out.push_back(toks[units[0].at]);
            return parse(units[1].at, units[1].end, argcount);
        }
        if (split == 0) {
            parse_error(b, e, "missing operand");
            return false;
        }
        const Unit& s = units[static_cast<size_t>(split)];
        {
            // a unary operator can split only when it comes first: anything
            // before it is an operand standing next to another one
            t_int64 c = toks[s.at].ex_v.l;
            if (c == OP_NEG || c == OP_NOT || c == OP_LNOT) {
                parse_error(b, e, "missing operation");
                return false;
            }
        }
        // A comma leaves no node. The arguments simply follow each other in out, and the
        // function's f_argc tells the evaluator how many to read.
        if (toks[s.at].ex_v.l == OP_COMMA) {
            ++*argcount;
        } else {
            out.push_back(toks[s.at]);
        }
        // The left side is written first, so operands and arguments are evaluated in the order
        // typed. Both ranges leave out the operator and are therefore smaller than this one, which
        // makes the recursion end.
        return parse(b, s.at, argcount) && parse(s.end, e, argcount);
    }

    // Writes the nodes of a single operand. Parentheses leave no trace in the output, since the
    // prefix order already expresses the grouping.
    bool operand(const Unit& u)
    {
        const t_exnode& t = toks[u.at];
        switch (t.ex_type) {
        case EX_PAREN:
        case EX_BRACKET:
            if (static_cast<size_t>(match[u.at]) == u.at + 1) {
                parse_error(u.at, u.end, "empty \"%s\"", t.ex_type == EX_PAREN ? "()" : "[]");
                return false;
            }
            // A null argcount is passed on purpose: inside plain parentheses commas and symbols
            // are illegal even when the group stands in an argument list, as in min((1,2),3).
            return parse(u.at + 1, static_cast<size_t>(match[u.at]), nullptr);
        case EX_FUNC: {
            out.push_back(t);
            size_t open = u.at + 1, close = static_cast<size_t>(match[open]);
            if (close == open + 1) {
                parse_error(u.at, u.end, "missing argument");
                return false;
            }
            long count = 0;
            if (!parse(open + 1, close, &count))
                return false;
            // parse() has counted the commas, which are one fewer than the arguments: min(1,2) has
            // one comma and needs 2. After this check the evaluators can rely on f_argc arguments
            // being present.
            if (count + 1 != t.ex_v.fn->f_argc) {
                parse_error(u.at, u.end, "function \"%s\" needs %ld arguments", t.ex_v.fn->f_name, t.ex_v.fn->f_argc);
                return false;
            }
            return true;
        }
        case EX_TABLE:
        case EX_SYMIN: {
            out.push_back(t);
            size_t open = u.at + 1, close = static_cast<size_t>(match[open]);
            if (close == open + 1) {
                parse_error(u.at, u.end, "empty \"[]\"");
                return false;
            }
            return parse(open + 1, close, nullptr);
        }
        default:
            out.push_back(t);
            return true;
        }
    }
};

}  // namespace

namespace {
// Declared ahead because ex_new needs it, while the program types and the builder come after the
// node evaluator.
t_exprog* compile_program(t_expr* x, const t_exnode* nodes);
}  // namespace

const t_exfunc* ex_findfunc(const char* name)
{
    // Compares names exactly, upper and lower case included. The pointer refers to the constant
    // table, so nodes and programs can hold it without owning it.
    for (const t_exfunc& f : g_ex_funcs)
        if (!std::strcmp(f.f_name, name))
            return &f;
    return nullptr;
}

long ex_new(t_expr* x, const char* text)
{
    // The former program and nodes are released before the new text is looked at. After a failure
    // the object has no expression at all, and ex_run answers 0. The return value is 0 for success
    // and 1 for failure. The slots are not cleared here; both constructors zero them before the
    // call.
    ex_freeprogram(x);
    if (x->nodes) {
        sysmem_freeptr(x->nodes);
        x->nodes = nullptr;
    }
    if (!text)
        return 1;
    // Box and API texts hold at most 255 characters; longer ones would only
    // deepen the recursion of the parser and the evaluator.
    if (std::strlen(text) > 1024) {
        object_error(&x->ob, "expr: expression too long");
        return 1;
    }
    Compiler c;
    c.x = x;
    if (!c.lex(text))
        return 1;
    // One entry for each token, so match can be indexed with token indices. The order of the
    // passes is fixed: the matcher needs the complete token list, and the parser needs the groups
    // and the retagged tokens.
    c.match.assign(c.toks.size(), -1);
    if (c.match_range(0, 0) < 0)
        return 1;
    // The index of the end mark, and thus the exclusive end of the range to parse.
    size_t end = c.toks.size() - 1;
    if (end == 0) {
        c.parse_error(0, 0, "missing operand");
        return 1;
    }
    if (!c.parse(0, end, nullptr) || c.failed)
        return 1;
    // Both evaluation and compile_program recognise the end of the expression by this node, which
    // is how an operator with too few operands is noticed.
    t_exnode fin;
    fin.ex_type = EX_END;
    fin.ex_v.l = 0;
    c.out.push_back(fin);
    // The array belongs to the object. It is released with sysmem_freeptr by the next ex_new or by
    // expr_free.
    auto* nodes = reinterpret_cast<t_exnode*>(sysmem_newptr(static_cast<long>(c.out.size() * sizeof(t_exnode))));
    if (!nodes)
        return 1;
    std::memcpy(nodes, c.out.data(), c.out.size() * sizeof(t_exnode));
    x->nodes = nodes;
    // A null program is not a failure: ex_run then walks the nodes. They are kept in either case.
    x->prog = compile_program(x, nodes);
    return 0;
}

// --- evaluation --------------------------------------------------------------------------------

namespace {

// The table's name for a table node: its own, or the symbol in its inlet
// (null after posting an error when the inlet holds none).
t_symbol* table_name(t_expr* x, const t_exnode* n)
{
    // A table node carries its name from compilation. A symbol input has it in its slot, which can
    // change between evaluations and is null until a name has arrived.
    if (n->ex_type != EX_SYMIN)
        return n->ex_v.s;
    t_symbol* name = x->slots[n->ex_v.l].v.s;
    if (!name)
        ex_error(x, "no string for inlet %ld", static_cast<long>(n->ex_v.l));
    return name;
}

// The entry of the named table at an evaluated index; false after an error.
bool table_entry(t_expr* x, t_symbol* name, const t_exnode& idx, t_exnode* r)
{
    t_int64** h = nullptr;
    long size = 0;
    // The table is looked up on every evaluation, so it may be created, resized or removed between
    // two runs.
    if (table_get(name, &h, &size) != 0) {
        ex_error(x, "no such table \"%s\"", name->s_name);
        set_int(r, 0);
        return false;
    }
    // an empty table answers 0 whatever the index
    if (!h || !*h || size <= 0) {
        set_int(r, 0);
        return true;
    }
    if (idx.ex_type != EX_INT && idx.ex_type != EX_FLOAT) {
        ex_error(x, "bad argument for table \"%s\"", name->s_name);
        return false;
    }
    // The integer index -1 does not read an entry: it yields the table's name as a symbol, which
    // can be passed on to a function, as in sum($s1[-1]). A float -1.0 is not covered and goes
    // through the wrapping below.
    if (idx.ex_type == EX_INT && idx.ex_v.l == -1) {
        r->ex_type = EX_SYM;
        r->ex_v.s = name;
        return true;
    }
    const t_int64* data = *h;
    if (idx.ex_type == EX_INT) {
        // Every other integer index wraps: with 4 entries, index 6 reads entry 2, and so does
        // index -2.
        set_int(r, data[wrap_index(idx.ex_v.l, size)]);
        return true;
    }
    double xv = idx.ex_v.f;
    t_int64 whole = expr_trunc64(xv);
    long i = wrap_index(whole, size);
    // The last entry has no successor to interpolate with, and is returned as it is instead of
    // blending into entry 0.
    if (i == size - 1) {
        set_int(r, data[i]);
        return true;
    }
    // A float index interpolates between two neighbours. With entries 10 and 20 at positions 1 and
    // 2, index 1.25 gives 10 + trunc(10 * 0.25) = 12. The result is an integer. The difference
    // wraps rather than overflows, and as a single-precision value it is rounded beyond 2^24.
    float diff = static_cast<float>(wsub(data[i + 1], data[i]));
    double frac = xv - static_cast<double>(whole);
    set_int(r, wadd(data[i], expr_trunc64(static_cast<double>(diff) * frac)));
    return true;
}

const t_exnode* eval_table(t_expr* x, const t_exnode* n, t_exnode* r)
{
    // The name is settled before the index is evaluated, so a symbol input without a name stops
    // the evaluation before a function in the index can take effect. T_CHECKSYM keeps the same
    // order in the tagged program.
    t_symbol* name = table_name(x, n);
    if (!name)
        return nullptr;
    t_exnode idx;
    const t_exnode* next = ex_eval(x, n + 1, &idx);
    if (!next)
        return nullptr;
    // The answer is the node after the whole table expression, which the caller needs to find its
    // next operand.
    return table_entry(x, name, idx, r) ? next : nullptr;
}

const t_exnode* eval_func(t_expr* x, const t_exnode* n, t_exnode* r)
{
    const t_exfunc* f = n->ex_v.fn;
    // Guards the fixed array below, which has room for 10 arguments.
    if (f->f_argc > 10) {
        ex_error(x, "eval_func: asking too many arguments");
        return nullptr;
    }
    t_exnode args[10];
    const t_exnode* p = n + 1;
    for (long i = 0; i < f->f_argc; ++i) {
        // Each call returns the start of the next argument, so subtrees of any length follow one
        // another without a stored size. The first failure ends the evaluation and the function is
        // not called.
        p = ex_eval(x, p, &args[i]);
        if (!p)
            return nullptr;
    }
    f->f_fn(f->f_argc, args, r, x);
    return p;
}

// A binary operator on two evaluated operands.
void binary(t_expr* x, t_int64 code, const t_exnode& a, const t_exnode& b, t_exnode* r)
{
    // With two integer-like operands the result is an integer; one float is enough to make the
    // sum, difference, product, quotient or comparison a float. Remainder, logical, bit and shift
    // operators convert both sides to integers instead.
    const bool ints = is_intkind(a.ex_type) && is_intkind(b.ex_type);
    switch (code) {
    case OP_ADD:
        if (ints)
            set_int(r, wadd(a.ex_v.l, b.ex_v.l));
        else
            set_float(r, as_double(a) + as_double(b));
        return;
    case OP_SUB:
        if (ints)
            set_int(r, wsub(a.ex_v.l, b.ex_v.l));
        else
            set_float(r, as_double(a) - as_double(b));
        return;
    case OP_MUL:
        if (ints)
            set_int(r, wmul(a.ex_v.l, b.ex_v.l));
        else
            set_float(r, as_double(a) * as_double(b));
        return;
    case OP_DIV:
        if (ints) {
            t_int64 d = b.ex_v.l;
            // The error is posted at every evaluation, and the division goes on with 1: 7 / 0
            // gives 7.
            if (d == 0) {
                ex_error(x, "divide by zero detected");
                d = 1;
            }
            set_int(r, sdiv(a.ex_v.l, d));
        } else {
            double d = as_double(b);
            if (d == 0.0) {
                // With a float dividend the zero is replaced without an error. An integer dividend
                // over 0.0 does post it, and 7 / 0.0 gives 7.0 after the error.
                if (a.ex_type != EX_FLOAT)
                    ex_error(x, "divide by zero detected");
                d = 1.0;
            }
            set_float(r, as_double(a) / d);
        }
        return;
    case OP_MOD: {
        // The remainder works on truncated operands: 7.9 % 2.5 is 7 % 2 = 1. The zero test follows
        // the truncation, so a divisor of 0.5 counts as 0.
        t_int64 d = as_int(b);
        if (d == 0) {
            ex_error(x, "divide by zero detected");
            d = 1;
        }
        set_int(r, smod(as_int(a), d));
        return;
    }
    case OP_EQ:
    case OP_NE:
    case OP_LT:
    case OP_LE:
    case OP_GT:
    case OP_GE: {
        bool v;
        if (ints) {
            t_int64 l = a.ex_v.l, rr = b.ex_v.l;
            v = code == OP_EQ ? l == rr : code == OP_NE ? l != rr : code == OP_LT ? l < rr
                : code == OP_LE ? l <= rr : code == OP_GT ? l > rr : l >= rr;
            set_int(r, v);
        } else {
            double l = as_double(a), rr = as_double(b);
            v = code == OP_EQ ? l == rr : code == OP_NE ? l != rr : code == OP_LT ? l < rr
                : code == OP_LE ? l <= rr : code == OP_GT ? l > rr : l >= rr;
            // The type of a comparison follows its operands: 3 < 4 is the integer 1, and 3 < 4.0
            // is the float 1.0. It matters to the box, which chooses between outlet_int and
            // outlet_float by the type of the result.
            set_float(r, v ? 1.0 : 0.0);
        }
        return;
    }
    case OP_LAND:
        // Both sides have been evaluated before this point, so there is no short circuit: a
        // store() on the right runs whatever the left side is. Floats are truncated first, and 0.5
        // counts as false.
        set_int(r, as_int(a) != 0 && as_int(b) != 0);
        return;
    case OP_LOR:
        set_int(r, as_int(a) != 0 || as_int(b) != 0);
        return;
    case OP_BAND:
        set_int(r, as_int(a) & as_int(b));
        return;
    case OP_BOR:
        set_int(r, as_int(a) | as_int(b));
        return;
    case OP_BXOR:
        set_int(r, as_int(a) ^ as_int(b));
        return;
    case OP_SL:
        // Shifting by 64 or more, or by a negative count, is undefined in C++. The mask keeps the
        // count from 0 to 63, so 1 << 65 is 2. The unsigned operand allows bits to be shifted out
        // at the top.
        set_int(r, static_cast<t_int64>(static_cast<t_uint64>(as_int(a)) << (as_int(b) & 63)));
        return;
    case OP_SR:
        // The operand is signed, so the sign is kept: -8 >> 1 is -4.
        set_int(r, as_int(a) >> (as_int(b) & 63));
        return;
    default:
        set_int(r, 0);
        return;
    }
}

}  // namespace

namespace {

// Constants and number inputs, without a call.
inline bool leaf(const t_expr* x, const t_exnode* n, t_exnode* r)
{
    // Spares ex_eval a recursive call for the most frequent operands. A true answer means exactly
    // one node was used, so the caller steps on by one itself. On false r is left unset.
    switch (n->ex_type) {
    case EX_INT:
    case EX_FLOAT:
        *r = *n;
        return true;
    case EX_INTIN:
        r->ex_type = EX_INT;
        r->ex_v.l = x->slots[n->ex_v.l].v.l;
        return true;
    case EX_FLOATIN:
        r->ex_type = EX_FLOAT;
        r->ex_v.f = x->slots[n->ex_v.l].v.f;
        return true;
    default:
        return false;
    }
}

}  // namespace

const t_exnode* ex_eval(t_expr* x, const t_exnode* n, t_exnode* r)
{
    // Evaluates the subtree that starts at n into r. The answer is the node just after that
    // subtree, which is how a prefix array can be walked without sizes or links, or null after an
    // error.
    switch (n->ex_type) {
    case EX_INT:
    case EX_FLOAT:
    case EX_SYM:
        *r = *n;
        return n + 1;
    case EX_INTIN:
        set_int(r, x->slots[n->ex_v.l].v.l);
        return n + 1;
    case EX_FLOATIN:
        set_float(r, x->slots[n->ex_v.l].v.f);
        return n + 1;
    case EX_QSYMIN:
        r->ex_type = EX_SYM;
        // The symbol may be null when the input has received none. table_arg() tests for that
        // before looking up a table.
        r->ex_v.s = x->slots[n->ex_v.l].v.s;
        return n + 1;
    case EX_TABLE:
    case EX_SYMIN:
        return eval_table(x, n, r);
    case EX_FUNC:
        return eval_func(x, n, r);
    case EX_OP:
        break;
    default:
        object_error(&x->ob, "ex_eval: unexpected type %d", static_cast<int>(n->ex_type));
        return nullptr;
    }
    const t_int64 code = n->ex_v.l;
    if (n[1].ex_type == EX_END) {
        object_error(&x->ob, "ex_eval: not enough nodes 1\n");
        return nullptr;
    }
    t_exnode a;
    // The left operand directly follows its operator. p then points at whatever comes next: the
    // right operand, or for a unary operator the node behind the whole expression.
    const t_exnode* p = leaf(x, n + 1, &a) ? n + 2 : ex_eval(x, n + 1, &a);
    if (!p)
        return nullptr;
    if (a.ex_type == EX_INT && code != OP_NEG && code != OP_NOT && code != OP_LNOT && p->ex_type != EX_END) {
        // the common case: two integers under an arithmetic operator
        t_exnode b;
        const t_exnode* q = leaf(x, p, &b) ? p + 1 : ex_eval(x, p, &b);
        if (!q)
            return nullptr;
        if (b.ex_type == EX_INT) {
            const t_int64 l = a.ex_v.l, rr = b.ex_v.l;
            switch (code) {
            case OP_ADD: set_int(r, wadd(l, rr)); return q;
            case OP_SUB: set_int(r, wsub(l, rr)); return q;
            case OP_MUL: set_int(r, wmul(l, rr)); return q;
            case OP_DIV:
                // A zero divisor leaves the switch and reaches binary() below, which posts the
                // error and divides by 1.
                if (rr != 0) {
                    set_int(r, sdiv(l, rr));
                    return q;
                }
                break;
            case OP_MOD:
                if (rr != 0) {
                    set_int(r, smod(l, rr));
                    return q;
                }
                break;
            default: break;
            }
        }
        // The low 16 bits are the operator's serial number, so a message about "/" shows 19.
        // Operators without a case in the switch also pass through here on their way to binary().
        const int num2 = static_cast<int>(code & 0xffff);
        if (b.ex_type != EX_INT && b.ex_type != EX_SYM && b.ex_type != EX_FLOAT) {
            object_error(&x->ob, "ex_eval(%d): bad right type %ld", num2, static_cast<long>(b.ex_type));
            return nullptr;
        }
        binary(x, code, a, b, r);
        return q;
    }
    const int num = static_cast<int>(code & 0xffff);
    if (a.ex_type != EX_INT && a.ex_type != EX_SYM && a.ex_type != EX_FLOAT) {
        object_error(&x->ob, "ex_eval(%d): bad left type %ld", num, static_cast<long>(a.ex_type));
        return nullptr;
    }
    if (code == OP_NEG) {
        if (a.ex_type == EX_FLOAT)
            set_float(r, -a.ex_v.f);
        else
            set_int(r, wneg(a.ex_v.l));
        return p;
    }
    if (code == OP_NOT) {
        set_int(r, ~as_int(a));
        return p;
    }
    if (code == OP_LNOT) {
        // A float is compared with 0.0 and not truncated: !0.5 is 0, although 0.5 counts as false
        // under "&&".
        set_int(r, a.ex_type == EX_FLOAT ? a.ex_v.f == 0.0 : a.ex_v.l == 0);
        return p;
    }
    // Unary operators have returned by now, so what is left needs a second operand, and an end
    // node in its place is an error.
    if (p->ex_type == EX_END) {
        object_error(&x->ob, "ex_eval: not enough nodes 2\n");
        return nullptr;
    }
    t_exnode b;
    p = ex_eval(x, p, &b);
    if (!p)
        return nullptr;
    if (b.ex_type != EX_INT && b.ex_type != EX_SYM && b.ex_type != EX_FLOAT) {
        object_error(&x->ob, "ex_eval(%d): bad right type %ld", num, static_cast<long>(b.ex_type));
        return nullptr;
    }
    binary(x, code, a, b, r);
    return p;
}

// --- the flat program ------------------------------------------------------------------
//
// Compilation turns the node array into a postfix program, evaluated by one
// loop over a small value stack: no recursion and no per-node type dispatch.
// Subtrees of constants are folded (never a division by zero, which posts its
// error on every evaluation). An expression whose every value is an integer
// (integer constants and "$i" inputs under integer operators) gets an untagged
// program with the top of the stack in a local, and operators that take a
// constant or an input as their right operand directly. Everything else runs
// the tagged program, with the same checks, results and errors as the node
// walk. A node array the program cannot express (a kind the walk rejects, a
// stack deeper than kStackDepth) keeps the node walk.

namespace {

// The values a program may have waiting on its stack. The run loops do not test for overflow, so
// compile_program is what enforces the limit.
constexpr int kStackDepth = 64;

bool is_unary(t_int64 code)
{
    return code == OP_NEG || code == OP_NOT || code == OP_LNOT;
}

bool good_type(t_int64 t)
{
    // The kinds a value may have once it is evaluated. Everything else is reported as a bad
    // operand.
    return t == EX_INT || t == EX_SYM || t == EX_FLOAT;
}

// A unary operator on an evaluated operand; false after an error.
bool unary(t_expr* x, t_int64 code, const t_exnode& a, t_exnode* r)
{
    // The rules and the error text repeat those of the unary operators in ex_eval, so that both
    // ways of evaluating agree. The operand may be the same node as *r, as it is in run_tagged:
    // each new value is computed before anything is written.
    if (!good_type(a.ex_type)) {
        object_error(&x->ob, "ex_eval(%d): bad left type %ld", static_cast<int>(code & 0xffff),
                     static_cast<long>(a.ex_type));
        return false;
    }
    if (code == OP_NEG) {
        if (a.ex_type == EX_FLOAT)
            set_float(r, -a.ex_v.f);
        else
            set_int(r, wneg(a.ex_v.l));
    } else if (code == OP_NOT) {
        set_int(r, ~as_int(a));
    } else {
        set_int(r, a.ex_type == EX_FLOAT ? a.ex_v.f == 0.0 : a.ex_v.l == 0);
    }
    return true;
}

// The expression as a tree (kids in evaluation order), folded.
struct TreeNode {
    const t_exnode* n;
    // Indices into ProgramBuilder::tree, and not pointers, because that vector moves its elements
    // as it grows. Three are enough, since read() refuses functions with more arguments.
    int kid[3];
    int nkids;
    bool konst;   // a folded or literal number, in k
    t_exnode k;
};

// --- the integer program ---

// Operators of the integer program; each has three forms: right operand a
// constant, an input, or the value below the top of the stack.
#define QOR_EX_INTOPS(X)                        \
    X(ADD, OP_ADD, wadd(a, b))                  \
    X(SUB, OP_SUB, wsub(a, b))                  \
    X(MUL, OP_MUL, wmul(a, b))                  \
    X(DIV, OP_DIV, int_div(x, a, b))            \
    X(MOD, OP_MOD, int_mod(x, a, b))            \
    X(EQ, OP_EQ, a == b)                        \
    X(NE, OP_NE, a != b)                        \
    X(LT, OP_LT, a < b)                         \
    X(LE, OP_LE, a <= b)                        \
    X(GT, OP_GT, a > b)                         \
    X(GE, OP_GE, a >= b)                        \
    X(LAND, OP_LAND, a != 0 && b != 0)          \
    X(LOR, OP_LOR, a != 0 || b != 0)            \
    X(BAND, OP_BAND, a & b)                     \
    X(BOR, OP_BOR, a | b)                       \
    X(BXOR, OP_BXOR, a ^ b)                     \
    X(SL, OP_SL, int_shl(a, b))                 \
    X(SR, OP_SR, a >> (b & 63))

}  // namespace

// The instruction types are named outside this file's private names: the
// program record, whose name every file sees, holds them.
namespace qor::expr_prog {

// The order is a contract with two other places: the F_ offsets, which are added to an operator's
// first opcode, and the label table in run_ints, which is indexed with these values. There are 8
// plain opcodes and 18 operators with 9 forms each, 170 in all, which fits the one-byte type.
enum IntOp : unsigned char {
    I_END,
    I_LDK,     // acc = constant
    I_LDS,     // acc = input
    I_PUSHK,   // push acc; acc = constant
    I_PUSHS,   // push acc; acc = input
    I_NEG,
    I_NOT,
    I_LNOT,
#define QOR_EX_ENUM(NAME, CODE, EXPR)                                                                       \
    I_##NAME##_K, I_##NAME##_S, I_##NAME##_P, I_##NAME##_KS, I_##NAME##_SK, I_##NAME##_SS, I_##NAME##_PKS, \
        I_##NAME##_PSK, I_##NAME##_PSS,
    QOR_EX_INTOPS(QOR_EX_ENUM)
#undef QOR_EX_ENUM
};

struct IntIns {
    t_int64 v;   // the constant, or the input's slot (the left operand's when there are two)
    t_int64 w;   // the right operand's, when there are two
    IntOp op;
};

}  // namespace qor::expr_prog

namespace {

using qor::expr_prog::IntIns;
using qor::expr_prog::IntOp;
using enum qor::expr_prog::IntOp;

// Operand forms, as offsets from an operator's first opcode: the right
// operand a constant, an input or the accumulator over the popped left one;
// then both operands leaves (constant and input, input and constant, two
// inputs), into the accumulator or pushing it first.
enum : unsigned char { F_K, F_S, F_P, F_KS, F_SK, F_SS, F_PKS, F_PSK, F_PSS };


inline t_int64 int_div(t_expr* x, t_int64 a, t_int64 b)
{
    // Matches the division in binary(): the same text, then a division by 1. It runs on every
    // evaluation, because fold() leaves divisions by zero in the program.
    if (b == 0) {
        ex_error(x, "divide by zero detected");
        b = 1;
    }
    return sdiv(a, b);
}

inline t_int64 int_mod(t_expr* x, t_int64 a, t_int64 b)
{
    // After the error the remainder by 1 is 0, as in binary().
    if (b == 0) {
        ex_error(x, "divide by zero detected");
        b = 1;
    }
    return smod(a, b);
}

inline t_int64 int_shl(t_int64 a, t_int64 b)
{
    return static_cast<t_int64>(static_cast<t_uint64>(a) << (b & 63));
}

// The integer form of an operator code (K form), or I_END for none.
IntOp int_op(t_int64 code)
{
    // The K form has offset 0, so the answer also serves as the base to which form() adds another
    // offset. I_END can stand for "none" because no operator maps to it.
    switch (code) {
#define QOR_EX_CASE(NAME, CODE, EXPR) \
    case CODE:                        \
        return I_##NAME##_K;
        QOR_EX_INTOPS(QOR_EX_CASE)
#undef QOR_EX_CASE
    default:
        return I_END;
    }
}

// --- the tagged program ---

}  // namespace

namespace qor::expr_prog {

// A stack program in which each value keeps its type. Except for T_END and T_CHECKSYM, an
// instruction leaves one value on the stack in place of the operands it took.
enum TagOp : unsigned char {
    T_END,
    T_CONST,      // push k
    T_INTIN,      // push the integer input k.ex_v.l
    T_FLOATIN,
    T_QSYMIN,
    T_CHECKSYM,   // the table name in input k.ex_v.l is set (before its index runs)
    T_TABLE,      // index -> entry of the table node k
    T_FUNC,       // arguments -> result of the function k.ex_v.fn
    T_UNARY,      // code
    T_BINARY,     // code
};

struct TagIns {
    // A copy of the node, so running the program does not touch the node array.
    t_exnode k;
    t_int64 code;
    TagOp op;
};

}  // namespace qor::expr_prog

namespace {

using qor::expr_prog::TagIns;
using qor::expr_prog::TagOp;
using enum qor::expr_prog::TagOp;

}  // namespace

// Only one of the two lists is filled, as ints tells. The object's prog pointer owns the record,
// and ex_freeprogram deletes it.
struct t_exprog {
    bool ints;
    std::vector<IntIns> iprog;
    std::vector<TagIns> tprog;
};

namespace {

struct ProgramBuilder {
    t_expr* x;
    std::vector<TreeNode> tree;
    // The number of values on the run-time stack at the current point of code generation. maxdepth
    // keeps the highest value seen, to be compared with kStackDepth at the end.
    int depth = 0;
    int maxdepth = 0;
    // Set when a left value in the accumulator must be saved before the right side is computed.
    // The next instruction generated does the saving and clears the flag, which spares a separate
    // push.
    bool pending_push = false;

    // Reads one subtree of the prefix array at p (advanced past it); -1 when
    // the array is not one the program can express.
    int read(const t_exnode*& p, int level)
    {
        // Bounds the recursion here, and with it that of fold's users and both generators. An
        // expression nested deeper is left to the node walk.
        if (level > 512)
            return -1;
        TreeNode t{};
        t.n = p;
        // The number of operands to read next. A prefix array holds no sizes, so the kind of the
        // node, the operator or f_argc has to tell.
        int need = 0;
        switch (p->ex_type) {
        case EX_INT:
        case EX_FLOAT:
            t.konst = true;
            t.k = *p;
            break;
        case EX_SYM:
        case EX_INTIN:
        case EX_FLOATIN:
        case EX_QSYMIN:
            break;
        case EX_TABLE:
        case EX_SYMIN:
            need = 1;
            break;
        case EX_FUNC:
            // The kid array has 3 places. A function outside that range makes the whole expression
            // use the node walk.
            if (!p->ex_v.fn || p->ex_v.fn->f_argc < 0 || p->ex_v.fn->f_argc > 3)
                return -1;
            need = static_cast<int>(p->ex_v.fn->f_argc);
            break;
        case EX_OP:
            need = is_unary(p->ex_v.l) ? 1 : 2;
            break;
        // Kinds that no instruction exists for, such as a signal input, end up here, and ex_eval
        // then reports them at evaluation.
        default:
            return -1;
        }
        ++p;
        for (int i = 0; i < need; ++i) {
            if (p->ex_type == EX_END)
                return -1;
            int k = read(p, level + 1);
            if (k < 0)
                return -1;
            t.kid[i] = k;
        }
        t.nkids = need;
        if (t.n->ex_type == EX_OP)
            fold(t);
        // Kids are added before their parent, so fold() finds them finished and the root is the
        // last element. The node is built in a local variable, because the recursive calls above
        // can move the vector.
        tree.push_back(t);
        return static_cast<int>(tree.size() - 1);
    }

    // An operator over numbers is replaced by its value when it cannot post an error.
    void fold(TreeNode& t)
    {
        const t_int64 code = t.n->ex_v.l;
        if (t.nkids == 1) {
            const TreeNode& a = tree[static_cast<size_t>(t.kid[0])];
            // The operand is a number, so unary() cannot fail. In -3 + $i1 the first operand
            // becomes the constant -3.
            if (a.konst)
                t.konst = unary(x, code, a.k, &t.k);
            return;
        }
        const TreeNode& a = tree[static_cast<size_t>(t.kid[0])];
        const TreeNode& b = tree[static_cast<size_t>(t.kid[1])];
        if (!a.konst || !b.konst)
            return;
        // A division by zero stays in the program so that its error is posted on each run. The
        // test on the truncated value is needed for "%", where 0.5 counts as 0. It also leaves 1 /
        // 0.5 unfolded, which costs a little time but gives the same result.
        if ((code == OP_DIV || code == OP_MOD) && (as_int(b.k) == 0 || as_double(b.k) == 0.0))
            return;
        // Folding uses the run-time operator itself, so a constant has exactly the value and type
        // it would get at evaluation: 2 * 3 + $i1 becomes 6 + $i1. The former kids stay in the
        // tree but are no longer reached.
        binary(x, code, a.k, b.k, &t.k);
        t.konst = true;
    }

    const TreeNode& at(int i) const { return tree[static_cast<size_t>(i)]; }

    // Decides which of the two programs is built. Integer constants and integer inputs qualify,
    // and operators over them do as well, since their results are integers again. A float, symbol,
    // table or function anywhere outside a folded part makes the whole expression tagged.
    bool all_ints(int i) const
    {
        const TreeNode& t = at(i);
        if (t.konst)
            return t.k.ex_type == EX_INT;
        if (t.n->ex_type == EX_INTIN)
            return true;
        if (t.n->ex_type != EX_OP)
            return false;
        if (t.nkids == 2 && int_op(t.n->ex_v.l) == I_END)
            return false;
        for (int k = 0; k < t.nkids; ++k)
            if (!all_ints(t.kid[k]))
                return false;
        return true;
    }

    void grow(int n)
    {
        depth += n;
        if (depth > maxdepth)
            maxdepth = depth;
    }

    bool leaf(const TreeNode& t) const { return t.konst || t.n->ex_type == EX_INTIN; }
    // For a leaf: the value of a constant or the slot of an input. Which one it is must be encoded
    // in the opcode, as the instruction itself does not tell.
    t_int64 operand(const TreeNode& t) const { return t.konst ? t.k.ex_v.l : t.n->ex_v.l; }

    static IntOp form(unsigned char base, unsigned char f) { return static_cast<IntOp>(base + f); }

    // Integer code leaving the value of node i in the accumulator.
    void gen_int(int i, std::vector<IntIns>& out)
    {
        const TreeNode& t = at(i);
        if (leaf(t)) {
            const bool k = t.konst;
            // Either starts the accumulator afresh or, when a left value is waiting in it, saves
            // that value first.
            const IntOp op = pending_push ? (k ? I_PUSHK : I_PUSHS) : (k ? I_LDK : I_LDS);
            pending_push = false;
            out.push_back({operand(t), 0, op});
            return;
        }
        const t_int64 code = t.n->ex_v.l;
        if (t.nkids == 2) {
            const TreeNode& l = at(t.kid[0]);
            const TreeNode& r = at(t.kid[1]);
            // Two constants get here unfolded only for a division by zero. 5 / 0 is then built as
            // a load of 5 followed by the constant form of DIV, which posts the error.
            if (leaf(l) && leaf(r) && !(l.konst && r.konst)) {
                // one instruction for an operator over two leaves
                const unsigned char f = l.konst ? F_KS : r.konst ? F_SK : F_SS;
                // The three pushing forms stand in the same order as the plain ones, 3 places
                // later, so adding the distance turns F_KS, F_SK or F_SS into its pushing twin.
                const auto push = static_cast<unsigned char>(pending_push ? F_PKS - F_KS : 0);
                pending_push = false;
                out.push_back({operand(l), operand(r), form(int_op(code), static_cast<unsigned char>(f + push))});
                return;
            }
        }
        // A pending push is passed down unchanged: the first instruction of the left side carries
        // it out.
        gen_int(t.kid[0], out);
        if (t.nkids == 1) {
            out.push_back({0, 0, code == OP_NEG ? I_NEG : code == OP_NOT ? I_NOT : I_LNOT});
            return;
        }
        const auto base = static_cast<unsigned char>(int_op(code));
        const TreeNode& r = at(t.kid[1]);
        if (r.konst) {
            out.push_back({r.k.ex_v.l, 0, form(base, F_K)});
        } else if (r.n->ex_type == EX_INTIN) {
            out.push_back({r.n->ex_v.l, 0, form(base, F_S)});
        } else {
            // For ($i1+$i2)*($i3+$i4) the code is ADD_SS, ADD_PSS, MUL_P. With the inputs 1, 2, 3
            // and 4 the accumulator becomes 3, then 3 is pushed and it becomes 7, and MUL_P pops 3
            // and gives 21.
            pending_push = true;   // the right side's first instruction pushes the left value
            grow(1);
            gen_int(t.kid[1], out);
            --depth;
            out.push_back({0, 0, form(base, F_P)});
        }
    }

    void emit(std::vector<TagIns>& out, TagOp op, const t_exnode& k, t_int64 code = 0)
    {
        out.push_back({k, code, op});
    }

    // Tagged code pushing the value of node i.
    void gen_tagged(int i, std::vector<TagIns>& out)
    {
        // Each call generates code that adds exactly one value to the stack, and depth is kept in
        // step with that. Errors at run time come in the same order as in the node walk, because
        // operands are generated from left to right.
        const TreeNode& t = at(i);
        if (t.konst) {
            emit(out, T_CONST, t.k);
            grow(1);
            return;
        }
        const t_exnode& n = *t.n;
        switch (n.ex_type) {
        case EX_SYM: emit(out, T_CONST, n); grow(1); return;
        case EX_INTIN: emit(out, T_INTIN, n); grow(1); return;
        case EX_FLOATIN: emit(out, T_FLOATIN, n); grow(1); return;
        case EX_QSYMIN: emit(out, T_QSYMIN, n); grow(1); return;
        case EX_TABLE:
        case EX_SYMIN:
            // The name is checked before the index code runs, as eval_table does. The check takes
            // nothing from the stack and leaves nothing on it.
            if (n.ex_type == EX_SYMIN)
                emit(out, T_CHECKSYM, n);
            gen_tagged(t.kid[0], out);
            // The index is replaced by the entry, so the depth does not change.
            emit(out, T_TABLE, n);
            return;
        case EX_FUNC:
            for (int k = 0; k < t.nkids; ++k)
                gen_tagged(t.kid[k], out);
            // The arguments are replaced by one result: with 3 of them the depth drops by 2.
            // Without any, the result is an additional value.
            if (t.nkids == 0)
                grow(1);
            else
                depth -= t.nkids - 1;
            emit(out, T_FUNC, n);
            return;
        default:
            break;
        }
        gen_tagged(t.kid[0], out);
        if (t.nkids == 1) {
            emit(out, T_UNARY, n, n.ex_v.l);
            return;
        }
        gen_tagged(t.kid[1], out);
        --depth;
        emit(out, T_BINARY, n, n.ex_v.l);
    }
};

t_exprog* compile_program(t_expr* x, const t_exnode* nodes)
{
    ProgramBuilder b;
    b.x = x;
    const t_exnode* p = nodes;
    const int root = b.read(p, 0);
    // The whole array must be one expression: something left over before the end node means the
    // program would not match it.
    if (root < 0 || p->ex_type != EX_END)
        return nullptr;
    auto* prog = new t_exprog;
    prog->ints = b.all_ints(root);
    t_exnode end{};
    end.ex_type = EX_END;
    if (prog->ints) {
        b.gen_int(root, prog->iprog);
        prog->iprog.push_back({0, 0, I_END});
    } else {
        b.gen_tagged(root, prog->tprog);
        b.emit(prog->tprog, T_END, end);
    }
    // Also protects memory, because neither run loop checks its stack pointer. With null as the
    // answer the node walk takes over, which needs no such stack.
    if (b.maxdepth > kStackDepth) {
        delete prog;
        return nullptr;
    }
    return prog;
}

// Threaded dispatch: every handler jumps straight to the next one's label,
// so each has its own well-predicted indirect branch.
void run_ints(t_expr* x, const IntIns* ip, t_exnode* r)
{
    // One address for each opcode, in the order of IntOp. An opcode added to just one of the two
    // would send the dispatch to the wrong handler. Labels as values are an extension of GCC and
    // Clang.
    static void* const labels[] = {
        &&l_END, &&l_LDK, &&l_LDS, &&l_PUSHK, &&l_PUSHS, &&l_NEG, &&l_NOT, &&l_LNOT,
#define QOR_EX_LABEL(NAME, CODE, EXPR)                                                                    \
    &&l_##NAME##_K, &&l_##NAME##_S, &&l_##NAME##_P, &&l_##NAME##_KS, &&l_##NAME##_SK, &&l_##NAME##_SS,      \
        &&l_##NAME##_PKS, &&l_##NAME##_PSK, &&l_##NAME##_PSS,
        QOR_EX_INTOPS(QOR_EX_LABEL)
#undef QOR_EX_LABEL
    };
    // Holds the saved left values only. The current value lives in acc, which is why a program of
    // two-leaf operators joined by one other needs a single place.
    t_int64 stack[kStackDepth + 1];
    t_int64* sp = stack;
    t_int64 acc = 0;
// Steps to the next instruction before jumping, so ip points at the current one throughout its
// handler. The program has to end with I_END, the one handler that leaves the function.
#define QOR_EX_NEXT goto* labels[(++ip)->op]
    goto* labels[ip->op];
l_END:
    set_int(r, acc);
    return;
l_LDK:
    acc = ip->v;
    QOR_EX_NEXT;
l_LDS:
    acc = x->slots[ip->v].v.l;
    QOR_EX_NEXT;
l_PUSHK:
    *sp++ = acc;
    acc = ip->v;
    QOR_EX_NEXT;
l_PUSHS:
    *sp++ = acc;
    acc = x->slots[ip->v].v.l;
    QOR_EX_NEXT;
l_NEG:
    acc = wneg(acc);
    QOR_EX_NEXT;
l_NOT:
    acc = ~acc;
    QOR_EX_NEXT;
l_LNOT:
    acc = acc == 0;
    QOR_EX_NEXT;
// The parameter EXPR is written in terms of a, b and x, so each form has to declare its operands
// under those names. The pushing forms save acc and then fall through into the plain ones. In the
// P form the popped value is the left operand and acc the right, which matters for subtraction,
// division and shifts. The cast turns a comparison into 0 or 1.
#define QOR_EX_RUN(NAME, CODE, EXPR)                        \
    l_##NAME##_K : {                                        \
        const t_int64 a = acc, b = ip->v;                   \
        acc = static_cast<t_int64>(EXPR);                   \
    }                                                       \
    QOR_EX_NEXT;                                            \
    l_##NAME##_S : {                                        \
        const t_int64 a = acc, b = x->slots[ip->v].v.l;     \
        acc = static_cast<t_int64>(EXPR);                   \
    }                                                       \
    QOR_EX_NEXT;                                            \
    l_##NAME##_P : {                                        \
        const t_int64 a = *--sp, b = acc;                   \
        acc = static_cast<t_int64>(EXPR);                   \
    }                                                       \
    QOR_EX_NEXT;                                            \
    l_##NAME##_PKS : *sp++ = acc;                           \
    l_##NAME##_KS : {                                       \
        const t_int64 a = ip->v, b = x->slots[ip->w].v.l;   \
        acc = static_cast<t_int64>(EXPR);                   \
    }                                                       \
    QOR_EX_NEXT;                                            \
    l_##NAME##_PSK : *sp++ = acc;                           \
    l_##NAME##_SK : {                                       \
        const t_int64 a = x->slots[ip->v].v.l, b = ip->w;   \
        acc = static_cast<t_int64>(EXPR);                   \
    }                                                       \
    QOR_EX_NEXT;                                            \
    l_##NAME##_PSS : *sp++ = acc;                           \
    l_##NAME##_SS : {                                       \
        const t_int64 a = x->slots[ip->v].v.l, b = x->slots[ip->w].v.l; \
        acc = static_cast<t_int64>(EXPR);                   \
    }                                                       \
    QOR_EX_NEXT;
    QOR_EX_INTOPS(QOR_EX_RUN)
#undef QOR_EX_RUN
#undef QOR_EX_NEXT
}

bool run_tagged(t_expr* x, const TagIns* ip, t_exnode* r)
{
    // The arguments of a function lie here next to each other in the order typed, so it can be
    // given a pointer into the stack instead of a copy.
    t_exnode stack[kStackDepth + 1];
    t_exnode* sp = stack;   // one past the top
    for (;; ++ip) {
        switch (ip->op) {
        case T_END:
            *r = sp[-1];
            return true;
        case T_CONST:
            *sp++ = ip->k;
            break;
        case T_INTIN:
            set_int(sp++, x->slots[ip->k.ex_v.l].v.l);
            break;
        case T_FLOATIN:
            set_float(sp++, x->slots[ip->k.ex_v.l].v.f);
            break;
        case T_QSYMIN:
            sp->ex_type = EX_SYM;
            sp->ex_v.s = x->slots[ip->k.ex_v.l].v.s;
            ++sp;
            break;
        case T_CHECKSYM:
            // table_name() is called for its test and its error message. T_TABLE reads the name
            // again after the index has been computed.
            if (!table_name(x, &ip->k))
                return false;
            break;
        case T_TABLE: {
            t_symbol* name = ip->k.ex_type == EX_SYMIN ? x->slots[ip->k.ex_v.l].v.s : ip->k.ex_v.s;
            // Copied, because the entry is written to the same place the index comes from.
            const t_exnode idx = sp[-1];
            if (!table_entry(x, name, idx, &sp[-1]))
                return false;
            break;
        }
        case T_FUNC: {
            const t_exfunc* f = ip->k.ex_v.fn;
            t_exnode* args = sp - f->f_argc;
            // A function gets separate room for its result, so writing it cannot disturb arguments
            // that are still to be read. The result then takes the place of the first argument.
            t_exnode res{};
            f->f_fn(f->f_argc, args, &res, x);
            *args = res;
            sp = args + 1;
            break;
        }
        case T_UNARY:
            if (!unary(x, ip->code, sp[-1], &sp[-1]))
                return false;
            break;
        case T_BINARY: {
            // The right operand was pushed last, so it is popped first. The result overwrites the
            // left one.
            const t_exnode b = *--sp;
            const t_exnode a = sp[-1];
            const int num = static_cast<int>(ip->code & 0xffff);
            if (!good_type(a.ex_type)) {
                object_error(&x->ob, "ex_eval(%d): bad left type %ld", num, static_cast<long>(a.ex_type));
                return false;
            }
            if (!good_type(b.ex_type)) {
                object_error(&x->ob, "ex_eval(%d): bad right type %ld", num, static_cast<long>(b.ex_type));
                return false;
            }
            binary(x, ip->code, a, b, &sp[-1]);
            break;
        }
        }
    }
}

}  // namespace

void ex_freeprogram(t_expr* x)
{
    // Has to stand after the definition of t_exprog, since deleting an incomplete type would not
    // run its destructor. The pointer is cleared so that a second call does nothing.
    delete x->prog;
    x->prog = nullptr;
}

long ex_run(t_expr* x, t_exnode* result)
{
    // Answers 1 with the value in result, or 0 after an error or without an expression. The
    // integer program cannot fail: division by zero posts its error and goes on. Without a program
    // the nodes are walked.
    if (const t_exprog* prog = x->prog) {
        if (prog->ints) {
            run_ints(x, prog->iprog.data(), result);
            return 1;
        }
        return run_tagged(x, prog->tprog.data(), result) ? 1 : 0;
    }
    return x->nodes && ex_eval(x, x->nodes, result) ? 1 : 0;
}

// --- text from atoms -----------------------------------------------------------------------

void ex_argstostr(long argc, const t_atom* argv, char* buf)
{
    // The buffer must have room for 256 bytes: at most 255 characters and the closing zero.
    const size_t limit = 255;
    size_t len = 0;
    buf[0] = 0;
    for (long i = 0; i < argc; ++i) {
        char piece[512];
        const t_atom& a = argv[i];
        switch (a.a_type) {
        case A_NOTHING:
            continue;
        case A_LONG:
            // Every piece ends with a blank, so neighbouring atoms cannot run together into one
            // token.
            snprintf(piece, sizeof piece, "%lld ", static_cast<long long>(a.a_w.w_long));
            break;
        case A_FLOAT:
            // This format writes six decimals and no exponent: 1.5 becomes "1.500000". The lexer
            // depends on that, because it refuses the "e" of an exponent.
            snprintf(piece, sizeof piece, "%f ", a.a_w.w_float);
            break;
        case A_SYM:
            snprintf(piece, sizeof piece, "%s ", a.a_w.w_sym ? a.a_w.w_sym->s_name : "");
            break;
        case A_SEMI:
            std::strcpy(piece, "; ");
            break;
        case A_COMMA:
            std::strcpy(piece, ", ");
            break;
        case A_DOLLAR:
            std::strcpy(piece, "$ ");
            break;
        default:
            post("argstostr: wrong type %ld", static_cast<long>(a.a_type));
            continue;
        }
        size_t n = std::strlen(piece);
        if (a.a_type == A_SYM && a.a_w.w_sym && std::strlen(a.a_w.w_sym->s_name) + 1 != n)
            n = limit + 1;   // a symbol longer than the piece buffer never fits
        if (len + n > limit) {
            // Copies the part that still fits, reports the cut and drops the remaining atoms. The
            // shortened text is still compiled, and may then fail as an expression.
            size_t room = limit - len;
            std::memcpy(buf + len, piece, room < std::strlen(piece) ? room : std::strlen(piece));
            len = limit;
            buf[len] = 0;
            qor_error("expr: args truncated");
            return;
        }
        std::memcpy(buf + len, piece, n);
        len += n;
        buf[len] = 0;
    }
}

// --- exported calls ---------------------------------------------------------------------------

t_class* expr_getclass(void)
{
    // Null before expr_initclass has run.
    return s_expr_class;
}

void* expr_new(long argc, t_atom* argv, t_atom* types)
{
    // Callers may use this function before the class exists, so it is made on demand.
    if (!s_expr_class)
        expr_initclass();
    auto* x = static_cast<t_expr*>(object_alloc(s_expr_class));
    if (!x)
        return nullptr;
    x->outlet = nullptr;
    x->nodes = nullptr;
    // Compilation takes a kind of 0 to mean an input that is not used yet, so the slots have to be
    // cleared before ex_new.
    std::memset(x->slots, 0, sizeof x->slots);
    x->result.ex_type = EX_END;
    x->result.ex_v.l = 0;
    char text[256];
    ex_argstostr(argc < 0 ? 0 : argc, argv, text);
    // object_free leads to expr_free, which finds null or valid pointers for the nodes. A negative
    // argc was treated as 0, which gives an empty text and ends here too.
    if (ex_new(x, text)) {
        post("bad expression %s", text);
        object_free(x);
        return nullptr;
    }
    // Reports what each input expects: 0 for unused, then 1 to 4 for integer, float, symbol and
    // signal. types may be null; otherwise it needs room for EXPR_SLOTS atoms, and only their
    // a_type is written.
    for (int i = 0; i < EXPR_SLOTS; ++i) {
        short t;
        switch (x->slots[i].kind) {
        case 0: t = 0; break;
        case EX_INTIN: t = 1; break;
        case EX_FLOATIN: t = 2; break;
        case EX_SYMIN: t = 3; break;
        case EX_SIGIN: t = 4; break;
        default:
            post("expr: bad type (%lx) inlet = %d", static_cast<unsigned long>(x->slots[i].kind), i);
            object_free(x);
            return nullptr;
        }
        if (types)
            types[i].a_type = t;
    }
    return x;
}

short expr_eval(void* o, long argc, t_atom* argv, t_atom* result)
{
    auto* x = static_cast<t_expr*>(o);
    // The pointer comes from outside as void*, so its class is compared before any field is used.
    if (!x || !s_expr_class || object_class(x) != s_expr_class) {
        post("invalid object for expr_eval");
        return 0;
    }
    for (long i = 0; i < EXPR_SLOTS; ++i) {
        t_exslot& s = x->slots[i];
        // The type has to match the input exactly. An integer given for a "$f" input is not
        // converted, and the slot then keeps the value it had. Inputs beyond argc are set to zero
        // instead, so they do not keep a former value.
        if (i < argc && argv) {
            const t_atom& a = argv[i];
            if (a.a_type == A_LONG && s.kind == EX_INTIN)
                s.v.l = a.a_w.w_long;
            else if (a.a_type == A_FLOAT && s.kind == EX_FLOATIN)
                s.v.f = a.a_w.w_float;
            else if (a.a_type == A_SYM && s.kind == EX_SYMIN)
                s.v.s = a.a_w.w_sym;
        } else {
            s.v.l = 0;
        }
    }
    if (!ex_run(x, &x->result))
        return 0;
    // Without a result atom the caller just gets the 1. The value is still stored in the object.
    if (!result)
        return 1;
    switch (x->result.ex_type) {
    case EX_INT:
    case EX_INTIN:
        atom_setlong(result, x->result.ex_v.l);
        break;
    case EX_FLOAT:
    case EX_FLOATIN:
        atom_setfloat(result, x->result.ex_v.f);
        break;
    case EX_SYM:
    case EX_SYMIN:
        atom_setsym(result, x->result.ex_v.s);
        break;
    case EX_END:
        result->a_type = A_NOTHING;
        result->a_w.w_long = 0;
        break;
    default:
        post("extoa: unknown expr type %ld", static_cast<long>(x->result.ex_type));
        atom_setlong(result, 0);
        break;
    }
    return 1;
}

// --- the box "expr" ---------------------------------------------------------------------------

namespace {

t_object* box_under_construction()
{
    // The symbol is bound to the box being made, so errors can be posted on it before the object
    // itself exists.
    return static_cast<t_object*>(QOR_CSYM(hash_B)->s_thing);
}

void expr_output(t_expr* x)
{
    // Nothing is sent after a failed evaluation. Where evaluation itself failed, the error has
    // already been posted.
    if (!ex_run(x, &x->result))
        return;
    if (x->result.ex_type == EX_FLOAT)
        outlet_float(x->outlet, x->result.ex_v.f);
    else if (x->result.ex_type == EX_INT)
        outlet_int(x->outlet, x->result.ex_v.l);
    else
        object_error(&x->ob, "bang: unrecognized result %ld", static_cast<long>(x->result.ex_type));
}

void store_int(t_expr* x, long k, t_atom_long n)
{
    if (k >= EXPR_SLOTS) {
        object_error(&x->ob, "expr_integer: inlet out of range %d", static_cast<int>(k + 1));
        return;
    }
    t_exslot& s = x->slots[k];
    // An integer is converted for a float input. Any other type is ignored at the left inlet,
    // where the message still triggers an evaluation, and at unused slots, where there is nothing
    // to store. At the other inlets it is an error. k counts from 0 and the messages from 1.
    if (s.kind == EX_INTIN)
        s.v.l = n;
    else if (s.kind == EX_FLOATIN)
        s.v.f = static_cast<double>(n);
    else if (k >= 1 && s.kind != 0)
        object_error(&x->ob, "expr_integer: bad type for inlet %d", static_cast<int>(k + 1));
}

void store_float(t_expr* x, long k, double f)
{
    if (k >= EXPR_SLOTS) {
        object_error(&x->ob, "expr_flt: inlet out of range %d", static_cast<int>(k + 1));
        return;
    }
    t_exslot& s = x->slots[k];
    // For an integer input the fraction is cut off and out-of-range values saturate. Otherwise the
    // rules of store_int apply.
    if (s.kind == EX_INTIN)
        s.v.l = expr_trunc64(f);
    else if (s.kind == EX_FLOATIN)
        s.v.f = f;
    else if (k >= 1 && s.kind != 0)
        object_error(&x->ob, "expr_flt: bad type for inlet %d", static_cast<int>(k + 1));
}

void store_sym(t_expr* x, long k, long argc, const t_atom* argv)
{
    if (k >= EXPR_SLOTS) {
        object_error(&x->ob, "list: inlet out of range %d", static_cast<int>(k + 1));
        return;
    }
    t_exslot& s = x->slots[k];
    // The first atom has to be a symbol, and any further ones are ignored. The slot takes the name
    // alone; whether a table of that name exists is found out at evaluation.
    if (s.kind == EX_SYMIN) {
        if (argc > 0 && argv[0].a_type == A_SYM)
            s.v.s = argv[0].a_w.w_sym;
        else
            object_error(&x->ob, "list: inlet %d expects a symbol", static_cast<int>(k + 1));
    } else if (k >= 1 && s.kind != 0) {
        object_error(&x->ob, "expr: list: bad type for inlet %d", static_cast<int>(k + 1));
    }
}

void expr_int(t_expr* x, t_atom_long n)
{
    // The left inlet stores first and then evaluates, so the new value takes part in the result.
    // Values for the other inlets are just stored and wait for it.
    store_int(x, 0, n);
    expr_output(x);
}

void expr_float(t_expr* x, double f)
{
    store_float(x, 0, f);
    expr_output(x);
}

void expr_bang(t_expr* x)
{
    expr_output(x);
}

void expr_symbol(t_expr* x, t_symbol*, long argc, t_atom* argv)
{
    store_sym(x, 0, argc, argv);
    expr_output(x);
}

void expr_set(t_expr* x, t_symbol*, long argc, t_atom* argv)
{
    // Stores like expr_symbol but does not evaluate, so the name can be changed without output.
    store_sym(x, 0, argc, argv);
}

// A message such as "in3" carries its value but not its inlet number, so each inlet needs a
// function of its own. K is the slot counted from 0: expr_in<3> fills $i4.
template <int K>
void expr_in(t_expr* x, t_atom_long n)
{
    store_int(x, K, n);
}

template <int K>
void expr_ft(t_expr* x, double f)
{
    store_float(x, K, f);
}

template <int K>
void expr_sm(t_expr* x, t_symbol*, long argc, t_atom* argv)
{
    store_sym(x, K, argc, argv);
}

void expr_assist(t_expr*, void*, long m, long a, char* s)
{
    // a counts inlets from 0, while inputs are written from 1. The buffer has to hold 512 bytes,
    // the bound used below.
    if (m == 1) {   // inlet
        if (a == 0)
            std::strcpy(s, " Evaluate Expression, int $i1, float $f1, table $s1");
        else
            snprintf(s, 512, "int $i%ld, float $f%ld, table $s%ld", a + 1, a + 1, a + 1);
    } else {
        std::strcpy(s, " Expression Result");
    }
}

void expr_free(t_expr* x)
{
    // Releases both forms of the expression. It also runs for objects whose compilation failed,
    // where they may be null.
    ex_freeprogram(x);
    if (x->nodes) {
        sysmem_freeptr(x->nodes);
        x->nodes = nullptr;
    }
}

void* c_expr_new(t_symbol*, long argc, t_atom* argv)
{
    if (argc <= 0) {
        // No object has been allocated yet, so the error goes to the box being made.
        object_error(box_under_construction(), "missing an expression");
        return nullptr;
    }
    auto* x = static_cast<t_expr*>(object_alloc(s_expr_class));
    if (!x)
        return nullptr;
    x->outlet = nullptr;
    x->nodes = nullptr;
    std::memset(x->slots, 0, sizeof x->slots);
    x->result.ex_type = EX_END;
    x->result.ex_v.l = 0;
    char text[256];
    ex_argstostr(argc, argv, text);
    if (ex_new(x, text)) {
        object_free(x);
        return nullptr;
    }
    bool any = false;
    // Runs from the highest input down, so that any tells whether an inlet for a higher one
    // exists. Index 0 is left out because the box's own left inlet serves it. The selectors built
    // here must match messages of the class, which cover the numbers 1 to 9, so k may not go
    // beyond that.
    for (int k = EXPR_SLOTS - 1; k >= 1; --k) {
        char sel[24];
        switch (x->slots[k].kind) {
        case EX_INTIN:
            snprintf(sel, sizeof sel, "in%d", k);
            inlet4(x, x, "int", sel);
            any = true;
            break;
        case EX_FLOATIN:
            snprintf(sel, sizeof sel, "ft%d", k);
            inlet4(x, x, "float", sel);
            any = true;
            break;
        case EX_SYMIN:
            snprintf(sel, sizeof sel, "sm%d", k);
            inlet4(x, x, "symbol", sel);
            any = true;
            break;
        case EX_SIGIN:
            // The input is reported and gets no inlet, but the box is still made.
            object_error(&x->ob, "bad type (%lx) inlet = %d\n", static_cast<unsigned long>(x->slots[k].kind), k + 1);
            break;
        default:
            // An unused number below a used one gets an integer inlet, so that positions agree
            // with input numbers. For $i1 + $f4 the inlets are ft3, in2 and in1. Values sent to
            // the fillers are ignored by the store functions.
            if (any) {
                snprintf(sel, sizeof sel, "in%d", k);
                inlet4(x, x, "int", sel);
            }
            break;
        }
    }
    // Made without a message type, since the same outlet carries integers and floats, depending on
    // the result.
    x->outlet = outlet_new(x, nullptr);
    return x;
}

}  // namespace

void expr_initclass(void)
{
    // A second call does nothing, so both the start-up code and expr_new may call it.
    if (s_expr_class)
        return;
    t_class* c = class_new("expr", as_method(c_expr_new), as_method(expr_free), static_cast<long>(sizeof(t_expr)), nullptr, A_GIMME, 0);
    // "inN", "ftN" and "smN" bring an int, a float or a symbol through inlet N
    // (counted from 0: the left inlet takes "int", "float" and "symbol") to
    // the expression's $i, $f or $s numbered N + 1
    qor::add_messages(c, {
        {"int", as_method(expr_int), {A_LONG}},
        {"float", as_method(expr_float), {A_FLOAT}},
        {"bang", as_method(expr_bang), {}},
        {"symbol", as_method(expr_symbol), {A_GIMME}},
        {"set", as_method(expr_set), {A_GIMME}},
        {"in1", as_method(expr_in<1>), {A_LONG}},
        {"in2", as_method(expr_in<2>), {A_LONG}},
        {"in3", as_method(expr_in<3>), {A_LONG}},
        {"in4", as_method(expr_in<4>), {A_LONG}},
        {"in5", as_method(expr_in<5>), {A_LONG}},
        {"in6", as_method(expr_in<6>), {A_LONG}},
        {"in7", as_method(expr_in<7>), {A_LONG}},
        {"in8", as_method(expr_in<8>), {A_LONG}},
        {"in9", as_method(expr_in<9>), {A_LONG}},
        {"ft1", as_method(expr_ft<1>), {A_FLOAT}},
        {"ft2", as_method(expr_ft<2>), {A_FLOAT}},
        {"ft3", as_method(expr_ft<3>), {A_FLOAT}},
        {"ft4", as_method(expr_ft<4>), {A_FLOAT}},
        {"ft5", as_method(expr_ft<5>), {A_FLOAT}},
        {"ft6", as_method(expr_ft<6>), {A_FLOAT}},
        {"ft7", as_method(expr_ft<7>), {A_FLOAT}},
        {"ft8", as_method(expr_ft<8>), {A_FLOAT}},
        {"ft9", as_method(expr_ft<9>), {A_FLOAT}},
        {"sm1", as_method(expr_sm<1>), {A_GIMME}},
        {"sm2", as_method(expr_sm<2>), {A_GIMME}},
        {"sm3", as_method(expr_sm<3>), {A_GIMME}},
        {"sm4", as_method(expr_sm<4>), {A_GIMME}},
        {"sm5", as_method(expr_sm<5>), {A_GIMME}},
        {"sm6", as_method(expr_sm<6>), {A_GIMME}},
        {"sm7", as_method(expr_sm<7>), {A_GIMME}},
        {"sm8", as_method(expr_sm<8>), {A_GIMME}},
        {"sm9", as_method(expr_sm<9>), {A_GIMME}},
        {"assist", as_method(expr_assist), {A_CANT}},
        {"inletinfo", as_method(stdinletinfo), {A_CANT}},
    });
    class_register(QOR_CSYM(box), c);
    // Set last, so the class becomes visible to the rest of this code only when its messages are
    // complete.
    s_expr_class = c;
}
