// Ordering, swapping and capturing boxes: trigger, bangbang, swap and fswap,
// grab. Outlets are made rightmost first (each new outlet goes in front), and
// outputs leave from right to left.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/object/class_methods.h"
#include "core/object/count16.h"
#include "core/object/inletoutlet_internal.h"
#include "core/object/prelude.h"
#include "internals/builtins.h"
#include "internals/through.h"
#include "core/object/objectlayer.h"
#include "qor/qor_legacycalls.h"
#include "qor/qor_post.h"
#include "qor/qor_sysmem.h"

using qor::builtin::as_method;
using qor::builtin::box_being_made;

namespace {

// --- trigger ---------------------------------------------------------------------

enum : short {
    // Zero is also what the cleared item array holds before a kind is chosen. A TR_HASH item
    // settles its output for each message in trigger_out: a number goes out as that number,
    // anything else as a TR_SYM item would send it.
    TR_HASH = 0,
    TR_INTCONST = 1,
    TR_FLOATCONST = 2,
    TR_SYMCONST = 3,
    TR_INT = 5,
    TR_FLOAT = 6,
    TR_SYM = 7,
    TR_LIST = 8,
    TR_BANG = -1,
    TR_NONE = -2,   // an argument of another kind: no outlet
};

// One argument and its outlet. The atom is kept for the constant kinds, which send it, and for the
// assist text; out stays null for TR_NONE, which is how trigger_out knows to pass it over.
struct t_trigitem {
    short kind;
    t_atom value;
    void* out;
};

struct t_trigger {
    t_object ob;
    // An array of count items in argument order, owned by the object and released in trigger_free.
    long count;
    t_trigitem* items;
};

t_class* s_trigger_class = nullptr;

void* trigger_new(t_symbol*, long ac, t_atom* av)
{
    t_atom defaults[2];
    if (ac <= 0 || !av) {
        // Without arguments the box acts as if "i i" had been typed, giving two int outlets. The
        // stack atoms may go away afterwards because each item copies its atom.
        atom_setsym(defaults, gensym("i"));
        atom_setsym(defaults + 1, gensym("i"));
        ac = 2;
        av = defaults;
    }
    auto* x = static_cast<t_trigger*>(object_alloc(s_trigger_class));
    if (!x)
        return nullptr;
    x->items = reinterpret_cast<t_trigitem*>(sysmem_newptrclear(static_cast<t_ptr_int>(ac * sizeof(t_trigitem))));
    if (!x->items) {
        object_free(x);
        return nullptr;
    }
    x->count = ac;
    for (long i = 0; i < ac; ++i) {
        t_trigitem& it = x->items[i];
        it.value = av[i];
        switch (av[i].a_type) {
        case A_LONG:
            it.kind = TR_INTCONST;
            break;
        case A_FLOAT:
            it.kind = TR_FLOATCONST;
            break;
        case A_SYM: {
            const char* n = av[i].a_w.w_sym->s_name;
            // Just a single letter selects a kind: "b" becomes TR_BANG, while "bang" fails the
            // n[1] test and goes on to the ispound check and the constant symbols. The n[0] test
            // has to come first, since strchr also finds the terminating zero and would accept an
            // empty name.
            if (n[0] && !n[1] && std::strchr("iflsb", n[0])) {
                it.kind = n[0] == 'i'   ? TR_INT
                          : n[0] == 'f' ? TR_FLOAT
                          : n[0] == 'l' ? TR_LIST
                          : n[0] == 's' ? TR_SYM
                                        : TR_BANG;
            } else if (ispound(&av[i])) {
                it.kind = TR_HASH;
            } else {
                it.kind = TR_SYMCONST;
            }
            break;
        }
        default:
            it.kind = TR_NONE;   // no outlet; it outputs nothing
            break;
        }
    }
    // A second pass, because outlets are created in the opposite direction to the one in which the
    // arguments are read. After it, items[0] holds the leftmost outlet.
    for (long i = ac - 1; i >= 0; --i) {
        t_trigitem& it = x->items[i];
        const char* type = nullptr;
        switch (it.kind) {
        case TR_INTCONST:
        case TR_INT:
            type = "int";
            break;
        case TR_FLOATCONST:
        case TR_FLOAT:
            type = "float";
            break;
        case TR_BANG:
            type = "bang";
            break;
        case TR_SYMCONST:
            // A constant symbol normally names its outlet's type, so "set" makes a "set" outlet.
            // Names whose first three characters are "get" leave type null, as do the list, symbol
            // and hash kinds, so those outlets are made without a type name.
            if (std::strncmp(it.value.a_w.w_sym->s_name, "get", 3) != 0)
                type = it.value.a_w.w_sym->s_name;
            break;
        case TR_NONE:
            // The out pointer keeps the null it got from the cleared allocation.
            continue;
        default:
            break;
        }
        it.out = outlet_new(x, type);
    }
    return x;
}

void trigger_free(t_trigger* x)
{
    sysmem_freeptr(x->items);
    x->items = nullptr;
}

// One input reduced to what the items take from it.
struct TrigInput {
    // ival and fval are both filled for numeric input, so an int item and a float item can each
    // take its own form without converting. They stay 0 for bangs and messages. av is borrowed
    // from the caller and is valid just for the duration of the call.
    enum Kind { INT, FLOAT, BANG, ANYTHING, LIST } kind;
    t_atom_long ival = 0;
    double fval = 0;
    t_symbol* sel = nullptr;
    long ac = 0;
    t_atom* av = nullptr;
};

// Every input method ends here. Each item picks what it needs from the reduced input, so one
// message can leave as different types: float 3.7 into "t b i f" sends 3.7, then 3, then a bang.
void trigger_out(t_trigger* x, const TrigInput& in)
{
    static t_symbol* const s_list = QOR_CSYM(list);
    for (long i = x->count - 1; i >= 0; --i) {
        const t_trigitem& it = x->items[i];
        void* o = it.out;
        if (!o)
            continue;
        // A local copy, so that turning a hash item into TR_SYM below affects this message and not
        // the stored item.
        short kind = it.kind;
        if (kind == TR_HASH) {
            // A list led by a number is reduced to that number here: 3 4 5 sends the int 3 and the
            // rest is dropped. Reading first->a_type relies on trigger_list having refused empty
            // lists.
            const t_atom* first = in.kind == TrigInput::LIST ? in.av : nullptr;
            if (in.kind == TrigInput::INT || (first && first->a_type == A_LONG)) {
                outlet_int(o, in.ival);
                continue;
            }
            if (in.kind == TrigInput::FLOAT || (first && first->a_type == A_FLOAT)) {
                outlet_float(o, in.fval);
                continue;
            }
            kind = TR_SYM;
        }
        switch (kind) {
        case TR_INTCONST:
            outlet_int(o, it.value.a_w.w_long);
            break;
        case TR_FLOATCONST:
            outlet_float(o, it.value.a_w.w_float);
            break;
        case TR_SYMCONST:
            outlet_anything(o, it.value.a_w.w_sym, 0, nullptr);
            break;
        case TR_INT:
            // A bang, a message or a list starting with a symbol carries no number, so the default
            // 0 goes out here, and 0.0 for a float item.
            outlet_int(o, in.ival);
            break;
        case TR_FLOAT:
            outlet_float(o, in.fval);
            break;
        case TR_BANG:
            outlet_bang(o);
            break;
        case TR_LIST:
            switch (in.kind) {
            case TrigInput::INT:
                outlet_int(o, in.ival);
                break;
            case TrigInput::FLOAT:
                outlet_float(o, in.fval);
                break;
            case TrigInput::BANG:
                outlet_bang(o);
                break;
            case TrigInput::LIST:
                outlet_list(o, nullptr, static_cast<short>(in.ac), in.av);
                break;
            case TrigInput::ANYTHING:
                outlet_anything(o, in.sel, static_cast<short>(in.ac), in.av);
                break;
            }
            break;
        case TR_SYM:
            // a number has no selector: it passes as the number; a list
            // passes with its first symbol as selector, or as the list
            switch (in.kind) {
            case TrigInput::INT:
                outlet_int(o, in.ival);
                break;
            case TrigInput::FLOAT:
                outlet_float(o, in.fval);
                break;
            case TrigInput::BANG:
                // A symbol item passes a bang on as a message with the selector bang, not through
                // outlet_bang.
                outlet_anything(o, QOR_CSYM(bang), 0, nullptr);
                break;
            case TrigInput::LIST:
                // The list foo 1 2 leaves as selector foo with arguments 1 2, while 1 2 leaves as
                // selector list with both atoms. The first atom exists because trigger_list drops
                // empty lists.
                if (in.av[0].a_type == A_SYM)
                    outlet_anything(o, in.av[0].a_w.w_sym, static_cast<short>(in.ac - 1), in.av + 1);
                else
                    outlet_anything(o, s_list, static_cast<short>(in.ac), in.av);
                break;
            case TrigInput::ANYTHING:
                outlet_anything(o, in.sel, static_cast<short>(in.ac), in.av);
                break;
            }
            break;
        default:
            break;
        }
    }
}

void trigger_int(t_trigger* x, t_atom_long n)
{
    TrigInput in{TrigInput::INT};
    in.ival = n;
    in.fval = static_cast<double>(n);
    trigger_out(x, in);
}
void trigger_float(t_trigger* x, double f)
{
    TrigInput in{TrigInput::FLOAT};
    // The cast cuts toward zero: 3.7 gives 3 and -3.7 gives -3.
    in.ival = static_cast<t_atom_long>(f);
    in.fval = f;
    trigger_out(x, in);
}
void trigger_bang(t_trigger* x)
{
    TrigInput in{TrigInput::BANG};
    in.sel = QOR_CSYM(bang);
    trigger_out(x, in);
}
// The arguments are not searched for numbers: foo 5 makes an int item send 0, while list and
// symbol items pass the whole message on.
void trigger_anything(t_trigger* x, t_symbol* s, long ac, t_atom* av)
{
    TrigInput in{TrigInput::ANYTHING};
    in.sel = s;
    in.ac = ac;
    in.av = av;
    trigger_out(x, in);
}
// An empty list produces no output at all, not even from bang items. That check is also what
// allows trigger_out to read the first atom freely.
void trigger_list(t_trigger* x, t_symbol*, long ac, t_atom* av)
{
    if (ac <= 0 || !av)
        return;
    TrigInput in{TrigInput::LIST};
    in.ac = ac;
    in.av = av;
    // The first atom alone sets the numeric forms: the list 2.9 7 gives ival 2 and fval 2.9. Atoms
    // after it reach the outlets just through items that pass the list on.
    if (av[0].a_type == A_LONG) {
        in.ival = av[0].a_w.w_long;
        in.fval = static_cast<double>(in.ival);
    } else if (av[0].a_type == A_FLOAT) {
        in.fval = av[0].a_w.w_float;
        in.ival = static_cast<t_atom_long>(in.fval);
    } else if (av[0].a_type == A_SYM) {
        in.sel = av[0].a_w.w_sym;
    }
    trigger_out(x, in);
}

void trigger_assist(t_trigger* x, void*, long m, long a, char* s)
{
    if (m == 1) {
        std::snprintf(s, 512, "Message to be Fanned to Multiple Outputs");
        return;
    }
    if (a < 0 || a >= x->count)
        return;
    const t_trigitem& it = x->items[a];
    // A long symbol is cut to 255 characters here, which leaves room for the words around it
    // within the 512 bytes written to s.
    char text[256];
    switch (it.kind) {
    case TR_INTCONST:
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(it.value.a_w.w_long));
        break;
    case TR_FLOATCONST:
        std::snprintf(text, sizeof text, "%f", it.value.a_w.w_float);
        break;
    case TR_SYMCONST:
        std::snprintf(text, sizeof text, "%s", it.value.a_w.w_sym->s_name);
        break;
    case TR_INT:
        std::snprintf(text, sizeof text, "int");
        break;
    case TR_FLOAT:
        std::snprintf(text, sizeof text, "float");
        break;
    case TR_SYM:
        std::snprintf(text, sizeof text, "symbol");
        break;
    case TR_LIST:
        std::snprintf(text, sizeof text, "list");
        break;
    case TR_HASH:
        std::snprintf(text, sizeof text, "anything");
        break;
    default:
        std::snprintf(text, sizeof text, "bang");
        break;
    }
    // The order counts from the right: with three outlets, index 2 reads as 1 and index 0 as 3.
    std::snprintf(s, 512, "Output Order %ld (%s)", x->count - a, text);
}

