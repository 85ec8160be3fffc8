// Desktop windows (see DesktopUIComponent.h and qor/qor_jdesktopui.h).
// The owner's methods are looked up by selector; a method the owner does not
// have is a call that does nothing (paint draws nothing, hit tests fall back
// to the toolkit's). The window does not delete its timers: their owner
// destroys them first.
#include "jpatcherlib/drawing/DesktopUIComponent.h"
#include "core/object/plugin_call.h"

#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "core/sched/systhread.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "juceext/XDisplay.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"

namespace {

using qor::fn_cast;

// The program's modifier bits for a toolkit modifier state: command 1,
// shift 2, control 4 (never reported here), option 8, buttons 16, 32, 64,
// popup click 128.
long modifierBits (const juce::ModifierKeys& m)
{
    long bits = 0;
    if (m.isCommandDown())
        bits |= 1;
    if (m.isShiftDown())
        bits |= 2;
    if (m.isAltDown())
        bits |= 8;
    if (m.isLeftButtonDown())
        bits |= 16;
    // A right click sets both the button and the popup bit, 160 together, or 162 with shift held.
    if (m.isRightButtonDown())
        bits |= 32 | 128;
    if (m.isMiddleButtonDown())
        bits |= 64;
    return bits;
}

method ownMethod (t_object* owner, const char* selector)
{
    // A null owner gives a null method, so callers need a single test for both cases.
    return owner != nullptr ? zgetfn (owner, gensym (selector)) : nullptr;
}

}  // namespace

// Creating a timer does not start it. It keeps a reference to its window, so the window must
// outlive it.
DesktopUITimer::DesktopUITimer (DesktopUIComponent& w, t_symbol* s, void* d) : window (w), selector (s), data (d) {}

DesktopUITimer::~DesktopUITimer()
{
    stopTimer();
}

void DesktopUITimer::timerCallback()
{
    // A timer without a selector ticks and does nothing. The timer passed along is the same
    // pointer jdesktopui_createtimer returned, so the owner can tell its timers apart and stop
    // this one from inside the method.
    if (window.owner != nullptr && selector != nullptr)
        object_method (window.owner, selector, &window, this, data);
}

DesktopUIComponent::DesktopUIComponent (t_object* o, long f) : owner (o), flags (f)
{
    // addToDesktop reads this setting to decide whether the native window can be see-through,
    // which partly painted windows and fades rely on.
    setOpaque (false);
}

DesktopUIComponent::~DesktopUIComponent()
{
    stopTimer();
}

QOR_CALLS_PLUGIN void DesktopUIComponent::sendMouse (const char* selector, const juce::MouseEvent& e)
{
    // The method is looked up again at each event, so nothing about the owner is cached here.
    if (auto m = ownMethod (owner, selector))
    {
        const t_pt pt { double (e.position.x), double (e.position.y) };
        // The cast fixes the arguments an owner's mouse method must accept: itself, the window,
        // the point by value in the window's own coordinates, and the modifier bits.
        fn_cast<void (*) (t_object*, DesktopUIComponent*, t_pt, long)> (m) (owner, this, pt, modifierBits (e.mods));
    }
}

void DesktopUIComponent::mouseMove (const juce::MouseEvent& e)        { sendMouse ("mousemove", e); }
void DesktopUIComponent::mouseEnter (const juce::MouseEvent& e)       { sendMouse ("mouseenter", e); }
void DesktopUIComponent::mouseExit (const juce::MouseEvent& e)        { sendMouse ("mouseleave", e); }
void DesktopUIComponent::mouseDown (const juce::MouseEvent& e)        { sendMouse ("mousedown", e); }
void DesktopUIComponent::mouseDrag (const juce::MouseEvent& e)        { sendMouse ("mousedrag", e); }
void DesktopUIComponent::mouseUp (const juce::MouseEvent& e)          { sendMouse ("mouseup", e); }
void DesktopUIComponent::mouseDoubleClick (const juce::MouseEvent& e) { sendMouse ("mousedoubleclick", e); }

QOR_CALLS_PLUGIN void DesktopUIComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (owner == nullptr)
        return;
    if (auto m = ownMethod (owner, "mousewheel"))
    {
        const t_pt pt { double (e.position.x), double (e.position.y) };
        // The wheel method takes the same arguments as the mouse methods, followed by the
        // horizontal and vertical deltas.
        fn_cast<void (*) (t_object*, DesktopUIComponent*, t_pt, long, double, double)> (m) (
            owner, this, pt, modifierBits (e.mods), double (wheel.deltaX), double (wheel.deltaY));
    }
}

