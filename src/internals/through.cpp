// Named buses and the send, receive and value boxes.
//
// A send runs on the sending thread. Receivers of the sender's scheduler (or
// of the main record) get the message at once; receivers of another
// scheduler get it from their group's clock at the sender's logical time.
// The atoms are copied once per send, only when some group needs them later,
// and the copy is shared by reference count.
#include "core/object/class_methods.h"
#include "core/object/count16.h"
#include "internals/through.h"
#include "core/object/prelude.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "core/sched/critical_region.h"
#include "internals/builtins.h"
#include "qor/qor_attr.h"
#include "qor/qor_binbuf.h"
#include "qor/qor_class.h"
#include "qor/qor_obex.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_sysmem.h"

using qor::builtin::as_method;

namespace {

// A name's bus is one through record bound to the symbol, and the boxes hold counted references to
// it. Receive outlets hang on that record or on a group, a further record with its own clock for
// one scheduler. Sends pass through through_scheduler_sendit_extended to deliver, which emits at
// once or queues a SendData for through_sendpending. The group list changes under t_lock, the
// pending lists under the global region, and through_sweep frees emptied groups. Value boxes send
// nothing along this path and share the atoms kept on the bus.
t_class* s_through_class = nullptr;
t_class* s_send_class = nullptr;
t_class* s_receive_class = nullptr;
t_class* s_value_class = nullptr;

// One message shared by the queues of several groups. The count starts at 1 for the sending call
// and each queue adds 1: with two remote groups it reaches 3, and the last release frees the atoms
// and calls done.
struct SendData {
    std::atomic<long> refs{1};
    t_symbol* msg = nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    t_through_done done = nullptr;
    void* arg = nullptr;
};

void senddata_release(SendData* d)
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    if (d->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    sysmem_freeptr(d->av);
    // Copied out because d is deleted before the callback runs.
    t_through_done done = d->done;
    void* arg = d->arg;
    delete d;
    if (done)
        done(arg);
}

using PendingList = std::vector<SendData*>;
using GroupList = std::vector<t_through*>;

GroupList* groups_of(t_through* x)
{
    return static_cast<GroupList*>(x->t_groups);
}

// Gives atomic access to the plain t_int32 counters in t_through; it relies on
// std::atomic<t_int32> having the same size and layout as t_int32.
std::atomic<t_int32>& atomic_of(t_int32& v)
{
    return *reinterpret_cast<std::atomic<t_int32>*>(&v);
}

void through_sendit(t_through* x, t_symbol* msg, long ac, t_atom* av)
{
    auto* out = static_cast<t_outlet*>(x->t_outlet);
    // Without a connected receiver there is nothing to emit.
    if (!out || !out->o_connections)
        return;
    qor::builtin::emit(out, msg, ac, av);
}

// Clock callback of a group: emits all that deliver has queued, in the order it was queued.
void through_sendpending(t_through* x)
{
    PendingList* list;
    {
        // The list is detached inside the region and emitted outside it. A receiver that sends to
        // this group again then starts a new list instead of changing the one being walked.
        qor::GlobalRegion region;
        list = static_cast<PendingList*>(x->t_pending);
        x->t_pending = nullptr;
    }
    if (!list)
        return;
    for (SendData* d : *list) {
        through_sendit(x, d->msg, d->ac, d->av);
        senddata_release(d);
    }
    delete list;
}

// Makes both kinds of record: with a null scheduler the main record of a name, which gets no
// clock, otherwise a group whose clock runs on that scheduler. Counting references and binding the
// name are left to the caller.
t_through* through_alloc(t_symbol* name, t_scheduler* s)
{
    auto* x = static_cast<t_through*>(object_alloc(s_through_class));
    if (!x)
        return nullptr;
    x->t_outlet = outlet_new(x, nullptr);
    x->t_name = name;
    x->t_sched = s;
    if (s)
        x->t_clock = clock_new_withscheduler(x, as_method(through_sendpending), s);
    return x;
}

// Frees main records and groups alike; a group has no group list of its own, so that part is
// skipped for it.
void through_free(t_through* x)
{
    // The clock goes first, so that it cannot call through_sendpending on a record being taken
    // apart.
    if (x->t_clock)
        object_free(x->t_clock);
    x->t_clock = nullptr;
    sysmem_freeptr(x->t_value);
    x->t_value = nullptr;
    x->t_valuecount = 0;
    // Groups carry the same name but are not what it is bound to; only the main record, the one
    // without a scheduler, may clear the binding.
    if (!x->t_sched && x->t_name && x->t_name->s_thing == x)
        x->t_name->s_thing = nullptr;
    if (x->t_groups) {
        if (x->t_lock)
            systhread_rwlock_wrlock(x->t_lock);
        // groups still listed (emptied, waiting for a sweep) go with the list
        GroupList* list = groups_of(x);
        for (t_through* g : *list)
            object_free(g);
        delete list;
        x->t_groups = nullptr;
        if (x->t_lock)
            systhread_rwlock_wrunlock(x->t_lock);
    }
    if (x->t_lock)
        systhread_rwlock_free(x->t_lock);
    x->t_lock = nullptr;
    PendingList* list;
    {
        qor::GlobalRegion region;
        list = static_cast<PendingList*>(x->t_pending);
        x->t_pending = nullptr;
    }
    // Messages still waiting are dropped without being emitted, but their references are given
    // back so that the atoms are freed and done still gets called.
    if (list) {
        for (SendData* d : *list)
            senddata_release(d);
        delete list;
    }
}

// Removes emptied groups: no receivers and no send delivering through them.
void through_sweep(t_through* x)
{
    // A cheap look first, so that the usual case with nothing to sweep takes no lock.
    if (!x->t_lock || atomic_of(x->t_sweep).load(std::memory_order_relaxed) == 0)
        return;
    // The exchange lets just one of several concurrent callers do the sweep for a given mark.
    if (atomic_of(x->t_sweep).exchange(0) == 0)
        return;
    std::vector<t_through*> gone;
    systhread_rwlock_wrlock(x->t_lock);
    GroupList* list = groups_of(x);
    // Walks backwards because erase shifts the later entries down: removing index 1 of 3 moves
    // only index 2, which has been checked already.
    for (size_t i = list ? list->size() : 0; i-- > 0;) {
        t_through* g = (*list)[i];
        // Counts are raised from the list only under this lock, by through_add as writer or by a
        // send as reader, so a group found at 0 here cannot come back into use.
        if (atomic_of(g->t_refcount).load() <= 0) {
            list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
            gone.push_back(g);
        }
    }
    systhread_rwlock_wrunlock(x->t_lock);
    // Freed after the unlock, when no other thread can find these groups in the list any more.
    for (t_through* g : gone)
        object_free(g);
}

// Tells whether a message may be emitted right away. A null scheduler on either side says yes, as
// do equal schedulers and two that are both chained; two different schedulers of which one is not
// chained say no.
bool same_thread_of_time(t_scheduler* a, t_scheduler* b)
{
    return !a || !b || a == b || (a->s_chained && b->s_chained);
}

// Hands the message to one record. The pointer shared is the caller's: it stays null until the
// first record that needs a later delivery, and the following calls for the same send reuse the
// copy.
void deliver(t_through* x, t_scheduler* sender, long flags, t_symbol* msg, long ac, t_atom* av, SendData*& shared,
             t_through_done done, void* arg)
{
    if (same_thread_of_time(sender, x->t_sched)) {
        through_sendit(x, msg, ac, av);
        return;
    }
    // Bit 0 of the flags limits a send to receivers that can be reached at once; send_preset needs
    // this.
    if (flags & 1)
        return;
    if (!shared) {
        shared = new (std::nothrow) SendData;
        if (!shared)
            return;
        shared->msg = msg;
        // From here on the SendData is responsible for done, and the sending call must release it
        // rather than call done itself.
        shared->done = done;
        shared->arg = arg;
        if (ac > 0 && av) {
            shared->av = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(ac * sizeof(t_atom))));
            if (shared->av) {
                std::memcpy(shared->av, av, static_cast<size_t>(ac) * sizeof(t_atom));
                // Set only once the copy exists, so ac never counts atoms that av does not have.
                shared->ac = ac;
            }
        }
    }
    // Counted before the entry is visible in the queue, since the receiving scheduler may take the
    // list and release the entry at once.
    shared->refs.fetch_add(1, std::memory_order_relaxed);
    PendingList* list;
    {
        qor::GlobalRegion region;
        list = static_cast<PendingList*>(x->t_pending);
        if (!list)
            x->t_pending = list = new (std::nothrow) PendingList;
        if (list)
            list->push_back(shared);
    }
    // Without a queue the reference just taken has to be returned, or the copy would never be
    // freed.
    if (!list) {
        senddata_release(shared);
        return;
    }
    double now_sender = 0, now_receiver = 0;
    scheduler_gettime(sender, &now_sender);
    scheduler_gettime(x->t_sched, &now_receiver);
    // The delay is the sender's lead over the receiver: at 1000.0 for the sender and 990.0 for the
    // group it is 10.0, so the clock is due when the group also reaches 1000.0. One clock serves
    // the whole queue.
    clock_fdelay(x->t_clock, now_sender - now_receiver);
}

