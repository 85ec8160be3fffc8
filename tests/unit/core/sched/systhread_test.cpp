// Threads, mutexes, conditions, keys, priorities and stack bookkeeping.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/object/inletoutlet_internal.h"
#include "core/sched/systhread.h"
#include "console_capture.h"
#include "method_cast.h"
#include "qor/qor.h"
#include "core/sched/sched_internal.h"

namespace {

// Hands its argument straight back, so the value that join reports can be compared with a known
// one.
void* returnArgument(void* arg)
{
    return arg;
}

// What a new thread saw of itself. The starting values are ones a working call would not give, so
// a field that was never filled in fails its check.
struct ThreadProbe {
    short ismain = -1;
    short istimer_before = -1;
    short istimer_after = -1;
    unsigned mxcsr = 0;
    t_ptr_int priority = -99;
};

// Takes its readings on the new thread itself, because the main and timer marks and the MXCSR
// register belong to the thread that asks. The timer mark is read on both sides of the setup call
// to show that this call is what sets it.
void* probeThread(void* p)
{
    auto* probe = static_cast<ThreadProbe*>(p);
    probe->ismain = systhread_ismainthread();
    probe->istimer_before = systhread_istimerthread();
    systhread_timerstacksetup();
    probe->istimer_after = systhread_istimerthread();
    probe->mxcsr = _mm_getcsr();
    probe->priority = systhread_getpriority(systhread_self());
    return nullptr;
}

TEST(SystemThread, CreateRunsTheFunctionAndJoinGivesTheLow32Bits)
{
    t_systhread thread = nullptr;
    // A value with different upper and lower halves: join reports through an unsigned int, so of
    // 0x1234567890ABCDEF only 0x90ABCDEF comes back.
    void* arg = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1234567890ABCDEFull));
    ASSERT_EQ(systhread_create(reinterpret_cast<method>(returnArgument), arg, 0, 0, 0, &thread), 0);
    ASSERT_NE(thread, nullptr);
    unsigned int result = 0;
    EXPECT_EQ(systhread_join(thread, &result), 0);
    EXPECT_EQ(result, 0x90ABCDEFu);
    EXPECT_EQ(systhread_join(nullptr, &result), -1);
}

TEST(SystemThread, NewThreadsAreNotMainFlushDenormalsAndBecomeTimerThreadsOnSetup)
{
    ThreadProbe probe;
    t_systhread thread = nullptr;
    ASSERT_EQ(systhread_create(reinterpret_cast<method>(probeThread), &probe, 0, 0, 0, &thread), 0);
    // The probe lives on this stack and is filled without a lock, so the join must come before the
    // first check.
    EXPECT_EQ(systhread_join(thread, nullptr), 0);
    EXPECT_EQ(probe.ismain, 0);
    EXPECT_EQ(probe.istimer_before, 0);
    EXPECT_EQ(probe.istimer_after, 1);
    // 0x8000 is the flush-to-zero bit and 0x0040 the denormals-are-zero bit. The mask leaves out
    // the others, such as the exception flags, which arithmetic may change.
    EXPECT_EQ(probe.mxcsr & 0x8040u, 0x8040u);
    EXPECT_EQ(probe.priority, 0);   // the default policy has one priority: the middle of the scale

    EXPECT_EQ(systhread_ismainthread(), 1);
    systhread_timerstacksetup();   // never marks the main thread
    EXPECT_EQ(systhread_istimerthread(), 0);
}

