// The application's main-thread kernel tick, key entry, and the least of the
// application object's services the kernel reads (stop-chord key state,
// overdrive and refresh settings). Main thread, except the flags, which any
// thread reads. The serial number starts at 1 and grows by one per tick run;
// the in-tick flag guards against nested ticks on the same thread.
#include "core/app/main.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "core/object/msgstack.h"
#include "core/sched/sched_internal.h"
#include "core/sched/sched_main.h"
#include "core/object/sysmem_internal.h"
#include "qor/qor_symbol.h"

namespace {

std::atomic<bool> s_tick_running{false};
std::atomic<bool> s_first_tick_done{false};
std::atomic<t_int64> s_tick_serial{1};
std::atomic<t_firsttick_hook> s_firsttick_hook{nullptr};

// Key entry: the hook symbols are looked up once and their bound value is read
// per key. What is bound there belongs to others (plug-ins listening to keys):
// it is called and its answer ignored. The key boxes feed their shared outlets
// through their own feeder, which answers 1 when their outlets exist.
typedef long (*t_key_listener)(long character, long rawcode, long modifiers, long keycode);
std::atomic<t_key_feeder> s_feeder[2] = {nullptr, nullptr};

long key_entry(t_symbol* listener, long up, long character, long rawcode, long modifiers, long keycode)
{
    if (listener && listener->s_thing)
        reinterpret_cast<t_key_listener>(listener->s_thing)(character, rawcode, modifiers, keycode);
    t_key_feeder feed = s_feeder[up ? 1 : 0].load(std::memory_order_acquire);
    return feed ? feed(character, rawcode, modifiers, keycode) : 0;
}

}  // namespace

QOR_BEGIN_C

void qor_tick(void)
{
    if (!s_first_tick_done.exchange(true, std::memory_order_acq_rel)) {
        if (t_firsttick_hook hook = s_firsttick_hook.load(std::memory_order_acquire))
            hook();
    }
    if (s_tick_running.exchange(true, std::memory_order_acq_rel))
        return;
    qor::sched::MainEventScope event;   // delays set anywhere in the tick count from one base
    sched_checkoverdrive();   // a plug-in may have written the overdrive flag itself
    s_tick_serial.fetch_add(1, std::memory_order_relaxed);
    if (!msg_debug_intraceloop())
        sched_dequeue();
    sysqelem_dequeue();
    utils_poll();
    scheduler_tickmainthread();
    if (!qor::sched::load_flag(g_qor_preempt) && !msg_debug_intraceloop())
        sched_poll(1);
    if (msg_debug_intraceloop())
        msg_debug_pollautostep();
    s_tick_running.store(false, std::memory_order_release);
}

double qor_tick_sleep(double longest)
{
    if (msg_debug_intraceloop()) {   // the debugger's autostep polls every tick
        sched_tickawake();
        return 0;
    }
    return sched_ticksleep(longest);
}

void qor_settickwakehook(void (*hook)(void))
{
    sched_settickwakehook(hook);
}

long serialno(void)
{
    return static_cast<long>(s_tick_serial.load(std::memory_order_relaxed));
}

t_int64 qor_tick_serial(void)
{
    return s_tick_serial.load(std::memory_order_relaxed);
}

long qor_intick(void)
{
    return s_tick_running.load(std::memory_order_acquire) ? 1 : 0;
}

void qor_setfirsttickhook(t_firsttick_hook hook)
{
    s_firsttick_hook.store(hook, std::memory_order_release);
}

long qor_classicmodifiers(long modifiers)
{
    long word = 0;
    if (modifiers & 1)
        word |= 256;   // command
    if (modifiers & 2)
        word |= 512;   // shift
    if (modifiers & 256)
        word |= 1024;   // caps lock
    if (modifiers & 8)
        word |= 2048;   // option
    if (modifiers & 4)
        word |= 4096;   // control
    return word;
}

void qor_setkeyfeeder(long up, t_key_feeder feeder)
{
    s_feeder[up ? 1 : 0].store(feeder, std::memory_order_release);
}

long qor_unicodekeydown(long character, long rawcode, long modifiers, long keycode)
{
    static t_symbol* const listener = gensym("##keylistener##");
    return key_entry(listener, 0, character, rawcode, modifiers, keycode);
}

long qor_unicodekeyup(long character, long rawcode, long modifiers, long keycode)
{
    static t_symbol* const listener = gensym("##keyuplistener##");
    return key_entry(listener, 1, character, rawcode, modifiers, keycode);
}

void sysabout_post(const char*, ...) {}

QOR_END_C