// --- bangbang --------------------------------------------------------------------

struct t_bangbang {
    t_object ob;
    // Outlets by position from the left, count of them; the array is owned and released in
    // bangbang_free.
    void** outs;
    long count;
};

t_class* s_bangbang_class = nullptr;

void* bangbang_new(t_atom_long n)
{
    // Zero and negative counts become 2, and counts above 40 become 40, so the array always has at
    // least one outlet.
    if (n <= 0)
        n = 2;
    if (n > 40)
        n = 40;
    auto* x = static_cast<t_bangbang*>(object_alloc(s_bangbang_class));
    if (!x)
        return nullptr;
    x->outs = reinterpret_cast<void**>(sysmem_newptrclear(static_cast<t_ptr_int>(n * sizeof(void*))));
    if (!x->outs) {
        object_free(x);
        return nullptr;
    }
    x->count = n;
    for (long i = n - 1; i >= 0; --i)
        x->outs[i] = outlet_new(x, "bang");
    return x;
}

void bangbang_free(t_bangbang* x)
{
    sysmem_freeptr(x->outs);
    x->outs = nullptr;
}

void bangbang_bang(t_bangbang* x)
{
    for (long i = x->count - 1; i >= 0; --i)
        outlet_bang(x->outs[i]);
}
void bangbang_int(t_bangbang* x, t_atom_long)
{
    bangbang_bang(x);
}
void bangbang_float(t_bangbang* x, double)
{
    bangbang_bang(x);
}
// The selector and arguments are ignored; whatever arrives serves just as a trigger for
// bangbang_bang.
void bangbang_anything(t_bangbang* x, t_symbol*, long, t_atom*)
{
    bangbang_bang(x);
}

