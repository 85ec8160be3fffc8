// Threads, mutexes, conditions, thread-specific keys, priorities and the stack
// bookkeeping that marks timer threads and guards against stack overflow.
// Any thread. systhread_init runs first at start-up, on the main thread.
#include "core/sched/systhread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <xmmintrin.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/object/inletoutlet_internal.h"
#include "core/object/debug_check.h"
#include "qor/qor_inletoutlet.h"
#include "qor/qor_post.h"
#include "qor/qor_sched.h"
#include "qor/qor_sysmem.h"
#include "core/object/plugin_call.h"
#include "core/sched/sched_internal.h"

namespace {

// What the new thread needs; freed by the thread before it calls the function.
struct t_systhread_start {
    method func;
    void* arg;
    t_int32 priority;
};

pthread_t s_systhread_mainthread;
// A pthread_t has no reserved value for "none", so this flag tells whether the thread above has
// been recorded yet.
bool s_systhread_mainthread_set = false;
// The lowest address the main thread's stack may reach before systhread_stackcheck returns 1.
void* s_systhread_mainstackend = nullptr;
// Zero until main_stacksize first works it out; the value is then kept, so a later change of the
// process limit goes unseen.
t_ptr_uint s_systhread_mainstacksize = 0;
// One value per thread with two uses: the thread's stack limit and, by being non-null, the mark of
// a timer thread.
pthread_key_t s_timerthread_stackend_key;
bool s_timerthread_key_made = false;
// Guards creation in systhread_mutex_newlock. It is initialised statically, so it works before
// systhread_init has run.
pthread_mutex_t s_systhread_newlock_mutex = PTHREAD_MUTEX_INITIALIZER;

constexpr t_ptr_uint kMainStackFallback = 8388608;   // 8 MB
constexpr t_ptr_uint kThreadStackFallback = 524288;  // 512 KB
constexpr t_ptr_uint kStackMargin = 65536;           // left below the limit

pthread_mutex_t* as_mutex(t_systhread_mutex m) { return static_cast<pthread_mutex_t*>(m); }
pthread_cond_t* as_cond(t_systhread_cond c) { return static_cast<pthread_cond_t*>(c); }
pthread_t as_thread(t_systhread t) { return reinterpret_cast<pthread_t>(t); }

t_ptr_uint thread_stacksize()
{
    pthread_attr_t attr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    return size ? size : kThreadStackFallback;
}

t_ptr_uint main_stacksize()
{
    if (!s_systhread_mainstacksize) {
        struct rlimit rl {};
        t_ptr_uint size = 0;
        // An unlimited stack gives no number to subtract, so it takes the fallback just as a
        // failed query does.
        if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
            size = rl.rlim_cur;
        s_systhread_mainstacksize = size ? size : kMainStackFallback;
    }
    return s_systhread_mainstacksize;
}

// Returns the lowest address the stack may reach, counted from the given frame. A 524288-byte
// stack gives a span of 524288 - 65536 = 458752 bytes below it. The stack already used above the
// frame is not subtracted, so limits that are kept should be taken near the thread's entry. A size
// of 65536 or less gives the frame itself.
void* stacklimit_below(void* frame)
{
    t_ptr_uint size = systhread_getstacksize();
    uintptr_t top = reinterpret_cast<uintptr_t>(frame);
    uintptr_t span = size > kStackMargin ? size - kStackMargin : 0;
    // Without this test the unsigned subtraction would wrap round to a huge address.
    return reinterpret_cast<void*>(top > span ? top - span : 0);
}

QOR_CALLS_PLUGIN void* systhread_threadproc(void* p)
{
    t_systhread_start* start = static_cast<t_systhread_start*>(p);
    method func = start->func;
    void* arg = start->arg;
    t_int32 priority = start->priority;
    // The fields are copied out and the record freed first, because func may leave through
    // systhread_exit and never come back here.
    sysmem_freeptr(start);
    // Zero keeps the priority the thread was created with; it is not passed on as the middle of
    // the range.
    if (priority)
        systhread_setpriority(systhread_self(), priority);
    systhread_eliminatedenormals();
    void* result = reinterpret_cast<void* (*)(void*)>(func)(arg);
    // a thread that ran scheduler work leaves no outlet record behind
    if (systhread_istimerthread())
        outlet_thread_destroy();
    return result;
}

}  // namespace

QOR_BEGIN_C

// ---- start-up and stack bookkeeping ----

void systhread_init(void)
{
    // A second call must keep the first key, since a new one would lose the limits threads have
    // already stored. The values are plain addresses, so the key needs no destructor.
    if (!s_timerthread_key_made) {
        pthread_key_create(&s_timerthread_stackend_key, nullptr);
        s_timerthread_key_made = true;
    }
    systhread_mainstacksetup();
}

