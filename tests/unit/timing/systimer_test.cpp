// The timer thread, the time base, overdrive and the audio engine's takeover.
// Time is virtual: stepping it lets the timer thread handle every firing due,
// so nothing here depends on the wall clock.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <memory>
#include <vector>

#include "console_capture.h"
#include "core/app/main.h"
#include "core/app/qorobject.h"
#include "qor/qor.h"
#include "timing/systimer.h"
#include "core/sched/sched_internal.h"
#include "core/sched/sched_main.h"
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
    sched_setoverdrive(on);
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

// --- the thread sleeps until a firing has work ------------------------------------

struct Tagged {
    char tag;
    double logical;
    bool timer;
};
std::vector<Tagged> g_tagged;

void tagged(void* owner)
{
    std::lock_guard<std::mutex> lock(g_runs_mutex);
    g_tagged.push_back({*static_cast<const char*>(owner), qor_clock_gettime(), isr() != 0});
}

// Clocks on the global scheduler for one test, freed at its end.
// Each clock's owner is a zeroed block as large as an object header, holding
// the tag in its first byte: the clock reads the header to see whether its
// owner is an object.
struct Clocks {
    std::vector<t_clock*> all;
    std::vector<std::unique_ptr<char[]>> owners;
    t_clock* make(const char* tag, t_scheduler* s = nullptr, void (*f)(void*) = tagged)
    {
        owners.push_back(std::make_unique<char[]>(sizeof(t_object)));
        owners.back()[0] = *tag;
        all.push_back(clock_new_withscheduler(owners.back().get(), m(f), s));
        return all.back();
    }
    ~Clocks()
    {
        for (t_clock* c : all)
            freeobject(reinterpret_cast<t_object*>(c));
    }
};

// Each delay test runs in the four settings: overdrive off or on, the clocks
// on the global or the main-thread scheduler.
struct Setting {
    t_uint8 overdrive;
    bool mainthread_scheduler;
};
const Setting k_settings[] = {{0, false}, {0, true}, {1, false}, {1, true}};

std::string describe(const Setting& k)
{
    return std::string("overdrive ") + std::to_string(int(k.overdrive)) +
           (k.mainthread_scheduler ? ", main-thread scheduler" : ", global scheduler");
}

struct Sleeping : Timer {
    void SetUp() override
    {
        Timer::SetUp();
        // clocks other tests left on the global scheduler would keep the thread busy
        sched_stop();
        sched_restart();
        g_tagged.clear();
    }
    // Lets the thread plan for what changed, then counts its wake-ups from here.
    t_int64 settle()
    {
        systimer_virtual_advance(1);
        return systimer_wakecount();
    }
    // Starts a delay test's setting afresh: nothing noted yet, its overdrive
    // planned for; returns the scheduler its clocks go on.
    t_scheduler* begin(const Setting& k)
    {
        g_tagged.clear();
        set_overdrive(k.overdrive);
        settle();
        return k.mainthread_scheduler ? scheduler_getglobal(1) : nullptr;
    }
    std::string order()
    {
        std::string s;
        for (const Tagged& t : g_tagged)
            s += t.tag;
        return s;
    }
};

TEST_F(Sleeping, WithNothingScheduledTheThreadBlocksWhileTimeAdvances)
{
    for (t_uint8 overdrive : {0, 1}) {
        set_overdrive(overdrive);
        const t_int64 woke = settle();
        EXPECT_TRUE(systimer_asleep()) << int(overdrive);
        const t_int64 fired = systimer_firecount();
        const double before = systimer_currenttime();
        systimer_virtual_advance(50);
        EXPECT_EQ(systimer_wakecount(), woke) << int(overdrive);
        // the firings it slept through still count, and the time moved a period each
        EXPECT_EQ(systimer_firecount() - fired, 50) << int(overdrive);
        EXPECT_DOUBLE_EQ(systimer_currenttime(), before + 50) << int(overdrive);
    }
}

TEST_F(Sleeping, ClocksSetWhileTheThreadSleepsRunOnTimeInOrder)
{
    Clocks clocks;
    set_overdrive(1);
    const t_int64 woke = settle();
    const double start = qor_clock_gettime();
    clock_fdelay(clocks.make("a"), 7);
    clock_fdelay(clocks.make("b"), 3);
    clock_fdelay(clocks.make("c"), 3);   // same time as b, set after it
    systimer_virtual_advance(10);
    ASSERT_EQ(order(), "bca");
    EXPECT_DOUBLE_EQ(g_tagged[0].logical, start + 3);
    EXPECT_DOUBLE_EQ(g_tagged[1].logical, start + 3);
    EXPECT_DOUBLE_EQ(g_tagged[2].logical, start + 7);
    for (const Tagged& t : g_tagged)
        EXPECT_TRUE(t.timer);
    // a wake-up for each clock set earlier than the one awaited, and one for
    // each of the two firings that ran clocks: not one a period
    EXPECT_LE(systimer_wakecount() - woke, 5);
    EXPECT_TRUE(systimer_asleep());
}