// Messages reaching the bus through the name's bound value.
void through_bang(t_through* x)
{
    // The sender is whichever scheduler is current; there is no handler, and flags of 0 let remote
    // groups receive it too. The four methods below do the same.
    through_scheduler_bang(x, scheduler_get(), nullptr, 0);
}
void through_int(t_through* x, t_atom_long n)
{
    through_scheduler_int(x, scheduler_get(), nullptr, 0, n);
}
void through_float(t_through* x, double f)
{
    through_scheduler_float(x, scheduler_get(), nullptr, 0, f);
}
void through_list(t_through* x, t_symbol*, long ac, t_atom* av)
{
    through_scheduler_list(x, scheduler_get(), nullptr, 0, ac, av);
}
void through_anything(t_through* x, t_symbol* s, long ac, t_atom* av)
{
    through_scheduler_anything(x, scheduler_get(), nullptr, 0, s, ac, av);
}

// --- send ------------------------------------------------------------------------

struct t_send {
    t_object ob;
    t_through* bus;
    // Passed with each message as the sender's scheduler, though a send on the main thread ignores
    // it.
    t_scheduler* sched;
    // Null unless the patcher has an object stored under "##plugdevice##"; it is told of each
    // message after the receivers.
    t_object* handler;
};

void* send_new(t_symbol* name)
{
    if (!name || name == QOR_CSYM(empty)) {
        object_error(qor::builtin::box_being_made(), "send: missing name");
        return nullptr;
    }
    // Takes a reference on the bus, so each failure after this point must give it back.
    t_through* bus = through_new(name);
    if (!bus)
        return nullptr;
    auto* x = static_cast<t_send*>(object_alloc(s_send_class));
    if (!x) {
        through_detach(bus);
        return nullptr;
    }
    x->bus = bus;
    x->sched = scheduler_fromobject(&x->ob);
    t_object* handler = nullptr;
    // "#P" is bound to the patcher in which the box is being made, so the lookup has to happen
    // here and not at the first message.
    if (auto* patcher = static_cast<t_object*>(QOR_CSYM(hash_P)->s_thing))
        if (object_obex_lookup(patcher, gensym("##plugdevice##"), &handler) != QOR_ERR_NONE)
            handler = nullptr;
    x->handler = handler;
    return x;
}

