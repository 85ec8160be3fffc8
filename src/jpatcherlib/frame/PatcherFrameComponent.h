// jpatcherlib/frame/PatcherFrameComponent.h: what a patcher view puts around its
// patcher component in a window: top to bottom the bookmarks bar, the message
// bar, the find bar, the patcher area (or the tab component), the status bar
// and the toolbar; at the right, once opened, a divider and the side drawer.
// Showing or hiding the toolbar, bookmarks or status bar, and opening or
// closing the drawer, resizes the window (animated) and keeps the patcher
// area's size; the message bar and the find bar take their room from the
// patcher area. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/editor/FindComponent.h"

#include "jpatcherlib/frame/FrameAnimation.h"
#include "jpatcherlib/frame/MessageBarComponent.h"
#include "jpatcherlib/frame/StatusBarComponent.h"
#include "qor/qor_types.h"

class PatcherComponent;
class PatcherFrameComponent;
class PatcherTabbedComponent;
class PatcherToolbarComponent;
class DrawerComponent;

// Fills the frame and holds its bars and the patcher area; gives keyboard
// focus back to the component inside it that last had it.
class PatcherFrameComponentFocusContainer final : public juce::Component, public juce::FocusChangeListener
{
public:
    explicit PatcherFrameComponentFocusContainer (PatcherFrameComponent&);
    ~PatcherFrameComponentFocusContainer() override;
    void focusGained (FocusChangeType) override;
    void focusOfChildComponentChanged (FocusChangeType) override;
    void globalFocusChanged (juce::Component*) override;
    juce::Component* getLastFocused() const { return lastFocused.getComponent(); }

private:
    PatcherFrameComponent& frame;
    juce::Component::SafePointer<juce::Component> lastFocused;
};

class BookmarksBarComponent final : public juce::Component
{
public:
    BookmarksBarComponent() { setSize (100, 26); }
    void paint (juce::Graphics&) override;
};

class DrawerBarComponent final : public juce::Component, public juce::Button::Listener
{
public:
    explicit DrawerBarComponent (t_object* controller);
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void updateButtonState (t_symbol* active);
    int getNumButtons() const { return buttons.size(); }
    juce::TextButton* getButton (int i) const { return buttons[i]; }
    static constexpr int barHeight = 26;

private:
    t_object* controller;
    juce::OwnedArray<juce::TextButton> buttons;
};

class DrawerComponent final : public juce::Component
{
public:
    DrawerComponent (PatcherFrameComponent&, t_object* controller);
    void setContent (juce::Component*);
    juce::Component* getContent() const { return content.getComponent(); }
    void resized() override;
    DrawerBarComponent& getBar() { return bar; }

private:
    PatcherFrameComponent& frame;
    t_object* controller;
    DrawerBarComponent bar;
    juce::Component::SafePointer<juce::Component> content;
};

class DividerComponent final : public juce::Component
{
public:
    explicit DividerComponent (DrawerComponent&);
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    static constexpr int dividerWidth = 6;

private:
    juce::Rectangle<int> drawerBoundsAtMouseDown;
    DrawerComponent& drawer;
};

class PatcherFrameComponent final : public juce::Component,
                                    public juce::ComponentListener,
                                    public MessageBarComponentListener
{
public:
    explicit PatcherFrameComponent (t_object* view);
    ~PatcherFrameComponent() override;

    void resized() override;
    void componentMovedOrResized (juce::Component&, bool moved, bool resized) override;
    void messageBarClicked (MessageBarComponent*) override;
    void messageBarClearButtonClicked (MessageBarComponent*) override;
    void messageBarLinkButtonClicked (MessageBarComponent*, juce::Button*) override;

    bool isFindVisible() const;
    void setFindVisible (bool show, bool selectAllVisible);
    void setToolbarVisible (bool);
    void setBookmarksBarVisible (bool);
    void setStatusbarVisible (bool);
    void toolbarChanged();
    void invalidateToolbar();
    void updateTabs();
    void openDrawer (juce::Component* content);
    void closeDrawer();
    void updateDrawerButtonState (t_symbol* activeTab);
    void updateObtrusiveErrors();
    juce::Rectangle<int> getBoundsForPatcherComponentBounds (juce::Rectangle<int>) const;

    t_object* getView() const noexcept { return view; }
    PatcherComponent* getPatcherComponent() const;
    PatcherTabbedComponent* getTabComponent() const;
    MessageBarComponent& getMessageBar() noexcept { return messageBar; }
    StatusBarComponent& getStatusBar() noexcept { return statusBar; }
    BookmarksBarComponent& getBookmarksBar() noexcept { return bookmarksBar; }
    // The find bar is made the first time it is asked for: most windows never
    // search, and making one (its text field, its cursor) costs every open.
    FindComponent& getFindBar();
    PatcherToolbarComponent* getToolbar() const noexcept { return toolbar.get(); }
    DrawerComponent* getDrawer() const noexcept { return drawer.get(); }
    DividerComponent* getDivider() const noexcept { return divider.get(); }
    PatcherFrameComponentFocusContainer& getFocusContainer() noexcept { return focusContainer; }
    FrameAnimation& getAnimation() noexcept { return animation; }
    juce::Component* getContent() const;
    bool isFrameAnimating() const noexcept { return frameAnimating; }
    bool isDrawerOpen() const noexcept { return drawerOpen; }
    bool isStatusBarWanted() const noexcept { return statusBarVisible; }
    bool isToolbarWanted() const noexcept { return toolbarVisible; }
    bool isBookmarksBarWanted() const noexcept { return bookmarksBarVisible; }

    // Platform questions the toolkit cannot answer on X11, replaceable by tests.
    std::function<bool()> isUserSizingWindow;
    std::function<bool()> isFullScreenWindow;
    // The usable area of the monitor holding a point; empty without a display.
    static std::function<juce::Rectangle<int> (juce::Point<int>)> workAreaAt;
    // The title-bar allowance taken off the top of a document window's monitor area.
    int titleBarAllowance = 22;

    void ensureWindowIsStillOnMonitor();

private:
    enum class Bar { toolbar, status, bookmarks };
    void toggleBar (Bar, bool show);
    void animateWindowTo (juce::Rectangle<int> target);
    void animationFinished();
    juce::Component* window() { return getTopLevelComponent(); }
    juce::Rectangle<int> windowScreenBounds();
    int toolbarHeight() const;

    t_object* view;
    std::unique_ptr<PatcherTabbedComponent> tabComponent;
    juce::Component::SafePointer<juce::Component> patcherComponent;
    PatcherFrameComponentFocusContainer focusContainer;
    BookmarksBarComponent bookmarksBar;
    MessageBarComponent messageBar;
    std::unique_ptr<FindComponent> findBar;
    StatusBarComponent statusBar;
    std::unique_ptr<PatcherToolbarComponent> toolbar;
    std::unique_ptr<DividerComponent> divider;
    std::unique_ptr<DrawerComponent> drawer;
    bool frameAnimating = false, clampedToMonitor = false, drawerOpen = false;
    bool bookmarksBarVisible = false, bookmarksBarAnimating = false;
    bool statusBarVisible = false, statusBarAnimating = false;
    bool toolbarVisible = true, wasFullScreen = false;
    FrameAnimation animation;
    juce::Rectangle<int> windowBoundsBeforeAnimation;
    bool resizedSinceDrawerOpened = false;
    juce::Rectangle<int> patcherBoundsAtDrawerOpen;
    bool layingOut = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatcherFrameComponent)
};
