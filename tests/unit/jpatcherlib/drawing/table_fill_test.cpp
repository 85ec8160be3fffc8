// Filling edge tables into the software renderer: for every shape (cord
// outlines and edges, steep and shallow, overlapping, even-odd, partly
// outside the picture, random polygons), colour (opaque, translucent, nearly
// clear), picture (ARGB, RGB) and background, a table filled directly gives
// the bytes the toolkit's own fill of the shape gives; and so do fills cut by
// the clip or in a fill other than a colour, which go through the toolkit.
#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "jpatcherlib/drawing/scan_lines.h"
#include "jpatcherlib/drawing/stroke_lines.h"
#include "jpatcherlib/drawing/table_fill.h"
#include "jpatcherlib/drawing/toolkit_access.h"

namespace {

constexpr int kWidth = 300, kHeight = 200;

juce::Path fill_cord(float x1, float y1, float x2, float y2)
{
    juce::Path p;
    p.startNewSubPath(x1, y1);
    p.cubicTo(x1, y1 + 30, x2, y2 - 30, x2, y2);
    return p;
}

juce::Path fill_stroked(const juce::Path& src, float width)
{
    juce::Path out;
    stroke_mitered_butt(out, src, width, {}, 4.0f);
    return out;
}

struct FillShape {
    std::string name;
    juce::Path path;
};

// A random polygon over and around the picture, in either winding rule.
juce::Path random_polygon(std::mt19937& rng)
{
    std::uniform_real_distribution<float> x(-40.0f, kWidth + 40.0f), y(-40.0f, kHeight + 40.0f);
    juce::Path p;
    const int n = 3 + (int)(rng() % 10);
    p.startNewSubPath(x(rng), y(rng));
    for (int i = 1; i < n; ++i)
        p.lineTo(x(rng), y(rng));
    p.closeSubPath();
    p.setUsingNonZeroWinding(rng() % 2 == 0);
    return p;
}

std::vector<FillShape> fill_shapes()
{
    std::vector<FillShape> v;
    const juce::Path down = fill_cord(20.5f, 20.5f, 150.5f, 180.5f);
    const juce::Path up = fill_cord(20.5f, 180.5f, 280.5f, 30.5f);
    juce::Path level;   // nearly level: many short pieces per row, long runs
    level.startNewSubPath(3.25f, 50.0f);
    level.lineTo(290.75f, 54.5f);
    juce::Path steep;   // one or two pixels per row
    steep.startNewSubPath(100.3f, 2.5f);
    steep.lineTo(104.9f, 197.0f);
    v.push_back({"cord outline down", fill_stroked(down, 2)});
    v.push_back({"cord outline up", fill_stroked(up, 2)});
    v.push_back({"cord edge down", fill_stroked(fill_stroked(down, 2), 0.5f)});
    v.push_back({"cord edge up", fill_stroked(fill_stroked(up, 2), 0.5f)});
    v.push_back({"shallow outline", fill_stroked(level, 2)});
    v.push_back({"shallow edge", fill_stroked(fill_stroked(level, 2), 0.5f)});
    v.push_back({"steep outline", fill_stroked(steep, 2)});
    v.push_back({"steep edge", fill_stroked(fill_stroked(steep, 2), 0.5f)});
    v.push_back({"thick cord", fill_stroked(down, 9.5f)});
    // a cord running off the picture on every side
    v.push_back({"partly outside", fill_stroked(fill_cord(-30.5f, -20.5f, 340.25f, 230.75f), 3)});
    juce::Path overlap;   // two bars crossing, and a box over both
    overlap.addRectangle(10.3f, 40.6f, 250.2f, 30.7f);
    overlap.addRectangle(60.8f, 5.1f, 20.4f, 180.3f);
    overlap.addEllipse(40.5f, 20.5f, 120.25f, 90.5f);
    overlap.setUsingNonZeroWinding(true);
    v.push_back({"overlapping, non-zero", overlap});
    overlap.setUsingNonZeroWinding(false);
    v.push_back({"overlapping, even-odd", overlap});
    juce::Path whole;   // whole pixels: full runs and no partial ones
    whole.addRectangle(30, 30, 200, 100);
    v.push_back({"whole pixels", whole});
    juce::Path sliver;   // pieces within one pixel, levels accumulated
    sliver.startNewSubPath(10.1f, 10.1f);
    sliver.lineTo(10.3f, 180.9f);
    sliver.lineTo(10.6f, 10.2f);
    sliver.closeSubPath();
    v.push_back({"sliver", sliver});
    std::mt19937 rng(20261216);
    for (int i = 0; i < 12; ++i)
        v.push_back({"random polygon " + std::to_string(i), random_polygon(rng)});
    return v;
}

// A background of varied pixels: opaque, translucent and clear patches.
void paint_background(juce::Image& im)
{
    juce::Graphics g(im);
    g.fillAll(juce::Colour(0xffe8e4d8));
    g.setColour(juce::Colour(0xff303a44));
    g.fillRect(40, 0, 30, kHeight);
    g.setColour(juce::Colour(0x8020c060));
    g.fillRect(0, 90, kWidth, 25);
    if (im.getFormat() == juce::Image::ARGB)
        im.clear({200, 0, 60, kHeight});
}

// The picture's bytes, row by row.
std::vector<juce::uint8> bytes_of(const juce::Image& im)
{
    const juce::Image::BitmapData d(im, juce::Image::BitmapData::readOnly);
    std::vector<juce::uint8> out;
    for (int y = 0; y < d.height; ++y)
        out.insert(out.end(), d.getLinePointer(y), d.getLinePointer(y) + d.width * d.pixelStride);
    return out;
}

// How a test sets up the graphics before a fill.
using Setup = void (*)(juce::Graphics&);

// The shape filled twice (in colour, then in second moved a little: the
// second over the first's edges): by
// the toolkit, or from tables made by the toolkit or by scan_lines_into
// within the clip's bounds and filled through fill_edge_table.
enum class Through { toolkit, toolkitTable, scannedTable };

juce::Image fill_case(const juce::Path& shape, juce::Image::PixelFormat format, juce::Colour colour, juce::Colour second,
                      Setup setup, Through through)
{
    juce::Image im(format, kWidth, kHeight, true);
    paint_background(im);
    juce::Graphics g(im);
    if (setup)
        setup(g);
    const juce::AffineTransform moves[2] = {{}, juce::AffineTransform::translation(3.375f, 1.625f)};
    for (int pass = 0; pass < 2; ++pass) {
        g.setColour(pass == 0 ? colour : second);
        if (through == Through::toolkit) {
            g.fillPath(shape, moves[pass]);
            continue;
        }
        auto* st = qor::drawing::software_renderer_state(g);
        EXPECT_NE(st, nullptr);
        if (st == nullptr || g.isClipEmpty())
            continue;
        const juce::AffineTransform t = st->transform.getTransformWith(moves[pass]);
        const juce::Rectangle<int> clip = st->clip->getClipBounds();
        if (through == Through::toolkitTable) {
            qor::drawing::fill_edge_table(*st, juce::EdgeTable(clip, shape, t));
        } else {
            // (a shape with curves is left to the toolkit's conversion, as the cords leave it)
            juce::EdgeTable table {juce::Rectangle<int>()};
            if (!scan_lines_into(table, clip, shape, t))
                table = juce::EdgeTable(clip, shape, t);
            qor::drawing::fill_edge_table(*st, table);
        }
    }
    return im;
}

struct FillColours {
    const char* name;
    juce::Colour first, second;
};

const FillColours kColours[] = {
    {"opaque", juce::Colour(0xff202428), juce::Colour(0xffc0d0e0)},
    {"translucent", juce::Colour(0x80ff4020), juce::Colour(0xc01060f0)},
    {"nearly clear and nearly opaque", juce::Colour(0x01ffffff), juce::Colour(0xfe808080)},
    {"clear and grey", juce::Colour(0x00123456), juce::Colour(0xff7f7f7f)},
};

TEST(TableFill, FillsTheToolkitsPixelsForEveryShapeColourAndPicture)
{
    for (const FillShape& s : fill_shapes())
        for (const FillColours& c : kColours)
            for (const auto format : {juce::Image::ARGB, juce::Image::RGB}) {
                const std::string what = s.name + ", " + c.name + (format == juce::Image::ARGB ? ", argb" : ", rgb");
                const auto expected = bytes_of(fill_case(s.path, format, c.first, c.second, nullptr, Through::toolkit));
                EXPECT_EQ(bytes_of(fill_case(s.path, format, c.first, c.second, nullptr, Through::toolkitTable)),
                          expected)
                    << what << ", the toolkit's table";
                EXPECT_EQ(bytes_of(fill_case(s.path, format, c.first, c.second, nullptr, Through::scannedTable)),
                          expected)
                    << what << ", a scanned table";
            }
}

// A cord as the default paint draws it (its outline in the cord's colour, the
// outline's edge in a contrasting one) at every angle, sub-pixel offset,
// colour and alpha: filled from scanned tables through fill_edge_table, the
// bytes of the toolkit's fill of the same shapes. Straight cords of 12 angles
// round the circle (level, steep and the diagonals between) and a curved one.
struct CordColours {
    const char* name;
    juce::uint32 cord, edge;
};

const CordColours kCordColours[] = {
    {"dark, opaque", 0xff303030u, 0xffa0a0a0u},
    {"saturated, opaque", 0xffe02010u, 0xff10e020u},
    {"translucent", 0xb04080c0u, 0x60ffffffu},
    {"faint", 0x10ffc000u, 0x03000000u},
    {"half, grey edge", 0x80808080u, 0xfe7f7f7fu},
};

TEST(TableFill, CordsAtEveryAngleAndOffsetGiveTheToolkitsPixels)
{
    const float subpixel[][2] = {{0, 0}, {0.25f, 0.5f}, {0.5f, 0.125f}, {0.875f, 0.75f}, {0.0625f, 0.9375f}};
    std::vector<std::pair<std::string, juce::Path>> cords;
    for (int a = 0; a < 12; ++a) {
        const float angle = static_cast<float>(a) * juce::MathConstants<float>::twoPi / 12.0f + 0.05f;
        juce::Path p;
        p.startNewSubPath(150, 100);
        p.lineTo(150 + 120 * std::cos(angle), 100 + 85 * std::sin(angle));
        cords.emplace_back("angle " + std::to_string(a * 30), p);
    }
    cords.emplace_back("curve", fill_cord(30.5f, 20.5f, 260.5f, 170.5f));
    for (const auto& [name, path] : cords)
        for (const auto& off : subpixel)
            for (const CordColours& c : kCordColours) {
                const juce::AffineTransform t = juce::AffineTransform::translation(off[0], off[1]);
                const juce::Path outline = fill_stroked(path, 2);
                const juce::Path edge = fill_stroked(outline, 0.5f);
                juce::Image expected(juce::Image::ARGB, kWidth, kHeight, true), got(juce::Image::ARGB, kWidth, kHeight, true);
                paint_background(expected);
                paint_background(got);
                {
                    juce::Graphics g(expected);
                    g.setColour(juce::Colour(c.cord));
                    g.fillPath(outline, t);
                    g.setColour(juce::Colour(c.edge));
                    g.fillPath(edge, t);
                }
                {
                    juce::Graphics g(got);
                    auto* st = qor::drawing::software_renderer_state(g);
                    ASSERT_NE(st, nullptr);
                    const juce::Rectangle<int> clip = st->clip->getClipBounds();
                    for (const auto& [shape, colour] : {std::pair(&outline, c.cord), std::pair(&edge, c.edge)}) {
                        g.setColour(juce::Colour(colour));
                        juce::EdgeTable table {juce::Rectangle<int>()};
                        if (!scan_lines_into(table, clip, *shape, t))
                            table = juce::EdgeTable(clip, *shape, t);
                        qor::drawing::fill_edge_table(*st, table);
                    }
                }
                EXPECT_EQ(bytes_of(got), bytes_of(expected))
                    << name << " at +" << off[0] << ",+" << off[1] << ", " << c.name;
            }
}

// A table filled as moved by whole pixels gives the bytes of a moved copy's
// fill, whether it is filled directly or by the toolkit (an RGB picture, a
// clip of two rectangles), and is left as it was.
TEST(TableFill, AMovedFillIsTheFillOfAMovedCopy)
{
    const juce::Path shape = fill_stroked(fill_stroked(fill_cord(20.5f, 20.5f, 150.5f, 120.5f), 2), 0.5f);
    const int moves[][2] = {{0, 0}, {7, 3}, {-9, 41}, {113, -12}};
    for (const auto format : {juce::Image::ARGB, juce::Image::RGB})
        for (const bool cut : {false, true})
            for (const auto& mv : moves) {
                juce::Image expected(format, kWidth, kHeight, true), got(format, kWidth, kHeight, true);
                juce::EdgeTable table(juce::Rectangle<int>(0, 0, kWidth, kHeight), shape, {});
                table.optimiseTable();
                const juce::Rectangle<int> before = table.getMaximumBounds();
                for (juce::Image* im : {&expected, &got}) {
                    paint_background(*im);
                    juce::Graphics g(*im);
                    if (cut) {
                        juce::RectangleList<int> two;
                        two.add({0, 0, kWidth, 60});
                        two.add({0, 80, kWidth, kHeight - 80});
                        g.reduceClipRegion(two);
                    }
                    g.setColour(juce::Colour(0xc0205080));
                    auto* st = qor::drawing::software_renderer_state(g);
                    ASSERT_NE(st, nullptr);
                    if (im == &expected) {
                        juce::EdgeTable copy(table);
                        copy.translate(static_cast<float>(mv[0]), mv[1]);
                        qor::drawing::fill_edge_table(*st, copy);
                    } else {
                        qor::drawing::fill_edge_table_moved(*st, table, mv[0], mv[1]);
                    }
                }
                const std::string what = std::string(format == juce::Image::ARGB ? "argb" : "rgb") +
                                         (cut ? ", cut" : "") + ", by " + std::to_string(mv[0]) + "," +
                                         std::to_string(mv[1]);
                EXPECT_EQ(bytes_of(got), bytes_of(expected)) << what;
                EXPECT_EQ(table.getMaximumBounds(), before) << what;
            }
}

// A table made at the origin, filled moved and cut to an area that cuts it on
// every side in turn: the bytes of the moved shape scanned within the area
// and filled; and nothing drawn (false) where the fill would not go straight
// into the picture.
TEST(TableFill, ACutFillIsTheFillOfTheShapeScannedWithinTheArea)
{
    const juce::Path shape = fill_stroked(fill_stroked(fill_cord(10.25f, 10.5f, 120.75f, 90.5f), 2), 0.5f);
    juce::EdgeTable table(juce::Rectangle<int>(0, 0, kWidth, kHeight), shape, {});
    table.optimiseTable();
    struct CutCase {
        const char* name;
        int dx, dy;
        juce::Rectangle<int> area;
    };
    const CutCase cases[] = {
        {"left", 40, 30, {90, 0, 200, 200}},    {"right", 40, 30, {0, 0, 110, 200}},
        {"top", 40, 30, {0, 80, 300, 120}},     {"bottom", 40, 30, {0, 0, 300, 70}},
        {"all sides", 33, 27, {60, 50, 70, 40}}, {"a sliver", 12, 9, {70, 0, 1, 200}},
        {"beyond it", 0, 0, {250, 150, 40, 40}},
    };
    for (const CutCase& c : cases) {
        juce::Image expected(juce::Image::ARGB, kWidth, kHeight, true), got(juce::Image::ARGB, kWidth, kHeight, true);
        for (juce::Image* im : {&expected, &got}) {
            paint_background(*im);
            juce::Graphics g(*im);
            g.setColour(juce::Colour(0xd0a03010));
            auto* st = qor::drawing::software_renderer_state(g);
            ASSERT_NE(st, nullptr);
            if (im == &expected) {
                const juce::EdgeTable scanned(c.area, shape,
                                              juce::AffineTransform::translation((float)c.dx, (float)c.dy));
                qor::drawing::fill_edge_table(*st, scanned);
            } else {
                EXPECT_TRUE(qor::drawing::fill_edge_table_cut(*st, table, c.dx, c.dy, c.area)) << c.name;
            }
        }
        EXPECT_EQ(bytes_of(got), bytes_of(expected)) << c.name;
    }
    juce::Image rgb(juce::Image::RGB, kWidth, kHeight, true);
    juce::Graphics g(rgb);
    g.setColour(juce::Colours::red);
    EXPECT_FALSE(qor::drawing::fill_edge_table_cut(*qor::drawing::software_renderer_state(g), table, 5, 5,
                                                   {0, 0, 100, 100}));
    EXPECT_EQ(rgb.getPixelAt(20, 20), juce::Colour(0xff000000)) << "an RGB picture is left to the caller";
}

// Clips and fills that the direct fill leaves to the toolkit, and a moved or
// faded context, which it fills.
struct FillSetup {
    const char* name;
    Setup setup;
};

const FillSetup kSetups[] = {
    {"one rectangle cutting the shape", [](juce::Graphics& g) { g.reduceClipRegion(37, 21, 151, 97); }},
    {"several rectangles",
     [](juce::Graphics& g) {
         juce::RectangleList<int> r;
         r.add({0, 0, 120, 200});
         r.add({150, 30, 100, 60});
         g.reduceClipRegion(r);
     }},
    {"moved by whole and part pixels", [](juce::Graphics& g) { g.addTransform(juce::AffineTransform::translation(7, -3.5f)); }},
    {"zoomed", [](juce::Graphics& g) { g.addTransform(juce::AffineTransform::scale(1.5f)); }},
    {"faded", [](juce::Graphics& g) { g.setOpacity(0.6f); }},
    {"clipped away", [](juce::Graphics& g) { g.reduceClipRegion(-20, -20, 5, 5); }},
};

TEST(TableFill, ClipsTransformsAndOpacityGiveTheToolkitsPixels)
{
    const std::vector<FillShape> shapes = fill_shapes();
    for (const FillSetup& su : kSetups)
        for (const size_t i : {size_t {0}, size_t {3}, size_t {9}, size_t {11}, size_t {16}})
            for (const auto format : {juce::Image::ARGB, juce::Image::RGB}) {
                const FillShape& s = shapes[i];
                const FillColours& c = kColours[i % 3];
                const auto expected = bytes_of(fill_case(s.path, format, c.first, c.second, su.setup, Through::toolkit));
                EXPECT_EQ(bytes_of(fill_case(s.path, format, c.first, c.second, su.setup, Through::scannedTable)),
                          expected)
                    << su.name << ", " << s.name << (format == juce::Image::ARGB ? ", argb" : ", rgb");
            }
}

// A fill other than a colour: through the toolkit's fill of the shape.
TEST(TableFill, AGradientGivesTheToolkitsPixels)
{
    const juce::Path shape = fill_shapes()[8].path;
    auto draw = [&](bool direct) {
        juce::Image im(juce::Image::ARGB, kWidth, kHeight, true);
        paint_background(im);
        juce::Graphics g(im);
        g.setGradientFill(juce::ColourGradient(juce::Colours::red, 0, 0, juce::Colour(0x400000ff), 300, 200, false));
        if (!direct) {
            g.fillPath(shape);
            return bytes_of(im);
        }
        auto* st = qor::drawing::software_renderer_state(g);
        qor::drawing::fill_edge_table(*st, juce::EdgeTable(st->clip->getClipBounds(), shape, st->transform.getTransformWith({})));
        return bytes_of(im);
    };
    EXPECT_EQ(draw(true), draw(false));
}

// A table of every level and random rows, written directly: rows 0 .. 255
// each hold a single pixel, a pixel and a run of 3 at the row's level, then
// a full pixel; the rows below hold random points (pieces within one pixel,
// runs, levels 0 .. 255).
juce::EdgeTable level_table()
{
    juce::EdgeTable table(juce::Rectangle<int>(0, 0, 16, 512));
    int* rows = qor::drawing::edge_table_rows(table).getData();
    const int stride = qor::drawing::edge_table_stride(table);
    std::mt19937 rng(7);
    for (int y = 0; y < 512; ++y) {
        int* line = rows + y * stride;
        std::vector<int> points;
        if (y < 256) {
            points = {0, y, 256, y, 1280, 255, 1536, 0};
        } else {
            const int n = 2 + (int)(rng() % 15);
            std::vector<int> xs;
            for (int i = 0; i < n; ++i)
                xs.push_back((int)(rng() % (16 * 256)));
            std::sort(xs.begin(), xs.end());
            for (int i = 0; i < n; ++i) {
                points.push_back(xs[(size_t)i]);
                points.push_back(i + 1 == n ? 0 : (int)(rng() % 256));
            }
        }
        line[0] = (int)points.size() / 2;
        std::copy(points.begin(), points.end(), line + 1);
    }
    return table;
}

// Every level and colour alpha against the toolkit's own filler, over
// backgrounds of every alpha (premultiplied, and some components above their
// alpha: the clamps and roundings of both blends).
TEST(TableFill, EveryLevelBlendsAsTheToolkitsFiller)
{
    const juce::EdgeTable table = level_table();
    for (const juce::uint32 argb : {0xff000000u, 0xff204060u, 0xffffffffu, 0x80402010u, 0x01010101u, 0x00000000u,
                                    0xfefefefeu})
        for (int bg = 0; bg < 256; bg += 15) {
            juce::Image got(juce::Image::ARGB, 16, 512, false), expected(juce::Image::ARGB, 16, 512, false);
            for (juce::Image* im : {&got, &expected}) {
                juce::Image::BitmapData d(*im, juce::Image::BitmapData::readWrite);
                for (int y = 0; y < d.height; ++y)
                    for (int x = 0; x < d.width; ++x) {
                        const juce::uint32 a = (juce::uint32)bg, c = (juce::uint32)((x * 37 + y) % (bg + 1));
                        const juce::uint32 v = (a << 24) | (c << 16) | (((c * 3) % (a + 1)) << 8) | (x == 5 ? 0xffu : c);
                        std::memcpy(d.getPixelPointer(x, y), &v, 4);
                    }
            }
            const juce::PixelARGB colour(juce::Colour(argb).getPixelARGB());
            {
                const juce::Image::BitmapData d(got, juce::Image::BitmapData::readWrite);
                qor::drawing::fill_table_argb(table, d, colour);
            }
            {
                const juce::Image::BitmapData d(expected, juce::Image::BitmapData::readWrite);
                juce::RenderingHelpers::EdgeTableFillers::SolidColour<juce::PixelARGB, false> r(d, colour);
                table.iterate(r);
            }
            EXPECT_EQ(bytes_of(got), bytes_of(expected)) << std::hex << argb << std::dec << " over alpha " << bg;
        }
}

}  // namespace

