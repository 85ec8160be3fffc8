// jpatcherlib/view/BoxComponent_input.cpp: how a box component turns toolkit
// mouse, wheel, key, focus and file-drag events into messages to its box
// object. Every mouse event first passes the surface's gate for it; points
// are relative to the box's top-left corner in canvas units, modifiers in the
// system's encoding. Main thread only.
//
// The box object may delete the component while it handles a message (a box
// that frees itself on a click): every handler holds a safe pointer and stops
// touching the component once it is gone.
#include "jpatcherlib/view/BoxComponent.h"

#include "core/object/debug_check.h"
#include "core/object/plugin_call.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/boxcontextmenu.h"
#include "jpatcherlib/view/jmouse.h"
#include "jpatcherlib/view/keymap.h"
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/view/viewtoolkit.h"
#include "qor/qor.h"

// Looks up the box object's method for each toolkit event and calls it with the view and, for
// mouse events, a converted point. A press sets pressDelivered, and drags and releases reach the
// box only while it is set, so mouseDown decides for the whole gesture. Boxes with
// b_mousedragdelta get movement steps instead of positions, measured from the shared s_lastorigin,
// with the pointer hidden until release. Key presses go into one list shared by all boxes, which
// keyStateChanged and focusLost empty by sending the matching "keyup" messages. File drags ask the
// box first, then send it notices, and a drop finishes through the same path as a drag that
// leaves.
juce::Point<int> BoxComponent::s_lastorigin;

namespace {

t_jbox* boxcomponent_input_jboxOf (t_object* o)
{
    return reinterpret_cast<t_jbox*> (o);
}

using mouse_fn = t_atom_long (*) (t_object*, t_object*, t_pt, long);
using wheel_fn = t_atom_long (*) (t_object*, t_object*, t_pt, long, double, double);

// The patcher's box listeners hear every enter, move and exit over a box.
void tellBoxListeners (t_object* box, const char* selector)
{
    t_jpatcher* p = boxcomponent_input_jboxOf (box)->b_patcher;
    // A box that is in no patcher, or whose patcher has no listener list, tells nobody.
    if (p != nullptr && p->p_boxlisteners != nullptr)
        linklist_methodall (p->p_boxlisteners, gensym (selector), box);
}

}  // namespace

juce::Array<juce::KeyPress>& BoxComponent::currentBoxKeysDown()
{
    // Built on the first call and shared by all box components, so a key recorded by one box is
    // visible to the handlers of another.
    static juce::Array<juce::KeyPress> s_current_box_keys_down;
    return s_current_box_keys_down;
}

// --- mouse -----------------------------------------------------------------

QOR_CALLS_PLUGIN void BoxComponent::sendMouseAt (t_symbol* selector, juce::Point<int> position, juce::ModifierKeys mods)
{
    if (surface == nullptr || zoomController == nullptr)
        return;
    // A box object without a method for the selector simply doesn't hear the event.
    method f = zgetfn (box, selector);
    if (f == nullptr)
        return;
    double cx = 0, cy = 0;
    zoomController->componentPositionToCanvas (this, position.x, position.y, cx, cy);
    t_rect r {};
    // The component's own origin is not the box's corner, so the point goes to canvas units first
    // and the box's rectangle in this view is subtracted after. A canvas point of (130, 58) over a
    // box at (100, 50) reaches the object as (30, 8).
    jbox_get_rect_for_view (box, surface->getView(), &r);
    const t_pt pt { cx - r.x, cy - r.y };
    qor::fn_cast<mouse_fn> (f) (box, surface->getView(), pt, qor_modifiers_from_juce_modifier_keys (mods, 0));
}

void BoxComponent::sendMouse (t_symbol* selector, const juce::MouseEvent& e)
{
    sendMouseAt (selector, e.getPosition(), e.mods);
}

