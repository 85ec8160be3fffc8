// Matching and gating boxes: route and routepass, messfilt, select, gate and
// switch. Outlets are made rightmost first; outlet k counts from the left.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/object/class_methods.h"
#include "core/object/count16.h"
#include "core/object/prelude.h"
#include "internals/builtins.h"
#include "qor/qor_class.h"
#include "qor/qor_legacycalls.h"
#include "qor/qor_object.h"
#include "qor/qor_sysmem.h"

using qor::builtin::as_method;
using qor::builtin::atom_text;
using qor::builtin::emit_args;

namespace {

// --- route -----------------------------------------------------------------------

struct t_routeitem {
    // Can be replaced at run time, type included, by a message to the item's own right inlet.
    t_atom match;
    void* out;
};

struct t_route {
    t_object ob;
    // Rightmost outlet, for input that matches no item.
    void* nomatch;
    // Number of items, at least 1. There are as many proxies, and one outlet more.
    long count;
    long inletnum;
    void** proxies;
    t_routeitem* items;
    // 1 for routepass, which sends the whole message where route strips the part that matched.
    char pass;
};

t_class* s_route_class = nullptr;
t_class* s_routepass_class = nullptr;

// Makes both classes, which differ only in the pass flag. Without arguments the box gets a single
// item, the int 0.
void* route_make(t_class* c, bool pass, long ac, t_atom* av)
{
    t_atom zero;
    if (ac <= 0 || !av) {
        atom_setlong(&zero, 0);
        ac = 1;
        av = &zero;
    }
    auto* x = static_cast<t_route*>(object_alloc(c));
    if (!x)
        return nullptr;
    x->pass = pass ? 1 : 0;
    x->items = reinterpret_cast<t_routeitem*>(sysmem_newptrclear(static_cast<t_ptr_int>(ac * sizeof(t_routeitem))));
    if (!x->items) {
        object_free(x);
        return nullptr;
    }
    x->count = ac;
    x->proxies = qor::builtin::make_proxies(&x->ob, ac, &x->inletnum);
    // Made before the item outlets, so it ends up to their right. "route 1 foo" has outlet 0 for
    // 1, outlet 1 for foo and outlet 2 for the rest.
    x->nomatch = outlet_new(x, nullptr);
    for (long i = ac - 1; i >= 0; --i) {
        // The atom is copied, as av may point to the local default above.
        x->items[i].match = av[i];
        x->items[i].out = outlet_new(x, nullptr);
    }
    return x;
}

void* route_new(t_symbol*, long ac, t_atom* av)
{
    return route_make(s_route_class, false, ac, av);
}
void* routepass_new(t_symbol*, long ac, t_atom* av)
{
    return route_make(s_routepass_class, true, ac, av);
}

void route_free(t_route* x)
{
    // Needs count to know how many proxies there are.
    qor::builtin::free_proxies(x->proxies, x->count);
    x->proxies = nullptr;
    sysmem_freeptr(x->items);
    x->items = nullptr;
}

// Item of the right inlet the current message came through, or null.
t_atom* route_target(t_route* x)
{
    // Inlet 0 is the left one, whose input is routed. Inlet k above 0 belongs to item k - 1, so
    // inlet 2 gives items[1]. The methods test this first and return after setting the item.
    long in = proxy_getinlet(&x->ob);
    if (in <= 0 || in > x->count)
        return nullptr;
    return &x->items[in - 1].match;
}

// Routes an int. An item that is the symbol int takes any number and passes it on; an int item
// takes only its own value and gives a bang, or the number in routepass. With items 5 and int, 5
// gives a bang on outlet 0 and 5 on outlet 1.
void route_int(t_route* x, t_atom_long n)
{
    if (t_atom* item = route_target(x)) {
        atom_setlong(item, n);
        return;
    }
    static t_symbol* const s_int = QOR_CSYM(int);
    bool matched = false;
    // The loop goes on after a match, so duplicate items all fire, from left to right.
    for (long i = 0; i < x->count; ++i) {
        const t_atom& m = x->items[i].match;
        if (m.a_type == A_SYM && m.a_w.w_sym == s_int) {
            outlet_int(x->items[i].out, n);
            matched = true;
        } else if (m.a_type == A_LONG && m.a_w.w_long == n) {
            if (x->pass)
                outlet_int(x->items[i].out, n);
            else
                outlet_bang(x->items[i].out);
            matched = true;
        }
    }
    // The last outlet fires only when no item matched, after the whole list has been tried.
    if (!matched)
        outlet_int(x->nomatch, n);
}

// As route_int, with float items and the symbol float. The comparison is exact, so 0.5 matches an
// item 0.5 but 0.50001 doesn't.
void route_float(t_route* x, double f)
{
    if (t_atom* item = route_target(x)) {
        atom_setfloat(item, f);
        return;
    }
    static t_symbol* const s_float = QOR_CSYM(float);
    bool matched = false;
    for (long i = 0; i < x->count; ++i) {
        const t_atom& m = x->items[i].match;
        if (m.a_type == A_SYM && m.a_w.w_sym == s_float) {
            outlet_float(x->items[i].out, f);
            matched = true;
        } else if (m.a_type == A_FLOAT && m.a_w.w_float == f) {
            if (x->pass)
                outlet_float(x->items[i].out, f);
            else
                outlet_bang(x->items[i].out);
            matched = true;
        }
    }
    if (!matched)
        outlet_float(x->nomatch, f);
}

// Routes a message by its selector, compared with the symbol items only. With an item foo, "foo 1
// 2" leaves route as 1 2 and routepass as foo 1 2.
void route_anything(t_route* x, t_symbol* s, long ac, t_atom* av)
{
    if (t_atom* item = route_target(x)) {
        // "symbol foo" sets the item to foo, as an int or a float sets it to its number
        if (s == QOR_CSYM(symbol) && ac >= 1 && av && av[0].a_type == A_SYM)
            atom_setsym(item, av[0].a_w.w_sym);
        else
            atom_setsym(item, s);
        return;
    }
    static t_symbol* const s_bang = QOR_CSYM(bang);
    bool matched = false;
    for (long i = 0; i < x->count; ++i) {
        const t_atom& m = x->items[i].match;
        if (m.a_type != A_SYM || m.a_w.w_sym != s)
            continue;
        matched = true;
        if (x->pass) {
            // A bare bang goes out as a real bang, not as a message that happens to be named bang.
            if (s == s_bang && ac == 0)
                outlet_bang(x->items[i].out);
            else
                outlet_anything(x->items[i].out, s, qor::clamp_count16(ac), av);
        } else {
            // The selector has done its work, so route sends only what follows it.
            emit_args(x->items[i].out, ac, av);
        }
    }
    if (!matched) {
        if (s == s_bang && ac == 0)
            outlet_bang(x->nomatch);
        else
            outlet_anything(x->nomatch, s, qor::clamp_count16(ac), av);
    }
}

void route_bang(t_route* x)
{
    // Going through the general method lets an item bang match, and a bang in a right inlet sets
    // that item to the symbol bang.
    route_anything(x, QOR_CSYM(bang), 0, nullptr);
}

// Routes a list by its first atom. Route sends the remaining atoms and routepass the whole list,
// so with an item 1 the list 1 2 3 leaves route as 2 3.
void route_list(t_route* x, t_symbol*, long ac, t_atom* av)
{
    if (ac <= 0 || !av)
        return;
    if (t_atom* item = route_target(x)) {
        *item = av[0];
        return;
    }
    static t_symbol* const s_list = QOR_CSYM(list);
    const t_atom& first = av[0];
    // Only a list that starts with a number can match an item that is the symbol list.
    const bool number = first.a_type == A_LONG || first.a_type == A_FLOAT;
    bool matched = false;
    for (long i = 0; i < x->count; ++i) {
        const t_atom& m = x->items[i].match;
        // selector marks a match on the symbol list: no atom was used up by it, so the list must
        // go out whole even from route.
        bool hit = false, selector = false;
        if (m.a_type == A_LONG) {
            // An int and a float are compared after the int is rounded to single precision. An
            // item 16777217 becomes 16777216, so the float 16777216 matches it, while the int
            // 16777216 does not.
            hit = (first.a_type == A_LONG && first.a_w.w_long == m.a_w.w_long) ||
                  (first.a_type == A_FLOAT &&
                   first.a_w.w_float == static_cast<double>(static_cast<float>(m.a_w.w_long)));
        } else if (m.a_type == A_FLOAT) {
            // The same mixed comparison with the sides swapped: here the incoming int is rounded
            // and the float item is taken as it is.
            hit = (first.a_type == A_FLOAT && first.a_w.w_float == m.a_w.w_float) ||
                  (first.a_type == A_LONG &&
                   static_cast<double>(static_cast<float>(first.a_w.w_long)) == m.a_w.w_float);
        } else if (m.a_type == A_SYM) {
            // Any other symbol item is compared with a symbol in first place.
            if (m.a_w.w_sym == s_list)
                hit = selector = number;
            else
                hit = first.a_type == A_SYM && first.a_w.w_sym == m.a_w.w_sym;
        }
        if (!hit)
            continue;
        // As in the other methods, every matching item fires before the last outlet is considered.
        matched = true;
        void* o = x->items[i].out;
        if (x->pass || selector)
            outlet_list(o, nullptr, qor::clamp_count16(ac), av);
        else
            emit_args(o, ac - 1, av + 1);
    }
    if (!matched)
        outlet_list(x->nomatch, nullptr, qor::clamp_count16(ac), av);
}

void route_helpname(t_route* x, char* s)
{
    // Both classes share this method, so the flag tells which name to give.
    std::strcpy(s, x->pass ? "routepass" : "route");
}

void route_assist(t_route* x, void*, long m, long a, char* s)
{
    char item[256];
    if (m == 1) {
        if (a == 0) {
            std::snprintf(s, 512, "Number or list to be Routed");
        } else if (a <= x->count) {
            // Shows the item as it is now, not the argument the box was made with. Inlet a edits
            // item a - 1, while outlet a below belongs to item a.
            atom_text(&x->items[a - 1].match, item, sizeof item);
            std::snprintf(s, 512, "Change Selector for Match %s", item);
        }
        return;
    }
    if (a < x->count) {
        atom_text(&x->items[a].match, item, sizeof item);
        std::snprintf(s, 512, "Outputs if Input Matches %s", item);
    } else {
        std::snprintf(s, 512, "Input if Input Doesn't Match");
    }
}

// --- messfilt --------------------------------------------------------------------

struct t_messfiltitem {
    void* out;
    t_symbol* sel;   // null for an argument that is not a symbol: never matches
};

struct t_messfilt {
    t_object ob;
    long count;
    void* nomatch;
    // The array is part of the object, so no free method is needed; this is also why the
    // constructor stops at ten items.
    t_messfiltitem items[10];
};

t_class* s_messfilt_class = nullptr;

void* messfilt_new(t_symbol*, long ac, t_atom* av)
{
    auto* x = static_cast<t_messfilt*>(object_alloc(s_messfilt_class));
    if (!x)
        return nullptr;
    // Arguments past the tenth are ignored and get no outlet.
    if (ac > 10)
        ac = 10;
    // Without arguments there are no items, and everything leaves through the one remaining
    // outlet.
    if (ac < 0 || !av)
        ac = 0;
    x->count = ac;
    x->nomatch = outlet_new(x, nullptr);
    // An argument that isn't a symbol still gets its outlet, so outlet numbers keep following the
    // argument positions.
    for (long i = ac - 1; i >= 0; --i) {
        x->items[i].sel = av[i].a_type == A_SYM ? av[i].a_w.w_sym : nullptr;
        x->items[i].out = outlet_new(x, nullptr);
    }
    return x;
}

// Filters by selector. With items foo and int, "foo 1 2" sends 1 2 from outlet 0, and the int 5
// sends 5 from outlet 1.
void messfilt_anything(t_messfilt* x, t_symbol* s, long ac, t_atom* av)
{
    static t_symbol* const s_bang = QOR_CSYM(bang);
    static t_symbol* const s_int = QOR_CSYM(int);
    static t_symbol* const s_float = QOR_CSYM(float);
    static t_symbol* const s_list = QOR_CSYM(list);
    // For these four the selector is only the type of the data, so a match sends the message as it
    // came. Any other selector is stripped.
    const bool plain = s == s_bang || s == s_int || s == s_float || s == s_list;
    bool matched = false;
    // Duplicate items all fire here too, but from right to left, the other way round from route.
    for (long i = x->count - 1; i >= 0; --i) {
        if (x->items[i].sel != s)
            continue;
        matched = true;
        if (plain)
            qor::builtin::emit(x->items[i].out, s, ac, av);
        else
            emit_args(x->items[i].out, ac, av);
    }
    if (!matched)
        qor::builtin::emit(x->nomatch, s, ac, av);
}

using messfilt_typed = qor::builtin::typed_entries<t_messfilt, messfilt_anything>;

void messfilt_assist(t_messfilt* x, void*, long m, long a, char* s)
{
    if (m == 1)
        std::snprintf(s, 512, "Input Message if Message Doesn\u2019t Match");
    else if (a >= x->count)
        std::snprintf(s, 512, "Message to be Routed");
    else
        std::snprintf(s, 512, "Message Arguments if Message is %s", x->items[a].sel ? x->items[a].sel->s_name : "?");
}

// --- select ----------------------------------------------------------------------

struct t_select {
    t_object ob;
    void* nomatch;
    long inletnum;
    void** proxies;
    void** outs;
    t_atom* items;
    long count;
    // Once set, float items also match when only their whole parts agree, and a list of two or
    // more atoms replaces the first item. It is set when the box has no arguments or a right inlet
    // gets a number, and is never cleared.
    char loose;
};

t_class* s_select_class = nullptr;

void* select_new(t_symbol*, long ac, t_atom* av)
{
    bool loose = false;
    t_atom zero;
    if (ac <= 0 || !av) {
        atom_setlong(&zero, 0);
        ac = 1;
        av = &zero;
        // Having only the default item, such a box is meant to be set while it runs, so it starts
        // loose.
        loose = true;
    }
    auto* x = static_cast<t_select*>(object_alloc(s_select_class));
    if (!x)
        return nullptr;
    x->loose = loose ? 1 : 0;
    x->items = reinterpret_cast<t_atom*>(sysmem_newptrclear(static_cast<t_ptr_int>(ac * sizeof(t_atom))));
    x->outs = reinterpret_cast<void**>(sysmem_newptrclear(static_cast<t_ptr_int>(ac * sizeof(void*))));
    if (!x->items || !x->outs) {
        object_free(x);
        return nullptr;
    }
    x->count = ac;
    std::memcpy(x->items, av, static_cast<size_t>(ac) * sizeof(t_atom));
    x->proxies = qor::builtin::make_proxies(&x->ob, ac, &x->inletnum);
    x->nomatch = outlet_new(x, nullptr);
    // Item outlets carry bangs only; the value itself leaves through nomatch when nothing matched.
    for (long i = ac - 1; i >= 0; --i)
        x->outs[i] = outlet_new(x, "bang");
    return x;
}

void select_free(t_select* x)
{
    // The proxies go while count and the object are still intact.
    qor::builtin::free_proxies(x->proxies, x->count);
    x->proxies = nullptr;
    sysmem_freeptr(x->items);
    sysmem_freeptr(x->outs);
    x->items = nullptr;
    x->outs = nullptr;
}

// Same rule as route_target: null for the left inlet, otherwise the item the message should
// replace.
t_atom* select_target(t_select* x)
{
    long in = proxy_getinlet(&x->ob);
    if (in <= 0 || in > x->count)
        return nullptr;
    return &x->items[in - 1];
}

// Bangs the outlet of the first matching item and stops, so unlike in route a duplicate further
// right never fires. In a loose box an item 2.7 matches the int 2, since its fraction is cut off.
bool select_matchint(t_select* x, t_atom_long n)
{
    for (long i = 0; i < x->count; ++i) {
        const t_atom& m = x->items[i];
        if ((m.a_type == A_LONG && m.a_w.w_long == n) ||
            (x->loose && m.a_type == A_FLOAT && static_cast<t_atom_long>(m.a_w.w_float) == n)) {
            outlet_bang(x->outs[i]);
            return true;
        }
    }
    return false;
}

// An int item matches a float with the same whole part even when the box isn't loose: 3.9 matches
// an item 3. A float item needs the exact value unless the box is loose, when 3.9 also matches
// 3.2.
bool select_matchfloat(t_select* x, double f)
{
    const auto t = static_cast<t_atom_long>(f);
    for (long i = 0; i < x->count; ++i) {
        const t_atom& m = x->items[i];
        if ((m.a_type == A_LONG && m.a_w.w_long == t) || (m.a_type == A_FLOAT && m.a_w.w_float == f) ||
            (x->loose && m.a_type == A_FLOAT && static_cast<t_atom_long>(m.a_w.w_float) == t)) {
            outlet_bang(x->outs[i]);
            return true;
        }
    }
    return false;
}

// Selectors and plain symbols are both tested here. Looseness plays no part in it.
bool select_matchsym(t_select* x, t_symbol* s)
{
    for (long i = 0; i < x->count; ++i) {
        const t_atom& m = x->items[i];
        if (m.a_type == A_SYM && m.a_w.w_sym == s) {
            outlet_bang(x->outs[i]);
            return true;
        }
    }
    return false;
}

void select_int(t_select* x, t_atom_long n)
{
    if (t_atom* item = select_target(x)) {
        atom_setlong(item, n);
        // A number set by hand makes the whole box loose, not just this item.
        x->loose = 1;
        return;
    }
    if (!select_matchint(x, n))
        outlet_int(x->nomatch, n);
}

// Sets the first item without making the box loose. The item is there in every box, as the
// constructor makes at least one.
void select_in1(t_select* x, t_atom_long n)
{
    atom_setlong(&x->items[0], n);
}

void select_float(t_select* x, double f)
{
    if (t_atom* item = select_target(x)) {
        atom_setfloat(item, f);
        x->loose = 1;
        return;
    }
    if (!select_matchfloat(x, f))
        outlet_float(x->nomatch, f);
}

void select_symbol(t_select* x, t_symbol* s)
{
    if (!s)
        s = QOR_CSYM(empty);
    // Setting a symbol leaves loose as it was, unlike setting a number.
    if (t_atom* item = select_target(x)) {
        atom_setsym(item, s);
        return;
    }
    if (!select_matchsym(x, s)) {
        t_atom a;
        atom_setsym(&a, s);
        outlet_anything(x->nomatch, QOR_CSYM(symbol), 1, &a);
    }
}

void select_bang(t_select* x)
{
    // A bang is tested as the symbol bang, so an item of that name matches it.
    select_symbol(x, QOR_CSYM(bang));
}

void select_anything(t_select* x, t_symbol* s, long ac, t_atom* av)
{
    if (t_atom* item = select_target(x)) {
        atom_setsym(item, s);
        return;
    }
    // Only the selector is tested. A match drops the arguments, and a message that doesn't match
    // goes out complete.
    if (!select_matchsym(x, s))
        outlet_anything(x->nomatch, s, qor::clamp_count16(ac), av);
}

void select_list(t_select* x, t_symbol*, long ac, t_atom* av)
{
    if (ac <= 0 || !av)
        return;
    if (proxy_getinlet(&x->ob) > 0) {   // a list sets an item by its first atom
        // These methods look at the inlet again themselves, so they set the item instead of
        // testing the value.
        if (av[0].a_type == A_LONG)
            select_int(x, av[0].a_w.w_long);
        else if (av[0].a_type == A_FLOAT)
            select_float(x, av[0].a_w.w_float);
        else if (av[0].a_type == A_SYM)
            select_symbol(x, av[0].a_w.w_sym);
        return;
    }
    // the second atom, when there is one, sets the first item
    if (x->loose && ac >= 2)
        x->items[0] = av[1];
    // Only the first atom is tested. A loose box has already taken the second one as its item, so
    // the list 5 5 matches at once.
    switch (av[0].a_type) {
    case A_LONG:
        select_int(x, av[0].a_w.w_long);
        break;
    case A_FLOAT:
        select_float(x, av[0].a_w.w_float);
        break;
    case A_SYM:
        select_symbol(x, av[0].a_w.w_sym);
        break;
    default:
        break;
    }
}

void select_assist(t_select* x, void*, long m, long a, char* s)
{
    char item[256];
    if (m == 1) {
        if (a == 0) {
            std::snprintf(s, 512, "Value to be Tested");
        } else if (a <= x->count) {
            atom_text(&x->items[a - 1], item, sizeof item);
            std::snprintf(s, 512, "Set Value (%s) to Match", item);
        }
        return;
    }
    if (a < x->count) {
        atom_text(&x->items[a], item, sizeof item);
        std::snprintf(s, 512, "bang if Input Matches %s", item);
    } else {
        std::snprintf(s, 512, "Input if Input Doesn't Match");
    }
}

// --- gate ------------------------------------------------------------------------

struct t_gate {
    t_object ob;
    void** outs;
    // The inlet is joined directly to the open outlet, so gated messages pass without a method of
    // the gate seeing them.
    t_inlet* right;
    long count;
    // Number of the open outlet, counted from 1, or 0 when closed.
    long open;
};

t_class* s_gate_class = nullptr;

// Closes on 0 and otherwise opens one outlet, limiting the number to the outlets there are. With
// four outlets, 2 opens outs[1], 9 opens the last and -3 opens the first.
void gate_open(t_gate* x, t_atom_long n)
{
    if (n == 0) {
        x->open = 0;
        inlet_to(x->right, nullptr);
        return;
    }
    long k = n < 0 ? 1 : static_cast<long>(n > x->count ? x->count : n);
    x->open = k;
    inlet_to(x->right, x->outs[k - 1]);
}

void* gate_new(t_atom_long n, t_atom_long initial)
{
    // The number of outlets is kept between 1 and 100, so outs[0] is there for gate_bang.
    if (n <= 1)
        n = 1;
    if (n > 100)
        n = 100;
    auto* x = static_cast<t_gate*>(object_alloc(s_gate_class));
    if (!x)
        return nullptr;
    x->outs = reinterpret_cast<void**>(sysmem_newptrclear(static_cast<t_ptr_int>(n * sizeof(void*))));
    if (!x->outs) {
        object_free(x);
        return nullptr;
    }
    x->count = n;
    x->right = static_cast<t_inlet*>(inlet4(x, nullptr, nullptr, nullptr));
    for (long i = n - 1; i >= 0; --i)
        x->outs[i] = outlet_new(x, nullptr);
    // A negative start value leaves the gate closed, whereas the same number sent later opens the
    // first outlet.
    if (initial < 0)
        initial = 0;
    if (initial > n)
        initial = n;
    // Uses the right inlet and the outlet array, so it must come after both are complete.
    gate_open(x, initial);
    return x;
}

void gate_free(t_gate* x)
{
    sysmem_freeptr(x->outs);
    x->outs = nullptr;
}

void gate_int(t_gate* x, t_atom_long n)
{
    gate_open(x, n);
}
void gate_float(t_gate* x, double f)
{
    // The fraction is cut off first, so 0.9 closes the gate and 1.9 opens outlet 1.
    gate_open(x, static_cast<t_atom_long>(f));
}
void gate_bang(t_gate* x)
{
    // Reports the state through the leftmost outlet, whichever one is open; a closed gate reports
    // 0.
    outlet_int(x->outs[0], x->open);
}

void gate_inletinfo(t_gate*, void*, long a, char* t)
{
    // Flags the control inlet, where a number only changes the state. For the right inlet the flag
    // is left alone.
    if (a == 0)
        *t = 1;
}

void gate_assist(t_gate* x, void*, long m, long a, char* s)
{
    // Outlets are numbered from 0 here but from 1 in open, hence the a + 1.
    if (m == 1)
        std::snprintf(s, 512, a == 0 ? " 0 Closes gate, Non-zero Opens Gate Outlet" : " Incoming Gated Messages");
    else
        std::snprintf(s, 512, "Gate Output %d (Currently %s)", static_cast<int>(a + 1),
                      x->open == a + 1 ? "Open" : "Closed");
}

// --- switch ----------------------------------------------------------------------

struct t_switch {
    t_object ob;
    // The switched inputs without the control inlet, so input k is ins[k - 1].
    t_inlet** ins;
    // Number of the input joined to the outlet, counted from 1, or 0 for none.
    long open;
    long count;
    void* out;
};

t_class* s_switch_class = nullptr;

// Selects an input by the size of the number, limited to count. With four inputs both 3 and -3
// select the third and 9 the fourth, where a gate would take -3 as 1.
void switch_open(t_switch* x, t_atom_long n)
{
    t_atom_long mag = n < 0 ? -n : n;
    long k = static_cast<long>(mag > x->count ? x->count : mag);
    if (k == x->open)
        return;
    // The old input is cut off before the new one is joined, so at most one input feeds the
    // outlet.
    if (x->open)
        inlet_to(x->ins[x->open - 1], nullptr);
    x->open = k;
    if (k)
        inlet_to(x->ins[k - 1], x->out);
}

void* switch_new(t_atom_long n, t_atom_long initial)
{
    // At least two inputs, since a smaller number would leave nothing to choose between, and at
    // most 100.
    if (n < 2)
        n = 2;
    if (n > 100)
        n = 100;
    auto* x = static_cast<t_switch*>(object_alloc(s_switch_class));
    if (!x)
        return nullptr;
    x->ins = reinterpret_cast<t_inlet**>(sysmem_newptrclear(static_cast<t_ptr_int>(n * sizeof(t_inlet*))));
    if (!x->ins) {
        object_free(x);
        return nullptr;
    }
    x->count = n;
    // Made from the right, so that ins[0] lies next to the control inlet.
    for (long i = n - 1; i >= 0; --i)
        x->ins[i] = static_cast<t_inlet*>(inlet4(x, nullptr, nullptr, nullptr));
    x->out = outlet_new(x, nullptr);
    if (initial < 0)
        initial = 0;
    if (initial > n)
        initial = n;
    // Joins an input to the outlet, so both must exist. A start value of 0 joins nothing.
    switch_open(x, initial);
    return x;
}

void switch_free(t_switch* x)
{
    sysmem_freeptr(x->ins);
    x->ins = nullptr;
}

void switch_int(t_switch* x, t_atom_long n)
{
    switch_open(x, n);
}
void switch_float(t_switch* x, double f)
{
    // 0.9 becomes 0 and turns the switch off.
    switch_open(x, static_cast<t_atom_long>(f));
}
void switch_bang(t_switch* x)
{
    // The number of the open input leaves through the same outlet as the switched messages.
    outlet_int(x->out, x->open);
}

void switch_inletinfo(t_switch*, void*, long a, char* t)
{
    if (a == 0)
        *t = 1;
}

void switch_assist(t_switch* x, void*, long m, long a, char* s)
{
    if (m == 1) {
        if (a == 0)
            std::snprintf(s, 512, "0 Turns switch Off, Non-zero Selects Input");
        else
            std::snprintf(s, 512, "Switch Input %d (Currently %s)", static_cast<int>(a),
                          x->open == a ? "Open" : "Closed");
    } else {
        std::snprintf(s, 512, "Output if Open Input Receives Anything");
    }
}

void route_methods(t_class* c)
{
    // Registered for both classes, as the methods read the pass flag of the object instead of
    // knowing their class.
    qor::add_messages(c, {
        {"int", as_method(route_int), {A_LONG}},
        {"float", as_method(route_float), {A_FLOAT}},
        {"list", as_method(route_list), {A_GIMME}},
        {"anything", as_method(route_anything), {A_GIMME}},
        {"bang", as_method(route_bang), {}},
        {"assist", as_method(route_assist), {A_CANT}},
        {"helpname", as_method(route_helpname), {A_CANT}},
    });
}

}  // namespace

