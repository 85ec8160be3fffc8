// Containers painted through ChildrenOnlyPainting: pixel for pixel what the
// toolkit paints for the same tree, whatever the children are (see-through,
// opaque siblings over earlier ones, transformed, unclipped, hidden, cached,
// reaching past the container), under a partial clip, and when the container
// draws or is faded (the toolkit's own painting then).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/view/ChildrenOnlyPainting.h"
#include "image_compare.h"

namespace {

// A leaf: a see-through ellipse and a diagonal, or, declared opaque, a fill
// that leaves its edge unpainted (where the toolkit cuts an opaque sibling out
// of the children before it, the backdrop shows there, not those children).
class Leaf : public juce::Component
{
public:
    juce::Colour colour;
    explicit Leaf (juce::Colour c) : colour (c) {}
    void paint (juce::Graphics& g) override
    {
        if (isOpaque())
        {
            g.setColour (colour);
            g.fillRect (getLocalBounds().reduced (3));
            return;
        }
        g.setColour (colour);
        g.fillEllipse (getLocalBounds().toFloat().reduced (1.5f));
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        // past its bounds: shows only where the child is painted unclipped
        g.drawLine (-6, -6, (float) getWidth() + 6, (float) getHeight() + 6, 1.3f);
    }
};

// A container that draws only when asked to, and a frame over its children.
class Container : public juce::Component
{
public:
    bool draws = false, over = false;
    void paint (juce::Graphics& g) override
    {
        if (draws)
            g.fillAll (juce::Colour (0xc0d0e0f0));
    }
    void paintOverChildren (juce::Graphics& g) override
    {
        if (! over)
            return;
        g.setColour (juce::Colours::darkred.withAlpha (0.6f));
        g.drawRect (getLocalBounds().reduced (3), 2);
    }
};

juce::Image backdrop()
{
    juce::Image img (juce::Image::ARGB, 120, 100, true);
    juce::Graphics g (img);
    g.fillCheckerBoard (img.getBounds().toFloat(), 7, 7, juce::Colour (0xffe8e0d0), juce::Colour (0x60204060));
    return img;
}

struct Options
{
    bool opaqueSibling = false, transformed = false, unclipped = false, hidden = false, cached = false;
    bool draws = false, over = false;
    float alpha = 1.0f;
    juce::Rectangle<int> clip { 0, 0, 120, 100 };
};

// root (never hooked) > outer container > inner container > leaves
struct Tree
{
    juce::Component root;
    Container outer, inner;
    std::vector<std::unique_ptr<Leaf>> leaves;

    Tree (const Options& o, bool hooked)
    {
        root.setBounds (0, 0, 120, 100);
        outer.setBounds (5, 4, 110, 90);
        inner.setBounds (-3, 6, 100, 80);   // reaches past the outer container
        root.addAndMakeVisible (outer);
        outer.addAndMakeVisible (inner);
        auto leaf = [this] (juce::Colour c, juce::Rectangle<int> r) -> Leaf& {
            leaves.push_back (std::make_unique<Leaf> (c));
            inner.addAndMakeVisible (*leaves.back());
            leaves.back()->setBounds (r);
            return *leaves.back();
        };
        leaf (juce::Colour (0x9020a040), { 4, 4, 40, 30 });
        Leaf& second = leaf (juce::Colour (0xa0c04020), { 30, 20, 44, 36 });
        Leaf& third = leaf (juce::Colour (0x804060c0), { 60, 50, 50, 40 });   // past the inner container
        Leaf& fourth = leaf (juce::Colour (0xff305070), { 20, 10, 30, 20 });
        fourth.setOpaque (o.opaqueSibling);   // over the first two: cut from them
        if (o.transformed)
            second.setTransform (juce::AffineTransform::rotation (0.3f, 50, 40));
        third.setPaintingIsUnclipped (o.unclipped);
        if (o.hidden)
            second.setVisible (false);
        if (o.cached)
            third.setBufferedToImage (true);
        inner.draws = o.draws;
        outer.over = o.over;
        inner.setAlpha (o.alpha);
        if (hooked)
        {
            ChildrenOnlyPainting::install (outer);
            ChildrenOnlyPainting::install (inner, [this] { return ! inner.draws; });
        }
    }

    juce::Image paint (juce::Rectangle<int> clip)
    {
        juce::Image img = backdrop();
        juce::Graphics g (img);
        g.reduceClipRegion (clip);
        root.paintEntireComponent (g, false);
        return img;
    }
};

using qortest::differingPixels;

}  // namespace

