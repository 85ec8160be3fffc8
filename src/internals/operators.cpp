// The operator boxes "+" "-" "*" "/" ">" ">=" "<" "<=" "==" "!=" "&&" "&" "||"
// "|" "%" ">>" "<<": an integer class per operator and, for eleven of them, a
// float twin of the same name that the box's argument selects. Integer
// arithmetic wraps; division and remainder never trap. Any thread that sends
// to the box (one at a time per box).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "internals/expr.h"
#include "qor/qor_atom.h"
#include "qor/qor_class.h"
#include "qor/qor_inletoutlet.h"
#include "qor/qor_legacycalls.h"
#include "qor/qor_obex.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"

namespace {

using qor::as_method;

// An operator is a position in this enum, and that one number ties the code together: it indexes
// the name table and both class tables, is the template argument that gives an operator its own
// constructor, and is stored in the box for the calculation to switch on. A box keeps its operands
// between messages. The right inlet and set only store, while an int, float or bang in the left
// inlet recalculates from what is stored and sends the result. The class tables must be filled by
// the start-up function at the end before a box can be made.
enum Op {
    PLUS, MINUS, TIMES, DIV, GT, GE, LT, LE, EQ, NE, LOGAND, BITAND, LOGOR, BITOR, MODULO, SHR, SHL, NOPS
};

// The name is what the user types in the box; the word becomes the class's file name, as a name
// such as "/" or "|" would not serve there.
struct OpDef {
    const char* name;
    const char* word;
    bool has_float;       // a float twin exists
    bool float_outlet;    // the twin's outlet is typed "float" (else "int")
};

// Rows are found by Op value, so their order must stay that of the enum; a new operator needs its
// row at the same position and its cases in the calculation.
const OpDef s_ops[NOPS] = {
    {"+", "plus", true, true},           {"-", "minus", true, true},
    {"*", "times", true, true},          {"/", "div", true, true},
    {">", "greaterthan", true, false},   {">=", "greaterthaneq", true, false},
    {"<", "lessthan", true, false},      {"<=", "lessthaneq", true, false},
    {"==", "equals", true, false},       {"!=", "notequals", true, false},
    {"&&", "logand", false, false},      {"&", "bitand", false, false},
    {"||", "logor", false, false},       {"|", "bitor", false, false},
    {"%", "modulo", true, true},         {">>", "shiftright", false, false},
    {"<<", "shiftleft", false, false},
};

// Integer and float classes share this layout but use separate operand pairs, so a method bound to
// the wrong class would read operands that were not set.
struct t_binop {
    t_object ob;
    void* outlet;
    t_int64 li, ri;   // integer classes
    double lf, rf;    // float twins (the "/" twin keeps 1 / right)
    int op;
};

t_class* s_int_class[NOPS];
t_class* s_float_class[NOPS];

// Sums, differences and products are formed unsigned, where overflow wraps by definition; signed
// overflow would be undefined. Dividing by -1 is a negation, since the lowest 64-bit value divided
// by -1 does not fit and can trap; for the same reason remainder by -1 is answered with 0
// directly. Division truncates toward zero: -7 / 2 gives -3 and -7 % 2 gives -1.
t_int64 int_result(const t_binop* x)
{
    const t_int64 l = x->li, r = x->ri;
    const auto ul = static_cast<t_uint64>(l), ur = static_cast<t_uint64>(r);
    switch (x->op) {
    case PLUS: return static_cast<t_int64>(ul + ur);
    case MINUS: return static_cast<t_int64>(ul - ur);
    case TIMES: return static_cast<t_int64>(ul * ur);
    case DIV: return r == 0 ? l : r == -1 ? static_cast<t_int64>(0 - ul) : l / r;
    case GT: return l > r;
    case GE: return l >= r;
    case LT: return l < r;
    case LE: return l <= r;
    case EQ: return l == r;
    case NE: return l != r;
    case LOGAND: return l != 0 && r != 0;
    case BITAND: return l & r;
    case LOGOR: return l != 0 || r != 0;
    case BITOR: return l | r;
    case MODULO: return (r == 0 || r == -1) ? 0 : l % r;
    // The count is masked to 0..63, as shifting by 64 or more is undefined. A count of 65
    // therefore shifts by 1.
    case SHR: return l >> (r & 63);
    case SHL: return static_cast<t_int64>(ul << (r & 63));
    default: return 0;
    }
}

void int_out(t_binop* x)
{
    outlet_int(x->outlet, int_result(x));
}

// Comparisons leave as int 0 or 1, which must agree with the float_outlet column that chose the
// outlet's type. Division multiplies because rf already holds the reciprocal: 3 / 4 is stored as
// 0.25 and sent as 3 * 0.25 = 0.75. fmod takes the sign of the left operand, so -5.5 % 2 gives
// -1.5.
void float_out(t_binop* x)
{
    const double l = x->lf, r = x->rf;
    switch (x->op) {
    case PLUS: outlet_float(x->outlet, l + r); return;
    case MINUS: outlet_float(x->outlet, l - r); return;
    case TIMES: outlet_float(x->outlet, l * r); return;
    case DIV: outlet_float(x->outlet, l * r); return;
    case MODULO: outlet_float(x->outlet, std::fmod(l, r)); return;
    case GT: outlet_int(x->outlet, l > r); return;
    case GE: outlet_int(x->outlet, l >= r); return;
    case LT: outlet_int(x->outlet, l < r); return;
    case LE: outlet_int(x->outlet, l <= r); return;
    case EQ: outlet_int(x->outlet, l == r); return;
    case NE: outlet_int(x->outlet, l != r); return;
    default: return;
    }
}

// --- integer classes ---

void int_int(t_binop* x, t_atom_long n)
{
    x->li = n;
    int_out(x);
}

void int_float(t_binop* x, double f)
{
    x->li = expr_trunc64(f);
    int_out(x);
}

void int_set(t_binop* x, t_atom_long n)
{
    x->li = n;
}

// Reached from the right inlet, so it stores without output. A zero divisor becomes 1, which makes
// division return the left operand and remainder return 0.
void int_in1(t_binop* x, t_atom_long n)
{
    x->ri = (n == 0 && (x->op == DIV || x->op == MODULO)) ? 1 : n;
}

// --- float twins ---

void flt_int(t_binop* x, t_atom_long n)
{
    x->lf = static_cast<double>(n);
    float_out(x);
}

void flt_float(t_binop* x, double f)
{
    x->lf = f;
    float_out(x);
}

void flt_set(t_binop* x, double f)
{
    x->lf = f;
}

// Keeps the reciprocal for "/", as the constructor does; both places and float_out must agree on
// this form.
void flt_ft1(t_binop* x, double f)
{
    x->rf = x->op == DIV ? 1.0 / f : f;
}

// --- shared ---

long binop_opname(t_binop* x, char* buf)
{
    // The operator as typed in its box; without a box there is no text.
    t_object* box = nullptr;
    // Fails with -1 when the object has no box, and the assist text then falls back to "Result".
    if (object_obex_lookup(x, QOR_CSYM(hash_B), &box) != QOR_ERR_NONE || !box)
        return -1;
    // The buffer needs room for three bytes: the longest operator has two characters and a
    // terminator.
    std::strcpy(buf, s_ops[x->op].name);
    return 0;
}

void binop_assist(t_binop* x, void*, long m, long a, char* s)
{
    if (m == 1) {
        std::strcpy(s, a == 0 ? "Set Left Operand, Trigger the Calculation" : "Set Right Operand");
        return;
    }
    char name[256];
    if (binop_opname(x, name) == -1)
        std::strcpy(s, "Result");
    else
        snprintf(s, 512, "Result = Left %s Right", name);
}

// The argument's type picks the class: "+ 1" makes an integer box and "+ 1." a float one. No
// argument counts as integer 0, and a symbol also gives an integer box with right operand 0.
void* binop_new(int op, long argc, t_atom* argv)
{
    t_atom arg;
    if (argc > 0)
        arg = argv[0];
    else
        atom_setlong(&arg, 0);
    const OpDef& d = s_ops[op];
    if (arg.a_type == A_FLOAT) {
        if (!d.has_float) {
            // No object has been allocated yet, so the message is reported against whatever is
            // bound to the hash_B symbol.
            object_error(static_cast<t_object*>(QOR_CSYM(hash_B)->s_thing), "int only");
            return nullptr;
        }
        auto* x = static_cast<t_binop*>(object_alloc(s_float_class[op]));
        if (!x)
            return nullptr;
        // The operator must be stored before messages arrive, as the shared methods have nothing
        // else to tell them which calculation to do.
        x->op = op;
        x->lf = 0.0;
        double r = arg.a_w.w_float;
        if (op == DIV)
            r = 1.0 / r;
        else if (op == MODULO && r == 0.0)
            r = 1.0;
        x->rf = r;
        floatin(x, 1);
        x->outlet = outlet_new(x, d.float_outlet ? "float" : "int");
        return x;
    }
    auto* x = static_cast<t_binop*>(object_alloc(s_int_class[op]));
    if (!x)
        return nullptr;
    x->op = op;
    x->li = 0;
    x->ri = arg.a_type == A_LONG ? arg.a_w.w_long : 0;
    if ((op == DIV || op == MODULO) && x->ri == 0)
        x->ri = 1;
    intin(x, 1);
    x->outlet = outlet_new(x, "int");
    return x;
}

// A constructor is given only the name and arguments, so the operator is fixed at compile time by
// instantiating one function per operator.
template <int OP>
void* binop_new_for(t_symbol*, long argc, t_atom* argv)
{
    return binop_new(OP, argc, argv);
}

template <int OP>
void make_classes()
{
    const OpDef& d = s_ops[OP];
    t_class* c = class_new(d.name, as_method(binop_new_for<OP>), nullptr, static_cast<long>(sizeof(t_binop)), nullptr,
                           A_GIMME, 0);
    qor::add_messages(c, {
        {"int", as_method(int_int), {A_LONG}},
        {"float", as_method(int_float), {A_FLOAT}},
        {"bang", as_method(int_out), {}},
        {"set", as_method(int_set), {A_LONG}},
        {"in1", as_method(int_in1), {A_LONG}},
        {"assist", as_method(binop_assist), {A_CANT}},
        {"inletinfo", as_method(stdinletinfo), {A_CANT}},
        {"opname", as_method(binop_opname), {A_CANT}},
    });
    c->c_filename = gensym(d.word);   // the help and file name of the operator
    class_register(QOR_CSYM(box), c);
    s_int_class[OP] = c;
    // Operators without a twin leave their s_float_class entry null; binop_new refuses float
    // arguments for them before reading it.
    if (!d.has_float)
        return;
    // The twin shares the name; it is made only through the integer class's
    // constructor, so it is not registered under a name of its own.
    t_class* f = class_new(d.name, as_method(binop_new_for<OP>), nullptr, static_cast<long>(sizeof(t_binop)), nullptr,
                           A_GIMME, 0);
    qor::add_messages(f, {
        {"int", as_method(flt_int), {A_LONG}},
        {"float", as_method(flt_float), {A_FLOAT}},
        {"bang", as_method(float_out), {}},
        {"set", as_method(flt_set), {A_FLOAT}},
        {"ft1", as_method(flt_ft1), {A_FLOAT}},
        {"assist", as_method(binop_assist), {A_CANT}},
        {"inletinfo", as_method(stdinletinfo), {A_CANT}},
        {"opname", as_method(binop_opname), {A_CANT}},
    });
    f->c_filename = gensym(d.word);
    s_float_class[OP] = f;
}

// The fold over the comma operator calls make_classes once per enum value, in order.
template <int... OPS>
void make_all(std::integer_sequence<int, OPS...>)
{
    (make_classes<OPS>(), ...);
}

}  // namespace

// PLUS is entry 0 and is filled first, so a set entry means the classes were already made and a
// second call does nothing.
void binop_initclasses(void)
{
    if (s_int_class[0])
        return;
    make_all(std::make_integer_sequence<int, NOPS>{});
}
