// Threads and locks: critical regions, mutexes, conditions, read-write locks,
// thread keys, threads, stack bookkeeping.
//
// Every "try" lock answers 0 for success. Thread priorities use a scale of
// -30 to 30 mapped linearly onto the system's range for the thread's policy.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

typedef void* t_critical;            // a recursive mutex; null or -1 names the global region
typedef void* t_systhread_mutex;     // a separately allocated system mutex
typedef void* t_systhread_cond;      // a separately allocated system condition
typedef void* t_systhread;           // the system thread handle
typedef t_ptr_uint t_systhread_key;  // a thread-specific key
struct _systhread_rwlock;
typedef struct _systhread_rwlock* t_systhread_rwlock;

// Mutex flags.
enum {
    SYSTHREAD_MUTEX_NORMAL = 0,
    SYSTHREAD_MUTEX_ERRORCHECK = 1,
    SYSTHREAD_MUTEX_RECURSIVE = 2,
};

// Read-write lock kinds.
enum {
    SYSTHREAD_RWLOCK_NORMAL = 0,   // the system's read-write lock
    SYSTHREAD_RWLOCK_LITE = 1,     // counters and spinning; readers take no mutex
};

// The global critical region: the global scheduler's run lock.
extern t_critical g_timer_critical;

// Critical regions (recursive).
QOR_API void critical_new(t_critical* x);
QOR_API void critical_free(t_critical x);
QOR_API void critical_enter(t_critical x);
QOR_API void critical_exit(t_critical x);
QOR_API t_errorcode critical_tryenter(t_critical x);   // 0 when entered

// Mutexes.
QOR_API t_errorcode systhread_mutex_new(t_systhread_mutex* pmutex, t_ptr_int flags);
QOR_API t_errorcode systhread_mutex_free(t_systhread_mutex pmutex);
QOR_API t_errorcode systhread_mutex_lock(t_systhread_mutex pmutex);
QOR_API t_errorcode systhread_mutex_unlock(t_systhread_mutex pmutex);
QOR_API t_errorcode systhread_mutex_trylock(t_systhread_mutex pmutex);
// Creates *pmutex with the flags when it is still null, then locks it.
QOR_API t_errorcode systhread_mutex_newlock(t_systhread_mutex* pmutex, t_ptr_int flags);

// Conditions.
QOR_API t_errorcode systhread_cond_new(t_systhread_cond* pcond, t_ptr_int flags);
QOR_API t_errorcode systhread_cond_free(t_systhread_cond pcond);
QOR_API t_errorcode systhread_cond_wait(t_systhread_cond pcond, t_systhread_mutex m);
QOR_API t_errorcode systhread_cond_signal(t_systhread_cond pcond);
QOR_API t_errorcode systhread_cond_broadcast(t_systhread_cond pcond);

// Read-write locks.
QOR_API t_errorcode systhread_rwlock_new(t_systhread_rwlock* rwlock, t_ptr_int kind);
QOR_API t_errorcode systhread_rwlock_free(t_systhread_rwlock rwlock);
QOR_API t_errorcode systhread_rwlock_rdlock(t_systhread_rwlock rwlock);
QOR_API t_errorcode systhread_rwlock_tryrdlock(t_systhread_rwlock rwlock);
QOR_API t_errorcode systhread_rwlock_rdunlock(t_systhread_rwlock rwlock);
QOR_API t_errorcode systhread_rwlock_wrlock(t_systhread_rwlock rwlock);
QOR_API t_errorcode systhread_rwlock_trywrlock(t_systhread_rwlock rwlock);
QOR_API t_errorcode systhread_rwlock_wrunlock(t_systhread_rwlock rwlock);
QOR_API t_errorcode systhread_rwlock_setspintime(t_systhread_rwlock rwlock, double spintime_ms);
QOR_API t_errorcode systhread_rwlock_getspintime(t_systhread_rwlock rwlock, double* spintime_ms);

// Thread-specific keys. A destructor is refused.
QOR_API t_errorcode systhread_key_create(t_systhread_key* key, void (*destructor)(void*));
QOR_API t_errorcode systhread_key_delete(t_systhread_key key);
QOR_API void* systhread_getspecific(t_systhread_key key);
QOR_API t_errorcode systhread_setspecific(t_systhread_key key, const void* value);

// Threads. The entry point is called with the argument; its result is the thread's result.
QOR_API t_errorcode systhread_create(method entryproc, void* arg, t_ptr_uint stacksize, t_ptr_int priority,
                                     t_ptr_int flags, t_systhread* thread);
QOR_API t_errorcode systhread_terminate(t_systhread thread);
QOR_API void systhread_sleep(t_ptr_int milliseconds);   // <= 0: sleeps -n microseconds
QOR_API void systhread_exit(t_ptr_int status);
QOR_API t_errorcode systhread_join(t_systhread thread, unsigned int* retval);
QOR_API t_systhread systhread_self(void);
QOR_API void systhread_setpriority(t_systhread thread, t_ptr_int priority);
QOR_API t_ptr_int systhread_getpriority(t_systhread thread);
QOR_API short systhread_ismainthread(void);
QOR_API short systhread_istimerthread(void);
QOR_API void systhread_eliminatedenormals(void);

QOR_END_C
