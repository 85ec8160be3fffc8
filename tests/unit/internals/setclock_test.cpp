// The time source setclock on the virtual time base: clocks queued through it
// fire in order as its time moves (pass, add, mul, interp), shadows and the
// hand-over of the name, and the errors.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "box_support.h"
#include "console_capture.h"
#include "internals/setclock.h"
#include "timing/systimer.h"
#include "core/sched/sched_internal.h"

using namespace boxtest;
using Log = std::vector<std::string>;

namespace {

// One entry per run of a clock's function. Entries are appended as the functions run, so an
// entry's index in the log is its place in the firing order.
struct Fired {
    int id;
    double time;   // the setclock's time as the clock's function saw it
};

// The owner handed to each clock. It carries what the plain function pointer cannot capture, and
// it has to live as long as its clock. A null sc asks for the scheduler's own time.
struct Probe {
    int id;
    t_object* sc;
    std::vector<Fired>* log;
};

void probe_fire(void* owner)
{
    auto* p = static_cast<Probe*>(owner);
    // The time is read inside the callback, so the entry shows what the setclock reports during
    // the firing. In the pass test that is 100, although the same input goes on to 200.
    p->log->push_back({p->id, setclock_fgettime(p->sc)});
}

// The fixture owns the probes and the clocks. Boxes are locals of the test body, so they are gone
// before TearDown frees the clocks, and the probes, being members, go last. A clock therefore
// still has its probe when it is freed.
struct SetclockTest : ::testing::Test {
    double base = 0;
    std::vector<Fired> fired;
    std::vector<std::unique_ptr<Probe>> probes;
    std::vector<t_clock*> clocks;
    void SetUp() override
    {
        init();
        base = systimer_currenttime() + 1000000;
        // Puts the global scheduler at base, from which the offsets given to poll() are counted.
        scheduler_settime(nullptr, base);
    }
    void TearDown() override
    {
        for (t_clock* c : clocks)
            freeobject(reinterpret_cast<t_object*>(c));
    }
    // Makes a clock that logs under the given id. The returned pointer stays owned by the fixture,
    // so a test must not free it.
    t_clock* clock(int id, t_object* sc)
    {
        // The clock keeps the raw Probe address, so each Probe has its own allocation. Stored by
        // value, the probes would move when the vector grows.
        probes.push_back(std::make_unique<Probe>(Probe{id, sc, &fired}));
        clocks.push_back(clock_new(probes.back().get(), as_method(probe_fire)));
        return clocks.back();
    }
    double polled = 0;
    // Polls the global scheduler every millisecond up to `at` (ms after base).
    void poll(double at)
    {
        // Continues one step after the last poll: poll(70) after poll(20) runs 21 to 70. Steps of
        // 1 ms keep a clock from being passed by a long jump.
        for (double t = polled + 1; t <= at; t += 1)
            sched_takepoll(1, base + t);
        // Reaches a fractional `at`, which the whole steps stop short of. For a whole `at` it
        // repeats the last time.
        sched_takepoll(1, base + at);
        polled = at;
    }
    double out_time(Box& b)
    {
        b.clear();
        b.in(0, "bang");
        // An empty output has no back() to read. NAN compares unequal to every number, so the
        // caller's check fails instead of the test crashing.
        if (b.out().empty())
            return NAN;
        return std::stod(b.out().back().substr(6));
    }
};

TEST_F(SetclockTest, PassModeFiresDueClocksInArrivalOrder)
{
    Box b("setclock", "sctest_pass");
    ASSERT_TRUE(b);
    t_clock* c1 = clock(1, b.ob);
    t_clock* c2 = clock(2, b.ob);
    t_clock* c3 = clock(3, b.ob);
    // All three delays count from time 0. Clock 3 is queued before clock 2 but is due later, while
    // 1 and 2 tie at 100 and must keep the order in which they were queued.
    setclock_fdelay(b.ob, c1, 100);
    setclock_fdelay(b.ob, c3, 150.5);
    setclock_fdelay(b.ob, c2, 100);
    b.in(0, "float", "99.");
    EXPECT_TRUE(fired.empty());
    // One input jumps past both due times, yet each clock must see its own: 100 and 150.5, not
    // 200.
    b.in(0, "int", "200");
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0].id, 1);
    EXPECT_EQ(fired[1].id, 2);
    EXPECT_EQ(fired[2].id, 3);
    EXPECT_DOUBLE_EQ(fired[0].time, 100);
    EXPECT_DOUBLE_EQ(fired[2].time, 150.5);
    EXPECT_DOUBLE_EQ(setclock_fgettime(b.ob), 200);
    EXPECT_EQ(setclock_gettime(b.ob), 200);
    EXPECT_DOUBLE_EQ(out_time(b), 200);
}

