// Filling a whole clip with an opaque colour row by row gives the toolkit's
// own fillAll, pixel for pixel, under every clip, origin and picture kind,
// and leaves what lies outside the clip as it was.
#include <gtest/gtest.h>

#include <functional>

#include <juce_graphics/juce_graphics.h>

#include "jpatcherlib/drawing/toolkit_access.h"

namespace {

juce::Image backdrop(juce::Image::PixelFormat format, int w, int h)
{
    juce::Image img(format, w, h, true);
    juce::Graphics g(img);
    g.fillCheckerBoard(img.getBounds().toFloat(), 7, 5, juce::Colour(0xffe0e0d0), juce::Colour(0x80204060));
    return img;
}

int differingPixels(const juce::Image& a, const juce::Image& b)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += a.getPixelAt(x, y) != b.getPixelAt(x, y);
    return n;
}

struct FillCase {
    const char* name;
    juce::Image::PixelFormat format;
    juce::Colour colour;
    std::function<void(juce::Graphics&)> setUp;   // clip and transform before the fill
};

TEST(FillAllOpaque, SameAsTheToolkitsFillAll)
{
    const juce::Colour grey(0xffd3d3d3), blue(0xff2040a0);
    const FillCase cases[] = {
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        juce::Image ours = backdrop(c.format, 64, 48), theirs = backdrop(c.format, 64, 48);
        const juce::Image before = backdrop(c.format, 64, 48);
        {
            juce::Graphics g(ours);
            c.setUp(g);
            qor::drawing::fill_all_opaque(g, c.colour);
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