TEST_F(Sleeping, AnEarlierClockSetWhileWaitingForALaterOneRunsFirst)
{
    Clocks clocks;
    set_overdrive(1);
    t_clock* late = clocks.make("L");
    t_clock* early = clocks.make("E");
    const double start = qor_clock_gettime();
    clock_fdelay(late, 100);
    const t_int64 woke = settle();
    systimer_virtual_advance(10);
    EXPECT_EQ(systimer_wakecount(), woke);   // waiting for the later clock
    // set from another thread: between polls the delay counts from the time
    // of the last firing, though the thread did not poll it
    double base = 0;
    std::thread([&] {
        base = qor_clock_gettime();
        clock_fdelay(early, 5);
    }).join();
    EXPECT_DOUBLE_EQ(base, systimer_currenttime() - systimer_getinterval());
    EXPECT_GE(base, start + 10);
    systimer_virtual_advance(100);
    ASSERT_EQ(order(), "EL");
    EXPECT_DOUBLE_EQ(g_tagged[0].logical, base + 5);
    EXPECT_DOUBLE_EQ(g_tagged[1].logical, start + 100);
}

TEST_F(Sleeping, TurningOverdriveOnWakesTheThreadForClocksAlreadySet)
{
    Clocks clocks;
    set_overdrive(0);
    settle();
    const double start = qor_clock_gettime();
    clock_fdelay(clocks.make("a"), 5);   // the tick's to run: the thread keeps sleeping
    systimer_virtual_advance(2);
    EXPECT_TRUE(systimer_asleep());
    set_overdrive(1);
    systimer_virtual_advance(5);
    ASSERT_EQ(order(), "a");
    EXPECT_TRUE(g_tagged[0].timer);
    EXPECT_DOUBLE_EQ(g_tagged[0].logical, start + 5);
}

// Overdrive turned off while the thread waits for a far-away clock: the
// thread plans again at once and sleeps, and the tick, asleep meanwhile, is
// woken to take the clock over.
TEST_F(Sleeping, TurningOverdriveOffWhileWaitingHandsTheClocksToTheTickAtOnce)
{
    Clocks clocks;
    set_overdrive(1);
    settle();
    const double start = qor_clock_gettime();
    clock_fdelay(clocks.make("f"), 1000);
    settle();
    EXPECT_FALSE(systimer_asleep());       // waiting for the clock
    EXPECT_GT(sched_ticksleep(100), 0);    // the clock is the thread's: the tick sleeps
    ASSERT_TRUE(sched_tickasleep());
    qor_overdrive_apply(0);                // as the preference or the qor object does
    EXPECT_EQ(g_qor_preempt, 0);
    EXPECT_FALSE(sched_tickasleep()) << "the tick was left asleep";
    const t_int64 woke = settle();
    EXPECT_TRUE(systimer_asleep()) << "the thread still waits for the clock";
    EXPECT_LE(sched_ticksleep(2000), 1000);   // the tick wakes for the clock now
    sched_tickawake();
    systimer_virtual_advance(999);
    EXPECT_EQ(systimer_wakecount(), woke);
    qor_tick();
    ASSERT_EQ(order(), "f");
    EXPECT_FALSE(g_tagged[0].timer);
    EXPECT_DOUBLE_EQ(g_tagged[0].logical, start + 1000);
}

// A plug-in writes the exported flag itself: the next tick applies the
// change, and the thread wakes for the clock already set.
TEST_F(Sleeping, OverdriveWrittenWithoutTheSetterTakesEffectAtTheNextTick)
{
    Clocks clocks;
    set_overdrive(0);
    settle();
    const double start = qor_clock_gettime();
    clock_fdelay(clocks.make("a"), 5);
    systimer_virtual_advance(1);
    EXPECT_TRUE(systimer_asleep());
    qor::sched::store_flag(g_qor_preempt, 1);
    qor_tick();
    systimer_virtual_advance(5);
    ASSERT_EQ(order(), "a");
    EXPECT_TRUE(g_tagged[0].timer);
    EXPECT_DOUBLE_EQ(g_tagged[0].logical, start + 5);
    // and back off the same way: the tick runs the global clocks again
    clock_fdelay(clocks.make("b"), 5);
    settle();
    EXPECT_FALSE(systimer_asleep());
    qor::sched::store_flag(g_qor_preempt, 0);
    qor_tick();
    settle();
    EXPECT_TRUE(systimer_asleep()) << "the thread still waits for the clock";
    systimer_virtual_advance(5);
    qor_tick();
    ASSERT_EQ(order(), "ab");
    EXPECT_FALSE(g_tagged[1].timer);
}