// Returns the reference taken in send_new; if it was the last, the bus is freed and its name
// unbound.
void send_free(t_send* x)
{
    if (x->bus)
        through_detach(x->bus);
    x->bus = nullptr;
}

void send_bang(t_send* x)
{
    through_scheduler_bang(x->bus, x->sched, x->handler, 0);
}
void send_int(t_send* x, t_atom_long n)
{
    through_scheduler_int(x->bus, x->sched, x->handler, 0, n);
}
void send_float(t_send* x, double f)
{
    through_scheduler_float(x->bus, x->sched, x->handler, 0, f);
}
void send_list(t_send* x, t_symbol*, long ac, t_atom* av)
{
    through_scheduler_list(x->bus, x->sched, x->handler, 0, ac, av);
}
void send_anything(t_send* x, t_symbol* s, long ac, t_atom* av)
{
    through_scheduler_anything(x->bus, x->sched, x->handler, 0, s, ac, av);
}

// Collects the messages remote receivers append for a preset: each message
// the receivers add to "_preset" is copied into the preset being saved, its
// first atom the send object and its second the symbol "send".
void send_preset(t_send* x)
{
    static t_symbol* const s_preset = QOR_CSYM(_preset);
    // The preset being saved, or null when there is none; it must be put back before anything else
    // uses the symbol.
    void* saved = s_preset->s_thing;
    t_binbuf* mine = binbuf_new();
    if (!mine)
        return;
    s_preset->s_thing = mine;
    // The flag 1 leaves out remote groups: they would answer after "_preset" has been restored and
    // so miss the binbuf.
    through_scheduler_anything(x->bus, x->sched, x->handler, 1, QOR_CSYM(preset), 0, nullptr);
    s_preset->s_thing = saved;
    // With no preset being saved, the collected messages are simply discarded.
    if (saved) {
        // every message is copied whole, however long: no fixed buffer
        std::vector<t_atom> msg;
        long typepos = 0, valueoffset = 0;
        t_atom a;
        for (;;) {
            const bool end = binbuf_getatom(mine, &typepos, &valueoffset, &a) != 0;
            // A semicolon closes a message, and the end of the binbuf closes a last one that has
            // none.
            if (end || a.a_type == A_SEMI) {
                if (!msg.empty()) {
                    // The receiver's own first two atoms are replaced: a message of an object, its
                    // class name and 64 is stored as this box, "send" and 64, so that recalling
                    // the preset addresses the send.
                    atom_setobj(&msg[0], x);
                    if (msg.size() > 1)
                        atom_setsym(&msg[1], QOR_CSYM(send));
                    binbuf_insert(saved, nullptr, static_cast<long>(msg.size()), msg.data());
                }
                msg.clear();
                if (end)
                    break;
                continue;
            }
            msg.push_back(a);
        }
    }
    freeobject(reinterpret_cast<t_object*>(mine));
}

