// The application's main-thread kernel tick and the least of the application
// object's services the kernel reads (stop-chord key state, alerts, overdrive
// and refresh settings). Main thread, except the flags, which any thread reads.
#include "core/main.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "core/sched_internal.h"
#include "qor/qor.h"

namespace {

std::atomic<bool> s_tick_running{false};
std::atomic<t_int64> s_tick_serial{0};
std::atomic<t_cmdperiod_query> s_cmdperiod_query{nullptr};
std::atomic<t_ouch_sink> s_ouch_sink{nullptr};

void show_alert(const char* text)
{
    if (t_ouch_sink sink = s_ouch_sink.load(std::memory_order_acquire))
        sink(text);
    else
        poststring(text);
}

void deferred_alert(t_object*, t_symbol* s, short, t_atom*)
{
    show_alert(s ? s->s_name : "");
}

}  // namespace

QOR_BEGIN_C

t_uint8 g_qor_preempt = 0;
double g_qor_flushrate = 33.333333;
t_uint8 g_qor_disable_schedstop = 0;
t_uint8 g_qor_inadvise = 0;

void qor_tick(void)
{
    if (s_tick_running.exchange(true, std::memory_order_acq_rel))
        return;
    s_tick_serial.fetch_add(1, std::memory_order_relaxed);
    sched_dequeue();
    sysqelem_dequeue();
    utils_poll();
    scheduler_tickmainthread();
    if (!qor::sched::load_flag(g_qor_preempt))
        sched_poll(1);
    s_tick_running.store(false, std::memory_order_release);
}

t_int64 qor_tick_serial(void)
{
    return s_tick_serial.load(std::memory_order_relaxed);
}

short CmdPeriodDown(void)
{
    // Without an interface there is no keyboard: the chord is never held.
    if (t_cmdperiod_query q = s_cmdperiod_query.load(std::memory_order_acquire))
        return q() ? 1 : 0;
    return 0;
}

void cmdperiod_setquery(t_cmdperiod_query query)
{
    s_cmdperiod_query.store(query, std::memory_order_release);
}

void ouchstring(const char* fmt, ...)
{
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (systhread_ismainthread())
        show_alert(text);
    else
        defer_low(nullptr, qor::sched::fn_cast<method>(deferred_alert), gensym(text), 0, nullptr);
}

void ouchstring_setsink(t_ouch_sink sink)
{
    s_ouch_sink.store(sink, std::memory_order_release);
}

void sysabout_post(const char*, ...) {}

QOR_END_C
