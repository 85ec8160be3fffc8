// Drawing laid-out glyphs from recorded fills: every text, place, colour,
// clip and picture gives the pixels of the toolkit's own glyph drawing, and
// a glyph drawn again at the same offset within a pixel is replayed.
#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <vector>

#include "jpatcherlib/drawing/glyph_traces.h"

namespace {

// One drawing of a line of text: where, in what, through what.
struct GlyphCase {
    const char* name;
    float x, y;                    // the text's baseline start
    juce::Colour colour;
    juce::AffineTransform transform;   // handed to the draw
    juce::AffineTransform context;     // added to the context before
    std::vector<juce::Rectangle<int>> clip;   // none: the whole picture
    juce::Image::PixelFormat format;
    float height;
    bool underlined;
};

const juce::Colour kInk = juce::Colour(0xff202428);

std::vector<GlyphCase> glyph_cases()
{
    using A = juce::AffineTransform;
    const auto argb = juce::Image::ARGB, rgb = juce::Image::RGB;
    return {
        {"whole pixel", 10, 30, kInk, {}, {}, {}, argb, 12, false},
        {"fractions of a pixel", 10.37f, 30.6f, kInk, {}, {}, {}, argb, 12, false},
        {"left of the picture", -7.25f, 30, kInk, {}, {}, {}, argb, 12, false},
        {"moved by the draw", 3.5f, 20, kInk, A::translation(11.75f, 9.0f), {}, {}, argb, 12, false},
        {"moved context", 3.5f, 20, kInk, {}, A::translation(6, 17), {}, argb, 12, false},
        {"zoomed context", 3.5f, 20, kInk, {}, A::scale(1.5f), {}, argb, 12, false},
        {"scaled draw", 3.5f, 20, kInk, A::scale(1.25f), {}, {}, argb, 12, false},
        {"clip cuts glyphs", 10.4f, 30, kInk, {}, {}, {{0, 0, 40, 200}, {60, 25, 30, 4}}, argb, 12, false},
        {"clip of pieces", 10.4f, 30, kInk, {}, {}, {{0, 0, 50, 100}, {50, 0, 250, 100}}, argb, 12, false},
        {"one rectangle cuts rows", 10.4f, 30, kInk, {}, {}, {{0, 24, 300, 5}}, argb, 12, false},
        {"one rectangle cuts every side", 10.4f, 30, kInk, {}, {}, {{21, 23, 53, 6}}, argb, 12, false},
        {"one rectangle cuts large text", 4.1f, 60, kInk, {}, {}, {{13, 35, 101, 20}}, argb, 40, false},
        {"one rectangle cuts an opaque picture", 10.6f, 30, kInk, {}, {}, {{19, 22, 47, 9}}, rgb, 12, false},
        {"one rectangle cuts moved text", 3.5f, 20, kInk, A::translation(6.3f, 9.0f), A::translation(2, 3),
         {{17, 0, 66, 100}}, argb, 12, false},
        {"translucent", 10.2f, 30, kInk.withAlpha(0.5f), {}, {}, {}, argb, 12, false},
        {"light colour", 10.2f, 30, juce::Colours::lightyellow, {}, {}, {}, argb, 12, false},
        {"opaque picture", 10.6f, 30, kInk, {}, {}, {}, rgb, 12, false},
        {"large text", 4.1f, 60, kInk, {}, {}, {}, argb, 40, false},
        {"underlined", 10.4f, 30, kInk, {}, {}, {}, argb, 12, true},
    };
}

juce::Image draw_case(const GlyphCase& c, const juce::GlyphArrangement& ga, bool traced)
{
    juce::Image im(c.format, 300, 100, true);
    juce::Graphics g(im);
    g.fillAll(juce::Colour(0xffe8e4d8));
    if (!c.clip.empty()) {
        juce::RectangleList<int> clip;
        for (const auto& r : c.clip)
            clip.add(r);
        g.reduceClipRegion(clip);
    }
    g.addTransform(c.context);
    g.setColour(c.colour);
    // twice: the second pass replays what the first recorded
    for (int pass = 0; pass < 2; ++pass) {
        if (traced)
            qor::drawing::draw_glyphs(g, ga, c.transform);
        else
            ga.draw(g, c.transform);
    }
    return im;
}

bool same_pixels(const juce::Image& a, const juce::Image& b)
{
    if (a.getFormat() != b.getFormat() || a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y).getARGB() != b.getPixelAt(x, y).getARGB())
                return false;
    return true;
}

juce::GlyphArrangement line_of(const GlyphCase& c, const juce::String& text)
{
    juce::Font f(juce::Font::getDefaultSansSerifFontName(), c.height, c.underlined ? juce::Font::underlined : 0);
    juce::GlyphArrangement ga;
    ga.addLineOfText(f, text, c.x, c.y);
    return ga;
}

