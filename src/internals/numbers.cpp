// Number boxes: "abs", "accum", "int" ("i"), "float" ("f"), "random" (its own
// generator state) and "change" (passes changes, reports zero crossings).
// Each box is used by one thread at a time. Conversions from float to integer
// saturate and map NaN to 0; integer negation wraps.
#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>

#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "internals/expr.h"
#include "qor/qor_atom.h"
#include "qor/qor_class.h"
#include "qor/qor_inletoutlet.h"
#include "qor/qor_legacycalls.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_random.h"
#include "qor/qor_symbol.h"

namespace {

using qor::as_method;

// Gives accum_new an object to report against: it refuses a bad argument before its own record
// exists, so it can't pass itself.
t_object* box_under_construction()
{
    return static_cast<t_object*>(QOR_CSYM(hash_B)->s_thing);
}

void assist_copy(char* s, const char* text)
{
    std::strcpy(s, text);
}

// --- abs -------------------------------------------------------------------------------

t_class* s_abs_class = nullptr;

// mode is set once in abs_new and also picks the outlet's type, so changing it later would send
// numbers that don't match the outlet.
struct t_absval {
    t_object ob;
    void* outlet;
    char mode;   // 1 integer, 2 float
};

void abs_int(t_absval* x, t_atom_long n)
{
    // Float mode goes through single precision, so integers beyond 2^24 are rounded: -16777217
    // gives 16777216. Integer mode subtracts unsigned because negating the lowest 64-bit value
    // overflows a signed type; that one input comes out unchanged, still negative.
    if (x->mode == 2)
        outlet_float(x->outlet, static_cast<double>(std::fabs(static_cast<float>(n))));
    else
        outlet_int(x->outlet, n < 0 ? static_cast<t_int64>(0 - static_cast<t_uint64>(n)) : n);
}

void abs_float(t_absval* x, double f)
{
    if (x->mode == 2) {
        outlet_float(x->outlet, std::fabs(f));
        return;
    }
    // The fraction is dropped before the sign is, so -3.7 becomes -3 and then 3.
    t_int64 n = expr_trunc64(f);
    outlet_int(x->outlet, n < 0 ? static_cast<t_int64>(0 - static_cast<t_uint64>(n)) : n);
}

void abs_assist(t_absval*, void*, long m, long, char* s)
{
    assist_copy(s, m == 1 ? " Input for Absolute Value" : " Absolute Value of Input");
}

void* abs_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<t_absval*>(object_alloc(s_abs_class));
    if (!x)
        return nullptr;
    // Just a float argument selects float mode; an integer, a symbol or no argument gives the
    // integer box.
    x->mode = (argc > 0 && argv[0].a_type == A_FLOAT) ? 2 : 1;
    x->outlet = outlet_new(x, x->mode == 2 ? "float" : "int");
    return x;
}

// --- accum ------------------------------------------------------------------------------

t_class* s_accum_class = nullptr;

// value is a double even when fmode is 0, so fractions added or multiplied in are kept between
// outputs. In integer mode, 1 plus 0.4 twice holds 1.8 and a bang sends 2; value itself stays 1.8.
struct t_accum {
    t_object ob;
    void* outlet;
    double value;
    char fmode;
};

void accum_bang(t_accum* x)
{
    if (x->fmode) {
        outlet_float(x->outlet, x->value);
        return;
    }
    double v = x->value;
    // Rounds halves away from zero by moving half a unit outward and then truncating: 2.5 becomes
    // 3.0 and gives 3, -2.5 becomes -3.0 and gives -3. NaN fails the comparison, takes the second
    // branch and ends as 0.
    outlet_int(x->outlet, v >= 0 ? expr_trunc64(v + 0.5) : expr_trunc64(v - 0.5));
}

void accum_int(t_accum* x, t_atom_long n)
{
    // A double holds integers exactly up to 2^53; larger ones may come back rounded.
    x->value = static_cast<double>(n);
    accum_bang(x);
}

void accum_float(t_accum* x, double f)
{
    x->value = f;
    accum_bang(x);
}

void accum_in1(t_accum* x, t_atom_long n)
{
    // Adds without output; the new total is heard at the next bang.
    x->value += static_cast<double>(n);
}

