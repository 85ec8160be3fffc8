// Bitmap resampling: the seven filters and their tables, the refusals (which
// write nothing), linear interpolation with the triangle filter, shrinking with
// weights scaled by the factor, edge mirroring, sizes of 1 and kernels that
// reach further than the source is wide, against a plain double-precision
// two-dimensional resampler written from the same rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bitwrap/bitwrap.h"
#include "console_capture.h"
#include "qor/qor.h"

namespace {

// A bitmap owning its pixels, with spare bytes after each row and a guard zone
// after the last one, all filled with a sentinel.
struct Image {
    static constexpr unsigned char kSentinel = 0xAB;
    int width, height, rowbytes;
    // Declared after rowbytes because members are initialised in declaration order and the
    // buffer's size is computed from rowbytes.
    std::vector<unsigned char> bytes;
    // Its data pointer leads into bytes, so a copied Image would still point at the pixels of the
    // original.
    t_bitwrap bw{};

    // Rows take 4 bytes a pixel whatever planes and depth say; those two only change what the
    // bitmap claims. A height below 1 still gets one row, so the buffer size stays positive.
    Image(int w, int h, int pad = 8, int planes = 4, int depth = 8)
        : width(w), height(h), rowbytes(w * 4 + pad),
          bytes(static_cast<size_t>(rowbytes) * static_cast<size_t>(h > 0 ? h : 1) + 64, kSentinel)
    {
        bw.data = bytes.data();
        bw.width = w;
        bw.height = h;
        bw.rowbytes = rowbytes;
        bw.planecount = planes;
        bw.bitdepth = depth;
    }
    // Rows are rowbytes apart, not width * 4. For a width of 4 with the usual 8 spare bytes, at(1,
    // 2, 3) is byte 2 * 24 + 4 + 3 = 55.
    unsigned char& at(int x, int y, int plane)
    {
        return bytes[static_cast<size_t>(y) * rowbytes + static_cast<size_t>(x) * 4 + plane];
    }
    template <typename F>
    void fill(F value)   // value(x, y, plane) -> 0..255
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int p = 0; p < 4; ++p)
                    at(x, y, p) = static_cast<unsigned char>(value(x, y, p));
    }
    // Covers the pixels as well as the spare bytes, so it is meant for images that were never
    // filled.
    bool untouched() const
    {
        for (unsigned char b : bytes)
            if (b != kSentinel)
                return false;
        return true;
    }
    // Every byte outside the pixels (row padding, guard zone) still holds the sentinel.
    bool paddingUntouched() const
    {
        for (size_t i = 0; i < bytes.size(); ++i) {
            // Splits the byte index into row and column. The guard zone lies after the last row,
            // so its row number is at least height and it falls under the same test.
            const size_t row = i / static_cast<size_t>(rowbytes), col = i % static_cast<size_t>(rowbytes);
            if ((row >= static_cast<size_t>(height) || col >= static_cast<size_t>(width) * 4) && bytes[i] != kSentinel)
                return false;
        }
        return true;
    }
};

// The mirrored index: the single reflection of the rules, repeated until the
// index lands inside (a kernel may reach beyond a whole width).
long mirrored(long j, long n)
{
    // The two edges differ: the left one does not repeat its pixel and the right one does. With n
    // = 4, -1 becomes 1, 4 becomes 3 and 5 becomes 2. With n = 1 it still ends: -1 goes to 1 and
    // then to 0.
    while (j < 0 || j >= n)
        j = j < 0 ? -j : 2 * n - j - 1;
    return j;
}

// One axis's weights as a dense matrix [destination][source].
std::vector<std::vector<double>> weights(int n, int m, t_bitwrap_filter f, double support)
{
    // A negative centre means that it is not fixed and follows from the destination index below.
    double scale = 1.0, centre = -1.0;
    // The general formula needs at least two pixels on both sides. A single source pixel sits at 0
    // for every destination; a single destination pixel looks at the middle of the source, for
    // example 0.5 when n is 2.
    if (n == 1)
        centre = 0.0;
    else if (m == 1)
        scale = 1.0 / (n - 1), centre = (n - 1) / 2.0;
    else
        scale = double(m - 1) / double(n - 1);
    std::vector<std::vector<double>> w(static_cast<size_t>(m), std::vector<double>(static_cast<size_t>(n), 0.0));
    for (int i = 0; i < m; ++i) {
        const double c = centre >= 0 ? centre : i / scale;
        // When shrinking, the kernel is stretched over the source so that no pixel is skipped.
        // From 32 to 4 a support of 2 reaches 2 * 31 / 3, about 20.7 pixels to each side.
        const double r = scale < 1 ? support / scale : support;
        for (long j = static_cast<long>(std::ceil(c - r)); j <= static_cast<long>(std::floor(c + r)); ++j)
            w[static_cast<size_t>(i)][static_cast<size_t>(mirrored(j, n))] +=
                scale < 1 ? f((c - j) * scale) * scale : f(c - j);
    }
    return w;
}