void systhread_mainstacksetup(void)
{
    // The calling thread becomes the main thread. This must be recorded before the limit is
    // computed, because stacklimit_below asks systhread_getstacksize, which picks its source by
    // systhread_ismainthread.
    s_systhread_mainthread = pthread_self();
    s_systhread_mainthread_set = true;
    s_systhread_mainstackend = stacklimit_below(__builtin_frame_address(0));
}

t_ptr_uint systhread_getstacksize(void)
{
    if (systhread_ismainthread())
        return main_stacksize();
    return thread_stacksize();
}

void* systhread_getstackbase(void)
{
    // Counted from this call's own frame, so the result moves with the depth of the caller.
    return stacklimit_below(__builtin_frame_address(0));
}

void systhread_getstackinfo(void** top, void** limit)
{
    void* frame = __builtin_frame_address(0);
    if (top)
        *top = frame;
    if (limit)
        *limit = stacklimit_below(frame);
}

void systhread_timerstacksetup(void)
{
    // The main thread is never marked, so systhread_istimerthread stays 0 there even when it calls
    // this.
    if (systhread_ismainthread() || !s_timerthread_key_made)
        return;
    pthread_setspecific(s_timerthread_stackend_key, stacklimit_below(__builtin_frame_address(0)));
}

short systhread_stackcheck(void)
{
    // a timer thread's own limit counts only while clocks may run off the main thread
    void* limit = nullptr;
    if (s_timerthread_key_made && scheduler_any_threads_possible())
        limit = pthread_getspecific(s_timerthread_stackend_key);
    if (!limit)
        limit = s_systhread_mainstackend;
    // The stack grows downwards, so a frame below the limit means that only the margin is left.
    // With no limit recorded the comparison is against 0 and the result is 0.
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < reinterpret_cast<uintptr_t>(limit) ? 1 : 0;
}

// ---- mutexes ----

t_errorcode systhread_mutex_new(t_systhread_mutex* pmutex, t_ptr_int flags)
{
    if (!pmutex)
        return QOR_ERR_GENERIC;
    *pmutex = nullptr;
    // The pthread object lives on the heap so that its address stays fixed while the handle is
    // passed around by value.
    pthread_mutex_t* m = static_cast<pthread_mutex_t*>(std::malloc(sizeof(pthread_mutex_t)));
    if (!m)
        return ENOMEM;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    int kind = PTHREAD_MUTEX_NORMAL;
    // Recursive wins when both flags are given.
    if (flags & SYSTHREAD_MUTEX_RECURSIVE)
        kind = PTHREAD_MUTEX_RECURSIVE;
    else if (flags & SYSTHREAD_MUTEX_ERRORCHECK)
        kind = PTHREAD_MUTEX_ERRORCHECK;
    pthread_mutexattr_settype(&attr, kind);
    int err = pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
    if (err) {
        std::free(m);
        return err;
    }
    *pmutex = m;
    return 0;
}

t_errorcode systhread_mutex_free(t_systhread_mutex pmutex)
{
    if (!pmutex)
        return QOR_ERR_GENERIC;
    // The memory is released whatever this returns, so the handle is dead even after an error. No
    // thread may hold the mutex or wait for it.
    int err = pthread_mutex_destroy(as_mutex(pmutex));
    std::free(pmutex);
    return err;
}

// With checks on, the thread's list of held locks follows every lock and
// unlock (qor::debug::held_by_this_thread); without, these are the plain calls.
t_errorcode systhread_mutex_lock(t_systhread_mutex pmutex)
{
    if (!pmutex)
        return QOR_ERR_GENERIC;
    const int err = pthread_mutex_lock(as_mutex(pmutex));
    if (!err)
        qor::debug::note_locked(pmutex);
    return err;
}

t_errorcode systhread_mutex_unlock(t_systhread_mutex pmutex)
{
    if (!pmutex)
        return QOR_ERR_GENERIC;
    // Noted while the mutex is still held; once it is released, another thread may take it and
    // free it.
    qor::debug::note_unlocked(pmutex);
    return pthread_mutex_unlock(as_mutex(pmutex));
}

t_errorcode systhread_mutex_trylock(t_systhread_mutex pmutex)
{
    if (!pmutex)
        return QOR_ERR_GENERIC;
    const int err = pthread_mutex_trylock(as_mutex(pmutex));
    // A mutex held elsewhere gives EBUSY, which is returned without a note.
    if (!err)
        qor::debug::note_locked(pmutex);
    return err;
}

