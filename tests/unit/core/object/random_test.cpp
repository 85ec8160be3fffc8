// Random generators: the congruential sequence, the shuffle table's fill
// order, seeding rules and the output range.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/object/random_internal.h"
#include "qor/qor.h"

namespace {

constexpr int64_t kModulus = 2147483647;

// The minimal standard sequence by plain 64-bit arithmetic: x(k) = 16807^k mod (2^31 - 1) times the seed.
std::vector<int64_t> reference_sequence(int64_t seed, int count)
{
    std::vector<int64_t> out;
    for (int i = 0; i < count; ++i) {
        seed = seed * 16807 % kModulus;
        out.push_back(seed);
    }
    return out;
}

struct Caller {
    t_int32 seed;
    t_int32 table[32] = {};
    t_int32 last = 0;
    t_int32 next()
    {
        ran1s(&seed, table, &last);
        return last;
    }
};

TEST(Random, FreshGeneratorFillsTheTableFromTheEnd)
{
    Caller g{1};
    const auto x = reference_sequence(1, 50);
    EXPECT_EQ(x[0], 16807);

    t_int32 out = g.next();
    // Steps 1..8 discarded; steps 9..40 filled table[31] down to table[0]; step 41 went to the slot used.
    int j = static_cast<int>(x[39] / 67108864);
    EXPECT_EQ(out, x[39 - j]);
    for (int k = 0; k < 32; ++k) {
        if (k == j)
            EXPECT_EQ(g.table[k], x[40]);
        else
            EXPECT_EQ(g.table[k], x[39 - k]) << "table entry " << k;
    }
    EXPECT_EQ(g.seed, x[40]);

    // Each later call: one step, output taken from the slot chosen by the last output.
    for (int step = 41; step < 50; ++step) {
        int slot = static_cast<int>(g.last / 67108864);
        t_int32 expected = g.table[slot];
        EXPECT_EQ(g.next(), expected);
        EXPECT_EQ(g.table[slot], x[step]);
    }
}

TEST(Random, NegativeSeedBehavesLikeItsMagnitude)
{
    Caller negative{-5};
    Caller positive{5};
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(negative.next(), positive.next()) << "draw " << i;
    EXPECT_GT(negative.seed, 0);
}

TEST(Random, OutputsStayInRangeEvenFromEdgeSeeds)
{
    const t_int32 seeds[] = {1, 5, -5, 0, 2147483646, 2147483647, INT32_MIN, -2147483647};
    for (t_int32 seed : seeds) {
        Caller g{seed};
        for (int i = 0; i < 2000; ++i) {
            t_int32 v = g.next();
            ASSERT_GE(v, 1) << "seed " << seed << " draw " << i;
            ASSERT_LE(v, 2147483646) << "seed " << seed << " draw " << i;
        }
    }
}

TEST(Random, ProcessWideGenerators)
{
    // A negative seed reinitialises the table on the next use, so the sequence repeats.
    rand_setseed(-7);
    std::vector<t_int32> first;
    for (int i = 0; i < 20; ++i)
        first.push_back(rerand());
    rand_setseed(-7);
    std::vector<t_int32> second;
    for (int i = 0; i < 20; ++i)
        second.push_back(rerand());
    EXPECT_EQ(first, second);

    // A positive seed does not reinitialise a used table: the sequence does not repeat.
    rand_setseed(7);
    std::vector<t_int32> third;
    for (int i = 0; i < 20; ++i)
        third.push_back(rerand());
    rand_setseed(7);
    std::vector<t_int32> fourth;
    for (int i = 0; i < 20; ++i)
        fourth.push_back(rerand());
    EXPECT_NE(third, fourth);

    rand_setseed(0);   // from the tick count
    EXPECT_GE(rerand(), 1);
    EXPECT_GE(TickCount(), 1u);
}

TEST(Random, ConcurrentDrawsStayInRange)
{
    rand_setseed(-11);
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&bad] {
            for (int i = 0; i < 20000; ++i) {
                t_int32 v = rerand();
                if (v < 1 || v > 2147483646)
                    bad.fetch_add(1);
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
