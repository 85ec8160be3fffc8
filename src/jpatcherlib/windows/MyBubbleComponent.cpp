// jpatcherlib/windows/MyBubbleComponent.cpp: the bubble shape, its placement
// beside a target inside the work area, and the message bubble's text, fades,
// expiry, target following and activity dot (see MyBubbleComponent.h).
// Main thread only.
#include "jpatcherlib/windows/MyBubbleComponent.h"

#include "core/object/debug_check.h"
#include "qor/qor.h"

// --- the activity dot ---------------------------------------------------------------

class MyBubbleMessageComponent::ActivityIndicator final : public juce::Timer
{
public:
    explicit ActivityIndicator (MyBubbleMessageComponent& o) : owner (o) {}
    // Starting the timer again restarts its 175 ms, so texts that arrive faster than that keep the
    // dot lit without a flicker.
    void light()
    {
        on = 1;
        owner.repaint();
        startTimer (175);
    }
    void timerCallback() override
    {
        on = 0;
        owner.repaint();
    }
    // The disc covers x 4 to 11, which is why getContentSize() and paintContent() set aside 11
    // pixels for it.
    void paint (juce::Graphics& g, int height)
    {
        g.setColour (on ? juce::Colour (255, 230, 128) : juce::Colour (153, 153, 153));
        g.fillEllipse (4.0f, (float) (height / 2) - 3.5f, 7.0f, 7.0f);
    }
    int on = 0;

private:
    MyBubbleMessageComponent& owner;
};

// --- the bubble shape ----------------------------------------------------------------

MyBubbleComponent::MyBubbleComponent()
{
    setAlwaysOnTop (true);
    // The mouse goes through the bubble to whatever lies under it until a caller turns
    // interception on.
    setInterceptsMouseClicks (false, false);
    outlineColour = findColour (juce::TooltipWindow::textColourId).withAlpha (0.4f);
}

MyBubbleComponent::~MyBubbleComponent() = default;

// Width and height are totals for both sides: the default 16 leaves 8 pixels around centred
// content. The extra height lengthens the painted body below the content rectangle. Values take
// effect at the next placement.
void MyBubbleComponent::setMargins (int width, int height, int extra)
{
    marginWidth = width;
    marginHeight = height;
    extraBodyHeight = extra;
}

// Set this before placing the bubble, as the circle's path is built in updatePathAndBounds(). The
// rectangle form of setPosition() turns the circle off again; the point form keeps it.
void MyBubbleComponent::setUseCircle (bool use, double radius, double lineWidth, int side, bool blue)
{
    useCircle = use;
    circleRadius = (float) radius;
    circleLineWidth = (float) lineWidth;
    connectionSide = side;
    circleColour = (blue ? juce::Colours::blue : juce::Colours::red).withAlpha (0.3f);
}

// The point matters only for a bubble without a parent, where it selects the display; inside a
// parent the limits are the parent's own bounds, starting at 0, 0.
juce::Rectangle<int> MyBubbleComponent::workAreaAround (juce::Point<int> p) const
{
    if (auto* parent = getParentComponent())
        return parent->getLocalBounds();
    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (p))
        return display->userArea;
    return { -16384, -16384, 32768, 32768 };   // no screen known: no limit
}

// Measures from each edge of the target to the same edge of the area; a value is negative where
// the target sticks out. In an area of 1000 by 800, a target at 700, 300 sized 100 by 50 has 700
// left, 200 right, 300 above and 450 below.
void MyBubbleComponent::getAvailableSpace (int& left, int& right, int& above, int& below, juce::Rectangle<int> t)
{
    const juce::Rectangle<int> area = workAreaAround ({ t.getX() + t.getWidth() / 2, t.getY() + t.getHeight() / 2 });
    left = t.getX() - area.getX();
    right = area.getRight() - t.getRight();
    above = t.getY() - area.getY();
    below = area.getBottom() - t.getBottom();
}

