// The scan conversion of straight-piece shapes: for each shape, transform and
// clip of a table, it makes the edge table the toolkit's own conversion makes
// (the same coverage, row by row and pixel by pixel), and it leaves shapes
// with curves to the toolkit.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "jpatcherlib/drawing/scan_lines.h"

namespace {

// Every call a table's iteration makes, in order: the coverage it fills.
struct ScanTrace {
    std::vector<std::array<int, 4>> calls;
    void setEdgeTableYPos(int y) { calls.push_back({0, y, 0, 0}); }
    void handleEdgeTablePixel(int x, int a) { calls.push_back({1, x, a, 0}); }
    void handleEdgeTablePixelFull(int x) { calls.push_back({2, x, 0, 0}); }
    void handleEdgeTableLine(int x, int w, int a) { calls.push_back({3, x, w, a}); }
    void handleEdgeTableLineFull(int x, int w) { calls.push_back({4, x, w, 0}); }
};

std::vector<std::array<int, 4>> scan_coverage(const juce::EdgeTable& t)
{
    ScanTrace tr;
    t.iterate(tr);
    return tr.calls;
}

// A cord-like curve from (x1, y1) to (x2, y2), flattened by the stroker.
juce::Path scan_cord_curve(float x1, float y1, float x2, float y2)
{
    juce::Path p;
    p.startNewSubPath(x1, y1);
    p.cubicTo(x1, y1 + 30, x2, y2 - 30, x2, y2);
    return p;
}

juce::Path scan_stroked(const juce::Path& src, float width, const juce::AffineTransform& t = {}, float accuracy = 1)
{
    juce::Path out;
    juce::PathStrokeType(width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createStrokedPath(out, src, t, accuracy);
    return out;
}

// A zigzag crossing one band of rows many times (rows outgrow their first size).
juce::Path scan_zigzag(int teeth)
{
    juce::Path p;
    p.startNewSubPath(0.5f, 10.25f);
    for (int i = 0; i < teeth; ++i) {
        p.lineTo(1.0f + (float)i * 0.7f, 30.75f);
        p.lineTo(1.35f + (float)i * 0.7f, 10.25f);
    }
    p.closeSubPath();
    return p;
}

// Nearly level teeth, right then back left across a band of rows, all to
// the right of x = 500: many pieces in a row, each cut into many steps.
juce::Path scan_level_teeth(int teeth)
{
    juce::Path p;
    p.startNewSubPath(500.25f, 10.1f);
    for (int i = 0; i < teeth; ++i) {
        p.lineTo(900.5f + (float)i * 0.3f, 14.9f);
        p.lineTo(500.75f + (float)i * 0.3f, 10.1f);
    }
    p.closeSubPath();
    return p;
}

struct ScanCase {
    std::string name;
    juce::Path path;
};

std::vector<ScanCase> scan_cases()
{
    std::vector<ScanCase> v;
    const juce::Path down = scan_cord_curve(20.5f, 20.5f, 150.5f, 180.5f);
    const juce::Path up = scan_cord_curve(20.5f, 180.5f, 150.5f, 30.5f);
    juce::Path straight;
    straight.startNewSubPath(60.5f, 20.5f);
    straight.lineTo(60.5f, 180.5f);
    juce::Path flat;   // nearly level: many short steps per row
    flat.startNewSubPath(3.25f, 50.0f);
    flat.lineTo(230.75f, 52.5f);
    juce::Path corner;   // straight pieces with a sharp turn
    corner.startNewSubPath(10, 10);
    corner.lineTo(200, 40);
    corner.lineTo(12, 70);
    v.push_back({"cord outline down", scan_stroked(down, 2)});
    v.push_back({"cord outline up", scan_stroked(up, 2)});
    v.push_back({"cord edge down", scan_stroked(scan_stroked(down, 2), 0.5f)});
    v.push_back({"cord edge up", scan_stroked(scan_stroked(up, 2), 0.5f)});
    v.push_back({"straight cord edge", scan_stroked(scan_stroked(straight, 2), 0.5f)});
    v.push_back({"thick outline", scan_stroked(down, 7.5f)});
    // a long cord running back across a patcher, mostly beside the table
    v.push_back({"long level cord edge", scan_stroked(scan_stroked(scan_cord_curve(1450.5f, 32.5f, 10.5f, 40.5f), 2), 0.5f)});
    v.push_back({"nearly level piece", scan_stroked(flat, 1)});
    v.push_back({"sharp corner", scan_stroked(corner, 3)});
    v.push_back({"dashes", [&] {
                     juce::Path d;
                     const float lengths[2] = {4, 2};
                     juce::PathStrokeType(2).createDashedStroke(d, down, lengths, 2);
                     return d;
                 }()});
    v.push_back({"many edges in a row", scan_zigzag(120)});
    juce::Path evenOdd = scan_zigzag(9);
    evenOdd.addRectangle(0, 15, 20, 10);   // overlaps the zigzag
    evenOdd.setUsingNonZeroWinding(false);
    v.push_back({"even-odd overlap", evenOdd});
    juce::Path nonZero = evenOdd;
    nonZero.setUsingNonZeroWinding(true);
    v.push_back({"non-zero overlap", nonZero});
    juce::Path open;   // an open shape, filled as if closed
    open.startNewSubPath(5, 5);
    open.lineTo(100, 60);
    open.lineTo(30, 120);
    v.push_back({"open shape", open});
    juce::Path closedTwice;   // a close at the start point adds no piece
    closedTwice.startNewSubPath(5, 5);
    closedTwice.lineTo(60, 5);
    closedTwice.lineTo(5, 60);
    closedTwice.lineTo(5, 5);
    closedTwice.closeSubPath();
    closedTwice.startNewSubPath(70.3f, 70.6f);
    closedTwice.lineTo(90.1f, 100.9f);
    closedTwice.closeSubPath();
    v.push_back({"closed shapes", closedTwice});
    juce::Path tiny;   // pieces within one row and sub-unit steps
    tiny.startNewSubPath(10.001f, 10.001f);
    tiny.lineTo(10.002f, 10.003f);
    tiny.lineTo(300.0f, 10.004f);
    tiny.closeSubPath();
    v.push_back({"tiny pieces", tiny});
    // pieces crossing each other in every direction, several in a row
    juce::Path star;
    for (int i = 0; i < 17; ++i) {
        const float a = 6.2831853f * (float)((i * 7) % 17) / 17.0f;
        const float x = 120.0f + 100.5f * std::sin(a), y = 120.0f - 97.25f * std::cos(a);
        if (i == 0)
            star.startNewSubPath(x, y);
        else
            star.lineTo(x, y);
    }
    star.closeSubPath();
    v.push_back({"star", star});
    // A shallow arch of short pieces, up then down, and back a little lower:
    // chains of pieces going up and down, left and right, crossing a row
    // with many steps each.
    juce::Path arch;
    for (int i = 0; i <= 80; ++i) {
        const float x = 4.0f + 2.9f * (float)i, y = 60.0f - 0.004f * (float)(i * (80 - i));
        if (i == 0)
            arch.startNewSubPath(x, y);
        else
            arch.lineTo(x, y);
    }
    for (int i = 80; i >= 0; --i)
        arch.lineTo(4.5f + 2.9f * (float)i, 61.3f - 0.0041f * (float)(i * (80 - i)));
    arch.closeSubPath();
    v.push_back({"shallow arch", arch});
    // Bars added out of order in x, some touching, some overlapping: rows
    // of several runs, one further left than the one before, with points of
    // different runs at the same x.
    juce::Path bars;
    const float barLefts[] = {60.25f, 20.5f, 100.0f, 40.5f, 80.25f};
    for (const float left : barLefts)
        bars.addRectangle(left, 10.0f + left * 0.1f, 20.0f, 150.0f - left * 0.3f);
    bars.addRectangle(120.0f, 30.25f, 20.0f, 60.0f);   // touches the bar at 100
    v.push_back({"bars out of order", bars});
    bars.setUsingNonZeroWinding(false);
    v.push_back({"bars out of order, even-odd", bars});
    // Windings beyond one coverage: three squares one over another and one
    // turned the other way, at fractional places (partly covered pixels).
    juce::Path stacked;
    for (int i = 0; i < 3; ++i)
        stacked.addRectangle(10.3f + (float)i * 0.45f, 12.6f + (float)i * 0.3f, 90.0f, 70.0f);
    stacked.startNewSubPath(30.7f, 30.2f);   // turned the other way
    stacked.lineTo(30.7f, 60.9f);
    stacked.lineTo(70.1f, 60.9f);
    stacked.lineTo(70.1f, 30.2f);
    stacked.closeSubPath();
    v.push_back({"stacked windings", stacked});
    stacked.setUsingNonZeroWinding(false);
    v.push_back({"stacked windings, even-odd", stacked});
    v.push_back({"empty", juce::Path()});
    return v;
}

struct ScanPlace {
    const char* name;
    juce::AffineTransform transform;
    juce::Rectangle<int> clip;
};

const ScanPlace kScanPlaces[] = {
    {"identity", {}, {0, 0, 240, 240}},
    {"zoomed", juce::AffineTransform::scale(1.5f), {0, 0, 360, 360}},
    {"offset", juce::AffineTransform::translation(13.0f, -7.0f), {0, 0, 260, 240}},
    {"fractional offset", juce::AffineTransform::translation(0.375f, 0.6f).scaled(1.25f), {0, 0, 320, 320}},
    {"sheared", juce::AffineTransform::rotation(0.3f).translated(40, 10), {0, 0, 300, 300}},
    {"clip cuts it", {}, {70, 60, 50, 90}},
    {"band across it", juce::AffineTransform::scale(1.5f), {0, 150, 360, 33}},
    {"beside it", {}, {3, 3, 7, 7}},
    {"narrow columns", {}, {40, 0, 3, 240}},
    {"left half", {}, {0, 0, 120, 240}},
    {"right half", juce::AffineTransform::scale(1.25f), {150, 0, 150, 300}},
    {"clip off the origin", juce::AffineTransform::translation(200, 300), {180, 290, 200, 200}},
};

TEST(ScanLines, MakesTheToolkitsTableForEveryShapePlaceAndClip)
{
    for (const ScanCase& c : scan_cases()) {
        for (const ScanPlace& place : kScanPlaces) {
            const juce::EdgeTable expected(place.clip, c.path, place.transform);
            juce::EdgeTable got(place.clip);
            ASSERT_TRUE(scan_lines_into(got, c.path, place.transform)) << c.name;
            EXPECT_EQ(got.getMaximumBounds(), expected.getMaximumBounds()) << c.name << ", " << place.name;
            EXPECT_EQ(scan_coverage(got), scan_coverage(expected)) << c.name << ", " << place.name;
            // the table stays usable as the toolkit's own: clipped, trimmed, copied
            juce::EdgeTable clippedGot(got), clippedExpected(expected);
            const juce::Rectangle<int> inner = place.clip.reduced(place.clip.getWidth() / 4, place.clip.getHeight() / 4);
            clippedGot.clipToRectangle(inner);
            clippedExpected.clipToRectangle(inner);
            clippedGot.optimiseTable();
            EXPECT_EQ(scan_coverage(clippedGot), scan_coverage(clippedExpected)) << c.name << ", " << place.name << " clipped";
            // made empty and given the clip: the same table, clipped alike
            juce::EdgeTable fromEmpty(juce::Rectangle<int> {});
            ASSERT_TRUE(scan_lines_into(fromEmpty, place.clip, c.path, place.transform)) << c.name;
            EXPECT_EQ(fromEmpty.getMaximumBounds(), expected.getMaximumBounds()) << c.name << ", " << place.name;
            EXPECT_EQ(scan_coverage(fromEmpty), scan_coverage(expected)) << c.name << ", " << place.name << " from empty";
            fromEmpty.clipToRectangle(inner);
            EXPECT_EQ(scan_coverage(fromEmpty), scan_coverage(clippedExpected)) << c.name << ", " << place.name << " from empty, clipped";
        }
    }
}

// A thread's rows start with room for the toolkit's guess at a row's size
// and keep what they grow to. Rows holding more points than that (a band of
// teeth, each crossing it twice; beside the table, where a row's clamped
// steps become one point) are made again with room, on a new thread whose
// rows start small, and at each size again once they have grown.
TEST(ScanLines, RowsOutgrowingTheirRoomMakeTheSameTable)
{
    struct Case {
        const char* name;
        juce::Path path;
        ScanPlace place;
    };
    const Case cases[] = {
        {"a few more than the guess", scan_zigzag(40), kScanPlaces[0]},
        {"many more", scan_zigzag(400), kScanPlaces[0]},
        {"many more, zoomed and cut", scan_zigzag(400), kScanPlaces[6]},
        {"many more, in part beside the table", scan_zigzag(400), {"beside", {}, {60, 0, 40, 60}}},
        {"far more", scan_zigzag(2000), {"narrowed", juce::AffineTransform::scale(0.25f, 1.0f), {0, 0, 400, 60}}},
        {"level teeth beside the table", scan_level_teeth(300), {"left of them", {}, {0, 0, 100, 30}}},
        {"level teeth across the table", scan_level_teeth(300), {"over them", {}, {600, 0, 100, 30}}},
    };
    std::thread([&] {
        for (int pass = 0; pass < 2; ++pass) {
            for (const Case& c : cases) {
                const juce::Path& path = c.path;
                const juce::EdgeTable expected(c.place.clip, path, c.place.transform);
                juce::EdgeTable got(juce::Rectangle<int> {});
                ASSERT_TRUE(scan_lines_into(got, c.place.clip, path, c.place.transform)) << c.name;
                EXPECT_EQ(got.getMaximumBounds(), expected.getMaximumBounds()) << c.name;
                EXPECT_EQ(scan_coverage(got), scan_coverage(expected)) << c.name << ", pass " << pass;
            }
        }
    }).join();
}

TEST(ScanLines, LeavesShapesWithCurvesToTheToolkit)
{
    const juce::Rectangle<int> clip {0, 0, 100, 100};
    juce::Path quad;
    quad.startNewSubPath(1, 1);
    quad.quadraticTo(50, 90, 90, 2);
    juce::EdgeTable table(clip);
    const auto before = scan_coverage(table);
    EXPECT_FALSE(scan_lines_into(table, quad, {}));
    EXPECT_FALSE(scan_lines_into(table, scan_cord_curve(5, 5, 80, 90), {}));
    // a curve after straight pieces: found once those are converted, and none of them is left behind
    juce::Path linesThenCurve;
    linesThenCurve.startNewSubPath(2, 3);
    linesThenCurve.lineTo(90, 40);
    linesThenCurve.lineTo(10, 95);
    linesThenCurve.quadraticTo(50, 50, 2, 3);
    EXPECT_FALSE(scan_lines_into(table, linesThenCurve, {}));
    EXPECT_EQ(scan_coverage(table), before);   // untouched: still the whole rectangle
    juce::EdgeTable empty(juce::Rectangle<int> {});
    EXPECT_FALSE(scan_lines_into(empty, clip, linesThenCurve, {}));
    EXPECT_TRUE(empty.getMaximumBounds().isEmpty());   // untouched: its bounds are not the clip's
    juce::Path straight;
    straight.startNewSubPath(40, 10);
    straight.lineTo(60, 80);
    straight.lineTo(20, 70);
    straight.closeSubPath();
    juce::EdgeTable next(clip);
    ASSERT_TRUE(scan_lines_into(next, straight, {}));
    EXPECT_EQ(scan_coverage(next), scan_coverage(juce::EdgeTable(clip, straight, {})));
}

}  // namespace
