// tirp~'s front end and peak model step by step: squares and levels of
// Hartley coefficients, the decimator, the cubic interpolation, the peak
// search, the psychoacoustic quantities and the five sort orders.
#include "tirp_support.h"

#include "tirp/fft_hartley.h"
#include "tirp/window.h"

using namespace tirptest;

namespace {

// Calls the stages of the peak model one at a time on a live object, with the run_ fields set by
// hand instead of being taken over from the settings during processing. The stages pass data on
// through the object's buffers: fft_buf is squared and turned into spl_buf, the search fills peaks
// and peak_list from it, and the psychoacoustic steps complete those records and collect sp_list
// before sorting. Cursors and counters live in the object too, so a test must reset them before it
// repeats a stage. Expected values come from closed formulas or small hand-made spectra.
struct Peaks : ::testing::Test {
    t_tirp* x = nullptr;
    void SetUp() override
    {
        boot();
        x = make({1024});
        ASSERT_NE(x, nullptr);
        x->run_fft_size = 1024;
        x->run_half = 512;
        x->run_ref_level = 90.0f;
        // Width of one bin in kHz, about 0.0431, so that peak frequencies come out in the unit the
        // threshold and bark formulas expect.
        x->resolution = 44100.0f / (1024 * 1000);
        x->run_width = 2;
        x->run_threshold = 2.0f;
        x->run_nmax_peaks = 200;
        x->run_keep_under_TH = 1;
    }
    void TearDown() override { object_free(x); }
    // Levels of bins 0..n-1 (the rest very low) and a fresh search.
    void levels(std::initializer_list<float> v)
    {
        std::fill(x->spl_buf, x->spl_buf + 512, -100.0f);
        long k = 0;
        for (float f : v)
            x->spl_buf[k++] = f;
        // The search continues from resume_bin and leaves it at its end bin, so without this reset
        // a second search in the same test would start behind the peaks it should find.
        x->resume_bin = 2;
        x->n_peaks = 0;
        x->n_sp_peaks = 0;
        x->peak_list[0] = &x->peaks[0];
    }
    void squares_and_levels(long first, long count)
    {
        x->fft_cursor = static_cast<t_int32>(first);
        // Bin k of a Hartley transform pairs with bin N-k: a start at 30 puts the mirror cursor at
        // 994.
        x->mirror_cursor = static_cast<t_int32>(x->run_fft_size - first);
        square_amp_hartley(x, count);
        // The level pass only raises max_spl, so it has to start from a value below the silence
        // floor of about -114 dB.
        x->max_spl = -150.0f;
        // Squaring has moved fft_cursor past the block; both cursors go back so that the levels
        // are taken from the same bins.
        x->fft_cursor = x->spl_cursor = static_cast<t_int32>(first);
        SPL_fft(x, count);
    }
};

TEST_F(Peaks, CubicInterpolation)
{
    float level = 0;
    // The four levels sit at positions 0 to 3. Their cubic has the derivative 14.667 - 8t - 2t²,
    // which is zero at t = -2 + sqrt(11.333) = 1.3665.
    EXPECT_NEAR(pmax(50, 60, 58, 40, &level), 1.3665, 1e-4);
    EXPECT_NEAR(level, 60.8716, 1e-4);
    // no stationary point, or one outside 0..3
    EXPECT_EQ(pmax(0, 1, 2, 3, &level), -1.0f);
    // These points lie on 5t² + 5t, whose stationary point is at -0.5.
    EXPECT_EQ(pmax(0, 10, 30, 60, &level), -1.0f);
    // a flat cubic (c3 = 0) has no finite position: refused, never NaN
    level = 123;
    // The parabola through these points does peak at 1.1, yet the cubic term is zero, so the call
    // returns -1 and leaves level untouched.
    EXPECT_EQ(pmax(1, 4, 2, -5, &level), -1.0f);
    EXPECT_EQ(level, 123);
}

TEST_F(Peaks, ConstantInputWithRectangleWindow)
{
    std::fill(x->fft_buf, x->fft_buf + 1024, 1.0f);
    fht_transform(x->fft_buf, x->fft_buf + x->max_fft_size, 1024);
    EXPECT_FLOAT_EQ(x->fft_buf[0], 1024.0f);
    x->fft_cursor = 0;
    x->mirror_cursor = 1024;
    square_amp_hartley(x, 4);
    // Bin 0 has no separate mirror bin. The expected square is (2 * 1024)², while the other bins
    // get the sum of two different squares.
    EXPECT_FLOAT_EQ(x->fft_buf[0], 4.0f * 1024 * 1024);
    EXPECT_NEAR(x->fft_buf[1], 1e-15f, 1e-9f);
    EXPECT_EQ(x->fft_cursor, 4);
}

TEST_F(Peaks, SineAtABinCentreIsThreeDecibelsOverTheReference)
{
    const long n = 1024, k = 40;
    for (long i = 0; i < n; ++i)
        x->fft_buf[i] = static_cast<float>(std::sin(2 * M_PI * k * i / n));
    fht_transform(x->fft_buf, x->fft_buf + x->max_fft_size, n);
    squares_and_levels(30, 20);
    // A unit sine at bin 40 gives +512 there and -512 at bin 984, so the sum of squares is 2 *
    // 512².
    EXPECT_NEAR(x->fft_buf[k], 2.0 * 512 * 512, 2.0 * 512 * 512 * 1e-4);
    // The level formula subtracts 20 log10(512), which leaves 10 log10(2), about 3.01 dB, above
    // the reference of 90. As a linear amplitude that is sqrt(2).
    EXPECT_NEAR(x->spl_buf[k], 90.0 + 10 * std::log10(2.0), 1e-3);
    EXPECT_NEAR(x->max_spl, 90.0 + 10 * std::log10(2.0), 1e-3);
    EXPECT_NEAR(x->max_linear, std::sqrt(2.0), 1e-3);
}

TEST_F(Peaks, SilenceSitsAtTheFloor)
{
    std::fill(x->fft_buf, x->fft_buf + 1024, 0.0f);
    fht_transform(x->fft_buf, x->fft_buf + x->max_fft_size, 1024);
    squares_and_levels(0, 30);
    // Zero power is held at 1e-15, or -150 dB, before scaling: -150 - 54.19 + 90 = -114.19 dB.
    const float floor = -150.0f + static_cast<float>(std::log10(512.0)) * -20.0f + 90.0f;
    for (long k = 0; k < 30; ++k)
        EXPECT_NEAR(x->spl_buf[k], floor, 1e-3) << k;
    EXPECT_NEAR(x->max_linear, std::pow(10.0, (floor - 90.0) / 20.0), 1e-12);
}

TEST_F(Peaks, DecimatorStartsFromSilence)
{
    x->vector_size = 64;
    x->run_down_sampling = 4;
    // Fills the input history with a non-zero value, so the zero output below proves that
    // init_decim clears it.
    std::fill(x->x_hist, x->x_hist + 2 * TIRP_HIST, 5.0f);
    init_decim(x);
    EXPECT_EQ(x->decim_a, x->a_quarter);
    std::vector<float> zeros(64, 0.0f);
    decim(x, zeros.data(), 64);
    // Fresh output starts at index 9, behind the nine older samples that the recursive part of the
    // filter reads.
    for (long i = 0; i < 64; ++i)
        ASSERT_EQ(x->y_hist[9 + i], 0.0f) << i;
    // an impulse gives the feed-forward coefficients first
    std::vector<float> impulse(64, 0.0f);
    impulse[0] = 1.0f;
    x->run_down_sampling = 2;
    init_decim(x);
    decim(x, impulse.data(), 64);
    EXPECT_FLOAT_EQ(x->y_hist[9], 0.0261f);
    // The second output already contains feedback: 0.0869 + 1.4811 * 0.0261 = 0.1256.
    EXPECT_FLOAT_EQ(x->y_hist[10], 0.0869f - (-1.4811f) * 0.0261f);
}

TEST_F(Peaks, SearchInterpolatesAndWeighsThresholds)
{
    // a peak at bin 10 leaning right, a plateau peak at 20, a weak one at 30
    levels({});
    float* s = x->spl_buf;
    s[8] = 40; s[9] = 50; s[10] = 60; s[11] = 58; s[12] = 40;
    s[18] = 30; s[19] = 50; s[20] = 70; s[21] = 50; s[22] = 30;
    s[28] = 20; s[29] = 25; s[30] = 26; s[31] = 25; s[32] = 20;
    find_peaks(x, 100);
    ASSERT_EQ(x->n_peaks, 3);
    // The cubic runs over bins 9 to 12 because the right neighbour is the higher one, so its
    // position counts from bin 9.
    EXPECT_NEAR(x->peaks[0].freq, x->resolution * (9 + 1.3665), 1e-5);
    EXPECT_NEAR(x->peaks[0].level, 60.8716, 1e-3);
    EXPECT_NEAR(x->peaks[0].amp, std::pow(10.0, (60.8716 - 90) / 20), 1e-5);
    EXPECT_NEAR(x->peaks[1].freq, x->resolution * 20, 1e-9);   // equal neighbours: the bin itself
    EXPECT_EQ(x->peaks[1].level, 70);
    EXPECT_EQ(x->peak_list[2], &x->peaks[2]);
    EXPECT_EQ(x->resume_bin, 100);
}

TEST_F(Peaks, NeighbourhoodAndWidth)
{
    levels({});
    float* s = x->spl_buf;
    // With width 2 a peak must also stand at least the threshold of 2 dB above the bins two away.
    // Bin 10 leads bin 12 by only 1 dB, and bin 12 is below bin 10, so neither counts.
    s[9] = 50; s[10] = 60; s[11] = 50; s[12] = 59;   // each lies within 2 dB of the other, two bins away
    find_peaks(x, 100);
    EXPECT_EQ(x->n_peaks, 0);
    levels({});
    s[9] = 50; s[10] = 60; s[11] = 50; s[12] = 59.5f; s[8] = 10;
    x->run_width = 1;
    find_peaks(x, 100);
    EXPECT_EQ(x->n_peaks, 2);   // width 1 tests only the direct neighbours
    levels({});
    x->run_width = 2;
    // The same conflict on the lower side: bin 8 at 59 blocks bin 10.
    s[8] = 59; s[9] = 50; s[10] = 60; s[11] = 50; s[12] = 10;
    find_peaks(x, 100);
    EXPECT_EQ(x->n_peaks, 0);
}

TEST_F(Peaks, LimitsAndThresholdInQuiet)
{
    levels({});
    for (long k = 4; k < 500; k += 4)
        x->spl_buf[k] = 60;
    x->run_width = 1;
    x->run_nmax_peaks = 0;
    find_peaks(x, 500);
    EXPECT_EQ(x->n_peaks, 0);
    levels({});
    // Even bins 4 to 498 give 248 candidates for 200 places. They are equally loud and two bins
    // apart, so only width 1 accepts them.
    for (long k = 4; k < 500; k += 2)
        x->spl_buf[k] = 60;
    x->run_nmax_peaks = 200;
    find_peaks(x, 500);
    EXPECT_EQ(x->n_peaks, 200);
    find_peaks(x, 500);   // full: returns at once
    EXPECT_EQ(x->n_peaks, 200);
    // all 200 lists hold pointers: the spectral-pattern list fills to its end
    CritBand_Slopes(x, 1, 200);
    for (int i = 0; i < 200; ++i)
        x->peaks[i].sigma1 = x->peaks[i].sigma2 = 0;   // unmasked
    x->n_sp_peaks = 0;
    Level_excess(x, 1, 200);
    EXPECT_GT(x->n_sp_peaks, 150);   // all but the highest, under the rising threshold
    Weights(x, 1, 200);
    EXPECT_EQ(x->sp_list[x->n_sp_peaks - 1]->lx > 0, true);
    x->run_order = 2;
    x->run_peak_set = 0;
    reorder_peaks(x);
    EXPECT_NE(x->peak_list[199], nullptr);
    // below the threshold in quiet: dropped unless kept
    levels({});
    x->spl_buf[3] = 5;   // about 0.13 kHz: tq about 19 dB
    x->run_keep_under_TH = 0;
    find_peaks(x, 100);
    EXPECT_EQ(x->n_peaks, 0);
    levels({});
    x->spl_buf[3] = 5;
    // The same weak peak now stays in the peak list, but its negative excess keeps it out of the
    // spectral-pattern list.
    x->run_keep_under_TH = 1;
    find_peaks(x, 100);
    ASSERT_EQ(x->n_peaks, 1);
    CritBand_Slopes(x, 1, 1);
    Sigma1Sigma2(x, 1, 1);
    Level_excess(x, 1, 1);
    EXPECT_LT(x->peaks[0].lx, 0);
    EXPECT_EQ(x->n_sp_peaks, 0);
}

TEST_F(Peaks, FlatCubicFallsBackToTheBinWithAnError)
{
    levels({});
    float* s = x->spl_buf;
    s[9] = 1; s[10] = 4; s[11] = 2; s[12] = -5; s[8] = -50;
    x->run_threshold = 0;
    qortest::ConsoleCapture capture;
    find_peaks(x, 100);
    ASSERT_EQ(x->n_peaks, 1);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "tirp~: Problem with Lagrange interpolation for peak 0"));
    EXPECT_TRUE(std::isfinite(x->peaks[0].freq));
    // The refused interpolation still yields a finite frequency, a quarter bin above bin 10,
    // together with the bin's own level.
    EXPECT_NEAR(x->peaks[0].freq, x->resolution * 10.25, 1e-6);
    EXPECT_EQ(x->peaks[0].level, 4);
}