// Fills through stamps, in a sequence that reuses and defeats them: every
// fill gives the bytes of the toolkit's own fill of the table moved (cut:
// of the cut walk without stamps), and a fill copies rows only where the rows
// hold what an earlier fill of the same colour, cut alike, found there.
TEST(TableFill, FillsThroughStampsGiveTheToolkitsBytes)
{
    const juce::Path cord = fill_cord(10.25f, 10.5f, 120.75f, 90.5f);
    juce::Path shallow;
    shallow.startNewSubPath(3.25f, 50.0f);
    shallow.lineTo(150.75f, 54.5f);
    juce::Path ring;
    ring.addEllipse(5.5f, 5.25f, 90.5f, 60.75f);
    ring.addEllipse(20.5f, 15.5f, 50.25f, 30.5f);
    ring.setUsingNonZeroWinding(false);
    const FillShape shapes[] = {
        {"cord outline", fill_stroked(cord, 2)},
        {"cord edge", fill_stroked(fill_stroked(cord, 2), 0.5f)},
        {"shallow outline", fill_stroked(shallow, 2)},
        {"ring", ring},
    };
    enum Background { light, dark, dotted, varied, kept };
    constexpr juce::uint32 kRed = 0xffc02010, kBlue = 0x80103090, kFaint = 0x08402040;
    struct StampStep {
        const char* name;
        int dx, dy;
        juce::Rectangle<int> cut;   // empty: not cut
        juce::uint32 colour;
        Background background;
        int copies;   // 1: some rows copied, 0: none, -1: either
    };
    const StampStep steps[] = {
        {"first", 10, 5, {}, kRed, light, 0},
        {"moved", 60, 40, {}, kRed, light, 1},
        {"another colour", 60, 40, {}, kBlue, light, 0},
        {"that colour moved", 20, 30, {}, kBlue, light, 1},
        {"another background", 20, 10, {}, kRed, dark, 0},
        {"a dot on the background", 25, 12, {}, kRed, dotted, 1},
        {"a varied background", 30, 30, {}, kRed, varied, -1},
        {"a nearly clear colour", 40, 20, {}, kFaint, light, 0},
        {"cut", 30, 20, {50, 40, 100, 60}, kRed, light, 0},
        {"cut alike, moved", 70, 60, {90, 80, 100, 60}, kRed, light, 1},
        {"cut otherwise", 70, 60, {100, 80, 80, 60}, kRed, light, 0},
        {"over itself, in another colour", 71, 61, {101, 81, 80, 60}, kBlue, kept, 0},
        {"the pair again: the first", 10, 20, {40, 40, 80, 60}, kRed, light, 1},
        {"the pair again: the second", 11, 21, {41, 41, 80, 60}, kBlue, kept, 1},
        {"uncut over a cut fill", 12, 22, {}, kRed, kept, -1},
    };
    for (const FillShape& shape : shapes) {
        // as cords' tables: the shape's own pixels and one more on each side
        juce::EdgeTable table(shape.path.getBounds().getSmallestIntegerContainer().expanded(1), shape.path, {});
        table.optimiseTable();
        qor::drawing::TableStamps stamps;
        juce::Image expected(juce::Image::ARGB, kWidth, kHeight, true), got(juce::Image::ARGB, kWidth, kHeight, true);
        for (const StampStep& step : steps) {
            const std::string what = shape.name + ", " + step.name;
            for (juce::Image* im : {&expected, &got}) {
                juce::Graphics g(*im);
                if (step.background == light || step.background == dotted)
                    g.fillAll(juce::Colour(0xffe8e4d8));
                else if (step.background == dark)
                    g.fillAll(juce::Colour(0xff303a44));
                else if (step.background == varied)
                    paint_background(*im);
                if (step.background == dotted)   // on the shape, below its first row
                    for (int x = 0; x < kWidth; x += 3)
                        for (int y : {step.dy + 40, step.dy + 52})
                            im->setPixelAt(x, y, juce::Colour(0xff000000));
                g.setColour(juce::Colour(step.colour));
                auto* st = qor::drawing::software_renderer_state(g);
                ASSERT_NE(st, nullptr);
                const long before = stamps.copied();
                if (im == &expected) {
                    if (step.cut.isEmpty()) {
                        juce::EdgeTable copy(table);
                        copy.translate(static_cast<float>(step.dx), step.dy);
                        st->fillShape(new juce::RenderingHelpers::SoftwareRendererSavedState::EdgeTableRegionType(copy),
                                      false);
                    } else {
                        // the cut walk without stamps (its likeness to the
                        // toolkit's fill of the shape within the area is the test above)
                        g.reduceClipRegion(step.cut);
                        st = qor::drawing::software_renderer_state(g);
                        ASSERT_TRUE(qor::drawing::fill_edge_table_cut(*st, table, step.dx, step.dy, step.cut))
                            << what;
                    }
                } else if (step.cut.isEmpty()) {
                    qor::drawing::fill_edge_table_moved(*st, table, step.dx, step.dy, &stamps);
                } else {
                    g.reduceClipRegion(step.cut);
                    st = qor::drawing::software_renderer_state(g);
                    ASSERT_TRUE(qor::drawing::fill_edge_table_cut(*st, table, step.dx, step.dy, step.cut, &stamps))
                        << what;
                }
                if (im == &got && step.copies >= 0) {
                    EXPECT_EQ(stamps.copied() > before, step.copies == 1) << what;
                }
            }
            ASSERT_EQ(bytes_of(got), bytes_of(expected)) << what;
        }
        EXPECT_GT(stamps.bytes(), 0u) << shape.name;
        EXPECT_GE(qor::drawing::TableStamps::all_bytes(), stamps.bytes()) << shape.name;
        const size_t all = qor::drawing::TableStamps::all_bytes(), mine = stamps.bytes();
        stamps.clear();
        EXPECT_EQ(stamps.bytes(), 0u) << shape.name;
        EXPECT_EQ(qor::drawing::TableStamps::all_bytes(), all - mine) << shape.name;
    }
}

