// QorTopLevelWindow: the toolkit document window behind every window object
// (jwind.h). Shows its owner's content component, takes a cascade position,
// keeps title and dirty mark in step with the owner, switches between a
// native title bar and none, floats, goes full screen and reports activation
// to the kernel. The native window is made when first needed (shown, or its
// handle asked for), with the style asked by then. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/windows/ChildComponentBoundsConstrainer.h"
#include "qor/qor_types.h"

struct _jwind;

class QorTopLevelWindow final : public juce::DocumentWindow, private juce::AsyncUpdater, private juce::Timer
{
public:
    // Three desktop style bits beyond the toolkit's own.
    enum ExtraStyle { floatingStyle = 0x800, noTitleBarStyle = 0x1000, hudStyle = 0x2000 };

    QorTopLevelWindow (struct _jwind* windowObject, t_object* owner);
    ~QorTopLevelWindow() override;

    void setName (const juce::String& name) override;
    void paint (juce::Graphics&) override;
    void focusGained (FocusChangeType) override {}
    void focusLost (FocusChangeType) override {}
    void resized() override;
    void moved() override;
    void broughtToFront() override;
    void activeWindowStatusChanged() override;
    int getDesktopWindowStyleFlags() const override;
    // Rebuilds the desktop window with the current style (the toolkit's own
    // step is not virtual: the window object calls this one). Nothing for a
    // window whose native window is not made yet.
    void recreateDesktopWindow();
    // Makes the native window, with the style the flags ask now, unless it
    // exists: done when the window is first shown or its native handle is
    // asked for, so that flags given before then (a document's, a program
    // window's) make no native window of their own. False without a display.
    bool joinDesktop();
    juce::BorderSize<int> getBorderThickness() override { return {}; }
    void closeButtonPressed() override;
    // Escape that nothing inside the window used closes it when the window
    // asks for that (escapecloses); otherwise the toolkit's handling.
    bool keyPressed (const juce::KeyPress& key) override;

    // The toolkit's full screen (maximised on Linux); before the native
    // window is made, taken when it is; nothing without a display.
    void setFullScreenIfShown (bool flag);
    void setTopmost (bool flag);
    void updateDirty();
    void setReallyFullScreen (bool flag);
    void moveIfOffDisplay();
    void makeInvisible (long flag = 0);
    void updateComponent();
    void makeVisible();
    // Moves and sizes the window as the program asks: while a new window is
    // still being put at its place under a window manager, this becomes its place.
    void setAskedBounds (juce::Rectangle<int> r);
    // Whether the window's place is still being checked after it showed
    // (under a window manager only), and whether a window shown with no
    // manager waits for one to frame it (tests read them).
    bool isBeingPlaced() const noexcept { return placeOnceFramed; }
    bool awaitsWindowManager() const noexcept { return awaitingManager; }
    void setProxyIcon();
    juce::Colour getOwnerBackgroundColor() const;
    void updateTitle();
    void updateBackgroundColor();
    void altTitleBarClicked (int x, int y);
    // Whether the window shows the menu bar: its window object asks for one
    // (hasmenu) and it keeps its title bar (a window without one has no bar).
    bool wantsMenuBar() const noexcept;

    // The dirty state last passed to the peer (no peer mark exists on X11).
    bool isDirtyShown() const noexcept  { return dirtyshown != 0; }
    int getCascadeSlot() const noexcept { return cascadeslot; }
    ChildComponentBoundsConstrainer& getChildConstrainer() noexcept { return constrainer; }

    // Read and written by the window object and its legacy messages.
    struct _jwind* windowobject;
    t_object* owner;
    ChildComponentBoundsConstrainer constrainer;
    int cascadeslot = 127;
    int broughtToFrontCount = 0;   // times brought to the front (makeVisible)
    t_uint8 dirtyshown = 0, floating = 0, notitlebar = 0, reallyfullscreen = 0;
    t_uint8 haszoom = 1, hasclose = 1, hasminimize = 1;
    t_uint8 recreatepending = 0, batching = 0, ishud = 0;
    t_uint8 escapecloses = 0;   // dialogs and boxes a user dismisses with Escape
    t_uint8 fullscreenpending = 0;   // full screen asked before the native window was made

    // The cascade slot counts (tests read them).
    static int cascadeCount (int slot);
    // The cascade slot the next window takes.
    static int nextCascadeSlot();

    // The offset a window whose title strip (x, y, width, height) lies
    // partly outside every work area moves by, or (0, 0); the window's
    // height is for the bottom rule. Pure geometry, shared with the tests.
    static juce::Point<int> offDisplayOffset (juce::Rectangle<int> titleStrip, int windowHeight,
                                              const juce::Array<juce::Rectangle<int>>& areas);

private:
    void handleAsyncUpdate() override;
    void giveBackCascadeSlot();
    void announceActive();
    void placeInsideFrame (bool reported);
    void startPlacing();
    void stopPlacing();
    void managerMayHaveCome();
    void timerCallback() override;
    void addToDesktopWithStyle();

    // The content rectangle asked when the window was last shown, kept until
    // the server holds the window there inside a window manager's frame (see
    // placeInsideFrame); the timer's checks and the corrections meanwhile.
    static constexpr int k_maxPlaceChecks = 100, k_placeCheckMs = 50, k_maxPlaceCorrections = 6, k_moveWaitChecks = 6,
                         k_placeSettledChecks = 10;
    juce::Rectangle<int> askedPlace;
    bool placeOnceFramed = false, awaitingManager = false;
    int awaitingMove = 0, placeChecks = 0, placeCorrections = 0, placeSettled = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QorTopLevelWindow)
};

// Raised while a window sets its title: the qor object's "updatemenu" then
// does not rebuild the menus.
extern "C" t_uint8 g_qor_inside_titleset;