void send_dblclick(t_send*)
{
}
void* send_checkin(t_send*)
{
    return nullptr;
}

void send_assist(t_send* x, void*, long, long, char* s)
{
    // A send without a bus shows an empty name.
    snprintf(s, 512, "Message to Send to receive %s", x->bus ? x->bus->t_name->s_name : "");
}

// --- receive ---------------------------------------------------------------------

struct t_receive {
    t_object ob;
    void* out;
    t_through* bus;
    // Selects the group in the bus, so through_rm must get the same value that through_add got.
    t_scheduler* sched;
    char has_inlet;
};

void* receive_new(t_symbol* name)
{
    // A missing argument and the empty symbol both make an unnamed receive, which has no bus until
    // "set" gives it one.
    const bool named = name && name != QOR_CSYM(empty);
    t_through* bus = nullptr;
    if (named) {
        bus = through_new(name);
        if (!bus)
            return nullptr;
    }
    // a named receive has no inlet, an unnamed one takes "set" in its inlet: the
    // class's flag is set for the object being made (a box reads it when it
    // takes the object)
    s_receive_class->c_noinlet = named ? 1 : 0;
    auto* x = static_cast<t_receive*>(object_alloc(s_receive_class));
    if (!x) {
        if (bus)
            through_detach(bus);
        return nullptr;
    }
    x->out = outlet_new(x, nullptr);
    x->has_inlet = named ? 0 : 1;
    x->bus = bus;
    if (bus) {
        x->sched = scheduler_fromobject(&x->ob);
        through_add(bus, x->sched, x->out);
    }
    return x;
}

// Leaves the bus; with no bus it does nothing, so it can be called again from receive_free.
void receive_unassign(t_receive* x)
{
    if (!x->bus)
        return;
    // The outlet is taken off before the reference is dropped, because through_detach may free the
    // bus.
    through_rm(x->bus, x->sched, x->out);
    through_detach(x->bus);
    x->bus = nullptr;
}

void receive_free(t_receive* x)
{
    receive_unassign(x);
}

// Does the work of "set": the current name changes nothing, the empty name unassigns, any other
// name moves the outlet to that name's bus.
void receive_doset(t_receive* x, t_symbol*, short ac, t_atom* av)
{
    t_symbol* name = ac > 0 ? atom_getsym(av) : QOR_CSYM(empty);
    if (x->bus && x->bus->t_name == name)
        return;
    if (name == QOR_CSYM(empty)) {
        receive_unassign(x);
        return;
    }
    // The new bus is acquired before the old one is left, which is why a failure can still fall
    // back on it.
    t_through* bus = through_new(name);
    if (!bus)
        return;   // keeps the old bus
    receive_unassign(x);
    x->bus = bus;
    through_add(bus, x->sched, x->out);
}

// Only passes the name on through defer; a null symbol counts as the empty name and so unassigns
// the receive.
void receive_set(t_receive* x, t_symbol* s)
{
    t_atom a;
    atom_setsym(&a, s ? s : QOR_CSYM(empty));
    defer(x, as_method(receive_doset), nullptr, 1, &a);
}

void receive_dblclick(t_receive*)
{
}

void receive_assist(t_receive* x, void*, long m, long, char* s)
{
    if (m == 1)   // inlet
        snprintf(s, 512, "set Changes Receive Source (currently %s)",
                 x->bus ? x->bus->t_name->s_name : "not assigned");
    else
        snprintf(s, 512, "Message Received from send %s", x->bus ? x->bus->t_name->s_name : "");
}

// --- value -----------------------------------------------------------------------

struct t_value {
    t_object ob;
    void* out;
    // Holds the stored atoms in t_value and t_valuecount; value boxes of the same name see the
    // same ones.
    t_through* bus;
};

