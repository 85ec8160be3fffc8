// Read-write locks of both kinds: exclusion, try-locks, spin time-outs and the
// reader/writer tie with spin time 0.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "qor/qor.h"
#include "timing/systimer.h"

namespace {

struct RwLock {
    explicit RwLock(t_ptr_int kind) { EXPECT_EQ(systhread_rwlock_new(&lock, kind), 0); }
    ~RwLock() { systhread_rwlock_free(lock); }
    t_systhread_rwlock lock = nullptr;
};

// Spin time-outs run on the system timer's time, which tests drive: while it
// lives, this moves that time on by 1 ms steps from a thread of its own.
struct TimerTimeMoves {
    std::atomic<bool> stop{false};
    std::thread mover{[this] {
        while (!stop) {
            systimer_virtual_jump(1);
            std::this_thread::yield();
        }
    }};
    ~TimerTimeMoves()
    {
        stop = true;
        mover.join();
    }
};

class RwLockKinds : public ::testing::TestWithParam<t_ptr_int> {};

TEST_P(RwLockKinds, ReadersShareWritersExclude)
{
    RwLock rw(GetParam());
    ASSERT_NE(rw.lock, nullptr);
    EXPECT_EQ(systhread_rwlock_rdlock(rw.lock), 0);
    EXPECT_EQ(systhread_rwlock_tryrdlock(rw.lock), 0);   // a second reader
    std::thread([&] { EXPECT_NE(systhread_rwlock_trywrlock(rw.lock), 0); }).join();
    systhread_rwlock_rdunlock(rw.lock);
    systhread_rwlock_rdunlock(rw.lock);

    EXPECT_EQ(systhread_rwlock_wrlock(rw.lock), 0);
    std::thread([&] {
        EXPECT_NE(systhread_rwlock_tryrdlock(rw.lock), 0);
        EXPECT_NE(systhread_rwlock_trywrlock(rw.lock), 0);
    }).join();
    EXPECT_EQ(systhread_rwlock_wrunlock(rw.lock), 0);
    std::thread([&] {
        EXPECT_EQ(systhread_rwlock_trywrlock(rw.lock), 0);
        EXPECT_EQ(systhread_rwlock_wrunlock(rw.lock), 0);
    }).join();
}

// Writers change two words together; a reader that ever sees them differ, or a
// run that never ends, is a fault.
TEST_P(RwLockKinds, MixedTrafficKeepsWritesWhole)
{
    RwLock rw(GetParam());
    long first = 0, second = 0;
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3000; i++) {
                if (t % 3 == 0) {
                    ASSERT_EQ(systhread_rwlock_wrlock(rw.lock), 0);
                    first++;
                    second++;
                    systhread_rwlock_wrunlock(rw.lock);
                } else {
                    ASSERT_EQ(systhread_rwlock_rdlock(rw.lock), 0);
                    if (__atomic_load_n(&first, __ATOMIC_RELAXED) != __atomic_load_n(&second, __ATOMIC_RELAXED))
                        torn++;
                    systhread_rwlock_rdunlock(rw.lock);
                }
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(first, 2 * 3000);
    EXPECT_EQ(second, first);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, RwLockKinds, ::testing::Values(SYSTHREAD_RWLOCK_NORMAL, SYSTHREAD_RWLOCK_LITE));

TEST(RwLock, KindsAndSpinTime)
{
    t_systhread_rwlock rw = nullptr;
    EXPECT_EQ(systhread_rwlock_new(&rw, 2), -1);
    EXPECT_EQ(rw, nullptr);
    EXPECT_EQ(systhread_rwlock_new(nullptr, 1), -1);

    RwLock sys(SYSTHREAD_RWLOCK_NORMAL);
    double ms = 99;
    EXPECT_EQ(systhread_rwlock_setspintime(sys.lock, 5), -1);
    EXPECT_EQ(systhread_rwlock_getspintime(sys.lock, &ms), -1);

    RwLock lite(SYSTHREAD_RWLOCK_LITE);
    EXPECT_EQ(systhread_rwlock_getspintime(lite.lock, &ms), 0);
    EXPECT_EQ(ms, 0.0);
    EXPECT_EQ(systhread_rwlock_setspintime(lite.lock, 2.5), 0);
    EXPECT_EQ(systhread_rwlock_getspintime(lite.lock, &ms), 0);
    EXPECT_EQ(ms, 2.5);
    EXPECT_EQ(systhread_rwlock_getspintime(lite.lock, nullptr), -1);

    for (auto op : {systhread_rwlock_rdlock, systhread_rwlock_tryrdlock, systhread_rwlock_rdunlock,
                    systhread_rwlock_wrlock, systhread_rwlock_trywrlock, systhread_rwlock_wrunlock,
                    systhread_rwlock_free})
        EXPECT_EQ(op(nullptr), -1);
}

TEST(RwLockLite, WriterGivesUpAfterSpinTimeAndTheNextWriterGetsIn)
{
    RwLock rw(SYSTHREAD_RWLOCK_LITE);
    systhread_rwlock_setspintime(rw.lock, 5);
    std::atomic<bool> reading{false}, writerDone{false};
    std::thread reader([&] {
        ASSERT_EQ(systhread_rwlock_rdlock(rw.lock), 0);
        reading = true;
        while (!writerDone)   // holds on until the writer has given up
            std::this_thread::yield();
        systhread_rwlock_rdunlock(rw.lock);
    });
    while (!reading)
        std::this_thread::yield();
    {
        TimerTimeMoves time;   // without the timer's time moving, the writer would wait for ever
        EXPECT_EQ(systhread_rwlock_wrlock(rw.lock), -1);
    }
    writerDone = true;
    reader.join();
    std::thread([&] {
        EXPECT_EQ(systhread_rwlock_wrlock(rw.lock), 0);
        EXPECT_EQ(systhread_rwlock_wrunlock(rw.lock), 0);
    }).join();
    EXPECT_EQ(systhread_rwlock_rdlock(rw.lock), 0);
    systhread_rwlock_rdunlock(rw.lock);
}

TEST(RwLockLite, ReaderGivesUpAfterSpinTime)
{
    RwLock rw(SYSTHREAD_RWLOCK_LITE);
    systhread_rwlock_setspintime(rw.lock, 2);
    ASSERT_EQ(systhread_rwlock_wrlock(rw.lock), 0);
    {
        TimerTimeMoves time;
        std::thread([&] { EXPECT_EQ(systhread_rwlock_rdlock(rw.lock), -1); }).join();
    }
    systhread_rwlock_wrunlock(rw.lock);
    std::thread([&] {
        EXPECT_EQ(systhread_rwlock_trywrlock(rw.lock), 0);   // the reader left no count behind
        systhread_rwlock_wrunlock(rw.lock);
    }).join();
}

// With spin time 0 a reader and a writer arriving together must not wait on
// each other forever; this run would hang without the tie-break.
TEST(RwLockLite, ReaderAndWriterArrivingTogetherBothFinish)
{
    RwLock rw(SYSTHREAD_RWLOCK_LITE);
    std::atomic<int> go{0};
    constexpr int kRounds = 20000;
    std::thread writer([&] {
        go++;
        while (go < 2) {
        }
        for (int i = 0; i < kRounds; i++) {
            ASSERT_EQ(systhread_rwlock_wrlock(rw.lock), 0);
            systhread_rwlock_wrunlock(rw.lock);
        }
    });
    std::thread reader([&] {
        go++;
        while (go < 2) {
        }
        for (int i = 0; i < kRounds; i++) {
            ASSERT_EQ(systhread_rwlock_rdlock(rw.lock), 0);
            systhread_rwlock_rdunlock(rw.lock);
        }
    });
    writer.join();
    reader.join();
}

}  // namespace