TEST (ChildrenOnlyPainting, PaintsAsTheToolkitForEveryKindOfChild)
{
    struct Case {
        const char* name;
        Options options;
    };
    auto with = [] (auto change) {
        Options o;
        change (o);
        return o;
    };
    const Case cases[] = {
        { "see-through children", {} },
        { "an opaque later sibling", with ([] (Options& o) { o.opaqueSibling = true; }) },
        { "a transformed child", with ([] (Options& o) { o.transformed = true; }) },
        { "an unclipped child", with ([] (Options& o) { o.unclipped = true; }) },
        { "a hidden child", with ([] (Options& o) { o.hidden = true; }) },
        { "a child with a cached image", with ([] (Options& o) { o.cached = true; }) },
        { "painting over the children", with ([] (Options& o) { o.over = true; }) },
        { "a container that draws", with ([] (Options& o) { o.draws = true; o.opaqueSibling = true; }) },
        { "a faded container", with ([] (Options& o) { o.alpha = 0.5f; o.over = true; }) },
        { "a partial clip", with ([] (Options& o) { o.clip = { 30, 25, 40, 30 }; o.opaqueSibling = true; o.unclipped = true; }) },
        { "everything at once", with ([] (Options& o) {
              o.opaqueSibling = o.transformed = o.unclipped = o.cached = o.over = true;
              o.clip = { 10, 0, 100, 70 };
          }) },
    };
    for (const Case& c : cases)
    {
        Tree theirs (c.options, false), ours (c.options, true);
        ASSERT_NE (dynamic_cast<ChildrenOnlyPainting*> (ours.inner.getCachedComponentImage()), nullptr);
        const juce::Image expected = theirs.paint (c.options.clip);
        EXPECT_EQ (differingPixels (ours.paint (c.options.clip), expected), 0) << c.name;
        // painted again (a cached child reused) and after a change of a child
        EXPECT_EQ (differingPixels (ours.paint (c.options.clip), theirs.paint (c.options.clip)), 0) << c.name << ", again";
        for (auto* t : { &theirs, &ours })
            t->leaves[0]->setBounds (t->leaves[0]->getBounds().translated (7, 3));
        EXPECT_EQ (differingPixels (ours.paint (c.options.clip), theirs.paint (c.options.clip)), 0) << c.name << ", moved";
    }
}

// A repaint of a child reaches the window through a hooked container, as
// through one without the painting (nothing is kept that would stop it).
TEST (ChildrenOnlyPainting, PassesRepaintsOnToTheParent)
{
    Options o;
    Tree tree (o, true);
    tree.root.setVisible (true);
    // a cached image on the root records what reaches it
    struct Recorder : juce::CachedComponentImage
    {
        juce::RectangleList<int> areas;
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { areas.add ({ 0, 0, 1 << 20, 1 << 20 }); return true; }
        bool invalidate (const juce::Rectangle<int>& r) override { areas.add (r); return true; }
        void releaseResources() override {}
    };
    auto* recorder = new Recorder;
    tree.root.setCachedComponentImage (recorder);
    recorder->areas.clear();
    tree.leaves[0]->repaint();
    // the leaf's bounds in the root: outer (5, 4) + inner (-3, 6) + leaf (4, 4)
    EXPECT_TRUE (recorder->areas.containsRectangle ({ 6, 14, 40, 30 }));
}

// A component painted whole without the walk (as a box's picture paints its
// box): what the toolkit paints at full opacity while nothing in it is opaque;
// refused, nothing drawn, once something is.
TEST (ChildrenOnlyPainting, PaintsAWholeComponentWithoutCutsWhileNothingInItIsOpaque)
{
    struct Case {
        const char* name;
        Options options;
        bool painted;
    };
    auto with = [] (auto change) {
        Options o;
        change (o);
        return o;
    };
    const Case cases[] = {
        { "see-through children", {}, true },
        { "drawing, unclipped, transformed and cached children",
          with ([] (Options& o) { o.draws = o.over = o.unclipped = o.transformed = o.cached = true; }), true },
        { "faded (painted at full opacity)", with ([] (Options& o) { o.alpha = 0.4f; o.draws = true; }), true },
        { "a partial clip", with ([] (Options& o) { o.clip = { 20, 15, 50, 40 }; o.draws = true; }), true },
        { "an opaque child", with ([] (Options& o) { o.opaqueSibling = true; }), false },
    };
    for (const Case& c : cases)
    {
        Tree tree (c.options, false);
        auto paintInner = [&] (bool withoutCuts, bool* painted = nullptr) {
            juce::Image img = backdrop();
            juce::Graphics g (img);
            g.reduceClipRegion (c.options.clip);
            g.setOrigin ({ 8, 6 });
            if (withoutCuts)
                *painted = ChildrenOnlyPainting::paintWithoutCuts (tree.inner, g);
            else
                tree.inner.paintEntireComponent (g, true);
            return img;
        };
        bool painted = false;
        const juce::Image ours = paintInner (true, &painted);
        EXPECT_EQ (painted, c.painted) << c.name;
        EXPECT_EQ (differingPixels (ours, painted ? paintInner (false) : backdrop()), 0) << c.name;
    }
}

// An unclipped component without children paints as the toolkit's shortcut
// for it does: its own painting's state carries into its painting over
// children.
TEST (ChildrenOnlyPainting, AnUnclippedChildlessComponentKeepsItsStateForThePaintingOver)
{
    struct Leaky : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.setColour (juce::Colours::green);
            g.reduceClipRegion (0, 0, 10, 10);
            g.fillRect (0, 0, 20, 20);
        }
        void paintOverChildren (juce::Graphics& g) override { g.fillRect (5, 5, 20, 20); }
    };
    for (bool unclipped : { true, false })
    {
        Leaky leaky;
        leaky.setBounds (0, 0, 30, 30);
        leaky.setPaintingIsUnclipped (unclipped);
        auto paint = [&] (bool withoutCuts) {
            juce::Image img (juce::Image::ARGB, 30, 30, true);
            juce::Graphics g (img);
            if (withoutCuts)
            {
                EXPECT_TRUE (ChildrenOnlyPainting::paintWithoutCuts (leaky, g));
            }
            else
            {
                leaky.paintEntireComponent (g, true);
            }
            return img;
        };
        EXPECT_EQ (differingPixels (paint (true), paint (false)), 0) << (unclipped ? "unclipped" : "clipped");
    }
}