TEST_F(SetclockTest, AddModeAndSetAndUnset)
{
    Box b("setclock", "sctest_add add");
    ASSERT_TRUE(b);
    t_clock* c1 = clock(1, b.ob);
    t_clock* c2 = clock(2, b.ob);
    setclock_delay(b.ob, c1, 100);
    setclock_fdelay(b.ob, c2, 60);
    // Clock 2 would be due at 60, which the second input passes, so the single entry expected
    // below also proves that it was removed. A null c_head marks it as not queued.
    setclock_unset(b.ob, c2);
    EXPECT_EQ(c2->c_head, nullptr);
    b.in(0, "int", "50");
    EXPECT_TRUE(fired.empty());
    // Inputs are increments in this mode: 50 + 50 reaches the 100 at which clock 1 is due.
    b.in(0, "int", "50");
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_DOUBLE_EQ(fired[0].time, 100);
    b.in(0, "set", "10.");
    EXPECT_DOUBLE_EQ(setclock_fgettime(b.ob), 10);
}

TEST_F(SetclockTest, MulModeAdvancesByIntervalOverMultiplier)
{
    Box b("setclock", "sctest_mul mul 2");
    ASSERT_TRUE(b);
    // Lets the updates get going before t0 is read, so that the next 50 ms hold exactly 10 of
    // them.
    poll(20);
    double t0 = setclock_fgettime(b.ob);
    poll(70);
    EXPECT_DOUBLE_EQ(setclock_fgettime(b.ob) - t0, 25.0);   // 10 updates of 5 / 2
    t_clock* c = clock(1, b.ob);
    setclock_fdelay(b.ob, c, 10);
    // At half speed 10 units take 20 ms of scheduler time, so a clock queued at 70 is due at 90
    // and must still be silent at 89.
    double due = setclock_fgettime(b.ob) + 10;
    poll(89);
    EXPECT_TRUE(fired.empty());
    poll(90);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_DOUBLE_EQ(fired[0].time, due);
    b.in(0, "int", "1");   // multiplier 1: the time follows the scheduler
    poll(100);
    double t1 = setclock_fgettime(b.ob);
    poll(150);
    EXPECT_DOUBLE_EQ(setclock_fgettime(b.ob) - t1, 50.0);
}

TEST_F(SetclockTest, InterpModeFollowsInputsAndNeverOvershoots)
{
    Box b("setclock", "sctest_interp interp");
    ASSERT_TRUE(b);
    b.in(0, "float", "100.");
    poll(1000);
    b.in(0, "float", "100.");   // time 99, then 0.1 ms per ms towards 199
    double start = out_time(b);
    EXPECT_DOUBLE_EQ(start, 99);
    // At 0.1 per ms, 500 ms add 50 to 99, which makes 149 and lies within the tolerance of 1.
    poll(1500);
    EXPECT_NEAR(out_time(b), 150, 1.0);
    // By rate alone the time would be 99 + 200 = 299 here, but it has to stop at the target, 199.
    poll(3000);
    EXPECT_DOUBLE_EQ(out_time(b), 199);
    b.in(0, "reset", "7.");
    EXPECT_DOUBLE_EQ(out_time(b), 7);
}

