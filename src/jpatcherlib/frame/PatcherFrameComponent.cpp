// jpatcherlib/frame/PatcherFrameComponent.cpp: construction, layout, the bars'
// window animations, the drawer, the find bar and the message bar's errors
// (see the header). The "window" is the frame's top-level component: the
// document window in the application, the frame itself when it has no window.
// Layout measures the window through the frame, whose height follows the
// window's (the window's own menu bar sits above the frame). Main thread only.
#include "jpatcherlib/frame/PatcherFrameComponent.h"

#include "core/object/debug_check.h"
#include "jpatcherlib/frame/PatcherTabbedComponent.h"
#include "jpatcherlib/frame/PatcherToolbarComponent.h"
#include "jpatcherlib/patcher/jpatcher_errors.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "qor/qor.h"
#include "qor/qor_jdataview.h"
#include "qor/qor_jpatcher.h"

namespace {

// Arranges the patcher, or the tab component that holds it, with the bars, the find bar and the
// drawer, and resizes the window when one of these comes or goes. A toggle sets its flags first
// and then animates the window; every resize on the way runs resized(), which keeps the content's
// size and lets the moving part take the difference. animationFinished() hides what was closed,
// brings the window back onto the monitor if it grew past an edge, and makes the final layout.
// Separately, the patcher's first error is put in the message bar, whose clicks are answered here.
juce::Rectangle<int> displayWorkArea (juce::Point<int> p)
{
    if (! juce::MessageManager::getInstanceWithoutCreating())
        return {};
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    if (displays.displays.isEmpty())
        return {};
    if (auto* d = displays.getDisplayForPoint (p))
        return d->userArea;
    return {};
}

// The box of an object: its "#B" entry, or the object when it is its own box.
t_object* boxOf (t_object* object)
{
    t_object* box = nullptr;
    // A lookup that succeeds with a null entry is treated like a failed one.
    if (object_obex_lookup (object, gensym ("#B"), &box) != QOR_ERR_NONE || box == nullptr)
        box = jbox_isbox (object) ? object : nullptr;
    return box;
}

// The patcher an erring object lies in: its "#P" entry, else, for an object
// that is its own box (interface objects carry no "#P"), its box's patcher.
t_object* homePatcher (t_object* object)
{
    t_object* home = nullptr;
    if (object_obex_lookup (object, gensym ("#P"), &home) == QOR_ERR_NONE && home != nullptr)
        return home;
    t_object* box = boxOf (object);
    return box != nullptr ? jbox_get_patcher (box) : nullptr;
}

}  // namespace

// Can be replaced. ensureWindowIsStillOnMonitor() leaves the window alone when this is unset or
// returns an empty rectangle.
std::function<juce::Rectangle<int> (juce::Point<int>)> PatcherFrameComponent::workAreaAt = displayWorkArea;

PatcherFrameComponent::PatcherFrameComponent (t_object* v) : view (v), focusContainer (*this)
{
    QOR_ASSERT_MAIN_THREAD();
    setWantsKeyboardFocus (false);
    addAndMakeVisible (focusContainer);

    // The view writes its component through this pointer. It may stay null, and the code below
    // then builds the frame without a patcher.
    juce::Component* pc = nullptr;
    object_method (view, gensym ("patchercomponent"), &pc);
    patcherComponent = pc;
    if (pc != nullptr)
        focusContainer.addAndMakeVisible (pc);

    focusContainer.addChildComponent (bookmarksBar);
    // The bar must lie behind the patcher, because during its animation it keeps its full height
    // and the patcher covers the part not yet uncovered.
    if (pc != nullptr)
        bookmarksBar.toBehind (pc);
    bookmarksBarVisible = object_attr_getchar (view, gensym ("bookmarksbarvisible")) != 0;
    bookmarksBar.setVisible (bookmarksBarVisible);

    toolbar = std::make_unique<PatcherToolbarComponent> (view, nullptr);
    // A toolbar without items is dropped for good, and the view's attribute is set to 0 to match.
    // From here on a null toolbar means there is none to show.
    if (toolbar->getNumItems() == 0)
    {
        toolbar.reset();
        toolbarVisible = false;
        object_attr_setchar (view, gensym ("toolbarvisible"), 0);
    }
    else
    {
        focusContainer.addChildComponent (*toolbar);
        toolbarVisible = object_attr_getchar (view, gensym ("toolbarvisible")) != 0;
        toolbar->setVisible (toolbarVisible);
    }

    messageBar.addListener (this);
    focusContainer.addAndMakeVisible (messageBar);
    // The message bar changes its own height in setMessage(). Listening to its size makes the
    // frame lay out again and give the patcher the remaining space.
    messageBar.addComponentListener (this);
    if (pc != nullptr)
        pc->addComponentListener (this);

    focusContainer.addChildComponent (statusBar);
    // Behind the toolbar for the same reason: a partly shown status bar is covered by the toolbar
    // that follows it.
    if (toolbar != nullptr)
        statusBar.toBehind (toolbar.get());
    statusBarVisible = object_attr_getchar (view, gensym ("statusbarvisible")) != 0;
    statusBar.setVisible (statusBarVisible);

    animation.onFinished = [this] { animationFinished(); };
}

