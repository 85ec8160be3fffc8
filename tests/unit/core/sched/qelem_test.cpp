// Queue elements, deferred calls and the system queue; purging on free.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/app/main.h"
#include "core/sched/schedule.h"
#include "qor/qor.h"
#include "timing/systimer.h"
#include "core/sched/sched_internal.h"
#include "core/object/objectlayer.h"
#include "method_cast.h"

namespace {

// Checks the ways work is put off to the main thread: queue elements, deferred calls, the system
// queue and the tick's sleep between them. The callbacks append numbers to g_ran, and the tests
// service the queues by hand, so the vector shows what ran and in which order. The Queue fixture
// empties the main queue and then the vector before each test; TickSleep builds on it with a
// counter of wake-ups. Tests that change the global flush rate put it back for those that follow.
std::vector<long> g_ran;

// The owner pointer is really a small number chosen by the test and is never dereferenced.
void ran(void* owner)
{
    g_ran.push_back(reinterpret_cast<long>(owner));
}

// Records the first argument, or -1 when called without arguments.
void deferred(t_object*, t_symbol*, short argc, t_atom* argv)
{
    g_ran.push_back(argc > 0 ? static_cast<long>(atom_getlong(argv)) : -1);
}

method m(void (*f)(void*))
{
    return as_method(f);
}
method md(void (*f)(t_object*, t_symbol*, short, t_atom*))
{
    return as_method(f);
}

// The atom lives on this function's stack, so a call that runs later can report v only if the
// queueing function copied its arguments.
void* defer_value(void* (*how)(void*, method, t_symbol*, short, t_atom*), long v, void* ob = nullptr,
                  t_symbol* sel = nullptr)
{
    t_atom a;
    atom_setlong(&a, v);
    return how(ob, md(deferred), sel, 1, &a);
}

// Runs the main queue until it is empty.
void drain()
{
    // One pass runs at most 10 entries under the throttle checked below, so 100 passes clear up to
    // 1000.
    for (int i = 0; i < 100; ++i)
        sched_dequeue();
}

struct Queue : ::testing::Test {
    void SetUp() override
    {
        // Drained before the vector is cleared, because calls left by an earlier test may still
        // append to it.
        drain();
        g_ran.clear();
    }
};

TEST_F(Queue, SettingTwiceRunsOnceAndFrontMovesToTheHead)
{
    t_qelem* a = qelem_new(reinterpret_cast<void*>(1), m(ran));
    t_qelem* b = qelem_new(reinterpret_cast<void*>(2), m(ran));
    t_qelem* c = qelem_new(reinterpret_cast<void*>(3), m(ran));
    qelem_set(a);
    qelem_set(b);
    qelem_set(c);
    qelem_set(a);       // set already: keeps its place
    qelem_front(c);     // moved to the head
    qelem_unset(b);
    sched_dequeue();
    // The queue was a, b, c; moving c to the front gave c, a, b, and taking b out left 3 and 1.
    EXPECT_EQ(g_ran, (std::vector<long>{3, 1}));
    EXPECT_EQ(a->q_set, 0);
    qelem_set(b);
    qelem_free(b);      // frees a queued element: it leaves the queue
    sched_dequeue();
    EXPECT_EQ(g_ran.size(), 2u);
    qelem_free(a);
    qelem_free(c);
}

TEST_F(Queue, ThrottleRuns10Then5)
{
    long throttle = 0;
    sched_setqueuethrottle(-1, &throttle);
    // The counts below rest on this value: of 15 elements the first pass runs 10 and the second
    // the remaining 5.
    ASSERT_EQ(throttle, 10);
    std::vector<t_qelem*> q;
    for (long i = 0; i < 15; ++i) {
        q.push_back(qelem_new(reinterpret_cast<void*>(i), m(ran)));
        qelem_set(q.back());
    }
    sched_dequeue();
    EXPECT_EQ(g_ran.size(), 10u);
    sched_dequeue();
    EXPECT_EQ(g_ran.size(), 15u);
    for (long i = 0; i < 15; ++i)
        EXPECT_EQ(g_ran[i], i);
    for (t_qelem* e : q)
        qelem_free(e);
}

TEST_F(Queue, DisabledQueueIsNotServiced)
{
    t_qelem* a = qelem_new(reinterpret_cast<void*>(4), m(ran));
    qelem_set(a);
    // Answers the previous state, which is handed back below to switch the queue on again.
    void* old = sched_disablequeue(reinterpret_cast<void*>(1));
    sched_dequeue();
    EXPECT_TRUE(g_ran.empty());
    sched_disablequeue(old);
    sched_dequeue();
    EXPECT_EQ(g_ran, (std::vector<long>{4}));
    qelem_free(a);
}

TEST_F(Queue, DeferOrders)
{
    EXPECT_EQ(defer_value(defer, 1), nullptr);   // main thread: at once
    EXPECT_EQ(g_ran, (std::vector<long>{1}));
    EXPECT_EQ(defer_value(defer_medium, 2), nullptr);
    EXPECT_NE(defer_value(defer_low, 3), nullptr);
    EXPECT_NE(defer_value(defer_low, 4), nullptr);
    EXPECT_NE(defer_value(defer_front, 5), nullptr);
    EXPECT_NE(defer_value(defer_front, 6), nullptr);
    EXPECT_EQ(g_ran, (std::vector<long>{1, 2}));
    sched_dequeue();
    // The calls at the front are stacked, so 6 comes before 5, while those at the back keep their
    // order, 3 then 4. Both 1 and 2 had already run at once.
    EXPECT_EQ(g_ran, (std::vector<long>{1, 2, 6, 5, 3, 4}));
}

TEST_F(Queue, DeferFromAnotherThreadQueuesForTheMainThread)
{
    void* answer = reinterpret_cast<void*>(0);
    std::thread t([&] { answer = defer_value(defer, 9); });
    t.join();
    EXPECT_NE(answer, nullptr);
    EXPECT_TRUE(g_ran.empty());
    sched_dequeue();
    EXPECT_EQ(g_ran, (std::vector<long>{9}));
}

// Appends two numbers per call: the class of the current context, or -1 without one, and then 1 if
// the context names the receiver.
void context_probe(t_object* x, t_symbol*, short, t_atom*)
{
    t_eventcontext* ec = eventcontext_get();
    g_ran.push_back(ec ? ec->ec_class : -1);
    g_ran.push_back(ec && ec->ec_object == x ? 1 : 0);
}

TEST_F(Queue, DeferredCallsRunInAQueueContextWithTheReceiver)
{
    t_linklist* receiver = linklist_new();   // any kernel object
    defer_low(receiver, md(context_probe), nullptr, 0, nullptr);
    void* plain[4] = {};
    defer_low(plain, md(context_probe), nullptr, 0, nullptr);   // not a kernel object: not called
    sched_dequeue();
    // A single pair shows that the probe ran for the list only and not for the plain memory.
    EXPECT_EQ(g_ran, (std::vector<long>{EVENTCONTEXT_CLASS_QUEUE, 1}));
    object_free(receiver);
}

TEST_F(Queue, SystemQueueFlushesAtMostOncePerRefreshInterval)
{
    g_qor_flushrate = 1000000.0;   // far longer than any test: one flush at most
    sysqelem_dequeue();            // may flush what earlier tests left
    defer_value(defer_sys_low, 1);
    sysqelem_dequeue();
    sysqelem_dequeue();
    EXPECT_TRUE(g_ran.empty());
    // A negative interval has always passed already, so the next call flushes without waiting.
    g_qor_flushrate = -1.0;        // every tick flushes
    sysqelem_dequeue();
    EXPECT_EQ(g_ran, (std::vector<long>{1}));
    g_qor_flushrate = 33.333333;
}

TEST_F(Queue, DeferredCallRecordsAreLegacyObjectsOfOneClass)
{
    auto* a = static_cast<t_object*>(defer_value(defer_low, 1));
    auto* b = static_cast<t_object*>(defer_value(defer_front, 2));
    ASSERT_NE(a, nullptr);
    t_class* k = object_class(a);
    EXPECT_EQ(object_class(b), k);
    EXPECT_EQ(k->c_shortheader, 1);
    EXPECT_EQ(class_getifloaded(gensym("nobox"), k->c_sym), k);
    sched_dequeue();
    EXPECT_EQ(g_ran, (std::vector<long>{2, 1}));
}

// --- freeing an object with pending work --------------------------------------------

struct Target {
    // Comes first because the record's address is also used as that of its object header.
    t_object ob;
    t_clock* clock;
    t_qelem* qelem;
};
t_class* g_target_class = nullptr;
int g_touched = 0;

void target_touch(void*)
{
    ++g_touched;
}
void target_deferred(t_object*, t_symbol*, short, t_atom*)
{
    ++g_touched;
}
void target_scheduled(void*, t_symbol*, long, t_atom*)
{
    ++g_touched;
}
// Frees just the clock and the element the target owns; the deferred and scheduled calls have to
// be dropped by the rest of the teardown.
void target_free(Target* x)
{
    freeobject(reinterpret_cast<t_object*>(x->clock));
    qelem_free(x->qelem);
}

TEST_F(Queue, FreeingAnObjectDropsEverythingPendingForIt)
{
    // The class stays registered for the life of the process, so a repeated run of the test must
    // reuse it.
    if (!g_target_class) {
        g_target_class = class_new("sched_test_purge_target", nullptr, as_method(target_free),
                                   sizeof(Target), nullptr, 0, 0);
        class_register(gensym("nobox"), g_target_class);
    }
    const double base = systimer_currenttime() + 200000;
    scheduler_settime(nullptr, base);
    auto* x = static_cast<Target*>(object_alloc(g_target_class));
    ASSERT_NE(x, nullptr);
    x->clock = clock_new(x, m(target_touch));
    x->qelem = qelem_new(x, m(target_touch));
    clock_fdelay(x->clock, 5);
    qelem_set(x->qelem);
    defer_low(x, md(target_deferred), nullptr, 0, nullptr);
    defer_front(x, md(target_deferred), nullptr, 0, nullptr);
    defer_low(x, md(target_deferred), gensym("idlepriority"), 0, nullptr);
    defer_sys_low(x, md(target_deferred), nullptr, 0, nullptr);
    defer_sys_low(x, md(target_deferred), gensym("idlepriority"), 0, nullptr);
    schedule_delay(x, as_method(target_scheduled), 3, nullptr, 0, nullptr);
    const t_atom_long flags = object_obex_flags_get(x);
    EXPECT_TRUE(flags & OBEX_FLAG_NEEDSSCHEDPURGE);
    EXPECT_TRUE(flags & OBEX_FLAG_NEEDSQUEUEPURGE);
    object_free(x);   // teardown alone drops the clock, the element and every pending call
    g_qor_flushrate = -1.0;
    drain();
    sysqelem_dequeue();
    g_qor_flushrate = 33.333333;
    // Polls at base + 50, past the clock's 5 and the scheduled call's 3, so anything left over
    // would run now and raise g_touched.
    sched_takepoll(1, base + 50);
    EXPECT_EQ(g_touched, 0);
}

// --- the main-thread tick's sleep -------------------------------------------------------

std::atomic<int> g_wakes {0};

// May be called from posting threads, hence the atomic counter.
void count_wake()
{
    g_wakes.fetch_add(1);
}

void noop_clock(void*) {}

struct TickSleep : Queue {
    void SetUp() override
    {
        Queue::SetUp();
        g_qor_flushrate = 33.333333;
        // Clears what may be waiting in the system queue before the hook goes in, so that earlier
        // work does not count as a wake-up.
        sysqelem_dequeue();
        g_wakes = 0;
        sched_settickwakehook(count_wake);
    }
    void TearDown() override
    {
        sched_tickawake();
        sched_settickwakehook(nullptr);
    }
};

TEST_F(TickSleep, QueuedWorkKeepsTheTickAwakeAndWakesItOnce)
{
    const double idle = sched_ticksleep(100);
    EXPECT_GT(idle, 0) << "nothing queued: the tick may sleep";
    EXPECT_LE(idle, 100);
    EXPECT_EQ(sched_tickasleep(), 1);

    defer_value(defer_low, 1);
    EXPECT_EQ(g_wakes.load(), 1) << "a deferred call wakes the sleeping tick";
    EXPECT_EQ(sched_tickasleep(), 0);
    defer_value(defer_low, 2);
    EXPECT_EQ(g_wakes.load(), 1) << "an awake tick is not woken again";
    // With work waiting the answer is 0 and the tick is not marked asleep, as the next check
    // confirms.
    EXPECT_EQ(sched_ticksleep(100), 0) << "work waits: no sleep";
    EXPECT_EQ(sched_tickasleep(), 0);
    drain();
    EXPECT_EQ(g_ran, (std::vector<long>{1, 2}));
}

TEST_F(TickSleep, SleepEndsWhenTheNextClockFallsDue)
{
    const double before = sched_ticksleep(100);
    t_clock* c = static_cast<t_clock*>(clock_new(nullptr, as_method(noop_clock)));
    ASSERT_NE(c, nullptr);
    clock_fdelay(c, 30);   // the global scheduler, which the tick polls
    EXPECT_EQ(g_wakes.load(), 1) << "a clock set while asleep wakes the tick";
    // Asks again because setting the clock ended the first sleep; the limit of 100 is now cut to
    // the clock's 30 or less, with a tiny margin for rounding.
    const double due = sched_ticksleep(100);
    EXPECT_LE(due, 30.0 + 1e-9);
    EXPECT_LE(due, before);
    clock_unset(c);
    freeobject(reinterpret_cast<t_object*>(c));
}

TEST_F(TickSleep, PostsFromManyThreadsWakeTheSleepingTickOnce)
{
    ASSERT_GT(sched_ticksleep(100), 0);
    std::vector<std::thread> threads;
    for (long t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            // Each thread posts 50 different values, such as 300 to 349 for thread 3, which makes
            // 400 calls in all.
            for (long i = 0; i < 50; ++i)
                defer_value(defer_low, t * 100 + i);
        });
    for (auto& t : threads)
        t.join();
    // Only the first post finds the tick asleep; the other 399 must not wake it again.
    EXPECT_EQ(g_wakes.load(), 1);
    EXPECT_EQ(sched_ticksleep(100), 0);
    // At 10 calls a pass, 400 need 40 passes; the limit of 100 only keeps a failing run from
    // looping for ever.
    for (int i = 0; i < 100 && sched_queuedue() == 0; ++i)
        sched_dequeue();
    EXPECT_EQ(g_ran.size(), 400u);
}

}  // namespace
