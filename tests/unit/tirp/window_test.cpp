// The six analysis windows: periodic symmetry and known values.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tirp/window.h"

namespace {

TEST(Window, KnownValuesAt1024)
{
    const long n = 1024;
    std::vector<float> w(n);
    window_init(w.data(), TIRP_HANNING, n);
    // At j = 0 the cosine is exactly 1, so 0.5 - 0.5 leaves a true zero and the check can be
    // exact.
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_FLOAT_EQ(w[512], 1.0f);
    EXPECT_FLOAT_EQ(w[256], 0.5f);
    EXPECT_FLOAT_EQ(w[768], 0.5f);
    window_init(w.data(), TIRP_TRIANGLE, n);
    EXPECT_FLOAT_EQ(w[512], 1.0f);
    // Periodic form: the peak sits at n/2 = 512 and sample 1023 mirrors sample 1, since 2 * (1024
    // - 1023) / 1024 = 2 / 1024.
    EXPECT_FLOAT_EQ(w[1], 2.0f / 1024);
    EXPECT_FLOAT_EQ(w[1023], 2.0f / 1024);
    window_init(w.data(), TIRP_HAMMING, n);
    EXPECT_FLOAT_EQ(w[0], 0.08f);
    EXPECT_FLOAT_EQ(w[512], 1.0f);
    window_init(w.data(), TIRP_BLACKMAN, n);
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_NEAR(w[512], 1.0f, 1e-6);
    // A quarter of the way in, cos(pi/2) = 0 and cos(pi) = -1, which leaves 0.42 - 0.08 = 0.34.
    EXPECT_NEAR(w[256], 0.42 - 0.08, 1e-6);
    window_init(w.data(), TIRP_COSINE, n);
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_NEAR(w[1], std::sin(M_PI / n), 1e-7);
    EXPECT_FLOAT_EQ(w[512], 1.0f);
    window_init(w.data(), TIRP_RECTANGLE, n);
    for (float v : w)
        ASSERT_EQ(v, 1.0f);
}

TEST(Window, EveryWindowIsPeriodicAndMatchesItsFormula)
{
    const long n = 256;
    struct Formula {
        int type;
        double (*f)(long j, long n);
    };
    const Formula formulas[] = {
        {TIRP_HANNING, [](long j, long n) { return 0.5 - 0.5 * std::cos(2 * M_PI * j / n); }},
        {TIRP_HAMMING, [](long j, long n) { return 0.54 - 0.46 * std::cos(2 * M_PI * j / n); }},
        {TIRP_BLACKMAN,
         [](long j, long n) { return 0.42 - 0.5 * std::cos(2 * M_PI * j / n) + 0.08 * std::cos(4 * M_PI * j / n); }},
        {TIRP_COSINE, [](long j, long n) { return std::sin(M_PI * j / n); }},
        {TIRP_TRIANGLE, [](long j, long n) { return j <= n / 2 ? 2.0 * j / n : 2.0 * (n - j) / n; }},
    };
    for (const Formula& f : formulas) {
        // A fresh zeroed buffer for each type keeps one window's samples from satisfying the next
        // one's checks.
        std::vector<float> w(n);
        window_init(w.data(), f.type, n);
        // Starts at 1 because the mirror of sample 0 would be w[256], one past the end.
        for (long j = 1; j < n; ++j) {
            // Exact equality: mirrored samples must be the same float, so rounding may not differ
            // between the halves.
            ASSERT_EQ(w[j], w[n - j]) << f.type << " " << j;
            ASSERT_NEAR(w[j], f.f(j, n), 2e-6) << f.type << " " << j;
        }
    }
}

TEST(Window, AnotherTypeLeavesTheBuffer)
{
    // No window here exceeds about 1, so any write would show against 7.
    std::vector<float> w(128, 7.0f);
    window_init(w.data(), 6, 128);
    window_init(w.data(), -1, 128);
    for (float v : w)
        ASSERT_EQ(v, 7.0f);
}

}  // namespace
