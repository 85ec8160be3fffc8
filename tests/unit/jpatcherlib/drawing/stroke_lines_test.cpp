// Mitred strokes with butt ends: for each shape, thickness, transform and
// accuracy, the stroke has the toolkit stroker's points in its order, its
// bounds and its winding rule, so it fills the same pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "jpatcherlib/drawing/stroke_lines.h"

namespace {

// A path's elements, kind and points, in order.
std::vector<float> stroke_elements(const juce::Path& p)
{
    // Seven floats per element: its kind, then three points. An element with fewer points leaves
    // the rest at what the iterator already held, which is alike for two paths with the same
    // elements.
    std::vector<float> v;
    juce::Path::Iterator it(p);
    while (it.next()) {
        v.push_back((float)it.elementType);
        for (float f : {it.x1, it.y1, it.x2, it.y2, it.x3, it.y3})
            v.push_back(f);
    }
    return v;
}

// The expected result: the toolkit's own stroker with the same joins and ends, into a new path.
juce::Path stroke_by_toolkit(const juce::Path& src, float thickness, const juce::AffineTransform& t, float accuracy)
{
    juce::Path out;
    juce::PathStrokeType(thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createStrokedPath(out, src, t, accuracy);
    return out;
}

struct StrokeShape {
    std::string name;
    juce::Path path;
};

// The order of the first entries matters: the outlines at the end are made from entries 0, 2 and
// 4, so a shape inserted before them changes what those outlines are.
std::vector<StrokeShape> stroke_shapes()
{
    std::vector<StrokeShape> v;
    // Each shape is built in a path of its own, so no points or winding rule carry over to the
    // next.
    auto add = [&v](const char* name, auto build) {
        juce::Path p;
        build(p);
        v.push_back({name, p});
    };
    add("cord down", [](juce::Path& p) {
        p.startNewSubPath(20.5f, 20.5f);
        p.cubicTo(20.5f, 50.5f, 150.5f, 150.5f, 150.5f, 180.5f);
    });
    add("cord up", [](juce::Path& p) {
        p.startNewSubPath(20.5f, 180.5f);
        p.cubicTo(34.5f, 180.5f, 136.5f, 30.5f, 150.5f, 30.5f);
    });
    add("long level cord", [](juce::Path& p) {
        p.startNewSubPath(1450.5f, 32.5f);
        p.cubicTo(1450.5f, 42.5f, 10.5f, 30.5f, 10.5f, 40.5f);
    });
    add("straight cord", [](juce::Path& p) {
        p.startNewSubPath(60.5f, 20.5f);
        p.lineTo(60.5f, 180.5f);
    });
    add("rounded corners", [](juce::Path& p) {
        juce::Path corners;
        corners.startNewSubPath(20, 20);
        corners.lineTo(25, 100);
        corners.lineTo(160, 100);
        corners.lineTo(150, 180);
        p = corners.createPathWithRoundedCorners(15);
    });
    // The first turn nearly doubles back, from a line going right to one going left and only
    // slightly down, so a full mitre there would reach very far.
    add("sharp turns past the mitre limit", [](juce::Path& p) {
        p.startNewSubPath(10, 10);
        p.lineTo(200, 12);
        p.lineTo(10, 14);
        p.lineTo(190, 60);
    });
    add("turns of every sharpness about the mitre limit", [](juce::Path& p) {
        // turns of 140 to 175 degrees: the mitre limit (three thicknesses
        // beyond the side's end) falls between two of them at each thickness
        float x = 10, y = 10, heading = 0;
        p.startNewSubPath(x, y);
        for (int i = 0; i < 140; ++i) {
            x += 40 * std::cos(heading);
            y += 40 * std::sin(heading);
            p.lineTo(x, y);
            // Turns alternate sides, which makes a zigzag rather than a spiral. The first is 140
            // degrees, the next 140.25 the other way, and the last 140 + 139 * 0.25 = 174.75.
            heading += (i % 2 ? 1.0f : -1.0f) * juce::degreesToRadians(140.0f + 0.25f * (float)i);
        }
    });
    // Exact half turns: the two pieces lie on one line with opposite directions, so their sides
    // are parallel and have no crossing point for a mitre. It happens once along x and once along
    // y.
    add("reversal along a line", [](juce::Path& p) {
        p.startNewSubPath(10, 50);
        p.lineTo(100, 50);
        p.lineTo(40, 50);
        p.lineTo(40, 120);
        p.lineTo(40, 60);
        p.lineTo(90, 60);
    });
    // Repeated points make pieces of no length, which have no direction to offset from. The step
    // from 50 to 50.00001 is still distinct as a float, so it is a very short piece rather than a
    // repeat.
    add("collinear and repeated points", [](juce::Path& p) {
        p.startNewSubPath(5, 5);
        p.lineTo(5, 5);
        p.lineTo(50, 50);
        p.lineTo(50.00001f, 50.00001f);
        p.lineTo(95, 95);
        p.lineTo(95, 95);
    });
    add("closed triangle", [](juce::Path& p) {
        p.startNewSubPath(10, 10);
        p.lineTo(120, 30);
        p.lineTo(40, 140);
        p.closeSubPath();
    });
    // The last line already returns to the start, so the close has no gap to bridge, unlike in the
    // triangle above.
    add("closed at its start", [](juce::Path& p) {
        p.startNewSubPath(10, 10);
        p.lineTo(120, 10);
        p.lineTo(120, 90);
        p.lineTo(10, 10);
        p.closeSubPath();
    });
    add("two shapes", [](juce::Path& p) {
        p.startNewSubPath(10, 10);
        p.lineTo(60, 70);
        p.startNewSubPath(80, 10);
        p.lineTo(140, 15);
        p.lineTo(150, 90);
        p.closeSubPath();
        // A subpath with a start but no piece, left at the very end where the stroker finishes its
        // last shape.
        p.startNewSubPath(3, 3);   // a move alone
    });
    // Closing a single piece runs back over it, so both joins are half turns.
    add("one piece and a close", [](juce::Path& p) {
        p.startNewSubPath(10, 10);
        p.lineTo(70, 40);
        p.closeSubPath();
    });
    add("empty", [](juce::Path&) {});
    // curves of every kind, closed and open, cut into pieces the same way
    add("ellipse and rounded rectangle", [](juce::Path& p) {
        p.addEllipse(10, 20, 130, 70);
        p.addRoundedRectangle(30, 100, 120, 80, 18);
    });
    add("quadratic curves", [](juce::Path& p) {
        p.startNewSubPath(10, 150);
        p.quadraticTo(60, 10, 110, 150);
        p.quadraticTo(130, 190, 170, 40);
        p.lineTo(175, 45);
    });
    add("curves going on after a close", [](juce::Path& p) {
        p.startNewSubPath(20, 20);
        p.lineTo(120, 25);
        p.lineTo(90, 110);
        p.closeSubPath();   // back to the start with a piece, then on from there
        p.cubicTo(40, 160, 150, 160, 170, 60);
        p.startNewSubPath(60, 60);
        p.quadraticTo(100, 20, 60, 60);
        p.closeSubPath();   // already at the start: no piece
        p.quadraticTo(10, 120, 80, 170);
    });
    add("curves with no length or bend", [](juce::Path& p) {
        p.startNewSubPath(40, 40);
        // All four points coincide, so the curve has no length. The next one has its control point
        // on its start, and the last has evenly spaced points on one line, so it does not bend.
        p.cubicTo(40, 40, 40, 40, 40, 40);
        p.quadraticTo(40, 40, 90, 40);
        p.cubicTo(100, 50, 110, 60, 120, 70);
    });
    // The ends are six million units apart. At that size neighbouring floats differ by 0.25, so a
    // different order of arithmetic while cutting the curve would show in the points.
    add("curve with ends far apart", [](juce::Path& p) {
        p.startNewSubPath(-3.0e6f, 7.5f);
        p.cubicTo(1.0e6f, -2.0e6f, 2.0e-3f, 4.0e6f, 3.0e6f, 0.25f);
    });
    // the shapes a cord strokes again: its outline
    const juce::Path outlineOfCord = stroke_by_toolkit(v[0].path, 2, {}, 4);
    v.push_back({"cord outline", outlineOfCord});
    // Indexes refer to the order of the add calls above: 2 is the long level cord and 4, below,
    // the rounded corners. These outlines are closed shapes of many short pieces, a harder input
    // than the cords themselves.
    v.push_back({"long cord outline", stroke_by_toolkit(v[2].path, 2, {}, 4)});
    v.push_back({"rounded corners outline", stroke_by_toolkit(v[4].path, 3, {}, 4)});
    return v;
}

// One way to stroke every shape. The accuracy is passed on its own and is not worked out from the
// transform, so a scaled row has to state the one it wants.
struct StrokeWay {
    float thickness;
    juce::AffineTransform transform;
    float accuracy;
};

// The last row's thickness is tiny but above zero, so it still has to make a real stroke; zero and
// below are tested separately.
const StrokeWay kStrokeWays[] = {
    {2, {}, 4},
    {0.5f, {}, 1},
    {0.5f, juce::AffineTransform::scale(1.5f), 1.5f},
    {7.5f, juce::AffineTransform::translation(0.375f, 13.6f), 4},
    {1, juce::AffineTransform::rotation(0.4f).scaled(2.0f), 2},
    {0.0001f, {}, 4},
};

TEST(StrokeLines, MakesTheToolkitsStrokeForEveryShapeAndWay)
{
    // Every shape meets every way, and the label made below names the shape and thickness of a
    // failing pair.
    for (const StrokeShape& s : stroke_shapes()) {
        for (const StrokeWay& w : kStrokeWays) {
            const juce::Path expected = stroke_by_toolkit(s.path, w.thickness, w.transform, w.accuracy);
            juce::Path got;
            // The destination starts with the other winding rule and a stray line, so a stroke
            // that only appended, or left the rule alone, would not match.
            got.setUsingNonZeroWinding(false);
            got.lineTo(1, 2);   // left over: replaced
            stroke_mitered_butt(got, s.path, w.thickness, w.transform, w.accuracy);
            const std::string where = s.name + " at " + std::to_string(w.thickness);
            // Floats are compared exactly, without a tolerance: the arithmetic must give the
            // toolkit's very values, not just close ones.
            EXPECT_EQ(stroke_elements(got), stroke_elements(expected)) << where;
            EXPECT_EQ(got.getBounds(), expected.getBounds()) << where;
            EXPECT_EQ(got.isUsingNonZeroWinding(), expected.isUsingNonZeroWinding()) << where;
            // and in place, as the toolkit allows
            juce::Path inPlace = s.path;
            // Source and destination are the same object here, so the source must not be cleared
            // or overwritten before it has been read.
            stroke_mitered_butt(inPlace, inPlace, w.thickness, w.transform, w.accuracy);
            EXPECT_EQ(stroke_elements(inPlace), stroke_elements(expected)) << where << " in place";
            EXPECT_EQ(inPlace.getBounds(), expected.getBounds()) << where << " in place";
        }
    }
}

// No thickness: an empty stroke, the destination's winding rule kept.
TEST(StrokeLines, NoThicknessLeavesAnEmptyPath)
{
    juce::Path src;
    src.startNewSubPath(1, 1);
    src.lineTo(50, 60);
    // Zero and a negative thickness take the same path.
    for (float thickness : {0.0f, -2.0f}) {
        // Both start with the same leftover line and, below, the same even-odd rule, so whatever
        // is cleared or kept shows equally in each.
        juce::Path got, expected;
        got.lineTo(4, 4);
        expected.lineTo(4, 4);
        got.setUsingNonZeroWinding(false);
        expected.setUsingNonZeroWinding(false);
        stroke_mitered_butt(got, src, thickness, {}, 4);
        juce::PathStrokeType(thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
            .createStrokedPath(expected, src, {}, 4);
        // Checked on its own as well, because the comparison below would also pass if both paths
        // had kept their leftover line.
        EXPECT_TRUE(got.isEmpty());
        EXPECT_EQ(stroke_elements(got), stroke_elements(expected));
        EXPECT_EQ(got.isUsingNonZeroWinding(), expected.isUsingNonZeroWinding());
    }
}

}  // namespace
