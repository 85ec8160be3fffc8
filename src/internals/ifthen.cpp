// The box class "if": a condition in the expression language chooses between
// a then-message and an optional else-message, sent out of an outlet or to a
// named receiver. Main thread (or the thread that sends it its inputs).
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "internals/expr.h"
#include "qor/qor_atom.h"
#include "qor/qor_binbuf.h"
#include "qor/qor_class.h"
#include "qor/qor_inletoutlet.h"
#include "qor/qor_legacycalls.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"

namespace {

using qor::as_method;

// The numbers must match the a_type codes that expr_new leaves in its argument atoms, because
// ifthen_new copies those codes straight into types. 0 has to stay "unused", since the atoms are
// zeroed beforehand.
enum { SLOT_UNUSED = 0, SLOT_INT = 1, SLOT_FLOAT = 2, SLOT_SYM = 3, SLOT_SIG = 4 };

// The shape of a box is fixed in ifthen_new: expr_new and prepare settle types and argcount, and
// the inlets are made from them. Afterwards the inlet methods write args, and ifthen_bang
// evaluates with them. ob must stay first, so that a pointer to the box is also a pointer to its
// t_object.
struct t_ifthen {
    t_object ob;
    void* expr;            // owned expression object
    t_binbuf* then_msg;    // owned
    void* then_out;        // null: sent to a named receiver
    t_binbuf* else_msg;    // owned; null without "else"
    void* else_out;
    t_atom result;
    // Highest slot number in use, counted from 1 and never below 1. With only $i3 used it is 3,
    // which gives slots 0 to 2.
    long argcount;
    // Kind of each slot, at index digit - 1: $f2 sets types[1]. Not changed after ifthen_new.
    char types[EXPR_SLOTS];
    t_atom args[EXPR_SLOTS];
};

t_class* s_ifthen_class = nullptr;

// DIR_NAMED ends up as a null outlet pointer, and also stands for a missing else-message, so
// neither asks for an outlet.
enum Direction { DIR_LEFT, DIR_RIGHT, DIR_NAMED };

// Prepares one message's atoms in place; answers its direction.
Direction prepare(t_ifthen* x, std::vector<t_atom>& atoms)
{
    Direction dir = DIR_LEFT;
    if (!atoms.empty() && atoms[0].a_type == A_SYM) {
        if (atoms[0].a_w.w_sym == QOR_CSYM(send)) {
            // A leading semicolon atom makes the next atom the receiver's name when the message is
            // evaluated: "send foo 1" becomes "; foo 1".
            atoms[0].a_type = A_SEMI;
            atoms[0].a_w.w_long = 0;
            dir = DIR_NAMED;
        } else if (atoms[0].a_w.w_sym == gensym("out2")) {
            // The word only selects the outlet, so it is removed and not sent with the message.
            atoms.erase(atoms.begin());
            dir = DIR_RIGHT;
        }
    }
    for (t_atom& a : atoms) {
        if (a.a_type != A_SYM || !a.a_w.w_sym)
            continue;
        const char* s = a.a_w.w_sym->s_name;
        // The tests run left to right and stop at the first mismatch, so s[2] is read only after
        // s[1] has matched a letter and no read passes the terminator.
        if (s[0] != '$' || (s[1] != 'i' && s[1] != 'f' && s[1] != 's') || s[2] < '1' || s[2] > '9')
            continue;
        int digit = s[2] - '0';
        // The digit is 1 to 9, so EXPR_SLOTS must be at least 9 for this index to stay inside
        // types.
        char& type = x->types[digit - 1];
        // The first use decides the kind. If the expression has $i2, a later $f2 in a message
        // still reads an integer slot.
        if (type == SLOT_UNUSED)   // its atom stays the integer 0 until an input arrives
            type = s[1] == 'i' ? SLOT_INT : s[1] == 'f' ? SLOT_FLOAT : SLOT_SYM;
        if (x->argcount < digit)
            x->argcount = digit;
        // $i2 becomes a dollar atom holding 2, which binbuf_eval_dynamic fills from args[1] at
        // each output.
        a.a_type = A_DOLLAR;
        a.a_w.w_long = digit;
    }
    return dir;
}

// Fills slots from k upward, one atom each, and drops atoms beyond EXPR_SLOTS. Integers and floats
// are converted to the slot's kind; an unused slot takes the atom as it is. On a conflict the slot
// keeps its old value, an error is posted and the next atom is still handled. A SLOT_SIG slot
// accepts nothing.
void store_atoms(t_ifthen* x, long k, long argc, const t_atom* argv)
{
    for (long i = 0; i < argc && k < EXPR_SLOTS; ++i, ++k) {
        const t_atom& a = argv[i];
        t_atom& slot = x->args[k];
        char type = x->types[k];
        if (type == SLOT_UNUSED)
            slot = a;
        else if ((type == SLOT_INT && a.a_type == A_LONG) || (type == SLOT_FLOAT && a.a_type == A_FLOAT) ||
                 (type == SLOT_SYM && a.a_type == A_SYM))
            slot = a;
        else if (type == SLOT_INT && a.a_type == A_FLOAT)
            atom_setlong(&slot, atom_getlong(&a));
        else if (type == SLOT_FLOAT && a.a_type == A_LONG)
            atom_setfloat(&slot, static_cast<double>(a.a_w.w_long));
        else
            object_error(&x->ob, "type conflict, %d, if %d, in %d", static_cast<int>(k), type,
                         static_cast<int>(a.a_type));
    }
}

// Decides the branch from the expression's result. Symbols count as true, even the empty one, and
// atom types not listed count as false.
bool truth(const t_atom& r)
{
    switch (r.a_type) {
    case A_LONG: return r.a_w.w_long != 0;
    // The bits are tested, not the value, so only +0.0 is false. -0.0 has its sign bit set and
    // counts as true, which r != 0.0 would not give.
    case A_FLOAT: {
        t_uint64 bits;
        std::memcpy(&bits, &r.a_w.w_float, sizeof bits);
        return bits != 0;
    }
    case A_SYM: return true;
    default: return false;
    }
}

// The one place that sends output. When expr_eval answers 0 nothing is sent, and a false result
// without an else-message is silent too.
void ifthen_bang(t_ifthen* x)
{
    if (!expr_eval(x->expr, x->argcount, x->args, &x->result))
        return;
    t_binbuf* msg = truth(x->result) ? x->then_msg : x->else_msg;
    // Comparing pointers is enough, because then_msg is set for every finished box and else_msg is
    // a different binbuf or null. A null out leaves the destination to the receiver named in the
    // message.
    void* out = msg == x->then_msg ? x->then_out : x->else_out;
    if (msg)
        binbuf_eval_dynamic(msg, EXPR_SLOTS, x->args, out, EXPR_SLOTS);
}

// A symbol or SLOT_SIG slot ignores the number, but the expression is still evaluated with the
// value already stored.
void ifthen_int(t_ifthen* x, t_atom_long n)
{
    char t = x->types[0];
    if (t == SLOT_FLOAT)
        atom_setfloat(&x->args[0], static_cast<double>(n));
    else if (t != SLOT_SYM && t != SLOT_SIG)
        atom_setlong(&x->args[0], n);
    ifthen_bang(x);
}

void ifthen_float(t_ifthen* x, double f)
{
    char t = x->types[0];
    // The float goes through an atom so that atom_getlong converts it, just as store_atoms does
    // for the other inlets.
    if (t == SLOT_INT) {
        t_atom a;
        atom_setfloat(&a, f);
        atom_setlong(&x->args[0], atom_getlong(&a));
    } else if (t != SLOT_SYM && t != SLOT_SIG) {
        atom_setfloat(&x->args[0], f);
    }
    ifthen_bang(x);
}

void ifthen_symbol(t_ifthen* x, t_symbol*, long argc, t_atom* argv)
{
    store_atoms(x, 0, argc, argv);
    ifthen_bang(x);
}

// Stores like ifthen_symbol but sends nothing, so inputs can be loaded before the next evaluation.
void ifthen_set(t_ifthen* x, t_symbol*, long argc, t_atom* argv)
{
    store_atoms(x, 0, argc, argv);
}

// K is the slot counted from 0, so "in1" feeds $i2. The slot is fixed at compile time because the
// message carries only the value. Nothing is evaluated here; that is left to the leftmost inlet.
template <int K>
void ifthen_in(t_ifthen* x, t_atom_long n)
{
    t_atom a;
    atom_setlong(&a, n);
    store_atoms(x, K, 1, &a);
}

template <int K>
void ifthen_ft(t_ifthen* x, double f)
{
    t_atom a;
    atom_setfloat(&a, f);
    store_atoms(x, K, 1, &a);
}

// Takes one atom at most, so a longer message cannot spill into the slots after K. An empty
// message changes nothing.
template <int K>
void ifthen_sm(t_ifthen* x, t_symbol*, long argc, t_atom* argv)
{
    store_atoms(x, K, argc > 0 ? 1 : 0, argv);
}

void ifthen_assist(t_ifthen*, void*, long m, long a, char* s)
{
    // a counts from 0 while the $ numbers count from 1: for inlet 1 the text is "int = $i2, float
    // = $f2". s must have room for 512 characters.
    if (m == 1)
        snprintf(s, 512, "int = $i%ld, float = $f%ld", a + 1, a + 1);
    else if (a == 0)
        std::strcpy(s, " Message Following \"then\" or \"else\"");
    else
        std::strcpy(s, " Message if \"out2\" Follows then or else");
}

// Each pointer is tested because ifthen_new also frees a box whose expression failed, before any
// message exists.
void ifthen_free(t_ifthen* x)
{
    if (x->then_msg)
        object_free(x->then_msg);
    if (x->else_msg)
        object_free(x->else_msg);
    if (x->expr)
        object_free(x->expr);
}

// For "$i1 > 5 then $i1 else out2 0", then_at is 3 and else_at is 5: atoms 0 to 2 go to the
// expression, atom 4 is the then-message, and atoms 6 and 7 are the else-message. A missing "then"
// or a failed expression gives null and no box.
void* ifthen_new(t_symbol*, long argc, t_atom* argv)
{
    t_symbol* s_then = gensym("then");
    t_symbol* s_else = gensym("else");
    long then_at = -1;
    for (long i = 0; i < argc; ++i)
        if (argv[i].a_type == A_SYM && argv[i].a_w.w_sym == s_then) {
            then_at = i;
            break;
        }
    if (then_at < 0) {
        object_error(static_cast<t_object*>(QOR_CSYM(hash_B)->s_thing), "if: missing then");
        return nullptr;
    }
    auto* x = static_cast<t_ifthen*>(object_alloc(s_ifthen_class));
    if (!x)
        return nullptr;
    // Cleared before the first step that can fail, since ifthen_free looks at these pointers.
    x->expr = nullptr;
    x->then_msg = x->else_msg = nullptr;
    x->then_out = x->else_out = nullptr;
    // A slot that expr_new does not touch must read as type 0, which is SLOT_UNUSED.
    std::memset(x->args, 0, sizeof x->args);
    x->expr = expr_new(then_at, argv, x->args);
    if (!x->expr) {
        object_free(x);
        return nullptr;
    }
    x->argcount = 1;
    // The kind is read before the atom is overwritten with its starting value, 0, 0.0 or the empty
    // symbol. The order matters because both live in the same atom.
    for (int i = 0; i < EXPR_SLOTS; ++i) {
        x->types[i] = static_cast<char>(x->args[i].a_type);
        if (x->types[i] == SLOT_FLOAT)
            atom_setfloat(&x->args[i], 0.0);
        else if (x->types[i] == SLOT_SYM)
            atom_setsym(&x->args[i], QOR_CSYM(empty));
        else
            atom_setlong(&x->args[i], 0);
        if (x->types[i] != SLOT_UNUSED && x->argcount < i + 1)
            x->argcount = i + 1;
    }
    long else_at = -1;
    for (long i = then_at + 1; i < argc; ++i)
        if (argv[i].a_type == A_SYM && argv[i].a_w.w_sym == s_else) {
            else_at = i;
            break;
        }
    std::vector<t_atom> then_atoms(argv + then_at + 1, argv + (else_at < 0 ? argc : else_at));
    // prepare has to run before binbuf_set, which receives the edited atoms, and before the inlets
    // are made, since it can raise argcount. The then-message goes first, so its kinds win over
    // those in the else-message.
    Direction then_dir = prepare(x, then_atoms);
    x->then_msg = binbuf_new();
    binbuf_set(x->then_msg, nullptr, static_cast<long>(then_atoms.size()), then_atoms.data());
    Direction else_dir = DIR_NAMED;
    if (else_at >= 0) {
        std::vector<t_atom> else_atoms(argv + else_at + 1, argv + argc);
        else_dir = prepare(x, else_atoms);
        x->else_msg = binbuf_new();
        binbuf_set(x->else_msg, nullptr, static_cast<long>(else_atoms.size()), else_atoms.data());
    }
    void* right = nullptr;
    void* left = nullptr;
    // Outlets are created from right to left. If either message uses out2 the left outlet is made
    // as well, so out2 is always the second one.
    if (then_dir == DIR_RIGHT || (x->else_msg && else_dir == DIR_RIGHT))
        right = outlet_new(x, nullptr);
    if (then_dir != DIR_NAMED || else_dir != DIR_NAMED)
        left = outlet_new(x, nullptr);
    x->then_out = then_dir == DIR_LEFT ? left : then_dir == DIR_RIGHT ? right : nullptr;
    x->else_out = else_dir == DIR_LEFT ? left : else_dir == DIR_RIGHT ? right : nullptr;
    // Inlets are also created from right to left. Slot 0 is served by the box's own left inlet, so
    // the loop stops at 1. An unused slot below argcount still gets an integer inlet, which keeps
    // inlet positions in step with the $ numbers.
    for (long k = x->argcount - 1; k >= 1; --k) {
        char sel[24];
        switch (x->types[k]) {
        case SLOT_SYM:
            snprintf(sel, sizeof sel, "sm%ld", k);
            inlet4(x, x, "symbol", sel);
            break;
        case SLOT_FLOAT:
            snprintf(sel, sizeof sel, "ft%ld", k);
            inlet4(x, x, "float", sel);
            break;
        case SLOT_SIG:
            break;
        default:
            snprintf(sel, sizeof sel, "in%ld", k);
            inlet4(x, x, "int", sel);
            break;
        }
    }
    return x;
}

}  // namespace

