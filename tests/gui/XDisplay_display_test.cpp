// The toolkit's X connection on a real display (run under xvfb-run): a close
// request that a call waiting on the server read into the connection's queue,
// outside the toolkit's event handler, still reaches its window, though the
// connection's socket stays quiet and nothing polls.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>

#include "juceext/XDisplay.h"
#include "window_owner_double.h"

#include <juce_gui_basics/native/x11/juce_linux_XWindowSystem.h>

using namespace windowtest;

namespace {

class ClosingWindow : public juce::DocumentWindow {
public:
    ClosingWindow() : juce::DocumentWindow("queued", juce::Colours::white, juce::DocumentWindow::closeButton) {}
    void closeButtonPressed() override { closed = true; }
    bool closed = false;
};

TEST(QueuedEvents, ACloseRequestReadWhileWaitingOnTheServerReachesItsWindow)
{
    startToolkit();
    ASSERT_TRUE(qor::xdisplay::available()) << "gui tests run on an X display (xvfb-run -a)";
    ClosingWindow window;
    window.setBounds(120, 120, 200, 150);
    window.addToDesktop();
    window.setVisible(true);
    qor::xdisplay::installErrorHandler();
    auto* mm = juce::MessageManager::getInstance();
    mm->runDispatchLoopUntil(100);
    ::Display* d = juce::XWindowSystem::getInstance()->getDisplay();
    ASSERT_NE(d, nullptr);
    const auto w = (::Window) (juce::pointer_sized_uint) window.getWindowHandle();
    ASSERT_NE(w, 0u);

    // The window manager's close request, sent on the toolkit's own
    // connection; the round trip after it reads it into the queue.
    XLockDisplay(d);
    XEvent ev {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long) XInternAtom(d, "WM_DELETE_WINDOW", False);
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    XSync(d, False);
    const int queued = XEventsQueued(d, QueuedAlready);
    XUnlockDisplay(d);
    ASSERT_GT(queued, 0) << "the request waits in the queue";

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!window.closed && std::chrono::steady_clock::now() < end)
        mm->runDispatchLoopUntil(20);
    EXPECT_TRUE(window.closed) << "the close request was left in the queue";
    window.removeFromDesktop();
}

}  // namespace