// The strict comparisons settle ties: right wins over left, above or below over either of them,
// and below over above.
void MyBubbleComponent::setPosition (juce::Rectangle<int> t)
{
    useCircle = false;
    int w = 0, h = 0;
    getContentSize (w, h);
    w += marginWidth;
    h += marginHeight;
    if (minimumWidth > 0 && w < minimumWidth)
        w = minimumWidth;
    const int h2 = h + extraBodyHeight;
    int left, right, above, below;
    getAvailableSpace (left, right, above, below, t);
    int tipX, tipY, bx, by, side;
    if (left > right && left > above && left > below)
    {
        // For a target at 700, 300 sized 100 by 50 and a body of 100 by 40, the body goes to x
        // 594, y 305 and the tip to 700, 325, leaving a 6 pixel gap for the pointer.
        bx = t.getX() - 6 - w;
        tipX = t.getX();
        tipY = t.getY() + t.getHeight() / 2;
        by = tipY - h2 / 2;
        side = 3;
    }
    else if (right > above && right > below)
    {
        bx = t.getRight() + 6;
        tipX = t.getRight();
        tipY = t.getY() + t.getHeight() / 2;
        by = tipY - h2 / 2;
        side = 1;
    }
    else if (above > below)
    {
        // h2 includes the extra height, so it is the bottom of the painted body, not of the
        // content, that ends 6 pixels over the target.
        tipX = t.getX() + t.getWidth() / 2;
        tipY = t.getY();
        bx = tipX - w / 2;
        by = t.getY() - 6 - h2;
        side = 2;
    }
    else
    {
        tipX = t.getX() + t.getWidth() / 2;
        tipY = t.getBottom();
        bx = tipX - w / 2;
        by = t.getBottom() + 6;
        side = 0;
    }
    updatePathAndBounds (tipX, tipY, { bx, by, w, h }, side);
}

void MyBubbleComponent::setPosition (int px, int py, juce::Rectangle<int> r)
{
    const juce::Rectangle<int> area = workAreaAround ({ px, py });
    int w = 0, h = 0;
    getContentSize (w, h);
    w += marginWidth;
    h += marginHeight;
    if (minimumWidth > 0 && w < minimumWidth)
        w = minimumWidth;
    int by;
    // Goes above if the point is in the upper half of the rectangle and there is room, or if there
    // is no room below the point. With an area of 1000 by 800, a rectangle at 400, 300 sized 200
    // by 100 and a body 40 high, py 320 gives y 250 and py 380 gives y 410.
    if (py < r.getY() + r.getHeight() / 2 && r.getY() - 10 - h > area.getY())
        by = r.getY() - 10 - h;
    else if (py + h + 10 > area.getBottom())
        by = r.getY() - 10 - h;
    else
        by = r.getBottom() + 10;
    int bx, side;
    // The pointer leaves from the left or right side here, with the body 75 pixels away from the
    // point. With the same rectangle and a body 100 wide, px 450 puts the body at x 275 and px 550
    // at x 625.
    if ((px < r.getX() + r.getWidth() / 2 && area.getX() + w + 75 < px) || px + w + 75 > area.getRight())
    {
        bx = px - 75 - w;
        side = 3;
    }
    else
    {
        bx = px + 75;
        side = 1;
    }
    updatePathAndBounds (px, py, { bx, by, w, h }, side);
}

// Both setPosition() forms end here. Tip and body arrive in the parent's coordinates; the paths
// are built there, give the component its bounds, and are then moved to local coordinates. The
// side is only recorded: the pointer's shape follows from the tip.
void MyBubbleComponent::updatePathAndBounds (int tipX, int tipY, juce::Rectangle<int> body, int side)
{
    bodyRect = body;
    pointerSide = side;
    bubblePath.clear();
    circlePath.clear();
    const juce::Point<float> tip ((float) tipX, (float) tipY);
    if (useCircle)
        circlePath.addEllipse (tip.x - circleRadius, tip.y - circleRadius, circleRadius * 2, circleRadius * 2);
    const juce::Rectangle<float> bodyArea ((float) body.getX(), (float) body.getY(), (float) body.getWidth(),
                                           (float) (body.getHeight() + extraBodyHeight));
    // the area the pointer may reach: the body grown to take in the tip
    const auto reach = juce::Rectangle<float>::leftTopRightBottom (
        juce::jmin (bodyArea.getX(), tip.x), juce::jmin (bodyArea.getY(), tip.y),
        juce::jmax (bodyArea.getRight(), tip.x + 1), juce::jmax (bodyArea.getBottom(), tip.y + 1));
    bubblePath.addBubble (bodyArea, reach, tip, roundness, 3.0f);   // a pointer 6 wide at its base
    juce::Rectangle<int> bounds = bubblePath.getBounds().getSmallestIntegerContainer();
    if (useCircle)
        bounds = bounds.getUnion (circlePath.getBounds().getSmallestIntegerContainer());
    // Strokes are centred on their path, so part of each falls outside it; without this border the
    // component's edge would cut them off. It applies without a circle too.
    const int grow = juce::roundToInt (circleLineWidth);
    bounds = bounds.expanded (grow);
    bounds.setSize (juce::jmax (0, bounds.getWidth()), juce::jmax (0, bounds.getHeight()));
    const auto shift = juce::AffineTransform::translation ((float) -bounds.getX(), (float) -bounds.getY());
    bubblePath.applyTransform (shift);
    circlePath.applyTransform (shift);
    // The body must move by the same amount as the paths, or the content would be drawn beside its
    // bubble. A body at 594, 305 with its tip at 700, 325 and a border of 3 gives bounds at 591,
    // 302, so the body ends up at 3, 3. From here on bodyRect is local.
    bodyRect.translate (-bounds.getX(), -bounds.getY());
    setBounds (bounds);
    repaint();
}

