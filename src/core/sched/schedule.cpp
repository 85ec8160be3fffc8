// Scheduled calls and spawned tasks.
//
// A scheduled call is a record (legacy object) holding the call and its clock.
// The clock's purge owner is the owner object, so freeing the owner takes the
// clock off its scheduler and frees the record (schedule_purgefree): the call
// then never runs. Any thread schedules; the call runs on the owner's
// scheduler, or is handed to the main thread for the defer forms.
//
// A spawned task runs on the main thread from a queue element. It learns that
// its owner went away from the owner's "free" notification, never by reading
// the owner's memory.
#include "core/sched/schedule.h"
#include "core/object/prelude.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "core/sched/sched_internal.h"
#include "core/object/plugin_call.h"
#include "core/object/legacy_internal.h"
#include "qor/qor_class.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_registry.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

using namespace qor::sched;

namespace {

struct t_schedule {
    t_messlist* messlist;
    t_ptr_int magic;
    void* object;
    method fn;
    t_symbol* selector;
    long argc;   // long: any number of atoms the caller can pass
    t_atom* argv;
    t_clock* clock;
    char handoff;   // defer forms: hand the call to the main thread
};

std::atomic<t_class*> s_schedule_class{nullptr};
t_messlist* s_schedule_ident = nullptr;

// Setup of the legacy class of scheduled-call records: short header, no inlet.
void schedule_setup(void*)
{
    c_new(gensym("schedule"), fn_cast<method>(schedule_free), sizeof(t_schedule), 1, 1);
}

QOR_CALLS_PLUGIN void schedule_tick(t_schedule* x)
{
    if (x->fn) {
        if (x->handoff)
            defer(x->object, x->fn, x->selector, static_cast<short>(x->argc), x->argv);
        else
            fn_cast<void (*)(void*, t_symbol*, long, t_atom*)>(x->fn)(x->object, x->selector, x->argc, x->argv);
    }
    freeobject(reinterpret_cast<t_object*>(x));
}

t_scheduler* owner_scheduler(void* owner)
{
    return is_object(owner) ? scheduler_fromobject(static_cast<t_object*>(owner)) : nullptr;
}

// Makes the record and sets its clock `ms` from now (0 when negative).
void schedule_make(void* owner, method fn, double ms, t_symbol* s, short argc, t_atom* argv, bool handoff)
{
    if (!fn)
        return;
    auto* x = static_cast<t_schedule*>(
        legacy_new(s_schedule_class, &s_schedule_ident, fn_cast<method>(schedule_setup)));
    if (!x)
        return;
    x->object = owner;
    x->fn = fn;
    x->selector = s;
    x->handoff = handoff ? 1 : 0;
    if (argc > 0 && argv) {
        x->argv = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(argc * sizeof(t_atom))));
        if (x->argv) {
            std::memcpy(x->argv, argv, static_cast<size_t>(argc) * sizeof(t_atom));
            x->argc = argc;
        }
    }
    x->clock = clock_new_withscheduler(x, fn_cast<method>(schedule_tick), owner_scheduler(owner));
    if (!x->clock) {
        freeobject(reinterpret_cast<t_object*>(x));
        return;
    }
    if (is_object(owner))
        clock_setowner(x->clock, static_cast<t_object*>(owner));
    clock_fdelay(x->clock, ms < 0 ? 0 : ms);
}

double now_of(void* owner)
{
    double now = 0;
    scheduler_gettime(owner_scheduler(owner), &now);
    return now;
}

// --- spawn -----------------------------------------------------------------------

struct t_spawn {
    t_object ob;
    void* owner;
    void* arg;
    method fn;
    method finish;
    long argc;
    t_atom* argv;
    t_qelem* qelem;
    short front;
    short killed;
    long result;
    t_clock* clock;
    char watching;     // attached to the owner for its "free" notification
    char ownergone;
};

t_class* s_spawn_class = nullptr;
std::atomic<long> s_spawns{0};

void spawn_queue(t_spawn* x)
{
    if (x->front)
        qelem_front(x->qelem);
    else
        qelem_set(x->qelem);
}

void spawn_tick(t_spawn* x)
{
    spawn_queue(x);
}

void spawn_free(t_spawn* x)
{
    if (x->watching && !x->ownergone)
        object_detach_byptr(x, x->owner);
    x->watching = 0;
    if (x->qelem)
        qelem_free(x->qelem);
    x->qelem = nullptr;
    if (x->clock)
        object_free(x->clock);
    x->clock = nullptr;
    if (x->finish)
        fn_cast<t_spawn_finish>(x->finish)(x, x->arg, x->argc, x->argv);
    sysmem_freeptr(x->argv);
    x->argv = nullptr;
    s_spawns.fetch_sub(1);
}

void* spawn_notify(t_spawn* x, t_symbol*, t_symbol* msg, void* sender, void*)
{
    static t_symbol* const s_free = QOR_CSYM(free);
    if (msg == s_free && sender == x->owner) {
        x->ownergone = 1;
        object_detach_byptr(x, sender);
    }
    return nullptr;
}

