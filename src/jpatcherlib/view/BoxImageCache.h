// jpatcherlib/view/BoxImageCache.h: the cached picture of one box component.
// Painted once, redrawn where invalidated, then drawn from the picture as the
// toolkit's own cached component image does, pixel for pixel. The pictures'
// memory comes from large blocks shared by all boxes and kept for reuse, so a
// new view's first frame does not fault in fresh pages box by box. Main
// thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class BoxImageCache final : public juce::CachedComponentImage
{
public:
    explicit BoxImageCache (juce::Component& owner) : owner (owner) {}

    void paint (juce::Graphics&) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override;

    // A picture whose pixels come from the shared blocks, cleared. Every
    // picture of the blocks' granularity or smaller is served there; a larger
    // one is an ordinary image.
    static juce::Image makeImage (juce::Image::PixelFormat format, int width, int height);
    // Bytes the shared blocks hold now (live pictures and kept free space).
    static size_t poolBytes();

private:
    juce::Component& owner;
    juce::Image image;
    juce::RectangleList<int> validArea;

    JUCE_DECLARE_NON_COPYABLE (BoxImageCache)
};