void accum_ft1(t_accum* x, double f)
{
    x->value += f;
}

void accum_in2(t_accum* x, double f)
{
    x->value *= f;
}

// "set" with no argument sets 0.
void accum_set(t_accum* x, t_symbol*, long argc, t_atom* argv)
{
    if (argc <= 0) {
        x->value = 0.0;
        return;
    }
    // In integer mode the argument is read as an integer, so "set" can't bring in a fraction,
    // while accum_float and accum_ft1 can.
    x->value = x->fmode ? atom_getfloat(argv) : static_cast<double>(atom_getlong(argv));
}

void accum_assist(t_accum*, void*, long m, long a, char* s)
{
    if (m != 1)
        assist_copy(s, " Accumulator Output");
    else if (a == 0)
        assist_copy(s, " int Sets and Outputs Value, bang Outputs Value");
    else if (a == 1)
        assist_copy(s, " Add Input to Current Value");
    else
        assist_copy(s, " Multiplies Current Value by Input");
}

void* accum_new(t_symbol*, long argc, t_atom* argv)
{
    double value = 0.0;
    bool fmode = false;
    // The argument is checked before object_alloc, so a refusal leaves no half-made record to
    // free.
    if (argc > 0) {
        if (argv[0].a_type == A_FLOAT) {
            fmode = true;
            value = argv[0].a_w.w_float;
        } else if (argv[0].a_type == A_LONG) {
            value = static_cast<double>(argv[0].a_w.w_long);
        } else {
            object_error(box_under_construction(), "accum: bad input arg");
            return nullptr;
        }
    }
    auto* x = static_cast<t_accum*>(object_alloc(s_accum_class));
    if (!x)
        return nullptr;
    x->value = value;
    x->fmode = fmode;
    // Inlets are made from right to left: first the multiplier, index 2 in accum_assist, then the
    // addend, index 1. Swapping these calls would swap what the inlets do.
    inlet4(x, x, "float", "in2");
    if (fmode)
        floatin(x, 1);
    else
        intin(x, 1);
    x->outlet = outlet_new(x, fmode ? "float" : "int");
    return x;
}

// --- int and float ------------------------------------------------------------------------

t_class* s_integer_class = nullptr;
t_class* s_real_class = nullptr;

struct t_integer {
    t_object ob;
    void* outlet;
    t_int64 value;
};

struct t_real {
    t_object ob;
    void* outlet;
    double value;
};

void integer_bang(t_integer* x)
{
    outlet_int(x->outlet, x->value);
}

void integer_int(t_integer* x, t_atom_long n)
{
    x->value = n;
    integer_bang(x);
}

void integer_float(t_integer* x, double f)
{
    // Truncates where accum rounds: 3.9 stores 3 and -3.9 stores -3.
    x->value = expr_trunc64(f);
    integer_bang(x);
}

void integer_in1(t_integer* x, t_atom_long n)
{
    x->value = n;
}

// The receiver named by the first argument, or null (after posting when the
// arguments are wrong).
t_object* send_target(t_object* x, long argc, t_atom* argv)
{
    if (argc < 1 || argv[0].a_type != A_SYM) {
        object_error(x, "missing or incorrect arguments to send");
        return nullptr;
    }
    // Null here, without a post, means that nothing is bound to the name; callers treat it like
    // bad arguments and stop.
    return static_cast<t_object*>(argv[0].a_w.w_sym->s_thing);
}

void integer_send(t_integer* x, t_symbol*, long argc, t_atom* argv)
{
    // The receiver is looked up before value changes: "send foo 7" with nothing bound to foo
    // leaves the stored number as it was.
    t_object* to = send_target(&x->ob, argc, argv);
    if (!to)
        return;
    // Just an integer argument replaces value; with none, or one of another type, the number
    // already stored is sent.
    if (argc > 1 && argv[1].a_type == A_LONG)
        x->value = argv[1].a_w.w_long;
    t_atom a;
    atom_setlong(&a, x->value);
    typedmess(to, QOR_CSYM(int), 1, &a);
}

