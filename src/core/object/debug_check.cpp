// The failure report of QOR_DEBUG_ASSERT and, in builds with checks on, the
// per-thread list of held locks.
#include "core/object/debug_check.h"

#include <cstdio>
#include <cstdlib>

namespace qor::debug {

void assert_failed(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: debug check failed: %s\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}

#if QOR_DEBUG_CHECKS

namespace {

// The locks this thread holds, with how often each is held. Beyond
// kMaxHeld different locks it stops keeping count and answers "held".
constexpr int kMaxHeld = 64;

struct HeldLocks {
    const void* lock[kMaxHeld];
    long depth[kMaxHeld];
    int n;
    int overflow;   // locks taken while the list was full and not yet released
};

thread_local HeldLocks t_held;

int find(const HeldLocks& h, const void* lock)
{
    for (int i = h.n - 1; i >= 0; --i)
        if (h.lock[i] == lock)
            return i;
    return -1;
}

}  // namespace

void note_locked(const void* lock)
{
    HeldLocks& h = t_held;
    const int i = find(h, lock);
    if (i >= 0) {
        ++h.depth[i];
    } else if (h.n < kMaxHeld) {
        h.lock[h.n] = lock;
        h.depth[h.n] = 1;
        ++h.n;
    } else {
        ++h.overflow;
    }
}

void note_unlocked(const void* lock)
{
    HeldLocks& h = t_held;
    const int i = find(h, lock);
    if (i < 0) {
        if (h.overflow > 0)
            --h.overflow;
        return;
    }
    if (--h.depth[i] == 0) {
        --h.n;
        h.lock[i] = h.lock[h.n];
        h.depth[i] = h.depth[h.n];
    }
}

bool held_by_this_thread(const void* lock)
{
    const HeldLocks& h = t_held;
    return h.overflow > 0 || find(h, lock) >= 0;
}

#endif

}  // namespace qor::debug