void BoxComponent::mouseEnter (const juce::MouseEvent& e)
{
    const UiEventScope scope (0, this);
    juce::Component::SafePointer<BoxComponent> self (this);
    // Listeners hear this before the surface is asked, so they are told even when the surface
    // keeps the event from the box. A listener may delete the component, hence the check before
    // any member is used.
    tellBoxListeners (box, "boxmouseenter");
    if (self == nullptr || surface == nullptr)
        return;
    if (boxcomponent_input_jboxOf (box)->b_hinttrack && surface->getLocked())
        patcherview_start_tooltip_tracking();
    if (surface->mouseEnter (e, this))
        sendMouse (gensym ("mouseenter"), e);
}

void BoxComponent::mouseMove (const juce::MouseEvent& e)
{
    const UiEventScope scope (0, this);
    juce::Component::SafePointer<BoxComponent> self (this);
    tellBoxListeners (box, "boxmousemove");
    if (self == nullptr || surface == nullptr)
        return;
    if (boxcomponent_input_jboxOf (box)->b_hinttrack && surface->getLocked())
    {
        patcherview_set_tooltip_tracking (1);
        patcherview_track_tooltip_for_component (this);
    }
    else if (patcherview_get_tooltip_tracking())
        patcherview_stop_tooltip_tracking();
    if (surface->mouseMove (e, this))
        sendMouse (gensym ("mousemove"), e);
}

void BoxComponent::mouseExit (const juce::MouseEvent& e)
{
    const UiEventScope scope (0, this);
    juce::Component::SafePointer<BoxComponent> self (this);
    tellBoxListeners (box, "boxmouseleave");
    if (self == nullptr || surface == nullptr)
        return;
    // Unlike entering, leaving does not look at the lock, so tracking begun while locked also ends
    // if the surface was unlocked in between.
    if (boxcomponent_input_jboxOf (box)->b_hinttrack)
        patcherview_stop_tooltip_tracking();
    if (surface->mouseExit (e, this))
        sendMouse (gensym ("mouseleave"), e);
}

void BoxComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    const UiEventScope scope (0, this);
    if (surface != nullptr && surface->mouseDoubleClick (e, this))
        sendMouse (gensym ("mousedoubleclick"), e);
}

QOR_CALLS_PLUGIN void BoxComponent::mouseDown (const juce::MouseEvent& e)
{
    const UiEventScope scope (0, this);
    // Cleared before anything can return early: a press that the surface refuses or a menu takes
    // leaves it false, and the drags and release that follow are then not sent to the box.
    pressDelivered = false;
    juce::Component::SafePointer<BoxComponent> self (this);
    if (surface == nullptr || ! surface->mouseDown (e, this, HitNothing, 0, true) || self == nullptr)
        return;
    const long mods = qor_modifiers_from_juce_modifier_keys (e.mods, 0);
    const bool popupClick = (mods & qormods::popup) != 0;
    // With the preference on, an option-click counts as a help click and skips the context menus
    // below, even if it is also a popup click.
    const bool helpClick = preferences_getlong ("helpinlockedpatchers") != 0 && (mods & qormods::option) != 0;
    if (popupClick && ! helpClick)
    {
        if (method f = zgetfn (box, gensym ("boxcontextmenu")))
        {
            double cx = 0, cy = 0;
            zoomController->componentPositionToCanvas (this, e.x, e.y, cx, cy);
            t_rect r {};
            jbox_get_rect_for_view (box, surface->getView(), &r);
            // A nonzero result means the box handled the menu and the press ends here. Zero lets
            // the click go on as an ordinary "mousedown", provided the component still exists.
            if (qor::fn_cast<mouse_fn> (f) (box, surface->getView(), t_pt { cx - r.x, cy - r.y }, mods) != 0)
                return;
            if (self == nullptr)
                return;
        }
        else if (patcherview_get_locked (surface->getView()) && jbox_boxcontextmenu (box, surface->getView()) > 0)
        {
            return;   // the menu took the click
        }
    }
    // Set before the message goes out, so a release handled while the box is still busy with
    // "mousedown" finds it true and can clear it.
    pressDelivered = true;
    savedCursor = getMouseCursor();
    usergesture_begin (1);
    sendMouse (gensym ("mousedown"), e);
    if (self == nullptr)
        return;
    // The flag is tested again because a release during the message may already have ended the
    // gesture; hiding the pointer then would leave it hidden with no release to bring it back.
    if (pressDelivered && boxcomponent_input_jboxOf (box)->b_mousedragdelta)
    {
        pressScreenPosition = e.getScreenPosition();
        s_lastorigin = pressScreenPosition;
        // Read again after the message, as the box may have changed its cursor while handling
        // "mousedown". relativeDragRelease puts this one back.
        savedCursor = getMouseCursor();
        setMouseCursor (juce::MouseCursor::NoCursor);
    }
}