TEST_F(Sleeping, AnEveryPollClockKeepsItFiringUntilUnset)
{
    Clocks clocks;
    set_overdrive(1);
    settle();
    t_clock* c = clocks.make("p");
    clock_everytime_set(c);
    systimer_virtual_advance(1);   // the wake-up for the clock, then a firing each period
    g_tagged.clear();
    t_int64 woke = systimer_wakecount();
    systimer_virtual_advance(5);
    EXPECT_EQ(g_tagged.size(), 5u);
    EXPECT_EQ(systimer_wakecount() - woke, 5);
    clock_unset(c);
    woke = settle();
    systimer_virtual_advance(20);
    EXPECT_EQ(systimer_wakecount(), woke);
    EXPECT_TRUE(systimer_asleep());
}

TEST_F(Sleeping, InOverdriveTheTickRunsMainThreadClocksWhileTheThreadSleeps)
{
    set_overdrive(1);
    settle();
    t_scheduler* mainthread = scheduler_getglobal(1);
    auto owner = std::make_unique<char[]>(sizeof(t_object));   // see Clocks
    owner[0] = 'm';
    t_clock* c = clock_new_withscheduler(owner.get(), m(tagged), mainthread);
    qor_tick();   // the main-thread scheduler takes the global time
    double start = 0;
    scheduler_gettime(mainthread, &start);
    clock_fdelay(c, 5);
    systimer_virtual_advance(3);
    qor_tick();
    EXPECT_EQ(order(), "");
    EXPECT_GT(sched_ticksleep(100), 0);   // nothing due yet: the tick may sleep,
    EXPECT_LE(sched_ticksleep(100), 2);   // but no later than the clock
    sched_tickawake();
    systimer_virtual_advance(3);
    EXPECT_TRUE(systimer_asleep());
    qor_tick();
    ASSERT_EQ(order(), "m");
    EXPECT_FALSE(g_tagged[0].timer);
    EXPECT_DOUBLE_EQ(g_tagged[0].logical, start + 5);
    freeobject(reinterpret_cast<t_object*>(c));
}

// --- what a delay counts from ------------------------------------------------------
//
// Polls run only at firings with work, so the global logical time is that of
// the last poll, perhaps long past. A delay set outside a poll counts from the
// time a poll would run at now; one set inside a callback counts from the
// callback's logical time.

TEST_F(Sleeping, DelaysSetBetweenTicksCountFromTheCurrentTime)
{
    for (const Setting& k : k_settings) {
        SCOPED_TRACE(describe(k));
        Clocks clocks;
        t_scheduler* s = begin(k);
        t_clock* c = clocks.make("x", s);
        qor_tick();                       // the last poll and run before the click
        systimer_virtual_advance(40);     // the tick sleeps meanwhile
        double base = 0;
        scheduler_gettime(s, &base);
        // in overdrive the timer thread polls at a firing's time; otherwise the
        // tick polls at the current time
        const double now = k.overdrive ? systimer_currenttime() - systimer_getinterval() : systimer_currenttime();
        EXPECT_DOUBLE_EQ(base, now);
        EXPECT_DOUBLE_EQ(qor_clock_gettime(), now);
        clock_fdelay(c, 10);              // as from a mouse click on the main thread
        EXPECT_DOUBLE_EQ(c->c_time, now + 10);
        if (!k.overdrive || k.mainthread_scheduler) {   // the tick runs it: it sleeps no longer
            const double sleep = sched_ticksleep(100);
            sched_tickawake();
            EXPECT_GT(sleep, 0);
            EXPECT_LE(sleep, 10);
        }
        systimer_virtual_advance(9);
        qor_tick();
        EXPECT_EQ(order(), "") << "a 10 ms delay ran within 9 ms";
        systimer_virtual_advance(1);
        qor_tick();
        ASSERT_EQ(order(), "x");
        EXPECT_DOUBLE_EQ(g_tagged[0].logical, now + 10);
        EXPECT_EQ(g_tagged[0].timer, k.overdrive && !k.mainthread_scheduler);
    }
}