// A fill whose rows span more pixels than one stamp may keep is walked as
// without stamps, keeps nothing, and a later fill over the same pixels is
// walked again with the same bytes.
TEST(TableFill, AFillTooLargeToKeepIsWalkedAndKeepsNothing)
{
    constexpr int w = 600, h = 400;
    juce::Path block;
    block.addRoundedRectangle(20.5f, 20.25f, 520.0f, 340.5f, 9.0f);
    juce::EdgeTable table(block.getBounds().getSmallestIntegerContainer().expanded(1), block, {});
    table.optimiseTable();
    qor::drawing::TableStamps stamps;
    for (int pass = 0; pass < 2; ++pass) {
        juce::Image expected(juce::Image::ARGB, w, h, true), got(juce::Image::ARGB, w, h, true);
        for (juce::Image* im : {&expected, &got}) {
            juce::Graphics g(*im);
            g.fillAll(juce::Colour(0xffe8e4d8));
            g.setColour(juce::Colour(0xa0204080));
            auto* st = qor::drawing::software_renderer_state(g);
            ASSERT_NE(st, nullptr);
            qor::drawing::fill_edge_table_moved(*st, table, 7, 5, im == &got ? &stamps : nullptr);
        }
        EXPECT_EQ(bytes_of(got), bytes_of(expected)) << "pass " << pass;
        EXPECT_EQ(stamps.bytes(), 0u) << "pass " << pass;
        EXPECT_EQ(stamps.copied(), 0) << "pass " << pass;
    }
}