TEST_F(Peaks, PsychoacousticQuantities)
{
    x->n_peaks = 1;
    t_peak& p = x->peaks[0];
    p = {};
    p.freq = 1.0;
    p.level = 60;
    p.tq = 3.64 * std::pow(1.0, -0.8) - 6.5 * std::exp(-0.6 * (1 - 3.3) * (1 - 3.3)) + 0.001;
    EXPECT_NEAR(p.tq, 3.369, 1e-3);
    CritBand_Slopes(x, 1, 1);
    EXPECT_NEAR(p.bark, 8.511, 1e-3);
    // Agrees with -24 - 0.23 / f + 0.2 * level, here -24 - 0.23 + 12 = -12.23 dB per bark.
    EXPECT_NEAR(p.slope, -12.23, 1e-2);
    Sigma1Sigma2(x, 1, 1);
    EXPECT_EQ(p.sigma1, 0);
    EXPECT_EQ(p.sigma2, 0);
    x->n_sp_peaks = 0;
    Level_excess(x, 1, 1);
    EXPECT_NEAR(p.lx, 60 - p.tq, 1e-9);
    ASSERT_EQ(x->n_sp_peaks, 1);
    // At 0.7 kHz the frequency factor of the weight is 1, so only the exponential of the level
    // excess remains.
    p.freq = 0.7;
    Weights(x, 1, 1);
    EXPECT_NEAR(p.ws, 1 - std::exp(-p.lx / 15), 1e-12);
    // the threshold in quiet that the search computes
    levels({});
    // Puts a symmetric peak at bin 10 and scales the resolution so that this bin falls exactly on
    // f; equal neighbours rule out an interpolation shift.
    auto tq_at = [&](double f) {
        x->resolution = static_cast<float>(f / 10);
        x->spl_buf[9] = 0;
        x->spl_buf[10] = 100;
        x->spl_buf[11] = 0;
        x->resume_bin = 2;
        x->n_peaks = 0;
        find_peaks(x, 20);
        return x->peaks[0].tq;
    };
    EXPECT_NEAR(tq_at(0.1), 22.953, 1e-2);
    EXPECT_NEAR(tq_at(3.3), -4.981, 1e-2);
}

