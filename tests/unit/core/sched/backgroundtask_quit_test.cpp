// Background tasks around the pool's life: calls before the pool exists, and
// the quit task after which no request is accepted. Each in a process of its
// own: the pool starts once a process, and the quit cannot be undone.
#include <gtest/gtest.h>

#include <atomic>

#include "qor/qor.h"
#include "fresh_process.h"
#include "method_cast.h"

namespace {

void count_task(t_object*, void* args, t_backgroundtask*)
{
    static_cast<std::atomic<int>*>(args)->fetch_add(1);
}

}  // namespace

TEST(BackgroundTaskLife, JoinAndCancelBeforeThePoolStartedAnswerZero)
{
    QORTEST_IN_FRESH_PROCESS();
    t_backgroundtask stranger{};
    EXPECT_EQ(backgroundtask_join(&stranger), 0);
    EXPECT_EQ(backgroundtask_cancel(&stranger), 0);
    EXPECT_EQ(backgroundtask_join_object(nullptr), 0);
    EXPECT_EQ(backgroundtask_purge_object(nullptr), 0);
}

TEST(BackgroundTaskLife, AfterQuitNoRequestIsAccepted)
{
    QORTEST_IN_FRESH_PROCESS();
    std::atomic<int> runs{0};
    t_object* target = static_cast<t_object*>(object_new(gensym("nobox"), gensym("linklist")));
    ASSERT_EQ(backgroundtask_execute(target, &runs, as_method(count_task), nullptr, nullptr, 0), 0);
    EXPECT_EQ(backgroundtask_join_object(target), 0);
    EXPECT_EQ(runs.load(), 1);

    backgroundtask_terminate();
    t_backgroundtask* request = reinterpret_cast<t_backgroundtask*>(&runs);
    EXPECT_EQ(backgroundtask_execute(target, &runs, as_method(count_task), nullptr, &request, 0), -1);
    EXPECT_EQ(request, nullptr);
    t_atom a[1];
    atom_setlong(a, 1);
    EXPECT_EQ(backgroundtask_execute_method(target, gensym("append"), 1, a, nullptr, nullptr, 0, nullptr, nullptr, 0),
              -1);
    EXPECT_EQ(backgroundtask_join_object(target), 0);
    EXPECT_EQ(runs.load(), 1);
    object_free(target);
}