QOR_CALLS_PLUGIN void BoxComponent::relativeDragStep (const juce::MouseEvent& e)
{
    const auto now = e.getScreenPosition();
    const int dx = now.x - s_lastorigin.x, dy = now.y - s_lastorigin.y;
    // Moved on before the box is called, so each step holds only the movement since the previous
    // event. The deltas are whole screen pixels, not canvas units, and a step of (0, 0) is not
    // sent.
    s_lastorigin = now;
    if (dx == 0 && dy == 0)
        return;
    juce::Component::SafePointer<BoxComponent> self (this);
    if (method f = zgetfn (box, gensym ("mousedragdelta")))
        qor::fn_cast<mouse_fn> (f) (box, surface->getView(), t_pt { (double) dx, (double) dy },
                               qor_modifiers_from_juce_modifier_keys (e.mods, 0));
    if (self == nullptr)
        return;
    // keep the pointer away from the edges of its display, so that the drag
    // can go on in every direction
    t_rect area {};
    if (jmonitor_getdisplayrect_forpoint (1, &area, pressScreenPosition.x, pressScreenPosition.y) != QOR_ERR_NONE)
        return;
    // Leaves a border of 10 pixels inside the display where the press happened. For a display at
    // (0, 0) of 1920 x 1080 the free area runs from 10 to 1909 across and 10 to 1069 down; at x =
    // 1910 the pointer is sent to (960, 540). A display under 20 pixels wide or high gives a zero
    // size, never negative.
    const int l = (int) area.x + 10, t = (int) area.y + 10;
    const int w = juce::jmax (0, (int) area.width - 20), h = juce::jmax (0, (int) area.height - 20);
    if (now.x >= l && now.x < l + w && now.y >= t && now.y < t + h)
        return;
    const juce::Point<int> centre (l + w / 2, t + h / 2);
    jmouse_setposition_global (centre.x, centre.y);
    // The jump must not count as movement, so the next step is measured from the centre: a pointer
    // then seen at (963, 540) gives dx = 3, not the distance back from the edge.
    s_lastorigin = centre;
}

void BoxComponent::relativeDragRelease (const juce::MouseEvent& e)
{
    // The pointer may have been recentred many times, so it returns to where the press began and
    // "mouseup" reports that same place. The message comes last because the box may delete the
    // component while handling it.
    jmouse_setposition_global (pressScreenPosition.x, pressScreenPosition.y);
    setMouseCursor (savedCursor);
    sendMouseAt (gensym ("mouseup"), e.getMouseDownPosition(), e.mods);
}

void BoxComponent::mouseDrag (const juce::MouseEvent& e)
{
    const UiEventScope scope (0, this);
    juce::Component::SafePointer<BoxComponent> self (this);
    if (surface == nullptr || ! surface->mouseDrag (e, this) || self == nullptr)
        return;
    if (boxcomponent_input_jboxOf (box)->b_hinttrack && surface->getLocked())
        patcherview_track_tooltip_for_component (this);
    // False when a context menu took the press, so the box gets no drag without a "mousedown"
    // before it.
    if (! pressDelivered)
        return;
    if (boxcomponent_input_jboxOf (box)->b_mousedragdelta)
        relativeDragStep (e);
    else
        sendMouse (gensym ("mousedrag"), e);
}

void BoxComponent::mouseUp (const juce::MouseEvent& e)
{
    const UiEventScope scope (0, this);
    juce::Component::SafePointer<BoxComponent> self (this);
    if (surface == nullptr || ! surface->mouseUp (e, this) || self == nullptr)
        return;
    if (! pressDelivered)
        return;
    if (boxcomponent_input_jboxOf (box)->b_mousedragdelta)
        relativeDragRelease (e);
    else
        sendMouse (gensym ("mouseup"), e);
    // Closes the gesture opened in mouseDown. It uses no member, so it runs even if the box
    // deleted the component during the release; only the flag below needs the check.
    usergesture_end();
    if (self != nullptr)
        pressDelivered = false;
}

