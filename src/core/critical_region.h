// A critical region or system mutex held for the length of a scope: the one
// scoped lock/unlock pair of the kernel.
#pragma once

#include "qor/qor_systhread.h"

namespace qor {

class CriticalScope {
public:
    // Enters the region (null: the global region).
    explicit CriticalScope(t_critical region = nullptr) : lock_(region) { critical_enter(lock_); }
    // Locks a mutex made on first use (systhread_mutex_newlock); holds
    // nothing if it cannot be made.
    explicit CriticalScope(t_systhread_mutex* lazy) : lazy_(true)
    {
        systhread_mutex_newlock(lazy, 0);
        lock_ = *lazy;
    }
    ~CriticalScope()
    {
        if (!lazy_)
            critical_exit(lock_);
        else if (lock_)
            systhread_mutex_unlock(lock_);
    }
    CriticalScope(const CriticalScope&) = delete;
    CriticalScope& operator=(const CriticalScope&) = delete;

private:
    t_systhread_mutex lock_;
    bool lazy_ = false;
};

// The global critical region held for the length of a scope.
class GlobalRegion : public CriticalScope {
public:
    GlobalRegion() : CriticalScope(static_cast<t_critical>(nullptr)) {}
};

}  // namespace qor
