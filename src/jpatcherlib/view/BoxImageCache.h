// jpatcherlib/view/BoxImageCache.h: the cached picture of one box component.
// Painted once, redrawn where invalidated, then drawn from the picture as the
// toolkit's own cached component image does, pixel for pixel. The pictures'
// memory comes from large blocks shared by all boxes and kept for reuse, so a
// new view's first frame does not fault in fresh pages box by box; space freed
// is cleared once the waiting messages are handled (the program idle), so it
// is not cleared picture by picture then either. Main thread only.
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

    // While the owner paints its whole see-through picture at one pixel per
    // unit over a cleared background, with nothing drawn yet: the picture, for
    // the owner to copy opaque-blended pixels straight into (drawing a picture
    // at full opacity over cleared pixels gives its pixels unchanged). Asked
    // with the Graphics the owner paints with; null otherwise, and after the
    // first ask.
    juce::Image* takeClearPicture (juce::Graphics&);

private:
    juce::Component& owner;
    juce::Image image;
    juce::RectangleList<int> validArea;
    // the picture's pixels that are not fully clear (all of an opaque one)
    juce::Rectangle<int> inkArea;
    juce::LowLevelGraphicsContext* clearTarget = nullptr;

    JUCE_DECLARE_NON_COPYABLE (BoxImageCache)
};
