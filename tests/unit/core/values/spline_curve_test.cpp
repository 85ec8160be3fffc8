// Spline curves: construction defaults, sample counts, exact ends, straight
// segments at degree 1, constant dimensions, agreement with the textbook
// B-spline basis, degrees beyond the work array, closed curves and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "core/values/spline_curve.h"
#include "qor/qor.h"

namespace {

using Points = std::vector<std::vector<double>>;

// A curve of the points' width, every dimension of `degree`, with the points appended.
t_spline_curve* curve(const Points& pts, t_atom_long degree, t_atom_long dims = 0)
{
    // A dims of 0 takes the width from the first point, or 1 when there are no points. Each point
    // is still allocated at its own length, so a point can be narrower than the curve. The tests
    // free only the returned curve, not the points appended to it.
    t_spline_curve* x = spline_curve_new(dims ? dims : static_cast<t_atom_long>(pts.empty() ? 1 : pts[0].size()), degree);
    for (const auto& v : pts) {
        t_spline_curve_point* p = spline_curve_point_new(static_cast<t_atom_long>(v.size()), nullptr);
        for (size_t d = 0; d < v.size(); ++d)
            p->values[d] = v[d];
        linklist_append(x->points, p);
    }
    return x;
}

std::vector<double> samples(const t_spline_curve_eval* e, t_atom_long d)
{
    // Returns a copy, so the samples stay usable after the evaluation is freed; the closed curve
    // test relies on this when it compares two evaluations.
    const auto& slot = e->dims[d];
    EXPECT_LE(slot.count, slot.capacity);
    return std::vector<double>(slot.samples, slot.samples + slot.count);
}

// The textbook value of a clamped B-spline at x: Cox-de Boor basis functions
// on the full knot vector (end knots of multiplicity p + 1), x inside span
// [k, k + 1] of the parameter.
double basisValue(const std::vector<double>& c, const std::vector<double>& T, int p, double x)
{
    // N(i, q) blends two functions of degree q - 1 down to the span indicators at q = 0. With c =
    // {c0, c1, c2}, p = 1 and T = {0, 0, 1, 2, 2}, x = 0.5 gives N(0, 1) = 0.5 and N(1, 1) = 0.5,
    // the midpoint of c0 and c1. The highest index read is c.size() + p, so T needs c.size() + p +
    // 1 entries.
    std::function<double(int, int)> N = [&](int i, int q) -> double {
        // The spans are half open, so an inner knot belongs to one span only. At the very last
        // knot every indicator is 0 and the sum would be 0, so callers must stay below it.
        if (q == 0)
            return (T[i] <= x && x < T[i + 1]) ? 1.0 : 0.0;
        double v = 0;
        // Repeated end knots make this difference 0. The term then counts as 0, which avoids a
        // division by zero; the same holds for the second term.
        if (T[i + q] > T[i])
            v += (x - T[i]) / (T[i + q] - T[i]) * N(i, q - 1);
        if (T[i + q + 1] > T[i + 1])
            v += (T[i + q + 1] - x) / (T[i + q + 1] - T[i + 1]) * N(i + 1, q - 1);
        return v;
    };
    double sum = 0;
    for (size_t i = 0; i < c.size(); ++i)
        sum += c[i] * N(static_cast<int>(i), p);
    return sum;
}

TEST(SplineCurve, NewCurvesAndPointsTakeTheirDefaults)
{
    struct Case { t_atom_long dims, degree, wantDims, wantDegree; };
    // Dimensions below 1 become 1, degrees below 1 become 3, and degrees above 64 become 64, as in
    // the 1000 case.
    for (auto c : {Case{0, 0, 1, 3}, Case{-2, -1, 1, 3}, Case{3, 1, 3, 1}, Case{2, 64, 2, 64}, Case{2, 1000, 2, 64}}) {
        t_spline_curve* x = spline_curve_new(c.dims, c.degree);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->dimcount, c.wantDims) << c.dims;
        EXPECT_EQ(x->flags, 0);
        for (t_atom_long d = 0; d < x->dimcount; ++d)
            EXPECT_EQ(x->degrees[d], c.wantDegree) << c.degree;
        EXPECT_EQ(linklist_getsize(x->points), 0);
        spline_curve_free(x);
    }