TEST(SystemThread, PriorityScaleMapsLinearlyOntoTheSystemRange)
{
    // The scale runs from -30 to 30 and fractions are dropped: 15 on 1..99 is 1 + 45 * 98 / 60 =
    // 74.5, giving 74, and -15 gives 25 from 25.5. On an empty range each scale value gives that
    // one priority.
    struct Case { t_ptr_int scale; int min, max, system; };
    for (auto [scale, min, max, system] : std::initializer_list<Case>{
             {0, 1, 99, 50}, {-30, 1, 99, 1}, {30, 1, 99, 99}, {15, 1, 99, 74}, {-15, 1, 99, 25},
             {0, 15, 47, 31}, {30, 15, 47, 47}, {0, 0, 0, 0}, {30, 0, 0, 0}, {-30, 0, 0, 0}})
        EXPECT_EQ(systhread_priority_to_system(scale, min, max), system) << scale << " on " << min << ".." << max;

    // The way back: 50 on 1..99 is 49 * 60 / 98 - 30 = 0. A range with min equal to max has no
    // width to divide by, so it has to answer 0, the middle.
    struct Back { int system, min, max; t_ptr_int scale; };
    for (auto [system, min, max, scale] : std::initializer_list<Back>{
             {99, 1, 99, 30}, {1, 1, 99, -30}, {50, 1, 99, 0}, {47, 15, 47, 30}, {31, 15, 47, 0},
             {0, 0, 0, 0}, {5, 5, 5, 0}})
        EXPECT_EQ(systhread_priority_from_system(system, min, max), scale) << system << " on " << min << ".." << max;

    // The default policy's range is empty: set does nothing, get answers 0.
    systhread_setpriority(systhread_self(), 20);
    EXPECT_EQ(systhread_getpriority(systhread_self()), 0);
}

TEST(SystemThread, KeyWithDestructorIsRefusedWithAConsoleError)
{
    qortest::ConsoleCapture capture;
    // An arbitrary starting value, there to show that a refused call leaves the caller's key
    // untouched.
    t_systhread_key key = 12345;
    EXPECT_EQ(systhread_key_create(&key, [](void*) {}), -1);
    EXPECT_EQ(key, 12345u);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "systhread_key_create: destructor must be NULL!"));
    EXPECT_EQ(systhread_key_create(nullptr, nullptr), -1);
}

TEST(SystemThread, KeysHoldOneValuePerThread)
{
    t_systhread_key key = 0;
    ASSERT_EQ(systhread_key_create(&key, nullptr), 0);
    int here = 1, there = 2;
    EXPECT_EQ(systhread_setspecific(key, &here), 0);
    std::thread([&] {
        // The key is shared but its value is not: this thread finds null although the main thread
        // has already set one, and what it stores must not replace the main thread's value.
        EXPECT_EQ(systhread_getspecific(key), nullptr);
        systhread_setspecific(key, &there);
        EXPECT_EQ(systhread_getspecific(key), &there);
    }).join();
    EXPECT_EQ(systhread_getspecific(key), &here);
    EXPECT_EQ(systhread_key_delete(key), 0);
}

TEST(SystemMutex, KindsByFlags)
{
    t_systhread_mutex recursive = nullptr, checking = nullptr, normal = nullptr;
    ASSERT_EQ(systhread_mutex_new(&recursive, SYSTHREAD_MUTEX_RECURSIVE), 0);
    ASSERT_EQ(systhread_mutex_new(&checking, SYSTHREAD_MUTEX_ERRORCHECK), 0);
    ASSERT_EQ(systhread_mutex_new(&normal, 0), 0);

    EXPECT_EQ(systhread_mutex_lock(recursive), 0);
    // The same thread locks again without blocking, and each lock then needs its own unlock.
    EXPECT_EQ(systhread_mutex_lock(recursive), 0);
    EXPECT_EQ(systhread_mutex_unlock(recursive), 0);
    EXPECT_EQ(systhread_mutex_unlock(recursive), 0);

    EXPECT_EQ(systhread_mutex_lock(checking), 0);
    // This kind reports a second lock by its owner instead of hanging, and the last unlock below
    // is refused because the thread no longer holds the mutex.
    EXPECT_EQ(systhread_mutex_lock(checking), EDEADLK);
    EXPECT_EQ(systhread_mutex_unlock(checking), 0);
    EXPECT_EQ(systhread_mutex_unlock(checking), EPERM);

    EXPECT_EQ(systhread_mutex_lock(normal), 0);
    // Tried from another thread, so that the mutex is held by someone else, and with trylock,
    // because a plain lock would block until the join that waits for it.
    std::thread([&] { EXPECT_EQ(systhread_mutex_trylock(normal), EBUSY); }).join();
    EXPECT_EQ(systhread_mutex_unlock(normal), 0);

    for (t_systhread_mutex m : {recursive, checking, normal})
        EXPECT_EQ(systhread_mutex_free(m), 0);
    EXPECT_EQ(systhread_mutex_lock(nullptr), -1);
}