TEST(GlyphTraces, DrawsTheToolkitsPixelsForEveryPlaceColourClipAndPicture)
{
    for (const GlyphCase& c : glyph_cases()) {
        // repeated letters at several offsets, and a glyph-free space
        const juce::GlyphArrangement ga = line_of(c, "wbench_pass 1207 ssss mm");
        const juce::Image expected = draw_case(c, ga, false);
        const juce::Image got = draw_case(c, ga, true);
        EXPECT_TRUE(same_pixels(got, expected)) << c.name;
    }
}

// A clip of one rectangle whose sides cross the glyphs at every pixel of a
// stretch of text, in glyphs drawn whole before and not: the toolkit's pixels,
// and the cut glyphs replayed.
TEST(GlyphTraces, DrawsTheToolkitsPixelsCutByOneRectangleAnywhere)
{
    const auto before = qor::drawing::glyph_trace_counts();
    for (int left = 9; left < 40; ++left) {
        GlyphCase c {"cut", 10.4f + 0.13f * float(left % 7), 30, kInk, {}, {}, {{left, 22 + left % 5, 40 + left % 9, 12}},
                     juce::Image::ARGB, left % 2 != 0 ? 12.0f : 15.0f, false};
        const juce::GlyphArrangement ga = line_of(c, "wbench_pass 1207 mm");
        EXPECT_TRUE(same_pixels(draw_case(c, ga, true), draw_case(c, ga, false))) << "left " << left;
    }
    EXPECT_GT(qor::drawing::glyph_trace_counts().replayedCut, before.replayedCut);
}

TEST(GlyphTraces, DrawsEachGlyphInItsOwnFontWhenFontsChangeWithinTheText)
{
    // runs of glyphs in different typefaces, sizes and widths, and a font
    // coming back after another: each glyph takes its own run's font
    const GlyphCase c {"mixed", 6.3f, 24, kInk, juce::AffineTransform::translation(2.5f, 1.0f), {}, {},
                       juce::Image::ARGB, 12, false};
    const juce::Font sans(juce::Font::getDefaultSansSerifFontName(), 12, 0);
    const juce::Font mono(juce::Font::getDefaultMonospacedFontName(), 12, 0);
    juce::GlyphArrangement ga;
    ga.addLineOfText(sans, "wbench", 6.3f, 24);
    ga.addLineOfText(mono, "wbench", 60.3f, 24);
    ga.addLineOfText(sans.withHeight(17), "wbench", 120.7f, 24);
    ga.addLineOfText(sans.withHorizontalScale(1.4f), "wbench", 180.2f, 24);
    ga.addLineOfText(sans, "pass", 250.4f, 24);
    ga.addLineOfText(sans, "pass", 6.3f, 70);
    EXPECT_TRUE(same_pixels(draw_case(c, ga, true), draw_case(c, ga, false)));
}

// Glyphs replayed many times over many different pixels (see-through and
// opaque, light and dark), in dark colours taking turns, overlapping
// themselves: each pixel as the toolkit's own drawing gives it.
TEST(GlyphTraces, DrawsTheToolkitsPixelsOverVariedBackgroundsInTurnsOfColour)
{
    const GlyphCase c {"varied", 4.25f, 14, kInk, {}, {}, {}, juce::Image::ARGB, 12, false};
    const juce::GlyphArrangement ga = line_of(c, "wbench_pass 1207 mm");
    auto draw = [&](bool traced) {
        juce::Image im(juce::Image::ARGB, 300, 100, true);
        juce::Graphics g(im);
        g.setGradientFill(juce::ColourGradient(juce::Colour(0x20ffffff), 0, 0, juce::Colour(0xff103050), 300, 100, false));
        g.fillRect(0, 0, 300, 60);
        g.fillCheckerBoard(juce::Rectangle<float>(0, 60, 300, 40), 3, 2, juce::Colour(0xffe8e4d8), juce::Colour(0x00000000));
        const juce::Colour inks[] = {kInk, juce::Colour(0xff601010), kInk, juce::Colour(0xd0102060)};
        for (int i = 0; i < 24; ++i) {
            g.setColour(inks[i % 4]);
            const auto t = juce::AffineTransform::translation(float(i % 4) * 3.0f + float(i) * 0.37f, float(i / 4) * 13.0f);
            if (traced)
                qor::drawing::draw_glyphs(g, ga, t);
            else
                ga.draw(g, t);
        }
        return im;
    };
    EXPECT_TRUE(same_pixels(draw(true), draw(false)));
}

