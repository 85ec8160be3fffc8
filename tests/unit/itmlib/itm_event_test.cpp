// Tempo-based events on a transport driven by a private scheduler on the
// virtual time base: one-shot events at their ticks and in install order, the
// 3-tick early window, the per-run limit, permanent events replayed after a
// seek back, seek shifting, event lists and the dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console_capture.h"
#include "itmlib/itm.h"
#include "qor/qor.h"
#include "method_cast.h"

namespace {

struct Fired {
    int id;
    double tick;   // the transport's position during the callback
    double ms;     // the logical time of the callback
};
std::vector<Fired> g_fired;
t_itm* g_transport = nullptr;

struct t_owner {
    t_object ob;
    int id;
};

t_class* ownerClass()
{
    static t_class* c = [] {
        t_class* k = class_new("itmeventtest_owner", nullptr, nullptr, sizeof(t_owner), nullptr, 0, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

void record(t_owner* o)
{
    double ms = 0;
    clock_getftime(&ms);
    g_fired.push_back({o->id, itm_getticks(g_transport), ms});
}

struct Events : ::testing::Test {
    t_scheduler* sched = nullptr;
    t_scheduler* previous = nullptr;
    t_itm* x = nullptr;
    double now = 1000;
    std::vector<t_owner*> owners;
    std::vector<t_itmclock*> events;

    void SetUp() override
    {
        g_fired.clear();
        sched = scheduler_new();
        ASSERT_NE(sched, nullptr);
        previous = scheduler_set(sched);
        scheduler_settime(sched, now);
        static int n = 0;
        const std::string name = "itmeventtest_" + std::to_string(n++);
        x = itm_new(gensym(name.c_str()), sched, nullptr);
        ASSERT_NE(x, nullptr);
        g_transport = x;
    }
    void TearDown() override
    {
        for (t_itmclock* e : events)
            object_free(e);
        for (t_owner* o : owners)
            object_free(o);
        object_free(x);
        scheduler_set(previous);
        object_free(sched);
    }
    t_itmclock* event(int id, bool permanent = false)
    {
        auto* o = static_cast<t_owner*>(object_alloc(ownerClass()));
        o->id = id;
        owners.push_back(o);
        t_itmclock* e = itmclock_new(&o->ob, nullptr, as_method(record), nullptr, permanent ? 1 : 0);
        events.push_back(e);
        return e;
    }
    // Runs the scheduler in 1 ms steps up to ms.
    void runTo(double ms)
    {
        while (now < ms) {
            now = std::min(ms, now + 1);
            scheduler_run(sched, now);
        }
    }
    std::vector<int> ids() const
    {
        std::vector<int> v;
        for (const Fired& f : g_fired)
            v.push_back(f.id);
        return v;
    }
};

TEST_F(Events, TransportCounts480TicksPerQuarterAt120AndEventsFireAtTheirTicks)
{
    itmclock_set(event(1), x, nullptr, 480);
    itmclock_set(event(2), x, nullptr, 1440);
    itmclock_set(event(3), x, nullptr, 960);
    itm_resume(x);
    runTo(1000 + 2000);
    ASSERT_EQ(ids(), (std::vector<int>{1, 3, 2}));
    // One quarter note (480 ticks) every 500 ms at tempo 120.
    EXPECT_DOUBLE_EQ(g_fired[0].tick, 480);
    EXPECT_DOUBLE_EQ(g_fired[0].ms, 1500);
    EXPECT_DOUBLE_EQ(g_fired[1].ms, 2000);
    EXPECT_DOUBLE_EQ(g_fired[2].ms, 2500);
    EXPECT_DOUBLE_EQ(itm_getticks(x), 1920);
    EXPECT_EQ(linklist_getsize(x->regularlist), 0);
    EXPECT_EQ(events[0]->itm, nullptr);   // fired events are no longer installed
}

TEST_F(Events, PauseHoldsEventsAndResumeFiresThemLater)
{
    itmclock_set(event(1), x, nullptr, 960);
    itm_resume(x);
    runTo(1600);   // 576 ticks
    itm_pause(x);
    runTo(5000);
    EXPECT_TRUE(g_fired.empty());
    EXPECT_DOUBLE_EQ(itm_getticks(x), 576);
    itm_resume(x);
    runTo(5600);   // 384 more ticks take 400 ms
    ASSERT_EQ(ids(), (std::vector<int>{1}));
    EXPECT_DOUBLE_EQ(g_fired[0].ms, 5400);
}

TEST_F(Events, SeekWhileRunningMovesTheClockForPendingEvents)
{
    itmclock_set(event(1), x, nullptr, 2400);
    itm_resume(x);
    runTo(1100);
    itm_seek(x, itm_getticks(x), 1920, 0);   // an event ahead moves by the same distance
    EXPECT_DOUBLE_EQ(events[0]->time, 1920 + 2400 - 96);
    runTo(5000);
    ASSERT_EQ(ids(), (std::vector<int>{1}));
    EXPECT_DOUBLE_EQ(g_fired[0].tick, 4224);
}

TEST_F(Events, EqualTicksFireInInstallOrder)
{
    itmclock_set(event(1), x, nullptr, 480);
    itmclock_set(event(2), x, nullptr, 480);
    itmclock_set(event(3), x, nullptr, 240);
    itmclock_set(event(4), x, nullptr, 480);
    itm_resume(x);
    runTo(2000);
    EXPECT_EQ(ids(), (std::vector<int>{3, 1, 2, 4}));
}

TEST_F(Events, OneShotsUpTo3TicksAheadFireInTheSameRun)
{
    itmclock_set(event(1), x, nullptr, 960);
    itmclock_set(event(2), x, nullptr, 962);
    itmclock_set(event(3), x, nullptr, 964);
    itm_resume(x);
    runTo(3000);
    ASSERT_EQ(ids(), (std::vector<int>{1, 2, 3}));
    EXPECT_DOUBLE_EQ(g_fired[1].ms, g_fired[0].ms);   // 2 ticks ahead: the same run
    EXPECT_GT(g_fired[2].ms, g_fired[0].ms);          // 4 ticks ahead: its own run
    EXPECT_DOUBLE_EQ(g_fired[1].tick, 962);
}

TEST_F(Events, OneRunFiresAtMost300AndTheRestFollow)
{
    for (int i = 0; i < 301; ++i)
        itmclock_set(event(i), x, nullptr, 0);
    itm_sync(x);
    x->running = 1;   // running, without the resume's re-arm
    itm_tick(x);
    EXPECT_EQ(g_fired.size(), 300u);
    EXPECT_EQ(linklist_getsize(x->regularlist), 1);
    EXPECT_NE(x->tickclock->c_head, nullptr);   // the tick clock is set again for the rest
    runTo(1001);
    EXPECT_EQ(g_fired.size(), 301u);
    EXPECT_EQ(g_fired.back().id, 300);
}

TEST_F(Events, PermanentEventsReplayAfterASeekBack)
{
    itmclock_set(event(7, true), x, nullptr, 960);
    itm_resume(x);
    runTo(1000 + 1600);   // past 960 (1000 ms) up to 1536 ticks
    ASSERT_EQ(ids(), (std::vector<int>{7}));
    EXPECT_DOUBLE_EQ(g_fired[0].ms, 2000);
    EXPECT_EQ(events[0]->itm, x);   // stays installed
    itm_seek(x, itm_getticks(x), 0, 0);
    runTo(1000 + 1600 + 1100);
    EXPECT_EQ(ids(), (std::vector<int>{7, 7}));
    EXPECT_DOUBLE_EQ(g_fired[1].ms, 2600 + 1000);
}

TEST_F(Events, PermanentEventWellBeforeTheClockPointIsSkipped)
{
    itmclock_set(event(1, true), x, nullptr, 950);
    itmclock_set(event(2, true), x, nullptr, 960);
    itm_seek(x, 0, 955, 0);
    itm_resume(x);
    EXPECT_DOUBLE_EQ(x->nextperm, 960);
    runTo(1100);
    EXPECT_EQ(ids(), (std::vector<int>{2}));
}

TEST_F(Events, SeekShiftsOneShotEvents)
{
    // Installed while running, at 1000: a seek from 900 to 2000 keeps its distance.
    itm_resume(x);
    t_itmclock* running = event(1);
    itmclock_set(running, x, nullptr, 1000);
    EXPECT_EQ(running->installedrunning, 1);
    itm_pause(x);
    itm_seek(x, 900, 2000, 0);
    EXPECT_DOUBLE_EQ(running->time, 2100);
    itmclock_unset(running);

    // Installed while stopped and already behind: it moves to the new position.
    t_itmclock* stopped = event(2);
    itmclock_set(stopped, x, nullptr, 1000);
    EXPECT_EQ(stopped->installedrunning, 0);
    itm_seek(x, 1200, 2000, 0);
    EXPECT_DOUBLE_EQ(stopped->time, 2000);
    itmclock_unset(stopped);

    // With a quantum the event keeps to its grid.
    itm_seek(x, 2000, 0, 0);
    t_itmclock* grid = event(3);
    itmclock_delay(grid, x, nullptr, 480, 1000);
    EXPECT_DOUBLE_EQ(grid->time, 1000);
    itm_seek(x, 0, 1000, 0);
    EXPECT_DOUBLE_EQ(grid->time, 1000);   // within 3 ticks: stays
    itm_seek(x, 1000, 1300, 0);
    EXPECT_DOUBLE_EQ(grid->time, 1440);
}

TEST_F(Events, InstallAfterASeekLeftTheListOutOfOrderGoesBeforeTheFirstLaterEvent)
{
    t_itmclock* a = event(1);
    itmclock_delay(a, x, nullptr, 480, 1000);   // on a grid of 480
    t_itmclock* b = event(2);
    itmclock_set(b, x, nullptr, 1010);
    itm_seek(x, 900, 1300, 0);   // a moves to 1440, b keeps its distance: 1410
    EXPECT_DOUBLE_EQ(a->time, 1440);
    EXPECT_DOUBLE_EQ(b->time, 1410);
    t_itmclock* c = event(3);
    itmclock_set(c, x, nullptr, 1420);
    auto order = [this] {
        std::vector<int> v;
        for (t_llelem* n = x->regularlist->l_head; n; n = n->next)
            v.push_back(reinterpret_cast<t_owner*>(static_cast<t_itmclock*>(n->thing)->owner)->id);
        return v;
    };
    EXPECT_EQ(order(), (std::vector<int>{3, 1, 2}));
    itmclock_unset(a);
    EXPECT_EQ(order(), (std::vector<int>{3, 2}));
    itm_resume(x);   // from 1300: everything fires, in list order
    runTo(1000 + 200);
    EXPECT_EQ(ids(), (std::vector<int>{3, 2}));
    // Once empty, installs keep the list in order again.
    for (int id : {4, 5, 6})
        itmclock_set(event(id), x, nullptr, 3000 - 100 * id);
    EXPECT_EQ(order(), (std::vector<int>{6, 5, 4}));
}

TEST_F(Events, UnsetRemovesAndFreeingTheTransportForgetsEvents)
{
    t_itmclock* a = event(1);
    itmclock_set(a, x, nullptr, 480);
    itmclock_unset(a);
    itmclock_unset(a);   // not installed: nothing
    EXPECT_EQ(a->itm, nullptr);
    EXPECT_EQ(linklist_getsize(x->regularlist), 0);

    t_itm* other = itm_new(gensym("itmeventtest_short"), sched, nullptr);
    ASSERT_NE(other, nullptr);
    t_itmclock* b = event(2);
    t_itmclock* c = event(3, true);
    itmclock_set(b, other, nullptr, 100);
    itmclock_set(c, other, gensym("some"), 100);
    object_free(other);
    EXPECT_EQ(b->itm, nullptr);
    EXPECT_EQ(c->itm, nullptr);
    itmclock_unset(b);   // safe after the transport went
    itmclock_unset(c);
}

TEST_F(Events, EventListsSwitchAndDelete)
{
    t_itmclock* inlist = event(1, true);
    itmclock_set(inlist, x, gensym("song"), 480);
    t_itmclock* plain = event(2, true);
    itmclock_set(plain, x, nullptr, 480);
    long n = 0;
    t_symbol** names = nullptr;
    itm_geteventlistnames(x, &n, &names);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(names[0], gensym("song"));
    sysmem_freeptr(names);

    EXPECT_EQ(itm_switcheventlist(x, gensym("missing")), nullptr);
    void* song = itm_switcheventlist(x, gensym("song"));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(x->eventlistchanged, 1);
    itm_resume(x);
    runTo(1600);
    EXPECT_EQ(ids(), (std::vector<int>{1}));   // only the current list runs

    x->eventlistchanged = 0;
    itm_deleteeventlist(x, gensym("song"));
    EXPECT_EQ(x->currenteventlist, x->permlist);
    EXPECT_EQ(x->eventlistchanged, 1);
    EXPECT_EQ(inlist->itm, nullptr);
    itm_deleteeventlist(x, gensym("song"));   // missing: nothing
    itm_deleteeventlist(x, nullptr);
    itm_seek(x, itm_getticks(x), 0, 0);
    runTo(2200);
    EXPECT_EQ(ids(), (std::vector<int>{1, 2}));
}

TEST_F(Events, DumpListsEveryEvent)
{
    itmclock_set(event(1), x, nullptr, 480);
    itmclock_set(event(2, true), x, nullptr, 960);
    t_itmclock* orphan = itmclock_new(nullptr, nullptr, nullptr, nullptr, 0);
    itmclock_set(orphan, x, nullptr, 1000);
    qortest::ConsoleCapture capture;
    itm_dump(x);
    const std::string name = x->name->s_name;
    for (const std::string& line : {name + " regular list:", std::string("itmeventtest_owner 480.00"),
                                   std::string("<no owner> 1000.00"), name + " permanent list:",
                                   std::string("itmeventtest_owner 960.00"), name + " current eventlist:"})
        EXPECT_TRUE(capture.contains(line.c_str())) << line;
    object_free(orphan);
}

}  // namespace
