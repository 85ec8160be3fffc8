// The internal clock source: position from the scheduler's logical time,
// pause/resume/seek, and tempo changes that keep the position continuous.
#include <gtest/gtest.h>

#include <string>

#include "console_capture.h"
#include "itmlib/itm.h"
#include "qor/qor.h"

namespace {

// A transport on the internal source, driven by a private scheduler whose
// logical time the test sets.
struct Internal : ::testing::Test {
    t_itm* x = nullptr;
    t_scheduler* sched = nullptr;
    t_scheduler* previous = nullptr;
    void SetUp() override
    {
        sched = scheduler_new();
        ASSERT_NE(sched, nullptr);
        previous = scheduler_set(sched);
        at(1000);
        static int n = 0;
        const std::string name = "itminternaltest_" + std::to_string(n++);
        x = itm_new(gensym(name.c_str()), sched, nullptr);
        ASSERT_NE(x, nullptr);
    }
    void TearDown() override
    {
        object_free(x);
        scheduler_set(previous);
        object_free(sched);
    }
    void at(double ms) { scheduler_settime(sched, ms); }
};

TEST_F(Internal, NewTransportIsStoppedAtZeroIn44And120)
{
    t_int64 num = 0, den = 0;
    itm_gettimesignature(x, &num, &den);
    EXPECT_EQ(num, 4);
    EXPECT_EQ(den, 4);
    EXPECT_EQ(itm_getstate(x), 0);
    EXPECT_DOUBLE_EQ(itm_gettempo(x), 120);
    EXPECT_DOUBLE_EQ(itm_getticks(x), 0);
    EXPECT_DOUBLE_EQ(itm_getsr(x), 44100);   // no audio engine answers
    EXPECT_EQ(itm_clocksource_internal(), itm_clocksource_getnamed(gensym("internal"), 0));
    at(5000);
    EXPECT_DOUBLE_EQ(itm_getticks(x), 0);    // stopped: the position stands still
}

TEST_F(Internal, RunningAdvancesWithLogicalTimeAndPauseHolds)
{
    itm_resume(x);
    EXPECT_EQ(itm_getstate(x), 1);
    at(1500);
    EXPECT_DOUBLE_EQ(itm_getticks(x), 480);   // 500 ms at 120 is one quarter note
    itm_pause(x);
    EXPECT_EQ(itm_getstate(x), 0);
    at(9000);
    EXPECT_DOUBLE_EQ(itm_getticks(x), 480);
    itm_resume(x);
    at(9250);
    EXPECT_DOUBLE_EQ(itm_getticks(x), 720);
}

TEST_F(Internal, SeekJumpsAndKeepsRunning)
{
    itm_resume(x);
    at(1500);
    itm_seek(x, itm_getticks(x), 4800, 0);
    EXPECT_DOUBLE_EQ(itm_getticks(x), 4800);
    at(2000);
    EXPECT_DOUBLE_EQ(itm_getticks(x), 5280);
}

TEST_F(Internal, TempoChangeKeepsPositionAndRefusesNonPositive)
{
    itm_resume(x);
    at(1500);   // 480 ticks at 120
    EXPECT_EQ(itm_settempo(x, 60), QOR_ERR_NONE);
    EXPECT_DOUBLE_EQ(itm_getticks(x), 480);   // no jump at the change
    at(2500);
    EXPECT_DOUBLE_EQ(itm_getticks(x), 960);   // 1000 ms at 60 is one quarter note
    EXPECT_DOUBLE_EQ(itm_tickstoms(x, 480), 1000);

    for (double bad : {0.0, -5.0}) {
        qortest::ConsoleCapture cap;
        EXPECT_NE(itm_settempo(x, bad), QOR_ERR_NONE);
        EXPECT_TRUE(cap.contains("cannot set master clock tempo negative or zero")) << bad;
        EXPECT_DOUBLE_EQ(itm_gettempo(x), 60);
        at(3500);
        EXPECT_DOUBLE_EQ(itm_getticks(x), 1440);
        at(2500);
    }
}

TEST_F(Internal, SameTempoTwiceResyncsOnce)
{
    itm_resume(x);
    at(1500);
    ASSERT_EQ(itm_settempo(x, 90), QOR_ERR_NONE);
    double synctime = x->synctime;
    at(1800);
    ASSERT_EQ(itm_settempo(x, 90), QOR_ERR_NONE);
    EXPECT_DOUBLE_EQ(x->synctime, synctime);
}

TEST_F(Internal, PauseAndResumeIgnoreOtherSources)
{
    ASSERT_EQ(itm_clocksource_assign(x, gensym("itminternaltest_other")), QOR_ERR_NONE);
    itm_resume(x);
    EXPECT_EQ(x->running, 0);
    EXPECT_DOUBLE_EQ(itm_gettempo(x), 127);   // a source made by name reads 127
    EXPECT_DOUBLE_EQ(itm_getsr(x), 44100);    // and has no rate until filled in
}

}  // namespace