// The resampled image in double precision, rounded and clamped as the result is.
std::vector<int> reference(Image& src, int dw, int dh, t_bitwrap_filter f, double support)
{
    const auto wx = weights(src.width, dw, f, support);
    const auto wy = weights(src.height, dh, f, support);
    std::vector<int> out(static_cast<size_t>(dw) * dh * 4);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x)
            for (int p = 0; p < 4; ++p) {
                double sum = 0;
                for (int sy = 0; sy < src.height; ++sy)
                    for (int sx = 0; sx < src.width; ++sx)
                        sum += wy[static_cast<size_t>(y)][static_cast<size_t>(sy)] *
                               wx[static_cast<size_t>(x)][static_cast<size_t>(sx)] * src.at(sx, sy, p);
                // Adding 0.5 and cutting off rounds halves up, so 167.5 becomes 168. Negative sums
                // and sums above 255, which filters with negative lobes can produce, are clamped
                // after that.
                const double v = std::trunc(sum + 0.5);
                out[(static_cast<size_t>(y) * dw + x) * 4 + p] = v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v);
            }
    return out;
}

// Largest difference between dst and the reference.
int maxDifference(Image& dst, const std::vector<int>& ref)
{
    int worst = 0;
    for (int y = 0; y < dst.height; ++y)
        for (int x = 0; x < dst.width; ++x)
            for (int p = 0; p < 4; ++p)
                worst = std::max(worst, std::abs(dst.at(x, y, p) - ref[(static_cast<size_t>(y) * dst.width + x) * 4 + p]));
    return worst;
}

// Repeatable and different in each plane. The x * y term keeps rows from being shifted copies of
// each other, and the modulo adds hard jumps; (1, 1, 0) gives 37 + 91 + 7 = 135.
int pattern(int x, int y, int p)
{
    return (x * 37 + y * 91 + p * 53 + x * y * 7) % 256;
}

class Bitwrap : public ::testing::Test {
protected:
    // One test drops the tables with bitwrap_quit, so they are set up again before each test; a
    // repeated call keeps those that exist.
    void SetUp() override { bitwrap_init(); }
};

struct FilterCase {
    const char* name;
    t_bitwrap_filter fn;
    double support;
    // Entries from 0 to the support inclusive, 16384 to a unit: a support of 1.5 gives 24576 + 1.
    long tableLength;
    std::vector<std::pair<double, double>> values;   // x, filter(x)
};

const std::vector<FilterCase>& filterCases()
{
    // The box takes 0.5 but not -0.5. A position halfway between two pixels thus takes exactly one
    // of them: at 1.5, pixel 1 is 0.5 away and counts, while pixel 2 is at -0.5 and does not.
    static const std::vector<FilterCase> cases = {
        {"box", bitwrap_box_filter, 0.5, 8193, {{0, 1}, {0.5, 1}, {-0.5, 0}, {0.49, 1}, {0.51, 0}}},
        {"triangle", bitwrap_triangle_filter, 1, 16385, {{0, 1}, {0.25, 0.75}, {-0.25, 0.75}, {1, 0}, {3, 0}}},
        {"cubic", bitwrap_filter_filter, 1, 16385, {{0, 1}, {0.5, 0.5}, {-0.5, 0.5}, {1, 0}, {2, 0}}},
        {"bell", bitwrap_bell_filter, 1.5, 24577, {{0, 0.75}, {0.25, 0.6875}, {1, 0.125}, {-1, 0.125}, {1.5, 0}}},
        {"bspline", bitwrap_bspline_filter, 2, 32769, {{0, 2.0 / 3}, {1, 1.0 / 6}, {-1, 1.0 / 6}, {1.5, 1.0 / 48}, {2, 0}}},
        {"mitchell", bitwrap_mitchell_filter, 2, 32769, {{0, 8.0 / 9}, {1, 1.0 / 18}, {-1, 1.0 / 18}, {2, 0}, {2.5, 0}}},
        {"lanczos3", bitwrap_lanczos3_filter, 3, 49153,
         {{0, 1}, {1, 0}, {-2, 0}, {0.5, (2 / M_PI) * (std::sin(M_PI / 6) / (M_PI / 6))}, {3, 0}}},
    };
    return cases;
}

