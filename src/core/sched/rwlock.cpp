// Read-write locks of two kinds behind one interface: the system's lock
// (kind 0) and the lite lock (kind 1), in which readers take no mutex, only
// an atomic add in and one out, and writers take one mutex among themselves.
// Any thread. The lite lock spins without sleeping; with a spin time above 0
// a wait gives up after that many milliseconds of the system timer's time and
// answers -1.
//
// A lite reader that finds a writer counted takes its own count back while it
// waits, so a reader and a writer arriving together never wait on each other
// forever: the writer goes first.
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "qor/qor_sched.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_systhread.h"

// The operations table is named outside this file's private names: the lock
// record, whose name every file sees, holds a pointer to it.
namespace qor::sched_rwlock {

struct t_rwlock_ops {
    t_errorcode (*rdlock)(t_systhread_rwlock);
    t_errorcode (*tryrdlock)(t_systhread_rwlock);
    t_errorcode (*rdunlock)(t_systhread_rwlock);
    t_errorcode (*wrlock)(t_systhread_rwlock);
    t_errorcode (*trywrlock)(t_systhread_rwlock);
    t_errorcode (*wrunlock)(t_systhread_rwlock);
    t_errorcode (*free)(t_systhread_rwlock);
    t_errorcode (*setspintime)(t_systhread_rwlock, double);
    t_errorcode (*getspintime)(t_systhread_rwlock, double*);
};
static_assert(sizeof(t_rwlock_ops) == 9 * sizeof(void*));

}  // namespace qor::sched_rwlock

// The part every kind shares: the operations table comes first.
struct _systhread_rwlock {
    const qor::sched_rwlock::t_rwlock_ops* ops;
};

namespace {

using qor::sched_rwlock::t_rwlock_ops;

struct t_rwlock_system {
    _systhread_rwlock head;
    pthread_rwlock_t lock;
};

struct t_rwlock_lite {
    _systhread_rwlock head;
    double spintime;                 // ms; 0 waits without limit
    std::atomic<t_int32> readers;
    std::atomic<t_int32> writers;
    pthread_mutex_t writer;          // one writer at a time
};
static_assert(offsetof(t_rwlock_system, head) == 0 && offsetof(t_rwlock_lite, head) == 0);
static_assert(offsetof(t_rwlock_lite, spintime) == 8 && offsetof(t_rwlock_lite, readers) == 16 &&
              offsetof(t_rwlock_lite, writers) == 20);
static_assert(std::atomic<t_int32>::is_always_lock_free);

// Spin time-outs are measured on the system timer's time base.
inline double now_ms()
{
    return systimer_gettime();
}

inline void cpu_relax()
{
    __builtin_ia32_pause();
}

// ---- system kind ----

pthread_rwlock_t* sys(t_systhread_rwlock rw) { return &reinterpret_cast<t_rwlock_system*>(rw)->lock; }
t_errorcode sys_rdlock(t_systhread_rwlock rw) { return pthread_rwlock_rdlock(sys(rw)); }
t_errorcode sys_tryrdlock(t_systhread_rwlock rw) { return pthread_rwlock_tryrdlock(sys(rw)); }
t_errorcode sys_unlock(t_systhread_rwlock rw) { return pthread_rwlock_unlock(sys(rw)); }
t_errorcode sys_wrlock(t_systhread_rwlock rw) { return pthread_rwlock_wrlock(sys(rw)); }
t_errorcode sys_trywrlock(t_systhread_rwlock rw) { return pthread_rwlock_trywrlock(sys(rw)); }
t_errorcode sys_free(t_systhread_rwlock rw) { return pthread_rwlock_destroy(sys(rw)); }
t_errorcode sys_setspintime(t_systhread_rwlock, double) { return -1; }
t_errorcode sys_getspintime(t_systhread_rwlock, double*) { return -1; }

constexpr t_rwlock_ops s_system_ops = {sys_rdlock, sys_tryrdlock, sys_unlock, sys_wrlock, sys_trywrlock,
                                       sys_unlock, sys_free, sys_setspintime, sys_getspintime};

// ---- lite kind ----

t_rwlock_lite* lite(t_systhread_rwlock rw) { return reinterpret_cast<t_rwlock_lite*>(rw); }

// Spins while *count is not 0; false when the spin time ran out first.
bool spin_until_zero(const std::atomic<t_int32>& count, double spintime, double start)
{
    unsigned n = 0;
    while (count.load(std::memory_order_seq_cst) != 0) {
        cpu_relax();
        if (spintime > 0 && (++n & 63) == 0 && now_ms() - start > spintime)
            return false;
    }
    return true;
}

t_errorcode lite_rdlock(t_systhread_rwlock rw)
{
    t_rwlock_lite* x = lite(rw);
    double spintime = x->spintime;
    double start = spintime > 0 ? now_ms() : 0;
    for (;;) {
        x->readers.fetch_add(1, std::memory_order_seq_cst);
        if (x->writers.load(std::memory_order_seq_cst) == 0)
            return 0;
        x->readers.fetch_sub(1, std::memory_order_seq_cst);
        if (!spin_until_zero(x->writers, spintime, start))
            return QOR_ERR_GENERIC;
    }
}

t_errorcode lite_tryrdlock(t_systhread_rwlock rw)
{
    t_rwlock_lite* x = lite(rw);
    x->readers.fetch_add(1, std::memory_order_seq_cst);
    if (x->writers.load(std::memory_order_seq_cst) != 0) {
        x->readers.fetch_sub(1, std::memory_order_seq_cst);
        return QOR_ERR_GENERIC;
    }
    return 0;
}

t_errorcode lite_rdunlock(t_systhread_rwlock rw)
{
    lite(rw)->readers.fetch_sub(1, std::memory_order_seq_cst);
    return 0;
}

t_errorcode lite_wrlock(t_systhread_rwlock rw)
{
    t_rwlock_lite* x = lite(rw);
    double spintime = x->spintime;
    double start = spintime > 0 ? now_ms() : 0;
    pthread_mutex_lock(&x->writer);
    x->writers.fetch_add(1, std::memory_order_seq_cst);
    if (!spin_until_zero(x->readers, spintime, start)) {
        x->writers.fetch_sub(1, std::memory_order_seq_cst);
        pthread_mutex_unlock(&x->writer);
        return QOR_ERR_GENERIC;
    }
    return 0;
}

t_errorcode lite_trywrlock(t_systhread_rwlock rw)
{
    t_rwlock_lite* x = lite(rw);
    if (pthread_mutex_trylock(&x->writer))
        return QOR_ERR_GENERIC;
    x->writers.fetch_add(1, std::memory_order_seq_cst);
    if (x->readers.load(std::memory_order_seq_cst) != 0) {
        x->writers.fetch_sub(1, std::memory_order_seq_cst);
        pthread_mutex_unlock(&x->writer);
        return QOR_ERR_GENERIC;
    }
    return 0;
}

t_errorcode lite_wrunlock(t_systhread_rwlock rw)
{
    t_rwlock_lite* x = lite(rw);
    x->writers.fetch_sub(1, std::memory_order_seq_cst);
    return pthread_mutex_unlock(&x->writer);
}

t_errorcode lite_free(t_systhread_rwlock rw)
{
    return pthread_mutex_destroy(&lite(rw)->writer);
}

t_errorcode lite_setspintime(t_systhread_rwlock rw, double ms)
{
    lite(rw)->spintime = ms;
    return 0;
}

t_errorcode lite_getspintime(t_systhread_rwlock rw, double* ms)
{
    if (!ms)
        return QOR_ERR_GENERIC;
    *ms = lite(rw)->spintime;
    return 0;
}

constexpr t_rwlock_ops s_lite_ops = {lite_rdlock, lite_tryrdlock, lite_rdunlock, lite_wrlock, lite_trywrlock,
                                     lite_wrunlock, lite_free, lite_setspintime, lite_getspintime};

}  // namespace

