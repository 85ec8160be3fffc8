// JPopupHolderComponent (see the header). The surface belongs to the view:
// the popup only shows it and never deletes it. Clicks on the surface's
// content and on the click screen reach the popup as a mouse listener.
#include "jpatcherlib/windows/JPopupHolderComponent.h"

#include <cmath>

#include "jpatcherlib/windows/LiveDeviceComponent.h"
#include "jpatcherlib/windows/windowsupport.h"
#include "juceext/XDisplay.h"
#include "qor/qor_jpatcher.h"

using namespace qor::windows;

// Puts a view's surface in a desktop component and passes mouse input on it to the popup. The
// constructor fetches the surface and content component from the view, setPatcherComponent()
// places the surface directly or inside a clipper, and resized() fits it and the click screen
// inside the border. vis() and invis() add and remove the native window, whose link to a followed
// window is made only in vis(), so followComponent() has to come first.
JPopupHolderComponent::JPopupHolderComponent (t_object* v) : view (v)
{
    juce::Component* surface = nullptr;
    if (hasMethod (view, "patchercomponent"))
        object_method (view, sym ("patchercomponent"), &surface);
    setPatcherComponent (surface);
    setWantsKeyboardFocus (false);
    juce::Component* c = nullptr;
    if (hasMethod (view, "patchercontentcomponent"))
        object_method (view, sym ("patchercontentcomponent"), &c);
    // Kept as a safe pointer, so the destructor skips the listener removal if the view has already
    // deleted its content.
    content = c;
    if (c != nullptr)
        c->addMouseListener (this, false);
}

JPopupHolderComponent::~JPopupHolderComponent()
{
    if (auto* c = content.getComponent())
        c->removeMouseListener (this);
    if (clickscreen != nullptr)
        clickscreen->removeMouseListener (this);
    clickscreen.reset();
    follower.reset();
    if (clipper != nullptr)
        clipper->setContentComponent (nullptr);
    clipper.reset();
    // Still a direct child only when it was not clipped. The pointer is raw, so the surface must
    // be alive here and whenever setPatcherComponent() replaces it.
    if (patchercomponent != nullptr && patchercomponent->getParentComponent() == this)
        removeChildComponent (patchercomponent);
}

juce::Rectangle<double> JPopupHolderComponent::getrect() const
{
    return getBounds().toDouble().reduced (borderthickness);
}

// Inverse of getrect() for whole numbers: with a border of 3, content (100, 50, 200, 120) gives
// bounds (97, 47, 206, 126). Fractions are rounded separately for each value.
void JPopupHolderComponent::setrect (juce::Rectangle<double> r)
{
    const double t = borderthickness;
    setBounds ((int) std::lround (r.getX() - t), (int) std::lround (r.getY() - t),
               (int) std::lround (r.getWidth() + 2 * t), (int) std::lround (r.getHeight() + 2 * t));
}

void JPopupHolderComponent::vis (bool m)
{
    setVisible (true);
    if (qor::xdisplay::available())
    {
        qor::xdisplay::installErrorHandler();
        addToDesktop (juce::ComponentPeer::windowIgnoresKeyPresses);
        // a popup that follows a window moves and stacks with it
        if (follower != nullptr && follower->getFollowed() != nullptr)
            AssociateWithParent (this, follower->getFollowed());
    }
    modal = m ? 1 : 0;
    // Passing false keeps the modal state from taking the keyboard focus.
    if (modal)
        enterModalState (false);
}

void JPopupHolderComponent::invis()
{
    object_attr_setlong (view, sym ("visible"), 0);
    // The transient hint sits on the native window, so it must be cleared before
    // removeFromDesktop() destroys that window.
    if (isOnDesktop())
        DisassociateFromParent (this);
    setVisible (false);
    if (isOnDesktop())
    {
        DisassociateFromParent (this);
        removeFromDesktop();
    }
}

void JPopupHolderComponent::inputAttemptWhenModal()
{
    if (! modal)
        return;
    exitModalState (0);
    invis();
}

void JPopupHolderComponent::setPatcherComponent (juce::Component* surface)
{
    if (patchercomponent != nullptr && patchercomponent->getParentComponent() == this)
        removeChildComponent (patchercomponent);
    if (clipper != nullptr)
    {
        clipper->setContentComponent (nullptr);
        clipper.reset();
    }
    patchercomponent = surface;
    if (surface != nullptr)
    {
        // The clipping flag is read here, so a later change shows only at the next call.
        if (clipping)
        {
            clipper = std::make_unique<ClippedToPathComponent>();
            clipper->setContentComponent (surface);
            // Z-order 0 puts the surface at the back, leaving an existing click screen in front of
            // it.
            addAndMakeVisible (*clipper, 0);
        }
        else
        {
            addAndMakeVisible (surface, 0);
        }
    }
    // Called directly because a new surface needs its bounds even though the popup's own size has
    // not changed.
    resized();
}

