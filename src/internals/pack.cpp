// List and storage boxes: pack (also "list"), unpack and bag. Each element of
// pack and unpack keeps the kind it was given at creation, and incoming
// values are converted to it.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/object/class_methods.h"
#include "core/object/count16.h"
#include "core/object/prelude.h"
#include "internals/builtins.h"
#include "qor/qor_binbuf.h"
#include "qor/qor_class.h"
#include "qor/qor_legacycalls.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_sysmem.h"

using qor::builtin::as_method;

namespace {

// Three boxes gather, split and store values. pack fixes the type of its elements when it is made
// and converts on the way in, so what it holds can go out unchanged. unpack keeps values as
// received and converts on the way out, by the kind recorded for each outlet. bag is a linked list
// of integers whose right inlet decides whether a number is added or removed. The class pointers
// are set by the functions at the end, which must run before a box is made because the
// constructors allocate from them.
enum : short { KIND_INT = 1, KIND_FLOAT = 2, KIND_SYM = 3 };

// An element prototype from an argument.
void prototype(const t_atom* arg, t_atom* out, short* kind)
{
    // The symbols i and f stand for a type with a zero start value, so "pack i f foo" holds int 0,
    // float 0. and the symbol foo. Other symbols are their own start value.
    static t_symbol* const s_i = gensym("i");
    static t_symbol* const s_f = gensym("f");
    if (arg->a_type == A_LONG) {
        *kind = KIND_INT;
        atom_setlong(out, arg->a_w.w_long);
    } else if (arg->a_type == A_FLOAT) {
        *kind = KIND_FLOAT;
        atom_setfloat(out, arg->a_w.w_float);
    } else if (arg->a_type == A_SYM && arg->a_w.w_sym == s_i) {
        *kind = KIND_INT;
        atom_setlong(out, 0);
    } else if (arg->a_type == A_SYM && arg->a_w.w_sym == s_f) {
        *kind = KIND_FLOAT;
        atom_setfloat(out, 0);
    } else if (arg->a_type == A_SYM) {
        *kind = KIND_SYM;
        atom_setsym(out, arg->a_w.w_sym);
    } else {
        *kind = static_cast<short>(arg->a_type);
        *out = *arg;
    }
}

// Stores v into an element of the element's kind.
void convert_into(t_atom* e, const t_atom* v)
{
    // The element's own a_type decides and is never changed here. 3.7 into an int element gives 3,
    // a symbol into a number element gives 0, and a number into a symbol element gives the empty
    // symbol. Elements of other types keep their value.
    switch (e->a_type) {
    case A_LONG:
        atom_setlong(e, v->a_type == A_LONG    ? v->a_w.w_long
                        : v->a_type == A_FLOAT ? static_cast<t_atom_long>(v->a_w.w_float)
                                               : 0);
        break;
    case A_FLOAT:
        atom_setfloat(e, v->a_type == A_FLOAT  ? v->a_w.w_float
                         : v->a_type == A_LONG ? static_cast<double>(v->a_w.w_long)
                                               : 0.);
        break;
    case A_SYM:
        atom_setsym(e, v->a_type == A_SYM ? v->a_w.w_sym : QOR_CSYM(empty));
        break;
    default:
        break;
    }
}

// --- pack ------------------------------------------------------------------------

// No arguments stand for two integer items, both 0.
void default_items(t_atom (&defaults)[2], long& ac, t_atom*& av)
{
    // The caller owns the two-atom array, since av may point into it after this returns. From here
    // on ac is at least 1, which lets later code use element 0 without a check.
    if (ac <= 0 || !av) {
        atom_setlong(defaults, 0);
        atom_setlong(defaults + 1, 0);
        ac = 2;
        av = defaults;
    }
}

// elements has count entries and proxies count - 1, as the leftmost inlet is the object's own.
// inletnum is handed to the proxies when they are made.
struct t_pack {
    t_object ob;
    void* out;
    long count;
    t_atom* elements;
    void** proxies;
    long inletnum;
};

t_class* s_pack_class = nullptr;

void* pack_new(t_symbol*, long ac, t_atom* av)
{
    t_atom defaults[2];
    default_items(defaults, ac, av);
    auto* x = static_cast<t_pack*>(object_alloc(s_pack_class));
    if (!x)
        return nullptr;
    x->elements = reinterpret_cast<t_atom*>(sysmem_newptrclear(static_cast<t_ptr_int>(ac * sizeof(t_atom))));
    if (!x->elements) {
        object_free(x);
        return nullptr;
    }
    // Set before the proxies are made, because pack_free works out the number of proxies from it
    // if construction stops below.
    x->count = ac;
    // The kind is dropped: in pack the a_type of the element itself records it.
    for (long i = 0; i < ac; ++i) {
        short kind;
        prototype(&av[i], &x->elements[i], &kind);
    }
    x->proxies = qor::builtin::make_proxies(x, ac - 1, &x->inletnum);
    // A pack of one element needs no proxies, so a null pointer is a failure only above that.
    if (ac > 1 && !x->proxies) {
        object_free(x);
        return nullptr;
    }
    x->out = outlet_new(x, nullptr);
    return x;
}

void pack_free(t_pack* x)
{
    qor::builtin::free_proxies(x->proxies, x->count - 1);
    sysmem_freeptr(x->elements);
    x->proxies = nullptr;
    x->elements = nullptr;
}

// The contents as a message: a symbol first element is the selector.
void pack_sendto(t_pack* x, void* to, bool outlet)
{
    // a copy: a receiver may store into this pack while it is output
    std::vector<t_atom> e(x->elements, x->elements + x->count);
    // With a symbol first, the remaining elements are the arguments: foo 1 2 goes out as message
    // foo with two arguments, while 5 1 2 goes out as a list of three.
    if (e[0].a_type == A_SYM) {
        if (outlet)
            outlet_anything(to, e[0].a_w.w_sym, qor::clamp_count16(x->count - 1), e.data() + 1);
        else
            typedmess(to, e[0].a_w.w_sym, qor::clamp_count16(x->count - 1), e.data() + 1);
    } else {
        if (outlet)
            outlet_list(to, nullptr, qor::clamp_count16(x->count), e.data());
        else
            typedmess(to, QOR_CSYM(list), qor::clamp_count16(x->count), e.data());
    }
}

void pack_output(t_pack* x)
{
    pack_sendto(x, x->out, true);
}

// The range check lives here, so callers may pass an index past the end and have the value
// ignored.
void pack_store(t_pack* x, long index, const t_atom* v)
{
    if (index >= 0 && index < x->count)
        convert_into(&x->elements[index], v);
}

// A bang in another inlet does nothing.
void pack_bang(t_pack* x)
{
    if (proxy_getinlet(&x->ob) == 0)
        pack_output(x);
}

// Stores first and outputs second, so the new value is part of the list it triggers. Only the
// leftmost inlet triggers; the other typed methods follow the same pattern.
void pack_int(t_pack* x, t_atom_long n)
{
    long in = proxy_getinlet(&x->ob);
    t_atom a;
    atom_setlong(&a, n);
    pack_store(x, in, &a);
    if (in == 0)
        pack_output(x);
}

void pack_float(t_pack* x, double f)
{
    long in = proxy_getinlet(&x->ob);
    t_atom a;
    atom_setfloat(&a, f);
    pack_store(x, in, &a);
    if (in == 0)
        pack_output(x);
}

// A null symbol is stored as the empty one.
void pack_symbol(t_pack* x, t_symbol* s)
{
    long in = proxy_getinlet(&x->ob);
    t_atom a;
    atom_setsym(&a, s ? s : QOR_CSYM(empty));
    pack_store(x, in, &a);
    if (in == 0)
        pack_output(x);
}

// Values beyond the last element are dropped. In a pack of three, the list 7 8 9 starting at index
// 1 sets the second element to 7 and the third to 8, and 9 is lost.
void pack_storelist(t_pack* x, long from, long ac, const t_atom* av)
{
    for (long i = 0; i < ac && from + i < x->count; ++i)
        pack_store(x, from + i, &av[i]);
}

// The list spreads rightward from the inlet it arrives in, and gives output only from the leftmost
// one.
void pack_list(t_pack* x, t_symbol*, long ac, t_atom* av)
{
    long in = proxy_getinlet(&x->ob);
    pack_storelist(x, in, ac, av);
    if (in == 0)
        pack_output(x);
}

// Same storing as a list, but without output in any inlet.
void pack_set(t_pack* x, t_symbol*, long ac, t_atom* av)
{
    pack_storelist(x, proxy_getinlet(&x->ob), ac, av);
}

// The selector is data here. It goes to the element of the inlet it came in by and its arguments
// to the elements after it, so foo 1 2 on the left fills elements 1 to 3. Into a number element
// the selector becomes 0, by the usual conversion.
void pack_anything(t_pack* x, t_symbol* s, long ac, t_atom* av)
{
    if (s == QOR_CSYM(list)) {
        pack_list(x, s, ac, av);
        return;
    }
    long in = proxy_getinlet(&x->ob);
    pack_storelist(x, in + 1, ac, av);
    t_atom a;
    atom_setsym(&a, s);
    pack_store(x, in, &a);
    if (in == 0)
        pack_output(x);
}

// n counts from 1, unlike the indexes elsewhere, and a number out of range gives no output.
void pack_nth(t_pack* x, t_atom_long n)
{
    if (n < 1 || n > x->count)
        return;
    const t_atom e = x->elements[n - 1];
    if (e.a_type == A_LONG)
        outlet_int(x->out, e.a_w.w_long);
    else if (e.a_type == A_FLOAT)
        outlet_float(x->out, e.a_w.w_float);
    else if (e.a_type == A_SYM)
        outlet_anything(x->out, e.a_w.w_sym, 0, nullptr);
}

// Delivers the contents straight to the object bound to the named symbol instead of through the
// outlet. A name with nothing bound to it is passed over without an error.
void pack_send(t_pack* x, t_symbol*, long ac, t_atom* av)
{
    if (ac < 1 || !av || av[0].a_type != A_SYM) {
        object_error(&x->ob, "missing or incorrect arguments to send");
        return;
    }
    if (proxy_getinlet(&x->ob) != 0)
        return;
    if (void* bound = av[0].a_w.w_sym->s_thing)
        pack_sendto(x, bound, false);
}

void pack_preset(t_pack* x)
{
    void* pre = QOR_CSYM(_preset)->s_thing;
    if (!pre)
        return;
    // Three atoms lead the contents: this object, its class name and the selector list. A pack of
    // two elements thus writes five atoms.
    std::vector<t_atom> m(static_cast<size_t>(x->count) + 3);
    atom_setobj(&m[0], x);
    atom_setsym(&m[1], object_classname(x));
    atom_setsym(&m[2], QOR_CSYM(list));
    std::memcpy(&m[3], x->elements, static_cast<size_t>(x->count) * sizeof(t_atom));
    binbuf_insert(pre, nullptr, static_cast<long>(m.size()), m.data());
}

const char* kind_name(const t_atom* e)
{
    switch (e->a_type) {
    case A_LONG:
        return "int";
    case A_FLOAT:
        return "float";
    case A_SYM:
        return "symbol";
    default:
        return "???";
    }
}

void pack_assist(t_pack* x, void*, long m, long a, char* s)
{
    if (m != 1) {
        std::snprintf(s, 512, "Combined list from Inputs");
        return;
    }
    // Out of range, the caller's text is left as it was. Inlets are numbered from 0 but described
    // from 1, so inlet 1 reads "Element 2".
    if (a < 0 || a >= x->count)
        return;
    if (a == 0)
        std::snprintf(s, 512, "%s to be Element 1 In List, Causes Output", kind_name(&x->elements[0]));
    else
        std::snprintf(s, 512, "%s to be Element %ld In List", kind_name(&x->elements[a]), a + 1);
}

// --- unpack ----------------------------------------------------------------------

struct t_unpackitem {
    t_atom last;
    short kind;
    void* out;
};

// An item's last value keeps the type it arrived with, which may differ from its kind; unpack_emit
// reconciles the two.
struct t_unpack {
    t_object ob;
    long count;
    t_unpackitem* items;
};

t_class* s_unpack_class = nullptr;

void* unpack_new(t_symbol*, long ac, t_atom* av)
{
    t_atom defaults[2];
    default_items(defaults, ac, av);
    auto* x = static_cast<t_unpack*>(object_alloc(s_unpack_class));
    if (!x)
        return nullptr;
    x->items = reinterpret_cast<t_unpackitem*>(sysmem_newptrclear(static_cast<t_ptr_int>(ac * sizeof(t_unpackitem))));
    if (!x->items) {
        object_free(x);
        return nullptr;
    }
    x->count = ac;
    for (long i = 0; i < ac; ++i)
        prototype(&av[i], &x->items[i].last, &x->items[i].kind);
    // Outlets are made from the last to the first, as each new one is placed to the left of those
    // before it; this puts item 0 leftmost. Symbol items get an untyped outlet because they may
    // also send numbers.
    for (long i = ac - 1; i >= 0; --i) {
        short k = x->items[i].kind;
        x->items[i].out = outlet_new(x, k == KIND_INT ? "int" : k == KIND_FLOAT ? "float" : nullptr);
    }
    return x;
}

void unpack_free(t_unpack* x)
{
    sysmem_freeptr(x->items);
    x->items = nullptr;
}

// Converts on output and leaves the stored value alone. An int outlet sends 2.9 as 2 and a symbol
// as 0, while an outlet of symbol kind passes numbers through unconverted. Other kinds send
// nothing.
void unpack_emit(t_unpack* x, long k)
{
    const t_unpackitem& it = x->items[k];
    const t_atom& v = it.last;
    switch (it.kind) {
    case KIND_INT:
        outlet_int(it.out, v.a_type == A_LONG    ? v.a_w.w_long
                           : v.a_type == A_FLOAT ? static_cast<t_atom_long>(v.a_w.w_float)
                                                 : 0);
        break;
    case KIND_FLOAT:
        outlet_float(it.out, v.a_type == A_FLOAT  ? v.a_w.w_float
                             : v.a_type == A_LONG ? static_cast<double>(v.a_w.w_long)
                                                  : 0.);
        break;
    case KIND_SYM:
        if (v.a_type == A_SYM)
            outlet_anything(it.out, v.a_w.w_sym, 0, nullptr);
        else if (v.a_type == A_LONG)
            outlet_int(it.out, v.a_w.w_long);
        else if (v.a_type == A_FLOAT)
            outlet_float(it.out, v.a_w.w_float);
        break;
    default:
        break;
    }
}

// Values are all stored before the first is sent, then leave right to left. With four outlets the
// list 1 2 sends 2 and then 1; the other two outlets stay silent and keep their values. Extra
// values are dropped.
void unpack_list(t_unpack* x, t_symbol*, long ac, t_atom* av)
{
    long n = ac < x->count ? ac : x->count;
    for (long i = 0; i < n; ++i)
        x->items[i].last = av[i];
    for (long i = n - 1; i >= 0; --i)
        unpack_emit(x, i);
}

void unpack_int(t_unpack* x, t_atom_long n)
{
    atom_setlong(&x->items[0].last, n);
    unpack_emit(x, 0);
}

void unpack_float(t_unpack* x, double f)
{
    atom_setfloat(&x->items[0].last, f);
    unpack_emit(x, 0);
}

// The selector belongs to the first outlet, so the arguments start at item 1 and at most count - 1
// of them fit. Item 0 is sent last to keep the right-to-left order.
void unpack_anything(t_unpack* x, t_symbol* s, long ac, t_atom* av)
{
    long n = ac < x->count - 1 ? ac : x->count - 1;
    for (long i = 0; i < n; ++i)
        x->items[i + 1].last = av[i];
    for (long i = n; i >= 1; --i)
        unpack_emit(x, i);
    atom_setsym(&x->items[0].last, s);
    unpack_emit(x, 0);
}

// Sends the stored values again, including those a shorter list did not replace.
void unpack_bang(t_unpack* x)
{
    for (long i = x->count - 1; i >= 0; --i)
        unpack_emit(x, i);
}

void unpack_assist(t_unpack*, void*, long m, long a, char* s)
{
    if (m == 1)
        std::snprintf(s, 512, "List to be Unpacked");
    else
        std::snprintf(s, 512, "Element %ld of List", a + 1);
}

// --- bag -------------------------------------------------------------------------

struct t_bagitem {
    t_atom_long value;
    t_bagitem* prev;
    t_bagitem* next;
};

// head is the newest item and its prev is null. A nonzero mode adds and zero removes; dups lets
// equal values be stored more than once.
struct t_bag {
    t_object ob;
    void* out;
    t_atom_long mode;
    t_bagitem* head;
    short dups;
};

t_class* s_bag_class = nullptr;

void* bag_new(t_symbol* s)
{
    auto* x = static_cast<t_bag*>(object_alloc(s_bag_class));
    if (!x)
        return nullptr;
    // Whatever the word is, a symbol argument turns duplicates on.
    x->dups = s && s != QOR_CSYM(empty) ? 1 : 0;
    intin(x, 1);
    x->out = outlet_new(x, "int");
    return x;
}

// Frees the item as well as unlinking it, so a caller must read what it needs from it first.
void bag_unlink(t_bag* x, t_bagitem* it)
{
    if (it->prev)
        it->prev->next = it->next;
    else
        x->head = it->next;
    if (it->next)
        it->next->prev = it->prev;
    sysmem_freeptr(it);
}

void bag_clear(t_bag* x)
{
    while (x->head)
        bag_unlink(x, x->head);
}

void bag_free(t_bag* x)
{
    bag_clear(x);
}

// When adding, a value already present is ignored unless duplicates are allowed. When removing,
// only the first match from the head goes: after 5 5 in a bag with duplicates, one removal leaves
// one 5.
void bag_int(t_bag* x, t_atom_long n)
{
    if (x->mode) {
        if (!x->dups)
            for (t_bagitem* it = x->head; it; it = it->next)
                if (it->value == n)
                    return;
        auto* it = reinterpret_cast<t_bagitem*>(sysmem_newptrclear(sizeof(t_bagitem)));
        if (!it)
            return;
        it->value = n;
        it->next = x->head;
        if (x->head)
            x->head->prev = it;
        x->head = it;
        return;
    }
    for (t_bagitem* it = x->head; it; it = it->next)
        if (it->value == n) {
            bag_unlink(x, it);
            return;
        }
}

// The fraction is cut off, so 3.9 adds or removes 3.
void bag_float(t_bag* x, double f)
{
    bag_int(x, static_cast<t_atom_long>(f));
}

void bag_in1(t_bag* x, t_atom_long n)
{
    x->mode = n;
}

// A snapshot, newest first, that stays valid while receivers change the list.
std::vector<t_atom_long> bag_values(t_bag* x)
{
    std::vector<t_atom_long> v;
    for (t_bagitem* it = x->head; it; it = it->next)
        v.push_back(it->value);
    return v;
}

void bag_bang(t_bag* x)
{
    // the values are taken first: an output may change the bag
    for (t_atom_long v : bag_values(x))
        if (!outlet_int(x->out, v))
            break;   // the send was aborted
}

// Takes out the oldest item, the last in the list: after adding 1 2 3, a bang sends 3 2 1 but cut
// sends 1. An empty bag sends nothing.
void bag_cut(t_bag* x)
{
    t_bagitem* tail = x->head;
    if (!tail)
        return;
    while (tail->next)
        tail = tail->next;
    t_atom_long v = tail->value;
    // Unlinked before the output, so a receiver that sends back into this bag finds the item
    // already gone.
    bag_unlink(x, tail);
    outlet_int(x->out, v);
}

void bag_length(t_bag* x)
{
    outlet_int(x->out, static_cast<t_atom_long>(bag_values(x).size()));
}

void bag_send(t_bag* x, t_symbol*, long ac, t_atom* av)
{
    if (ac < 1 || !av || av[0].a_type != A_SYM) {
        object_error(&x->ob, "missing or incorrect arguments to send");
        return;
    }
    void* bound = av[0].a_w.w_sym->s_thing;
    if (!bound)
        return;
    std::vector<t_atom_long> values = bag_values(x);
    t_atom a;
    // With length as second argument the number of items is sent instead of the items, and an
    // empty bag then sends 0.
    if (ac > 1 && av[1].a_type == A_SYM && av[1].a_w.w_sym == gensym("length")) {
        atom_setlong(&a, static_cast<t_atom_long>(values.size()));
        typedmess(bound, QOR_CSYM(int), 1, &a);
        return;
    }
    for (t_atom_long v : values) {
        atom_setlong(&a, v);
        typedmess(bound, QOR_CSYM(int), 1, &a);
    }
}

void bag_assist(t_bag*, void*, long m, long a, char* s)
{
    if (m == 1)
        std::snprintf(s, 512, a == 0 ? " list Adds Items, bang Dumps Items" : " Item Value in List");
    else
        std::snprintf(s, 512, " Output for Items When bang is Received");
}

}  // namespace