TEST_F(Bitwrap, FiltersTakeTheirValuesAndTablesHoldThemSampledPerSixteenThousandthOfAUnit)
{
    for (const auto& c : filterCases()) {
        for (auto [x, v] : c.values)
            EXPECT_NEAR(c.fn(x), v, 1e-12) << c.name << " at " << x;
        // The second argument is only a fallback for unknown filters. A built-in one answers with
        // its own support and ignores the 99; the lambda at the end of this test gets its 2.5
        // back.
        EXPECT_EQ(bitwrap_filter_support(c.fn, 99.0), c.support) << c.name;
        long count = 0;
        const double* table = bitwrap_kernel(c.fn, &count);
        ASSERT_NE(table, nullptr) << c.name;
        EXPECT_EQ(count, c.tableLength) << c.name;
        // Samples the first two entries, two inner ones and the last, which lies exactly at the
        // support. Exact equality is possible because dividing by a power of two loses nothing
        // here.
        for (long i : {0L, 1L, 8192L, count / 3, count - 1})
            EXPECT_EQ(table[i], c.fn(static_cast<double>(i) / 16384.0)) << c.name << " entry " << i;
    }
    EXPECT_EQ(bitwrap_filter_support(bitwrap_filter_default(nullptr, nullptr), 0), 2.0);
    EXPECT_EQ(bitwrap_filter_default(nullptr, nullptr), &bitwrap_mitchell_filter);
    EXPECT_EQ(bitwrap_filter_support([](double) { return 1.0; }, 2.5), 2.5);
}

TEST_F(Bitwrap, WithoutTablesTheBuiltInFiltersAnswerMinusOneAndAFilterOfOnesOwnStillWorks)
{
    bitwrap_quit();
    Image src(4, 4), dst(8, 8);
    src.fill(pattern);
    for (const auto& c : filterCases()) {
        EXPECT_EQ(bitwrap_kernel(c.fn, nullptr), nullptr) << c.name;
        // Without its table a built-in filter is refused, even though calling the function
        // directly would still work.
        EXPECT_EQ(bitwrap_interp(&src.bw, &dst.bw, c.fn, c.support), -1) << c.name;
    }
    EXPECT_TRUE(dst.untouched());
    // The same shape as the built-in triangle, but a function the library has no table for.
    auto tent = [](double x) { return std::fabs(x) < 1 ? 1 - std::fabs(x) : 0.0; };
    EXPECT_EQ(bitwrap_interp(&src.bw, &dst.bw, tent, 1.0), 0);
    EXPECT_EQ(maxDifference(dst, reference(src, 8, 8, tent, 1.0)), 0);

    bitwrap_init();
    bitwrap_init();   // a second run keeps the tables
    Image again(8, 8);
    // Support 0 is accepted here because a built-in filter brings its own; with a filter of one's
    // own it is refused.
    EXPECT_EQ(bitwrap_interp(&src.bw, &again.bw, bitwrap_triangle_filter, 0), 0);
    // Compares the whole buffers, spare bytes included, so the table-driven triangle must agree
    // with the hand-written tent in every byte.
    EXPECT_EQ(again.bytes, dst.bytes);
}

