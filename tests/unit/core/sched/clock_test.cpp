// Clocks and schedulers: order, throttle, slop, stop chord, chaining, purge.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "console_capture.h"
#include "core/app/main.h"
#include "qor/qor.h"
#include "timing/systimer.h"
#include "core/sched/sched_internal.h"
#include "core/object/objectlayer.h"
#include "method_cast.h"

namespace {

// One entry for each callback run: the id of the owner and the logical time that the callback saw,
// which may differ from the time of the poll.
struct Fired {
    int id;
    double logical;
};
// Global because a callback is handed nothing but its owner. SetUp empties it, and tests that poll
// in rounds clear it themselves.
std::vector<Fired> g_fired;

struct Probe {   // a plain owner, as large as an object header's first words
    int id;
    void* pad[3];
};

void record(void* owner)
{
    g_fired.push_back({static_cast<Probe*>(owner)->id, qor_clock_gettime()});
}

// The typed parameter makes the compiler check the callback's signature before as_method erases
// it.
method fn(void (*f)(void*))
{
    return as_method(f);
}

// Global-scheduler tests run against times they choose: the global logical
// time starts at the timer's current time and polls are taken explicitly.
struct GlobalClocks : ::testing::Test {
    double base = 0;
    std::vector<Probe> probes;
    std::vector<t_clock*> clocks;
    void SetUp() override
    {
        g_fired.clear();
        // More than 64 probes in one test would move the vector and leave clocks with dangling
        // owners. The throttle test makes the most here, 25.
        probes.reserve(64);   // clocks keep pointers to their probes
        // Starting far ahead of the timer keeps clocks set from base from being due at the timer's
        // own current time.
        base = systimer_currenttime() + 100000;
        scheduler_settime(nullptr, base);
    }
    void TearDown() override
    {
        // Frees each clock still listed. A test that frees a clock itself must take it out of the
        // list, or it would be freed twice here.
        for (t_clock* c : clocks)
            freeobject(reinterpret_cast<t_object*>(c));
    }
    t_clock* make(int n, t_scheduler* s = nullptr)
    {
        probes.push_back({n, {}});
        t_clock* c = clock_new_withscheduler(&probes.back(), fn(record), s);
        clocks.push_back(c);
        return c;
    }
    std::vector<int> ids() const
    {
        std::vector<int> v;
        for (auto& f : g_fired)
            v.push_back(f.id);
        return v;
    }
};

TEST_F(GlobalClocks, EqualTimesRunInSetOrderAndEarlierFirst)
{
    t_clock* a = make(1);
    t_clock* b = make(2);
    t_clock* c = make(3);
    t_clock* d = make(4);
    clock_fset(a, base + 10);
    clock_fset(b, base + 5);
    clock_fset(c, base + 10);
    clock_fset(d, base + 10);
    // Clock b moves from +5 to +10 and goes behind a, c and d, which already hold that time. The
    // order becomes 1, 3, 4, 2.
    clock_fset(b, base + 10);   // re-set: now the last of the equal ones
    sched_takepoll(1, base + 20);
    EXPECT_EQ(ids(), (std::vector<int>{1, 3, 4, 2}));
}

TEST_F(GlobalClocks, ThrottleRuns20ThenTheRestOnTheNextPoll)
{
    long throttle = 0;
    // Passing -1 only reads the throttle: the polls below still run 20 clocks.
    sched_setpollthrottle(-1, &throttle);
    ASSERT_EQ(throttle, 20);
    for (int i = 0; i < 25; ++i)
        clock_fset(make(i), base + 1);
    // All 25 clocks are due, but one poll runs 20 of them. The other 5 stay set, in order, for the
    // next poll.
    sched_takepoll(1, base + 2);
    EXPECT_EQ(g_fired.size(), 20u);
    sched_takepoll(1, base + 3);
    EXPECT_EQ(g_fired.size(), 25u);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(g_fired[i].id, i);
}

TEST_F(GlobalClocks, SlopDecidesTheLogicalTimeALateClockSees)
{
    double slop = 0;
    sched_setslop(&slop, -1);
    ASSERT_EQ(slop, 25.0);
    struct Case {
        double late;
        bool own;
    };
    // Below the slop of 25 a late clock sees its own time, so 24.5 late still gives base + 100.
    // From exactly 25 on it sees the poll's time, base + 125.
    for (Case k : {Case{0, true}, Case{10, true}, Case{24.5, true}, Case{25, false}, Case{30, false}}) {
        g_fired.clear();
        t_clock* c = make(1);
        clock_fset(c, base + 100);
        sched_takepoll(1, base + 100 + k.late);
        ASSERT_EQ(g_fired.size(), 1u) << k.late;
        EXPECT_EQ(g_fired[0].logical, k.own ? base + 100 : base + 100 + k.late) << k.late;
        // Moves the next case beyond the time the last poll reached, so its clock is again set in
        // the future.
        base += 1000;
    }
}

TEST_F(GlobalClocks, DelaysCountFromTheLogicalTimeAndNegativeIsZero)
{
    t_clock* a = make(1);
    t_clock* b = make(2);
    // The negative delay counts as 0, and the logical time was set to base, so the clock's time is
    // base itself.
    clock_delay(a, -5);
    clock_fdelay(b, 7.5);
    EXPECT_EQ(a->c_time, base);
    EXPECT_EQ(b->c_time, base + 7.5);
    // Replaces the earlier 7.5 delay. The time is base + 1 and the extra 4 makes it due at base +
    // 5. The poll at +4 passes over it, so it is the due time that decides.
    clock_fdelay2(b, 1, 4);
    EXPECT_EQ(b->c_time, base + 1);
    EXPECT_EQ(b->c_due, base + 5);
    sched_takepoll(1, base + 4);
    EXPECT_EQ(ids(), (std::vector<int>{1}));
    sched_takepoll(1, base + 5);
    EXPECT_EQ(ids(), (std::vector<int>{1, 2}));
}

// A callback that sets another clock earlier than what remains: it runs in the same poll.
t_clock* g_chain = nullptr;
void set_other(void* owner)
{
    record(owner);
    // A delay of 0 counts from the logical time of the running callback, base + 1, which puts the
    // other clock ahead of the one waiting at base + 3.
    clock_fdelay(g_chain, 0);
}

TEST_F(GlobalClocks, ClockSetDuringACallbackRunsInTheSamePoll)
{
    probes.push_back({10, {}});
    t_clock* first = clock_new_withscheduler(&probes.back(), fn(set_other), nullptr);
    // Built without make because its callback differs, so it has to be listed by hand for TearDown
    // to free it.
    clocks.push_back(first);
    g_chain = make(11);
    t_clock* later = make(12);
    clock_fset(first, base + 1);
    clock_fset(later, base + 3);
    sched_takepoll(1, base + 5);
    EXPECT_EQ(ids(), (std::vector<int>{10, 11, 12}));
}

TEST_F(GlobalClocks, UnsetClocksNeverRunAndUnsetTwiceIsHarmless)
{
    t_clock* a = make(1);
    t_clock* b = make(2);
    clock_fset(a, base + 1);
    clock_fset(b, base + 1);
    clock_unset(a);
    // The second call finds the clock in no list, which a null c_head marks.
    clock_unset(a);
    EXPECT_EQ(a->c_head, nullptr);
    sched_takepoll(1, base + 2);
    EXPECT_EQ(ids(), (std::vector<int>{2}));
}

TEST_F(GlobalClocks, EveryPollClocksRunAtEachPoll)
{
    t_clock* a = make(7);
    // Takes no time: the clock runs at each poll, twice here, until it is unset.
    clock_everytime_set(a);
    sched_takepoll(1, base + 1);
    sched_takepoll(1, base + 2);
    clock_unset(a);
    sched_takepoll(1, base + 3);
    EXPECT_EQ(ids(), (std::vector<int>{7, 7}));
}

short chord_held()
{
    return 1;
}

TEST_F(GlobalClocks, StopChordStopsTheSchedulerUntilResume)
{
    qortest::ConsoleCapture capture;
    t_clock* before = make(1);
    clock_fset(before, base + 1);
    cmdperiod_setquery(chord_held);
    qor_tick();
    // The query is global. Left in place, it would report the chord as held at the next tick too.
    cmdperiod_setquery(nullptr);
    EXPECT_TRUE(capture.contains("Choose Resume to restart the scheduler."));
    EXPECT_EQ(g_qor_ouchstop, 1);
    // Stopping empties the list rather than pausing it, so the clock is no longer set.
    EXPECT_EQ(before->c_head, nullptr);
    t_clock* during = make(2);
    clock_fset(during, base + 1);   // set before Resume: dropped as well
    sched_takepoll(1, base + 10);
    sched_restart();
    sched_takepoll(1, base + 20);
    EXPECT_TRUE(g_fired.empty());
    // Only the setting was lost. The clock itself is still usable, and once the scheduler has been
    // restarted it can be set and run again.
    clock_fset(before, base + 21);
    sched_takepoll(1, base + 22);
    EXPECT_EQ(ids(), (std::vector<int>{1}));
}

TEST_F(GlobalClocks, StopChordIgnoredWhileDisabled)
{
    qortest::ConsoleCapture capture;
    g_qor_disable_schedstop = 1;
    cmdperiod_setquery(chord_held);
    qor_tick();
    cmdperiod_setquery(nullptr);
    // The flag is shared by the whole process, so it is put back before the checks for the sake of
    // later tests.
    g_qor_disable_schedstop = 0;
    EXPECT_EQ(g_qor_ouchstop, 0);
    EXPECT_FALSE(capture.contains("Choose Resume to restart the scheduler."));
}

TEST_F(GlobalClocks, BusyRunLockSkipsThePoll)
{
    t_clock* a = make(1);
    clock_fset(a, base + 1);
    std::thread other([&] {
        critical_enter(nullptr);   // the global critical region is the run lock
        sched_takepoll(0, base + 5);
        critical_exit(nullptr);
    });
    other.join();
    // the same thread may enter its own region again: only other threads are kept out
    EXPECT_EQ(g_fired.size(), 1u);
    g_fired.clear();
    clock_fset(a, base + 6);
    critical_enter(nullptr);
    std::thread poller([&] { sched_takepoll(0, base + 10); });
    // This thread still holds the region while it joins, so a poll that waited for the lock would
    // hang the test. The poll has to give up at once.
    poller.join();
    critical_exit(nullptr);
    EXPECT_TRUE(g_fired.empty());
    // The skipped poll lost nothing: the clock is still set and runs now that the region is free.
    sched_takepoll(1, base + 10);
    EXPECT_EQ(ids(), (std::vector<int>{1}));
}

// --- per-object schedulers ---------------------------------------------------------

TEST_F(GlobalClocks, UnchainedSchedulerKeepsItsOwnTimeAndList)
{
    t_scheduler* s = scheduler_new();
    double t = -1;
    scheduler_gettime(s, &t);
    EXPECT_EQ(t, base);   // never run: takes the global time and keeps it
    scheduler_settime(nullptr, base + 500);
    scheduler_gettime(s, &t);
    EXPECT_EQ(t, base);
    t_clock* a = make(1, s);
    t_clock* b = make(2, s);
    clock_fset(a, base + 10);
    clock_fset(b, base + 20);
    sched_takepoll(1, base + 600);   // the global poll does not touch it
    EXPECT_TRUE(g_fired.empty());
    scheduler_run(s, base + 15);
    ASSERT_EQ(ids(), (std::vector<int>{1}));
    // The scheduler runs up to +15, yet the callback sees the clock's own time, +10.
    EXPECT_EQ(g_fired[0].logical, base + 10);
    scheduler_gettime(s, &t);
    EXPECT_EQ(t, base + 15);
    scheduler_shift(s, 100);
    // The shift moves pending clocks along with the scheduler's time: b goes from +20 to +120, so
    // the run up to +119 finds nothing due.
    EXPECT_EQ(b->c_time, base + 120);
    scheduler_run(s, base + 119);
    EXPECT_EQ(g_fired.size(), 1u);
    freeobject(reinterpret_cast<t_object*>(b));
    // b was made last, so dropping the last entry keeps TearDown from freeing it again.
    clocks.pop_back();
    object_free(s);
}

TEST_F(GlobalClocks, ChainingMovesClocksToTheGlobalListAndBack)
{
    t_scheduler* s = scheduler_new();
    scheduler_settime(s, base);
    t_clock* a = make(1, s);
    // Due at base + 13 at first, from 10 plus the extra 3. Chaining brings it back to base + 10.
    clock_fset2(a, base + 10, 3);
    scheduler_chaintoglobal(s, 1);
    EXPECT_EQ(a->c_head, scheduler_getclkset(nullptr));
    EXPECT_EQ(a->c_due, base + 10);   // the extra offset is dropped
    EXPECT_EQ(scheduler_allchainedtoglobal(), 1);
    scheduler_chaintoglobal(s, 0);
    EXPECT_EQ(a->c_head, &s->s_clocks);
    scheduler_chaintoglobal(s, 1);
    sched_takepoll(1, base + 10);
    EXPECT_EQ(ids(), (std::vector<int>{1}));
    // Unchained before it is freed, so the count of chained schedulers returns to 0, which the
    // concurrent test asserts when it starts.
    scheduler_chaintoglobal(s, 0);
    freeobject(reinterpret_cast<t_object*>(a));
    clocks.pop_back();
    object_free(s);
}

TEST_F(GlobalClocks, ClocksAreLegacyRecordsWhoseFreeUnsetsThem)
{
    t_clock* c = make(1);
    t_class* k = object_class(c);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->c_sym, gensym("clock"));
    EXPECT_EQ(k->c_shortheader, 1);
    EXPECT_EQ(class_getifloaded(gensym("nobox"), gensym("clock")), k);
    EXPECT_EQ(object_class(make(2)), k) << "one class for every clock";
    clock_fset(c, base + 10);
    freeobject(reinterpret_cast<t_object*>(c));   // unsets it first
    // c was the first clock made, so its entry is at the front, before the one made for the class
    // comparison.
    clocks.erase(clocks.begin());
    sched_takepoll(1, base + 20);
    EXPECT_TRUE(g_fired.empty());
}

