// ClippedToPathComponent (see the header), with its holder component and the
// holder's window peer, which owns no native window: every operation refers
// to the visible component (the owner).
#include "juceext/ClippedToPathComponent.h"

#include <algorithm>

// Draws a detached component tree inside an outline and ties its input, focus and repaints to the
// component that shows it. The outer component owns a holder, addToDesktop gives the holder its
// peer, and the content is a borrowed child of the holder. A repaint in the content climbs to the
// peer, which invalidates the outer component, whose paint renders the holder again. Mouse events
// run the other way, through the peer into the content. Holder and outer component must keep the
// same size and origin, since positions pass between them unconverted.
class ClippedToPathComponent::ClippedToPathPeer final : public juce::ComponentPeer
{
public:
    ClippedToPathPeer (juce::Component& holderComp, ClippedToPathComponent& o)
        : juce::ComponentPeer (holderComp, 0), owner (o) {}

    void* getNativeHandle() const override                     { return nullptr; }
    void setVisible (bool) override                            {}
    void setTitle (const juce::String&) override               {}
    void setBounds (const juce::Rectangle<int>&, bool) override {}
    juce::Rectangle<int> getBounds() const override
    {
        return owner.getScreenBounds();
    }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return owner.localPointToGlobal (p); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return owner.getLocalPoint (nullptr, p); }
    void setMinimised (bool) override                          {}
    // JUCE counts a component as showing only while its top-level peer is not minimised, so the
    // content depends on this answer.
    bool isMinimised() const override                          { return false; }
    void setFullScreen (bool) override                         {}
    bool isFullScreen() const override                         { return false; }
    void setIcon (const juce::Image&) override                 {}
    bool contains (juce::Point<int> p, bool) const override    { return owner.hitTest (p.x, p.y); }
    OptionalBorderSize getFrameSizeIfPresent() const override  { return OptionalBorderSize { juce::BorderSize<int>() }; }
    juce::BorderSize<int> getFrameSize() const override        { return {}; }
    // JUCE takes false to mean that the window must be made again, which would delete the peer the
    // outer component has cached.
    bool setAlwaysOnTop (bool) override                        { return true; }
    void toFront (bool) override                               {}
    void toBehind (juce::ComponentPeer*) override              {}
    bool isFocused() const override                            { return owner.hasKeyboardFocus (true); }
    void grabFocus() override
    {
        if (auto* p = owner.getPeer())
            p->grabFocus();
    }
    // Text input goes to the owner's window through its focus (the toolkit
    // asks the focused window's peer for it).
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
    void repaint (const juce::Rectangle<int>& area) override   { owner.repaint (area); }
    void performAnyPendingRepaintsNow() override               {}
    void setAlpha (float) override                             {}
    juce::StringArray getAvailableRenderingEngines() override  { return { "Software Renderer" }; }

private:
    ClippedToPathComponent& owner;
};

class ClippedToPathComponent::PeerHolderComp final : public juce::Component
{
public:
    explicit PeerHolderComp (ClippedToPathComponent& o) : owner (o) { setVisible (true); }

    juce::ComponentPeer* createNewPeer (int, void*) override { return new ClippedToPathPeer (*this, owner); }

    // Scrolling over the lens scrolls what holds it.
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override
    {
        // The event goes to the owner's parent and not to the owner, whose own mouseWheelMove
        // would send it back to the peer and round again.
        if (auto* parent = owner.getParentComponent())
            parent->mouseWheelMove (e.getEventRelativeTo (parent), wheel);
    }

private:
    ClippedToPathComponent& owner;
};

ClippedToPathComponent::ClippedToPathComponent()
{
    holder = std::make_unique<PeerHolderComp> (*this);
    // This creates the peer, so getPeer has an answer only afterwards; resized uses the holder and
    // needs it made too.
    holder->addToDesktop (0);
    peer = holder->getPeer();
    resized();
}

ClippedToPathComponent::~ClippedToPathComponent()
{
    // The content belongs to the caller, so it is detached while the holder still exists.
    if (content != nullptr)
        holder->removeChildComponent (content);
    holder.reset();
}

void ClippedToPathComponent::setClippingPath (const juce::Path& p)
{
    clippingPath = p;
    repaint();
}

// Ownership stays with the caller, who must pass null here before deleting the content, as resized
// and the destructor use the raw pointer.
void ClippedToPathComponent::setContentComponent (juce::Component* c)
{
    if (content != nullptr)
        holder->removeChildComponent (content);
    content = c;
    if (c != nullptr)
    {
        holder->addAndMakeVisible (c);
        resized();
    }
}

bool ClippedToPathComponent::isComponentContentComponentOrHolderComponent (const juce::Component* c) const
{
    // Without the null test, a null argument would match an unset content.
    return c != nullptr && (c == content || c == holder.get());
}

void ClippedToPathComponent::resized()
{
    holder->setSize (getWidth(), getHeight());
    if (content != nullptr)
        content->setBounds (holder->getLocalBounds());
}

bool ClippedToPathComponent::hitTest (int x, int y)
{
    // The 1.0 is the tolerance for flattening curves, not a margin. An empty path contains no
    // point, so there are no hits until a path is set.
    return juce::Component::hitTest (x, y) && clippingPath.contains ((float) x, (float) y, 1.0f);
}

void ClippedToPathComponent::paint (juce::Graphics& g)
{
    if (holder->getWidth() == 0 || holder->getHeight() == 0)
        return;
    const auto clip = g.getClipBounds();
    // The image starts at the origin and covers both holder and clip: for a holder 100 wide, a
    // clip ending at 40 gives a width of 100, one ending at 120 gives 120.
    juce::Image image (juce::Image::ARGB, std::max (holder->getWidth(), clip.getRight()),
                       std::max (holder->getHeight(), clip.getBottom()), true);
    {
        juce::Graphics ig (image);
        // Only the area being redrawn is rendered; the rest of the image stays transparent, and
        // g's own clip keeps it from being drawn.
        ig.reduceClipRegion (clip);
        holder->paintEntireComponent (ig, false);
    }
    g.setFillType (juce::FillType (image, {}));
    g.fillPath (clippingPath);
    g.setColour (juce::Colours::grey);
    g.strokePath (clippingPath, juce::PathStrokeType (5.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void ClippedToPathComponent::forward (const juce::MouseEvent& e)
{
    if (peer != nullptr)
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, e.position,
                                juce::ModifierKeys::getCurrentModifiers().withFlags (e.mods.getRawFlags()),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                e.eventTime.toMilliseconds());
}

void ClippedToPathComponent::mouseMove (const juce::MouseEvent& e)  { forward (e); }
void ClippedToPathComponent::mouseEnter (const juce::MouseEvent& e) { forward (e); }
void ClippedToPathComponent::mouseExit (const juce::MouseEvent& e)  { forward (e); }
void ClippedToPathComponent::mouseDown (const juce::MouseEvent& e)  { forward (e); }
void ClippedToPathComponent::mouseDrag (const juce::MouseEvent& e)  { forward (e); }
void ClippedToPathComponent::mouseUp (const juce::MouseEvent& e)    { forward (e); }

void ClippedToPathComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Without a peer, the default handling passes the wheel on to the parent.
    if (peer == nullptr)
    {
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }
    peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, e.position, e.eventTime.toMilliseconds(),
                            wheel);
}
