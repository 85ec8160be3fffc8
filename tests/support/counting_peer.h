// A desktop window without a display, for tests and benchmarks: a component
// placed in a CountingWindow gets a window peer that keeps every repaint the
// toolkit asks of it (in window pixels) instead of sending it to a screen.
// paintPending() paints exactly that region into an image, as a real window
// would, and answers how many pixels it covered. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qor::test {

class CountingPeer final : public juce::ComponentPeer
{
public:
    CountingPeer (juce::Component& c, int style) : juce::ComponentPeer (c, style) {}

    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& r, bool) override { bounds = r; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    using juce::ComponentPeer::localToGlobal;
    using juce::ComponentPeer::globalToLocal;
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
    juce::ComponentPeer::OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return false; }
    void toFront (bool) override {}
    void toBehind (juce::ComponentPeer*) override {}
    bool isFocused() const override { return false; }
    void grabFocus() override {}
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
    void repaint (const juce::Rectangle<int>& area) override
    {
        const auto clipped = area.getIntersection (bounds.withZeroOrigin());
        if (! clipped.isEmpty())
            pending.add (clipped);
    }
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }

    const juce::RectangleList<int>& getPending() const noexcept { return pending; }
    void forgetPending() { pending.clear(); }
    // Paints the pending region into the image (the window's size) and
    // empties it; answers the pixels painted.
    juce::int64 paintPending (juce::Image& image)
    {
        juce::int64 pixels = 0;
        for (const auto& r : pending)
            pixels += (juce::int64) r.getWidth() * r.getHeight();
        if (! pending.isEmpty() && image.isValid())
        {
            juce::Graphics g (image);
            g.reduceClipRegion (pending);
            getComponent().paintEntireComponent (g, true);
        }
        pending.clear();
        return pixels;
    }

private:
    juce::Rectangle<int> bounds;
    juce::RectangleList<int> pending;
};

// A top-level component whose window is a CountingPeer.
class CountingWindow final : public juce::Component
{
public:
    CountingWindow (juce::Component& content, int width, int height)
    {
        setBounds (0, 0, width, height);
        addAndMakeVisible (content);
        content.setBounds (getLocalBounds());
        setOpaque (true);
        setVisible (true);
        addToDesktop (0);
        if (auto* p = peer())
            p->forgetPending();
    }
    ~CountingWindow() override
    {
        removeFromDesktop();
        removeAllChildren();
    }
    CountingPeer* peer() const { return dynamic_cast<CountingPeer*> (getPeer()); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::white); }

protected:
    juce::ComponentPeer* createNewPeer (int style, void*) override { return new CountingPeer (*this, style); }
};

}  // namespace qor::test
