// A critical region or system mutex held for the length of a scope: the one
// scoped lock/unlock pair of the kernel. With debug checks on, the lock
// functions keep each thread's held locks, so a function that expects its
// caller to hold a lock asserts it: QOR_DEBUG_ASSERT(qor::region_held(r)).
#pragma once

#include "core/object/debug_check.h"
#include "qor/qor_systhread.h"

namespace qor {

// A system mutex to lock as it is (a null one holds nothing), not a region.
struct PlainMutex {
    t_systhread_mutex mutex;
};

class CriticalScope {
public:
    // Enters the region (null: the global region).
    explicit CriticalScope(t_critical region = nullptr) : lock_(region) { critical_enter(lock_); }
    // Locks a mutex made on first use (systhread_mutex_newlock); holds
    // nothing if it cannot be made.
    explicit CriticalScope(t_systhread_mutex* lazy) : mutex_(true)
    {
        systhread_mutex_newlock(lazy, 0);
        lock_ = *lazy;
    }
    // Locks the mutex (systhread_mutex_lock); holds nothing when it is null.
    explicit CriticalScope(PlainMutex m) : lock_(m.mutex), mutex_(true) { systhread_mutex_lock(lock_); }
    ~CriticalScope()
    {
        if (!mutex_)
            critical_exit(lock_);
        else if (lock_)
            systhread_mutex_unlock(lock_);
    }
    CriticalScope(const CriticalScope&) = delete;
    CriticalScope& operator=(const CriticalScope&) = delete;

private:
    t_systhread_mutex lock_;
    bool mutex_ = false;
};

// The global critical region held for the length of a scope.
class GlobalRegion : public CriticalScope {
public:
    GlobalRegion() : CriticalScope(static_cast<t_critical>(nullptr)) {}
};

// True when the calling thread holds the mutex / the region (null or -1: the
// global region). Only meaningful with debug checks on (always true without):
// use them in QOR_DEBUG_ASSERT.
inline bool mutex_held(t_systhread_mutex m)
{
    return m && debug::held_by_this_thread(m);
}

inline bool region_held(t_critical region)
{
    if (!region || region == reinterpret_cast<t_critical>(-1))
        region = g_timer_critical;
    return debug::held_by_this_thread(region);
}

}  // namespace qor