void bangbang_assist(t_bangbang* x, void*, long m, long a, char* s)
{
    // With a single outlet, index 0 is also count - 1, and the order of the tests makes it read as
    // the first bang.
    if (m == 1)
        std::snprintf(s, 512, "Any Message, Repeated as One or More bangs");
    else if (a == x->count - 1)
        std::snprintf(s, 512, "First bang Output");
    else if (a == 0)
        std::snprintf(s, 512, "Last bang Output");
    else
        std::snprintf(s, 512, "bang Output After Right Outlet");
}

// --- swap and fswap ----------------------------------------------------------------

struct t_swap {
    t_object ob;
    // The left input is stored in both forms, and left_isfloat picks the one swap_bang sends. For
    // the right side just the form matching right_isfloat is kept up to date. Both flags are fixed
    // at creation.
    double left_f;
    t_atom_long left_i;
    double right_f;
    t_atom_long right_i;
    // The outlets are crossed: right_out carries the value from the left inlet, left_out the one
    // from the right inlet.
    void* right_out;
    void* left_out;
    short left_isfloat;
    short right_isfloat;
};

t_class* s_swap_class = nullptr;
t_class* s_fswap_class = nullptr;

// Shared constructor of both classes; left_float is the sole difference between them. The right
// side takes its type from the argument in either case. Fields not set here, such as right_isfloat
// for an int argument, count on object_alloc returning cleared memory.
void* swap_make(t_class* c, bool left_float, long ac, t_atom* av)
{
    if (ac > 1)
        object_warn(box_being_made(), "swap: too many arguments");
    auto* x = static_cast<t_swap*>(object_alloc(c));
    if (!x)
        return nullptr;
    x->left_isfloat = left_float ? 1 : 0;
    if (ac > 0 && av && av[0].a_type == A_FLOAT) {
        x->right_isfloat = 1;
        x->right_f = av[0].a_w.w_float;
    } else if (ac > 0 && av) {
        x->right_i = atom_getlong(av);
    }
    // The kind of inlet decides which message arrives: floatin delivers ft1 to swap_ft1, intin
    // delivers in1 to swap_in1. It must agree with right_isfloat, since each of those methods
    // updates just one of the two stored forms.
    if (x->right_isfloat)
        floatin(x, 1);
    else
        intin(x, 1);
    const char* rtype = x->right_isfloat ? "float" : "int";
    // The right outlet is typed float when either side is float. So "swap 3" has two int outlets,
    // "swap 2.5" two float outlets, and "fswap 3" a float outlet on the right and an int outlet on
    // the left.
    x->right_out = outlet_new(x, left_float ? "float" : (x->right_isfloat ? "float" : "int"));
    x->left_out = outlet_new(x, rtype);
    return x;
}

