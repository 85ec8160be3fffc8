// Critical regions: the global region under its three names, recursion, own regions.
#include <gtest/gtest.h>

#include <thread>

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