PatcherFrameComponent::~PatcherFrameComponent()
{
    // The animation must end before the parts go, since its callback and each step lead back into
    // this frame.
    animation.stop();
    animation.onFinished = nullptr;
    messageBar.removeComponentListener (this);
    messageBar.removeListener (this);
    if (auto* pc = patcherComponent.getComponent())
    {
        // The patcher component is only detached, not deleted. Its parent may be the focus
        // container or something within the tabs, so the actual parent is asked.
        pc->removeComponentListener (this);
        if (pc->getParentComponent() != nullptr)
            pc->getParentComponent()->removeChildComponent (pc);
    }
    if (tabComponent != nullptr)
    {
        tabComponent->removeComponentListener (this);
        tabComponent->clearTabs();
        tabComponent.reset();
    }
    if (drawer != nullptr)
        drawer->setContent (nullptr);
    // The divider was built with a reference to the drawer, so it goes first.
    divider.reset();
    drawer.reset();
}

PatcherComponent* PatcherFrameComponent::getPatcherComponent() const
{
    return dynamic_cast<PatcherComponent*> (patcherComponent.getComponent());
}

PatcherTabbedComponent* PatcherFrameComponent::getTabComponent() const { return tabComponent.get(); }

juce::Component* PatcherFrameComponent::getContent() const
{
    if (tabComponent != nullptr)
        return tabComponent.get();
    return patcherComponent.getComponent();
}

int PatcherFrameComponent::toolbarHeight() const
{
    return toolbar != nullptr && toolbarVisible ? toolbar->getHeight() : 0;
}

juce::Rectangle<int> PatcherFrameComponent::windowScreenBounds()
{
    auto* w = window();
    // On the desktop a component's bounds are already screen coordinates; for a child they are
    // relative to its parent and need converting.
    return w->isOnDesktop() ? w->getBounds() : w->getScreenBounds();
}

// ---------------------------------------------------------------------------
// Layout

void PatcherFrameComponent::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // Layout depends on sizes alone, so a mere move is ignored.
    if (wasResized)
        resized();
}