QOR_CALLS_PLUGIN bool DesktopUIComponent::hitTest (int x, int y)
{
    // Any non-zero answer counts as a hit. The coordinates are widened to long to match the
    // method's signature.
    if (auto m = ownMethod (owner, "hittest"))
        return fn_cast<t_ptr_int (*) (t_object*, DesktopUIComponent*, long, long)> (m) (owner, this, x, y) != 0;
    return juce::Component::hitTest (x, y);
}

QOR_CALLS_PLUGIN void DesktopUIComponent::paint (juce::Graphics& g)
{
    // The context wraps the toolkit's graphics for this one paint. The owner's method does not
    // receive it as an argument and fetches it with jdesktopui_get_jgraphics.
    paintcontext = jgraphics_create_internal (g, {}, getWidth(), getHeight());
    if (auto m = ownMethod (owner, "paint"))
    {
        // Set before the owner draws, so that the current fade level is in force when its method
        // starts.
        g.setOpacity (opacity);
        fn_cast<void (*) (t_object*, DesktopUIComponent*)> (m) (owner, this);
    }
    jgraphics_destroy (paintcontext);
    // Cleared so that jdesktopui_get_jgraphics gives null outside a paint instead of a destroyed
    // context.
    paintcontext = nullptr;
}

// Only sets up the fade: it picks the direction and the end time and starts the timer, and
// fadeStep works out each opacity from the time left. A fade time of 0 skips the timer and
// switches at once.
void DesktopUIComponent::setVisibleFading (bool visible)
{
    const auto now = juce::Time::getMillisecondCounter();
    if (visible)
    {
        if (fadein == 0)
        {
            // A fade still under way is stopped first, or its next step would change the opacity
            // set here.
            stopTimer();
            opacity = 1.0f;
            setVisible (true);
            return;
        }
        fadingin = 1.0f;
        float f = 1.0f;
        if (isVisible())
        {
            if (opacity >= 1.0f)
                return;
            // The share of the fade still to go, so that showing a half-faded window goes on from
            // its present opacity. With opacity 0.25 and fadein 400, f is 0.75 and the end lies
            // 300 ms ahead; fadeStep then starts from 1 - 300/400 = 0.25, without a jump.
            f = opacity > 0.0f ? 1.0f - opacity : 1.0f;
            repaint();
        }
        else
        {
            // Set before the window appears, so its first paint is not at full opacity.
            opacity = 0.0f;
            setVisible (true);
        }
        fadeend = now + juce::uint32 (double (fadein) * f);
        startTimer (33);
        return;
    }
    if (fadeout == 0)
    {
        stopTimer();
        // The opacity can stay as it is, because showing a hidden window sets it anew.
        setVisible (false);
        return;
    }
    fadingin = 0.0f;
    fadeend = now + juce::uint32 (fadeout);
    startTimer (33);
    repaint();
}

// Opacity comes from the clock and not from counting ticks, so late or missed ticks do not
// lengthen the fade. With fadein 200 and fadeend 1200, a step at 1050 has 150 ms left and gives 1
// - 150/200 = 0.25.
void DesktopUIComponent::fadeStep (juce::uint32 now)
{
    // Both values are unsigned: without this test a tick after the end would wrap to a huge
    // remaining time.
    const juce::uint32 remaining = now >= fadeend ? 0 : fadeend - now;
    // The tests for zero matter when jdesktopui_setfadetimes clears a time during a fade: the step
    // then goes straight to the end value instead of dividing by zero.
    if (fadingin != 0.0f)
        opacity = fadein > 0 ? 1.0f - float (remaining) / float (fadein) : 1.0f;
    else
        opacity = fadeout > 0 ? float (remaining) / float (fadeout) : 0.0f;
    if (opacity <= 0.0f)
    {
        opacity = 0.0f;
        setVisible (false);
        stopTimer();
    }
    else if (fadingin != 0.0f && opacity >= 1.0f)
    {
        // One last repaint is needed to show the window at full opacity before the timer stops.
        opacity = 1.0f;
        repaint();
        stopTimer();
    }
    else
    {
        repaint();
    }
}

void DesktopUIComponent::timerCallback()
{
    // This must be the same clock setVisibleFading used to compute fadeend.
    fadeStep (juce::Time::getMillisecondCounter());
}