// The call both makes the mutex, if the pointer is still null, and locks it. If two threads each
// made one, they could be inside the counted section together.
TEST(SystemMutex, NewLockMakesTheMutexOnceAmongManyThreads)
{
    t_systhread_mutex lazy = nullptr;
    long counter = 0;
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&] {
            // A starting gate: no thread goes on until all eight have arrived, so their first
            // calls compete to make the mutex.
            ready++;
            while (ready < 8) {
            }
            for (int i = 0; i < 1000; i++) {
                ASSERT_EQ(systhread_mutex_newlock(&lazy, 0), 0);
                // A plain long on purpose: only the mutex keeps the additions from being lost, so
                // a total of 8 * 1000 shows that every thread used the same one.
                counter++;
                systhread_mutex_unlock(lazy);
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(counter, 8000);
    t_systhread_mutex made = lazy;
    // With a mutex already in place the call just locks it and leaves the pointer alone.
    EXPECT_EQ(systhread_mutex_newlock(&lazy, 0), 0);
    EXPECT_EQ(lazy, made);
    systhread_mutex_unlock(lazy);
    systhread_mutex_free(lazy);
}

TEST(SystemCondition, SignalWakesTheWaiter)
{
    t_systhread_mutex m = nullptr;
    t_systhread_cond c = nullptr;
    ASSERT_EQ(systhread_mutex_new(&m, 0), 0);
    ASSERT_EQ(systhread_cond_new(&c, 0), 0);
    bool ready = false;
    std::thread waiter([&] {
        systhread_mutex_lock(m);
        // The flag decides, not the wake-up: a wait may return without a signal, and if the main
        // thread signals before this one has the mutex, the loop is skipped and nothing is missed.
        while (!ready)
            EXPECT_EQ(systhread_cond_wait(c, m), 0);
        systhread_mutex_unlock(m);
    });
    systhread_mutex_lock(m);
    // Set while holding the mutex, so the waiter cannot test the old value and then miss the
    // signal before it starts to wait.
    ready = true;
    EXPECT_EQ(systhread_cond_signal(c), 0);
    systhread_mutex_unlock(m);
    waiter.join();
    // Nobody waits any more; a broadcast without waiters still succeeds.
    EXPECT_EQ(systhread_cond_broadcast(c), 0);
    EXPECT_EQ(systhread_cond_free(c), 0);
    EXPECT_EQ(systhread_mutex_free(m), 0);
}

TEST(SystemStack, LimitsLieBelowTheCallerWithTheMargin)
{
    t_ptr_uint size = systhread_getstacksize();
    // The limit is kept 65536 bytes short of the stack's full size, so a stack of at least twice
    // that leaves a usable span.
    EXPECT_GE(size, 65536u * 2);
    void* top = nullptr;
    void* limit = nullptr;
    systhread_getstackinfo(&top, &limit);
    ASSERT_NE(top, nullptr);
    uintptr_t span = reinterpret_cast<uintptr_t>(top) - reinterpret_cast<uintptr_t>(limit);
    EXPECT_EQ(span, size - 65536);
    // The stack grows downwards, so the limit has the lower address and running out means falling
    // below it.
    EXPECT_LT(reinterpret_cast<uintptr_t>(systhread_getstackbase()), reinterpret_cast<uintptr_t>(top));
    EXPECT_EQ(systhread_stackcheck(), 0);

    std::thread([] {
        // The same sum on a thread of its own, whose stack may have another size than the main
        // thread's.
        t_ptr_uint threadsize = systhread_getstacksize();
        EXPECT_GT(threadsize, 0u);
        void* t = nullptr;
        void* l = nullptr;
        systhread_getstackinfo(&t, &l);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(t) - reinterpret_cast<uintptr_t>(l), threadsize - 65536);
    }).join();
}

