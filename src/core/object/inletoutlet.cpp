// Inlets, outlets and connections: their records and legacy classes, making and
// deleting them, connecting and disconnecting with the compatibility rules,
// monitors on connections, what inlets forward, stdlist, queries and dumps.
//
// Connection lists (an outlet's connections, an inlet's back-list) change only
// inside the global critical region; senders on other threads read them
// without a lock while they change (see inletoutlet_internal.h), so a removed
// connection is never freed here but handed to the reclaimer. Inlet and outlet
// lists of an object change on the thread that builds or frees the object.
//
// A receiver that is not an inlet (an object through its leftmost inlet, or an
// outlet) has no back-list of its own: the source table lists the outlets
// connected to each such receiver, so that freeing it removes them all. It
// changes with the connections, inside the global critical region.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "core/object/blockcache.h"
#include "core/object/count16.h"
#include "core/object/class_methods.h"
#include "core/sched/critical_region.h"
#include "core/object/inletoutlet_internal.h"
#include "core/object/prelude.h"
#include "qor/qor_legacy.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "core/object/plugin_call.h"
#include "core/object/objectlayer.h"
#include "core/object/ptrmap.h"
#include "core/object/legacy_internal.h"
#include "core/object/va_promoted.h"

using namespace qor::objectlayer;
using namespace qor::wires;

namespace {

std::once_flag g_wsyms_once;

t_messlist* s_inlet_ident = nullptr;
t_messlist* s_outlet_ident = nullptr;
t_messlist* s_dll_ident = nullptr;
std::once_flag s_classes_once;
std::atomic<bool> s_classes_ready{false};

using qor::as_method;

// Outlets connected to each receiver that is not an inlet (see above): one
// (receiver, outlet) pair per connection in an open-addressed table, so that
// connecting and disconnecting allocate nothing but the table's occasional
// growth. The table may have any length (a hash picks the home slot by
// scaling, not masking), so room made ahead for the connections a patcher is
// about to make fits them. A removal moves the pairs after it back into the
// gap (no removed marks), so the room a patcher's cords freed is there for
// the next patcher's at once: the table is rebuilt only to grow or shrink,
// never to drop marks, and the pairs of other open patchers are not copied
// at every load. Changed and read inside the global critical region.
class SourceTable {
public:
    // False when memory is out.
    bool add(void* receiver, t_outlet* x)
    {
        if ((live_ + 1) * 4 > slots_.size() * 3 && !rehash(live_ + 1))
            return false;
        for (size_t i = home(receiver);; i = next(i)) {
            Slot& s = slots_[i];
            if (s.receiver == nullptr) {
                s = {receiver, x};
                ++live_;
                return true;
            }
        }
    }

    // False when the pair is not in the table.
    bool remove(void* receiver, t_outlet* x)
    {
        const size_t found = find(receiver, x);
        if (found == kNone)
            return false;
        // each pair after the gap, up to the first empty slot, moves into it
        // unless its home lies cyclically in (gap, its slot]: every pair stays
        // reachable from its home without a break
        size_t gap = found;
        for (size_t j = next(found); slots_[j].receiver; j = next(j)) {
            const size_t h = home(slots_[j].receiver);
            const bool stays = gap < j ? (gap < h && h <= j) : (gap < h || h <= j);
            if (!stays) {
                slots_[gap] = slots_[j];
                gap = j;
            }
        }
        slots_[gap] = Slot{};
        --live_;
        return true;
    }

    // Makes room for `more` pairs beyond those held, so that adding them keeps
    // the table at most three quarters full and rehashes it no more. A table
    // more than eight times that long (a large patcher has gone) is made
    // smaller. False when memory is out (the table is then as it was).
    bool reserve(size_t more)
    {
        const size_t n = std::max<size_t>(((live_ + more) * 4 + 2) / 3, 16);
        if ((live_ + more) * 4 <= slots_.size() * 3 && slots_.size() <= n * 8)
            return true;
        return rehash_to(n);
    }

    size_t slots() const { return slots_.size(); }

    // The outlet of some connection into the receiver (null when none).
    t_outlet* any(void* receiver) const
    {
        if (slots_.empty())
            return nullptr;
        for (size_t i = home(receiver);; i = next(i)) {
            const Slot& s = slots_[i];
            if (s.receiver == nullptr)
                return nullptr;
            if (s.receiver == receiver)
                return s.outlet;
        }
    }

private:
    struct Slot {
        void* receiver = nullptr;   // null: empty
        t_outlet* outlet = nullptr;
    };

    static constexpr size_t kNone = ~size_t(0);

    // The receiver's home slot in a table of n slots: its mixed address scaled to n.
    size_t home(const void* p) const { return qor::address_slot(p, slots_.size()); }
    size_t next(size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }

    // The pair's slot, or kNone.
    size_t find(void* receiver, t_outlet* x) const
    {
        if (slots_.empty())
            return kNone;
        for (size_t i = home(receiver);; i = next(i)) {
            const Slot& s = slots_[i];
            if (s.receiver == nullptr)
                return kNone;
            if (s.receiver == receiver && s.outlet == x)
                return i;
        }
    }

