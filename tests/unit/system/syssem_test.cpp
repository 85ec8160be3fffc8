// Named semaphores: making, opening by name, counts, and refusal of missing
// handles and names.
#include <gtest/gtest.h>
#include <semaphore.h>
#include <unistd.h>

#include <string>

#include "qor/qor.h"

namespace {

// Checks the named semaphore calls by their return values and by how many takes succeed before one
// fails. Names carry the process id, so test programs running at the same time do not share a
// semaphore. Closing a handle leaves the name in the system, which is why the tests that create
// one also unlink it.
std::string unique_name(const char* what)
{
    return "/qortest_" + std::string(what) + "_" + std::to_string(getpid());
}

// Takes the count down to zero; how many it took.
int drain(t_syssem s)
{
    int n = 0;
    // The cap of 100 ends the loop even if taking never fails.
    while (n < 100 && syssem_trywait(s) == 0)
        ++n;
    return n;
}

}  // namespace

TEST(SysSem, CreateSetsCountAndSecondCreateStartsAfresh)
{
    const std::string name = unique_name("sem_fresh");
    t_syssem a = nullptr;
    ASSERT_EQ(syssem_create(&a, name.c_str(), 0, 3), 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(drain(a), 3);
    EXPECT_EQ(syssem_trywait(a), -1);

    t_syssem b = nullptr;
    // Creating under a name in use gives a new semaphore with its own count, here 1, instead of
    // joining the drained one.
    ASSERT_EQ(syssem_create(&b, name.c_str(), 0, 1), 0);
    EXPECT_EQ(drain(b), 1);
    // the first handle still names the old, now unnamed, semaphore
    EXPECT_EQ(syssem_post(a), 0);
    EXPECT_EQ(syssem_trywait(b), -1);
    EXPECT_EQ(syssem_close(a), 0);
    EXPECT_EQ(syssem_close(b), 0);
    sem_unlink(name.c_str());
}

TEST(SysSem, OpenSharesTheCountByName)
{
    const std::string name = unique_name("sem_open");
    t_syssem made = nullptr, opened = nullptr;
    ASSERT_EQ(syssem_create(&made, name.c_str(), 0, 0), 0);
    ASSERT_EQ(syssem_open(&opened, name.c_str(), 0), 0);
    EXPECT_EQ(syssem_trywait(opened), -1);
    EXPECT_EQ(syssem_post(made), 0);
    EXPECT_EQ(syssem_post(made), 0);
    // wait would block on a zero count, so both posts come first. The two takes through the other
    // handle use them up and the third fails.
    EXPECT_EQ(syssem_wait(opened), 0);
    EXPECT_EQ(syssem_trywait(opened), 0);
    EXPECT_EQ(syssem_trywait(made), -1);
    EXPECT_EQ(syssem_close(opened), 0);
    EXPECT_EQ(syssem_close(made), 0);
    sem_unlink(name.c_str());
}

TEST(SysSem, RefusesMissingHandlesNamesAndSemaphores)
{
    const std::string missing = unique_name("sem_missing");
    // Clears a name left by an earlier run that had the same process id.
    sem_unlink(missing.c_str());
    t_syssem s = reinterpret_cast<t_syssem>(0x1);
    EXPECT_EQ(syssem_open(&s, missing.c_str(), 0), -1);
    EXPECT_EQ(s, nullptr);
    s = reinterpret_cast<t_syssem>(0x1);
    EXPECT_EQ(syssem_create(&s, nullptr, 0, 1), -1);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(syssem_open(&s, nullptr, 0), -1);
    EXPECT_EQ(syssem_create(nullptr, missing.c_str(), 0, 1), -1);
    EXPECT_EQ(syssem_open(nullptr, missing.c_str(), 0), -1);
    EXPECT_EQ(syssem_create(&s, missing.c_str(), 0, -1), -1);
    EXPECT_EQ(syssem_post(nullptr), -1);
    EXPECT_EQ(syssem_wait(nullptr), -1);
    EXPECT_EQ(syssem_trywait(nullptr), -1);
    // Closing null counts as success, unlike the other calls on a null handle.
    EXPECT_EQ(syssem_close(nullptr), 0);
}