// A timer thread's own limit counts only while clocks may run off the main
// thread; otherwise every thread is measured against the main thread's limit.
TEST(SystemStack, TimerThreadsUseTheirOwnLimitOnlyWhileThreadsArePossible)
{
    // The first half of the test depends on this: with threads already possible, the timer thread
    // would be measured against its own limit from the start.
    ASSERT_EQ(scheduler_any_threads_possible(), 0);
    void* main_limit = systhread_getstackbase();
    short without = -1, with = -1;
    bool below_main = false;
    t_scheduler* own = nullptr;
    std::thread([&] {
        systhread_timerstacksetup();
        int here = 0;
        // Where the system places a new thread's stack is not fixed, so the expected answer is
        // worked out from a local's address: below the main limit the check must answer 1, above
        // it 0.
        below_main = reinterpret_cast<uintptr_t>(&here) < reinterpret_cast<uintptr_t>(main_limit);
        without = systhread_stackcheck();
        own = scheduler_new();   // an unchained per-object scheduler: clocks may run on other threads
        with = systhread_stackcheck();
    }).join();
    EXPECT_EQ(without, below_main ? 1 : 0) << "measured against the main thread's limit";
    EXPECT_EQ(with, 0) << "measured against its own limit";
    // Freeing the scheduler also takes back the state that let clocks run on other threads, which
    // the next line checks so that later tests start as this one did.
    object_free(own);
    EXPECT_EQ(scheduler_any_threads_possible(), 0);
}

// The object header comes first, so a pointer to the probe can also be used as a t_object.
struct SendProbe {
    t_object ob;
};
// Atomic because the sends arrive from different threads; the sum shows whether any was lost.
std::atomic<int> g_heard{0};
void heard_int(SendProbe*, t_atom_long n)
{
    g_heard += static_cast<int>(n);
}

struct TimerWork {
    void* outlet;
};
void* timerThreadSends(void* p)
{
    systhread_timerstacksetup();   // as a poll on this thread would
    outlet_int(static_cast<TimerWork*>(p)->outlet, 5);
    return nullptr;
}

// Threads that ran scheduler work end cleanly, one after another, each with a
// record of its own for its sends.
TEST(SystemThread, TimerThreadsThatSentEndAndOthersSendAfterThem)
{
    // Static, so the class is made and registered once even if the test is repeated in one
    // process.
    static t_class* c = [] {
        t_class* k = class_new("systhreadtest_sendprobe", nullptr, nullptr, sizeof(SendProbe), nullptr, 0);
        class_addmethod(k, as_method(heard_int), "int", A_LONG, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    auto* source = static_cast<t_object*>(object_alloc(c));
    auto* sink = static_cast<t_object*>(object_alloc(c));
    TimerWork work{outlet_new(source, nullptr)};
    ASSERT_EQ(outlet_add(static_cast<t_outlet*>(work.outlet), sink), 0);
    g_heard = 0;
    for (int i = 0; i < 3; ++i) {
        t_systhread thread = nullptr;
        ASSERT_EQ(systhread_create(reinterpret_cast<method>(timerThreadSends), &work, 0, 0, 0, &thread), 0);
        // Each thread has ended before the next one starts, so every later send comes after a
        // sending thread has gone.
        EXPECT_EQ(systhread_join(thread, nullptr), 0);
    }
    outlet_int(work.outlet, 1);
    // Three threads sent 5 each and the main thread sent 1: 3 * 5 + 1 = 16.
    EXPECT_EQ(g_heard, 16);
    EXPECT_EQ(outlet_overflow_count(), 0);
    object_free(source);
    object_free(sink);
}

}  // namespace