QOR_BEGIN_C

void route_initclass(void)
{
    // One test covers both classes, because they are made together.
    if (s_route_class)
        return;
    s_route_class =
        class_new("route", as_method(route_new), as_method(route_free), sizeof(t_route), nullptr, A_GIMME, 0);
    route_methods(s_route_class);
    class_register(QOR_CSYM(box), s_route_class);
    // routepass: route passing whole messages; a class of its own name
    s_routepass_class = class_new("routepass", as_method(routepass_new), as_method(route_free), sizeof(t_route),
                                  nullptr, A_GIMME, 0);
    route_methods(s_routepass_class);
    class_register(QOR_CSYM(box), s_routepass_class);
}

void messfilt_initclass(void)
{
    if (s_messfilt_class)
        return;
    // No free method is given, as the object owns no memory beyond itself.
    t_class* c = class_new("messfilt", as_method(messfilt_new), nullptr, sizeof(t_messfilt), nullptr, A_GIMME, 0);
    qor::add_messages(c, {
        {"bang", as_method(messfilt_typed::bang), {}},
        {"int", as_method(messfilt_typed::integer), {A_LONG}},
        {"float", as_method(messfilt_typed::real), {A_FLOAT}},
        {"list", as_method(messfilt_typed::list), {A_GIMME}},
        {"anything", as_method(messfilt_anything), {A_GIMME}},
        {"assist", as_method(messfilt_assist), {A_CANT}},
    });
    class_register(QOR_CSYM(box), c);
    s_messfilt_class = c;
}