    t_spline_curve_point* tmpl = spline_curve_point_new(3, nullptr);
    ASSERT_NE(tmpl, nullptr);
    tmpl->values[0] = 1, tmpl->values[1] = 2, tmpl->values[2] = 3;
    struct PointCase { t_atom_long dims; std::vector<double> want; };
    // With a template of three values, a smaller point takes the leading ones, and a request for 0
    // dimensions yields one. Asking for 4, more than the template has, gives all zeros rather than
    // a partial copy.
    for (const auto& c : {PointCase{0, {1}}, PointCase{2, {1, 2}}, PointCase{3, {1, 2, 3}}, PointCase{4, {0, 0, 0, 0}}}) {
        t_spline_curve_point* p = spline_curve_point_new(c.dims, tmpl);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::vector<double>(p->values, p->values + p->dimcount), c.want) << c.dims;
        spline_curve_point_free(p);
    }
    spline_curve_point_free(tmpl);
    spline_curve_point_free(nullptr);
    spline_curve_free(nullptr);
    spline_curve_eval_free(nullptr);
}

TEST(SplineCurve, FourPointsOfDegreeThreeGiveFifteenSamplesFromFirstToLast)
{
    t_spline_curve* x = curve({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 3);
    t_spline_curve_eval* e = nullptr;
    spline_curve_evaluate(x, 4, &e);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->dimcount, 2);
    const auto xs = samples(e, 0), ys = samples(e, 1);
    ASSERT_EQ(xs.size(), 15u);
    ASSERT_EQ(ys.size(), 15u);
    // The capacity is larger than the count: (4 + 6 + 2) * 5 = 60 slots for 15 samples, which are
    // 3 spans of 4 + 1 samples each.
    EXPECT_EQ(e->dims[0].capacity, (4 + 2 * 3 + 2) * 5);
    EXPECT_DOUBLE_EQ(xs[0], 0);
    EXPECT_DOUBLE_EQ(ys[0], 0);
    EXPECT_DOUBLE_EQ(xs[4], xs[5]);   // the end of a span and the start of the next
    EXPECT_DOUBLE_EQ(ys[4], ys[5]);
    EXPECT_DOUBLE_EQ(xs[9], xs[10]);
    EXPECT_DOUBLE_EQ(xs[14], 0);
    EXPECT_DOUBLE_EQ(ys[14], 1);
    spline_curve_eval_free(e);
    spline_curve_free(x);
}

TEST(SplineCurve, OpenCurvesAgreeWithTheClampedBSplineBasis)
{
    // Control values: the points, then the last repeated p - 1 times; knots
    // 0 (p + 1 times), 1, ..., P - 2, P - 1 (p + 1 times).
    const std::vector<double> values = {3, -1, 4, 1, 5, 9, 2};
    const t_atom_long P = static_cast<t_atom_long>(values.size()), s = 6;
    for (int p : {1, 2, 3, 5}) {
        Points pts;
        for (double v : values)
            pts.push_back({v});
        t_spline_curve* x = curve(pts, p);
        t_spline_curve_eval* e = nullptr;
        spline_curve_evaluate(x, s, &e);
        ASSERT_NE(e, nullptr) << p;
        const auto got = samples(e, 0);
        ASSERT_EQ(static_cast<t_atom_long>(got.size()), (P - 1) * (s + 1)) << p;

        // For p = 3 the seven values grow to nine, and T gets 4 zeros, the knots 1 to 5 and 4
        // sixes: 13 entries, which is 9 + 3 + 1. For p = 1 nothing is repeated.
        std::vector<double> c = values;
        for (int i = 0; i < p - 1; ++i)
            c.push_back(values.back());
        std::vector<double> T(static_cast<size_t>(p + 1), 0.0);
        for (t_atom_long k = 1; k < P - 1; ++k)
            T.push_back(static_cast<double>(k));
        T.insert(T.end(), static_cast<size_t>(p + 1), static_cast<double>(P - 1));
        ASSERT_EQ(T.size(), c.size() + p + 1);
        for (t_atom_long k = 0; k < P - 1; ++k)
            for (t_atom_long i = 0; i < s; ++i) {   // the span's closing sample is the next span's first
                // Sample i of span k sits at index k * 7 + i, since each span stores s + 1 = 7
                // samples. For k = 2 and i = 3 that is index 17 at parameter 2.5.
                const double at = k + static_cast<double>(i) / s;
                EXPECT_NEAR(got[static_cast<size_t>(k * (s + 1) + i)], basisValue(c, T, p, at), 1e-9)
                    << "degree " << p << " at " << at;
            }
        EXPECT_DOUBLE_EQ(got.front(), values.front()) << p;
        EXPECT_NEAR(got.back(), values.back(), 1e-12) << p;
        spline_curve_eval_free(e);
        spline_curve_free(x);
    }
}

