// A box's cached picture: drawn, redrawn where invalidated and resized exactly
// as the toolkit's own cached component image, and its pooled memory reused
// and cleared.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/view/BoxImageCache.h"
#include "image_compare.h"

namespace juce {
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);   // the toolkit's own, on Linux
}

namespace {

// Paints see-through shapes whose colour changes with each paint asked for.
class Sample : public juce::Component
{
public:
    int generation = 0;
    float inset = 2.5f;   // of the ellipse; clear pixels around it unless opaque
    bool diagonal = true;
    bool bars = false;   // opaque runs of 1 to 9 pixels, and a whole opaque row
    void paint (juce::Graphics& g) override
    {
        if (isOpaque())   // an opaque component covers its bounds
            g.fillAll (juce::Colour (0xff102030));
        g.setColour (juce::Colour ((juce::uint8) (40 * generation), 120, 200, (juce::uint8) 170));
        const auto ellipse = getLocalBounds().toFloat().reduced (inset);
        if (! ellipse.isEmpty())
            g.fillEllipse (ellipse);
        g.setColour (juce::Colours::red.withAlpha (0.4f));
        if (diagonal)
            g.drawLine (0, 0, (float) getWidth(), (float) getHeight(), 1.7f);
        if (bars)
        {
            g.setColour (juce::Colour (0xff305070));
            for (int i = 1; i <= 9; ++i)
                g.fillRect (1 + i % 3, 2 * i, i, 1);
            g.fillRect (0, getHeight() - 2, getWidth(), 1);
        }
    }
};

juce::Image backdrop (int w, int h)
{
    juce::Image img (juce::Image::ARGB, w, h, true);
    juce::Graphics g (img);
    g.fillCheckerBoard (img.getBounds().toFloat(), 5, 5, juce::Colour (0xffe0e0d0), juce::Colour (0x80204060));
    return img;
}

// The component drawn by its parent, so through its cache, onto a backdrop,
// at a scale.
juce::Image frame (juce::Component& c, float scale)
{
    juce::Component* parent = c.getParentComponent();
    const int w = (int) ((float) parent->getWidth() * scale) + 4, h = (int) ((float) parent->getHeight() * scale) + 4;
    juce::Image img = backdrop (w, h);
    juce::Graphics g (img);
    g.addTransform (juce::AffineTransform::scale (scale).translated (2, 2));
    parent->paintEntireComponent (g, false);
    return img;
}

using qortest::differingPixels;

// The same box twice, each shown in a parent of its own: ours draws through
// BoxImageCache, theirs through the toolkit's cached image once cache() is
// called (after both are set up alike).
template <typename Box>
struct TwoBoxes
{
    Box ours, theirs;
    juce::Component ourParent, theirParent;
    TwoBoxes (int parentWidth, int parentHeight)
    {
        for (auto* p : { &ourParent, &theirParent })
            p->setBounds (0, 0, parentWidth, parentHeight);
        ourParent.addAndMakeVisible (ours);
        theirParent.addAndMakeVisible (theirs);
    }
    std::array<Box*, 2> both() { return { &ours, &theirs }; }
    void cache()
    {
        ours.setCachedComponentImage (new BoxImageCache (ours));
        theirs.setBufferedToImage (true);
    }
};

}  // namespace