// Stacks, from the top: bookmarks, message bar, find bar, content, status bar, toolbar. All of
// them are as wide as the content, and the divider and drawer stand to the right at full height.
void PatcherFrameComponent::resized()
{
    // Setting the bounds of the content and the message bar calls componentMovedOrResized(), which
    // would come back here in the middle of a layout.
    if (layingOut)
        return;
    const juce::ScopedValueSetter<bool> guard (layingOut, true);
    int bm = bookmarksBarVisible ? bookmarksBar.getHeight() : 0;
    int tb = toolbarHeight();
    const int fd = isFindVisible() ? 26 : 0;
    const int mb = messageBar.getHeight();
    int sb = statusBarVisible ? statusBar.getHeight() : 0;
    int dv = divider != nullptr ? divider->getWidth() : 0;
    int dw = drawer != nullptr ? drawer->getWidth() : 0;
    juce::Component* content = getContent();

    // While this holds, the content keeps its width and the drawer takes the change. Without a
    // replacement function it means a drag with the command key down while the drawer is open.
    const bool userSizing = isUserSizingWindow ? isUserSizingWindow()
                                               : getPeer() != nullptr && drawerOpen
                                                     && juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown()
                                                     && juce::ModifierKeys::currentModifiers.isCommandDown();
    // Tells closeDrawer() that the width remembered at opening is out of date. Steps of the
    // frame's own animations must not count.
    if (! userSizing && ! frameAnimating)
        resizedSinceDrawerOpened = true;

    focusContainer.setBounds (getLocalBounds());

    const bool fullScreen = isFullScreenWindow ? isFullScreenWindow()
                                               : getPeer() != nullptr && getPeer()->isFullScreen();
    // Visibility is switched only when the full-screen state changes. The wanted flags are kept,
    // so leaving full screen brings back the same bars.
    if (fullScreen != wasFullScreen)
    {
        bookmarksBar.setVisible (! fullScreen && bookmarksBarVisible);
        statusBar.setVisible (! fullScreen && statusBarVisible);
        if (toolbar != nullptr)
            toolbar->setVisible (! fullScreen && toolbarVisible);
        if (divider != nullptr)
            divider->setVisible (! fullScreen && drawerOpen);
        if (drawer != nullptr)
            drawer->setVisible (! fullScreen && drawerOpen);
        wasFullScreen = fullScreen;
    }
    if (fullScreen)
        tb = sb = bm = dv = dw = 0;   // the patcher takes the whole screen

    int W = 0, H = 0;
    // During an animation the content holds its size. Once the window has been cut to the monitor
    // this no longer works, and the content must take what is left.
    if (frameAnimating && ! clampedToMonitor && content != nullptr)
    {
        W = content->getWidth();
        H = content->getHeight();
        // The status bar gets the height left over. With a frame 412 high, a toolbar of 30,
        // content of 370 and no other bars, 12 pixels of it show.
        if (statusBarAnimating)
            sb = getHeight() - tb - bm - fd - mb - H;
        if (bookmarksBarAnimating)
            bm = getHeight() - tb - mb - fd - H - sb;
    }
    else
    {
        if (userSizing && content != nullptr)
        {
            W = content->getWidth();
            // In a frame 900 wide with content of 600 and a divider of 6, the drawer becomes 294.
            dw = getWidth() - W - dv;
        }
        else
        {
            W = getWidth() - (drawerOpen && ! fullScreen ? dw + dv : 0);
        }
        H = getHeight() - tb - bm - fd - mb - sb;
    }
    // A window smaller than its bars would otherwise give negative sizes.
    W = juce::jmax (0, W);
    H = juce::jmax (0, H);

    messageBar.setBounds (0, bm, W, mb);
    if (findBar != nullptr)
        findBar->setBounds (0, bm + mb, W, fd);
    if (content != nullptr)
        content->setBounds (0, bm + mb + fd, W, H);
    if (drawerOpen && ! fullScreen && divider != nullptr && drawer != nullptr)
    {
        divider->setBounds (W, 0, dv, getHeight());
        drawer->setBounds (W + dv, 0, juce::jmax (0, dw), getHeight());
    }
    bookmarksBar.setBounds (0, 0, W, bookmarksBar.getHeight());
    // The bar is placed with its full height even when sb is smaller. The toolbar then starts at
    // sb below the content and covers the rest.
    statusBar.setBounds (0, bm + mb + fd + H, W, statusBar.getHeight());
    if (toolbar != nullptr)
        toolbar->setBounds (0, bm + mb + fd + H + sb, W, toolbar->getHeight());
}

// Works outwards from the content to the frame. Content at y 100 and 400 high, with bookmarks of
// 26, a toolbar of 30 and a status bar of 20, gives y 74 and height 476. The message bar and the
// find bar are not counted.
juce::Rectangle<int> PatcherFrameComponent::getBoundsForPatcherComponentBounds (juce::Rectangle<int> r) const
{
    if (bookmarksBarVisible)
        r = r.withTop (r.getY() - bookmarksBar.getHeight());
    if (toolbarVisible && toolbar != nullptr)
        r.setHeight (r.getHeight() + toolbar->getHeight());
    if (statusBarVisible)
        r.setHeight (r.getHeight() + statusBar.getHeight());
    if (divider != nullptr && divider->isVisible())
        r.setWidth (r.getWidth() + divider->getWidth());
    if (drawer != nullptr && drawer->isVisible())
        r.setWidth (r.getWidth() + drawer->getWidth());
    return r;
}