QOR_BEGIN_C

t_errorcode systhread_rwlock_new(t_systhread_rwlock* rwlock, t_ptr_int kind)
{
    if (!rwlock)
        return QOR_ERR_GENERIC;
    *rwlock = nullptr;
    if (kind == SYSTHREAD_RWLOCK_NORMAL) {
        t_rwlock_system* x = reinterpret_cast<t_rwlock_system*>(sysmem_newptrclear(sizeof(t_rwlock_system)));
        if (!x)
            return QOR_ERR_GENERIC;
        x->head.ops = &s_system_ops;
        int err = pthread_rwlock_init(&x->lock, nullptr);
        if (err) {
            sysmem_freeptr(x);
            return err;
        }
        *rwlock = &x->head;
        return 0;
    }
    if (kind == SYSTHREAD_RWLOCK_LITE) {
        void* mem = sysmem_newptrclear(sizeof(t_rwlock_lite));
        if (!mem)
            return QOR_ERR_GENERIC;
        t_rwlock_lite* x = new (mem) t_rwlock_lite{};
        x->head.ops = &s_lite_ops;
        x->spintime = 0;
        int err = pthread_mutex_init(&x->writer, nullptr);
        if (err) {
            sysmem_freeptr(x);
            return err;
        }
        *rwlock = &x->head;
        return 0;
    }
    return QOR_ERR_GENERIC;
}

t_errorcode systhread_rwlock_free(t_systhread_rwlock rwlock)
{
    if (!rwlock)
        return QOR_ERR_GENERIC;
    t_errorcode err = rwlock->ops->free(rwlock);
    sysmem_freeptr(rwlock);
    return err;
}

t_errorcode systhread_rwlock_rdlock(t_systhread_rwlock rwlock)
{
    return rwlock ? rwlock->ops->rdlock(rwlock) : -1;
}

t_errorcode systhread_rwlock_tryrdlock(t_systhread_rwlock rwlock)
{
    return rwlock ? rwlock->ops->tryrdlock(rwlock) : -1;
}

t_errorcode systhread_rwlock_rdunlock(t_systhread_rwlock rwlock)
{
    return rwlock ? rwlock->ops->rdunlock(rwlock) : -1;
}

t_errorcode systhread_rwlock_wrlock(t_systhread_rwlock rwlock)
{
    return rwlock ? rwlock->ops->wrlock(rwlock) : -1;
}

t_errorcode systhread_rwlock_trywrlock(t_systhread_rwlock rwlock)
{
    return rwlock ? rwlock->ops->trywrlock(rwlock) : -1;
}

t_errorcode systhread_rwlock_wrunlock(t_systhread_rwlock rwlock)
{
    return rwlock ? rwlock->ops->wrunlock(rwlock) : -1;
}

t_errorcode systhread_rwlock_setspintime(t_systhread_rwlock rwlock, double spintime_ms)
{
    return rwlock ? rwlock->ops->setspintime(rwlock, spintime_ms) : -1;
}

t_errorcode systhread_rwlock_getspintime(t_systhread_rwlock rwlock, double* spintime_ms)
{
    return rwlock ? rwlock->ops->getspintime(rwlock, spintime_ms) : -1;
}

QOR_END_C