void number_assist(t_object*, void*, long m, long a, char* s)
{
    if (m != 1)
        assist_copy(s, " Value");
    else
        assist_copy(s, a == 0 ? " bang Outputs Value, int Sets and Outputs Value" : " Set Value Without Output");
}

void* integer_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<t_integer*>(object_alloc(s_integer_class));
    if (!x)
        return nullptr;
    // An argument that isn't an integer, 3.5 included, starts the box at 0.
    x->value = (argc > 0 && argv[0].a_type == A_LONG) ? argv[0].a_w.w_long : 0;
    intin(x, 1);
    x->outlet = outlet_new(x, "int");
    return x;
}

void real_bang(t_real* x)
{
    outlet_float(x->outlet, x->value);
}

void real_int(t_real* x, t_atom_long n)
{
    x->value = static_cast<double>(n);
    real_bang(x);
}

void real_float(t_real* x, double f)
{
    x->value = f;
    real_bang(x);
}

void real_in1(t_real* x, double f)
{
    x->value = f;
}

void real_send(t_real* x, t_symbol*, long argc, t_atom* argv)
{
    t_object* to = send_target(&x->ob, argc, argv);
    if (!to)
        return;
    // A float argument is stored in full, but an integer passes through single precision, unlike
    // in real_int: 16777217 is stored as 16777216.
    if (argc > 1 && argv[1].a_type == A_FLOAT)
        x->value = argv[1].a_w.w_float;
    else if (argc > 1 && argv[1].a_type == A_LONG)
        x->value = static_cast<double>(static_cast<float>(argv[1].a_w.w_long));
    t_atom a;
    atom_setfloat(&a, x->value);
    typedmess(to, QOR_CSYM(float), 1, &a);
}

void* real_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<t_real*>(object_alloc(s_real_class));
    if (!x)
        return nullptr;
    x->value = argc > 0 ? atom_getfloat(argv) : 0.0;
    inlet4(x, x, "float", "in1");
    x->outlet = outlet_new(x, "float");
    return x;
}

// --- random -------------------------------------------------------------------------------

t_class* s_random_class = nullptr;

// state, table and last are the working memory of ran1s, kept in each box so that boxes don't
// disturb one another's sequence. last is also where random_bang finds the number just drawn.
struct t_random {
    t_object ob;
    void* outlet;
    t_int32 range;
    t_int32 state;
    t_int32 table[32];
    t_int32 last;
};

// Saturates because a plain cast would wrap: 5000000000 becomes 2147483647, not 705032704.
t_int32 clamp32(t_atom_long n)
{
    return n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : static_cast<t_int32>(n);
}

// Unsigned arithmetic keeps this defined for INT32_MIN, which maps to itself.
t_int32 neg32(t_int32 n)
{
    return static_cast<t_int32>(0u - static_cast<t_uint32>(n));
}

// A tick count that differs between calls.
t_int32 unique_tick()
{
    // Shared by all random boxes, hence atomic. It moves the result on by 7919 per call, so two
    // boxes made within one clock step still start from different values.
    static std::atomic<t_uint32> counter{0};
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    t_uint32 t = static_cast<t_uint32>(ts.tv_nsec / 16667) + static_cast<t_uint32>(ts.tv_sec) * 60u +
                 counter.fetch_add(1) * 7919u;
    // Keeps 30 bits and sets the lowest, giving 1 to 0x3fffffff: never 0, and always negative once
    // random_seed has negated it.
    return static_cast<t_int32>((t & 0x3fffffffu) | 1u);
}

void random_seed(t_random* x, t_atom_long n)
{
    // A given seed is clamped, then stored negated: 42 becomes -42. Zero asks for a varying start:
    // the clock value is run through ran1s once, and the negated result, not the clock value
    // itself, becomes the state. last is cleared either way, so nothing of the earlier sequence
    // remains in it.
    if (n != 0) {
        x->state = neg32(clamp32(n));
    } else {
        x->state = neg32(unique_tick());
        x->last = 0;
        ran1s(&x->state, x->table, &x->last);
        x->state = neg32(x->last);
    }
    x->last = 0;
}