TEST_F(Bitwrap, RefusedBitmapsAndFiltersAnswerMinusOneAndWriteNothing)
{
    // Each spoil changes one thing about an otherwise valid 5 × 5 to 3 × 3 call, so the refusal
    // can be traced to that change.
    struct Case {
        const char* what;
        void (*spoil)(t_bitwrap& src, t_bitwrap& dst, t_bitwrap_filter& f, double& support);
    };
    // The two huge destinations fail for different reasons. A width of 2^30 needs 2^32 bytes a
    // row, more than rowbytes can hold. At 2^28 a row is 2^30 bytes and fits, which leaves the
    // total size as the problem.
    const Case cases[] = {
        {"source of 3 planes", [](t_bitwrap& s, t_bitwrap&, t_bitwrap_filter&, double&) { s.planecount = 3; }},
        {"destination of 3 planes", [](t_bitwrap&, t_bitwrap& d, t_bitwrap_filter&, double&) { d.planecount = 3; }},
        {"8 and 16 bits", [](t_bitwrap&, t_bitwrap& d, t_bitwrap_filter&, double&) { d.bitdepth = 16; }},
        {"16 and 16 bits", [](t_bitwrap& s, t_bitwrap& d, t_bitwrap_filter&, double&) { s.bitdepth = d.bitdepth = 16; }},
        {"no filter", [](t_bitwrap&, t_bitwrap&, t_bitwrap_filter& f, double&) { f = nullptr; }},
        {"no source pixels", [](t_bitwrap& s, t_bitwrap&, t_bitwrap_filter&, double&) { s.data = nullptr; }},
        {"no destination pixels", [](t_bitwrap&, t_bitwrap& d, t_bitwrap_filter&, double&) { d.data = nullptr; }},
        {"source width 0", [](t_bitwrap& s, t_bitwrap&, t_bitwrap_filter&, double&) { s.width = 0; }},
        {"destination height -1", [](t_bitwrap&, t_bitwrap& d, t_bitwrap_filter&, double&) { d.height = -1; }},
        {"source rows shorter than the width",
         [](t_bitwrap& s, t_bitwrap&, t_bitwrap_filter&, double&) { s.rowbytes = s.width * 4 - 1; }},
        {"negative destination rowbytes", [](t_bitwrap&, t_bitwrap& d, t_bitwrap_filter&, double&) { d.rowbytes = -d.rowbytes; }},
        {"own filter, support 0",
         [](t_bitwrap&, t_bitwrap&, t_bitwrap_filter& f, double& r) { f = [](double) { return 1.0; }, r = 0; }},
        {"own filter, support NaN",
         [](t_bitwrap&, t_bitwrap&, t_bitwrap_filter& f, double& r) { f = [](double) { return 1.0; }, r = NAN; }},
        {"own filter, support 65",
         [](t_bitwrap&, t_bitwrap&, t_bitwrap_filter& f, double& r) { f = [](double) { return 1.0; }, r = 65; }},
        {"destination wider than int32 rows allow",
         [](t_bitwrap&, t_bitwrap& d, t_bitwrap_filter&, double&) { d.width = 1 << 30, d.rowbytes = 0x7fffffff; }},
        {"destination of 2^28 × 2^28",
         [](t_bitwrap&, t_bitwrap& d, t_bitwrap_filter&, double&) { d.width = d.height = 1 << 28, d.rowbytes = 1 << 30; }},
        {"a strip turned on its side (temporary image of 160 GB)",
         [](t_bitwrap& s, t_bitwrap& d, t_bitwrap_filter&, double&) {
             // Both bitmaps are small, 400000 bytes each. Only the image between the two passes is
             // large: 100000 wide like the destination and 100000 high like the source.
             s.width = 1, s.height = 100000, s.rowbytes = 4;
             d.width = 100000, d.height = 1, d.rowbytes = 400000;
         }},
    };
    // Backs the tall source with as many bytes as it claims, 100000 rows of 4, so its size is
    // genuine and only the temporary image stands in the way.
    static std::vector<unsigned char> big(400000, 7);
    for (const auto& c : cases) {
        // Made anew for each case, since spoil alters the descriptors and the sentinel check needs
        // a destination nobody has written to.
        Image src(5, 5), dst(3, 3);
        src.fill(pattern);
        t_bitwrap_filter f = bitwrap_mitchell_filter;
        double support = 2;
        c.spoil(src.bw, dst.bw, f, support);
        if (src.bw.height == 100000)
            src.bw.data = big.data();
        EXPECT_EQ(bitwrap_interp(&src.bw, &dst.bw, f, support), -1) << c.what;
        EXPECT_TRUE(dst.untouched()) << c.what;
    }
    EXPECT_EQ(bitwrap_interp(nullptr, nullptr, bitwrap_mitchell_filter, 2), -1);
}