    // Room for `need` pairs at most half full.
    bool rehash(size_t need)
    {
        size_t n = 16;
        while (n < need * 2)
            n *= 2;
        return rehash_to(n);
    }

    // n slots (n leaves room for the pairs held).
    bool rehash_to(size_t n)
    {
        std::vector<Slot> fresh;
        try {
            fresh.resize(n);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (const Slot& s : slots_) {
            if (s.receiver == nullptr)
                continue;
            for (size_t i = qor::address_slot(s.receiver, n);; i = i + 1 == n ? 0 : i + 1)
                if (fresh[i].receiver == nullptr) {
                    fresh[i] = s;
                    break;
                }
        }
        slots_.swap(fresh);
        return true;
    }

    std::vector<Slot> slots_;
    size_t live_ = 0;   // pairs in the table
};

SourceTable* s_sources = nullptr;
// Entries per hash of the receiver's address: a free whose count is zero skips
// the table and its lock (connecting to an object being freed is the caller's fault).
constexpr size_t kSourceCounts = 4096;
std::atomic<t_uint32> s_source_counts[kSourceCounts];

inline std::atomic<t_uint32>& source_count(const void* receiver)
{
    const auto a = reinterpret_cast<uintptr_t>(receiver);
    return s_source_counts[((a >> 4) ^ (a >> 16)) % kSourceCounts];
}

// Inside the global critical region. False when memory is out.
bool sources_add(void* receiver, t_outlet* x)
{
    if (!s_sources)
        s_sources = new (std::nothrow) SourceTable();
    if (!s_sources || !s_sources->add(receiver, x))
        return false;
    source_count(receiver).fetch_add(1, std::memory_order_release);
    return true;
}

// Inside the global critical region. False when memory is out.
bool sources_reserve(size_t more)
{
    if (!s_sources)
        s_sources = new (std::nothrow) SourceTable();
    return s_sources && s_sources->reserve(more);
}

// Inside the global critical region.
void sources_remove(void* receiver, t_outlet* x)
{
    if (s_sources && s_sources->remove(receiver, x))
        source_count(receiver).fetch_sub(1, std::memory_order_relaxed);
}

inline t_inlet* as_inlet(void* p)
{
    return static_cast<t_inlet*>(p);
}

inline const char* sym_text(t_symbol* s)
{
    return s ? s->s_name : "(nil)";
}

bool is_container(const void* p)
{
    return is_object(p) && object_classname(const_cast<void*>(p)) == wsyms().obex_container;
}

bool full_header(const void* x)
{
    t_class* c = is_object(x) ? object_class(const_cast<void*>(x)) : nullptr;
    return c && !c->c_shortheader;
}

// --- what inlets forward ----------------------------------------------------------

using fn_void = void* (*)(void*);
using fn_long = void* (*)(void*, t_atom_long);
using fn_double = void* (*)(void*, double);
using fn_2long = void* (*)(void*, t_atom_long, t_atom_long);
using fn_gimme = void* (*)(void*, t_symbol*, long, t_atom*);

QOR_CALLS_PLUGIN void inlet_bang_m(t_inlet* x)
{
    const Syms& s = wsyms();
    if (x->i_sym == s.bang)
        fn_cast<fn_void>(x->i_fn)(x->i_dest);
    else if (!x->i_sym) {
        if (x->i_dest)
            fn_cast<fn_void>(getfn(x->i_dest, s.bang))(x->i_dest);
    } else
        object_error(x->i_owner, "inlet: bang: wrong message %s", x->i_sym->s_name);
}

QOR_CALLS_PLUGIN void inlet_int_m(t_inlet* x, t_atom_long n)
{
    const Syms& s = wsyms();
    if (x->i_sym == s.int_)
        fn_cast<fn_long>(x->i_fn)(x->i_dest, n);
    else if (x->i_sym == s.float_)
        fn_cast<fn_double>(x->i_fn)(x->i_dest, static_cast<double>(n));
    else if (!x->i_sym) {
        if (x->i_dest)
            fn_cast<fn_long>(getfn(x->i_dest, s.int_))(x->i_dest, n);
    } else
        object_error(x->i_owner, "inlet: int: wrong message or type %s", x->i_sym->s_name);
}

QOR_CALLS_PLUGIN void inlet_float_m(t_inlet* x, double f)
{
    const Syms& s = wsyms();
    if (x->i_sym == s.float_)
        fn_cast<fn_double>(x->i_fn)(x->i_dest, f);
    else if (x->i_sym == s.int_)
        fn_cast<fn_long>(x->i_fn)(x->i_dest, trunc_long(f));
    else if (!x->i_sym) {
        if (x->i_dest)
            fn_cast<fn_double>(getfn(x->i_dest, s.float_))(x->i_dest, f);
    } else
        object_error(x->i_owner, "inlet: float: wrong message or type %s", x->i_sym->s_name);
}

QOR_CALLS_PLUGIN void inlet_fixfix_m(t_inlet* x, t_atom_long a, t_atom_long b)
{
    const Syms& s = wsyms();
    if (x->i_sym == s.fixfix)
        fn_cast<fn_2long>(x->i_fn)(x->i_dest, a, b);
    else if (!x->i_sym) {
        if (x->i_dest)
            fn_cast<fn_2long>(getfn(x->i_dest, s.fixfix))(x->i_dest, a, b);
    } else
        object_error(x->i_owner, "inlet: fixfix: wrong message or type %s", x->i_sym->s_name);
}

QOR_CALLS_PLUGIN void inlet_list_m(t_inlet* x, t_symbol* sel, long ac, t_atom* av)
{
    (void)sel;
    const Syms& s = wsyms();
    if (x->i_sym == s.list)
        fn_cast<fn_gimme>(x->i_fn)(x->i_dest, s.list, ac, av);
    else if (!x->i_sym) {
        if (x->i_dest)
            typedmess(x->i_dest, s.list, qor::clamp_count16(ac), av);
    } else
        object_error(x->i_owner, "inlet: list: wrong message or type");
}

QOR_CALLS_PLUGIN void inlet_anything_m(t_inlet* x, t_symbol* sel, long ac, t_atom* av)
{
    if (sel && x->i_sym == sel)
        fn_cast<fn_gimme>(x->i_fn)(x->i_dest, sel, ac, av);
    else if (!x->i_sym) {
        if (x->i_dest)
            typedmess(x->i_dest, sel, qor::clamp_count16(ac), av);
    } else
        object_error(x->i_owner, "inlet: wrong message or type");
}

// Nonzero refuses a connection of an outlet of that type.
void* inlet_checkin_m(t_inlet* x, t_symbol* type)
{
    const Syms& s = wsyms();
    t_symbol* mine = x->i_sym;
    bool ok = !mine || mine == type || (mine == s.int_ && type == s.float_) ||
              (mine == s.float_ && type == s.int_) || (type == s.list && (mine == s.int_ || mine == s.float_));
    return reinterpret_cast<void*>(ok ? 0 : 1);
}

// Passes on what arrives at an inlet through its back-list: incoming
// connections are removed so that no outlet keeps a freed receiver.
void inlet_drop_backlist(t_inlet* x)
{
    for (int guard = 0; x->i_backlist && guard < 1 << 20; ++guard) {
        t_dll* back = x->i_backlist;
        auto* o = reinterpret_cast<t_outlet*>(back->d_method);
        if (!is_outlet(o)) {
            x->i_backlist = back->d_next;
            freeobject(&back->d_ob);
            continue;
        }
        outlet_rm(o, x);
        if (x->i_backlist == back) {   // not removed by outlet_rm: drop the node
            x->i_backlist = back->d_next;
            freeobject(&back->d_ob);
        }
    }
}

void inlet_free_m(t_inlet* x)
{
    {
        qor::GlobalRegion region;
        inlet_drop_backlist(x);
    }
    if (x->i_obex) {
        obex_free(static_cast<t_obex*>(x->i_obex));
        x->i_obex = nullptr;
    }
    t_object* owner = x->i_owner;
    if (!full_header(owner))
        return;
    t_inlet** link = reinterpret_cast<t_inlet**>(&owner->o_inlet);
    while (*link && *link != x)
        link = &(*link)->i_next;
    if (*link == x)
        *link = x->i_next;
    else
        bug("inlet: %s: didn't find it", object_classname(owner)->s_name);
}

void outlet_free_m(t_outlet* x)
{
    for (int guard = 0; guard < 1 << 20; ++guard) {
        t_dll* first = conn_head(x);
        if (!first)
            break;
        outlet_rm(x, first->d_receiver);
        if (conn_head(x) == first)
            break;
    }
    t_object* owner = x->o_owner;
    if (!full_header(owner))
        return;
    t_outlet** link = reinterpret_cast<t_outlet**>(&owner->o_outlet);
    while (*link && *link != x)
        link = &(*link)->o_next;
    if (*link == x)
        *link = x->o_next;
    else
        bug("outlet: %s: didn't find it", object_classname(owner)->s_name);
}

void inlet_setup(void*)
{
    c_new(QOR_CSYM(inlet), as_method(inlet_free_m), sizeof(t_inlet), 1, 0);
    addbang(as_method(inlet_bang_m));
    addint(as_method(inlet_int_m));
    addfloat(as_method(inlet_float_m));
    addmess(as_method(inlet_fixfix_m), "fixfix", A_LONG, A_LONG, 0);
    addmess(as_method(inlet_list_m), "list", A_GIMME, 0);
    addanything(as_method(inlet_anything_m));
    addmess(as_method(inlet_checkin_m), "checkin", A_CANT, 0);
}

void outlet_setup(void*)
{
    c_new(QOR_CSYM(outlet), as_method(outlet_free_m), sizeof(t_outlet), 1, 0);
    addbang(as_method(outlet_bang));
    addint(as_method(outlet_int));
    addfloat(as_method(outlet_float));
    addmess(as_method(outlet_list), "list", A_GIMME, 0);
    addanything(as_method(outlet_anything));
}

void dll_setup(void*)
{
    c_new(gensym("dll"), nullptr, sizeof(t_dll), 0, 0);
}

void install_class(t_messlist** ident, void (*setupfn)(void*))
{
    c_setup(nullptr, nullptr, 0, nullptr);
    setupfn(nullptr);
    c_install(ident);
}

void dll_nothing_to_free(void*) {}

void make_classes()
{
    install_class(&s_inlet_ident, inlet_setup);
    install_class(&s_outlet_ident, outlet_setup);
    install_class(&s_dll_ident, dll_setup);
    // connection nodes have no store, inlets or outlets: freeing one only
    // gives its block back
    if (s_dll_ident)
        qor::blockcache::register_class(reinterpret_cast<t_class*>(s_dll_ident[0].m_sym), dll_nothing_to_free);
    s_classes_ready.store(true, std::memory_order_release);
}

// Every class test of a connection goes through here: once made, the classes
// are read without the once-flag.
t_class* class_of(t_messlist* const& ident)
{
    if (!s_classes_ready.load(std::memory_order_acquire)) [[unlikely]]
        std::call_once(s_classes_once, make_classes);
    return ident ? reinterpret_cast<t_class*>(ident[0].m_sym) : nullptr;
}

t_dll* dll_new()
{
    auto* d = static_cast<t_dll*>(object_alloc(dll_getclass()));
    if (!d)
        return nullptr;
    d->d_next = nullptr;
    d->d_prev = nullptr;
    d->d_receiver = nullptr;
    d->d_method = nullptr;
    d->d_monitorflags = 0;
    return d;
}

t_dll* find_connection(t_outlet* x, void* receiver)
{
    for (t_dll* d = conn_head(x); d; d = conn_next(d))
        if (d->d_receiver == receiver)
            return d;
    return nullptr;
}

// The owner whose class name a refusal names: an inlet's owner, else the receiver.
t_object* receiver_owner(void* r)
{
    if (is_inlet(r))
        return as_inlet(r)->i_owner;
    return static_cast<t_object*>(r);
}

// The connection rules; `report` posts what outlet_add posts.
QOR_CALLS_PLUGIN bool may_connect(t_outlet* x, void* r, bool report)
{
    const Syms& s = wsyms();
    if (!r || !is_object(r))
        return false;
    if (find_connection(x, r)) {
        if (report)
            object_warn(static_cast<t_object*>(r), "outlet_add: already in table");
        return false;
    }
    t_symbol* type = x->o_type;
    if (!type)
        return true;
    if (method checkin = zgetfn(r, s.checkin)) {
        if (fn_cast<void* (*)(void*, t_symbol*)>(checkin)(r, type)) {
            if (report) {
                object_error(x->o_owner, "can't connect (%s) to (%s)", object_classname(x->o_owner)->s_name,
                             object_classname(receiver_owner(r))->s_name);
                object_error(x->o_owner, "(doesn't match \"%s\")", type->s_name);
            }
            return false;
        }
        return true;
    }
    if (zgetfn(r, type) || zgetfn(r, s.anything))
        return true;
    if (type == s.list || type == s.float_ || type == s.int_)
        return zgetfn(r, s.int_) || zgetfn(r, s.float_);
    return false;
}

void patcher_free_lines(t_object* owner, void* which)
{
    t_object* patcher = nullptr;
    t_object* box = nullptr;
    object_obex_lookup(owner, wsyms().pound_P, &patcher);
    object_obex_lookup(owner, wsyms().pound_B, &box);
    if (patcher && box)
        object_method(patcher, wsyms().freelinesconnectedto, box, nullptr, which);
}

QOR_CALLS_PLUGIN void notify_outlets(t_outlet* x, int depth)
{
    if (!x || depth > 64)
        return;
    const Syms& s = wsyms();
    if (t_inlet* chain = x->o_chain) {
        for (t_dll* back = chain->i_backlist; back; back = back->d_next) {
            auto* o = reinterpret_cast<t_outlet*>(back->d_method);
            if (!is_outlet(o))
                continue;
            if (o->o_chain)
                notify_outlets(o, depth + 1);
            else if (method fn = zgetfn(o->o_owner, s.userconnect))
                fn_cast<void* (*)(void*, void*)>(fn)(o->o_owner, o);
        }
        return;
    }
    if (x->o_owner)
        if (method fn = zgetfn(x->o_owner, s.userconnect))
            fn_cast<void* (*)(void*, void*)>(fn)(x->o_owner, x);
}

long outlet_s2_depth(t_outlet* x, t_symbol* s, int depth)
{
    if (!x || depth > 64)
        return 0;
    if (t_inlet* chain = x->o_chain) {
        for (t_dll* back = chain->i_backlist; back; back = back->d_next) {
            auto* o = reinterpret_cast<t_outlet*>(back->d_method);
            if (is_outlet(o))
                return outlet_s2_depth(o, s, depth + 1);
        }
        return 0;
    }
    return x->o_type == s ? 1 : 0;
}

}  // namespace

namespace qor::wires {

__attribute__((visibility("hidden"))) Syms g_wsyms = {};
std::atomic<bool> g_wsyms_ready{false};

const Syms& wsyms_make()
{
    std::call_once(g_wsyms_once, [] {
        Syms& s = g_wsyms;
        s.bang = QOR_CSYM(bang);
        s.int_ = QOR_CSYM(int);
        s.float_ = QOR_CSYM(float);
        s.list = QOR_CSYM(list);
        s.anything = QOR_CSYM(anything);
        s.fixfix = gensym("fixfix");
        s.checkin = gensym("checkin");
        s.userconnect = gensym("userconnect");
        s.monitor = QOR_CSYM(monitor);
        s.freelinesconnectedto = gensym("freelinesconnectedto");
        s.pound_P = QOR_CSYM(hash_P);
        s.pound_B = QOR_CSYM(hash_B);
        s.obex_container = QOR_CSYM(obex_container);
        s.jpatcher = QOR_CSYM(jpatcher);
        s.errordismissed = gensym("errordismissed");
        s.anythingmap = gensym("anythingmap");
        g_wsyms_ready.store(true, std::memory_order_release);
    });
    return g_wsyms;
}

t_class* inlet_class()
{
    return class_of(s_inlet_ident);
}

void connections_forget_receiver(void* receiver)
{
    if (!source_count(receiver).load(std::memory_order_acquire))
        return;
    qor::GlobalRegion region;
    for (int guard = 0; s_sources && guard < 1 << 20; ++guard) {
        t_outlet* o = s_sources->any(receiver);
        if (!o)
            break;
        if (is_outlet(o) && find_connection(o, receiver))
            outlet_rm(o, receiver);   // takes the pair out of the table
        else
            sources_remove(receiver, o);   // an outlet gone without its connections: drop the pair
    }
}

t_class* outlet_class()
{
    return class_of(s_outlet_ident);
}

size_t source_slots_for_test()
{
    qor::GlobalRegion region;
    return s_sources ? s_sources->slots() : 0;
}

}  // namespace qor::wires

QOR_BEGIN_C

t_class* inlet_getclass(void)
{
    return inlet_class();
}

t_class* outlet_getclass(void)
{
    return outlet_class();
}

t_class* dll_getclass(void)
{
    return class_of(s_dll_ident);
}

// ---------------------------------------------------------------------------
// Outlets

// A new, unlinked outlet of x with type s.
static t_outlet* outlet_make(t_object* x, t_symbol* s)
{
    auto* o = static_cast<t_outlet*>(object_alloc(outlet_class()));
    if (!o)
        return nullptr;
    o->o_connections = nullptr;
    o->o_owner = x;
    o->o_type = s;
    o->o_chain = nullptr;
    o->o_flags = 0;
    o->o_x = 0;
    o->o_next = nullptr;
    return o;
}

t_outlet* c_outlet_new(t_object* x, t_symbol* s)
{
    t_outlet* o = outlet_make(x, s);
    if (o && full_header(x)) {
        o->o_next = reinterpret_cast<t_outlet*>(x->o_outlet);
        x->o_outlet = reinterpret_cast<struct outlet*>(o);
    }
    return o;
}

t_outlet* outlet_append(t_object* x, void* ignored, t_symbol* s)
{
    (void)ignored;
    t_outlet* o = outlet_make(x, s);
    if (o && full_header(x)) {
        t_outlet** link = reinterpret_cast<t_outlet**>(&x->o_outlet);
        while (*link)
            link = &(*link)->o_next;
        *link = o;
    }
    return o;
}

void* outlet_new(void* x, const char* s)
{
    return c_outlet_new(static_cast<t_object*>(x), s ? gensym(s) : nullptr);
}

void* bangout(void* x)
{
    return c_outlet_new(static_cast<t_object*>(x), wsyms().bang);
}

void* intout(void* x)
{
    return c_outlet_new(static_cast<t_object*>(x), wsyms().int_);
}

void* floatout(void* x)
{
    return c_outlet_new(static_cast<t_object*>(x), wsyms().float_);
}

void* listout(void* x)
{
    return c_outlet_new(static_cast<t_object*>(x), wsyms().list);
}

void outlet_delete(void* x)
{
    if (!is_outlet(x))
        return;
    auto* o = static_cast<t_outlet*>(x);
    if (o->o_owner)
        patcher_free_lines(o->o_owner, o);
    freeobject(static_cast<t_object*>(x));
}

// ---------------------------------------------------------------------------
// Inlets

static t_inlet* inlet_make(t_object* x, t_object* dest, t_symbol* s1, t_symbol* s2)
{
    auto* i = static_cast<t_inlet*>(object_alloc(inlet_class()));
    if (!i)
        return nullptr;
    i->i_dest = dest;
    i->i_owner = x;
    i->i_sym = s1;
    i->i_fn = (dest && s2) ? getfn(dest, s2) : fn_cast<method>(nullfn);
    i->i_next = nullptr;
    i->i_backlist = nullptr;
    i->i_flags = 0;
    i->i_obex = nullptr;
    i->i_x = 0;
    return i;
}

t_inlet* c_inlet_new(t_object* x, t_object* dest, t_symbol* s1, t_symbol* s2)
{
    t_inlet* i = inlet_make(x, dest, s1, s2);
    if (!i || !full_header(x))
        return i;
    auto* head = reinterpret_cast<t_inlet*>(x->o_inlet);
    if (head && head->i_obex) {
        i->i_obex = head->i_obex;
        head->i_obex = nullptr;
    }
    if (head && is_container(head))
        freeobject(reinterpret_cast<t_object*>(head));   // unlinks itself
    i->i_next = reinterpret_cast<t_inlet*>(x->o_inlet);
    x->o_inlet = reinterpret_cast<struct inlet*>(i);
    return i;
}

t_inlet* inlet_append(t_object* x, t_object* dest, t_symbol* s1, t_symbol* s2)
{
    t_inlet* i = inlet_make(x, dest, s1, s2);
    if (!i || !full_header(x))
        return i;
    auto* head = reinterpret_cast<t_inlet*>(x->o_inlet);
    if (head && is_container(head)) {
        if (head->i_next)
            object_error(x, "%s: inlet obex_container should be only inlet, but is not",
                         object_classname(x)->s_name);
        i->i_obex = head->i_obex;
        head->i_obex = nullptr;
        freeobject(reinterpret_cast<t_object*>(head));
        x->o_inlet = nullptr;
    }
    t_inlet** link = reinterpret_cast<t_inlet**>(&x->o_inlet);
    while (*link)
        link = &(*link)->i_next;
    *link = i;
    return i;
}

void* inlet_new(void* x, const char* s)
{
    t_symbol* sym = s ? gensym(s) : nullptr;
    return c_inlet_new(static_cast<t_object*>(x), static_cast<t_object*>(x), sym, sym);
}

void* inlet4(void* x, void* dest, const char* s1, const char* s2)
{
    return c_inlet_new(static_cast<t_object*>(x), static_cast<t_object*>(dest), s1 ? gensym(s1) : nullptr,
                       s2 ? gensym(s2) : nullptr);
}

static void* numbered_inlet(void* x, short n, t_symbol* accepted, char a, char b)
{
    if (n < 1 || n > 9) {
        qor_error("- external object error:");
        qor_error("inlet %ld out of range", static_cast<long>(n));
        return nullptr;
    }
    const char name[4] = {a, b, static_cast<char>('0' + n), 0};
    return c_inlet_new(static_cast<t_object*>(x), static_cast<t_object*>(x), accepted, gensym(name));
}

void* intin(void* x, short n)
{
    return numbered_inlet(x, n, wsyms().int_, 'i', 'n');
}

void* floatin(void* x, short n)
{
    return numbered_inlet(x, n, wsyms().float_, 'f', 't');
}

void inlet_delete(void* x)
{
    if (!is_inlet(x))
        return;
    t_inlet* i = as_inlet(x);
    t_object* owner = i->i_owner;
    if (owner)
        patcher_free_lines(owner, i);
    if (i->i_obex && full_header(owner)) {
        if (i->i_next) {
            i->i_next->i_obex = i->i_obex;
        } else if (t_object* carrier = obex_container_new(owner)) {
            auto* c = reinterpret_cast<t_obex_container*>(carrier);
            c->store = static_cast<t_obex*>(i->i_obex);
            c->next = nullptr;
            i->i_next = reinterpret_cast<t_inlet*>(carrier);
        } else {
            return;   // nowhere to keep the store: keep the inlet
        }
        i->i_obex = nullptr;
    }
    freeobject(static_cast<t_object*>(x));
}

// ---------------------------------------------------------------------------
// Connections

QOR_INTERNAL void outlet_reserveconnections(t_ptr_int more)
{
    if (more <= 0)
        return;
    qor::GlobalRegion region;
    sources_reserve(static_cast<size_t>(more));   // out of memory: connections grow the table as they come
}

long outlet_add(t_outlet* x, void* receiver)
{
    if (!is_outlet(x)) {
        bug("chainapply");
        return 1;
    }
    qor::GlobalRegion region;
    if (!may_connect(x, receiver, true))
        return 1;
    t_dll* node = dll_new();
    if (!node)
        return 1;
    const bool to_inlet = is_inlet(receiver);
    if (!to_inlet) {
        if (!sources_add(receiver, x)) {
            freeobject(&node->d_ob);
            return 1;
        }
        // containers freed without the object layer must now go through it
        qor::blockcache::class_receives(object_class(receiver));
    }
    node->d_receiver = receiver;
    node->d_method = x->o_type ? egetfn(receiver, x->o_type) : nullptr;
    t_dll* head = x->o_connections;
    node->d_next = head;
    if (head)
        head->d_prev = node;
    std::atomic_ref<t_dll*>(x->o_connections).store(node, std::memory_order_release);
    if (to_inlet) {
        t_inlet* in = as_inlet(receiver);
        if (t_dll* back = dll_new()) {
            back->d_receiver = node;
            back->d_method = reinterpret_cast<method>(x);
            back->d_next = in->i_backlist;
            if (in->i_backlist)
                in->i_backlist->d_prev = back;
            in->i_backlist = back;
        }
    }
    connection_reclaim();
    return 0;
}

long outlet_canadd(t_outlet* x, void* receiver)
{
    if (!is_outlet(x)) {
        bug("chainapply");
        return 0;
    }
    qor::GlobalRegion region;
    return may_connect(x, receiver, false) ? 1 : 0;
}

long outlet_rm(t_outlet* x, void* receiver)
{
    if (!is_outlet(x)) {
        bug("chainapply");
        return 0;
    }
    qor::GlobalRegion region;
    t_dll* node = find_connection(x, receiver);
    if (!node) {
        bug("outlet_rm: wasn't in table");
        return 0;
    }
    t_dll* back = nullptr;
    if (is_inlet(receiver)) {
        t_inlet* in = as_inlet(receiver);
        back = in->i_backlist;
        while (back && !(back->d_method == reinterpret_cast<method>(x) && back->d_receiver == node))
            back = back->d_next;
        if (back) {
            if (back->d_prev)
                back->d_prev->d_next = back->d_next;
            else
                in->i_backlist = back->d_next;
            if (back->d_next)
                back->d_next->d_prev = back->d_prev;
        } else {
            bug("disconnect: not in inlet");
            inlet_print(in);
        }
    } else {
        sources_remove(receiver, x);
    }
    t_dll* prev = node->d_prev;
    t_dll* next = node->d_next;
    if (prev)
        std::atomic_ref<t_dll*>(prev->d_next).store(next, std::memory_order_release);
    else
        std::atomic_ref<t_dll*>(x->o_connections).store(next, std::memory_order_release);
    if (next)
        next->d_prev = prev;
    // the node keeps its next link: a send walking it goes on to the rest of the list
    connection_retire(node, back);
    connection_reclaim();
    return 0;
}

void outlet_notify(t_outlet* x)
{
    if (is_outlet(x))
        notify_outlets(x, 0);
}

void inlet_chain(t_inlet* x)
{
    if (x && is_outlet(x->i_dest))
        reinterpret_cast<t_outlet*>(x->i_dest)->o_chain = x;
}

void inlet_to(t_inlet* x, void* dest)
{
    if (x)
        x->i_dest = static_cast<t_object*>(dest);
}

void outlet_addmonitor(t_outlet* x, t_object* monitor, void* receiver, t_symbol* key, t_atom_long flags)
{
    if (!is_outlet(x) || !key)
        return;
    qor::GlobalRegion region;
    t_dll* node = find_connection(x, receiver);
    if (!node)
        return;
    object_obex_chuck(node, key);
    object_obex_storeflags(node, key, monitor, OBJ_FLAG_REF);
    std::atomic_ref<t_uint64>(node->d_monitorflags).store(static_cast<t_uint64>(flags), std::memory_order_release);
}

void outlet_removemonitor(t_outlet* x, void* receiver, t_symbol* key, t_atom_long flags)
{
    if (!is_outlet(x))
        return;
    qor::GlobalRegion region;
    t_dll* node = find_connection(x, receiver);
    if (!node)
        return;
    std::atomic_ref<t_uint64>(node->d_monitorflags).fetch_and(~static_cast<t_uint64>(flags));
    if (key)
        object_obex_chuck(node, key);
}

void inlet_exclusive(t_inlet* x, long onoff)
{
    if (!x)
        return;
    if (onoff)
        x->i_flags |= INLET_FLAG_EXCLUSIVE;
    else
        x->i_flags &= ~INLET_FLAG_EXCLUSIVE;
}

void outlet_enable(t_outlet* x, long onoff)
{
    if (!x)
        return;
    if (onoff)
        x->o_flags &= ~OUTLET_FLAG_DISABLED;
    else
        x->o_flags |= OUTLET_FLAG_DISABLED;
}

// ---------------------------------------------------------------------------
// Queries

long inlet_count(t_object* x)
{
    if (!full_header(x))
        return 0;
    auto* head = reinterpret_cast<t_inlet*>(x->o_inlet);
    if (head && is_container(head) && !head->i_next)
        return 0;
    long n = 0;
    for (t_inlet* i = head; i; i = i->i_next)
        if (!is_container(i))
            ++n;
    return n + (object_class(x)->c_noinlet ? 0 : 1);
}

void* inlet_nth(t_object* x, long n)
{
    if (!full_header(x) || n < 0)
        return nullptr;
    auto* head = reinterpret_cast<t_inlet*>(x->o_inlet);
    if (head && is_container(head) && !head->i_next)
        return nullptr;
    if (n == 0)
        return x;
    for (t_inlet* i = head; i; i = i->i_next) {
        if (is_container(i))
            continue;
        if (--n == 0)
            return i;
    }
    return nullptr;
}

long inlet_ordinal(void* x)
{
    if (!is_inlet(x))
        return 0;
    t_inlet* me = as_inlet(x);
    if (!full_header(me->i_owner))
        return 0;
    long n = 0;
    for (auto* i = reinterpret_cast<t_inlet*>(me->i_owner->o_inlet); i; i = i->i_next, ++n)
        if (i == me)
            return n;
    return 0;
}

long outlet_count(t_object* x)
{
    if (!full_header(x))
        return 0;
    long n = 0;
    for (auto* o = reinterpret_cast<t_outlet*>(x->o_outlet); o; o = o->o_next)
        ++n;
    return n;
}

t_outlet* outlet_nth(t_object* x, long n)
{
    if (!full_header(x) || n < 0)
        return nullptr;
    for (auto* o = reinterpret_cast<t_outlet*>(x->o_outlet); o; o = o->o_next)
        if (n-- == 0)
            return o;
    return nullptr;
}

long outlet_ordinal(t_outlet* x)
{
    if (!is_outlet(x) || !full_header(x->o_owner))
        return 0;
    long n = 0;
    for (auto* o = reinterpret_cast<t_outlet*>(x->o_owner->o_outlet); o; o = o->o_next, ++n)
        if (o == x)
            return n;
    return 0;
}

void* outlet_get(t_outlet* x)
{
    if (!is_outlet(x))
        return nullptr;
    t_dll* d = conn_head(x);
    return d ? d->d_receiver : nullptr;
}

long outlet_connected(t_outlet* x, t_object* ob)
{
    if (!is_outlet(x) || !ob)
        return 0;
    for (t_dll* d = conn_head(x); d; d = conn_next(d)) {
        if (d->d_receiver == ob)
            return 1;
        if (is_inlet(d->d_receiver) && as_inlet(d->d_receiver)->i_owner == ob)
            return 1;
    }
    return 0;
}

long outlet_s2(t_outlet* x, t_symbol* s)
{
    return is_outlet(x) ? outlet_s2_depth(x, s, 0) : 0;
}

// ---------------------------------------------------------------------------
// Default handlers and diagnostics

QOR_CALLS_PLUGIN void stdlist(t_object* x, t_symbol* s, short ac, t_atom* av)
{
    if (ac < 0 || (ac > 0 && !av) || !is_object(x))
        return;
    // A list of no atoms reaches a "list" method like any other list (the
    // receiver decides what it means); with nothing to spread it goes no
    // further. Such a method is never handed a null array.
    t_atom none = {};
    if (ac == 0)
        av = &none;
    const Syms& sy = wsyms();
    t_class* c = object_class(x);
    if (c && c->c_shortheader) {
        fn_cast<fn_gimme>(getfn(x, sy.list))(x, s, ac, av);
        return;
    }
    if (method f = zgetfn(x, sy.list)) {
        fn_cast<fn_gimme>(f)(x, s, ac, av);
        return;
    }
    if (ac == 0)
        return;
    long k = 1;
    for (auto* i = reinterpret_cast<t_inlet*>(x->o_inlet); i && k < ac; i = i->i_next) {
        if (is_container(i))
            continue;
        const t_atom& a = av[k++];
        if (a.a_type == A_LONG)
            inlet_int_m(i, a.a_w.w_long);
        else if (a.a_type == A_FLOAT)
            inlet_float_m(i, a.a_w.w_float);
    }
    if (av[0].a_type == A_LONG)
        fn_cast<fn_long>(getfn(x, sy.int_))(x, av[0].a_w.w_long);
    else if (av[0].a_type == A_FLOAT)
        fn_cast<fn_double>(getfn(x, sy.float_))(x, av[0].a_w.w_float);
}

QOR_CALLS_PLUGIN void stdfloat(t_object* x, double f)
{
    fn_cast<fn_long>(egetfn(x, wsyms().int_))(x, trunc_long(f));
}

void nomess(t_object* x, t_symbol* s)
{
    if (!is_object(x))
        qor_error("bad receiver");
    else if (!s)
        qor_error("bad message");
    else
        object_error(x, "doesn't understand \"%s\"", s->s_name);
}

QOR_CALLS_PLUGIN void* varmess(t_object* x, t_symbol* s, short ac, ...)
{
    if (ac > 3) {
        bug("varmess");
        return nullptr;
    }
    void* w[3] = {};
    va_list ap;
    QOR_VA_START_PROMOTED(ap, ac);
    for (short i = 0; i < ac && i < 3; ++i)
        w[i] = va_arg(ap, void*);
    va_end(ap);
    method f = getfn(x, s);
    return fn_cast<void* (*)(void*, void*, void*, void*)>(f)(x, w[0], w[1], w[2]);
}

void printobject(t_object* x)
{
    if (!is_object(x)) {
        post("corrupt object -- bad magic number");
        return;
    }
    if (!full_header(x))
        return;
    for (auto* o = reinterpret_cast<t_outlet*>(x->o_outlet); o; o = o->o_next)
        post("outlet %s", sym_text(o->o_type));
    for (auto* i = reinterpret_cast<t_inlet*>(x->o_inlet); i; i = i->i_next)
        if (!is_container(i))
            post("inlet %s", sym_text(i->i_sym));
}

void outlet_printout(t_outlet* x)
{
    if (!is_outlet(x))
        return;
    post("outlet:");
    for (t_dll* d = conn_head(x); d; d = conn_next(d))
        post("%s", object_classname(receiver_owner(d->d_receiver))->s_name);
}

void inlet_print(t_inlet* x)
{
    if (!is_inlet(x))
        return;
    post("inlet:");
    for (t_dll* back = x->i_backlist; back; back = back->d_next) {
        auto* o = reinterpret_cast<t_outlet*>(back->d_method);
        if (is_outlet(o))
            post("%s", object_classname(o->o_owner)->s_name);
    }
}

QOR_END_C
