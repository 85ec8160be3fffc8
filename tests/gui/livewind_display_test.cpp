// The device window ("livewind") on a real X display, bare and under a window
// manager: shown, its holder is an X child window of the host's window at the
// device's visible part, painted in the view's background; it follows each
// change of "devicerects", leaves the host window on "invis" and when freed,
// and "unselectdevice" gives the keyboard focus back to the host window.
// Transient hints join and part two windows.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <optional>

#include "device_view_double.h"
#include "display_support.h"
#include "jpatcherlib/windows/LiveDeviceComponent.h"
#include "juceext/XDisplay.h"
#include "window_owner_double.h"

using namespace devicetest;
using displaytest::pumpUntil;

namespace {

// The host sequencer's window: a plain toolkit window painted blue.
class HostWindow : public juce::Component {
public:
    HostWindow()
    {
        setOpaque(true);
        setBounds(60, 70, 400, 300);
        addToDesktop(0);
        setVisible(true);
    }
    ~HostWindow() override { removeFromDesktop(); }
    // A close request marks the point reached in the toolkit's event queue.
    void userTriedToCloseWindow() override { ++closeRequests; }
    int closeRequests = 0;
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0, 0, 255)); }
    ::Window xid() const { return (::Window)(t_ptr_uint)getPeer()->getNativeHandle(); }
};

struct Child {
    ::Window id;
    int x, y;
    unsigned w, h;
    bool mapped;
};

class LivewindOnDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        windowtest::startToolkit();
        ASSERT_TRUE(qor::xdisplay::available()) << "gui tests run on an X display (xvfb-run -a)";
        qor::xdisplay::installErrorHandler();
        d = XOpenDisplay(nullptr);   // a connection of the test's own, as any other client looks
        ASSERT_NE(d, nullptr);
        host = std::make_unique<HostWindow>();
        ASSERT_TRUE(pumpUntil([&] { return viewable(host->xid()); })) << "the host window never showed";
    }
    void TearDown() override
    {
        if (w != nullptr)
            object_free(w);
        if (v != nullptr)
            object_free(v);
        host.reset();
        if (d != nullptr)
            XCloseDisplay(d);
    }

    bool viewable(::Window id)
    {
        XWindowAttributes a{};
        XSync(d, False);
        return XGetWindowAttributes(d, id, &a) && a.map_state == IsViewable;
    }

    // The host window's X children, as the server has them.
    std::vector<Child> children()
    {
        std::vector<Child> out;
        ::Window root = 0, parent = 0, *kids = nullptr;
        unsigned n = 0;
        XSync(d, False);
        if (!XQueryTree(d, host->xid(), &root, &parent, &kids, &n))
            return out;
        for (unsigned i = 0; i < n; ++i) {
            Child c{kids[i], 0, 0, 0, 0, false};
            unsigned border = 0, depth = 0;
            ::Window r;
            XGetGeometry(d, kids[i], &r, &c.x, &c.y, &c.w, &c.h, &border, &depth);
            c.mapped = viewable(kids[i]);
            out.push_back(c);
        }
        if (kids != nullptr)
            XFree(kids);
        return out;
    }

    // Polls until the host has one mapped child at that place and size.
    std::optional<Child> waitForChildAt(int x, int y, unsigned width, unsigned height)
    {
        std::optional<Child> found;
        pumpUntil([&] {
            for (const Child& c : children())
                if (c.mapped && c.x == x && c.y == y && c.w == width && c.h == height)
                    return found = c, true;
            return false;
        });
        return found;
    }

    // The pixel of the host window at (x, y), as shown on screen.
    juce::Colour pixel(int x, int y)
    {
        XSync(d, False);
        XImage* img = XGetImage(d, host->xid(), x, y, 1, 1, AllPlanes, ZPixmap);
        if (img == nullptr)
            return {};
        const unsigned long p = XGetPixel(img, 0, 0);
        XDestroyImage(img);
        return juce::Colour((juce::uint8)((p >> 16) & 0xff), (juce::uint8)((p >> 8) & 0xff), (juce::uint8)(p & 0xff));
    }

    // Runs the toolkit's event loop until every X event sent to the program
    // before this call has been handled: a close request sent after them to
    // the host window comes last.
    bool drainEvents()
    {
        const int seen = host->closeRequests;
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = host->xid();
        ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, host->xid(), False, NoEventMask, &ev);
        XSync(d, False);
        return pumpUntil([&] { return host->closeRequests > seen; });
    }

    void showDevice()
    {
        v = makeDeviceView(0, 0, 300, 200);
        v->bgcolor[0] = 1.0, v->bgcolor[1] = 0.0, v->bgcolor[2] = 0.0, v->bgcolor[3] = 0.25;
        w = makeLivewind(v);
        ASSERT_NE(w, nullptr);
        object_attr_setobj(w, gensym("windowhandle"), reinterpret_cast<t_object*>(host->xid()));
        setDeviceRects(w, {10, 20, 300, 200, 5, 0, 100, 200});
        object_method(w, gensym("vis"));
    }

    ::Display* d = nullptr;
    std::unique_ptr<HostWindow> host;
    DeviceView* v = nullptr;
    t_livewind* w = nullptr;
};