void* swap_new(t_symbol*, long ac, t_atom* av)
{
    return swap_make(s_swap_class, false, ac, av);
}
void* fswap_new(t_symbol*, long ac, t_atom* av)
{
    return swap_make(s_fswap_class, true, ac, av);
}

// Sends the stored pair without changing it. The right value is read after the first output has
// returned, so a patch that sets the right inlet from the right outlet changes what leaves on the
// left.
void swap_bang(t_swap* x)
{
    if (x->left_isfloat)
        outlet_float(x->right_out, x->left_f);
    else
        outlet_int(x->right_out, x->left_i);
    if (x->right_isfloat)
        outlet_float(x->left_out, x->right_f);
    else
        outlet_int(x->left_out, x->right_i);
}
void swap_int(t_swap* x, t_atom_long n)
{
    x->left_i = n;
    x->left_f = static_cast<double>(n);
    swap_bang(x);
}
void swap_float(t_swap* x, double f)
{
    // Keeps the truncated form for swap and the exact one for fswap: 2.9 leaves swap as 2 and
    // fswap as 2.9.
    x->left_i = static_cast<t_atom_long>(f);
    x->left_f = f;
    swap_bang(x);
}
// Stores without output; the value leaves with the next message to the left inlet.
void swap_in1(t_swap* x, t_atom_long n)
{
    x->right_i = n;
}
void swap_ft1(t_swap* x, double f)
{
    x->right_f = f;
}

