// The timer thread, the time base, overdrive and the audio engine's takeover.
// Time is virtual: stepping it lets the timer thread handle every firing due,
// so nothing here depends on the wall clock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "core/app/main.h"
#include "qor/qor.h"
#include "timing/systimer.h"
#include "core/sched/sched_internal.h"
#include "method_cast.h"

namespace {

struct Run {
    double logical;
    bool main;
    bool timer;
    std::thread::id thread;
};
std::vector<Run> g_runs;
std::mutex g_runs_mutex;

void note(void*)
{
    std::lock_guard<std::mutex> lock(g_runs_mutex);
    g_runs.push_back({qor_clock_gettime(), systhread_ismainthread() != 0, isr() != 0, std::this_thread::get_id()});
}

method m(void (*f)(void*))
{
    return as_method(f);
}

void set_overdrive(t_uint8 on)
{
    sched_preempt(g_qor_preempt, on);
    g_qor_preempt = on;
}

struct Timer : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(systimer_isvirtual());
        ASSERT_TRUE(systimer_started());
        g_runs.clear();
        // the global logical time follows the timer's current time from here
        systimer_virtual_advance(1);
        scheduler_settime(nullptr, systimer_currenttime());
    }
    void TearDown() override { set_overdrive(0); }
};

TEST_F(Timer, EachFiringAdvancesTheCurrentTimeByOnePeriod)
{
    const double before = systimer_currenttime();
    const t_int64 fired = systimer_firecount();
    systimer_virtual_advance(5);
    EXPECT_EQ(systimer_firecount() - fired, 5);
    EXPECT_DOUBLE_EQ(systimer_currenttime(), before + 5);
}

TEST_F(Timer, ALateFiringResyncsToRealTimeThenAddsAPeriod)
{
    systimer_virtual_jump(4);   // fires 3 periods late
    EXPECT_DOUBLE_EQ(systimer_currenttime(), systimer_gettime() + 1);
    const double after = systimer_currenttime();
    systimer_virtual_advance(2);
    EXPECT_DOUBLE_EQ(systimer_currenttime(), after + 2);   // counts from the resynced firing
}

TEST_F(Timer, IntervalIsAtLeastOneMillisecond)
{
    struct Case {
        double asked, period;
    };
    for (Case k : {Case{0.5, 1.0}, Case{-3, 1.0}, Case{2.5, 2.5}, Case{1, 1}}) {
        systimer_setinterval(k.asked);
        EXPECT_EQ(systimer_getinterval(), k.period) << k.asked;
    }
    // 2.5 ms is primed for 2 ms: two firings in 4 ms, each adding 2.5
    systimer_setinterval(2.5);
    systimer_virtual_advance(2);   // takes the firing primed for 1 ms before the change
    const t_int64 fired = systimer_firecount();
    systimer_virtual_advance(4);
    EXPECT_EQ(systimer_firecount() - fired, 2);
    systimer_setinterval(1);
    systimer_virtual_advance(4);
}

TEST_F(Timer, SetTimeRebasesTheTimeBase)
{
    systimer_settime(5000);
    EXPECT_DOUBLE_EQ(systimer_gettime(), 5000);
    EXPECT_DOUBLE_EQ(systimer_currenttime(), 5000);
    systimer_virtual_advance(3);
    EXPECT_DOUBLE_EQ(systimer_gettime(), 5003);
}

TEST_F(Timer, OverdriveRunsClocksOnTheTimerThreadOtherwiseTheTick)
{
    t_clock* c = clock_new_withscheduler(nullptr, m(note), nullptr);
    set_overdrive(1);
    clock_fdelay(c, 3);
    systimer_virtual_advance(5);
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_FALSE(g_runs[0].main);
    EXPECT_TRUE(g_runs[0].timer);

    set_overdrive(0);
    g_runs.clear();
    clock_fdelay(c, 3);
    systimer_virtual_advance(5);
    EXPECT_TRUE(g_runs.empty());   // the timer thread only keeps time
    qor_tick();
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_TRUE(g_runs[0].main);
    freeobject(reinterpret_cast<t_object*>(c));
}

// An audio engine of our own: drives the scheduler vector by vector through
// the record bound to "__takeover", on its own thread.
struct TestEngine {
    t_sched_takeover* record = static_cast<t_sched_takeover*>(gensym("__takeover")->s_thing);
    void (*startvector)(void) =
        reinterpret_cast<void (*)(void)>(gensym("systimer_notifystartiovector")->s_thing);
    static constexpr double vector_ms = 64 / 44.1;
    void run(int vectors)
    {
        std::thread t([&] {
            for (int i = 0; i < vectors; ++i) {
                record->time += vector_ms;
                startvector();
                record->action();
            }
        });
        t.join();
    }
};

TEST_F(Timer, TakeoverEngineDrivesTheSchedulerVectorByVector)
{
    TestEngine engine;
    ASSERT_NE(engine.record, nullptr);
    ASSERT_NE(engine.startvector, nullptr);
    EXPECT_EQ(engine.record->preempt, &g_qor_preempt);
    EXPECT_DOUBLE_EQ(engine.record->samples_per_ms, 44.1);
    set_overdrive(1);
    engine.record->set_takeover(&engine);
    engine.record->set_takeover(&engine);   // twice: nothing more
    EXPECT_EQ(g_sched_takeover, 1);
    EXPECT_FALSE(systimer_started());      // overdrive on: the engine is the master
    scheduler_settime(nullptr, engine.record->time);
    t_clock* a = clock_new_withscheduler(nullptr, m(note), nullptr);
    t_clock* b = clock_new_withscheduler(nullptr, m(note), nullptr);
    clock_fdelay(a, 5);
    clock_fdelay(b, 10);
    const double start = engine.record->time;
    engine.run(3);   // 4.35 ms: nothing due yet
    EXPECT_TRUE(g_runs.empty());
    engine.run(1);   // 5.80 ms
    ASSERT_EQ(g_runs.size(), 1u);
    EXPECT_DOUBLE_EQ(g_runs[0].logical, start + 5);
    EXPECT_TRUE(g_runs[0].timer);
    engine.run(3);   // 10.16 ms
    ASSERT_EQ(g_runs.size(), 2u);
    EXPECT_DOUBLE_EQ(g_runs[1].logical, start + 10);
    EXPECT_NE(g_runs[1].thread, std::this_thread::get_id());

    // overdrive off while taken over: the system timer restarts at the engine's time
    const double engine_time = engine.record->time;
    set_overdrive(0);
    EXPECT_TRUE(systimer_started());
    EXPECT_NEAR(systimer_gettime(), engine_time, 1e-6);
    engine.run(2);   // overdrive off: the action does nothing, the tick polls
    set_overdrive(1);
    EXPECT_FALSE(systimer_started());
    engine.record->set_takeover(nullptr);
    EXPECT_EQ(g_sched_takeover, 0);
    EXPECT_TRUE(systimer_started());
    freeobject(reinterpret_cast<t_object*>(a));
    freeobject(reinterpret_cast<t_object*>(b));
}

TEST(TimerEntryPoints, OlderEntryPointsSayNotSupported)
{
    qortest::ConsoleCapture capture;
    EXPECT_EQ(isr_set(1), 0);
    EXPECT_EQ(inisr_set(1), 0);
    EXPECT_EQ(substack2(), 0);
    EXPECT_TRUE(capture.contains("isr_set: not supported!"));
    EXPECT_TRUE(capture.contains("inisr_set: not supported!"));
    EXPECT_TRUE(capture.contains("substack2: not supported!"));
}

}  // namespace