// One event the main thread handles (a click that sets `delay 10` and then
// `delay 20`): the delays count from one base though timer periods pass
// between them, and fire 10 ms apart. After the event the base moves on.
TEST_F(Sleeping, DelaysSetInOneMainThreadEventCountFromOneBase)
{
    for (const Setting& k : k_settings) {
        SCOPED_TRACE(describe(k));
        Clocks clocks;
        t_scheduler* s = begin(k);
        t_clock* first = clocks.make("1", s);
        t_clock* second = clocks.make("2", s);
        t_clock* after = clocks.make("3", s);
        qor_tick();
        systimer_virtual_advance(5);
        double base = 0;
        {
            qor::sched::MainEventScope event;
            scheduler_gettime(s, &base);
            clock_fdelay(first, 10);
            systimer_virtual_advance(3);   // timer periods pass while the handler runs
            {
                qor::sched::MainEventScope nested;   // a handler inside the event
                clock_fdelay(second, 20);
            }
            double again = 0;
            scheduler_gettime(s, &again);
            EXPECT_DOUBLE_EQ(again, base) << "an inner event's end released the base";
        }
        EXPECT_DOUBLE_EQ(first->c_time, base + 10);
        EXPECT_DOUBLE_EQ(second->c_time, base + 20);
        double now = 0;
        scheduler_gettime(s, &now);
        EXPECT_DOUBLE_EQ(now, base + 3) << "the base stayed fixed after the event";
        clock_fdelay(after, 30);
        EXPECT_DOUBLE_EQ(after->c_time, base + 33);
        for (int ms = 0; ms < 40; ++ms) {
            systimer_virtual_advance(1);
            qor_tick();
        }
        ASSERT_EQ(order(), "123");
        EXPECT_DOUBLE_EQ(g_tagged[1].logical - g_tagged[0].logical, 10);
        EXPECT_DOUBLE_EQ(g_tagged[0].logical, base + 10);
    }
}

// Set from a callback that runs late: two more delays, the second shorter.
t_clock* g_inner[2] = {nullptr, nullptr};
void set_two(void* owner)
{
    tagged(owner);
    clock_fdelay(g_inner[0], 3);
    clock_fdelay(g_inner[1], 2.5);
}

TEST_F(Sleeping, DelaysSetInACallbackCountFromItsLogicalTime)
{
    for (t_uint8 overdrive : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "overdrive " << int(overdrive));
        g_tagged.clear();
        Clocks clocks;
        set_overdrive(overdrive);
        settle();
        g_inner[0] = clocks.make("a");
        g_inner[1] = clocks.make("b");
        const double start = qor_clock_gettime();
        clock_fdelay(clocks.make("o", nullptr, set_two), 5);
        // the poll comes 15 ms late (within the slop): the callback sees its
        // own time, and the times of the clocks it sets count from it
        systimer_virtual_jump(20);
        systimer_virtual_advance(1);
        qor_tick();
        ASSERT_EQ(order(), "oba");
        EXPECT_DOUBLE_EQ(g_tagged[0].logical, start + 5);
        EXPECT_DOUBLE_EQ(g_tagged[1].logical, start + 7.5);
        EXPECT_DOUBLE_EQ(g_tagged[2].logical, start + 8);
        for (const Tagged& t : g_tagged)
            EXPECT_EQ(t.timer, overdrive != 0);
    }
}

// An input source of our own in place of the MIDI system's: inputs waiting
// are counted, and each one the poll takes is noted with its thread.
std::atomic<long> g_inputs_waiting{0};
long input_active()
{
    return g_inputs_waiting.load();
}
long input_take(double)
{
    if (g_inputs_waiting.load() == 0)
        return 0;
    --g_inputs_waiting;
    static const char tag = 'i';
    tagged(const_cast<char*>(&tag));
    return 1;
}
const t_sched_pollsource k_input = {nullptr, nullptr, input_active, input_take, nullptr};

TEST_F(Sleeping, InputQueuedWhileTheThreadSleepsWakesItInOverdrive)
{
    const t_sched_pollsource* previous = sched_getpollsource();
    sched_setpollsource(&k_input);
    set_overdrive(1);
    const t_int64 woke = settle();
    EXPECT_TRUE(systimer_asleep());
    std::thread([] {   // a driver's thread
        g_inputs_waiting += 2;
        sched_wakeforinput();
    }).join();
    systimer_virtual_advance(1);
    EXPECT_EQ(order(), "ii");
    for (const Tagged& t : g_tagged)
        EXPECT_TRUE(t.timer);
    systimer_virtual_advance(20);   // nothing waits: asleep again
    EXPECT_TRUE(systimer_asleep());
    EXPECT_LE(systimer_wakecount() - woke, 3);
    sched_setpollsource(previous);
}

TEST_F(Sleeping, ChangingTheIntervalWhileWaitingPlansAgain)
{
    Clocks clocks;
    set_overdrive(1);
    settle();
    const double start = qor_clock_gettime();
    clock_fdelay(clocks.make("a"), 12);
    systimer_virtual_advance(2);
    systimer_setinterval(5);
    const t_int64 woke = systimer_wakecount();
    systimer_virtual_advance(15);
    const t_int64 wakeups = systimer_wakecount() - woke;
    systimer_setinterval(1);
    systimer_virtual_advance(1);
    ASSERT_EQ(order(), "a");
    EXPECT_DOUBLE_EQ(g_tagged[0].logical, start + 12);   // late by less than the slop
    EXPECT_LE(wakeups, 2);   // to plan again, and the firing that ran the clock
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