TEST_F(Bitwrap, TriangleInterpolatesLinearlyWithCornersOnTheSourceCorners)
{
    Image src(4, 4), dst(8, 8);
    src.fill(pattern);
    ASSERT_EQ(bitwrap_interp(&src.bw, &dst.bw, bitwrap_triangle_filter, 0), 0);
    // The destination-to-source factor from the corner rule. Destination 1 lies at source 3/7, so
    // it takes 4/7 of pixel 0 and 3/7 of pixel 1.
    const double s = 7.0 / 3.0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            for (int p = 0; p < 4; ++p) {
                const double u = x / s, v = y / s;
                // Capped at 2 so that x0 + 1 stays inside the four pixels. At x = 7 this gives x0
                // = 2 with a fraction of 1, which is pixel 3 itself.
                const int x0 = std::min(static_cast<int>(u), 2), y0 = std::min(static_cast<int>(v), 2);
                const double fx = u - x0, fy = v - y0;
                const double top = (1 - fx) * src.at(x0, y0, p) + fx * src.at(x0 + 1, y0, p);
                const double bottom = (1 - fx) * src.at(x0, y0 + 1, p) + fx * src.at(x0 + 1, y0 + 1, p);
                const double want = std::trunc((1 - fy) * top + fy * bottom + 0.5);
                EXPECT_EQ(dst.at(x, y, p), want) << x << "," << y << " plane " << p;
            }
    for (auto [dx, dy, sx, sy] : {std::array{0, 0, 0, 0}, {7, 0, 3, 0}, {0, 7, 0, 3}, {7, 7, 3, 3}})
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(dst.at(dx, dy, p), src.at(sx, sy, p)) << "corner " << dx << "," << dy;
    EXPECT_TRUE(dst.paddingUntouched());
}

TEST_F(Bitwrap, ShrinkingScalesTheWeightsByTheFactor)
{
    // 32 → 4 with Mitchell: sx = 3/31, each list reaches 2/sx ≈ 20.7 source
    // pixels. Unscaled weights would multiply a flat level about tenfold.
    Image flat(32, 32), small(4, 4);
    // Flat levels of 50, 90, 130 and 170, one for each plane, so any error in the sum of the
    // weights shows up directly as a changed level.
    flat.fill([](int, int, int p) { return 50 + 40 * p; });
    ASSERT_EQ(bitwrap_interp(&flat.bw, &small.bw, bitwrap_mitchell_filter, 0), 0);
    EXPECT_LE(maxDifference(small, reference(flat, 4, 4, bitwrap_mitchell_filter, 2)), 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int p = 0; p < 4; ++p)
                EXPECT_NEAR(small.at(x, y, p), 50 + 40 * p, 3) << x << "," << y;

    Image busy(32, 32);
    busy.fill(pattern);
    // Writes into small again; every pixel is replaced, so nothing of the flat result remains.
    ASSERT_EQ(bitwrap_interp(&busy.bw, &small.bw, bitwrap_mitchell_filter, 0), 0);
    EXPECT_LE(maxDifference(small, reference(busy, 4, 4, bitwrap_mitchell_filter, 2)), 1);
    EXPECT_TRUE(small.paddingUntouched());
}

TEST_F(Bitwrap, EdgesMirrorWithoutRepeatingTheFirstPixel)
{
    // Bell at scale 1 weighs -1, 0, 1 by 1/8, 3/4, 1/8. Column -1 reads column 1
    // (100·3/4 + 200·1/4 = 125, not 137.5); column 4 reads column 3.
    Image src(4, 3), dst(4, 3);
    const int row[4] = {100, 200, 40, 80};
    src.fill([&](int x, int, int) { return row[x]; });
    ASSERT_EQ(bitwrap_interp(&src.bw, &dst.bw, bitwrap_bell_filter, 0), 0);
    // Column 1 is 100/8 + 200 * 3/4 + 40/8 = 167.5, rounded up to 168. Column 3 reads itself again
    // past the edge: 40/8 + 80 * 3/4 + 80/8 = 75. All rows are alike, so the vertical pass changes
    // nothing.
    const int want[4] = {125, 168, 65, 75};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dst.at(x, y, 0), want[x]) << x << "," << y;
}

TEST_F(Bitwrap, EveryFilterMatchesThePlainResamplerAcrossSizes)
{
    struct Size { int sw, sh, dw, dh; };
    // Sizes of 1, kernels wider than the source (Lanczos on 2 pixels, 32 → 2),
    // shrinking on one axis and growing on the other.
    const Size sizes[] = {{1, 1, 1, 1}, {1, 1, 5, 3}, {1, 4, 3, 1}, {4, 4, 1, 1}, {2, 2, 9, 9},
                          {32, 32, 2, 2}, {7, 5, 13, 2}, {16, 3, 5, 11}, {5, 5, 5, 5}};
    for (const auto& c : filterCases())
        for (const auto& s : sizes) {
            Image src(s.sw, s.sh), dst(s.dw, s.dh);
            src.fill(pattern);
            // Support 0 leaves the built-in filter to use its own, while the reference has to be
            // told c.support.
            ASSERT_EQ(bitwrap_interp(&src.bw, &dst.bw, c.fn, 0), 0) << c.name;
            // The reference evaluates the filter at exact positions instead of reading a table, so
            // results close to a rounding boundary may differ by 1.
            EXPECT_LE(maxDifference(dst, reference(src, s.dw, s.dh, c.fn, c.support)), 1)
                << c.name << " " << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh;
            EXPECT_TRUE(dst.paddingUntouched()) << c.name;
        }
}