TEST_F(Peaks, ThresholdInQuietNeverFallsBelowItsFloor)
{
    // peaks under -5.1 dB are dropped without computing it (keep_peaks_under_TH off)
    double lowest = 1e9;
    for (double f = 0.001; f < 30; f += 0.0005)
        lowest = std::min(lowest, tirp_threshold_in_quiet(f));
    EXPECT_GT(lowest, -5.1);
    // The upper bound shows that the -5.1 dB shortcut sits close to the real minimum, near 3.3
    // kHz.
    EXPECT_LT(lowest, -4.9);
}

TEST_F(Peaks, LevelsMatchTheLogarithm)
{
    const long n = 1024;
    // Powers rise by half a decibel per bin, from the 1e-15 floor to about 3.5e10, far above a
    // full-scale sine.
    for (long k = 0; k < 512; ++k)
        x->fft_buf[k] = static_cast<float>(1e-15 * std::pow(10.0, k * 0.05));
    x->max_spl = -150.0f;
    x->spl_cursor = 0;
    SPL_fft(x, 512);
    const double offset = std::log10(n * 0.5) * -20 + 90;
    float top = -1e9f;
    for (long k = 0; k < 512; ++k) {
        ASSERT_NEAR(x->spl_buf[k], 10 * std::log10(static_cast<double>(x->fft_buf[k])) + offset, 2e-4) << k;
        top = std::max(top, x->spl_buf[k]);
    }
    EXPECT_EQ(x->max_spl, top);
    EXPECT_EQ(x->spl_cursor, 512);
}

