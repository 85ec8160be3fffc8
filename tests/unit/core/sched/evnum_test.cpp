// Event serial numbers: one counter per thread kind, advanced by each event
// the schedulers and the queue service run.
#include <gtest/gtest.h>

#include <thread>

#include "qor/qor.h"
#include "core/sched/sched_internal.h"

namespace {

// Checks that the event serial number goes up by one per event, separately for the main thread and
// for other threads, and that servicing the queue or polling counts as an event.
TEST(EventNumbers, MainThreadAndOtherThreadsCountSeparately)
{
    const t_atom_long main_before = evnum_get();
    t_atom_long other_before = 0, other_after = 0;
    std::thread t([&] {
        other_before = evnum_get();
        evnum_incr();
        other_after = evnum_get();
    });
    t.join();
    EXPECT_GE(other_before, 100000);
    EXPECT_EQ(other_after, other_before + 1);
    EXPECT_EQ(evnum_get(), main_before) << "another thread's event leaves the main thread's number alone";

    int marker = 0;
    // Plants a non-null value, so the null check below shows that evnum_incr cleared it.
    ps_->s_thing = &marker;
    evnum_incr();
    EXPECT_EQ(evnum_get(), main_before + 1);
    EXPECT_EQ(ps_->s_thing, nullptr) << "a new event clears the empty symbol's bound value";
}

TEST(EventNumbers, EachQueueServiceAndPollIsANewEvent)
{
    t_atom_long before = evnum_get();
    sched_dequeue();
    EXPECT_EQ(evnum_get(), before + 1);
    before = evnum_get();
    sched_poll(1);
    // Only a lower bound, since events run by the poll may advance the number too.
    EXPECT_GE(evnum_get(), before + 1);
}

}  // namespace
