// The popup holder on a display: a popup that follows a window is shown as a
// transient window of it (kept above it, moved with it) and leaves the
// display when it is hidden.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

#include "display_support.h"
#include "jpatcherlib/windows/JPopupHolderComponent.h"
#include "juceext/XDisplay.h"
#include "window_owner_double.h"

using displaytest::pumpUntil;

namespace {

// A plain top-level window for a popup to follow: it is on the desktop from construction to
// destruction, so its lifetime is the native window's.
class Owner : public juce::Component {
public:
    Owner()
    {
        setBounds(60, 70, 400, 300);
        addToDesktop(0);
        setVisible(true);
    }
    ~Owner() override { removeFromDesktop(); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::white); }
};

::Window xidOf(juce::Component& c)
{
    // A component off the desktop has no peer, so the answer is then 0, which the test's viewable
    // check rejects before asking the server.
    auto* peer = c.getPeer();
    return peer ? (::Window)(t_ptr_uint)peer->getNativeHandle() : 0;
}

TEST(PopupHolderOnDisplay, AFollowingPopupIsTransientForItsWindowWhileShown)
{
    windowtest::startToolkit();
    ASSERT_TRUE(qor::xdisplay::available()) << "gui tests run on an X display (xvfb-run -a)";
    qor::xdisplay::installErrorHandler();
    ::Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    auto owner = std::make_unique<Owner>();
    // Asks over the test's own connection, so the answer is the server's view and not the
    // toolkit's; IsViewable also needs every ancestor mapped, such as a window manager's frame.
    auto viewable = [d](::Window id) {
        XWindowAttributes a{};
        XSync(d, False);
        return id != 0 && XGetWindowAttributes(d, id, &a) && a.map_state == IsViewable;
    };
    ASSERT_TRUE(pumpUntil([&] { return viewable(xidOf(*owner)); })) << "the owner window never showed";

    struct Case {
        const char* name;
        bool follows;
    } const cases[] = {{"following", true}, {"free", false}};
    // The free popup goes through the same steps without followComponent, which ties the hint to
    // following.
    for (const Case& c : cases) {
        JPopupHolderComponent popup(nullptr);
        popup.setBounds(100, 120, 120, 80);
        if (c.follows)
            popup.followComponent(owner.get());
        popup.vis(false);
        ASSERT_TRUE(popup.isOnDesktop()) << c.name;
        const ::Window id = xidOf(popup);
        ASSERT_TRUE(pumpUntil([&] { return viewable(id); })) << c.name << ": the popup never showed";
        ::Window parent = 0;
        XSync(d, False);
        // Returns zero when the window carries no WM_TRANSIENT_FOR property, so parent is compared
        // only for the following popup.
        const bool transient = XGetTransientForHint(d, id, &parent) != 0;
        EXPECT_EQ(transient, c.follows) << c.name;
        if (c.follows)
            EXPECT_EQ(parent, xidOf(*owner)) << c.name;
        popup.invis();
        EXPECT_FALSE(popup.isOnDesktop()) << c.name;
        EXPECT_FALSE(popup.isVisible()) << c.name;
    }
    // Each popup died at the end of its pass, so the owner outlives its follower.
    owner.reset();
    XCloseDisplay(d);
}

}  // namespace