TEST_F(Peaks, MaskingSumsLookFifteenDownAndFourUp)
{
    x->n_peaks = 20;
    for (int i = 0; i < 20; ++i) {
        x->peaks[i] = {};
        x->peaks[i].level = 40;
        // With one bark between peaks, index distance equals bark distance, so the reach can be
        // counted in peaks.
        x->peaks[i].bark = i;
        x->peaks[i].slope = -10;
    }
    Sigma1Sigma2(x, 1, 20);
    double s1 = 0, s2 = 0;
    // Lower peaks mask upwards with their own slope: the one just below adds 10^(0.05 * 30) =
    // 31.6. Peaks 0 to 3 are more than fifteen away and add nothing.
    for (int u = 19 - 15; u < 19; ++u)
        s1 += std::pow(10.0, 0.05 * (40 - (u - 19) * -10.0));
    EXPECT_NEAR(x->peaks[19].sigma1, s1, s1 * 1e-12);
    EXPECT_EQ(x->peaks[19].sigma2, 0);
    // Higher peaks mask downwards at a fixed 27 dB per bark, so peak 1 adds 10^(0.05 * 13) = 4.47
    // and peak 5 is out of reach.
    for (int u = 1; u <= 4; ++u)
        s2 += std::pow(10.0, 0.05 * (u * -27.0 + 40));
    EXPECT_NEAR(x->peaks[0].sigma2, s2, s2 * 1e-12);
}

