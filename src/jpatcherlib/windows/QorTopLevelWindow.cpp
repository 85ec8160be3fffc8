// QorTopLevelWindow (see the header). Everything about the document is asked
// of the owner by message; activation goes to the window object's command
// target and to the qor object's "activewindow". Without a display (tests
// only) the window never joins the desktop and every peer step does nothing.
#include "jpatcherlib/windows/QorTopLevelWindow.h"
#include "jpatcherlib/commands/QorMenuModel.h"


#include <cmath>

#include "core/object/debug_check.h"
#include "core/object/sysmem_internal.h"
#include "core/sched/systhread.h"
#include "jpatcherlib/drawing/toolkit_access.h"
#include "jpatcherlib/windows/jwind.h"
#include "jpatcherlib/windows/windowsupport.h"
#include "juceext/ModalLoops.h"
#include "juceext/XDisplay.h"
#include "qor/qor_path.h"

using namespace qor::windows;

extern "C" {
t_uint8 g_qor_inside_titleset = 0;
}

namespace {

signed char s_wind_canons[6] = {0, 0, 0, 0, 0, 0};

// The record the owner fills for "getcomponent": the content and the bounds.
struct ComponentRecord
{
    juce::Component* component;
    t_int32 x, y, width, height;
};
static_assert (sizeof (ComponentRecord) == 24);

juce::Rectangle<int> mainWorkArea()
{
    if (auto* d = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return d->userArea;
    return {};
}

}  // namespace

QorTopLevelWindow::QorTopLevelWindow (struct _jwind* w, t_object* o)
    : juce::DocumentWindow ({}, juce::Colours::white, 7, false), windowobject (w), owner (o)
{
    // taking the native title bar gives the keyboard focus back to where it
    // was, asking twice whether that window is minimised (a round trip each)
    const qor::xdisplay::KeptWindowStates keptStates;
    setWantsKeyboardFocus (false);
    setUsingNativeTitleBar (true);
    setDropShadowEnabled (false);
    setResizable (true, false);

    juce::Component* child = nullptr;
    if (hasMethod (owner, "patchercomponent"))
        object_method (owner, sym ("patchercomponent"), &child);
    if (child != nullptr)
    {
        constrainer.setChild (child);
        setConstrainer (&constrainer);
    }
    constrainer.setSizeLimits (50, 50, 32768, 32768);
    setBounds (0, 0, 800, 600);
    // painting makes large short-lived tables (a long cord's edge table runs
    // to hundreds of kilobytes): the heap keeps their pages from frame to frame
    if (qor::xdisplay::available())
        qor::sysmem::keep_large_blocks();

    // the native window is made when first needed (see joinDesktop): its
    // frame is not known before then
    const int slot = nextCascadeSlot();
    const auto area = mainWorkArea();
    setTopLeftPosition (area.getX() + 25 + 25 * slot, area.getY() + 25 + 25 * slot);
    ++s_wind_canons[slot];
    cascadeslot = slot;

    updateTitle();
    updateDirty();
    updateBackgroundColor();
    qorMenuAttachWindow (*this, wantsMenuBar());
}

bool QorTopLevelWindow::wantsMenuBar() const noexcept
{
    return windowobject != nullptr && windowobject->hasmenu != 0 && notitlebar == 0;
}

QorTopLevelWindow::~QorTopLevelWindow()
{
    cancelPendingUpdate();
    stopTimer();
    makeInvisible();
    removeFromDesktop();
    setConstrainer (nullptr);
}

int QorTopLevelWindow::cascadeCount (int slot)
{
    return slot >= 0 && slot < 6 ? s_wind_canons[slot] : 0;
}

int QorTopLevelWindow::nextCascadeSlot()
{
    int best = 0;
    for (int i = 1; i < 6; ++i)
        if (s_wind_canons[i] < s_wind_canons[best])
            best = i;
    return best;
}

void QorTopLevelWindow::giveBackCascadeSlot()
{
    if (cascadeslot >= 0 && cascadeslot < 6)
        --s_wind_canons[cascadeslot];
    cascadeslot = 127;
}

void QorTopLevelWindow::setName (const juce::String& name)
{
    g_qor_inside_titleset = 1;
    juce::DocumentWindow::setName (name);
    g_qor_inside_titleset = 0;
}

void QorTopLevelWindow::altTitleBarClicked (int x, int y)
{
    if (hasMethod (owner, "atbclick"))
        object_method (owner, sym ("atbclick"), reinterpret_cast<void*> (static_cast<t_ptr_int> (x)),
                       reinterpret_cast<void*> (static_cast<t_ptr_int> (y)));
}

void QorTopLevelWindow::paint (juce::Graphics& g)
{
    const auto colour = getOwnerBackgroundColor();
    if (! notitlebar && ! reallyfullscreen)
    {
        // written straight into the window picture: a first frame fills all of it
        qor::drawing::fill_all_opaque (g, colour.withAlpha (1.0f));
        return;
    }
    g.fillAll (colour);
    if (colour.getAlpha() != getBackgroundColour().getAlpha())
        triggerAsyncUpdate();
}

void QorTopLevelWindow::resized()
{
    juce::DocumentWindow::resized();
    const int menuHeight = getMenuBarComponent() != nullptr ? getMenuBarComponent()->getHeight() : 0;
    if (auto* content = getContentComponent())
        content->setBounds (0, menuHeight, getWidth(), getHeight() - menuHeight);
}

void QorTopLevelWindow::moved()
{
    juce::DocumentWindow::moved();
    giveBackCascadeSlot();
    if (awaitingManager)
        managerMayHaveCome();
    placeInsideFrame (true);
}

// A window shown with no window manager running stands where the program
// put it: every move is the program's own, and becomes its place. A manager
// that starts later frames the window and may put the frame's corner at that
// place (a move, perhaps before the frame's size is known): the window's
// place is then checked as for a window shown under the manager.
void QorTopLevelWindow::managerMayHaveCome()
{
    auto* peer = getPeer();
    if (peer == nullptr || ! isVisible())
        return;
    const auto frame = peer->getFrameSizeIfPresent();
    if ((! frame || (frame->getTop() == 0 && frame->getLeft() == 0)) && ! qor::xdisplay::windowManagerRunning())
    {
        askedPlace = getBounds();
        return;
    }
    awaitingManager = false;
    startPlacing();
}

void QorTopLevelWindow::startPlacing()
{
    placeOnceFramed = true;
    placeChecks = 0;
    placeCorrections = 0;
    placeSettled = 0;
    awaitingMove = 0;
    startTimer (k_placeCheckMs);
}

// A window's rectangle is its content's. Under a window manager the frame's
// size is known only once the manager has framed and placed the shown window,
// and the manager puts the frame where it likes: the frame's corner where the
// content was asked (the content then lands the frame's left and top edges
// off its rectangle, and a saved rectangle would creep by as much at each
// run), or a place of its own. Once the frame is known, a window the server
// does not hold at the place it was asked goes there, which the toolkit asks
// with the frame accounted for. The frame's size and the manager's moves come
// in separate events, in any order on a busy machine: the check is made at
// each move and on a timer (after a correction, at the move that answers it)
// until the server holds the window at its place (a few corrections at
// most), and no more after, so that later moves (the user's, the program's)
// stand.
void QorTopLevelWindow::placeInsideFrame (bool reported)
{
    if (! placeOnceFramed)
        return;
    // a correction's move is awaited a few checks: one the toolkit does not
    // report (it believed the window there already) is checked on the timer
    if (awaitingMove > 0 && ! reported && --awaitingMove > 0)
        return;
    awaitingMove = 0;
    auto* peer = getPeer();
    if (peer == nullptr || ! isVisible())
        return;
    const auto frame = peer->getFrameSizeIfPresent();
    if (! frame || (frame->getTop() == 0 && frame->getLeft() == 0))
        return;
    juce::Point<int> at;
    if (! qor::xdisplay::screenPosition (peer->getNativeHandle(), at.x, at.y))
        return;
    // a manager may still place the window anew a moment after it stood at its
    // place (seen with openbox on a busy machine): it must stand there for a
    // few timer checks in a row before it is left to the user
    if (at == askedPlace.getPosition())
    {
        if (! reported && ++placeSettled >= k_placeSettledChecks)
            stopPlacing();
        return;
    }
    placeSettled = 0;
    if (placeCorrections >= k_maxPlaceCorrections)
    {
        stopPlacing();
        return;
    }
    ++placeCorrections;
    // asked of the server directly (the toolkit asks only for a place other
    // than the one it believes it holds), the frame's corner where the
    // manager takes a window's place; the next check waits for the move
    awaitingMove = k_moveWaitChecks;
    qor::xdisplay::moveWindow (peer->getNativeHandle(), askedPlace.getX() - frame->getLeft(),
                               askedPlace.getY() - frame->getTop());
}

void QorTopLevelWindow::setAskedBounds (juce::Rectangle<int> r)
{
    // the window's own rectangle echoed back (say, where the manager put it)
    // is no new place
    if (r == getBounds())
        return;
    setBounds (r);
    if (placeOnceFramed || awaitingManager)
        askedPlace = getBounds();
}

void QorTopLevelWindow::stopPlacing()
{
    placeOnceFramed = false;
    awaitingManager = false;
    placeChecks = 0;
    stopTimer();
}

void QorTopLevelWindow::timerCallback()
{
    if (++placeChecks > k_maxPlaceChecks)
    {
        stopPlacing();
        return;
    }
    placeInsideFrame (false);
}

// A hidden window is never the active one: the toolkit may still report the
// focus of a window just hidden (its peer's focus changes come a moment
// later), and menus and key commands must not go to a window nobody sees.
void QorTopLevelWindow::announceActive()
{
    auto* x = reinterpret_cast<t_jwind*> (windowobject);
    if (x == nullptr || ! isVisible())
        return;
    x->active = 1;
    setQorWindowAttr ("activewindow", x);
    if (x->commandtarget != nullptr)
        object_method (x->commandtarget, sym ("activate"), reinterpret_cast<void*> (static_cast<t_ptr_int> (-1)));
    if (! floating)
        setQorWindowAttr ("activenonfloatingwindow", x);
}

void QorTopLevelWindow::activeWindowStatusChanged()
{
    juce::DocumentWindow::activeWindowStatusChanged();
    auto* x = reinterpret_cast<t_jwind*> (windowobject);
    if (isActiveWindow() && isVisible())
    {
        announceActive();
    }
    else if (x->active)
    {
        // The toolkit also calls this on look-and-feel and hierarchy
        // changes: only a window that was active tells its target.
        x->active = 0;
        if (x->commandtarget != nullptr)
            object_method (x->commandtarget, sym ("activate"), nullptr);
    }
    repaint();
}

void QorTopLevelWindow::broughtToFront()
{
    ++broughtToFrontCount;
    juce::DocumentWindow::broughtToFront();
    if (! isVisible())
        return;
    if (! isActiveWindow())
    {
        // Activation through the peer's focus: toFront would come back here.
        if (auto* peer = getPeer(); peer != nullptr && isShowing())
            peer->grabFocus();
    }
    else if (qorWindowAttr ("activewindow") != reinterpret_cast<t_object*> (windowobject))
    {
        announceActive();
    }
}

int QorTopLevelWindow::getDesktopWindowStyleFlags() const
{
    int flags = juce::DocumentWindow::getDesktopWindowStyleFlags();
    if (floating)
        flags |= floatingStyle;
    if (notitlebar)
        flags |= noTitleBarStyle;
    if (ishud)
        flags |= hudStyle;
    return flags;
}

// The title bar and its buttons as the style fields ask, then the native
// window made with the style flags: the one step both the first making and a
// rebuild take.
void QorTopLevelWindow::addToDesktopWithStyle()
{
    updateBackgroundColor();
    if (notitlebar || reallyfullscreen)
    {
        setUsingNativeTitleBar (false);
        setTitleBarHeight (0);
        setTitleBarButtonsRequired (0, false);
    }
    else
    {
        setUsingNativeTitleBar (true);
        setTitleBarButtonsRequired ((hasclose ? 4 : 0) | (haszoom ? 2 : 0) | (hasminimize ? 1 : 0), false);
    }
    // the title set on joining uses Xlib's locale data, loaded at start-up
    qor::xdisplay::finishLocaleWarmUp();
    addToDesktop (getDesktopWindowStyleFlags());
    setAlwaysOnTop (floating != 0);
}

bool QorTopLevelWindow::joinDesktop()
{
    if (isOnDesktop())
        return true;
    if (! qor::xdisplay::available())
        return false;
    addToDesktopWithStyle();
    if (! notitlebar && ! reallyfullscreen && ! floating)
        setProxyIcon();
    if (fullscreenpending)
        juce::DocumentWindow::setFullScreen (true);
    fullscreenpending = 0;
    return isOnDesktop();
}

void QorTopLevelWindow::recreateDesktopWindow()
{
    // a window not made yet takes its style when it is made
    if (! isOnDesktop())
        return;
    if (batching)
    {
        recreatepending = 1;
        return;
    }
    const auto bounds = getBounds();
    const bool wasVisible = isVisible();
    object_method (owner, sym ("recreate_invis"));
    setVisible (false);
    const bool wasFullScreen = reallyfullscreen != 0;
    if (wasFullScreen)
        setFullScreenIfShown (false);
    removeFromDesktop();
    addToDesktopWithStyle();
    if (wasFullScreen)
        setFullScreenIfShown (true);
    setVisible (wasVisible);
    juce::DocumentWindow::recreateDesktopWindow();
    if (! notitlebar && ! reallyfullscreen && ! floating)
        setProxyIcon();
    object_method (owner, sym ("recreate_vis"));
    setBounds (bounds.getX() + 1, bounds.getY() + 1, bounds.getWidth() + 1, bounds.getHeight() + 1);
    setBounds (bounds);
}

void QorTopLevelWindow::closeButtonPressed()
{
    // A close asked while a menu or a dialog waits for its choice (its loop
    // runs inside an event of some window, perhaps this one) is taken once
    // the choice has been handed over: closing at once would free the window
    // under the caller of the menu or dialog and lose the choice.
    if (qor::modal::loopRunning())
    {
        qor::modal::afterLoops ([self = juce::Component::SafePointer<QorTopLevelWindow> (this)]
        {
            if (self != nullptr)
                self->closeButtonPressed();
        });
        return;
    }
    jwind_userclose (reinterpret_cast<t_jwind*> (windowobject));
}

bool QorTopLevelWindow::keyPressed (const juce::KeyPress& key)
{
    if (escapecloses && key == juce::KeyPress::escapeKey)
    {
        closeButtonPressed();
        return true;
    }
    return juce::DocumentWindow::keyPressed (key);
}

void QorTopLevelWindow::setFullScreenIfShown (bool flag)
{
    if (getPeer() != nullptr)
        juce::DocumentWindow::setFullScreen (flag);
    else if (qor::xdisplay::available())
        fullscreenpending = flag ? 1 : 0;   // taken when the native window is made
}

void QorTopLevelWindow::setTopmost (bool flag)
{
    if (getPeer() != nullptr)
        setAlwaysOnTop (flag);
}

void QorTopLevelWindow::updateDirty()
{
    const t_uint8 dirty = object_attr_getlong (owner, sym ("dirty")) != 0 ? 1 : 0;
    if (dirty != dirtyshown)
        dirtyshown = dirty;
}

void QorTopLevelWindow::setReallyFullScreen (bool flag)
{
    reallyfullscreen = flag ? 1 : 0;
    if (notitlebar)
    {
        setFullScreenIfShown (flag);
        return;
    }
    if (flag)
    {
        recreateDesktopWindow();
        setFullScreenIfShown (true);
    }
    else
    {
        setFullScreenIfShown (false);
        recreateDesktopWindow();
    }
}

juce::Point<int> QorTopLevelWindow::offDisplayOffset (juce::Rectangle<int> t, int windowHeight,
                                                      const juce::Array<juce::Rectangle<int>>& areas)
{
    if (areas.isEmpty())
        return {};
    juce::RectangleList<int> all;
    for (auto& a : areas)
        all.add (a);
    if (all.containsRectangle (t))
        return {};
    const juce::Rectangle<int>* best = nullptr;
    double bestDistance = 1000000.0;
    for (auto& a : areas)
    {
        const double d = std::hypot (double (a.getX() - t.getX()), double (a.getY() - t.getY()));
        if (d < bestDistance)
        {
            bestDistance = d;
            best = &a;
        }
    }
    if (best == nullptr)
        return {};
    const auto& a = *best;
    int dx = 0, dy = 0;
    if (t.getX() < a.getX())
        dx = a.getX() - t.getX();
    else if (t.getRight() > a.getRight())
        dx = a.getRight() - t.getRight();
    if (t.getY() < a.getY())
        dy = a.getY() - t.getY();
    else if (t.getBottom() > a.getBottom())
        dy = a.getBottom() - t.getBottom() - windowHeight / 2;
    return { dx, dy };
}

void QorTopLevelWindow::moveIfOffDisplay()
{
    if (! qor::xdisplay::available())
        return;
    juce::Array<juce::Rectangle<int>> areas;
    for (auto& d : juce::Desktop::getInstance().getDisplays().displays)
        areas.add (d.userArea);
    juce::BorderSize<int> f;
    if (auto* peer = getPeer())
        if (auto fs = peer->getFrameSizeIfPresent())
            f = *fs;
    int top = f.getTop();
    if ((getDesktopWindowStyleFlags() & noTitleBarStyle) == 0 && top == 0)
        top = 20;
    const juce::Rectangle<int> strip (getX() - f.getLeft(), getY() - top, getWidth() + f.getLeft() + f.getRight(), top);
    const auto d = offDisplayOffset (strip, getHeight(), areas);
    if (d.x != 0 || d.y != 0)
        setTopLeftPosition (getX() + d.x, getY() + d.y);
}

void QorTopLevelWindow::makeInvisible (long)
{
    stopPlacing();
    setVisible (false);
    if (auto* x = reinterpret_cast<t_jwind*> (windowobject))
    {
        jwind_checkactive (x);
        if (x->active)
        {
            // hidden, it stops being the active window at once
            x->active = 0;
            if (x->commandtarget != nullptr)
                object_method (x->commandtarget, sym ("activate"), nullptr);
        }
    }
    if (getContentComponent() != nullptr)
        clearContentComponent();
    giveBackCascadeSlot();
}

void QorTopLevelWindow::updateComponent()
{
    juce::Component* c = nullptr;
    if (hasMethod (owner, "getcomponent"))
        object_method (owner, sym ("getcomponent"), &c);
    if (c != nullptr)
        setContentNonOwned (c, false);
}

void QorTopLevelWindow::makeVisible()
{
    if (owner == nullptr)
        return;
    ComponentRecord r { nullptr, getX(), getY(), getWidth(), getHeight() };
    if (hasMethod (owner, "getcomponent"))
        object_method (owner, sym ("getcomponent"), &r);
    if (r.component != nullptr)
        setContentNonOwned (r.component, false);
    setBounds (r.x, r.y, r.width, r.height);
    joinDesktop();
    askedPlace = getBounds();
    if (auto* peer = getPeer(); peer != nullptr && ! isVisible() && ! notitlebar)
    {
        // only a window manager frames and places a window: on a bare server
        // the window stands where it was asked at once, and nothing is checked
        // until a manager comes (see managerMayHaveCome)
        stopPlacing();
        const auto frame = peer->getFrameSizeIfPresent();
        if (! frame || (frame->getTop() == 0 && frame->getLeft() == 0))
        {
            if (qor::xdisplay::windowManagerRunning())
                startPlacing();
            else
                awaitingManager = true;
        }
    }
    // a top-level window that becomes visible is brought to the front with
    // the focus as it shows: doing it again would only repeat the round trips
    // to the display server
    const int fronted = broughtToFrontCount;
    setVisible (true);
    if (broughtToFrontCount == fronted)
        toFront (true);
    if (auto* peer = getPeer())
        qor::xdisplay::raiseWithoutWindowManager (peer->getNativeHandle());
    setBroughtToFrontOnMouseClick (true);
}

void QorTopLevelWindow::setProxyIcon()
{
    // The document icon in a title bar has no X11 counterpart; the dirty
    // mark is kept in dirtyshown all the same.
}

juce::Colour QorTopLevelWindow::getOwnerBackgroundColor() const
{
    auto* x = reinterpret_cast<t_jwind*> (windowobject);
    if (x == nullptr || x->commandtarget == nullptr)
        return juce::Colours::white;
    double c[4] = { 1, 1, 1, 1 };
    if (object_attr_getdouble_array (x->commandtarget, sym ("bgcolor"), 4, c) < 4)
        return juce::Colours::white;
    return juce::Colour::fromFloatRGBA ((float) c[0], (float) c[1], (float) c[2], (float) c[3]);
}

void QorTopLevelWindow::updateTitle()
{
    t_symbol* title = attrSymbol (owner, "title", false);
    setName (juce::String::fromUTF8 (title != nullptr ? title->s_name : ""));
    setProxyIcon();
}

void QorTopLevelWindow::updateBackgroundColor()
{
    auto colour = getOwnerBackgroundColor();
    if (! notitlebar && ! reallyfullscreen)
        colour = colour.withAlpha (1.0f);
    if (reallyfullscreen && colour.getAlpha() != getBackgroundColour().getAlpha())
    {
        setFullScreenIfShown (false);
        setBackgroundColour (colour);
        setFullScreenIfShown (true);
    }
    else
    {
        setBackgroundColour (colour);
    }
}

void QorTopLevelWindow::handleAsyncUpdate()
{
    updateBackgroundColor();
}