TEST_F(Bitwrap, SizesOfOneGiveTheNaturalResult)
{
    // One source pixel fills the destination; one destination pixel from two
    // averages them (the triangle at the middle).
    Image one(1, 1), wide(6, 4);
    one.fill([](int, int, int p) { return 10 + 60 * p; });
    // Every kernel position mirrors onto the only pixel, so the weights add up to 1/18 + 8/9 +
    // 1/18 = 1 and the level comes through exactly.
    ASSERT_EQ(bitwrap_interp(&one.bw, &wide.bw, bitwrap_mitchell_filter, 0), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            for (int p = 0; p < 4; ++p)
                EXPECT_EQ(wide.at(x, y, p), 10 + 60 * p) << x << "," << y;

    Image two(2, 2), dot(1, 1);
    two.fill([](int x, int y, int) { return 40 * (x + 2 * y); });   // 0, 40, 80, 120
    ASSERT_EQ(bitwrap_interp(&two.bw, &dot.bw, bitwrap_triangle_filter, 0), 0);
    // The centre is 0.5 on both axes, so each of the four pixels weighs 1/4: (0 + 40 + 80 + 120) /
    // 4 = 60.
    EXPECT_EQ(dot.at(0, 0, 0), 60);
}

TEST_F(Bitwrap, SourceAndDestinationMaySharePixels)
{
    Image img(6, 6), copy(6, 6);
    img.fill(pattern);
    copy.fill(pattern);
    // The same bitmap serves as source and destination, so writing results must not disturb pixels
    // that are still to be read.
    ASSERT_EQ(bitwrap_interp(&img.bw, &img.bw, bitwrap_triangle_filter, 0), 0);
    EXPECT_EQ(img.bytes, copy.bytes);   // scale 1: the triangle keeps every pixel
}

TEST_F(Bitwrap, OwnFiltersAreCalledAndTheirResultsClamped)
{
    Image src(4, 4), dst(4, 4);
    src.fill([](int, int, int) { return 100; });
    ASSERT_EQ(bitwrap_interp(&src.bw, &dst.bw, [](double) { return 3.0; }, 1.0), 0);
    // With a radius of 1 three positions fall under the kernel, each weighing 3, so each axis
    // multiplies by 9.
    EXPECT_EQ(dst.at(1, 1, 0), 255);   // 9 × 9 × 100
    ASSERT_EQ(bitwrap_interp(&src.bw, &dst.bw, [](double) -> double { return NAN; }, 1.0), 0);
    // A sum that is not a number is stored as 0.
    EXPECT_EQ(dst.at(1, 1, 0), 0);

    // A one-row image and an odd filter (1 at and right of the centre, -1 left
    // of it): the row's single weight sum is 1 + 1 - 1, and column 1 gets
    // -1 × 200 from column 2, clamped to 0.
    Image row(4, 1), out(4, 1);
    row.fill([](int x, int, int) { return x == 2 ? 200 : 0; });
    ASSERT_EQ(bitwrap_interp(&row.bw, &out.bw, [](double x) { return x >= 0 ? 1.0 : -1.0; }, 1.0), 0);
    // Only column 2 holds a value. It reaches column 2 with weight 1 and column 3, from the left,
    // with weight 1 as well; column 0 is too far away to see it.
    const int want[4] = {0, 0, 200, 200};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(out.at(x, 0, 0), want[x]) << x;
}

TEST_F(Bitwrap, WrappingAGWorldIsNotSupported)
{
    qortest::ConsoleCapture capture;
    Image img(2, 2);
    // The bitmap passed in is a valid one, and the sentinel check at the end shows that the
    // refused call leaves its pixels alone.
    EXPECT_EQ(bitwrap_wrap_gworld(nullptr, &img.bw), -1);
    EXPECT_TRUE(capture.contains(POSTLEVEL_BUG, "bitwrap_wrap_gworld: not yet supported on x64"));
    EXPECT_TRUE(img.untouched());
}

}  // namespace