QOR_BEGIN_C

void pack_initclass(void)
{
    if (s_pack_class)
        return;
    t_class* c = class_new("pack", as_method(pack_new), as_method(pack_free), sizeof(t_pack), nullptr, A_GIMME, 0);
    qor::add_messages(c, {
        {"bang", as_method(pack_bang), {}},
        {"int", as_method(pack_int), {A_LONG}},
        {"float", as_method(pack_float), {A_FLOAT}},
        {"symbol", as_method(pack_symbol), {A_DEFSYM}},
        {"list", as_method(pack_list), {A_GIMME}},
        {"set", as_method(pack_set), {A_GIMME}},
        {"anything", as_method(pack_anything), {A_GIMME}},
        {"nth", as_method(pack_nth), {A_LONG}},
        {"send", as_method(pack_send), {A_GIMME}},
        {"preset", as_method(pack_preset), {}},
        {"assist", as_method(pack_assist), {A_CANT}},
        {"inletinfo", as_method(stdinletinfo), {A_CANT}},
    });
    class_register(QOR_CSYM(box), c);
    // Gives the same class a second box name, so "list" makes a pack.
    class_alias(c, QOR_CSYM(list));
    s_pack_class = c;
}

void unpack_initclass(void)
{
    if (s_unpack_class)
        return;
    t_class* c =
        class_new("unpack", as_method(unpack_new), as_method(unpack_free), sizeof(t_unpack), nullptr, A_GIMME, 0);
    qor::add_messages(c, {
        {"bang", as_method(unpack_bang), {}},
        {"list", as_method(unpack_list), {A_GIMME}},
        {"int", as_method(unpack_int), {A_LONG}},
        {"float", as_method(unpack_float), {A_FLOAT}},
        {"anything", as_method(unpack_anything), {A_GIMME}},
        {"assist", as_method(unpack_assist), {A_CANT}},
    });
    class_register(QOR_CSYM(box), c);
    s_unpack_class = c;
}

void bag_initclass(void)
{
    if (s_bag_class)
        return;
    // An omitted optional symbol arrives as the empty symbol, which bag_new reads as no
    // duplicates.
    t_class* c = class_new("bag", as_method(bag_new), as_method(bag_free), sizeof(t_bag), nullptr, A_DEFSYM, 0);
    qor::add_messages(c, {
        {"int", as_method(bag_int), {A_LONG}},
        {"float", as_method(bag_float), {A_FLOAT}},
        {"in1", as_method(bag_in1), {A_LONG}},
        {"bang", as_method(bag_bang), {}},
        {"cut", as_method(bag_cut), {}},
        {"length", as_method(bag_length), {}},
        {"clear", as_method(bag_clear), {}},
        {"send", as_method(bag_send), {A_GIMME}},
        {"assist", as_method(bag_assist), {A_CANT}},
        {"inletinfo", as_method(stdinletinfo), {A_CANT}},
    });
    class_register(QOR_CSYM(box), c);
    s_bag_class = c;
}

QOR_END_C