// ---------------------------------------------------------------------------
// Bars and window animations

void PatcherFrameComponent::setToolbarVisible (bool show)       { toggleBar (Bar::toolbar, show); }
void PatcherFrameComponent::setStatusbarVisible (bool show)     { toggleBar (Bar::status, show); }
void PatcherFrameComponent::setBookmarksBarVisible (bool show)  { toggleBar (Bar::bookmarks, show); }

// Changes the window's height by the bar's height, so the content keeps its size. Nothing happens
// for a missing toolbar or a bar already in the wanted state.
void PatcherFrameComponent::toggleBar (Bar which, bool show)
{
    QOR_ASSERT_MAIN_THREAD();
    juce::Component* bar = which == Bar::toolbar ? static_cast<juce::Component*> (toolbar.get())
                         : which == Bar::status  ? static_cast<juce::Component*> (&statusBar)
                                                 : static_cast<juce::Component*> (&bookmarksBar);
    bool& wanted = which == Bar::toolbar ? toolbarVisible : which == Bar::status ? statusBarVisible : bookmarksBarVisible;
    if (bar == nullptr || show == wanted)
        return;
    auto target = window()->getBounds();
    windowBoundsBeforeAnimation = windowScreenBounds();
    // A window going from 400 to 430 for the toolbar, when a status bar of 20 is added on the way,
    // must end at 450. Its bounds at this moment would lose the rest of the first change.
    if (frameAnimating && animation.isAnimating())
        target = animation.getDestination();   // quick toggles add up
    const int h = bar->getHeight();
    // A bar being shown must be visible while it slides in. One being hidden stays visible until
    // animationFinished().
    if (show)
        bar->setVisible (true);
    // The bookmarks bar is at the top, so the window's top edge moves and the content stays where
    // it is on the screen. The other bars move the bottom edge.
    if (which == Bar::bookmarks)
        target = show ? target.withTop (target.getY() - h) : target.withTop (target.getY() + h);
    else
        target.setHeight (target.getHeight() + (show ? h : -h));
    // Set before the window moves, because resized() reads this flag at each step.
    wanted = show;

    if (which == Bar::status && ! isShowing() && ! frameAnimating)
    {
        // nothing to watch: the window takes its new size at once
        if (! show)
            bar->setVisible (false);
        window()->setBounds (target);
        resized();
        return;
    }
    frameAnimating = true;
    if (which == Bar::bookmarks)
        bookmarksBarAnimating = true;
    if (which == Bar::status)
        statusBarAnimating = true;
    animateWindowTo (target);
}

void PatcherFrameComponent::animateWindowTo (juce::Rectangle<int> target)
{
    animation.animate (window(), target, FrameAnimation::frameDuration);
}

void PatcherFrameComponent::animationFinished()
{
    // Ignores a finish that belongs to no window change, or one after which a new animation is
    // already running.
    if (! frameAnimating || animation.isAnimating())
        return;
    // The flags are cleared before the monitor check, which may set frameAnimating and
    // clampedToMonitor again for a correcting animation.
    frameAnimating = clampedToMonitor = bookmarksBarAnimating = statusBarAnimating = false;
    if (! drawerOpen)
    {
        if (divider != nullptr)
            divider->setVisible (false);
        if (drawer != nullptr)
            drawer->setVisible (false);
    }
    if (! bookmarksBarVisible)
        bookmarksBar.setVisible (false);
    if (! statusBarVisible)
        statusBar.setVisible (false);
    if (toolbar != nullptr && ! toolbarVisible)
        toolbar->setVisible (false);
    ensureWindowIsStillOnMonitor();
    // When the window had to be cut, the correcting animation's own steps lay out the content, and
    // its end comes through here again.
    if (! clampedToMonitor)
    {
        resized();
        // With no animation running, resized() has just marked this as an outside resize. The
        // layout was the frame's own, so the mark is taken back.
        resizedSinceDrawerOpened = false;
    }
}