TEST_F(SetclockTest, ShadowForwardsAndInheritsTheName)
{
    // Held by pointer so that the master can be freed in mid-test while the shadow lives on.
    auto first = std::make_unique<Box>("setclock", "sctest_shared");
    Box second("setclock", "sctest_shared");
    ASSERT_TRUE(*first && second);
    first->in(0, "int", "42");
    EXPECT_DOUBLE_EQ(out_time(second), 42);
    second.in(0, "int", "43");
    EXPECT_DOUBLE_EQ(out_time(*first), 43);
    t_clock* c = clock(1, second.ob);
    // The time is 43, so the clock is due at 53, which the input of 60 to the other box passes.
    setclock_fdelay(second.ob, c, 10);   // queued on the master
    first->in(0, "int", "60");
    EXPECT_EQ(fired.size(), 1u);
    // Once the master is freed, the name must point to the remaining box, which then keeps time by
    // itself.
    first.reset();
    EXPECT_EQ(gensym("sctest_shared")->s_thing, second.ob);
    second.in(0, "int", "5");
    EXPECT_DOUBLE_EQ(out_time(second), 5);
}

TEST_F(SetclockTest, NameInUseIsReportedAndFreedSafely)
{
    Sink other;
    gensym("sctest_taken")->s_thing = other.ob;
    qortest::ConsoleCapture capture;
    {
        Box b("setclock", "sctest_taken");
        // The name clash is reported, but the object is still made. It just ignores its input and
        // answers nothing.
        ASSERT_TRUE(b);
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "sctest_taken in use"));
        b.in(0, "int", "5");
        b.in(0, "bang");
        EXPECT_TRUE(b.out().empty());
    }
    // Checked after the box has gone: its free must leave alone a binding that belongs to another
    // object.
    EXPECT_EQ(gensym("sctest_taken")->s_thing, other.ob);
    gensym("sctest_taken")->s_thing = nullptr;
}

TEST_F(SetclockTest, ErrorsAndTheSchedulerAsNoSetclock)
{
    qortest::ConsoleCapture capture;
    EXPECT_EQ(make("setclock", ""), nullptr);
    EXPECT_EQ(make("setclock", "5"), nullptr);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "setclock: bad arguments"), 2u);
    {
        Box b("setclock", "sctest_mode foo");
        // An unknown mode is only reported, whereas a missing or numeric name, as above, makes no
        // object at all.
        ASSERT_TRUE(b);
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "setclock: no mode foo"));
    }
    Sink notclock;
    gensym("sctest_print")->s_thing = notclock.ob;
    {
        Box b("setclock", "sctest_driven mul");
        b.in(0, "clock", "sctest_print");
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "sctest_print not a setclock"));
        // This name is bound to nothing, the earlier one to an object of another class. Both give
        // the same error.
        b.in(0, "clock", "sctest_nobody");
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "sctest_nobody not a setclock"));
    }
    gensym("sctest_print")->s_thing = nullptr;
    double now = 0;
    clock_getftime(&now);
    // A null setclock stands for the global scheduler, for reading the time as well as for queuing
    // a clock.
    EXPECT_DOUBLE_EQ(setclock_fgettime(nullptr), now);
    t_clock* c = clock(1, nullptr);
    setclock_fdelay(nullptr, c, 10);
    poll(10);
    EXPECT_EQ(fired.size(), 1u);
}

TEST_F(SetclockTest, DrivenBySecondSetclock)
{
    Box drv("setclock", "sctest_driver");
    Box b("setclock", "sctest_follower mul 1");
    ASSERT_TRUE(drv && b);
    b.in(0, "clock", "sctest_driver");
    double t0 = setclock_fgettime(b.ob);
    poll(100);   // the scheduler no longer drives its updates
    EXPECT_DOUBLE_EQ(setclock_fgettime(b.ob), t0);
    // The first input passes two updates, at 0 and 5, and the second passes one, at 10. Each adds
    // 5 / 1, hence 15.
    drv.in(0, "int", "5");
    drv.in(0, "int", "10");
    EXPECT_DOUBLE_EQ(setclock_fgettime(b.ob) - t0, 15.0);   // updates at driver times 0, 5 and 10
    b.in(0, "clock", "");
}

}  // namespace