QOR_CALLS_PLUGIN void BoxComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& d)
{
    const UiEventScope scope (0, this);
    method f = zgetfn (box, gensym ("mousewheel"));
    const float scale = jgraphics_getscrollmultiplier();
    // The order matters: a box without a "mousewheel" method is ruled out before the surface is
    // asked. Box and surface get the scaled deltas, while the parent gets the original details.
    if (f == nullptr || surface == nullptr || zoomController == nullptr
        || ! surface->mouseWheelMove (e, d.deltaX * scale, d.deltaY * scale, this))
    {
        juce::Component::mouseWheelMove (e, d);   // the parent scrolls
        return;
    }
    double cx = 0, cy = 0;
    zoomController->componentPositionToCanvas (this, e.x, e.y, cx, cy);
    t_rect r {};
    jbox_get_rect_for_view (box, surface->getView(), &r);
    qor::fn_cast<wheel_fn> (f) (box, surface->getView(), t_pt { cx - r.x, cy - r.y },
                           qor_modifiers_from_juce_modifier_keys (e.mods, 0), (double) (d.deltaX * scale),
                           (double) (d.deltaY * scale));
}

// --- keys and focus ----------------------------------------------------------

bool BoxComponent::keyPressed (const juce::KeyPress& k)
{
    const UiEventScope scope (1, this);
    if (surface == nullptr || ! surface->keyPressed (k, this))
        return false;
    auto& down = currentBoxKeysDown();
    bool repeat = false;
    // A key counts as a repeat only if it is already in the list and still physically down. An
    // entry whose release was missed therefore does not turn a new press into a repeat.
    for (auto& held : down)
        if (held.getKeyCode() == k.getKeyCode())
            repeat = PatcherComponent::s_keyIsDown (k.getKeyCode());
    if (! down.contains (k))
        down.add (k);
    juce::Component::SafePointer<BoxComponent> self (this);
    // Copied to a local because the box may delete this component while handling "key", after
    // which the member can't be read.
    PatcherComponent* s = surface;
    if (s->sendKeyMessageToObject (box, k, gensym ("key"), repeat))
        return true;
    // An Escape the box did not use takes the focus from the box back to the surface.
    if (self != nullptr && k.getKeyCode() == juce::KeyPress::escapeKey)
        s->grabKeyboardFocus();
    return false;
}

bool BoxComponent::keyStateChanged (bool)
{
    const UiEventScope scope (1, this);
    auto& down = currentBoxKeysDown();
    juce::Component::SafePointer<BoxComponent> self (this);
    // Runs backwards so that removing an entry doesn't shift those still to be visited. A "keyup"
    // handler may shorten the list too, so the index is checked again on each turn.
    for (int i = down.size(); --i >= 0 && self != nullptr;)
    {
        if (i >= down.size())
            continue;
        // A copy, not a reference, because the entry is removed before the message is sent.
        // Removing it first also keeps a nested call from sending the same release twice.
        const juce::KeyPress k = down.getReference (i);
        if (PatcherComponent::s_keyIsDown (k.getKeyCode()))
            continue;
        down.remove (i);
        if (surface != nullptr)
            surface->sendKeyMessageToObject (box, k, gensym ("keyup"), false);
    }
    return false;
}

void BoxComponent::focusLost (FocusChangeType)
{
    auto& down = currentBoxKeysDown();
    juce::Component::SafePointer<BoxComponent> self (this);
    // Once the focus is gone the box would not see these keys come up, so each recorded key gets
    // its "keyup" now, newest first, whether or not it is still held.
    while (! down.isEmpty() && self != nullptr)
    {
        const juce::KeyPress k = down.getLast();
        down.removeLast();
        if (surface != nullptr)
            surface->sendKeyMessageToObject (box, k, gensym ("keyup"), false);
    }
}