// Replaces the shared value. Storage is reallocated only when the count changes; a count of 0
// empties the value, and if the allocation fails the copy is skipped.
void value_store(t_value* x, long ac, const t_atom* av)
{
    t_through* bus = x->bus;
    if (bus->t_valuecount != ac)
        through_newdata(bus, ac);
    if (ac > 0 && bus->t_value)
        std::memcpy(bus->t_value, av, static_cast<size_t>(ac) * sizeof(t_atom));
}

// The first argument is the name, the rest an initial value: "foo 1 2" stores the two atoms 1 and
// 2 under foo, replacing what other boxes stored there. With the name alone the existing value
// stays.
void* value_new(t_symbol*, long ac, t_atom* av)
{
    if (ac < 1 || !av || av[0].a_type != A_SYM) {
        object_error(qor::builtin::box_being_made(), "value: new: missing or bad arguments");
        return nullptr;
    }
    t_through* bus = through_new(av[0].a_w.w_sym);
    if (!bus)
        return nullptr;
    auto* x = static_cast<t_value*>(object_alloc(s_value_class));
    if (!x) {
        through_detach(bus);
        return nullptr;
    }
    x->out = outlet_new(x, nullptr);
    x->bus = bus;
    if (ac > 1)
        value_store(x, ac - 1, av + 1);
    return x;
}

// The atoms live on the bus, so the value outlasts this box while any other box still holds the
// name.
void value_free(t_value* x)
{
    if (x->bus)
        through_detach(x->bus);
    x->bus = nullptr;
}

void value_int(t_value* x, t_atom_long n)
{
    t_atom a;
    atom_setlong(&a, n);
    value_store(x, 1, &a);
}
void value_float(t_value* x, double f)
{
    t_atom a;
    atom_setfloat(&a, f);
    value_store(x, 1, &a);
}
// Stored as two atoms, the word "symbol" and s, so that value_bang sends it out again as a symbol
// message.
void value_symbol(t_value* x, t_symbol* s)
{
    t_atom a[2];
    atom_setsym(a, QOR_CSYM(symbol));
    atom_setsym(a + 1, s);
    value_store(x, 2, a);
}
void value_list(t_value* x, t_symbol*, long ac, t_atom* av)
{
    value_store(x, ac, av);
}
// The selector is stored as the first atom: "foo 1 2" becomes three atoms, from which value_bang
// rebuilds the message.
void value_anything(t_value* x, t_symbol* s, long ac, t_atom* av)
{
    std::vector<t_atom> all(static_cast<size_t>(ac) + 1);
    atom_setsym(&all[0], s);
    if (ac > 0)
        std::memcpy(&all[1], av, static_cast<size_t>(ac) * sizeof(t_atom));
    value_store(x, ac + 1, all.data());
}

// Turns the stored atoms back into a message by their count and first type; an empty value sends
// nothing.
void value_bang(t_value* x)
{
    t_through* bus = x->bus;
    long n = bus->t_valuecount;
    if (n <= 0 || !bus->t_value)
        return;
    // a copy: a receiver of the output may change the shared value
    std::vector<t_atom> v(bus->t_value, bus->t_value + n);
    // The outlet calls below get a short count, so larger counts are clamped first.
    short rest = qor::clamp_count16(n - 1);
    if (n >= 2) {
        // A leading symbol becomes the selector, so "foo", 1, 2 goes out as foo with 2 arguments,
        // while 3, 4 goes out as a list of 2.
        if (v[0].a_type == A_SYM)
            outlet_anything(x->out, v[0].a_w.w_sym, rest, v.data() + 1);
        else
            outlet_list(x->out, nullptr, qor::clamp_count16(n), v.data());
        return;
    }
    // A single atom goes out as an int, a float or a bare message; atoms of other types produce no
    // output.
    switch (v[0].a_type) {
    case A_LONG:
        outlet_int(x->out, v[0].a_w.w_long);
        break;
    case A_FLOAT:
        outlet_float(x->out, v[0].a_w.w_float);
        break;
    case A_SYM:
        outlet_anything(x->out, v[0].a_w.w_sym, 0, nullptr);
        break;
    default:
        break;
    }
}

void value_dblclick(t_value*)
{
}

void value_assist(t_value* x, void*, long m, long, char* s)
{
    if (m == 1)
        snprintf(s, 512, "int or float Sets Value, bang Causes Output");
    else
        snprintf(s, 512, "Value Shared by All value %s Objects", x->bus ? x->bus->t_name->s_name : "");
}