void PatcherFrameComponent::ensureWindowIsStillOnMonitor()
{
    auto* w = window();
    auto B = windowScreenBounds();
    const auto frameScreen = getScreenBounds();
    auto M = workAreaAt ? workAreaAt ({ frameScreen.getX() + frameScreen.getWidth() / 2,
                                        frameScreen.getY() + frameScreen.getHeight() / 2 })
                        : juce::Rectangle<int>();
    if (M.isEmpty())
        return;
    // The work area is lowered by the height of the title bar, so that the bar stays on the
    // monitor too. The window system's value replaces the fixed allowance when there is one.
    if (dynamic_cast<juce::DocumentWindow*> (w) != nullptr)
    {
        int allowance = titleBarAllowance;
        if (auto* peer = w->getPeer())
            if (auto f = peer->getFrameSizeIfPresent())
                allowance = f->getTop();
        M = M.withTop (M.getY() + allowance).withHeight (juce::jmax (0, M.getHeight() - allowance));
    }
    // An edge is corrected only if it moved outwards since the animation began, so a window
    // already placed partly off the monitor is not pulled back.
    const auto P = windowBoundsBeforeAnimation;
    if (B.getRight() > P.getRight() && B.getRight() > M.getRight())
    {
        // On a monitor from 0 to 1440, a window at 1000 grown to a width of 600 moves to 840. One
        // grown to 1500 would land at -60, so it is put at 0 and cut to 1440.
        B.setX (M.getRight() - B.getWidth());
        if (B.getX() < M.getX())
        {
            B.setX (M.getX());
            B.setWidth (M.getWidth());
            clampedToMonitor = true;
        }
    }
    if (B.getBottom() > P.getBottom() && B.getBottom() > M.getBottom())
    {
        B.setY (M.getBottom() - B.getHeight());
        if (B.getY() < M.getY())
        {
            B.setY (M.getY());
            B.setHeight (M.getHeight());
            clampedToMonitor = true;
        }
    }
    // The top edge can move up when the bookmarks bar is shown. The window then moves down, and is
    // cut only if it is higher than the work area.
    if (B.getY() < P.getY() && B.getY() < M.getY())
    {
        B.setY (M.getY());
        if (B.getHeight() > M.getHeight())
        {
            B.setHeight (M.getHeight());
            clampedToMonitor = true;
        }
    }
    windowBoundsBeforeAnimation = windowScreenBounds();
    if (B != windowBoundsBeforeAnimation)
    {
        // Must be set again, or animationFinished() would return early at the end of the
        // correction and skip the final layout.
        frameAnimating = true;
        animateWindowTo (B);
    }
}

// ---------------------------------------------------------------------------
// The drawer

void PatcherFrameComponent::openDrawer (juce::Component* content)
{
    QOR_ASSERT_MAIN_THREAD();
    // The drawer and divider are made at the first opening and kept when it closes; later openings
    // only change the content.
    if (drawer == nullptr)
    {
        drawer = std::make_unique<DrawerComponent> (*this, object_attr_getobj (view, gensym ("drawercontroller")));
        addChildComponent (*drawer);
        divider = std::make_unique<DividerComponent> (*drawer);
        addChildComponent (*divider);
    }
    drawer->setContent (content);
    // Both flags come before resized(): the content then keeps its width, and the drawer is placed
    // beyond it for the growing window to uncover.
    frameAnimating = drawerOpen = true;
    resizedSinceDrawerOpened = false;
    if (auto* c = getContent())
        patcherBoundsAtDrawerOpen = c->getScreenBounds();
    divider->setVisible (true);
    drawer->setVisible (true);
    resized();
    windowBoundsBeforeAnimation = windowScreenBounds();
    auto* w = window();
    // The window may be wider than the frame by its borders. Content of 600, a divider of 6, a
    // drawer of 250 and borders of 10 give a window of 866.
    const int extra = w->getWidth() - getWidth();
    const int contentWidth = getContent() != nullptr ? getContent()->getWidth() : getWidth();
    animateWindowTo (w->getBounds().withWidth (contentWidth + divider->getWidth() + drawer->getWidth() + extra));
}