t_errorcode systhread_mutex_newlock(t_systhread_mutex* pmutex, t_ptr_int flags)
{
    // *pmutex must start out null. The flags count only for the call that creates the mutex; later
    // calls just lock it.
    if (!pmutex)
        return QOR_ERR_GENERIC;
    // The pointer is published under the creation mutex; the unlocked first test
    // is an atomic load so that a reader never sees a half-made mutex.
    t_systhread_mutex m = __atomic_load_n(pmutex, __ATOMIC_ACQUIRE);
    if (!m) {
        pthread_mutex_lock(&s_systhread_newlock_mutex);
        // Two threads can both see null in the first test. The second one to get here finds the
        // mutex the first made and uses it, instead of making another.
        m = __atomic_load_n(pmutex, __ATOMIC_ACQUIRE);
        if (!m) {
            t_errorcode err = systhread_mutex_new(&m, flags);
            // *pmutex is still null here, so a later call can try again.
            if (err) {
                pthread_mutex_unlock(&s_systhread_newlock_mutex);
                return err;
            }
            __atomic_store_n(pmutex, m, __ATOMIC_RELEASE);
        }
        pthread_mutex_unlock(&s_systhread_newlock_mutex);
    }
    // Locked after the creation mutex is given back, so a long wait here does not hold up the
    // creation of other mutexes.
    return systhread_mutex_lock(m);
}

// ---- conditions ----

t_errorcode systhread_cond_new(t_systhread_cond* pcond, t_ptr_int flags)
{
    if (!pcond)
        return QOR_ERR_GENERIC;
    *pcond = nullptr;
    pthread_cond_t* c = static_cast<pthread_cond_t*>(std::malloc(sizeof(pthread_cond_t)));
    if (!c)
        return ENOMEM;
    int err = pthread_cond_init(c, nullptr);
    if (err) {
        std::free(c);
        return err;
    }
    *pcond = c;
    return 0;
}

t_errorcode systhread_cond_free(t_systhread_cond pcond)
{
    if (!pcond)
        return QOR_ERR_GENERIC;
    int err = pthread_cond_destroy(as_cond(pcond));
    std::free(pcond);
    return err;
}

t_errorcode systhread_cond_wait(t_systhread_cond pcond, t_systhread_mutex m)
{
    // The caller must hold m, which is released during the wait and held again on return. Wake-ups
    // can be spurious, so test the awaited state in a loop. The list of held locks is not touched,
    // so m stays listed while the thread waits.
    return pcond && m ? pthread_cond_wait(as_cond(pcond), as_mutex(m)) : -1;
}

t_errorcode systhread_cond_signal(t_systhread_cond pcond)
{
    // A signal is not remembered: with no thread waiting it has no effect, so the awaited state
    // must be stored under the mutex.
    return pcond ? pthread_cond_signal(as_cond(pcond)) : -1;
}

t_errorcode systhread_cond_broadcast(t_systhread_cond pcond)
{
    return pcond ? pthread_cond_broadcast(as_cond(pcond)) : -1;
}

// ---- thread-specific keys ----

t_errorcode systhread_key_create(t_systhread_key* key, void (*destructor)(void*))
{
    if (!key)
        return QOR_ERR_GENERIC;
    // Keys never clean up at thread exit; whoever stores an owned pointer must free it.
    if (destructor) {
        qor_error("systhread_key_create: destructor must be NULL!");
        return QOR_ERR_GENERIC;
    }
    pthread_key_t k;
    int err = pthread_key_create(&k, nullptr);
    if (err)
        return err;
    *key = k;
    return 0;
}

t_errorcode systhread_key_delete(t_systhread_key key)
{
    return pthread_key_delete(static_cast<pthread_key_t>(key));
}

void* systhread_getspecific(t_systhread_key key)
{
    return pthread_getspecific(static_cast<pthread_key_t>(key));
}

t_errorcode systhread_setspecific(t_systhread_key key, const void* value)
{
    return pthread_setspecific(static_cast<pthread_key_t>(key), value);
}

// ---- threads ----

t_errorcode systhread_create(method entryproc, void* arg, t_ptr_uint stacksize, t_ptr_int priority,
                             t_ptr_int flags, t_systhread* thread)
{
    // On the heap, because this function can return before the new thread reads the record.
    t_systhread_start* start = reinterpret_cast<t_systhread_start*>(sysmem_newptr(sizeof(t_systhread_start)));
    if (!start)
        return QOR_ERR_GENERIC;
    start->func = entryproc;
    start->arg = arg;
    start->priority = static_cast<t_int32>(priority);
    pthread_t t;
    int err = pthread_create(&t, nullptr, systhread_threadproc, start);
    // The thread never started, so the record is still ours to free. After success it belongs to
    // systhread_threadproc.
    if (err) {
        sysmem_freeptr(start);
        return err;
    }
    // The new thread may already be running before this store, so it should use systhread_self for
    // its own handle. A caller passing null keeps no handle to join or detach.
    if (thread)
        *thread = reinterpret_cast<t_systhread>(t);
    return 0;
}