int g_owner_fired = 0;
void owner_fired(void*)
{
    ++g_owner_fired;
}

TEST_F(GlobalClocks, FreeingTheOwnerTakesItsClocksOffEveryScheduler)
{
    static t_class* c = [] {
        t_class* k = class_new("clocktest_owner", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    // A real object, not a Probe, because the test is about what object_free does for the clocks
    // of the object it frees.
    auto* owner = static_cast<t_object*>(object_alloc(c));
    t_clock* on_global = clock_new(owner, fn(owner_fired));
    t_clock* on_main = clock_new_withscheduler(owner, fn(owner_fired), scheduler_getglobal(1));
    clock_fset(on_global, base + 10);
    clock_fset(on_main, base + 10);
    ASSERT_NE(on_global->c_head, nullptr);
    ASSERT_NE(on_main->c_head, nullptr);
    g_owner_fired = 0;
    object_free(owner);   // the owner's free function leaves its clocks alone
    EXPECT_EQ(on_global->c_head, nullptr);
    EXPECT_EQ(on_main->c_head, nullptr);
    sched_takepoll(1, base + 50);
    scheduler_tickmainthread();
    EXPECT_EQ(g_owner_fired, 0);
    // Freeing the owner only unset the clocks. They were made outside make, so nothing else frees
    // them.
    freeobject(reinterpret_cast<t_object*>(on_global));
    freeobject(reinterpret_cast<t_object*>(on_main));
}

std::vector<t_atom_long> g_suspend_heard;
void suspend_listener_int(t_object*, t_atom_long n)
{
    g_suspend_heard.push_back(n);
}

TEST(SuspendResume, TheBoundOutletHearsZeroOnSuspendAndOneOnResume)
{
    static t_class* c = [] {
        t_class* k = class_new("clocktest_suspend_node", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(k, as_method(suspend_listener_int), "int", A_LONG, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    auto* source = static_cast<t_object*>(object_alloc(c));
    auto* listener = static_cast<t_object*>(object_alloc(c));
    void* out = outlet_new(source, nullptr);
    ASSERT_EQ(outlet_add(static_cast<t_outlet*>(out), listener), 0);
    // The symbol holds the address of a slot, not the outlet itself. The test puts its own outlet
    // into that slot to hear the messages.
    auto* slot = static_cast<void**>(gensym("##suspend##")->s_thing);
    ASSERT_NE(slot, nullptr);
    *slot = out;
    g_suspend_heard.clear();
    sched_suspend();
    EXPECT_TRUE(g_suspend_heard.empty()) << "the outlet is told later, on the main thread";
    // Delivers what the suspend queued. Until this call the listener has heard nothing.
    sched_dequeue();
    sched_resume();
    sched_dequeue();
    EXPECT_EQ(g_suspend_heard, (std::vector<t_atom_long>{0, 1}));
    *slot = nullptr;
    // The slot is cleared first, so no later suspend sends through an outlet whose owner is gone.
    object_free(source);
    object_free(listener);
}

TEST_F(GlobalClocks, TakeDumpPostsTimeAndClocks)
{
    qortest::ConsoleCapture capture;
    scheduler_settime(nullptr, 12.5);
    t_clock* a = make(1);
    // The time 20 plus the extra 2.25 gives the due time 22.25. The dump line shows the due time
    // first and then the time.
    clock_fset2(a, 20, 2.25);
    sched_takedump();
    clock_unset(a);
    EXPECT_TRUE(capture.contains("time 12.5000"));
    EXPECT_TRUE(capture.contains("  1: t    22.25    20.00     0"));
}

// Two threads chaining and unchaining one scheduler at once: each change is
// made once under both locks, so the chained count ends where it began and the
// scheduler's clock ends in the list its last state says.
TEST_F(GlobalClocks, ConcurrentChainingKeepsTheChainedCount)
{
    t_scheduler* s = scheduler_new();
    scheduler_settime(s, base);
    t_clock* a = make(1, s);
    clock_fset2(a, base + 10, 0);
    ASSERT_EQ(scheduler_allchainedtoglobal(), 0);
    // Each round makes two opposite changes. One thread starts by chaining and the other by
    // unchaining, so they keep contradicting each other over 80000 calls in all.
    auto churn = [s](t_atom_long first) {
        for (int i = 0; i < 20000; ++i) {
            scheduler_chaintoglobal(s, first);
            scheduler_chaintoglobal(s, !first);
        }
    };
    std::thread t1(churn, 1);
    std::thread t2(churn, 0);
    t1.join();
    t2.join();
    // Which thread made the last change is not known, so the scheduler is brought to a known state
    // before anything is checked.
    scheduler_chaintoglobal(s, 0);
    EXPECT_EQ(scheduler_allchainedtoglobal(), 0);
    EXPECT_EQ(a->c_head, &s->s_clocks);
    // One more round trip shows that the count and the clock's list still follow each change after
    // the contention.
    scheduler_chaintoglobal(s, 1);
    EXPECT_EQ(scheduler_allchainedtoglobal(), 1);
    EXPECT_EQ(a->c_head, scheduler_getclkset(nullptr));
    scheduler_chaintoglobal(s, 0);
    EXPECT_EQ(scheduler_allchainedtoglobal(), 0);
    freeobject(reinterpret_cast<t_object*>(a));
    clocks.pop_back();
    object_free(s);
}

}  // namespace
