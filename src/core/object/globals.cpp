// Process-wide switches of neighbouring subsystems that the kernel reads.
#include "core/object/globals.h"

#include <atomic>

#include "qor/qor_sched.h"

namespace {
std::atomic<t_cmdperiod_query> s_cmdperiod_query{nullptr};
}

QOR_BEGIN_C

t_int16 g_qor_debug = 0;
t_int16 g_qor_memislow = 0;
t_uint8 g_qor_preempt = 0;
double g_qor_flushrate = 33.333333;
t_uint8 g_qor_disable_schedstop = 0;
t_uint8 g_qor_inadvise = 0;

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

QOR_END_C