TEST (BoxImageCache, DrawsAsTheToolkitsCachedImageThroughChanges)
{
    struct Case {
        const char* name;
        bool opaque;
        float alpha, scale;
        float inset = 2.5f;
        bool diagonal = true;
        bool bars = false;
    };
    const Case cases[] = {
        { "see-through", false, 1.0f, 1.0f },
        { "opaque", true, 1.0f, 1.0f },
        { "faded", false, 0.45f, 1.0f },
        { "scaled", false, 1.0f, 2.0f },
        { "scaled opaque, faded", true, 0.7f, 1.5f },
        // the picture is drawn without its clear edges: what is left must match
        { "wide clear edges", false, 1.0f, 1.0f, 7.3f, false },
        { "wide clear edges, faded", false, 0.6f, 1.0f, 9.0f, false },
        { "wide clear edges, opaque", true, 1.0f, 1.0f, 7.3f, false },
        { "nothing drawn", false, 1.0f, 1.0f, 100.0f, false },
        // opaque runs of every length beside see-through and clear pixels
        { "opaque runs", false, 1.0f, 1.0f, 2.5f, true, true },
        { "opaque runs, wide clear edges", false, 1.0f, 1.0f, 9.0f, false, true },
    };
    juce::MessageManager::getInstance();
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        TwoBoxes<Sample> boxes (60, 40);
        auto& ours = boxes.ours;
        auto& theirs = boxes.theirs;
        for (Sample* s : boxes.both())
        {
            s->setOpaque (c.opaque);
            s->setAlpha (c.alpha);
            s->inset = c.inset;
            s->diagonal = c.diagonal;
            s->bars = c.bars;
            s->setBounds (3, 2, 37, 23);
        }
        boxes.cache();
        auto same = [&] (const char* step) {
            SCOPED_TRACE (step);
            EXPECT_EQ (differingPixels (frame (ours, c.scale), frame (theirs, c.scale)), 0);
        };
        same ("first frame");
        // a changed drawing shows only where invalidated
        ours.generation = theirs.generation = 3;
        same ("nothing invalidated");
        const juce::Image before = frame (theirs, c.scale);
        for (Sample* s : { &ours, &theirs })
            s->getCachedComponentImage()->invalidate ({ 5, 4, 10, 9 });
        same ("part invalidated");
        if (c.inset < 20.0f)   // something is drawn
        {
            EXPECT_GT (differingPixels (before, frame (theirs, c.scale)), 0) << "the part shows the new drawing";
        }
        ours.generation = theirs.generation = 5;
        for (Sample* s : { &ours, &theirs })
            s->getCachedComponentImage()->invalidateAll();
        same ("all invalidated");
        ours.setSize (52, 31);
        theirs.setSize (52, 31);
        same ("resized");
        ours.getCachedComponentImage()->releaseResources();
        theirs.getCachedComponentImage()->releaseResources();
        same ("released");
    }
}

// The picture drawn over the window where the window's clip is cut into
// several rectangles, the view is moved by whole and by part pixels, or the
// box lies partly outside the window: each pixel as the toolkit's own
// cached image draws it.
TEST (BoxImageCache, DrawsAsTheToolkitUnderCutClipsAndMoves)
{
    struct Case {
        const char* name;
        float dx, dy;
        std::vector<juce::Rectangle<int>> excluded;   // taken out of the clip
    };
    const Case cases[] = {
        { "whole pixels", 2, 2, {} },
        { "clip cut across the box", 2, 2, { { 0, 12, 60, 3 } } },
        { "clip with holes", 4, 1, { { 10, 5, 4, 4 }, { 20, 10, 6, 20 }, { 0, 0, 9, 60 } } },
        { "clip cutting opaque runs", 2, 2, { { 6, 0, 1, 40 }, { 9, 0, 2, 40 }, { 14, 0, 1, 40 } } },
        { "part pixels", 2.5f, 1.25f, { { 10, 5, 4, 4 } } },
        { "partly outside the window", -12, -9, {} },
        { "outside the window", 200, 0, {} },
    };
    juce::MessageManager::getInstance();
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        TwoBoxes<Sample> boxes (60, 40);
        auto& ours = boxes.ours;
        auto& theirs = boxes.theirs;
        for (Sample* s : boxes.both())
        {
            s->bars = true;   // opaque runs the clip cuts
            s->setBounds (3, 2, 37, 23);
        }
        boxes.cache();
        auto draw = [&] (juce::Component& box) {
            juce::Image img = backdrop (64, 44);
            juce::Graphics g (img);
            for (const auto& r : c.excluded)
                g.excludeClipRegion (r);
            g.addTransform (juce::AffineTransform::translation (c.dx, c.dy));
            box.getParentComponent()->paintEntireComponent (g, false);
            return img;
        };
        for (int round = 0; round < 2; ++round)   // a new picture, then the kept one
            EXPECT_EQ (differingPixels (draw (ours), draw (theirs)), 0) << "round " << round;
    }
}