void PatcherFrameComponent::closeDrawer()
{
    if (drawer == nullptr || ! drawerOpen)
        return;
    frameAnimating = true;
    // The drawer counts as closed at once, but it and the divider stay visible until
    // animationFinished().
    drawerOpen = false;
    auto* w = window();
    const int extra = w->getWidth() - getWidth();
    int width = getContent() != nullptr ? getContent()->getWidth() : getWidth();
    windowBoundsBeforeAnimation = windowScreenBounds();
    // Content of 600 that was cut to 500 at the monitor's edge on opening goes back to 600, unless
    // something else resized the frame in between.
    if (! resizedSinceDrawerOpened)
        width = patcherBoundsAtDrawerOpen.getWidth();
    animateWindowTo (w->getBounds().withWidth (width + extra));
}

void PatcherFrameComponent::updateDrawerButtonState (t_symbol* active)
{
    if (drawer != nullptr)
        drawer->getBar().updateButtonState (active);
}

// ---------------------------------------------------------------------------
// Find bar, toolbar, tabs

FindComponent& PatcherFrameComponent::getFindBar()
{
    if (findBar == nullptr)
    {
        findBar = std::make_unique<FindComponent> (false);
        // the view searches; the frame hides the bar when the user is done
        findBar->setFindMaster (view);
        findBar->getDoneButton().onClick = [this] { setFindVisible (false, false); };
        // in front of the patcher component (or the bookmarks bar), where it always stood
        juce::Component* behind = patcherComponent != nullptr ? patcherComponent.getComponent() : &bookmarksBar;
        const int at = focusContainer.getIndexOfChildComponent (behind);
        // While the patcher sits in the tabs it is not a child here and its index is -1. The find
        // bar then goes in front of everything.
        focusContainer.addChildComponent (*findBar, at >= 0 ? at + 1 : -1);
        resized();
    }
    return *findBar;
}

bool PatcherFrameComponent::isFindVisible() const { return findBar != nullptr && findBar->isVisible(); }

void PatcherFrameComponent::setFindVisible (bool show, bool selectAllVisible)
{
    if (! show && findBar == nullptr)
    {
        resized();   // a bar never made is already hidden
        return;
    }
    FindComponent& bar = getFindBar();
    const bool wasVisible = bar.isVisible();
    t_rect before {};
    auto* pc = getPatcherComponent();
    // Read before the layout changes, since scrolling below starts from the canvas position the
    // user saw.
    if (pc != nullptr)
        pc->getVisibleCanvasRect (before);
    bar.setSelectAllVisible (selectAllVisible);
    bar.activateFind (show);
    resized();
    if (pc != nullptr && wasVisible != bar.isVisible())
    {
        const double z = pc->getZoomFactor() > 0 ? pc->getZoomFactor() : 1.0;
        // The bar moves the top of the content by 26 pixels, and scrolling by the same distance in
        // canvas units keeps the drawing still on the screen. At zoom 2 that is 13 units.
        pc->scrollViewportTo (before.x, before.y + (show ? 26.0 : -26.0) / z, false);
    }
}

void PatcherFrameComponent::toolbarChanged()
{
    if (toolbar != nullptr)
        toolbar->toolbarChanged();
}

void PatcherFrameComponent::invalidateToolbar()
{
    if (toolbar != nullptr)
        toolbar->updateToolbar();
}