// Attaches a "label" attribute to the method registered under sel, so it must run after the
// messages are added; an unknown selector is ignored.
void add_label(t_class* c, const char* sel, const char* label)
{
    t_object* m = class_getmethod_object(c, gensym(sel));
    if (!m)
        return;
    object_addattr_parse(m, "label", QOR_CSYM(symbol), 0, label);
}

}  // namespace

QOR_BEGIN_C

t_class* through_class(void)
{
    // Null until through_initclass has run.
    return s_through_class;
}

// Finds the bus bound to the name or makes and binds one. The result carries a reference for the
// caller, to be returned with through_detach; null comes back for a null name, a failed allocation
// or a name bound to something else.
t_through* through_new(t_symbol* name)
{
    if (!name)
        return nullptr;
    // The class is needed both to allocate a record and to recognise a bound one.
    if (!s_through_class)
        through_initclass();
    void* bound = name->s_thing;
    t_through* x = nullptr;
    if (!bound) {
        x = through_alloc(name, nullptr);
        if (!x)
            return nullptr;
        name->s_thing = x;
    } else if (object_class(bound) == s_through_class) {
        x = static_cast<t_through*>(bound);
    } else {
        // The symbol belongs to another kind of object, whose binding must not be overwritten.
        qor_error("%s: already exists", name->s_name);
        return nullptr;
    }
    atomic_of(x->t_refcount).fetch_add(1);
    return x;
}

// Drops one reference; the caller must not use the pointer afterwards, since the last one frees
// the record.
void through_detach(t_through* x)
{
    if (!x)
        return;
    if (atomic_of(x->t_refcount).fetch_sub(1) == 1)
        freeobject(&x->t_ob);
}

// Looks up the group of scheduler s. No reference is added, so the result is good only while the
// caller's own receiver or reference keeps the group counted.
t_through* through_findpeer(t_through* x, t_scheduler* s)
{
    if (!x || !x->t_groups || !x->t_lock)
        return nullptr;
    t_through* found = nullptr;
    systhread_rwlock_rdlock(x->t_lock);
    for (t_through* g : *groups_of(x)) {
        if (g->t_sched == s) {
            found = g;
            break;
        }
    }
    systhread_rwlock_rdunlock(x->t_lock);
    return found;
}

// Connects a receiver's outlet. With a null scheduler it goes straight on the main record,
// uncounted; otherwise on the group for s, whose t_refcount then counts this receiver.
void through_add(t_through* x, t_scheduler* s, void* receiver)
{
    if (!x)
        return;
    if (!s) {
        outlet_add(static_cast<t_outlet*>(x->t_outlet), receiver);
        return;
    }
    {
        // The region keeps two threads that add the first groups from each creating a lock.
        qor::GlobalRegion region;
        if (!x->t_lock)
            systhread_rwlock_new(&x->t_lock, 1);
    }
    if (!x->t_lock)
        return;
    // found and counted under the write lock, so that no sweep frees it between
    t_through* g = nullptr;
    systhread_rwlock_wrlock(x->t_lock);
    if (!x->t_groups)
        x->t_groups = new (std::nothrow) GroupList;
    if (GroupList* list = groups_of(x)) {
        for (t_through* each : *list)
            if (each->t_sched == s) {
                g = each;
                break;
            }
        // The first receiver of a scheduler brings its group into being.
        if (!g) {
            g = through_alloc(x->t_name, s);
            if (g)
                list->push_back(g);
        }
        if (g)
            atomic_of(g->t_refcount).fetch_add(1);
    }
    systhread_rwlock_wrunlock(x->t_lock);
    // Done without the lock; the reference counted above keeps the group from being swept
    // meanwhile.
    if (g)
        outlet_add(static_cast<t_outlet*>(g->t_outlet), receiver);
}

// Undoes through_add and must be called once for each add, with the same scheduler, or the group's
// count goes wrong.
void through_rm(t_through* x, t_scheduler* s, void* receiver)
{
    if (!x)
        return;
    if (!s) {
        outlet_rm(static_cast<t_outlet*>(x->t_outlet), receiver);
        return;
    }
    t_through* g = through_findpeer(x, s);
    if (!g)
        return;
    // Disconnected before the count drops, because at 0 a sweep on another thread may free the
    // group.
    outlet_rm(static_cast<t_outlet*>(g->t_outlet), receiver);
    // If a send still holds the group the count stays above 0 here, and that send marks the sweep
    // when it finishes.
    if (atomic_of(g->t_refcount).fetch_sub(1) == 1) {
        atomic_of(x->t_sweep).store(1);
        through_sweep(x);
    }
}

