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

// How deep this thread is in the global region through these calls: an entry
// while already inside only counts (the mutex is recursive, and this thread
// holds it), and only the outermost exit unlocks. The mutex itself still
// counts holds taken by other means (a direct lock of g_timer_critical).
__attribute__((tls_model("initial-exec"))) thread_local long t_global_depth = 0;

inline bool is_global(t_systhread_mutex m)
{
    return m == g_timer_critical;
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
    t_systhread_mutex m = resolve(x);
    if (is_global(m)) {
        if (t_global_depth > 0) {
            ++t_global_depth;
            return;
        }
        if (systhread_mutex_lock(m) == 0)
            t_global_depth = 1;
        return;
    }
    systhread_mutex_lock(m);
}

void critical_exit(t_critical x)
{
    t_systhread_mutex m = resolve(x);
    if (is_global(m) && t_global_depth > 0) {
        if (--t_global_depth > 0)
            return;
    }
    systhread_mutex_unlock(m);
}

t_errorcode critical_tryenter(t_critical x)
{
    t_systhread_mutex m = resolve(x);
    if (is_global(m)) {
        if (t_global_depth > 0) {
            ++t_global_depth;
            return 0;
        }
        const t_errorcode err = systhread_mutex_trylock(m);
        if (err == 0)
            t_global_depth = 1;
        return err;
    }
    return systhread_mutex_trylock(m);
}

QOR_END_C