void PatcherFrameComponent::updateTabs()
{
    auto* pc = getPatcherComponent();
    t_jpatcher* p = pc != nullptr ? pc->getPatcher() : nullptr;
    if (p == nullptr)
        return;
    const bool hasTabs = p->p_tabs != nullptr && linklist_getsize (p->p_tabs) > 0;
    if (! hasTabs && tabComponent != nullptr)
    {
        // The tabs are emptied before the patcher component goes back to the focus container,
        // where getContent() finds it once the tab component is gone.
        tabComponent->clearTabs();
        focusContainer.removeChildComponent (tabComponent.get());
        focusContainer.addAndMakeVisible (pc);
        tabComponent->removeComponentListener (this);
        tabComponent.reset();
        resized();
    }
    else if (hasTabs && tabComponent == nullptr)
    {
        tabComponent = std::make_unique<PatcherTabbedComponent> (pc->getView());
        tabComponent->setTabBarDepth (26);
        tabComponent->addComponentListener (this);
        // Detaches the patcher component without deleting it. The tab component takes its place in
        // the layout, as getContent() prefers it.
        focusContainer.removeChildComponent (pc);
        focusContainer.addAndMakeVisible (*tabComponent);
        resized();
    }
    if (tabComponent != nullptr)
        tabComponent->updateTabs();
}

// ---------------------------------------------------------------------------
// Obtrusive errors

void PatcherFrameComponent::updateObtrusiveErrors()
{
    auto* pc = getPatcherComponent();
    t_object* patcher = pc != nullptr ? reinterpret_cast<t_object*> (pc->getPatcher()) : nullptr;
    if (patcher == nullptr)
        return;
    t_object* object = nullptr;
    const char *message = nullptr, *linktext = nullptr, *hyperlink = nullptr;
    t_symbol* dontshow = nullptr;
    jpatcher_get_obtrusiveerror (patcher, 0, &object, &message, nullptr, nullptr, &linktext, &hyperlink, &dontshow);
    const juce::String title = object != nullptr ? juce::String::fromUTF8 (object_classname (object)->s_name) : juce::String();
    // An empty message hides the bar, so this call also serves when there is no error to show. The
    // empty label selects the box's default text.
    messageBar.setMessage (title, juce::String::fromUTF8 (message != nullptr ? message : ""),
                           juce::String::fromUTF8 (linktext != nullptr ? linktext : ""),
                           juce::String::fromUTF8 (hyperlink != nullptr ? hyperlink : ""), dontshow, {});
}

void PatcherFrameComponent::messageBarClicked (MessageBarComponent*)
{
    auto* pc = getPatcherComponent();
    t_object* patcher = pc != nullptr ? reinterpret_cast<t_object*> (pc->getPatcher()) : nullptr;
    if (patcher == nullptr)
        return;
    t_object* object = nullptr;
    // Asks for the first error again instead of remembering the object, so a click acts on the
    // error the patcher holds now.
    jpatcher_get_obtrusiveerror (patcher, 0, &object, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (object == nullptr)
        return;
    t_object* home = homePatcher (object);
    if (home == nullptr)
        return;
    if (home == patcher)
    {
        // the box flashes in this view: its box as the one atom (the view tinges
        // boxes), no action atoms, scrolled and animated
        t_object* box = boxOf (object);
        if (box == nullptr)
            return;
        t_atom a;
        atom_setobj (&a, box);
        // The arguments pass through an untyped call, so the integers are widened to pointer size.
        object_method (view, gensym ("tinge"), (void*) (t_ptr_int) 1, &a, nullptr, (void*) (t_ptr_int) 1,
                       (void*) (t_ptr_int) 1, (void*) (t_ptr_int) 0);
    }
    else
        object_show (1, &object, nullptr);
}

void PatcherFrameComponent::messageBarClearButtonClicked (MessageBarComponent*)
{
    if (auto* pc = getPatcherComponent(); pc != nullptr && pc->getPatcher() != nullptr)
        jpatcher_clear_obtrusiveerror (reinterpret_cast<t_object*> (pc->getPatcher()), 0);
}

void PatcherFrameComponent::messageBarLinkButtonClicked (MessageBarComponent*, juce::Button* b)
{
    auto* link = dynamic_cast<MessageBarLink*> (b);
    auto* pc = getPatcherComponent();
    if (link == nullptr || pc == nullptr || pc->getPatcher() == nullptr)
        return;
    // Hands on the target as it was given, so "qor:" links that MessageBarLink did not open reach
    // the patcher.
    jpatcher_obtrusiveerror_linkclicked (reinterpret_cast<t_object*> (pc->getPatcher()), 0, link->target.toRawUTF8());
}