// The full send: main record first, then the groups, then the handler. The callback done is called
// once on each path, either here or by the last release of the SendData, which may happen on
// another scheduler after this call has returned.
void through_scheduler_sendit_extended(t_through* x, t_scheduler* s, t_object* handler, long flags, t_symbol* msg,
                                       long ac, t_atom* av, t_through_done done, void* arg)
{
    if (!x || !msg) {
        // Even a send that goes nowhere reports completion, so that the caller can dispose of arg.
        if (done)
            done(arg);
        return;
    }
    // our own reference keeps the bus alive while receivers run
    atomic_of(x->t_refcount).fetch_add(1);
    // On the main thread the sender counts as null, which makes same_thread_of_time true for each
    // group and delivers everything at once.
    t_scheduler* sender = systhread_ismainthread() ? nullptr : s;
    SendData* shared = nullptr;
    deliver(x, sender, flags, msg, ac, av, shared, done, arg);
    if (x->t_lock) {
        // Take the groups under the read lock, each with a reference of this
        // send, and deliver without the lock: receivers may then attach or
        // leave (even receivers of this bus, on this thread) without waiting
        // on a lock their own send holds, and no group is freed under us.
        t_through* local[16];
        std::vector<t_through*> many;
        t_through** gv = local;
        size_t n = 0;
        systhread_rwlock_rdlock(x->t_lock);
        if (GroupList* list = groups_of(x)) {
            n = list->size();
            // Up to 16 groups fit in the local array without an allocation; a 17th moves the whole
            // list into the vector.
            if (n > 16) {
                many.assign(list->begin(), list->end());
                gv = many.data();
            } else {
                std::copy(list->begin(), list->end(), local);
            }
            for (size_t i = 0; i < n; ++i)
                atomic_of(gv[i]->t_refcount).fetch_add(1);
        }
        systhread_rwlock_rdunlock(x->t_lock);
        // This send's own reference accounts for 1, so a count of 1 is a group whose receivers
        // have left, and 2 means one receiver or another send in progress.
        for (size_t i = 0; i < n; ++i)
            if (atomic_of(gv[i]->t_refcount).load() > 1)   // receivers besides this send
                deliver(gv[i], sender, flags, msg, ac, av, shared, done, arg);
        bool emptied = false;
        // References are returned for skipped groups as well. A result of 1 means the group
        // emptied while the send held it, so the sweep falls to this call.
        for (size_t i = 0; i < n; ++i)
            if (atomic_of(gv[i]->t_refcount).fetch_sub(1) == 1)
                emptied = true;
        if (emptied) {
            atomic_of(x->t_sweep).store(1);
            through_sweep(x);
        }
    }
    if (handler) {
        t_atom_long n = ac;
        // The atom count is widened and passed in a pointer-sized argument.
        object_method(handler, gensym("handlesend"), x->t_name, msg, reinterpret_cast<void*>(n), av);
    }
    // If a copy was made, it has taken over done, and dropping this call's reference lets the
    // queues finish it; if none was made, no one needs the atoms any longer and done is called
    // directly.
    if (shared)
        senddata_release(shared);
    else if (done)
        done(arg);
    // Comes last, since it may free the bus if the receivers have dropped all other references.
    through_detach(x);
}

void through_scheduler_sendit(t_through* x, t_scheduler* s, t_object* handler, long flags, t_symbol* msg, long ac,
                              t_atom* av)
{
    through_scheduler_sendit_extended(x, s, handler, flags, msg, ac, av, nullptr, nullptr);
}

void through_scheduler_bang(t_through* x, t_scheduler* s, t_object* handler, long flags)
{
    static t_symbol* const s_bang = QOR_CSYM(bang);
    through_scheduler_sendit(x, s, handler, flags, s_bang, 0, nullptr);
}

void through_scheduler_int(t_through* x, t_scheduler* s, t_object* handler, long flags, t_atom_long n)
{
    // The atom may live on the stack because deliver copies it for groups that receive it later.
    t_atom a;
    atom_setlong(&a, n);
    static t_symbol* const s_int = QOR_CSYM(int);
    through_scheduler_sendit(x, s, handler, flags, s_int, 1, &a);
}

void through_scheduler_float(t_through* x, t_scheduler* s, t_object* handler, long flags, double f)
{
    t_atom a;
    atom_setfloat(&a, f);
    static t_symbol* const s_float = QOR_CSYM(float);
    through_scheduler_sendit(x, s, handler, flags, s_float, 1, &a);
}

