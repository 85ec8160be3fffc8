// The Hartley transform against FFTW's discrete Hartley transform, and the
// conversion between Hartley and complex spectra.
#include <gtest/gtest.h>

#include <fftw3.h>

#include <cmath>
#include <random>
#include <vector>

#include "tirp/fft_hartley.h"

namespace {

// Serves as the yardstick for f_fht. FFTW's DHT is unscaled, so the results are compared bin by
// bin without any factor.
std::vector<float> reference_dht(const std::vector<float>& in)
{
    const int n = static_cast<int>(in.size());
    std::vector<float> src(in), out(in.size());
    // FFTW_ESTIMATE plans without touching the arrays. A measuring flag would overwrite src, which
    // is already filled here.
    fftwf_plan p = fftwf_plan_r2r_1d(n, src.data(), out.data(), FFTW_DHT, FFTW_ESTIMATE);
    fftwf_execute(p);
    fftwf_destroy_plan(p);
    return out;
}

TEST(FftHartley, EqualsTheDiscreteHartleyTransformAtEverySize)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // Doubling from 4 to 16384 covers 13 sizes. The generator is not reseeded, so each size gets
    // fresh samples.
    for (long n = 4; n <= 16384; n *= 2) {
        std::vector<float> x(static_cast<size_t>(n));
        for (float& v : x)
            v = u(rng);
        const std::vector<float> want = reference_dht(x);
        std::vector<float> got(x);
        f_fht(got.data(), n);
        double peak = 0, err = 0;
        for (long k = 0; k < n; ++k) {
            peak = std::max(peak, std::fabs(static_cast<double>(want[k])));
            err = std::max(err, std::fabs(static_cast<double>(got[k]) - want[k]));
        }
        // The allowance grows with the largest bin and with log2 n, as rounding error builds up
        // over the stages. At n = 1024 it is 2e-4 of the peak.
        EXPECT_LT(err, 2e-5 * peak * std::log2(static_cast<double>(n))) << "n = " << n;
    }
}

TEST(FftHartley, ImpulsesAndConstants)
{
    const long n = 1024;
    std::vector<float> x(n, 1.0f);
    f_fht(x.data(), n);
    EXPECT_FLOAT_EQ(x[0], static_cast<float>(n));
    for (long k = 1; k < n; ++k)
        ASSERT_NEAR(x[k], 0.0f, 1e-3f) << k;
    // a unit impulse at 1 gives cas(2 pi k / n)
    std::vector<float> y(n, 0.0f);
    y[1] = 1.0f;
    f_fht(y.data(), n);
    // The odd step 37 samples 28 bins, both even and odd.
    for (long k = 0; k < n; k += 37) {
        const double a = 2 * M_PI * k / n;
        EXPECT_NEAR(y[k], std::cos(a) + std::sin(a), 1e-5) << k;
    }
}

TEST(FftHartley, TransformTwiceGivesNTimesTheSignal)
{
    const long n = 256;
    std::vector<float> x(n), y(n);
    for (long i = 0; i < n; ++i)
        x[i] = y[i] = static_cast<float>(std::sin(0.3 * i) + 0.1 * i / n);
    // The transform is its own inverse up to a factor n, hence the division by 256 below.
    f_fht(y.data(), n);
    f_fht(y.data(), n);
    for (long i = 0; i < n; ++i)
        ASSERT_NEAR(y[i] / n, x[i], 1e-5) << i;
}

TEST(FftHartley, ComplexConversionIsTwiceTheDftAndGoesBack)
{
    const long n = 64;
    std::vector<float> x(n), h(n), c(n);
    for (long i = 0; i < n; ++i)
        x[i] = h[i] = static_cast<float>(std::cos(0.7 * i) + 0.25 * ((i * 7) % 5));
    f_fht(h.data(), n);
    f_rfft(h.data(), c.data(), n, 1);
    // The n floats hold 32 pairs, but a real signal of 64 samples has 33 bins, 0 to 32. The end
    // bins therefore have no ordinary pair, and the loop takes k = 1 to 31.
    for (long k = 1; k < n / 2; ++k) {
        double re = 0, im = 0;
        for (long j = 0; j < n; ++j) {
            re += x[j] * std::cos(2 * M_PI * j * k / n);
            im -= x[j] * std::sin(2 * M_PI * j * k / n);
        }
        EXPECT_NEAR(c[2 * k], 2 * re, 1e-3) << k;
        EXPECT_NEAR(c[2 * k + 1], 2 * im, 1e-3) << k;
    }
    std::vector<float> back(n);
    // No division follows the second f_fht, so this direction must itself take out both the factor
    // 2 and the factor n.
    f_rfft(back.data(), c.data(), n, -1);
    f_fht(back.data(), n);
    for (long i = 0; i < n; ++i)
        EXPECT_NEAR(back[i], x[i], 1e-4) << i;
}

TEST(FftHartley, RefusesSizesItCannotTransform)
{
    std::vector<float> x(100, 1.0f);
    f_fht(x.data(), 100);   // not a power of two: left as it was
    for (float v : x)
        ASSERT_EQ(v, 1.0f);
}

}  // namespace
