// JPatcherHolderComponent, RoundedResizableWindow and PatcherClickScreen: see
// the header. The client answers typed messages whose atoms are the target
// view, the holder's view and the box object (and a key code for keys).
#include "jpatcherlib/windows/JPatcherHolderComponent.h"

#include <cmath>

#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/windows/windowsupport.h"
#include "juceext/XDisplay.h"
#include "qor/qor_atom.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_object.h"

using namespace qor::windows;

namespace {

// Floats a patcher view's component in a borderless-looking modal window and lets a client object
// decide what mouse and keys do there. A transparent click screen lies over the surface, finds the
// box under the mouse, asks the client about it and then forwards the event, tracks the box or
// dismisses the window. Keys arrive at the holder, which passes them to the click screen. vis()
// and invis() frame each showing, and the closing flag keeps hiding, focus loss and the view's own
// "visible" attribute from setting each other off again.
constexpr juce::uint32 kKeyQuietMs = 100;   // mouse moves right after a key do not track
constexpr long kOptionResizer = 1;
constexpr long kOptionConstrainer = 4;

// The selector goes out without arguments and the answer is dropped, so this suits notices and not
// questions.
void tellClient (t_object* client, const char* selector)
{
    t_atom rv;
    atom_setlong (&rv, 0);
    if (client != nullptr)
        object_method_typed (client, sym (selector), 0, nullptr, &rv);
}

// Views without a "showtarget" method are passed over, as is a null view.
void showTarget (t_object* v)
{
    if (v != nullptr && hasMethod (v, "showtarget"))
        object_method (v, sym ("showtarget"), nullptr, nullptr, nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------

RoundedResizableWindow::RoundedResizableWindow (const juce::String& name, bool addToDesktop)
    : juce::ResizableWindow (name, juce::Colour::fromFloatRGBA (1.0f, 1.0f, 1.0f, 0.4f), addToDesktop)
{
}

void RoundedResizableWindow::paint (juce::Graphics& g)
{
    g.setColour (getBackgroundColor());
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 15.0f);
    if (! isFullScreen())
        getLookAndFeel().drawResizableWindowBorder (g, getWidth(), getHeight(), getBorderThickness(), *this);
}

void RoundedResizableWindow::resized()
{
    juce::ResizableWindow::resized();
    // The corner exists only in a window made resizable with one. It is moved after the base class
    // has laid it out, 6 pixels in from the edges to suit the rounded shape: in a 300 by 200
    // window it covers 276 to 294 across and 176 to 194 down.
    if (resizableCorner != nullptr)
        resizableCorner->setBounds (getWidth() - 24, getHeight() - 24, 18, 18);
}

// ---------------------------------------------------------------------------

JPatcherHolderComponent::JPatcherHolderComponent (t_object* v, t_object* t, t_object* c)
    : RoundedResizableWindow ("PatcherHolder", false), view (v), target (t), client (c)
{
    // The view writes its component into surface. The holder borrows it, hence the non-owning
    // content call below, and the click screen is made only when there is a surface to cover.
    object_method (view, sym ("patchercomponent"), &surface);
    if (surface != nullptr)
    {
        clickscreen = std::make_unique<PatcherClickScreen> (this, surface, target, client, view);
        setContentNonOwned (surface, false);
    }
    setAlwaysOnTop (true);
    setWantsKeyboardFocus (true);
    // The base class was told not to do this: while its constructor runs, the override of
    // getDesktopWindowStyleFlags() is not yet in force.
    if (qor::xdisplay::available())
        addToDesktop (getDesktopWindowStyleFlags());
    t_atom_long options = 0;
    if (client != nullptr && hasMethod (client, "holderoptions"))
        object_method (client, sym ("holderoptions"), &options);
    // The options are bits: 5, for example, asks for both the constrainer and the resizer.
    if (options & kOptionConstrainer)
        constrainer = std::make_unique<juce::ComponentBoundsConstrainer>();
    if (options & kOptionResizer)
        setResizable (true, true);
    // A first value of -1 means that the client set no limits. The order is minimum width, minimum
    // height, maximum width, maximum height.
    double limits[4] = { -1, 0, 0, 0 };
    if (client != nullptr && hasMethod (client, "resizelimits"))
        object_method (client, sym ("resizelimits"), limits);
    if (limits[0] != -1)
    {
        // Limits are clamped before rounding so that a huge value cannot overflow the int; 99.5
        // becomes 100.
        const auto r = [] (double d) { return (int) std::lround (juce::jlimit (0.0, 1.0e6, d)); };
        if (constrainer != nullptr)
            constrainer->setSizeLimits (r (limits[0]), r (limits[1]), r (limits[2]), r (limits[3]));
        else
            setResizeLimits (r (limits[0]), r (limits[1]), r (limits[2]), r (limits[3]));
    }
    if (constrainer != nullptr)
        setConstrainer (constrainer.get());
}

JPatcherHolderComponent::~JPatcherHolderComponent()
{
    // The surface goes first, while it can still be detached; the window then drops its pointer to
    // the constrainer before that member is deleted.
    releaseSurface();
    setConstrainer (nullptr);
}

void JPatcherHolderComponent::releaseSurface()
{
    // The click screen's destructor still uses the surface, so it must go before the pointer is
    // cleared. A second call does nothing, and other methods test clickscreen for null afterwards.
    clickscreen.reset();
    if (surface != nullptr)
        clearContentComponent();
    surface = nullptr;
}

int JPatcherHolderComponent::getDesktopWindowStyleFlags() const
{
    // The holder is a floating overlay, so it gets no taskbar entry and no system shadow around
    // its rounded shape.
    return juce::ResizableWindow::getDesktopWindowStyleFlags()
           & ~(juce::ComponentPeer::windowAppearsOnTaskbar | juce::ComponentPeer::windowHasDropShadow);
}

juce::Colour JPatcherHolderComponent::getBackgroundColor()
{
    if (t_object* patcher = object_attr_getobj (view, sym ("patcher")))
    {
        // Half-transparent black is in place before the call, the same colour that is used when
        // the view has no patcher.
        t_jrgba c { 0, 0, 0, 0.5 };
        jpatcher_get_bgcolor (patcher, &c);
        return juce::Colour::fromFloatRGBA ((float) c.red, (float) c.green, (float) c.blue, (float) c.alpha);
    }
    return juce::Colour::fromFloatRGBA (0.0f, 0.0f, 0.0f, 0.5f);
}

bool JPatcherHolderComponent::keyPressed (const juce::KeyPress& k)
{
    return clickscreen != nullptr && clickscreen->keyPressed (k);
}

void JPatcherHolderComponent::focusOfChildComponentChanged (FocusChangeType)
{
    // Focus moving between children still counts as the holder's, so only losing it altogether
    // dismisses the window. The closing test ignores focus changes that the hiding itself causes.
    if (closing || hasKeyboardFocus (true) || ! isVisible())
        return;
    exitModalState (0);
    dismiss (target, true);
}

void JPatcherHolderComponent::inputAttemptWhenModal()
{
    // Set before anything else, because leaving the modal state and hiding can move the focus,
    // which would otherwise dismiss the window a second time.
    closing = 1;
    exitModalState (0);
    invis();
    showTarget (target);
    closing = 0;
}

void JPatcherHolderComponent::dismiss (t_object* showTargetOf, bool tellTheClient)
{
    // dismissFromClient() has already sent "invisaction" and passes false here, so the client does
    // not hear it twice.
    if (tellTheClient && clickscreen != nullptr)
        clickscreen->invis();
    invis();
    showTarget (showTargetOf);
}

// The rectangle of the content inside the border, the inverse of setrect(): with a border of 4 on
// each side, a window at 100, 100 of 208 by 158 gives 104, 104 and 200 by 150.
juce::Rectangle<double> JPatcherHolderComponent::getrect()
{
    const auto t = getBorderThickness();
    const auto b = getBounds().toDouble();
    return { b.getX() + t.getLeft(), b.getY() + t.getTop(), b.getWidth() - t.getLeftAndRight(),
             b.getHeight() - t.getTopAndBottom() };
}

void JPatcherHolderComponent::setrect (juce::Rectangle<double> c)
{
    const auto t = getBorderThickness();
    // Coordinates may be negative, but are clamped so that rounding to int cannot overflow.
    const auto n = [] (double d) { return (int) std::lround (juce::jlimit (-1.0e6, 1.0e6, d)); };
    const juce::Rectangle<int> b (n (c.getX() - t.getLeft()), n (c.getY() - t.getTop()),
                                  juce::jmax (0, n (c.getWidth() + t.getLeftAndRight())),
                                  juce::jmax (0, n (c.getHeight() + t.getTopAndBottom())));
    // a height of 0 has no aspect: the old one stays
    if (constrainer != nullptr && b.getHeight() > 0)
        constrainer->setFixedAspectRatio ((double) b.getWidth() / (double) b.getHeight());
    // The constrainer already has the new proportions, border included, so a later resize by the
    // user keeps them.
    setBounds (b);
}

void JPatcherHolderComponent::vis()
{
    // Tracking left over from the last showing is cleared before the window can be seen.
    if (clickscreen != nullptr)
        clickscreen->vis();
    setVisible (true);
    if (qor::xdisplay::available())
    {
        // invis() took the window off the desktop, so each showing has to put it back before it
        // can take the focus.
        addToDesktop (getDesktopWindowStyleFlags());
        grabKeyboardFocus();
    }
    // Being modal is what sends clicks elsewhere to inputAttemptWhenModal(), which closes the
    // holder.
    enterModalState (false);
}

void JPatcherHolderComponent::invis()
{
    if (closing == 2)
        return;   // the view's hiding comes back here
    // The old value is restored and not set to 0: called from inputAttemptWhenModal() it is 1, and
    // focus changes must stay ignored until that method ends.
    const t_uint8 was = closing;
    closing = 2;
    if (object_attr_getlong (view, sym ("visible")) != 0)
        object_attr_setlong (view, sym ("visible"), 0);
    closing = was;
    // Some callers have already left the modal state.
    if (isCurrentlyModal())
        exitModalState (0);
    setVisible (false);
    if (isOnDesktop())
        removeFromDesktop();
}

// ---------------------------------------------------------------------------

PatcherClickScreen::PatcherClickScreen (JPatcherHolderComponent* h, juce::Component* s, t_object* t, t_object* c,
                                        t_object* v)
    : target (t), holder (h), client (c), view (v), patchercomponent (s)
{
    patchercomponent->addComponentListener (this);
    // As a child of the surface, laid over its full area, the click screen receives the mouse
    // before the boxes below it.
    patchercomponent->addAndMakeVisible (this);
    setBounds (patchercomponent->getLocalBounds());
    setInterceptsMouseClicks (true, true);
    // Keys come from the holder's keyPressed(), so the focus can stay there.
    setWantsKeyboardFocus (false);
}

PatcherClickScreen::~PatcherClickScreen()
{
    // The surface must still exist here, which is why releaseSurface() deletes the click screen
    // first.
    patchercomponent->removeComponentListener (this);
    patchercomponent->removeChildComponent (this);
}

// Puts a question to the client with target, view and box as arguments, and extra as a fourth when
// given. The box may be null, as for a key pressed while nothing is tracked. The result tells
// whether the call succeeded; the answer itself is in rv.
bool PatcherClickScreen::ask (const char* action, t_object* box, t_atom* rv, const t_atom* extra)
{
    if (client == nullptr)
        return false;
    t_atom av[4];
    atom_setobj (av, target);
    atom_setobj (av + 1, view);
    atom_setobj (av + 2, box);
    long ac = 3;
    if (extra != nullptr)
        av[ac++] = *extra;
    // A client that handles the message but writes no answer thus reads as 0, which the mouse
    // handlers take as "do nothing".
    atom_setlong (rv, 0);
    return object_method_typed (client, sym (action), ac, av, rv) == QOR_ERR_NONE;
}

void PatcherClickScreen::dismissFromClient (bool toTarget)
{
    tellClient (client, "invisaction");
    holder->dismiss (toTarget ? target : view, false);
}

BoxComponent* PatcherClickScreen::boxUnderMouse (const juce::MouseEvent& e)
{
    dragging = 0;
    juce::Component* top = getTopLevelComponent();
    const auto p = e.getEventRelativeTo (top).getPosition();
    // The click screen covers the boxes and would find itself, so it steps aside for the hit test
    // and must take the mouse again right after it. Any hit that is not itself a BoxComponent
    // gives null.
    setInterceptsMouseClicks (false, false);
    juce::Component* hit = top->getComponentAt (p);
    setInterceptsMouseClicks (true, true);
    return dynamic_cast<BoxComponent*> (hit);
}

void PatcherClickScreen::mouseMove (const juce::MouseEvent& e)
{
    // A move event can arrive without the mouse having moved; it must not replace a box chosen by
    // key.
    if (e.x == lastmousex && e.y == lastmousey)
        return;
    lastmousex = e.x;
    lastmousey = e.y;
    if (juce::Time::getMillisecondCounter() - lastkeytime < kKeyQuietMs)
        return;
    BoxComponent* under = boxUnderMouse (e);
    caption = nullptr;
    if (under != nullptr)
    {
        t_atom rv;
        if (ask ("trackaction", under->getObject(), &rv) && atom_gettype (&rv) == A_SYM)
            caption = atom_getsym (&rv);
        // Symbols are unique, so comparing pointers is enough. This answer is no caption: the box
        // handles the move itself and gets neither frame nor label, so the caption is cleared
        // again.
        if (caption == sym ("__track__"))
        {
            under->mouseMove (e.getEventRelativeTo (under));
            caption = nullptr;
            mouseoverbox = under;
        }
        setMouseCursor (under->getMouseCursor());
    }
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
    if (mouseoverbox != nullptr && mouseoverbox.getComponent() != under)
    {
        mouseoverbox->mouseExit (e.getEventRelativeTo (mouseoverbox));
        mouseoverbox = nullptr;
    }
    t_object* track = caption != nullptr && under != nullptr ? under->getObject() : nullptr;
    // Assigning rebuilds the prototype button, so it is done only when the box changes.
    if (track != trackingbox)
    {
        assignTrackingBox (track);
        repaint();
    }
}

void PatcherClickScreen::mouseDown (const juce::MouseEvent& e)
{
    BoxComponent* under = boxUnderMouse (e);
    if (under == nullptr)
    {
        if (! holder->hasKeyboardFocus (true) && holder->isOnDesktop())
            holder->grabKeyboardFocus();
        dragger.startDraggingComponent (holder, e.getEventRelativeTo (holder));
        // Set after boxUnderMouse(), which clears it; mouseDrag() then moves the whole window.
        dragging = 1;
        return;
    }
    t_atom rv;
    ask ("clickaction", under->getObject(), &rv);
    // The client's answer decides: -1 gives the click to the box, 1 dismisses the holder and shows
    // its view, and with anything else the click ends here.
    const t_atom_long answer = atom_getlong (&rv);
    if (answer == -1)
    {
        under->mouseDown (e.getEventRelativeTo (under));
        // Remembered so that the drags and the release go to the same box, even when the mouse has
        // left it.
        mousedownbox = under;
        if (! holder->hasKeyboardFocus (true) && holder->isOnDesktop())
            holder->grabKeyboardFocus();
    }
    else if (answer == 1)
        dismissFromClient (false);
}

void PatcherClickScreen::mouseDoubleClick (const juce::MouseEvent& e)
{
    BoxComponent* under = boxUnderMouse (e);
    if (under == nullptr)
    {
        if (! holder->hasKeyboardFocus (true) && holder->isOnDesktop())
            holder->grabKeyboardFocus();
        return;
    }
    t_atom rv;
    ask ("doubleclickaction", under->getObject(), &rv);
    // The answers work as in mouseDown(), except that 1 shows the target and not the holder's
    // view.
    const t_atom_long answer = atom_getlong (&rv);
    if (answer == -1)
    {
        under->mouseDoubleClick (e.getEventRelativeTo (under));
        mousedownbox = under;
    }
    else if (answer == 1)
        dismissFromClient (true);
}

void PatcherClickScreen::mouseDrag (const juce::MouseEvent& e)
{
    if (mousedownbox != nullptr)
    {
        mousedownbox->mouseDrag (e.getEventRelativeTo (mousedownbox));
        setMouseCursor (mousedownbox->getMouseCursor());
    }
    else if (dragging)
        dragger.dragComponent (holder, e.getEventRelativeTo (holder), nullptr);
}

void PatcherClickScreen::mouseUp (const juce::MouseEvent& e)
{
    // The dragging flag is left as it is; the next boxUnderMouse() clears it.
    if (mousedownbox != nullptr)
    {
        mousedownbox->mouseUp (e.getEventRelativeTo (mousedownbox));
        mousedownbox = nullptr;
    }
}

bool PatcherClickScreen::keyPressed (const juce::KeyPress& key)
{
    // Taken before the client is asked, so that mouseMove() leaves the box picked by this key
    // alone for a moment.
    lastkeytime = juce::Time::getMillisecondCounter();
    if (key.getKeyCode() == juce::KeyPress::tabKey)
        protobutton.reset();
    t_atom code;
    atom_setlong (&code, key.getKeyCode());
    t_atom rv;
    ask ("keyaction", trackingbox, &rv, &code);
    // An object answer names the box to track next, and a null object ends the tracking. The box
    // already tracked means no change, and the key counts as unused.
    if (atom_gettype (&rv) == A_OBJ)
    {
        auto* box = static_cast<t_object*> (atom_getobj (&rv));
        if (box == trackingbox)
            return false;
        assignTrackingBox (box);
        mouseoverbox = nullptr;
        caption = nullptr;
        t_atom c;
        // The key's answer held just the box, so its caption takes a second question.
        if (box != nullptr && ask ("caption", box, &c) && atom_gettype (&c) == A_SYM)
            caption = atom_getsym (&c);
        repaint();
        return true;
    }
    if (atom_gettype (&rv) == A_LONG && atom_getlong (&rv) == 1)
    {
        dismissFromClient (true);
        return true;
    }
    // A tab that the client did not use drops the tracking but is still reported as unused, so it
    // can go on to others.
    if (key.getKeyCode() == juce::KeyPress::tabKey)
    {
        trackingbox = nullptr;
        mouseoverbox = nullptr;
        caption = nullptr;
        repaint();
    }
    return false;
}

void PatcherClickScreen::assignTrackingBox (t_object* box)
{
    // The old button belongs to the previous box. The new box must be stored before
    // makePrototypeButton(), which asks the client about trackingbox.
    protobutton.reset();
    trackingbox = box;
    if (auto* surface = dynamic_cast<PatcherComponent*> (patchercomponent); surface != nullptr && box != nullptr)
        if (BoxComponent* bc = surface->boxComponentFromBox (box))
            makePrototypeButton (bc);
}

void PatcherClickScreen::makePrototypeButton (BoxComponent* bc)
{
    t_atom rv;
    if (trackingbox == nullptr || bc == nullptr || ! ask ("specialcount", trackingbox, &rv))
        return;
    const long n = (long) atom_getlong (&rv);
    // A count of 0 means that the box has nothing special to offer, so no button is made.
    if (n == 0)
        return;
    protobutton = std::make_unique<PrototypeButtonComponent> (bc, this, n);
    addAndMakeVisible (*protobutton);
    protobutton->updateComponentBounds();
}

void PatcherClickScreen::prototypeButtonClickedFor (BoxComponent* bc)
{
    trackingbox = nullptr;
    caption = nullptr;
    // This deletes the button; if the call came from it, it must not use its own members
    // afterwards. The box component is separate and is still used below.
    protobutton.reset();
    t_atom rv;
    if (bc != nullptr && ask ("specialclick", bc->getObject(), &rv) && atom_getlong (&rv) != 0)
        repaint();
}

void PatcherClickScreen::vis()
{
    protobutton.reset();
    trackingbox = nullptr;
    caption = nullptr;
    mouseoverbox = nullptr;
}

void PatcherClickScreen::invis()
{
    // Only the client is told here; hiding the window is up to the holder.
    tellClient (client, "invisaction");
}

juce::Rectangle<int> PatcherClickScreen::captionArea (juce::Rectangle<double> r, double w, double h)
{
    // Centres the text below the frame. For a frame at 96, 46 of 88 by 28 and a text of 60 by 16,
    // l is 110 and the area is 112, 78 of 64 by 16.
    const double l = r.getX() + r.getWidth() / 2 - w / 2;
    const auto n = [] (double d) { return (int) std::lround (d); };
    return { n (l + 2), n (r.getBottom() + 4), n (w + 4), n (h) };
}

void PatcherClickScreen::paint (juce::Graphics& g)
{
    if (trackingbox == nullptr)
        return;
    t_rect pr {};
    jbox_get_patching_rect (trackingbox, &pr);
    // The frame stands 4 units outside the box: a box at 100, 50 of 80 by 20 gives 96, 46 of 88 by
    // 28.
    const juce::Rectangle<double> r (pr.x - 4, pr.y - 4, pr.width + 8, pr.height + 8);
    g.setColour (juce::Colours::white);
    g.drawRoundedRectangle (r.toFloat(), 4.0f, 2.0f);
    if (caption == nullptr)
        return;
    const juce::Font font ("Arial", 14.0f, juce::Font::bold);
    const juce::String text = juce::String::fromUTF8 (caption->s_name);
    const double w = font.getStringWidthFloat (text), h = font.getHeight();
    const double l = r.getX() + r.getWidth() / 2 - w / 2;
    g.setColour (juce::Colour::fromFloatRGBA (0.0f, 0.0f, 0.0f, 0.75f));
    // The backing is slightly larger than captionArea(): in the example there it is 107, 76 of 70
    // by 19, which encloses the text.
    g.fillRoundedRectangle ((float) (l - 3), (float) (r.getBottom() + 2), (float) (w + 10), (float) (h + 3), 4.0f);
    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawText (text, captionArea (r, w, h), juce::Justification::centredLeft, false);
}

void PatcherClickScreen::componentMovedOrResized (juce::Component& c, bool, bool wasResized)
{
    // The position is relative to the surface, so it stays at 0, 0 and only the size follows.
    setBounds (0, 0, c.getWidth(), c.getHeight());
    // The client hears about new sizes, not about mere moves.
    if (wasResized && client != nullptr)
    {
        t_atom av[2], rv;
        atom_setfloat (av, c.getWidth());
        atom_setfloat (av + 1, c.getHeight());
        object_method_typed (client, sym ("resizeaction"), 2, av, &rv);
    }
}