TEST (BoxImageCache, PooledPicturesAreReusedAndCleared)
{
    // the pool's blocks are mapped once for every picture of these sizes
    for (int round = 0; round < 3; ++round)
    {
        std::vector<juce::Image> pictures;
        for (int i = 0; i < 200; ++i)
        {
            pictures.push_back (BoxImageCache::makeImage (juce::Image::ARGB, 56, 28));
            ASSERT_EQ (pictures.back().getWidth(), 56);
            juce::Image::BitmapData d (pictures.back(), juce::Image::BitmapData::readOnly);
            for (int y = 0; y < 28; ++y)
                for (int x = 0; x < 56; ++x)
                    ASSERT_EQ (d.getPixelColour (x, y).getARGB(), 0u) << "a picture starts cleared";
            juce::Graphics g (pictures.back());
            g.fillAll (juce::Colours::orange);   // dirty it for the next round
        }
        const size_t afterFirst = BoxImageCache::poolBytes();
        if (round > 0)
        {
            EXPECT_EQ (afterFirst, BoxImageCache::poolBytes());
        }
        pictures.clear();
        pictures.push_back (BoxImageCache::makeImage (juce::Image::ARGB, 56, 28));
        EXPECT_EQ (BoxImageCache::poolBytes(), afterFirst) << "freed space serves new pictures";
    }
    // too large for the blocks: an ordinary, cleared image
    juce::Image large = BoxImageCache::makeImage (juce::Image::ARGB, 800, 600);
    EXPECT_EQ (large.getWidth(), 800);
    EXPECT_EQ (large.getPixelAt (799, 599).getARGB(), 0u);
    // a copy of a pooled picture keeps its pixels apart from the pool
    juce::Image pooled = BoxImageCache::makeImage (juce::Image::RGB, 9, 7);
    pooled.setPixelAt (3, 3, juce::Colours::blue);
    juce::Image copy = pooled.createCopy();
    pooled = juce::Image();
    EXPECT_EQ (copy.getPixelAt (3, 3), juce::Colours::blue);
}

