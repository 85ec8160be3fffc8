// ClippedToPathComponent: shows another component (its content, as a rule a
// patcher surface) through an arbitrary outline. The toolkit cannot clip a
// live component tree to a path, so the content lives in an invisible holder
// on the desktop with a window peer of our own (no native window) that
// reports this component's screen geometry, forwards repaints and focus to
// this component's real window, and so makes the content behave as if it
// were on screen exactly here. This component paints by rendering the holder
// into an image and filling its path with it, and hands its mouse events to
// the holder's peer at the same position. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ClippedToPathComponent final : public juce::Component
{
public:
    ClippedToPathComponent();
    ~ClippedToPathComponent() override;

    void setClippingPath (const juce::Path& p);
    const juce::Path& getClippingPath() const noexcept { return clippingPath; }
    void setContentComponent (juce::Component* c);
    juce::Component* getContentComponent() const noexcept { return content; }
    // True for the content and for its holder: desktop searches skip both.
    bool isComponentContentComponentOrHolderComponent (const juce::Component* c) const;
    juce::ComponentPeer* getHolderPeer() const noexcept { return peer; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    class PeerHolderComp;
    class ClippedToPathPeer;

    void forward (const juce::MouseEvent&);

    std::unique_ptr<PeerHolderComp> holder;
    juce::Component* content = nullptr;
    juce::Path clippingPath;
    juce::ComponentPeer* peer = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClippedToPathComponent)
};
