// Debug checks: a failed QOR_DEBUG_ASSERT stops the program with its
// condition, and the kernel's locks (system mutexes, critical regions, tracked
// standard mutexes) answer whether the calling thread holds them, counting
// recursive holds and telling threads apart. Runs only in builds with the
// checks on (Debug, sanitizers); elsewhere it is skipped.
#include <gtest/gtest.h>

#include <mutex>
#include <shared_mutex>
#include <thread>

#include "core/sched/critical_region.h"
#include "core/object/debug_check.h"
#include "qor/qor.h"

namespace {

#if QOR_DEBUG_CHECKS

// Takes and releases each kind of lock and asks, during the hold and again after release, whether
// the calling thread holds it. For mutexes the same question is also put from a second thread,
// which must get no. This helper does that for system mutexes: it joins its short-lived thread
// before returning, so the result captured by reference is written before it is read.
bool held_elsewhere(t_systhread_mutex m)
{
    // Starts as true, so the caller's EXPECT_FALSE passes only if the other thread stored false.
    bool held = true;
    std::thread([&] { held = qor::mutex_held(m); }).join();
    return held;
}

TEST(DebugAssert, AFailedConditionStopsTheProgramNamingIt)
{
    // The threadsafe style runs the death test in a freshly started process instead of continuing
    // straight from a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int answer = 41;
    EXPECT_DEATH(QOR_DEBUG_ASSERT(answer == 42), "debug check failed: answer == 42");
    QOR_DEBUG_ASSERT(answer == 41);   // a true condition goes on
}

TEST(LockHolders, SystemMutexIsHeldByTheLockingThreadOnly)
{
    t_systhread_mutex m = nullptr;
    ASSERT_EQ(systhread_mutex_new(&m, 0), 0);
    EXPECT_FALSE(qor::mutex_held(m));
    systhread_mutex_lock(m);
    EXPECT_TRUE(qor::mutex_held(m));
    EXPECT_FALSE(held_elsewhere(m));
    systhread_mutex_unlock(m);
    EXPECT_FALSE(qor::mutex_held(m));
    // A successful trylock returns 0 and must record the holder just as a plain lock does.
    ASSERT_EQ(systhread_mutex_trylock(m), 0);
    EXPECT_TRUE(qor::mutex_held(m));
    systhread_mutex_unlock(m);
    EXPECT_FALSE(qor::mutex_held(m));
    EXPECT_FALSE(qor::mutex_held(nullptr));
    systhread_mutex_free(m);
}

TEST(LockHolders, RegionsCountRecursiveHoldsAndNullIsTheGlobalRegion)
{
    t_critical region = nullptr;
    critical_new(&region);
    ASSERT_NE(region, nullptr);
    {
        qor::CriticalScope outer(region);
        {
            // The holds go 1, 2, 1, 0 as the two scopes open and close.
            qor::CriticalScope inner(region);
            EXPECT_TRUE(qor::region_held(region));
        }
        EXPECT_TRUE(qor::region_held(region)) << "one exit of two leaves the region held";
    }
    EXPECT_FALSE(qor::region_held(region));
    critical_free(region);

    EXPECT_FALSE(qor::region_held(nullptr));
    {
        qor::GlobalRegion global;
        EXPECT_TRUE(qor::region_held(nullptr));
        // Null, g_timer_critical and -1 must all answer for the region that GlobalRegion entered.
        EXPECT_TRUE(qor::region_held(g_timer_critical));
        EXPECT_TRUE(qor::region_held(reinterpret_cast<t_critical>(-1)));
    }
    EXPECT_FALSE(qor::region_held(g_timer_critical));
}

TEST(LockHolders, TrackedStandardMutexesKnowTheirHolders)
{
    qor::TrackedMutex<std::mutex> plain;
    EXPECT_FALSE(plain.held_by_this_thread());
    {
        std::lock_guard lock(plain);
        EXPECT_TRUE(plain.held_by_this_thread());
        bool other = true;
        std::thread([&] { other = plain.held_by_this_thread(); }).join();
        EXPECT_FALSE(other);
    }
    EXPECT_FALSE(plain.held_by_this_thread());

    qor::TrackedMutex<std::shared_mutex> shared;
    {
        std::shared_lock lock(shared);
        EXPECT_TRUE(shared.held_by_this_thread());
    }
    {
        // The shared hold has to end with its own block first, or this exclusive lock would wait
        // on its own thread.
        std::unique_lock lock(shared);
        EXPECT_TRUE(shared.held_by_this_thread());
    }
    EXPECT_FALSE(shared.held_by_this_thread());
}

#else

TEST(DebugChecks, OffInThisBuild)
{
    GTEST_SKIP() << "debug checks are on only in Debug and sanitizer builds";
}

#endif

}  // namespace