void random_bang(t_random* x)
{
    ran1s(&x->state, x->table, &x->last);
    t_int64 v = x->last;
    t_int64 r = x->range;
    // Small ranges scale 15 bits of the draw: with r 10, a remainder of 16384 gives 163840 >> 15 =
    // 5, and the largest, 32766, gives 9, so r itself is not reached. Beyond 32766 that remainder
    // has too few distinct values to cover the range, so the modulo is taken instead.
    outlet_int(x->outlet, r > 32766 ? v % r : (r * (v % 32767)) >> 15);
}

void random_in1(t_random* x, t_atom_long n)
{
    // Ranges below 2, negative ones included, become 1, and every draw is then 0.
    x->range = n < 2 ? 1 : clamp32(n);
}

void random_assist(t_random*, void*, long m, long a, char* s)
{
    if (m != 1)
        assist_copy(s, " Random Number Output");
    else
        assist_copy(s, a == 0 ? " Causes Random Number Output" : " Set the Random Number Range");
}

void* random_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<t_random*>(object_alloc(s_random_class));
    if (!x)
        return nullptr;
    t_atom_long range = (argc > 0 && argv[0].a_type == A_LONG) ? argv[0].a_w.w_long : 0;
    t_atom_long seed = (argc > 1 && argv[1].a_type == A_LONG) ? argv[1].a_w.w_long : 0;
    x->range = range <= 0 ? 1 : clamp32(range);
    // The table must be cleared before random_seed, because a zero seed, which is also the
    // default, already runs the generator on it.
    std::memset(x->table, 0, sizeof x->table);
    random_seed(x, seed);
    intin(x, 1);
    x->outlet = outlet_new(x, "int");
    return x;
}

// --- change -------------------------------------------------------------------------------

t_class* s_change_class = nullptr;

// last keeps the type it arrived with, integer or float. nonzero always describes last, so the two
// must be updated together.
struct t_change {
    t_object ob;
    void* out_value;
    void* out_up;     // 1 on zero to non-zero
    void* out_down;   // 1 on non-zero to zero
    char mode;        // 0 pass, 1 report decreases, 2 report increases
    char nonzero;
    char fmode;
    t_atom last;
};

// NaN counts as non-zero, and -0.0 as zero.
bool atom_nonzero(const t_atom& a)
{
    return a.a_type == A_FLOAT ? a.a_w.w_float != 0.0 : a.a_w.w_long != 0;
}

double atom_dbl(const t_atom& a)
{
    return a.a_type == A_FLOAT ? a.a_w.w_float : static_cast<double>(a.a_w.w_long);
}

// -1, 0 or 1 for a below, equal to or above b.
int compare(const t_atom& a, const t_atom& b)
{
    // Two integers are compared as integers because doubles merge neighbours above 2^53:
    // 9007199254740993 would equal 9007199254740992. Mixed types are compared as doubles, so 1 and
    // 1.0 are equal.
    if (a.a_type == A_LONG && b.a_type == A_LONG)
        return a.a_w.w_long < b.a_w.w_long ? -1 : a.a_w.w_long > b.a_w.w_long ? 1 : 0;
    double x = atom_dbl(a), y = atom_dbl(b);
    return x < y ? -1 : x > y ? 1 : x == y ? 0 : 2;   // 2: unordered (NaN)
}

void change_input(t_change* x, const t_atom& v, bool output)
{
    // A NaN compares as 2, not 0, so it passes as a change every time, even after another NaN. It
    // matches neither 1 nor -1, so modes 1 and 2 send nothing from the value outlet for it.
    int c = compare(v, x->last);
    if (c == 0)
        return;
    // The old flag is saved and the new state stored before any output. An outlet call can lead
    // back into this box, and a repeat of the same number must then already find it in last and
    // stop.
    bool was = x->nonzero;
    x->last = v;
    x->nonzero = atom_nonzero(v);
    if (!output)
        return;
    // Outlets fire from right to left, the value last. The two transition outlets work in every
    // mode.
    if (was && !x->nonzero)
        outlet_int(x->out_down, 1);
    if (!was && x->nonzero)
        outlet_int(x->out_up, 1);
    // Modes 1 and 2 send a direction, not the number: in mode 2, going from 3 to 5 sends 1 and
    // going from 5 to 2 sends nothing; in mode 1 that second step sends -1.
    if (x->mode == 0) {
        if (v.a_type == A_FLOAT)
            outlet_float(x->out_value, v.a_w.w_float);
        else
            outlet_int(x->out_value, v.a_w.w_long);
    } else if (x->mode == 2 && c == 1) {
        outlet_int(x->out_value, 1);
    } else if (x->mode == 1 && c == -1) {
        outlet_int(x->out_value, -1);
    }
}