TEST(SplineCurve, DegreeOneDrawsStraightSegmentsThroughThePoints)
{
    t_spline_curve* x = curve({{0, 0}, {2, 0}, {2, 4}}, 1);
    t_spline_curve_eval* e = nullptr;
    spline_curve_evaluate(x, 4, &e);
    ASSERT_NE(e, nullptr);
    // Two spans of five samples each. The joint (2, 0) appears twice, at indexes 4 and 5, because
    // each span stores both of its ends.
    const std::vector<double> wantX = {0, 0.5, 1, 1.5, 2, 2, 2, 2, 2, 2};
    const std::vector<double> wantY = {0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
    const auto xs = samples(e, 0), ys = samples(e, 1);
    ASSERT_EQ(xs.size(), wantX.size());
    for (size_t i = 0; i < wantX.size(); ++i) {
        EXPECT_NEAR(xs[i], wantX[i], 1e-12) << i;
        EXPECT_NEAR(ys[i], wantY[i], 1e-12) << i;
    }
    spline_curve_eval_free(e);
    spline_curve_free(x);
}

TEST(SplineCurve, ConstantDimensionsYieldTheFirstPointsValueOnly)
{
    t_spline_curve* x = curve({{0, 0, 7}, {1, 0, 8}, {1, 1, 9}, {0, 1, 10}}, 3);
    // The degree has to be written after construction, because spline_curve_new turns -1 into the
    // default 3. In the evaluator a degree of 0 or -1 marks the dimension as constant, with one
    // sample and a capacity of 1.
    x->degrees[2] = -1;
    const t_atom_long s = 5;
    t_spline_curve_eval* e = nullptr;
    spline_curve_evaluate(x, s, &e);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->dims[0].count, 3 * (s + 1));
    EXPECT_EQ(e->dims[1].count, 3 * (s + 1));
    EXPECT_EQ(samples(e, 2), std::vector<double>{7});
    EXPECT_EQ(e->dims[2].capacity, 1);
    spline_curve_eval_free(e);

    // Without points a constant dimension is 0; a splined one fails the whole evaluation.
    t_spline_curve* empty = spline_curve_new(2, 3);
    empty->degrees[0] = empty->degrees[1] = 0;
    spline_curve_evaluate(empty, 4, &e);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(samples(e, 0), std::vector<double>{0});
    spline_curve_eval_free(e);
    empty->degrees[1] = 2;
    // The seed is a non-null pointer of the wrong type, so the null check passes only if the call
    // writes the result. Dimension 0 is still constant here; one splined dimension without points
    // is enough to lose the whole result.
    e = reinterpret_cast<t_spline_curve_eval*>(&empty);   // cleared even on failure
    spline_curve_evaluate(empty, 4, &e);
    EXPECT_EQ(e, nullptr);
    spline_curve_free(empty);
    spline_curve_free(x);
}

TEST(SplineCurve, SampleCountsFollowPointsAndSamplesPerSpan)
{
    struct Case { size_t points; t_atom_long segments; t_atom_long want; };
    // The count is (points - 1) * (segments + 1), with segments raised to at least 1: 4 points at
    // 0 or -5 give 3 * 2 = 6, and 9 points at 2 give 8 * 3 = 24. A single point has no span, so it
    // yields 0 samples but still a non-null result, unlike a splined curve without points.
    for (auto c : {Case{4, 0, 6}, Case{4, -5, 6}, Case{4, 1, 6}, Case{2, 3, 4}, Case{1, 8, 0}, Case{9, 2, 24}}) {
        Points pts;
        for (size_t i = 0; i < c.points; ++i)
            pts.push_back({static_cast<double>(i), 1.0 - static_cast<double>(i)});
        t_spline_curve* x = curve(pts, 3);
        t_spline_curve_eval* e = nullptr;
        spline_curve_evaluate(x, c.segments, &e);
        ASSERT_NE(e, nullptr) << c.points << " points";
        EXPECT_EQ(e->dims[0].count, c.want) << c.points << " points, " << c.segments << " per span";
        EXPECT_EQ(e->dims[1].count, c.want);
        spline_curve_eval_free(e);
        spline_curve_free(x);
    }
}