// ---- the C calls ----------------------------------------------------------

QOR_BEGIN_C

t_jdesktopui* jdesktopui_new (t_object* owner, long flags, t_rect* rect)
{
    // The caller owns the returned window and frees it with jdesktopui_destroy. It starts hidden,
    // as toolkit components do, until jdesktopui_setvisible is called.
    QOR_DEBUG_ASSERT (systhread_ismainthread());
    auto* w = new DesktopUIComponent (owner, flags);
    // Without a display the component is still made but gets no native window, so the other calls
    // have an object to work on.
    if (qor::xdisplay::available())
    {
        // Installed before addToDesktop, which is what creates the native window.
        qor::xdisplay::installErrorHandler();
        w->addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
    }
    if (rect != nullptr)
        w->setBounds (jgraphics_pix (rect->x), jgraphics_pix (rect->y), jgraphics_pix (rect->width),
                      jgraphics_pix (rect->height));
    return w;
}

void jdesktopui_destroy (t_jdesktopui* w)
{
    delete w;
}

void jdesktopui_setvisible (t_jdesktopui* w, long visible)
{
    if (w != nullptr)
        w->setVisibleFading (visible != 0);
}

void jdesktopui_setfadetimes (t_jdesktopui* w, int fadein, int fadeout)
{
    if (w == nullptr)
        return;
    // Used from the next show or hide. A fade already running keeps its end time but divides by
    // the new value at its next step.
    w->fadein = fadein;
    w->fadeout = fadeout;
}

void jdesktopui_setalwaysontop (t_jdesktopui* w, long ontop)
{
    if (w != nullptr)
        w->setAlwaysOnTop (ontop != 0);
}

void jdesktopui_setposition (t_jdesktopui* w, double x, double y)
{
    if (w != nullptr)
        w->setTopLeftPosition (jgraphics_pix (x), jgraphics_pix (y));
}

void jdesktopui_setrect (t_jdesktopui* w, t_rect* r)
{
    if (w != nullptr && r != nullptr)
        w->setBounds (jgraphics_pix (r->x), jgraphics_pix (r->y), jgraphics_pix (r->width), jgraphics_pix (r->height));
}

void jdesktopui_getrect (t_jdesktopui* w, t_rect* r)
{
    // The result is zeroed before the window is tested, so a null window gives an empty rectangle
    // and not stale values.
    if (r == nullptr)
        return;
    *r = { 0, 0, 0, 0 };
    if (w == nullptr)
        return;
    // These are screen coordinates, not relative to a parent.
    const auto b = w->getScreenBounds();
    *r = { double (b.getX()), double (b.getY()), double (b.getWidth()), double (b.getHeight()) };
}

void jdesktopui_redraw (t_jdesktopui* w)
{
    if (w != nullptr)
        w->repaint();
}

void jdesktopui_redrawrect (t_jdesktopui* w, t_rect* r)
{
    if (w != nullptr && r != nullptr)
        w->repaint (jgraphics_pix (r->x), jgraphics_pix (r->y), jgraphics_pix (r->width), jgraphics_pix (r->height));
}

t_jgraphics* jdesktopui_get_jgraphics (t_jdesktopui* w)
{
    return w != nullptr ? w->paintcontext : nullptr;
}

void* jdesktopui_createtimer (t_jdesktopui* w, t_symbol* msg, void* data)
{
    if (w == nullptr)
        return nullptr;
    auto* t = new DesktopUITimer (*w, msg, data);
    // The list holds plain pointers: it does not own the timers.
    w->timers.add (t);
    return t;
}

void jdesktopui_starttimer (void* timer, int interval)
{
    if (timer != nullptr)
        static_cast<DesktopUITimer*> (timer)->startTimer (interval);
}

void jdesktopui_destroytimer (void* timer)
{
    if (timer == nullptr)
        return;
    auto* t = static_cast<DesktopUITimer*> (timer);
    // This reaches through the timer to its window, so the window must still exist. The entry goes
    // before the delete, leaving no dangling pointer in the list.
    t->window.timers.removeFirstMatchingValue (t);
    delete t;
}

void jdesktopui_stoptimer (void* timer, long free)
{
    if (timer == nullptr)
        return;
    // With free 0 the timer is only paused, and jdesktopui_starttimer can run it again.
    static_cast<DesktopUITimer*> (timer)->stopTimer();
    if (free != 0)
        jdesktopui_destroytimer (timer);
}

QOR_END_C
