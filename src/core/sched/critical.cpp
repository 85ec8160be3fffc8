// Critical regions: recursive mutexes, plus the global region g_timer_critical,
// which is the global scheduler's run lock (polls only try it).
// Any thread; a thread may enter a region again and must exit as often.
#include <pthread.h>

#include "qor/qor_systhread.h"

namespace {

// Ready before any start-up step runs: a constant initialiser, no constructor.
pthread_mutex_t s_global_critical = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

t_systhread_mutex resolve(t_critical x)
{
    if (!x || x == reinterpret_cast<t_critical>(-1))
        return g_timer_critical;
    return x;
}

}  // namespace

QOR_BEGIN_C

t_critical g_timer_critical = &s_global_critical;

void critical_new(t_critical* x)
{
    if (!x)
        return;
    t_systhread_mutex m = nullptr;
    systhread_mutex_new(&m, SYSTHREAD_MUTEX_RECURSIVE);
    *x = m;
}

void critical_free(t_critical x)
{
    if (!x || x == reinterpret_cast<t_critical>(-1) || x == g_timer_critical)
        return;
    systhread_mutex_free(x);
}

void critical_enter(t_critical x)
{
    systhread_mutex_lock(resolve(x));
}

void critical_exit(t_critical x)
{
    systhread_mutex_unlock(resolve(x));
}

t_errorcode critical_tryenter(t_critical x)
{
    return systhread_mutex_trylock(resolve(x));
}

QOR_END_C