void BoxComponent::focusOfChildComponentChanged (FocusChangeType cause)
{
    juce::Component::SafePointer<BoxComponent> self (this);
    // True also when a child, such as the text field, has the focus. Focus moving between the box
    // and its children thus stays one period, and focusReported keeps "focusgained" from being
    // sent twice.
    if (hasKeyboardFocus (true))
    {
        if (focusReported)
            return;
        if (surface != nullptr && surface->focusGained (cause, this))
        {
            focusReported = true;
            object_method (box, gensym ("focusgained"), surface->getView());
            if (self != nullptr)
                beginEditOnFocus();
        }
        else
            repaint();
        return;
    }
    if (self == nullptr)
        return;
    repaint();
    // "focuslost" is sent only to a box that was told "focusgained". The flag is cleared first, so
    // a nested focus change can't send it again.
    if (focusReported)
    {
        focusReported = false;
        if (surface != nullptr)
            object_method (box, gensym ("focuslost"), surface->getView());
    }
}

// --- file drags ---------------------------------------------------------------

namespace {

// The paths as a list of symbols, allocated for one message; null when empty.
t_atom* pathAtoms (const juce::StringArray& files, long& n)
{
    // The caller frees the array with sysmem_freeptr. If the allocation fails the count is set to
    // 0 as well, so the box never gets a count without its atoms.
    n = files.size();
    if (n == 0)
        return nullptr;
    auto* av = reinterpret_cast<t_atom*> (sysmem_newptr (n * (long) sizeof (t_atom)));
    if (av == nullptr)
    {
        n = 0;
        return nullptr;
    }
    for (long i = 0; i < n; ++i)
        atom_setsym (av + i, gensym (files[(int) i].toRawUTF8()));
    return av;
}

}  // namespace

QOR_CALLS_PLUGIN bool BoxComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    if (files.isEmpty() || surface == nullptr)
        return false;
    // A box without "candropfiles" takes no file drags; otherwise its nonzero answer accepts this
    // one.
    method f = zgetfn (box, gensym ("candropfiles"));
    if (f == nullptr)
        return false;
    long n = 0;
    t_atom* av = pathAtoms (files, n);
    using fn = t_atom_long (*) (t_object*, t_object*, long, t_atom*);
    const bool yes = qor::fn_cast<fn> (f) (box, surface->getView(), n, av) != 0;
    if (av != nullptr)
        sysmem_freeptr (av);
    return yes;
}

void BoxComponent::sendFileDragNotice (const char* selector)
{
    if (zgetfn (box, gensym (selector)) != nullptr)
        object_method (box, gensym (selector));
}

void BoxComponent::fileDragEnter (const juce::StringArray&, int, int)
{
    // Flag and repaint come before the notice, since the box may delete the component while
    // handling it.
    fileDragHover = true;
    repaint();
    sendFileDragNotice ("filedragenter");
}

void BoxComponent::fileDragMove (const juce::StringArray&, int, int)
{
    sendFileDragNotice ("filedragmove");
}

void BoxComponent::fileDragExit (const juce::StringArray&)
{
    fileDragHover = false;
    repaint();
    sendFileDragNotice ("filedragexit");
}

QOR_CALLS_PLUGIN void BoxComponent::filesDropped (const juce::StringArray& files, int x, int y)
{
    juce::Component::SafePointer<BoxComponent> self (this);
    if (! files.isEmpty() && surface != nullptr)
        if (method f = zgetfn (box, gensym ("dropfiles")))
        {
            long n = 0;
            t_atom* av = pathAtoms (files, n);
            using fn = t_atom_long (*) (t_object*, t_object*, long, t_atom*, t_pt);
            qor::fn_cast<fn> (f) (box, surface->getView(), n, av, t_pt { (double) x, (double) y });
            if (av != nullptr)
                sysmem_freeptr (av);
        }
    // A drop brings no separate exit, so the hover state is cleared here and the box hears
    // "filedragexit" after "dropfiles". This also happens when the box has no "dropfiles" method.
    if (self != nullptr)
        fileDragExit (files);
}
