// The expression language of the "expr" and "if" boxes: compiled once into a
// prefix-ordered node array and a flat postfix program, evaluated on every
// input. Compilation runs on the main thread; one object is never evaluated on
// two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Node kinds (a node is also a lexer token).
enum {
    EX_END = 0,
    EX_INT = 1,
    EX_FLOAT = 2,
    EX_OP = 3,
    EX_NAME = 4,        // lexer only
    EX_TABLE = 5,
    EX_FUNC = 6,
    EX_SYM = 7,
    EX_QSYMIN = 8,      // quoted symbol input
    EX_PAREN = 9,       // matcher and parser only
    EX_BRACKET = 16,    // matcher and parser only
    EX_INTIN = 17,
    EX_FLOATIN = 18,
    EX_SYMIN = 19,
    EX_SIGIN = 20,
};

struct t_exfunc;

typedef struct exnode {
    union {
        t_int64 l;
        double f;
        void* p;
        t_symbol* s;
        const struct t_exfunc* fn;
    } ex_v;
    t_int64 ex_type;
} t_exnode;
static_assert(sizeof(t_exnode) == 16, "nodes are 16 bytes");

typedef void (*t_exfunc_fn)(long argc, t_exnode* argv, t_exnode* result, struct expr* x);

struct t_exfunc {
    const char* f_name;
    t_exfunc_fn f_fn;
    long f_argc;
};

typedef struct exslot {
    union {
        t_int64 l;
        double f;
        t_symbol* s;
    } v;
    t_int64 kind;   // 0 unused, 17 integer, 18 float, 19 symbol, 20 signal
} t_exslot;

#define EXPR_SLOTS 9

struct t_exprog;

typedef struct expr {
    t_object ob;
    void* outlet;             // the box's only outlet; null for expr_new objects
    t_exnode* nodes;          // owned; null when not compiled
    t_exslot slots[EXPR_SLOTS];
    t_exnode result;
    struct t_exprog* prog;    // owned; the nodes as a flat program, null when they have none
} t_expr;

// Compiles text into the object's node array; 0 on success, 1 on failure.
QOR_INTERNAL long ex_new(t_expr* x, const char* text);
// Evaluates one subtree into result; the node after it, or null after an error.
QOR_INTERNAL const t_exnode* ex_eval(t_expr* x, const t_exnode* n, t_exnode* result);
// Evaluates the whole expression into result (through its flat program, else
// the node walk); 1 on success, 0 after an error or with nothing compiled.
QOR_INTERNAL long ex_run(t_expr* x, t_exnode* result);
// Frees the flat program (ex_new and the object's free do it).
QOR_INTERNAL void ex_freeprogram(t_expr* x);
// Writes the atoms as expression text (at most 255 characters) into buf (256 bytes).
QOR_INTERNAL void ex_argstostr(long argc, const t_atom* argv, char* buf);

QOR_API void* expr_new(long argc, t_atom* argv, t_atom* types);
QOR_API short expr_eval(void* x, long argc, t_atom* argv, t_atom* result);
QOR_API t_class* expr_getclass(void);

// Function table lookup (exact, case-sensitive); null when absent.
QOR_INTERNAL const struct t_exfunc* ex_findfunc(const char* name);

QOR_INTERNAL void expr_initclass(void);
QOR_INTERNAL void ifthen_initclass(void);
QOR_INTERNAL void binop_initclasses(void);
QOR_INTERNAL void absval_initclass(void);
QOR_INTERNAL void accum_initclass(void);
QOR_INTERNAL void integer_initclass(void);
QOR_INTERNAL void float_initclass(void);
QOR_INTERNAL void random_initclass(void);
QOR_INTERNAL void change_initclass(void);
QOR_INTERNAL void key_initclass(void);
QOR_INTERNAL void keyup_initclass(void);
QOR_INTERNAL void setclock_initclass(void);

// Makes every class of the expression, operator, number, key and time-source
// families; idempotent.
QOR_INTERNAL void internals_expr_initclasses(void);

QOR_END_C

// A float as an integer, truncated toward zero: out-of-range values saturate
// and NaN gives 0.
static inline t_int64 expr_trunc64(double d)
{
    if (!(d == d))
        return 0;
    if (d >= 9223372036854775807.0)
        return INT64_MAX;
    if (d <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<t_int64>(d);
}