t_errorcode systhread_terminate(t_systhread thread)
{
    return 0;
}

void systhread_sleep(t_ptr_int milliseconds)
{
    struct timespec ts {};
    // Positive values are milliseconds, negative ones microseconds: 1500 gives 1 s and 500000000
    // ns, -250 gives 250000 ns. Zero returns at once without yielding.
    if (milliseconds > 0) {
        ts.tv_sec = milliseconds / 1000;
        ts.tv_nsec = (milliseconds % 1000) * 1000000L;
    } else {
        t_ptr_int us = -milliseconds;
        ts.tv_sec = us / 1000000;
        ts.tv_nsec = (us % 1000000) * 1000L;
    }
    if (ts.tv_sec == 0 && ts.tv_nsec == 0)
        return;
    // An interrupted nanosleep writes the time left into ts, so the loop sleeps only the
    // remainder.
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

void systhread_exit(t_ptr_int status)
{
    pthread_exit(reinterpret_cast<void*>(status));
}

t_errorcode systhread_join(t_systhread thread, unsigned int* retval)
{
    if (!thread)
        return QOR_ERR_GENERIC;
    void* result = nullptr;
    int err = pthread_join(as_thread(thread), &result);
    // Only the low 32 bits of the thread's result are kept. A thread can be joined once, and not
    // after systhread_detach.
    if (!err && retval)
        *retval = static_cast<unsigned int>(reinterpret_cast<uintptr_t>(result));
    return err;
}

t_errorcode systhread_detach(t_systhread thread)
{
    if (!thread)
        return QOR_ERR_GENERIC;
    return pthread_detach(as_thread(thread));
}

t_systhread systhread_self(void)
{
    return reinterpret_cast<t_systhread>(pthread_self());
}

short systhread_ismainthread(void)
{
    // Until systhread_mainstacksetup has run, this is 0 on every thread.
    return s_systhread_mainthread_set && pthread_equal(pthread_self(), s_systhread_mainthread) ? 1 : 0;
}

short systhread_istimerthread(void)
{
    return s_timerthread_key_made && pthread_getspecific(s_timerthread_stackend_key) ? 1 : 0;
}

int systhread_priority_to_system(t_ptr_int priority, int min, int max)
{
    if (max <= min)
        return min;
    // Maps -30..30 linearly onto min..max. With 1..99, -30 gives 1, 0 gives 50, 10 gives 66 (66.33
    // truncated) and 30 gives 99. Nothing is clamped, so values outside -30..30 land outside
    // min..max.
    double x = (static_cast<double>(priority) + 30.0) / 60.0;
    return static_cast<int>(std::trunc(min * (1.0 - x) + max * x));
}

t_ptr_int systhread_priority_from_system(int priority, int min, int max)
{
    if (max <= min)
        return 0;
    double r = static_cast<double>(priority - min) / static_cast<double>(max - min);
    // The inverse mapping, also truncated towards zero, so a round trip can lose a step: with
    // 1..99, 10 becomes 66 and comes back as 9 (9.80).
    return static_cast<t_ptr_int>(std::trunc(60.0 * r - 30.0));
}

void systhread_setpriority(t_systhread thread, t_ptr_int priority)
{
    if (!thread)
        return;
    int policy = 0;
    struct sched_param param {};
    if (pthread_getschedparam(as_thread(thread), &policy, &param))
        return;
    int min = sched_get_priority_min(policy);
    int max = sched_get_priority_max(policy);
    if (min < 0 || max <= min)
        return;   // this policy has one priority only (SCHED_OTHER on Linux)
    param.sched_priority = systhread_priority_to_system(priority, min, max);
    // The policy stays as it was. The result is not checked: if the system refuses, the old
    // priority remains.
    pthread_setschedparam(as_thread(thread), policy, &param);
}

t_ptr_int systhread_getpriority(t_systhread thread)
{
    // Zero is also the middle priority, so callers cannot tell a failure from a real 0.
    if (!thread)
        return 0;
    int policy = 0;
    struct sched_param param {};
    if (pthread_getschedparam(as_thread(thread), &policy, &param))
        return 0;
    int min = sched_get_priority_min(policy);
    int max = sched_get_priority_max(policy);
    if (min < 0)
        return 0;
    return systhread_priority_from_system(param.sched_priority, min, max);
}

// Affects only the calling thread's SSE arithmetic, hence the call in systhread_threadproc for
// each new thread. Arithmetic on denormals can be many times slower; the OR leaves the rounding
// mode and exception masks alone.
void systhread_eliminatedenormals(void)
{
    // Flush-to-zero (bit 15) and denormals-are-zero (bit 6).
    _mm_setcsr(_mm_getcsr() | 0x8040);
}

QOR_END_C