void JPopupHolderComponent::resized()
{
    const int inset = (int) std::lround (borderthickness);
    const auto area = getLocalBounds().reduced (inset);
    if (clipper != nullptr)
    {
        juce::Path ellipse;
        ellipse.addEllipse (3.0f, 3.0f, (float) getWidth() - 7.0f, (float) getHeight() - 7.0f);
        clipper->setClippingPath (ellipse);
        clipper->setBounds (area);
    }
    else if (patchercomponent != nullptr)
    {
        patchercomponent->setBounds (area);
    }
    if (clickscreen != nullptr)
        clickscreen->setBounds (area);
}

void JPopupHolderComponent::setupClickScreenComponent()
{
    if (clickscreen == nullptr && clickscreenshouldblockmouse)
    {
        clickscreen = std::make_unique<juce::Component>();
        addAndMakeVisible (*clickscreen);
        clickscreen->addMouseListener (this, false);
    }
    // Once made, the screen is kept; clearing the flag only lets clicks pass through it.
    if (clickscreen != nullptr)
        clickscreen->setInterceptsMouseClicks (clickscreenshouldblockmouse != 0, false);
    resized();
}

juce::Colour JPopupHolderComponent::getBackgroundColor() const
{
    if (t_object* p = object_attr_getobj (view, sym ("patcher")))
    {
        t_jrgba c { 0, 0, 0, 0.5 };
        jpatcher_get_bgcolor (p, &c);
        return juce::Colour::fromFloatRGBA ((float) c.red, (float) c.green, (float) c.blue, (float) c.alpha);
    }
    return juce::Colour::fromFloatRGBA (0.0f, 0.0f, 0.0f, 0.5f);
}

void JPopupHolderComponent::paint (juce::Graphics& g)
{
    if (clipper != nullptr)
        return;   // the path-clipped component paints
    const auto bg = getBackgroundColor();
    if (bg.getAlpha() != 0)
    {
        g.setColour (bg);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), cornersize);
    }
    const float t = borderthickness;
    if (t > 0 && bordercolour.getAlpha() != 0)
    {
        g.setColour (bordercolour);
        // A stroke is centred on its outline, so insetting by half the thickness keeps it inside:
        // a border of 3 is outlined at 1.5 and covers 0 to 3.
        g.drawRoundedRectangle (t / 2, t / 2, (float) getWidth() - t, (float) getHeight() - t, cornersize, t);
    }
}

bool JPopupHolderComponent::hitTest (int x, int y)
{
    if (! juce::Component::hitTest (x, y))
        return false;
    // The clipper's own test at the same point (not shifted by the inset).
    return clipper == nullptr || clipper->hitTest (x, y);
}

void JPopupHolderComponent::mouseDown (const juce::MouseEvent&)
{
    if (follower != nullptr)
        if (auto* f = follower->getFollowed())
            f->toFront (true);
    dragx = getX();
    dragy = getY();
}

void JPopupHolderComponent::mouseDrag (const juce::MouseEvent& e)
{
    // The distance counts from the press, so it is added to the position saved there: from x 100,
    // distances 5 then 8 give 105 then 108.
    if (candragbackground)
        setTopLeftPosition (dragx + e.getDistanceFromDragStartX(), dragy + e.getDistanceFromDragStartY());
}

void JPopupHolderComponent::followComponent (juce::Component* c)
{
    follower.reset();
    if (c != nullptr)
        follower = std::make_unique<WindowFollower> (*this, *c, 9);
}

juce::Rectangle<int> JPopupHolderComponent::keepOnScreen (juce::Rectangle<int> b, juce::Rectangle<int> t,
                                                          juce::Rectangle<int> m)
{
    // Clamped at 0, so a popup 40 pixels wide or less has an empty inner part.
    const juce::Rectangle<int> inner (b.getX() + 20, b.getY() + 20, std::max (0, b.getWidth() - 40),
                                      std::max (0, b.getHeight() - 40));
    // An empty inner rectangle never intersects: a popup that narrow always moves.
    if (! inner.isEmpty() && inner.intersects (m))
        return b;
    // Right before left, and bottom before top, so an oversized popup keeps its top-left corner
    // visible: 1200 wide at x 1500 in an area from 0 to 1000 goes to -200, then 0.
    if (b.getRight() > m.getRight())
        b.setX (m.getRight() - b.getWidth());
    if (b.getX() < m.getX())
        b.setX (m.getX());
    if (b.getBottom() > m.getBottom())
        b.setY (m.getBottom() - b.getHeight());
    if (b.getY() < m.getY())
        b.setY (m.getY());
    // Reached only by a popup that had to move. For an area 1000 wide, a button spanning x 900 to
    // 930 and a popup 200 wide, the right side would need 1135, so the popup goes left to 695.
    if (! t.isEmpty() && b.intersects (t))
    {
        if (t.getRight() + 5 + b.getWidth() < m.getRight())
            b.setX (t.getRight() + 5);
        else
            b.setX (t.getX() - 5 - b.getWidth());
    }
    return b;
}