void spawn_exec(t_spawn* x)
{
    if (x->killed || x->ownergone || !x->fn) {
        object_free(x);
        return;
    }
    long r = fn_cast<t_spawn_fn>(x->fn)(x->owner, x->arg, x->argc, x->argv);
    if (x->killed || x->ownergone || r < 0) {
        object_free(x);
        return;
    }
    x->result = r;
    if (r > 0)
        clock_fdelay(x->clock, static_cast<double>(r));
    else
        spawn_queue(x);
}

void spawn_initclass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        t_class* c = class_new("spawn", nullptr, fn_cast<method>(spawn_free), sizeof(t_spawn), nullptr, 0);
        class_addmethod(c, fn_cast<method>(spawn_notify), "notify", A_CANT, 0);
        class_register(QOR_CSYM(nobox), c);
        s_spawn_class = c;
    });
}

}  // namespace

QOR_BEGIN_C

void schedule_delay(void* owner, method fn, long delay, t_symbol* s, short argc, t_atom* argv)
{
    schedule_make(owner, fn, static_cast<double>(delay), s, argc, argv, false);
}

void schedule_fdelay(void* owner, method fn, t_symbol* s, short argc, t_atom* argv, double delay)
{
    schedule_make(owner, fn, delay, s, argc, argv, false);
}

void schedule(void* owner, method fn, long time, t_symbol* s, short argc, t_atom* argv)
{
    schedule_make(owner, fn, static_cast<double>(time) - now_of(owner), s, argc, argv, false);
}

void schedulef(void* owner, method fn, t_symbol* s, short argc, t_atom* argv, double time)
{
    schedule_make(owner, fn, time - now_of(owner), s, argc, argv, false);
}

void schedule_defer(void* owner, method fn, long delay, t_symbol* s, short argc, t_atom* argv)
{
    schedule_make(owner, fn, static_cast<double>(delay), s, argc, argv, true);
}

void schedule_fdefer(void* owner, method fn, t_symbol* s, short argc, t_atom* argv, double delay)
{
    schedule_make(owner, fn, delay, s, argc, argv, true);
}

void schedule_free(t_object* ob)
{
    auto* x = reinterpret_cast<t_schedule*>(ob);
    if (x->clock)
        freeobject(reinterpret_cast<t_object*>(x->clock));   // unsets it
    x->clock = nullptr;
    sysmem_freeptr(x->argv);
    x->argv = nullptr;
}

void schedule_purgefree(t_object* ob)
{
    auto* x = reinterpret_cast<t_schedule*>(ob);
    if (!schedule_isrecord(x))
        return;
    // the clock is already off its list: free its memory without unsetting
    if (x->clock) {
        x->clock->c_magic = 0;
        sysmem_freeptr(x->clock);
        x->clock = nullptr;
    }
    freeobject(ob);
}

long schedule_isrecord(void* x)
{
    t_class* c = class_of(x);
    return c && c == s_schedule_class.load(std::memory_order_acquire) ? 1 : 0;
}

void* spawn_new(void* owner, method fn, method finish, void* arg, short argc, t_atom* argv, short front)
{
    spawn_initclass();
    auto* x = static_cast<t_spawn*>(object_alloc(s_spawn_class));
    if (!x)
        return nullptr;
    s_spawns.fetch_add(1);
    x->owner = owner;
    x->fn = fn;
    x->finish = finish;
    x->arg = arg;
    x->front = front ? 1 : 0;
    if (argc > 0 && argv) {
        x->argv = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(argc * sizeof(t_atom))));
        if (x->argv) {
            std::memcpy(x->argv, argv, static_cast<size_t>(argc) * sizeof(t_atom));
            x->argc = argc;
        }
    }
    x->qelem = qelem_new(x, fn_cast<method>(spawn_exec));
    x->clock = clock_new(x, fn_cast<method>(spawn_tick));
    if (!x->qelem || !x->clock) {
        object_free(x);
        return nullptr;
    }
    if (is_object(owner)) {
        object_attach_byptr_register(x, owner, QOR_CSYM(nobox));
        t_symbol* ns = nullptr;
        t_symbol* name = nullptr;
        x->watching = object_findregisteredbyptr(&ns, &name, owner) == QOR_ERR_NONE ? 1 : 0;
    }
    spawn_queue(x);
    return x;
}

void spawn_kill(void* spawn)
{
    if (spawn)
        static_cast<t_spawn*>(spawn)->killed = 1;
}

long spawn_count(void)
{
    return s_spawns.load();
}

void* ed_new(t_object*)
{
    qor_error("ed_new: no longer supported");
    return nullptr;
}

void ed_vis(void*)
{
    qor_error("ed_vis: no longer supported");
}

void ed_settext(void*, t_handle, long)
{
    qor_error("ed_settext: no longer supported");
}

QOR_END_C