void swap_assist(t_swap*, void*, long m, long a, char* s)
{
    if (m == 1)
        std::snprintf(s, 512, a == 0 ? " Sets Value for Right Outlet, Causes Output" : " Sets Value for Left Outlet");
    else
        std::snprintf(s, 512, a == 0 ? " Value From Right Inlet" : " Value From Left Inlet");
}

// --- grab ------------------------------------------------------------------------

struct t_grab {
    t_object ob;
    t_symbol* name;
    // Made just when no name was given. Its presence selects the route in grab_send, ahead of any
    // name.
    void* connect_out;
    // Number of result outlets, from 1 to 60, and so also the index of the connect outlet when
    // there is one.
    long results;
    t_scheduler* sched;
};

t_class* s_grab_class = nullptr;

void* grab_new(t_symbol*, long ac, t_atom* av)
{
    t_atom_long n = 1;
    t_symbol* name = nullptr;
    // A count is accepted in first place only, a name in either of the first two: "grab 2 foo"
    // gives two results from foo, whereas "grab foo 2" ignores the 2 and keeps one.
    for (long i = 0; i < ac && i < 2; ++i) {
        if (av[i].a_type == A_LONG && i == 0)
            n = av[i].a_w.w_long;
        else if (av[i].a_type == A_SYM)
            name = av[i].a_w.w_sym;
    }
    if (n <= 0)
        n = 1;
    if (n > 60)
        n = 60;   // the most outlets a substitution carries
    auto* x = static_cast<t_grab*>(object_alloc(s_grab_class));
    if (!x)
        return nullptr;
    x->name = name;
    x->results = n;
    // Created before the result outlets so that it ends up to their right, where grab_assist
    // expects it.
    if (!name)
        x->connect_out = outlet_new(x, nullptr);
    // The pointers are not kept, as grab_send looks up the leftmost outlet by index.
    for (long i = 0; i < n; ++i)
        outlet_new(x, nullptr);
    x->sched = scheduler_fromobject(&x->ob);
    return x;
}

// Sends the message by one of three routes: through the connect outlet, through a named bus, or
// straight to another object bound to the name. Each route is handed the leftmost result outlet
// along with the message.
void grab_send(t_grab* x, t_symbol* s, long ac, t_atom* av)
{
    // The calls below take the count as a short, so the long count is clamped first.
    short n = qor::clamp_count16(ac);
    t_outlet* first = outlet_nth(&x->ob, 0);
    if (x->connect_out) {
        outlet_substmess(x->connect_out, first, s, n, av);
        return;
    }
    if (!x->name)
        return;
    // The binding is looked up for every message, so an object bound after this box was made is
    // still found. A name with nothing bound to it drops the message silently.
    void* bound = x->name->s_thing;
    if (!bound)
        return;
    // A bus record is not itself the target; its receivers hang on its outlet. The class must be
    // checked before the cast, since any kind of object may be bound to the name.
    if (object_class(bound) == through_class()) {
        auto* bus = static_cast<t_through*>(bound);
        // Prefers the group belonging to the scheduler recorded at creation, and falls back to the
        // main record's outlet when that scheduler has no group.
        t_through* group = through_findpeer(bus, x->sched);
        outlet_fanmess((group ? group : bus)->t_outlet, first, s, n, av);
        return;
    }
    substmess(static_cast<t_object*>(bound), nullptr, first, s, n, av);
}