void through_scheduler_list(t_through* x, t_scheduler* s, t_object* handler, long flags, long ac, t_atom* av)
{
    static t_symbol* const s_list = QOR_CSYM(list);
    through_scheduler_sendit(x, s, handler, flags, s_list, ac, av);
}

void through_scheduler_anything(t_through* x, t_scheduler* s, t_object* handler, long flags, t_symbol* msg,
                                long ac, t_atom* av)
{
    through_scheduler_sendit(x, s, handler, flags, msg, ac, av);
}

// Discards the old value and makes room for n cleared atoms; n of 0 or less just empties it. The
// count is set only if the allocation succeeds, so a null t_value goes with a count of 0.
void through_newdata(t_through* x, long n)
{
    sysmem_freeptr(x->t_value);
    x->t_value = nullptr;
    x->t_valuecount = 0;
    if (n <= 0)
        return;
    x->t_value = reinterpret_cast<t_atom*>(sysmem_newptrclear(static_cast<t_ptr_int>(n * sizeof(t_atom))));
    if (x->t_value)
        x->t_valuecount = n;
}

void through_initclass(void)
{
    // through_new and the three box classes all call this, so repeated calls must do nothing.
    if (s_through_class)
        return;
    // There is no constructor: records come only from through_alloc.
    t_class* c = class_new("through", nullptr, as_method(through_free), sizeof(t_through), nullptr, 0);
    qor::add_messages(c, {
        {"bang", as_method(through_bang), {}},
        {"int", as_method(through_int), {A_LONG}},
        {"float", as_method(through_float), {A_FLOAT}},
        {"list", as_method(through_list), {A_GIMME}},
        {"anything", as_method(through_anything), {A_GIMME}},
    });
    class_register(QOR_CSYM(nobox), c);
    s_through_class = c;
}

void send_initclass(void)
{
    if (s_send_class)
        return;
    // Boxes need the bus class as soon as one is made, so it is set up first.
    through_initclass();
    // With A_DEFSYM a missing argument arrives as the empty symbol, which send_new turns into an
    // error.
    t_class* c = class_new("send", as_method(send_new), as_method(send_free), sizeof(t_send), nullptr, A_DEFSYM, 0);
    qor::add_messages(c, {
        {"bang", as_method(send_bang), {}},
        {"int", as_method(send_int), {A_LONG}},
        {"float", as_method(send_float), {A_FLOAT}},
        {"list", as_method(send_list), {A_GIMME}},
        {"anything", as_method(send_anything), {A_GIMME}},
        {"preset", as_method(send_preset), {}},
        {"dblclick", as_method(send_dblclick), {A_CANT}},
        {"checkin", as_method(send_checkin), {A_CANT}},
        {"assist", as_method(send_assist), {A_CANT}},
    });
    add_label(c, "dblclick", "Show Others");
    class_register(QOR_CSYM(box), c);
    class_alias(c, gensym("s"));
    s_send_class = c;
}

void receive_initclass(void)
{
    if (s_receive_class)
        return;
    // receive_new takes a bus through this class whenever it is given a name.
    through_initclass();
    t_class* c = class_new("receive", as_method(receive_new), as_method(receive_free), sizeof(t_receive), nullptr,
                           A_DEFSYM, 0);
    qor::add_messages(c, {
        {"set", as_method(receive_set), {A_DEFSYM}},
        {"dblclick", as_method(receive_dblclick), {A_CANT}},
        {"assist", as_method(receive_assist), {A_CANT}},
    });
    add_label(c, "dblclick", "Show Others");
    class_register(QOR_CSYM(box), c);
    class_alias(c, gensym("r"));
    s_receive_class = c;
}

void value_initclass(void)
{
    if (s_value_class)
        return;
    through_initclass();
    t_class* c =
        class_new("value", as_method(value_new), as_method(value_free), sizeof(t_value), nullptr, A_GIMME, 0);
    qor::add_messages(c, {
        {"bang", as_method(value_bang), {}},
        {"int", as_method(value_int), {A_LONG}},
        {"float", as_method(value_float), {A_FLOAT}},
        {"symbol", as_method(value_symbol), {A_SYM}},
        {"list", as_method(value_list), {A_GIMME}},
        {"anything", as_method(value_anything), {A_GIMME}},
        {"dblclick", as_method(value_dblclick), {A_CANT}},
        {"assist", as_method(value_assist), {A_CANT}},
    });
    class_register(QOR_CSYM(box), c);
    class_alias(c, gensym("v"));
    s_value_class = c;
}

QOR_END_C