// Pictures dirtied and let go are served cleared again, whether the space
// they free was cleared while the program was idle (the waiting messages
// handled) or is still waiting for it; pictures still held keep their pixels.
TEST (BoxImageCache, FreedSpaceIsServedClearedWhetherClearedWhileIdleOrNot)
{
    auto settle = [] {
        for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
    };
    auto isClear = [] (const juce::Image& im) {
        const juce::Image::BitmapData d (im, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x)
                if (d.getPixelColour (x, y).getARGB() != 0)
                    return false;
        return true;
    };
    struct Case
    {
        const char* what;
        int idleAfterRelease;   // -1: never; else after letting go of this many
    };
    const Case cases[] = { { "taken again at once", -1 }, { "after idle", 40 }, { "half before idle", 20 },
                           { "idle before any is let go", 0 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        settle();
        std::vector<juce::Image> pictures;
        for (int i = 0; i < 40; ++i)
        {
            pictures.push_back (BoxImageCache::makeImage (juce::Image::ARGB, 47, 23));
            juce::Graphics (pictures.back()).fillAll (juce::Colours::orange);
        }
        juce::Image held = BoxImageCache::makeImage (juce::Image::ARGB, 47, 23);
        juce::Graphics (held).fillAll (juce::Colours::green);
        for (int i = 0; i < 40; ++i)
        {
            if (i == c.idleAfterRelease)
                settle();
            pictures[(size_t) i] = juce::Image();
        }
        if (c.idleAfterRelease == 40)
            settle();
        for (int i = 0; i < 40; ++i)
        {
            pictures[(size_t) i] = BoxImageCache::makeImage (juce::Image::ARGB, 47, 23);
            ASSERT_TRUE (isClear (pictures[(size_t) i])) << "picture " << i;
        }
        settle();
        EXPECT_EQ (held.getPixelAt (46, 22), juce::Colours::green);
        for (const juce::Image& p : pictures)
            EXPECT_TRUE (isClear (p));
    }
}

namespace {

// Paints a see-through pattern into its picture by copying, when its cache
// offers the clear picture, else by drawing it as the toolkit does.
class CopyingSample : public juce::Component
{
public:
    juce::Image pattern;
    juce::Point<int> at;
    bool copied = false, askedTwice = false;
    void paint (juce::Graphics& g) override
    {
        auto* cache = dynamic_cast<BoxImageCache*> (getCachedComponentImage());
        juce::Image* picture = cache != nullptr ? cache->takeClearPicture (g) : nullptr;
        copied = picture != nullptr;
        askedTwice = cache != nullptr && cache->takeClearPicture (g) != nullptr;
        if (isOpaque())   // an opaque component covers its bounds
            g.fillAll (juce::Colour (0xff403020));
        if (picture == nullptr)
        {
            g.setColour (juce::Colours::black);
            g.drawImageAt (pattern, at.x, at.y);
        }
        else
        {
            juce::Graphics pg (*picture);
            pg.getInternalContext().setFill (juce::Colours::black);
            pg.getInternalContext().drawImage (pattern, juce::AffineTransform::translation ((float) at.x, (float) at.y));
            // the same pixels, copied: a clear picture blended at full opacity is the source
            juce::Image::BitmapData d (*picture, juce::Image::BitmapData::readWrite);
            const juce::Image::BitmapData s (pattern, juce::Image::BitmapData::readOnly);
            for (int y = 0; y < pattern.getHeight(); ++y)
                for (int x = 0; x < pattern.getWidth(); ++x)
                    if (picture->getBounds().contains (x + at.x, y + at.y))
                    {
                        EXPECT_EQ (d.getPixelColour (x + at.x, y + at.y).getARGB(), s.getPixelColour (x, y).getARGB());
                    }
        }
        g.setColour (juce::Colours::green.withAlpha (0.5f));
        g.drawRect (getLocalBounds().reduced (4), 2);
    }
};

juce::Image boxPicturePattern (int w, int h)
{
    juce::Image img (juce::Image::ARGB, w, h, true);
    juce::Graphics g (img);
    g.setColour (juce::Colour (0xc0306090));
    g.fillRoundedRectangle (img.getBounds().toFloat().reduced (1.5f), 4.0f);
    g.setColour (juce::Colour (0xff204010));
    g.drawRoundedRectangle (img.getBounds().toFloat().reduced (1.5f), 4.0f, 1.0f);
    return img;
}

}  // namespace

TEST (BoxImageCache, OffersTheClearPictureOnlyWhenCopyingDrawsTheSame)
{
    struct Case {
        const char* name;
        bool opaque;
        float scale;
        juce::Point<int> at;
        bool partialRedraw;
        bool offered;
    };
    const Case cases[] = {
        { "see-through, whole", false, 1.0f, { 3, 3 }, false, true },
        { "placed past the edges", false, 1.0f, { -4, 6 }, false, true },
        { "opaque: not cleared", true, 1.0f, { 3, 3 }, false, false },
        { "scaled picture", false, 2.0f, { 3, 3 }, false, false },
        { "part redrawn over kept pixels", false, 1.0f, { 3, 3 }, true, false },
    };
    juce::MessageManager::getInstance();
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        TwoBoxes<CopyingSample> boxes (70, 40);
        auto& ours = boxes.ours;
        auto& theirs = boxes.theirs;
        for (CopyingSample* s : boxes.both())
        {
            s->setOpaque (c.opaque);
            s->pattern = boxPicturePattern (50, 22);
            s->at = c.at;
            s->setBounds (5, 4, 56, 28);
        }
        boxes.cache();
        EXPECT_EQ (differingPixels (frame (ours, c.scale), frame (theirs, c.scale)), 0);
        EXPECT_FALSE (ours.askedTwice) << "offered once per paint";
        if (c.partialRedraw)
        {
            for (CopyingSample* s : { &ours, &theirs })
                s->getCachedComponentImage()->invalidate ({ 10, 5, 12, 9 });
            EXPECT_EQ (differingPixels (frame (ours, c.scale), frame (theirs, c.scale)), 0);
        }
        EXPECT_EQ (ours.copied, c.offered);
        EXPECT_FALSE (theirs.copied);
    }
}
