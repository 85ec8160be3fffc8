// Filling a whole clip with an opaque colour row by row, or blending a
// see-through one once per run of equal pixels, gives the toolkit's own
// fillAll, pixel for pixel, under every clip, origin and picture kind, and
// leaves what lies outside the clip as it was.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <juce_graphics/juce_graphics.h>

#include "jpatcherlib/drawing/toolkit_access.h"
#include "image_compare.h"

namespace {

juce::Image backdrop(juce::Image::PixelFormat format, int w, int h)
{
    juce::Image img(format, w, h, true);
    juce::Graphics g(img);
    g.fillCheckerBoard(img.getBounds().toFloat(), 7, 5, juce::Colour(0xffe0e0d0), juce::Colour(0x80204060));
    return img;
}

using qortest::differingPixels;

struct FillCase {
    const char* name;
    juce::Image::PixelFormat format;
    juce::Colour colour;
    std::function<void(juce::Graphics&)> setUp;   // clip and transform before the fill
};

// The clips and transforms every fill is checked under, with the two colours
// a case fills with (its "grey" and "blue"); the last cases take the general
// fill whatever the colour.
std::vector<FillCase> fillCases(juce::Colour grey, juce::Colour blue)
{
    return {
        {"whole picture", juce::Image::ARGB, grey, [](juce::Graphics&) {}},
        {"one rectangle", juce::Image::ARGB, blue, [](juce::Graphics& g) { g.reduceClipRegion(5, 7, 31, 13); }},
        {"rectangle list",
         juce::Image::ARGB,
         grey,
         [](juce::Graphics& g) {
             juce::RectangleList<int> list;
             list.add({0, 0, 10, 3});
             list.add({20, 10, 40, 25});
             list.add({63, 47, 1, 1});
             g.reduceClipRegion(list);
         }},
        {"holes cut", juce::Image::ARGB, blue,
         [](juce::Graphics& g) {
             g.excludeClipRegion({10, 10, 20, 5});
             g.excludeClipRegion({0, 40, 64, 1});
         }},
        {"moved origin", juce::Image::ARGB, grey,
         [](juce::Graphics& g) {
             g.setOrigin(-7, 9);
             g.reduceClipRegion(3, -4, 50, 30);
         }},
        {"clip past the picture", juce::Image::ARGB, blue, [](juce::Graphics& g) { g.setOrigin(40, 30); }},
        // the general fill: each must still match
        {"see-through colour", juce::Image::ARGB, blue.withAlpha(0.5f), [](juce::Graphics&) {}},
        {"24-bit picture", juce::Image::RGB, grey, [](juce::Graphics& g) { g.reduceClipRegion(2, 2, 30, 30); }},
        {"scaled", juce::Image::ARGB, grey,
         [](juce::Graphics& g) {
             g.addTransform(juce::AffineTransform::scale(1.5f));
             g.reduceClipRegion(3, 3, 11, 9);
         }},
        {"moved by part of a pixel", juce::Image::ARGB, grey,
         [](juce::Graphics& g) {
             g.addTransform(juce::AffineTransform::translation(0.5f, 0.25f));
             g.reduceClipRegion(3, 3, 11, 9);
         }},
        {"shaped clip", juce::Image::ARGB, blue,
         [](juce::Graphics& g) {
             juce::Path p;
             p.addEllipse(4.3f, 6.1f, 40.0f, 30.0f);
             g.reduceClipRegion(p);
         }},
    };
}

using Fill = void (*)(juce::Graphics&, juce::Colour);

// Each case filled by fill and by the toolkit's fillAll, over a backdrop of
// plain runs with edges between them; picture kind from the case.
void expectSameAsFillAll(Fill fill, const std::vector<FillCase>& cases,
                         juce::Image (*makeBackdrop)(juce::Image::PixelFormat, int, int))
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        juce::Image ours = makeBackdrop(c.format, 64, 48), theirs = makeBackdrop(c.format, 64, 48);
        const juce::Image before = makeBackdrop(c.format, 64, 48);
        {
            juce::Graphics g(ours);
            c.setUp(g);
            fill(g, c.colour);
        }
        {
            juce::Graphics g(theirs);
            c.setUp(g);
            g.fillAll(c.colour);
        }
        EXPECT_GT(differingPixels(theirs, before), 0);   // the case fills something
        EXPECT_EQ(differingPixels(ours, theirs), 0);
    }
}

// One colour all over, as a window's background under its menu bar.
juce::Image plainBackdrop(juce::Image::PixelFormat format, int w, int h)
{
    juce::Image img(format, w, h, true);
    juce::Graphics g(img);
    g.fillAll(juce::Colour(0xffe6e6d9));
    return img;
}

TEST(FillAllOpaque, SameAsTheToolkitsFillAll)
{
    expectSameAsFillAll(qor::drawing::fill_all_opaque, fillCases(juce::Colour(0xffd3d3d3), juce::Colour(0xff2040a0)),
                        backdrop);
}

TEST(FillAllBlended, SameAsTheToolkitsFillAll)
{
    // see-through colours (the menu bar's among them, faint ones whose
    // premultiplied pixels round) and an opaque one
    const juce::Colour colours[][2] = {
        {juce::Colour((juce::uint8) 198, (juce::uint8) 198, (juce::uint8) 198, 0.95f), juce::Colour(0x802040a0)},
        {juce::Colour(0x10ff0000), juce::Colour(0xff2040a0)},
        {juce::Colour(0x21ffffff), juce::Colour(0xc0000000)},
    };
    for (const auto& pair : colours) {
        SCOPED_TRACE(pair[0].toString() + " " + pair[1].toString());
        expectSameAsFillAll(qor::drawing::fill_all_blended, fillCases(pair[0], pair[1]), backdrop);
        expectSameAsFillAll(qor::drawing::fill_all_blended, fillCases(pair[0], pair[1]), plainBackdrop);
    }
}

TEST(FillAllBlended, ClearColourFillsNothing)
{
    juce::Image ours = backdrop(juce::Image::ARGB, 16, 16);
    const juce::Image before = backdrop(juce::Image::ARGB, 16, 16);
    {
        juce::Graphics g(ours);
        qor::drawing::fill_all_blended(g, juce::Colours::transparentWhite);
    }
    EXPECT_EQ(differingPixels(ours, before), 0);
}

TEST(FillAllOpaque, EmptyClipFillsNothing)
{
    juce::Image ours = backdrop(juce::Image::ARGB, 16, 16);
    const juce::Image before = backdrop(juce::Image::ARGB, 16, 16);
    {
        juce::Graphics g(ours);
        g.reduceClipRegion(4, 4, 0, 5);
        qor::drawing::fill_all_opaque(g, juce::Colours::black);
    }
    EXPECT_EQ(differingPixels(ours, before), 0);
}

}  // namespace