void select_initclass(void)
{
    if (s_select_class)
        return;
    t_class* c =
        class_new("select", as_method(select_new), as_method(select_free), sizeof(t_select), nullptr, A_GIMME, 0);
    qor::add_messages(c, {
        {"bang", as_method(select_bang), {}},
        {"int", as_method(select_int), {A_LONG}},
        {"in1", as_method(select_in1), {A_LONG}},
        {"float", as_method(select_float), {A_FLOAT}},
        {"list", as_method(select_list), {A_GIMME}},
        {"anything", as_method(select_anything), {A_GIMME}},
        {"symbol", as_method(select_symbol), {A_DEFSYM}},
        {"assist", as_method(select_assist), {A_CANT}},
        {"inletinfo", as_method(stdinletinfo), {A_CANT}},
    });
    class_register(QOR_CSYM(box), c);
    // The short name makes the same class, so both names share all methods.
    class_alias(c, gensym("sel"));
    s_select_class = c;
}

void gate_initclass(void)
{
    if (s_gate_class)
        return;
    // Missing arguments arrive as 0, which gate_new turns into one closed outlet.
    t_class* c = class_new("gate", as_method(gate_new), as_method(gate_free), sizeof(t_gate), nullptr, A_DEFLONG,
                           A_DEFLONG, 0);
    qor::add_messages(c, {
        {"int", as_method(gate_int), {A_LONG}},
        {"float", as_method(gate_float), {A_FLOAT}},
        {"bang", as_method(gate_bang), {}},
        {"assist", as_method(gate_assist), {A_CANT}},
        {"inletinfo", as_method(gate_inletinfo), {A_CANT}},
    });
    class_register(QOR_CSYM(box), c);
    s_gate_class = c;
}

void switch_initclass(void)
{
    if (s_switch_class)
        return;
    // Without arguments both values are 0, giving two inputs with neither selected.
    t_class* c = class_new("switch", as_method(switch_new), as_method(switch_free), sizeof(t_switch), nullptr,
                           A_DEFLONG, A_DEFLONG, 0);
    qor::add_messages(c, {
        {"int", as_method(switch_int), {A_LONG}},
        {"float", as_method(switch_float), {A_FLOAT}},
        {"bang", as_method(switch_bang), {}},
        {"assist", as_method(switch_assist), {A_CANT}},
        {"inletinfo", as_method(switch_inletinfo), {A_CANT}},
    });
    class_register(QOR_CSYM(box), c);
    s_switch_class = c;
}

QOR_END_C