TEST_F(LivewindOnDisplay, SitsAtTheVisiblePartInsideTheHostWindowAndLeavesIt)
{
    ASSERT_TRUE(children().empty());
    showDevice();
    auto child = waitForChildAt(15, 20, 100, 200);
    ASSERT_TRUE(child) << "no child window of the host at (15, 20, 100, 200)";
    EXPECT_EQ(children().size(), 1u);
    EXPECT_EQ((::Window)(t_ptr_uint)object_method(w, gensym("getsyswind")), child->id);
    EXPECT_EQ(v->content->getBounds(), juce::Rectangle<int>(-5, 0, 300, 200));
    EXPECT_EQ(v->log->back(), "seteventcontextparam");

    // Painted in the view's background, opaque; the host shows around it.
    EXPECT_TRUE(pumpUntil([&] { return pixel(60, 110) == juce::Colour(255, 0, 0); }))
        << "the device area is not painted in the view's background";
    EXPECT_TRUE(pumpUntil([&] {   // the host shows left of and right of the visible part
        return pixel(5, 5) == juce::Colour(0, 0, 255) && pixel(130, 110) == juce::Colour(0, 0, 255);
    }));

    // A new layout moves and resizes the child window in the host window.
    setDeviceRects(w, {20, 30, 300, 200, 5, 0, 120, 150});
    ASSERT_TRUE(waitForChildAt(25, 30, 120, 150)) << "the child window did not follow the device rectangles";
    EXPECT_EQ(children().size(), 1u);

    // "invis" takes it out, "vis" brings it back, freeing takes it out for good.
    object_method(w, gensym("invis"));
    EXPECT_TRUE(pumpUntil([&] { return children().empty(); })) << "\"invis\" left a child window";
    object_method(w, gensym("vis"));
    ASSERT_TRUE(waitForChildAt(25, 30, 120, 150));
    object_method(w, gensym("vis"));   // a second "vis" replaces the holder
    ASSERT_TRUE(waitForChildAt(25, 30, 120, 150));
    EXPECT_EQ(children().size(), 1u);
    object_free(w);
    w = nullptr;
    EXPECT_TRUE(pumpUntil([&] { return children().empty(); })) << "the freed device window stayed in the host window";
    EXPECT_EQ(v->content->getParentComponent(), nullptr);
}

TEST_F(LivewindOnDisplay, UnselectDeviceGivesTheFocusBackToTheHost)
{
    showDevice();
    ASSERT_TRUE(waitForChildAt(15, 20, 100, 200));
    ASSERT_TRUE(pumpUntil([&] {
        if (!v->content->hasKeyboardFocus(false))
            v->content->grabKeyboardFocus();
        return v->content->hasKeyboardFocus(false);
    })) << "the view's component never took the keyboard focus";
    ASSERT_TRUE(drainEvents());   // the toolkit has seen its window get the focus
    EXPECT_NE(std::find(v->log->begin(), v->log->end(), "activate -1"), v->log->end());

    object_method(w, gensym("unselectdevice"));
    EXPECT_TRUE(pumpUntil([&] {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        return focus == host->xid();
    })) << "the host window did not get the keyboard focus";
    EXPECT_TRUE(pumpUntil([&] { return !v->content->hasKeyboardFocus(true); }));
    EXPECT_EQ(v->log->back(), "activate 0");
}

TEST_F(LivewindOnDisplay, TransientHintsJoinAndPartWindows)
{
    HostWindow other;
    ASSERT_TRUE(pumpUntil([&] { return viewable(other.xid()); }));
    AssociateWithParent(&other, host.get());
    ::Window p = 0;
    XSync(d, False);
    ASSERT_TRUE(XGetTransientForHint(d, other.xid(), &p));
    EXPECT_EQ(p, host->xid());
    DisassociateFromParent(&other);
    XSync(d, False);
    EXPECT_FALSE(XGetTransientForHint(d, other.xid(), &p));
}

}  // namespace
