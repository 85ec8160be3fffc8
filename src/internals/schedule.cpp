// Scheduled calls: a record (legacy object) holding the call and its clock.
// The clock's purge owner is the target object, so freeing the object takes
// the clock off its scheduler and frees the record (schedule_purgefree).
// Any thread schedules; the call runs on the object's scheduler.
#include "internals/schedule.h"

#include <cstring>

#include "core/sched_internal.h"
#include "core/plugin_call.h"

using namespace qor::sched;

namespace {

struct t_schedule {
    t_messlist* messlist;
    t_ptr_int magic;
    void* object;
    method fn;
    t_symbol* selector;
    short argc;
    t_atom* argv;
    t_clock* clock;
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
    fn_cast<void (*)(void*, t_symbol*, long, t_atom*)>(x->fn)(x->object, x->selector, x->argc, x->argv);
    freeobject(reinterpret_cast<t_object*>(x));
}

}  // namespace

QOR_BEGIN_C

void schedule_delay(void* obj, method fn, double ms, t_symbol* s, short argc, t_atom* argv)
{
    if (!fn)
        return;
    auto* x = static_cast<t_schedule*>(
        legacy_new(s_schedule_class, &s_schedule_ident, fn_cast<method>(schedule_setup)));
    if (!x)
        return;
    x->object = obj;
    x->fn = fn;
    x->selector = s;
    if (argc > 0 && argv) {
        x->argv = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(argc * sizeof(t_atom))));
        if (x->argv) {
            std::memcpy(x->argv, argv, static_cast<size_t>(argc) * sizeof(t_atom));
            x->argc = argc;
        }
    }
    t_scheduler* s_ = is_kernel_object(obj) ? scheduler_fromobject(static_cast<t_object*>(obj)) : nullptr;
    x->clock = clock_new_withscheduler(x, fn_cast<method>(schedule_tick), s_);
    if (!x->clock) {
        freeobject(reinterpret_cast<t_object*>(x));
        return;
    }
    if (is_kernel_object(obj))
        clock_setowner(x->clock, static_cast<t_object*>(obj));
    clock_fdelay(x->clock, ms);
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

QOR_END_C