TEST(SplineCurve, PointsWithFewerValuesCountAsZero)
{
    t_spline_curve* x = curve({{4, 4}, {6, 6}}, 1);
    // This point holds one value while the curve has two dimensions. Its missing y must be read as
    // 0 instead of past the end of its values, so the last span runs from (6, 6) to (8, 0).
    t_spline_curve_point* short_point = spline_curve_point_new(1, nullptr);
    short_point->values[0] = 8;
    linklist_append(x->points, short_point);
    t_spline_curve_eval* e = nullptr;
    spline_curve_evaluate(x, 1, &e);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(samples(e, 0), (std::vector<double>{4, 6, 6, 8}));
    EXPECT_EQ(samples(e, 1), (std::vector<double>{4, 6, 6, 0}));
    spline_curve_eval_free(e);
    spline_curve_free(x);
}

TEST(SplineCurve, DegreesBeyondSixtyFourAreEvaluatedAsSixtyFour)
{
    Points pts;
    // With 80 points, degree 64 stays below the point count, so this part tests the limit alone;
    // the case of too few points follows separately.
    for (int i = 0; i < 80; ++i)
        pts.push_back({std::sin(i * 0.3) * 10});
    t_spline_curve* big = curve(pts, 1);
    // The constructor would already limit 1000 to 64, so only a direct write lets the evaluator
    // meet the larger degree.
    big->degrees[0] = 1000;   // set behind the constructor's back
    t_spline_curve* at64 = curve(pts, 64);
    t_spline_curve_eval *e = nullptr, *e64 = nullptr;
    spline_curve_evaluate(big, 3, &e);
    spline_curve_evaluate(at64, 3, &e64);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e64, nullptr);
    // Exact equality is intended: both curves must go through the same computation at degree 64,
    // so not even rounding may differ.
    EXPECT_EQ(samples(e, 0), samples(e64, 0));
    EXPECT_EQ(e->dims[0].count, 79 * 4);
    EXPECT_DOUBLE_EQ(samples(e, 0).front(), pts.front()[0]);
    EXPECT_NEAR(samples(e, 0).back(), pts.back()[0], 1e-9);
    spline_curve_eval_free(e);
    spline_curve_eval_free(e64);

    // A degree far above the point count still starts and ends on the points.
    t_spline_curve* few = curve({{1}, {5}, {2}}, 64);
    // Three points still make two spans, so 2 * (2 + 1) = 6 samples, however high the degree is.
    spline_curve_evaluate(few, 2, &e);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->dims[0].count, 6);
    EXPECT_DOUBLE_EQ(samples(e, 0).front(), 1);
    EXPECT_NEAR(samples(e, 0).back(), 2, 1e-9);
    spline_curve_eval_free(e);

    // The evaluator itself refuses degrees outside 1..64.
    double c[70] = {}, t[140] = {}, out[16] = {};
    // Starting at -1 shows that a refused call writes 0 to the count rather than leaving it alone.
    // The first call leaves it at 0, so the second check cannot tell the two apart.
    t_atom_long count = -1;
    bspl_to_points(65, 1, c, t, 1, out, &count);
    EXPECT_EQ(count, 0);
    bspl_to_points(0, 1, c, t, 1, out, &count);
    EXPECT_EQ(count, 0);
    spline_curve_free(few);
    spline_curve_free(at64);
    spline_curve_free(big);
}

