// Critical regions: the global region under its three names, recursion, own regions.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "qor/qor.h"

namespace {

// Answers whether another thread can enter the region right now.
bool enterableElsewhere(t_critical region)
{
    bool entered = false;
    std::thread([&] {
        entered = critical_tryenter(region) == 0;
        if (entered)
            critical_exit(region);
    }).join();
    return entered;
}

TEST(Critical, NullMinusOneAndTheRunLockAreOneRecursiveRegion)
{
    t_critical minusOne = reinterpret_cast<t_critical>(-1);
    ASSERT_NE(g_timer_critical, nullptr);
    for (t_critical name : {static_cast<t_critical>(nullptr), minusOne, g_timer_critical}) {
        critical_enter(name);
        EXPECT_FALSE(enterableElsewhere(nullptr));
        EXPECT_FALSE(enterableElsewhere(minusOne));
        EXPECT_FALSE(enterableElsewhere(g_timer_critical));
        critical_exit(name);
        EXPECT_TRUE(enterableElsewhere(nullptr));
    }
    critical_enter(nullptr);
    critical_enter(g_timer_critical);   // recursive: the same thread enters again
    EXPECT_EQ(critical_tryenter(minusOne), 0);
    critical_exit(minusOne);
    critical_exit(nullptr);
    EXPECT_FALSE(enterableElsewhere(nullptr));   // still entered once
    critical_exit(nullptr);
    EXPECT_TRUE(enterableElsewhere(nullptr));
}

TEST(Critical, OwnRegionsAreSeparateAndRecursive)
{
    t_critical region = nullptr;
    critical_new(&region);
    ASSERT_NE(region, nullptr);
    ASSERT_NE(region, g_timer_critical);
    critical_enter(region);
    critical_enter(region);
    EXPECT_FALSE(enterableElsewhere(region));
    EXPECT_TRUE(enterableElsewhere(nullptr));
    critical_exit(region);
    EXPECT_FALSE(enterableElsewhere(region));
    critical_exit(region);
    EXPECT_TRUE(enterableElsewhere(region));
    critical_free(region);
    critical_new(nullptr);   // does nothing
    critical_free(nullptr);
}

}  // namespace

namespace {

// One step on the global region by this thread: enter, try, leave, or lock and
// unlock its mutex directly (as code holding the scheduler's lock may).
enum class Step { Enter, Try, Exit, Lock, Unlock };

}  // namespace

// Sequences of nested entries and leaves, mixed with direct holds of the
// region's mutex: after every step another thread can enter exactly when this
// one holds nothing, and the region is free at the end of each sequence.
TEST(Critical, NestedEntriesAndDirectHoldsReleaseOnlyWhenAllAreLeft)
{
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"nested", {Step::Enter, Step::Enter, Step::Enter, Step::Exit, Step::Exit, Step::Exit}},
        {"tried inside", {Step::Enter, Step::Try, Step::Exit, Step::Try, Step::Exit, Step::Exit}},
        {"tried first", {Step::Try, Step::Enter, Step::Exit, Step::Exit}},
        {"direct outside", {Step::Lock, Step::Enter, Step::Enter, Step::Exit, Step::Exit, Step::Unlock}},
        {"direct inside", {Step::Enter, Step::Lock, Step::Exit, Step::Enter, Step::Unlock, Step::Exit}},
        {"direct crossing", {Step::Enter, Step::Lock, Step::Exit, Step::Unlock}},
        {"lock left last", {Step::Lock, Step::Enter, Step::Exit, Step::Unlock}},
    };
    for (const Case& c : cases) {
        int held = 0;   // entries and direct holds not yet given back
        for (size_t i = 0; i < c.steps.size(); ++i) {
            switch (c.steps[i]) {
            case Step::Enter:
                critical_enter(nullptr);
                ++held;
                break;
            case Step::Try:
                ASSERT_EQ(critical_tryenter(nullptr), 0) << c.what << " step " << i;
                ++held;
                break;
            case Step::Exit:
                critical_exit(nullptr);
                --held;
                break;
            case Step::Lock:
                systhread_mutex_lock(g_timer_critical);
                ++held;
                break;
            case Step::Unlock:
                systhread_mutex_unlock(g_timer_critical);
                --held;
                break;
            }
            EXPECT_EQ(enterableElsewhere(nullptr), held == 0) << c.what << " step " << i;
        }
        EXPECT_EQ(held, 0) << c.what;
        EXPECT_TRUE(enterableElsewhere(nullptr)) << c.what;
    }
}

// Two threads entering the region, nested, many times over: each one's
// updates inside it are never interleaved with the other's.
TEST(Critical, NestedEntriesFromTwoThreadsExcludeEachOther)
{
    long shared = 0;
    long inside = 0;
    bool overlapped = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                critical_enter(nullptr);
                critical_enter(g_timer_critical);
                if (inside++ != 0)
                    overlapped = true;
                ++shared;
                --inside;
                critical_exit(g_timer_critical);
                critical_exit(nullptr);
            }
        });
    for (std::thread& th : threads)
        th.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(shared, 40000);
}
