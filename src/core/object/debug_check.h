// Checks of preconditions and invariants that run only in builds with checks
// on: Debug builds and the sanitizer builds, where CMake defines
// QOR_DEBUG_CHECKS=1. Elsewhere QOR_DEBUG_ASSERT compiles to nothing (its
// condition is not evaluated) and the lock bookkeeping below is empty inline
// code, so release code and every record stay as they are.
//
// "Held by this thread" is answered from a per-thread list of the locks the
// thread holds, kept by the kernel's lock functions (systhread mutexes and
// with them critical regions) and by TrackedMutex: no lock record grows an
// owner field, so records that double as mutexes (a list's sync record, the
// global region) keep their layout.
#pragma once

#include "qor/qor_systhread.h"

#ifndef QOR_DEBUG_CHECKS
#define QOR_DEBUG_CHECKS 0
#endif

namespace qor::debug {

// Reports the failed condition on stderr and aborts.
[[noreturn]] void assert_failed(const char* condition, const char* file, int line);

#if QOR_DEBUG_CHECKS
// The calling thread took / released the lock (counted: recursive locks).
void note_locked(const void* lock);
void note_unlocked(const void* lock);
// True when the calling thread holds the lock (also when it holds more locks
// than the list keeps, when it cannot tell).
bool held_by_this_thread(const void* lock);
#else
inline void note_locked(const void*) {}
inline void note_unlocked(const void*) {}
inline bool held_by_this_thread(const void*) { return true; }
#endif

}  // namespace qor::debug

#if QOR_DEBUG_CHECKS
#define QOR_DEBUG_ASSERT(condition) \
    ((condition) ? static_cast<void>(0) : ::qor::debug::assert_failed(#condition, __FILE__, __LINE__))
#else
#define QOR_DEBUG_ASSERT(condition) static_cast<void>(sizeof(!(condition)))
#endif

// First line of every function that may run only on the main thread (views,
// windows, the patcher model's main-thread halves).
#define QOR_ASSERT_MAIN_THREAD() QOR_DEBUG_ASSERT(systhread_ismainthread())

namespace qor {

// A standard mutex (std::mutex, std::shared_mutex) whose holders are known in
// builds with checks on. Used like the mutex it wraps (std::lock_guard,
// std::unique_lock, std::shared_lock); it does not convert to it, so no lock
// can be taken around the bookkeeping.
template <typename M>
class TrackedMutex {
public:
    void lock()
    {
        m_.lock();
        debug::note_locked(this);
    }
    bool try_lock()
    {
        if (!m_.try_lock())
            return false;
        debug::note_locked(this);
        return true;
    }
    void unlock()
    {
        debug::note_unlocked(this);
        m_.unlock();
    }
    void lock_shared()
    {
        m_.lock_shared();
        debug::note_locked(this);
    }
    bool try_lock_shared()
    {
        if (!m_.try_lock_shared())
            return false;
        debug::note_locked(this);
        return true;
    }
    void unlock_shared()
    {
        debug::note_unlocked(this);
        m_.unlock_shared();
    }
    // Held by the calling thread (shared or exclusive); always true without checks.
    bool held_by_this_thread() const { return debug::held_by_this_thread(this); }

private:
    M m_;
};

}  // namespace qor