TEST(SplineCurve, ClosedCurvesReturnToTheirFirstSample)
{
    const Points square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Degree 1: the polygon through the points and back to the first.
    t_spline_curve* x = curve(square, 1);
    x->flags = SPLINE_CURVE_CLOSED;
    t_spline_curve_eval* e = nullptr;
    spline_curve_evaluate(x, 2, &e);
    ASSERT_NE(e, nullptr);
    // Closing adds a span from the last point back to the first: 4 spans of 3 samples make 12. The
    // x values run 0 to 1, stay at 1, return to 0 and stay there. Halves are exact in binary, so
    // the vectors can be compared without a tolerance.
    EXPECT_EQ(samples(e, 0), (std::vector<double>{0, 0.5, 1, 1, 1, 1, 1, 0.5, 0, 0, 0, 0}));
    EXPECT_EQ(samples(e, 1), (std::vector<double>{0, 0, 0, 0, 0.5, 1, 1, 1, 1, 1, 0.5, 0}));
    spline_curve_eval_free(e);
    spline_curve_free(x);

    // Degrees 2, 3 and one above the point count: a smooth loop, P × (s + 1)
    // samples, the last on the first, every sample within the square, and
    // symmetric (the square's centre is the samples' centre).
    for (t_atom_long p : {2, 3, 5}) {
        x = curve(square, p);
        x->flags = SPLINE_CURVE_CLOSED;
        spline_curve_evaluate(x, 8, &e);
        ASSERT_NE(e, nullptr) << p;
        const auto xs = samples(e, 0), ys = samples(e, 1);
        ASSERT_EQ(xs.size(), 4u * 9u) << p;
        EXPECT_NEAR(xs.back(), xs.front(), 1e-12) << p;
        EXPECT_NEAR(ys.back(), ys.front(), 1e-12) << p;
        double mx = 0, my = 0;
        for (size_t i = 0; i < xs.size(); ++i) {
            // B-spline weights are not negative and sum to 1, so a sample cannot leave the convex
            // hull of the points, here the unit square. The slack of 1e-12 only allows for
            // rounding.
            EXPECT_GE(xs[i], -1e-12) << p;
            EXPECT_LE(xs[i], 1 + 1e-12) << p;
            EXPECT_GE(ys[i], -1e-12) << p;
            EXPECT_LE(ys[i], 1 + 1e-12) << p;
            mx += xs[i], my += ys[i];
        }
        // Joint samples are counted twice, but this happens equally at all four joints, so the
        // mean remains the centre of the square.
        EXPECT_NEAR(mx / xs.size(), 0.5, 1e-9) << p;
        EXPECT_NEAR(my / ys.size(), 0.5, 1e-9) << p;
        spline_curve_eval_free(e);
        spline_curve_free(x);
    }

    // Fewer than three points: evaluated as an open curve.
    x = curve({{0, 0}, {2, 3}}, 3);
    spline_curve_evaluate(x, 4, &e);
    ASSERT_NE(e, nullptr);
    const auto openXs = samples(e, 0);
    spline_curve_eval_free(e);
    // The same curve is evaluated again with only the flag changed, so any difference would come
    // from the closed handling. Two points give one span of 4 + 1 = 5 samples both times.
    x->flags = SPLINE_CURVE_CLOSED;
    spline_curve_evaluate(x, 4, &e);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(samples(e, 0), openXs);
    EXPECT_EQ(openXs.size(), 5u);
    spline_curve_eval_free(e);
    spline_curve_free(x);
}

TEST(SplineCurve, EvaluationWithoutCurveOrResultDoesNothing)
{
    // The variable holds its own address, a non-null value that is easy to recognise. A missing
    // curve must leave it alone, whereas a failed evaluation of an existing curve sets the result
    // to null.
    t_spline_curve_eval* e = reinterpret_cast<t_spline_curve_eval*>(&e);
    spline_curve_evaluate(nullptr, 4, &e);
    EXPECT_EQ(e, reinterpret_cast<t_spline_curve_eval*>(&e));   // untouched
    t_spline_curve* x = curve({{1}, {2}}, 1);
    spline_curve_evaluate(x, 4, nullptr);
    spline_curve_free(x);
}

TEST(SplineCurve, AbsurdSampleCountsFailInsteadOfOverflowing)
{
    t_spline_curve* x = curve({{1}, {2}}, 3);
    t_spline_curve_eval* e = nullptr;
    // Adding the closing sample to INT64_MAX would already overflow, so the count has to be
    // checked before any arithmetic on it.
    spline_curve_evaluate(x, INT64_MAX, &e);
    EXPECT_EQ(e, nullptr);
    // Here the arithmetic still fits: about 10 * 2^40 slots of 8 bytes is far below the 64-bit
    // limit. The failure must therefore come from a size limit or a refused allocation, and it too
    // must end in a null result.
    spline_curve_evaluate(x, INT64_C(1) << 40, &e);
    EXPECT_EQ(e, nullptr);
    spline_curve_free(x);
}

}  // namespace