void change_int(t_change* x, t_atom_long n)
{
    t_atom a;
    // Stays an integer even in a float box, so it also leaves the value outlet as one.
    atom_setlong(&a, n);
    change_input(x, a, true);
}

void change_float(t_change* x, double f)
{
    t_atom a;
    // An integer box truncates before comparing: 0.7 after 0 is still 0 and gives no output.
    if (x->fmode)
        atom_setfloat(&a, f);
    else
        atom_setlong(&a, expr_trunc64(f));
    change_input(x, a, true);
}

void change_set(t_change* x, t_symbol*, long argc, t_atom* argv)
{
    // Moves the reference silently: after "set 5", an input of 5 gives nothing and a 0 reports a
    // fall to zero. The atom is stored as it comes, whatever fmode says, so "set 2.5" makes a
    // following 2 count as a decrease.
    if (argc > 0 && (argv[0].a_type == A_LONG || argv[0].a_type == A_FLOAT))
        change_input(x, argv[0], false);
}

char mode_of(t_symbol* s)
{
    if (s == gensym("+"))
        return 2;
    if (s == QOR_CSYM(dash))
        return 1;
    return 0;
}

void change_mode(t_change* x, t_symbol*, long argc, t_atom* argv)
{
    // "mode" without a symbol, or with one other than the two signs, returns to passing values.
    x->mode = (argc > 0 && argv[0].a_type == A_SYM) ? mode_of(argv[0].a_w.w_sym) : 0;
}

void change_assist(t_change*, void*, long m, long a, char* s)
{
    if (m == 1)
        assist_copy(s, " Repeated to Output if Number Changes");
    else if (a == 0)
        assist_copy(s, " Number if it Changes");
    else if (a == 1)
        assist_copy(s, " 1 for Logical Transition from 0 to Non-Zero");
    else
        assist_copy(s, " 1 for Logical Transition from Non-Zero to 0");
}

void* change_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<t_change*>(object_alloc(s_change_class));
    if (!x)
        return nullptr;
    // Index of the argument that may hold the sign, as the starting number is optional: "change 5
    // -" starts at 5 in mode 1, "change +" starts at 0 in mode 2.
    long next = 0;
    x->mode = 0;
    x->fmode = 0;
    if (argc > 0 && (argv[0].a_type == A_LONG || argv[0].a_type == A_FLOAT)) {
        x->last = argv[0];
        x->fmode = argv[0].a_type == A_FLOAT;
        x->nonzero = atom_nonzero(argv[0]);
        next = 1;
    } else {
        atom_setlong(&x->last, 0);
        x->nonzero = 0;
    }
    if (argc > next && argv[next].a_type == A_SYM)
        x->mode = mode_of(argv[next].a_w.w_sym);
    // Made from right to left, so the value outlet ends up as index 0, as change_assist expects.
    // It has no fixed type because it sends both integers and floats.
    x->out_down = outlet_new(x, "int");
    x->out_up = outlet_new(x, "int");
    x->out_value = outlet_new(x, nullptr);
    return x;
}

t_class* make(const char* name, method mnew, long size)
{
    // The null after mnew means no free routine. That suits these records, which allocate no
    // memory of their own; a box that gains some needs its own class_new call.
    return class_new(name, mnew, nullptr, size, nullptr, A_GIMME, 0);
}

}  // namespace

void absval_initclass(void)
{
    // Makes a repeated call harmless: the class is built and registered once. The pointer is
    // stored last, after registration, and abs_new allocates from it. The other set-up functions
    // below follow the same pattern.
    if (s_abs_class)
        return;
    t_class* c = make("abs", as_method(abs_new), sizeof(t_absval));
    qor::add_messages(c, {
        {"int", as_method(abs_int), {A_LONG}},
        {"float", as_method(abs_float), {A_FLOAT}},
        {"assist", as_method(abs_assist), {A_CANT}},
    });
    class_register(QOR_CSYM(box), c);
    s_abs_class = c;
}

