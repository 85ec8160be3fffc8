// A box's cached picture: drawn, redrawn where invalidated and resized exactly
// as the toolkit's own cached component image, and its pooled memory reused
// and cleared.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/view/BoxImageCache.h"

namespace {

// Paints see-through shapes whose colour changes with each paint asked for.
class Sample : public juce::Component
{
public:
    int generation = 0;
    void paint (juce::Graphics& g) override
    {
        if (isOpaque())   // an opaque component covers its bounds
            g.fillAll (juce::Colour (0xff102030));
        g.setColour (juce::Colour ((juce::uint8) (40 * generation), 120, 200, (juce::uint8) 170));
        g.fillEllipse (getLocalBounds().toFloat().reduced (2.5f));
        g.setColour (juce::Colours::red.withAlpha (0.4f));
        g.drawLine (0, 0, (float) getWidth(), (float) getHeight(), 1.7f);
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

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return -1;
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += a.getPixelAt (x, y) != b.getPixelAt (x, y);
    return n;
}

}  // namespace

TEST (BoxImageCache, DrawsAsTheToolkitsCachedImageThroughChanges)
{
    struct Case {
        const char* name;
        bool opaque;
        float alpha, scale;
    };
    const Case cases[] = {
        { "see-through", false, 1.0f, 1.0f },
        { "opaque", true, 1.0f, 1.0f },
        { "faded", false, 0.45f, 1.0f },
        { "scaled", false, 1.0f, 2.0f },
        { "scaled opaque, faded", true, 0.7f, 1.5f },
    };
    juce::MessageManager::getInstance();
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        Sample ours, theirs;
        juce::Component ourParent, theirParent;
        ourParent.setBounds (0, 0, 60, 40);
        theirParent.setBounds (0, 0, 60, 40);
        ourParent.addAndMakeVisible (ours);
        theirParent.addAndMakeVisible (theirs);
        for (Sample* s : { &ours, &theirs })
        {
            s->setOpaque (c.opaque);
            s->setAlpha (c.alpha);
            s->setBounds (3, 2, 37, 23);
        }
        ours.setCachedComponentImage (new BoxImageCache (ours));
        theirs.setBufferedToImage (true);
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
        EXPECT_GT (differingPixels (before, frame (theirs, c.scale)), 0) << "the part shows the new drawing";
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
            EXPECT_EQ (afterFirst, BoxImageCache::poolBytes());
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