using grab_typed = qor::builtin::typed_entries<t_grab, grab_send>;
void grab_anything(t_grab* x, t_symbol* s, long ac, t_atom* av)
{
    grab_send(x, s, ac, av);
}
// Takes effect with the next message. A box created without a name goes on using its connect
// outlet, because grab_send tests that first.
void grab_set(t_grab* x, t_symbol* s)
{
    x->name = s;
}

void grab_assist(t_grab* x, void*, long m, long a, char* s)
{
    if (m == 1)
        std::snprintf(s, 512, "Message to Send to Object");
    else if (x->connect_out && a == x->results)
        std::snprintf(s, 512, "Connect to Object That Will Receive Message");
    else
        std::snprintf(s, 512, "Result of Remote Message");
}

}  // namespace

QOR_BEGIN_C

void trigger_initclass(void)
{
    if (s_trigger_class)
        return;
    t_class* c = class_new("trigger", as_method(trigger_new), as_method(trigger_free), sizeof(t_trigger), nullptr,
                           A_GIMME, 0);
    qor::add_messages(c, {
        {"int", as_method(trigger_int), {A_LONG}},
        {"float", as_method(trigger_float), {A_FLOAT}},
        {"list", as_method(trigger_list), {A_GIMME}},
        {"bang", as_method(trigger_bang), {}},
        {"anything", as_method(trigger_anything), {A_GIMME}},
        {"assist", as_method(trigger_assist), {A_CANT}},
    });
    class_register(QOR_CSYM(box), c);
    class_alias(c, QOR_CSYM(t));
    s_trigger_class = c;
}

void bangbang_initclass(void)
{
    if (s_bangbang_class)
        return;
    // A_DEFLONG supplies 0 when no argument is typed, which bangbang_new turns into two outlets.
    t_class* c = class_new("bangbang", as_method(bangbang_new), as_method(bangbang_free), sizeof(t_bangbang),
                           nullptr, A_DEFLONG, 0);
    qor::add_messages(c, {
        {"int", as_method(bangbang_int), {A_LONG}},
        {"bang", as_method(bangbang_bang), {}},
        {"float", as_method(bangbang_float), {A_FLOAT}},
        {"anything", as_method(bangbang_anything), {A_GIMME}},
        {"assist", as_method(bangbang_assist), {A_CANT}},
    });
    class_register(QOR_CSYM(box), c);
    class_alias(c, gensym("b"));
    s_bangbang_class = c;
}

void swap_initclass(void)
{
    // One test covers both classes, as a single call registers the pair.
    if (s_swap_class)
        return;
    // Both classes share the struct and all message methods; they differ just in name and
    // constructor. No free method is given because swap_make allocates nothing beyond the object
    // and its inlets and outlets.
    for (int i = 0; i < 2; ++i) {
        t_class* c = class_new(i ? "fswap" : "swap", i ? as_method(fswap_new) : as_method(swap_new), nullptr,
                               sizeof(t_swap), nullptr, A_GIMME, 0);
        // in1 and ft1 are both registered although an instance has just one of those inlets, since
        // the choice is made per object in swap_make.
        qor::add_messages(c, {
            {"bang", as_method(swap_bang), {}},
            {"int", as_method(swap_int), {A_LONG}},
            {"float", as_method(swap_float), {A_FLOAT}},
            {"in1", as_method(swap_in1), {A_LONG}},
            {"ft1", as_method(swap_ft1), {A_FLOAT}},
            {"assist", as_method(swap_assist), {A_CANT}},
            {"inletinfo", as_method(stdinletinfo), {A_CANT}},
        });
        class_register(QOR_CSYM(box), c);
        (i ? s_fswap_class : s_swap_class) = c;
    }
}

void grab_initclass(void)
{
    if (s_grab_class)
        return;
    // The bus class is set up first because grab_send compares bound objects against it.
    through_initclass();
    t_class* c = class_new("grab", as_method(grab_new), nullptr, sizeof(t_grab), nullptr, A_GIMME, 0);
    qor::add_messages(c, {
        {"bang", as_method(grab_typed::bang), {}},
        {"int", as_method(grab_typed::integer), {A_LONG}},
        {"float", as_method(grab_typed::real), {A_FLOAT}},
        {"set", as_method(grab_set), {A_SYM}},
        {"list", as_method(grab_typed::list), {A_GIMME}},
        {"anything", as_method(grab_anything), {A_GIMME}},
        {"assist", as_method(grab_assist), {A_CANT}},
    });
    class_register(QOR_CSYM(box), c);
    s_grab_class = c;
}

QOR_END_C