void ifthen_initclass(void)
{
    if (s_ifthen_class)
        return;
    t_class* c = class_new("if", as_method(ifthen_new), as_method(ifthen_free), static_cast<long>(sizeof(t_ifthen)), nullptr,
                           A_GIMME, 0);
    // The in, ft and sm names must match those ifthen_new builds for inlet4, and the number in
    // each name must equal its template argument.
    qor::add_messages(c, {
        {"int", as_method(ifthen_int), {A_LONG}},
        {"float", as_method(ifthen_float), {A_FLOAT}},
        {"bang", as_method(ifthen_bang), {}},
        {"symbol", as_method(ifthen_symbol), {A_GIMME}},
        {"set", as_method(ifthen_set), {A_GIMME}},
        {"in1", as_method(ifthen_in<1>), {A_LONG}},
        {"in2", as_method(ifthen_in<2>), {A_LONG}},
        {"in3", as_method(ifthen_in<3>), {A_LONG}},
        {"in4", as_method(ifthen_in<4>), {A_LONG}},
        {"in5", as_method(ifthen_in<5>), {A_LONG}},
        {"in6", as_method(ifthen_in<6>), {A_LONG}},
        {"in7", as_method(ifthen_in<7>), {A_LONG}},
        {"in8", as_method(ifthen_in<8>), {A_LONG}},
        {"in9", as_method(ifthen_in<9>), {A_LONG}},
        {"ft1", as_method(ifthen_ft<1>), {A_FLOAT}},
        {"ft2", as_method(ifthen_ft<2>), {A_FLOAT}},
        {"ft3", as_method(ifthen_ft<3>), {A_FLOAT}},
        {"ft4", as_method(ifthen_ft<4>), {A_FLOAT}},
        {"ft5", as_method(ifthen_ft<5>), {A_FLOAT}},
        {"ft6", as_method(ifthen_ft<6>), {A_FLOAT}},
        {"ft7", as_method(ifthen_ft<7>), {A_FLOAT}},
        {"ft8", as_method(ifthen_ft<8>), {A_FLOAT}},
        {"ft9", as_method(ifthen_ft<9>), {A_FLOAT}},
        {"sm1", as_method(ifthen_sm<1>), {A_GIMME}},
        {"sm2", as_method(ifthen_sm<2>), {A_GIMME}},
        {"sm3", as_method(ifthen_sm<3>), {A_GIMME}},
        {"sm4", as_method(ifthen_sm<4>), {A_GIMME}},
        {"sm5", as_method(ifthen_sm<5>), {A_GIMME}},
        {"sm6", as_method(ifthen_sm<6>), {A_GIMME}},
        {"sm7", as_method(ifthen_sm<7>), {A_GIMME}},
        {"sm8", as_method(ifthen_sm<8>), {A_GIMME}},
        {"sm9", as_method(ifthen_sm<9>), {A_GIMME}},
        {"assist", as_method(ifthen_assist), {A_CANT}},
        {"inletinfo", as_method(stdinletinfo), {A_CANT}},
    });
    class_register(QOR_CSYM(box), c);
    s_ifthen_class = c;
}