// Glyphs drawn again and again at whole-pixel moves (the same offsets within
// a pixel) over two plain backgrounds, in two colours taking turns, over rows
// crossed by thin lines of other ink, over each other and at a picture's
// edges: each pixel as the toolkit's own drawing gives it, with rows copied
// from an earlier fill where they lie over its background.
TEST(GlyphTraces, DrawsTheToolkitsPixelsCopyingEarlierFillsOverPlainBackgrounds)
{
    const GlyphCase c {"stamped", 2.25f, 13, kInk, {}, {}, {}, juce::Image::ARGB, 12, false};
    const juce::GlyphArrangement ga = line_of(c, "wbench_pass 1207 mm");
    const auto before = qor::drawing::glyph_trace_counts();
    auto draw = [&](bool traced) {
        juce::Image im(juce::Image::ARGB, 300, 200, true);
        juce::Graphics g(im);
        g.fillAll(juce::Colour(0xffe8e4d8));
        g.setColour(juce::Colour(0xff4080c0));
        g.fillRect(0, 100, 300, 100);   // a second background below
        g.setColour(juce::Colour(0xff208020));
        for (int y = 7; y < 200; y += 23)
            g.fillRect(0, y, 300, 1);   // lines crossing some rows of some glyphs
        g.fillRect(150, 0, 1, 200);
        const juce::Colour inks[] = {kInk, kInk, juce::Colour(0xff601010), kInk, juce::Colour(0xff000000)};
        for (int i = 0; i < 60; ++i) {
            g.setColour(inks[i % 5]);
            // whole pixels: every fill after the first of a glyph replays its recording
            const auto t = juce::AffineTransform::translation(float((i * 37) % 230 - 20), float((i * 29) % 200 - 5));
            if (traced)
                qor::drawing::draw_glyphs(g, ga, t);
            else
                ga.draw(g, t);
        }
        return im;
    };
    EXPECT_TRUE(same_pixels(draw(true), draw(false)));
    EXPECT_GT(qor::drawing::glyph_trace_counts().stamped, before.stamped);
}

// Words drawn again and again at whole-pixel moves over plain backgrounds,
// in colours taking turns, whole and cut by one rectangle whose sides cross
// them at many places (the same word at the same offsets within a pixel under
// different cuts), over each other and over a stray line: each pixel as the
// toolkit's own drawing gives it, with words copied from an earlier drawing.
TEST(GlyphTraces, DrawsTheToolkitsPixelsCopyingEarlierWords)
{
    const GlyphCase c {"words", 3.25f, 13, kInk, {}, {}, {}, juce::Image::ARGB, 12, false};
    const juce::GlyphArrangement ga = line_of(c, "wbench_pass 1207 mm");
    const auto before = qor::drawing::glyph_trace_counts();
    auto draw = [&](bool traced) {
        juce::Image im(juce::Image::ARGB, 400, 300, true);
        juce::Graphics g(im);
        g.fillAll(juce::Colour(0xffe8e4d8));
        g.setColour(juce::Colour(0xff4080c0));
        g.fillRect(0, 150, 400, 150);   // a second background below
        g.setColour(juce::Colour(0xff208020));
        g.fillRect(200, 0, 1, 300);     // a line crossing some words
        const juce::Colour inks[] = {kInk, juce::Colour(0xff601010), kInk};
        for (int i = 0; i < 90; ++i) {
            const int x = (i * 41) % 300, y = (i * 23) % 280;
            juce::Graphics::ScopedSaveState keep(g);
            if (i % 3 != 0)   // a cut whose sides move over the word from one drawing to the next
                g.reduceClipRegion(x + 2 + i % 11, y + i % 4, 40 + (i * 7) % 50, 9 + i % 6);
            g.setColour(inks[i % 3]);
            const auto t = juce::AffineTransform::translation(float(x), float(y));
            if (traced)
                qor::drawing::draw_glyphs(g, ga, t);
            else
                ga.draw(g, t);
        }
        return im;
    };
    EXPECT_TRUE(same_pixels(draw(true), draw(false)));
    EXPECT_GT(qor::drawing::glyph_trace_counts().words, before.words);
}

TEST(GlyphTraces, ReplaysAGlyphAtAnOffsetItWasDrawnAt)
{
    const GlyphCase c {"plain", 10.5f, 30, kInk, {}, {}, {}, juce::Image::ARGB, 12, false};
    const juce::GlyphArrangement ga = line_of(c, "abc");
    juce::Image im(juce::Image::ARGB, 100, 50, true);
    juce::Graphics g(im);
    g.setColour(kInk);
    const auto before = qor::drawing::glyph_trace_counts();
    qor::drawing::draw_glyphs(g, ga);
    qor::drawing::draw_glyphs(g, ga);
    const auto after = qor::drawing::glyph_trace_counts();
    EXPECT_LE(after.recorded - before.recorded, 3);   // none when an earlier test drew these
    EXPECT_EQ(after.replayed - before.replayed + after.recorded - before.recorded, 6);
    EXPECT_GE(after.replayed - before.replayed, 3);
    // moved by whole pixels: replayed, nothing new recorded
    const auto moved = qor::drawing::glyph_trace_counts();
    qor::drawing::draw_glyphs(g, ga, juce::AffineTransform::translation(7, 3));
    const auto last = qor::drawing::glyph_trace_counts();
    EXPECT_EQ(last.recorded, moved.recorded);
    EXPECT_EQ(last.replayed - moved.replayed, 3);
}

}  // namespace