TEST_F(Peaks, SortOrders)
{
    // freq, level, lx, ws
    const double data[5][4] = {{3, 50, 5, 0}, {1, 70, 10, 0.2}, {2, 60, 20, 0.9}, {5, 70, -1, 0}, {4, 40, 30, 0.5}};
    // Rebuilds records and both pointer lists before each sort, so no result depends on the order
    // left by the previous one.
    auto setup = [&](int order, int set) {
        x->n_peaks = 5;
        x->n_sp_peaks = 3;
        for (int i = 0; i < 5; ++i) {
            x->peaks[i] = {};
            x->peaks[i].freq = data[i][0];
            x->peaks[i].level = data[i][1];
            x->peaks[i].lx = data[i][2];
            x->peaks[i].ws = data[i][3];
            x->peak_list[i] = &x->peaks[i];
        }
        x->sp_list[0] = &x->peaks[1];
        x->sp_list[1] = &x->peaks[2];
        x->sp_list[2] = &x->peaks[4];
        x->run_order = order;
        x->run_peak_set = set;
        reorder_peaks(x);
    };
    auto freqs = [&](t_peak** list, int n) {
        std::vector<double> v;
        for (int i = 0; i < n; ++i)
            v.push_back(list[i]->freq);
        return v;
    };
    setup(0, 0);
    EXPECT_EQ(freqs(x->peak_list, 5), (std::vector<double>{1, 2, 3, 4, 5}));
    setup(1, 0);   // equal levels: the one nearer the front first
    EXPECT_EQ(freqs(x->peak_list, 5), (std::vector<double>{1, 5, 2, 3, 4}));
    setup(2, 0);
    EXPECT_EQ(freqs(x->peak_list, 5), (std::vector<double>{4, 2, 1, 3, 5}));
    setup(3, 0);
    // Equal weights are decided by level: the two peaks with weight 0 come as 5 kHz (70 dB) before
    // 3 kHz (50 dB).
    EXPECT_EQ(freqs(x->peak_list, 5), (std::vector<double>{2, 4, 1, 5, 3}));
    setup(4, 0);
    // Here the level excess decides between equal weights, which swaps the last two: 5 dB at 3 kHz
    // comes before -1 dB at 5 kHz.
    EXPECT_EQ(freqs(x->peak_list, 5), (std::vector<double>{2, 4, 1, 3, 5}));
    setup(3, 1);
    EXPECT_EQ(freqs(x->sp_list, 3), (std::vector<double>{2, 4, 1}));
    setup(0, 1);
    EXPECT_EQ(freqs(x->sp_list, 3), (std::vector<double>{1, 2, 4}));
}

}  // namespace