void MyBubbleComponent::paint (juce::Graphics& g)
{
    if (showBubble)
    {
        const juce::Rectangle<float> pb = bubblePath.getBounds();
        const float top = pb.getY(), height = juce::jmax (1.0f, pb.getHeight());
        // The gradient runs over the whole path, pointer and extra height included, while its
        // stops are tied to the content body. With a body of 40 in a path 50 high and no offset,
        // they fall at 0, 0.36, 0.44 and 0.8. The minimum height of 1 avoids a division by zero.
        const float t = (float) bodyRect.getY() - top, h = (float) bodyRect.getHeight();
        juce::ColourGradient grad (juce::Colour (151, 151, 151), 0, top, juce::Colour (18, 18, 18), 0, top + height,
                                   false);
        auto stop = [&] (float at, juce::Colour c) { grad.addColour (juce::jlimit (0.0, 1.0, (double) (at / height)), c); };
        stop (t, juce::Colour (151, 151, 151));
        stop (t + 0.45f * h, juce::Colour (92, 92, 92));
        stop (t + 0.55f * h, juce::Colour (56, 56, 56));
        stop (t + h, juce::Colour (18, 18, 18));
        g.setGradientFill (grad);
        g.fillPath (bubblePath);
        g.setColour (outlineColour);
        g.strokePath (bubblePath, juce::PathStrokeType (1.33f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
    if (useCircle)
    {
        g.setColour (circleColour);
        g.strokePath (circlePath, juce::PathStrokeType (circleLineWidth));
    }
    if (showBubble)
    {
        juce::Graphics::ScopedSaveState state (g);
        // Clip first, then move the origin: bodyRect is in the component's coordinates and would
        // be misplaced once the origin has moved. The saved state undoes both.
        g.reduceClipRegion (bodyRect);
        g.setOrigin (bodyRect.getPosition());
        paintContent (g, bodyRect.getWidth(), bodyRect.getHeight());
    }
}

// --- the message bubble ----------------------------------------------------------------

MyBubbleMessageComponent::MyBubbleMessageComponent()
{
    textColour = juce::Colours::white;
    t_symbol* family = preferences_getsym ("system_fontname");
    font = juce::Font (family != nullptr && family->s_name[0] ? juce::String::fromUTF8 (family->s_name)
                                                               : juce::Font::getDefaultSansSerifFontName(),
                       13.0f, juce::Font::bold);
}

// Leaves the target's listener list, so that the target cannot call a bubble that no longer
// exists.
MyBubbleMessageComponent::~MyBubbleMessageComponent()
{
    stopFollowing();
}

bool MyBubbleMessageComponent::isActivityLit() const noexcept
{
    return activity != nullptr && activity->on != 0;
}

// Rounds up so that fractions of a pixel are not lost: a text 83.2 wide counts as 84, or 95 with
// the dot.
void MyBubbleMessageComponent::getContentSize (int& width, int& height)
{
    width = (int) std::ceil (layout.getWidth()) + (activity != nullptr ? 11 : 0);
    height = (int) std::ceil (layout.getHeight());
}

void MyBubbleMessageComponent::paintContent (juce::Graphics& g, int width, int height)
{
    int x = 0;
    if (activity != nullptr)
    {
        activity->paint (g, height);
        x = 11;
        width -= 11;
    }
    const float lw = layout.getWidth(), lh = layout.getHeight();
    // Centres the text in what the dot leaves over: in a body 111 wide with the dot, a text 84
    // wide starts at 11 + 8 = 19.
    layout.draw (g, { (float) x + ((float) width - lw) / 2, ((float) height - lh) / 2, lw, lh });
}

// Wraps at 250 pixels with lines of similar length. It must run before setPosition(), which takes
// the bubble's size from this layout through getContentSize().
void MyBubbleMessageComponent::layOut (const juce::String& text)
{
    juce::AttributedString s;
    s.append (text, font, textColour);
    s.setJustification (juce::Justification::topLeft);
    layout.createLayoutWithBalancedLineLengths (s, 250.0f);
}

void MyBubbleMessageComponent::lightActivity()
{
    if (activity != nullptr)
        activity->light();
}

void MyBubbleMessageComponent::setText (const juce::String& text)
{
    QOR_ASSERT_MAIN_THREAD();
    layOut (text);
    toFront (false);
    repaint();
    lightActivity();
}

// The order matters: the position needs the new layout, and fadeIn() takes its picture at the size
// just set. This form and the point form do not start the expiry timer and leave a followed target
// as it is.
void MyBubbleMessageComponent::showAt (juce::Rectangle<int> t, const juce::String& text)
{
    layOut (text);
    setPosition (t);
    fadeIn();
    lightActivity();
}

void MyBubbleMessageComponent::showAt (int px, int py, juce::Rectangle<int> avoid, const juce::String& text)
{
    layOut (text);
    setPosition (px, py, avoid);
    fadeIn();
    lightActivity();
}

void MyBubbleMessageComponent::stopFollowing()
{
    if (target != nullptr)
        target->removeComponentListener (this);
    target = nullptr;
}

void MyBubbleMessageComponent::showAt (juce::Component* c, const juce::String& text)
{
    // Dropping the old target first keeps the bubble registered only once when it is shown again
    // for the same component. With a null target the bubble also stops following.
    stopFollowing();
    setText (text);
    if (c == nullptr)
        return;
    setPosition (c->getScreenBounds());
    target = c;
    target->addComponentListener (this);
    if (! juce::Process::isForegroundProcess())
        return;   // stays hidden, following the target
    // a target another window covers at one of its corners: the bubble stays hidden
    bool clicks = false, childClicks = false;
    getInterceptsMouseClicks (clicks, childClicks);
    // Lets the search below see through the bubble itself, which may already lie over the target.
    // The old setting is put back before either way out.
    setInterceptsMouseClicks (false, false);
    const juce::Rectangle<int> r = c->getScreenBounds();
    auto* ownPeer = c->getPeer();
    bool covered = false;
    for (auto p : { r.getTopLeft(), r.getTopRight(), r.getBottomLeft(), r.getBottomRight() })
        if (auto* at = juce::Desktop::getInstance().findComponentAt (p))
            if (at->getPeer() != ownPeer && at != this)
                covered = true;
    setInterceptsMouseClicks (clicks, childClicks);
    if (covered)
        return;
    fadeIn();
    lightActivity();
    // A bubble under the mouse does not begin to expire; mouseExit() starts the time instead.
    if (messageDuration >= 1 && ! mouseOver)
        startTimer (1, messageDuration);
}

// Chooses the side afresh at each move, so the bubble can jump to another side as the room around
// the target changes.
void MyBubbleMessageComponent::updatePosition()
{
    if (target != nullptr)
        setPosition (target->getScreenBounds());
}

// Also rescues a bubble that is fading out: targetAlpha is then 0, so the early return is not
// taken, and both paths below clear deleteAfterFade.
void MyBubbleMessageComponent::fadeIn()
{
    if (isVisible() && alpha == 1.0 && targetAlpha == 1.0)
        return;
    // The old picture must go before a new one is taken, because paint() would draw it into the
    // new one while alpha is below 1.
    snapshot.reset();
    if (fadeInTime <= 0)
    {
        alpha = targetAlpha = 1.0;
        deleteAfterFade = false;
        stopTimer (0);
        setVisible (true);
        repaint();
        return;
    }
    snapshot = std::make_unique<juce::Image> (createComponentSnapshot (getLocalBounds(), true));
    alpha = 0;
    targetAlpha = 1;
    fadeEnd = juce::Time::getMillisecondCounter() + (juce::uint32) fadeInTime;
    deleteAfterFade = false;
    startTimer (0, frameInterval);
    setVisible (true);
}

// The bubble must have been created with new, and a caller must return at once without touching a
// member.
void MyBubbleMessageComponent::deleteNow()
{
    delete this;
}

// Without a fade-out time, or while hidden, the bubble is already gone when this returns.
void MyBubbleMessageComponent::deleteMe()
{
    if (fadeOutTime <= 0 || ! isVisible())
    {
        deleteNow();
        return;
    }
    if (targetAlpha == 0)
        return;   // a fade-out is running
    if (snapshot == nullptr)
        snapshot = std::make_unique<juce::Image> (createComponentSnapshot (getLocalBounds(), true));
    targetAlpha = 0;
    fadeEnd = juce::Time::getMillisecondCounter() + (juce::uint32) fadeOutTime;
    deleteAfterFade = true;
    startTimer (0, frameInterval);
}

void MyBubbleMessageComponent::timerCallback (int id)
{
    if (id == 1)
    {
        stopTimer (1);
        deleteMe();
        return;
    }
    const juce::uint32 now = juce::Time::getMillisecondCounter();
    if (now < fadeEnd)
    {
        // Spreads the rest of the change over the frames left, so late callbacks catch up. With
        // 330 ms left and alpha 0, ten steps remain and alpha becomes 0.1; at 297 ms nine remain
        // and it becomes 0.2. In the last frame it goes straight to the target.
        const double steps = (double) (fadeEnd - now) / frameInterval;
        alpha = juce::jlimit (0.0, 1.0, alpha + (targetAlpha - alpha) / juce::jmax (1.0, steps));
    }
    else
    {
        alpha = targetAlpha;
        stopTimer (0);
        if (deleteAfterFade)
        {
            deleteNow();
            return;
        }
    }
    repaint();
}

// At full alpha the bubble is painted live, so new text and the dot show. During a fade one
// picture is drawn at the given opacity, so overlapping parts fade as a whole.
void MyBubbleMessageComponent::paint (juce::Graphics& g)
{
    if (alpha >= 1.0 || snapshot == nullptr)
    {
        MyBubbleComponent::paint (g);
        paintExtraContent (g);
        return;
    }
    g.setOpacity ((float) alpha);
    g.drawImage (*snapshot, getLocalBounds().toFloat());
}

void MyBubbleMessageComponent::mouseEnter (const juce::MouseEvent&)
{
    mouseOver = true;
    if (messageDuration > 0)
        stopTimer (1);
}

// Starts the full duration again, not what was left of it when the mouse came in.
void MyBubbleMessageComponent::mouseExit (const juce::MouseEvent&)
{
    mouseOver = false;
    if (messageDuration > 0)
        startTimer (1, messageDuration);
}

// Asking twice keeps the dot and its state. The width changes only at the next placement.
void MyBubbleMessageComponent::setUseActivityIndicator (bool use)
{
    if (use && activity == nullptr)
        activity = std::make_unique<ActivityIndicator> (*this);
    else if (! use)
        activity.reset();
}

void MyBubbleMessageComponent::componentMovedOrResized (juce::Component&, bool, bool)
{
    updatePosition();
}

// The target still exists at this point, so the listener can be removed; afterwards the bubble
// goes at once, without a fade.
void MyBubbleMessageComponent::componentBeingDeleted (juce::Component&)
{
    stopFollowing();
    deleteNow();
}

void MyBubbleMessageComponent::componentVisibilityChanged (juce::Component& c)
{
    if (! c.isVisible())
        componentBeingDeleted (c);
}

// isShowing() looks at the parents too, so a target taken out of its window, or moved into a
// hidden parent, ends the bubble.
void MyBubbleMessageComponent::componentParentHierarchyChanged (juce::Component& c)
{
    if (! c.isShowing())
        componentBeingDeleted (c);
}