void accum_initclass(void)
{
    if (s_accum_class)
        return;
    t_class* c = make("accum", as_method(accum_new), sizeof(t_accum));
    // in1, ft1 and in2 are the messages of the right-hand inlets; the names must match those that
    // accum_new's inlets send. Both in1 and ft1 are needed, since fmode decides which kind of
    // inlet is made.
    qor::add_messages(c, {
        {"bang", as_method(accum_bang), {}},
        {"int", as_method(accum_int), {A_LONG}},
        {"float", as_method(accum_float), {A_FLOAT}},
        {"in1", as_method(accum_in1), {A_LONG}},
        {"ft1", as_method(accum_ft1), {A_FLOAT}},
        {"in2", as_method(accum_in2), {A_FLOAT}},
        {"set", as_method(accum_set), {A_GIMME}},
        {"assist", as_method(accum_assist), {A_CANT}},
        {"inletinfo", as_method(stdinletinfo), {A_CANT}},
    });
    class_register(QOR_CSYM(box), c);
    s_accum_class = c;
}

void integer_initclass(void)
{
    if (s_integer_class)
        return;
    t_class* c = make("int", as_method(integer_new), sizeof(t_integer));
    // "set" shares integer_in1 with the right inlet: both store without output.
    qor::add_messages(c, {
        {"bang", as_method(integer_bang), {}},
        {"int", as_method(integer_int), {A_LONG}},
        {"float", as_method(integer_float), {A_FLOAT}},
        {"in1", as_method(integer_in1), {A_LONG}},
        {"set", as_method(integer_in1), {A_LONG}},
        {"send", as_method(integer_send), {A_GIMME}},
        {"assist", as_method(number_assist), {A_CANT}},
        {"inletinfo", as_method(stdinletinfo), {A_CANT}},
    });
    class_register(QOR_CSYM(box), c);
    // Lets a box typed as "i" be made from this same class.
    class_alias(c, gensym("i"));
    s_integer_class = c;
}

void float_initclass(void)
{
    if (s_real_class)
        return;
    t_class* c = make("float", as_method(real_new), sizeof(t_real));
    qor::add_messages(c, {
        {"bang", as_method(real_bang), {}},
        {"int", as_method(real_int), {A_LONG}},
        {"float", as_method(real_float), {A_FLOAT}},
        {"in1", as_method(real_in1), {A_FLOAT}},
        {"set", as_method(real_in1), {A_FLOAT}},
        {"send", as_method(real_send), {A_GIMME}},
        {"assist", as_method(number_assist), {A_CANT}},
        {"inletinfo", as_method(stdinletinfo), {A_CANT}},
    });
    class_register(QOR_CSYM(box), c);
    class_alias(c, gensym("f"));
    s_real_class = c;
}

void random_initclass(void)
{
    if (s_random_class)
        return;
    t_class* c = make("random", as_method(random_new), sizeof(t_random));
    qor::add_messages(c, {
        {"bang", as_method(random_bang), {}},
        {"in1", as_method(random_in1), {A_LONG}},
        {"seed", as_method(random_seed), {A_LONG}},
        {"assist", as_method(random_assist), {A_CANT}},
        {"inletinfo", as_method(stdinletinfo), {A_CANT}},
    });
    class_register(QOR_CSYM(box), c);
    s_random_class = c;
}

void change_initclass(void)
{
    if (s_change_class)
        return;
    t_class* c = make("change", as_method(change_new), sizeof(t_change));
    qor::add_messages(c, {
        {"int", as_method(change_int), {A_LONG}},
        {"float", as_method(change_float), {A_FLOAT}},
        {"set", as_method(change_set), {A_GIMME}},
        {"mode", as_method(change_mode), {A_GIMME}},
        {"assist", as_method(change_assist), {A_CANT}},
    });
    class_register(QOR_CSYM(box), c);
    s_change_class = c;
}
