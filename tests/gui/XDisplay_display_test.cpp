// The toolkit's X connection on a real display (run under xvfb-run): a close
// request that a call waiting on the server read into the connection's queue,
// outside the toolkit's event handler, still reaches its window, though the
// connection's socket stays quiet and nothing polls; a component keeps no
// keyboard focus its window lost before the toolkit marked the window focused;
// window titles set while Xlib's locale data loads on its start-up thread; a
// window painting through its shared-memory image once that is marked for
// removal, and no segment left when the window is gone.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "display_support.h"
#include "fresh_process.h"
#include "juceext/XDisplay.h"
#include "shm_segments.h"
#include "window_owner_double.h"

#include <juce_gui_basics/native/x11/juce_linux_XWindowSystem.h>
// the toolkit's table of X calls, which names the extensions' types
#include <X11/extensions/XShm.h>
#if JUCE_USE_XRANDR
#include <X11/extensions/Xrandr.h>
#endif
#if JUCE_USE_XINERAMA
#include <X11/extensions/Xinerama.h>
#endif
#if JUCE_USE_XRENDER
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xrender.h>
#endif
#if JUCE_USE_XCURSOR
#include <X11/Xcursor/Xcursor.h>
#endif
#include <juce_gui_basics/native/x11/juce_linux_X11_Symbols.h>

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
    ASSERT_TRUE(displaytest::pumpUntil([&] { return window.isShowing(); }, std::chrono::milliseconds(10000)));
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

namespace {

// A program whose toolkit opened its display before the window manager's
// atoms existed on the server (a bare server that no program of ours had
// met): the toolkit took them as missing, and a popup shown after the probe
// made them names one of them as a property. The error is logged and the
// program carries on. Run in a fresh server of its own (the server keeps the
// atoms of earlier runs), through this program started again under
// xvfb-run with QOR_XDISPLAY_FRESH set.
TEST(FreshServer, APopupAfterTheToolkitOpenedItsDisplayFirstDoesNotEndTheProgram)
{
    if (std::getenv("QOR_XDISPLAY_FRESH") == nullptr) {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const std::string command = "QOR_XDISPLAY_FRESH=1 xvfb-run -a '" + self +
                                    "' --gtest_filter=FreshServer.* >/tmp/qor_xdisplay_fresh.txt 2>&1";
        const int status = std::system(command.c_str());
        std::ifstream in("/tmp/qor_xdisplay_fresh.txt");
        std::stringstream out;
        out << in.rdbuf();
        EXPECT_EQ(status, 0) << out.str();
        EXPECT_NE(out.str().find("[  PASSED  ] 1 test"), std::string::npos) << out.str();
        return;
    }
    startToolkit();
    // the toolkit opens its display first, on a server that has not met the
    // window manager's atoms
    ASSERT_NE(juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr);
    ASSERT_TRUE(qor::xdisplay::available());
    juce::Component popup;
    popup.setBounds(40, 40, 80, 30);
    popup.addToDesktop(juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
    popup.setVisible(true);
    ::Display* d = juce::XWindowSystem::getInstance()->getDisplay();
    // the error comes back from the server a moment later: a round trip
    // brings it, at each poll
    EXPECT_TRUE(displaytest::pumpUntil([&] {
        XLockDisplay(d);
        XSync(d, False);
        XUnlockDisplay(d);
        return qor::xdisplay::errorCount() > 0;
    }, std::chrono::milliseconds(10000))) << "the failed request was seen and carried on from";
    popup.removeFromDesktop();
}

}  // namespace

namespace {

// A component that takes the keyboard focus in its window.
struct Focusable : juce::Component {
    Focusable() { setWantsKeyboardFocus(true); }
};

// The server's input focus, set from a connection of the test's own as another
// program (or a window manager) would.
void focusOn(::Display* other, ::Window w)
{
    XSetInputFocus(other, w, RevertToParent, CurrentTime);
    XSync(other, False);
}

// The focus moves into a window of the program and a component there takes
// the keyboard focus, then the focus moves on to another program's window,
// all before the toolkit has handled the event saying its window got the
// focus. The component loses the keyboard focus all the same, as it does when
// the events come one at a time.
TEST(FocusRace, AComponentLosesTheFocusThatLeftItsWindowBeforeTheWindowWasMarkedFocused)
{
    startToolkit();
    ASSERT_TRUE(qor::xdisplay::available()) << "gui tests run on an X display (xvfb-run -a)";
    qor::xdisplay::installErrorHandler();
    ::Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    // the other program's window, placed at once without a window manager's help
    XSetWindowAttributes attributes {};
    attributes.override_redirect = True;
    const ::Window foreign = XCreateWindow(other, DefaultRootWindow(other), 400, 120, 120, 80, 0, CopyFromParent,
                                           InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapWindow(other, foreign);
    XSync(other, False);

    juce::Component window;
    Focusable field;
    window.setBounds(120, 120, 200, 150);
    field.setBounds(10, 10, 100, 30);
    window.addAndMakeVisible(field);
    window.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    window.setVisible(true);
    auto* mm = juce::MessageManager::getInstance();
    const auto w = (::Window) (juce::pointer_sized_uint) window.getWindowHandle();
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(displaytest::pumpUntil([&] {
        XWindowAttributes a {};
        return XGetWindowAttributes(other, w, &a) && a.map_state == IsViewable;
    })) << "the window was never shown";
    focusOn(other, foreign);
    ASSERT_TRUE(displaytest::pumpUntil([&] { return !field.hasKeyboardFocus(false); }, std::chrono::milliseconds(10000)));
    mm->runDispatchLoopUntil(50);

    // no event handled between these steps
    focusOn(other, w);
    field.grabKeyboardFocus();
    ASSERT_TRUE(field.hasKeyboardFocus(false)) << "the component took the focus of its window";
    focusOn(other, foreign);

    EXPECT_TRUE(displaytest::pumpUntil([&] { return !field.hasKeyboardFocus(false); },
                                       std::chrono::milliseconds(10000)))
        << "the component kept the keyboard focus its window no longer has";

    // the focus coming back to the window gives it back to the component
    focusOn(other, w);
    EXPECT_TRUE(displaytest::pumpUntil([&] { return field.hasKeyboardFocus(false); },
                                       std::chrono::milliseconds(10000)))
        << "the window got the focus back but its component did not";

    focusOn(other, PointerRoot);
    window.removeFromDesktop();
    XDestroyWindow(other, foreign);
    XCloseDisplay(other);
    mm->runDispatchLoopUntil(50);
}

// A pop-up menu opened by a press counts the button as held until the toolkit
// handles the release; a busy program handles it late, and the menu then
// takes the click for a press-drag-release. Settled before the menu shows, a
// button the server no longer holds counts as released; one it holds stays.
TEST(HeldButtons, AReleaseNotHandledYetNoLongerCountsAsAHeldButton)
{
    startToolkit();
    ASSERT_TRUE(qor::xdisplay::available()) << "gui tests run on an X display (xvfb-run -a)";
    // a window of the program, as there is one whenever a press opens a menu
    juce::Component window;
    window.setBounds(120, 120, 100, 80);
    window.addToDesktop(0);
    const juce::ModifierKeys before = juce::ModifierKeys::currentModifiers;
    auto held = [] { return juce::ModifierKeys::currentModifiers.isLeftButtonDown(); };

    // the toolkit saw the press; its release waits unhandled
    juce::ModifierKeys::currentModifiers =
        juce::ModifierKeys::currentModifiers.withFlags(juce::ModifierKeys::leftButtonModifier);
    qor::xdisplay::settleHeldMouseButtons();
    EXPECT_FALSE(held()) << "a button the server no longer holds still counts as held";

    // the user still holds the button: it stays held
    ASSERT_EQ(std::system("xdotool mousedown 1 >/dev/null 2>&1"), 0) << "xdotool is needed";
    qor::xdisplay::settleHeldMouseButtons();
    EXPECT_TRUE(held()) << "a button the server holds counts as released";
    ASSERT_EQ(std::system("xdotool mouseup 1 >/dev/null 2>&1"), 0);
    qor::xdisplay::settleHeldMouseButtons();
    EXPECT_FALSE(held());

    juce::ModifierKeys::currentModifiers = before;
    window.removeFromDesktop();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);   // the events of the press and release
}

}  // namespace

namespace {

// The title of a window on the server (its WM_NAME) and the type it was
// stored as; empty when it has none.
std::pair<std::string, std::string> serverTitle(::Display* d, ::Window w)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::pair<std::string, std::string> title;
    if (XGetWindowProperty(d, w, XA_WM_NAME, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
        title.first.assign(reinterpret_cast<const char*>(data), count);
        if (char* name = type != None ? XGetAtomName(d, type) : nullptr) {
            title.second = name;
            XFree(name);
        }
    }
    if (data != nullptr)
        XFree(data);
    return title;
}

// Xlib's locale data loads on a thread at start-up, for the first window
// title. A title set while that thread may still run (a window that does not
// wait for it) and one set after it was waited for both reach the server
// whole, non-ASCII letters included; waiting again, or with no thread
// running, returns at once.
TEST(LocaleWarmUp, TitlesSetWhileAndAfterItLoadsReachTheServerWhole)
{
    QORTEST_IN_FRESH_PROCESS();
    startToolkit();
    ASSERT_TRUE(qor::xdisplay::available()) << "gui tests run on an X display (xvfb-run -a)";
    qor::xdisplay::startLocaleWarmUp();
    qor::xdisplay::startLocaleWarmUp();   // once per process
    ::Display* d = juce::XWindowSystem::getInstance()->getDisplay();
    ASSERT_NE(d, nullptr);
    const juce::String titles[] = {juce::CharPointer_UTF8("Fl\xc3\xbcgel \xc2\xb7 Oct\xc3\xa1via"),
                                   juce::CharPointer_UTF8("\xe6\xa5\xbd\xe8\xad\x9c 2")};
    for (int i = 0; i < 2; ++i) {
        if (i == 1) {
            qor::xdisplay::finishLocaleWarmUp();
            qor::xdisplay::finishLocaleWarmUp();
        }
        juce::Component window;
        window.setName(titles[i]);
        window.setBounds(120 + 40 * i, 120, 160, 100);
        window.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        const auto w = (::Window) (juce::pointer_sized_uint) window.getWindowHandle();
        ASSERT_NE(w, 0u);
        XLockDisplay(d);
        const auto got = serverTitle(d, w);
        XUnlockDisplay(d);
        EXPECT_EQ(got.first, titles[i].toStdString()) << i;
        EXPECT_EQ(got.second, "UTF8_STRING") << i;
        window.removeFromDesktop();
    }
}

}  // namespace

namespace {

// A window of one colour.
struct OneColour : juce::Component {
    juce::Colour colour = juce::Colours::red;
    void paint(juce::Graphics& g) override { g.fillAll(colour); }
};

// The colour the server shows at a point of the window, read on another
// connection as another program would; false when it cannot be read yet.
bool showsColour(::Display* other, ::Window w, juce::Colour want)
{
    XWindowAttributes a {};
    if (!XGetWindowAttributes(other, w, &a) || a.map_state != IsViewable)
        return false;   // not shown yet: reading it would fail
    XImage* img = XGetImage(other, w, 100, 75, 1, 1, AllPlanes, ZPixmap);
    if (img == nullptr)
        return false;
    const unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return ((p >> 16) & 0xff) == want.getRed() && ((p >> 8) & 0xff) == want.getGreen() &&
           (p & 0xff) == want.getBlue();
}

// A window painted red, then blue and yellow, then closed: its image's
// segment is marked for removal while it paints, the window paints again
// through it, and once the window is gone (the toolkit removes the segment
// too, finding it marked) nothing of it stays.
void paintThroughAMarkedImageAndClose()
{
    ::Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    OneColour window;
    window.setBounds(120, 120, 200, 150);
    window.addToDesktop(0);
    window.setVisible(true);
    const auto w = (::Window) (juce::pointer_sized_uint) window.getWindowHandle();
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(displaytest::pumpUntil([&] { return showsColour(other, w, juce::Colours::red); },
                                       std::chrono::milliseconds(10000)))
        << "the window never painted";

    const auto made = shmtest::segmentsMadeBy(::getpid());
    ASSERT_FALSE(made.empty()) << "the window paints through shared memory";
    for (const shmtest::Segment& s : made)
        EXPECT_TRUE(s.markedForRemoval()) << shmtest::describe(made);

    for (const juce::Colour c : {juce::Colours::blue, juce::Colours::yellow}) {
        window.colour = c;
        window.repaint();
        EXPECT_TRUE(displaytest::pumpUntil([&] { return showsColour(other, w, c); },
                                           std::chrono::milliseconds(10000)))
            << "the window did not paint again: " << c.toDisplayString(false);
    }

    window.removeFromDesktop();
    EXPECT_TRUE(displaytest::pumpUntil([] { return shmtest::segmentsMadeBy(::getpid()).empty(); },
                                       std::chrono::milliseconds(10000)))
        << shmtest::describe(shmtest::segmentsMadeBy(::getpid()));
    XCloseDisplay(other);
    shmtest::removeLeft(::getpid());
}

// The ids of the segments of at least that many bytes the process made.
std::vector<int> imageSegmentIds(unsigned long atLeast)
{
    std::vector<int> ids;
    for (const shmtest::Segment& s : shmtest::segmentsMadeBy(::getpid()))
        if (s.bytes >= atLeast)
            ids.push_back(s.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Shows the window at those bounds in that colour; true once another
// connection to the server sees the colour in it.
bool showInColour(::Display* other, OneColour& window, juce::Rectangle<int> bounds, juce::Colour c)
{
    window.colour = c;
    window.setBounds(bounds);
    window.addToDesktop(0);
    window.setVisible(true);
    const auto w = (::Window) (juce::pointer_sized_uint) window.getWindowHandle();
    return w != 0 && displaytest::pumpUntil([&] { return showsColour(other, w, c); },
                                            std::chrono::milliseconds(10000));
}

// True once the messages posted so far have run (a marker posted after them has).
bool runPostedMessages()
{
    auto marker = std::make_shared<bool>(false);
    juce::MessageManager::callAsync([marker] { *marker = true; });
    return displaytest::pumpUntil([&] { return *marker; }, std::chrono::milliseconds(10000));
}

// A window's image is kept when the window closes while another stays open:
// the next window of a size it fits paints through the same segment (no new
// one: its first frame touches no fresh page) and shows its own colours from
// its first frame on; once the program has no window left, nothing stays.
TEST(WindowImages, ANewWindowPaintsThroughTheImageOfAClosedOneWhileAnotherStays)
{
    QORTEST_IN_FRESH_PROCESS();
    if (!qor::xdisplay::ownsWindowImageAttach())
        GTEST_SKIP() << "the sanitizer runtime attaches the segments: no image is kept";
    startToolkit();
    ASSERT_TRUE(qor::xdisplay::available()) << "gui tests run on an X display (xvfb-run -a)";
    qor::xdisplay::installErrorHandler();
    const int errorsBefore = qor::xdisplay::errorCount();
    ::Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    auto showWindow = [other](OneColour& window, juce::Rectangle<int> bounds, juce::Colour c) {
        return showInColour(other, window, bounds, c);
    };
    // images of the large windows are at least this large; the one that stays is smaller
    const unsigned long large = 400 * 300 * 3;
    auto stays = std::make_unique<OneColour>();
    ASSERT_TRUE(showWindow(*stays, {60, 60, 200, 150}, juce::Colours::green)) << "the first window never painted";

    auto closing = std::make_unique<OneColour>();
    ASSERT_TRUE(showWindow(*closing, {300, 100, 400, 300}, juce::Colours::red)) << "the second window never painted";
    const std::vector<int> made = imageSegmentIds(large);
    ASSERT_EQ(made.size(), 1u) << shmtest::describe(shmtest::segmentsMadeBy(::getpid()));
    closing.reset();
    // once the messages posted by the close have run, the segment stays,
    // marked, for the next window
    ASSERT_TRUE(runPostedMessages());
    EXPECT_EQ(imageSegmentIds(large), made);

    struct Case {
        const char* what;
        juce::Rectangle<int> bounds;
        juce::Colour colour;
    };
    for (const Case& c : {Case {"the same size", {320, 110, 400, 300}, juce::Colours::blue},
                          Case {"a little smaller", {340, 120, 380, 290}, juce::Colours::yellow}}) {
        SCOPED_TRACE(c.what);
        auto next = std::make_unique<OneColour>();
        ASSERT_TRUE(showWindow(*next, c.bounds, c.colour)) << "the window never painted its own colour";
        EXPECT_EQ(imageSegmentIds(large), made) << "a new segment was made\n"
                                                << shmtest::describe(shmtest::segmentsMadeBy(::getpid()));
        for (const shmtest::Segment& s : shmtest::segmentsMadeBy(::getpid()))
            EXPECT_TRUE(s.markedForRemoval()) << shmtest::describe(shmtest::segmentsMadeBy(::getpid()));
        // it paints again through it
        const auto w = (::Window) (juce::pointer_sized_uint) next->getWindowHandle();
        next->colour = juce::Colours::white;
        next->repaint();
        EXPECT_TRUE(displaytest::pumpUntil([&] { return showsColour(other, w, juce::Colours::white); },
                                           std::chrono::milliseconds(10000)));
    }
    EXPECT_EQ(qor::xdisplay::errorCount(), errorsBefore) << "the server refused a request";

    stays.reset();
    EXPECT_TRUE(displaytest::pumpUntil([] { return shmtest::segmentsMadeBy(::getpid()).empty(); },
                                       std::chrono::milliseconds(10000)))
        << "the kept image stayed once no window was left\n"
        << shmtest::describe(shmtest::segmentsMadeBy(::getpid()));
    XCloseDisplay(other);
    shmtest::removeLeft(::getpid());
}

// The image of the program's only window is kept a while after it closes:
// a window opened soon after (another document) paints through the same
// segment, its own colours from its first frame on (nothing of the closed
// window's picture shows), and a few seconds after the last window closes
// nothing stays. Cases: the same size, and a little smaller.
TEST(WindowImages, TheOnlyWindowsImageIsKeptAWhileForTheNextWindow)
{
    QORTEST_IN_FRESH_PROCESS();
    if (!qor::xdisplay::ownsWindowImageAttach())
        GTEST_SKIP() << "the sanitizer runtime attaches the segments: no image is kept";
    startToolkit();
    ASSERT_TRUE(qor::xdisplay::available()) << "gui tests run on an X display (xvfb-run -a)";
    qor::xdisplay::installErrorHandler();
    const int errorsBefore = qor::xdisplay::errorCount();
    ::Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    auto showWindow = [other](OneColour& window, juce::Rectangle<int> bounds, juce::Colour c) {
        return showInColour(other, window, bounds, c);
    };
    auto closeAndSettle = [](std::unique_ptr<OneColour>& window) {
        window.reset();
        return runPostedMessages();
    };
    const unsigned long large = 400 * 300 * 3;
    auto first = std::make_unique<OneColour>();
    ASSERT_TRUE(showWindow(*first, {300, 100, 400, 300}, juce::Colours::red)) << "the first window never painted";
    const std::vector<int> made = imageSegmentIds(large);
    ASSERT_EQ(made.size(), 1u) << shmtest::describe(shmtest::segmentsMadeBy(::getpid()));
    ASSERT_TRUE(closeAndSettle(first));
    ASSERT_EQ(juce::ComponentPeer::getNumPeers(), 0);
    EXPECT_EQ(imageSegmentIds(large), made) << "the only window's image was let go at once";

    struct Case {
        const char* what;
        juce::Rectangle<int> bounds;
        juce::Colour colour;
    };
    for (const Case& c : {Case {"the same size", {320, 110, 400, 300}, juce::Colours::blue},
                          Case {"a little smaller", {340, 120, 380, 290}, juce::Colours::yellow}}) {
        SCOPED_TRACE(c.what);
        auto next = std::make_unique<OneColour>();
        ASSERT_TRUE(showWindow(*next, c.bounds, c.colour)) << "the window never painted its own colour";
        EXPECT_EQ(imageSegmentIds(large), made) << "a new segment was made\n"
                                                << shmtest::describe(shmtest::segmentsMadeBy(::getpid()));
        ASSERT_TRUE(closeAndSettle(next));
        EXPECT_EQ(imageSegmentIds(large), made) << "the image was let go at once";
    }
    EXPECT_EQ(qor::xdisplay::errorCount(), errorsBefore) << "the server refused a request";
    EXPECT_TRUE(displaytest::pumpUntil([] { return shmtest::segmentsMadeBy(::getpid()).empty(); },
                                       std::chrono::milliseconds(15000)))
        << "the kept image stayed with no window left\n"
        << shmtest::describe(shmtest::segmentsMadeBy(::getpid()));
    XCloseDisplay(other);
    shmtest::removeLeft(::getpid());
}

// A kept window image reads as a fresh segment does when it is handed out,
// all zero, whether the program went idle after the window closed (it is
// cleared then, before it is asked for: another attachment of it reads zero)
// or it is asked for at once. Once handed out, a clearing still waiting for
// the kept image leaves it alone.
TEST(WindowImages, AKeptImageIsHandedOutClearedAndLeftAloneOnceHandedOut)
{
    QORTEST_IN_FRESH_PROCESS();
    if (!qor::xdisplay::ownsWindowImageAttach())
        GTEST_SKIP() << "the sanitizer runtime attaches the segments: no image is kept";
    startToolkit();
    ASSERT_TRUE(qor::xdisplay::available()) << "gui tests run on an X display (xvfb-run -a)";
    qor::xdisplay::installErrorHandler();
    ::Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const unsigned long large = 400 * 300 * 3;
    auto allZero = [](const unsigned char* p, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (p[i] != 0)
                return false;
        return true;
    };
    struct Case {
        const char* what;
        bool idleFirst;   // the waiting messages run before the image is asked for
    };
    for (const Case& c : {Case {"asked for after the program went idle", true}, Case {"asked for at once", false}}) {
        SCOPED_TRACE(c.what);
        auto window = std::make_unique<OneColour>();
        ASSERT_TRUE(showInColour(other, *window, {300, 100, 400, 300}, juce::Colours::red))
            << "the window never painted";
        const std::vector<int> made = imageSegmentIds(large);
        ASSERT_EQ(made.size(), 1u) << shmtest::describe(shmtest::segmentsMadeBy(::getpid()));
        shmid_ds ds {};
        ASSERT_EQ(::shmctl(made[0], IPC_STAT, &ds), 0);
        const size_t bytes = ds.shm_segsz;
        window.reset();
        if (c.idleFirst) {
            ASSERT_TRUE(runPostedMessages());
            // another attachment of the kept segment: cleared already
            void* look = ::shmat(made[0], nullptr, SHM_RDONLY);
            ASSERT_NE(look, reinterpret_cast<void*>(-1));
            EXPECT_TRUE(allZero(static_cast<const unsigned char*>(look), bytes))
                << "the kept image was not cleared while the program was idle";
            ::shmdt(look);
        }
        // asked for as the toolkit asks for a window image of that size
        const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        ASSERT_EQ(id, made[0]) << "the kept image was not handed out";
        auto* p = static_cast<unsigned char*>(::shmat(id, nullptr, 0));
        ASSERT_NE(p, reinterpret_cast<unsigned char*>(-1));
        EXPECT_TRUE(allZero(p, bytes)) << "the image handed out holds the closed window's pixels";
        // what the new owner writes stays once the waiting messages have run
        std::memset(p, 0x5a, bytes);
        ASSERT_TRUE(runPostedMessages());
        EXPECT_EQ(p[0], 0x5a);
        EXPECT_EQ(p[bytes - 1], 0x5a);
        EXPECT_TRUE(std::all_of(p, p + bytes, [](unsigned char b) { return b == 0x5a; }))
            << "the image was cleared after it was handed out";
        ::shmdt(p);
        ASSERT_TRUE(runPostedMessages());
    }
    XCloseDisplay(other);
    qor::xdisplay::letGoOfKeptWindowImage();
    shmtest::removeLeft(::getpid());
}

// The toolkit paints a window into a shared-memory segment that the process
// and the server both attach, marked for removal as soon as the server has
// attached it: the segment goes with the process however it ends. Each case
// in a fresh process (no window image of another test in it): a program
// whose windows start the error handler first, as the application's do, and
// one of bare toolkit windows, which never starts it (there the program's own
// attach call puts the marking in place; sanitizer builds keep their
// runtime's call).
TEST(WindowImages, AWindowPaintsAgainThroughItsImageMarkedForRemovalAndLeavesNoSegment)
{
    QORTEST_IN_FRESH_PROCESS();
    startToolkit();
    ASSERT_TRUE(qor::xdisplay::available()) << "gui tests run on an X display (xvfb-run -a)";
    qor::xdisplay::installErrorHandler();
    paintThroughAMarkedImageAndClose();
}

TEST(WindowImages, ABareToolkitWindowPaintsThroughAnImageMarkedForRemovalToo)
{
    QORTEST_IN_FRESH_PROCESS();
    if (!qor::xdisplay::ownsWindowImageAttach())
        GTEST_SKIP() << "the sanitizer runtime attaches the segments: only the error handler's start-up marks them";
    startToolkit();
    // asked before the toolkit opens its display, this only makes the window
    // manager's atoms (a bare server lacks them): no error handler starts
    ASSERT_TRUE(qor::xdisplay::available()) << "gui tests run on an X display (xvfb-run -a)";
    paintThroughAMarkedImageAndClose();
}

}  // namespace

namespace {

// Writes the window manager's state of window w (WM_STATE: state, icon) from
// another connection, as a window manager does; IconicState is minimised.
// A negative state takes the property away.
void setManagerState(::Display* other, ::Window w, long state)
{
    const Atom wmState = XInternAtom(other, "WM_STATE", False);
    if (state < 0) {
        XDeleteProperty(other, w, wmState);
    } else {
        const long data[2] = {state, 0};
        XChangeProperty(other, w, wmState, wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(data),
                        2);
    }
    XSync(other, False);
}

// Keepings of window states alive: `depth` of them, the newest ended first.
void keepTo(std::vector<std::unique_ptr<qor::xdisplay::KeptWindowStates>>& keeping, int depth)
{
    while (static_cast<int>(keeping.size()) > depth)
        keeping.pop_back();
    while (static_cast<int>(keeping.size()) < depth)
        keeping.push_back(std::make_unique<qor::xdisplay::KeptWindowStates>());
}

// While kept, a window's manager state is asked of the server once and the
// answer given again (a state written meanwhile is seen once the keeping
// ends); nested keeping ends with the outer one; a window without the
// property is kept as not minimised; other properties are still asked anew.
TEST(WindowStates, KeptAnswersAreTheServersFirstAndEndWithTheOutermostKeeping)
{
    startToolkit();
    ASSERT_TRUE(qor::xdisplay::available()) << "gui tests run on an X display (xvfb-run -a)";
    juce::DocumentWindow window("states", juce::Colours::white, juce::DocumentWindow::closeButton);
    window.setBounds(140, 140, 200, 150);
    window.addToDesktop();
    window.setVisible(true);
    ASSERT_TRUE(displaytest::pumpUntil([&] { return window.getPeer() != nullptr; }, std::chrono::milliseconds(10000)));
    juce::ComponentPeer* peer = window.getPeer();
    const auto w = (::Window) (juce::pointer_sized_uint) window.getWindowHandle();
    ::Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    { const qor::xdisplay::KeptWindowStates putInPlace; }   // the toolkit's call is counted from here

    struct Step {
        const char* what;
        int depth;        // keepings alive while asking
        long written;     // the state written before asking (-1: none, -2: leave it)
        bool minimised;   // what the toolkit answers
        int asked;        // round trips for two questions
    };
    // one keeping lives through steps of depth >= 1 until a step of depth 0
    const Step steps[] = {
        {"not kept, iconic", 0, IconicState, true, 2},
        {"not kept, normal", 0, NormalState, false, 2},
        {"kept: asked once", 1, IconicState, true, 1},
        {"kept: a state written since is not asked", 1, NormalState, true, 0},
        {"nested: still the kept answer", 2, -2, true, 0},
        {"the inner keeping ended: still kept", 1, -2, true, 0},
        {"the keeping ended: the written state", 0, -2, false, 2},
        {"kept without the property", 1, -1, false, 1},
        {"a state written since is not asked", 1, IconicState, false, 0},
        {"ended again", 0, -2, true, 2},
    };
    std::vector<std::unique_ptr<qor::xdisplay::KeptWindowStates>> keeping;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        keepTo(keeping, s.depth);
        if (s.written != -2)
            setManagerState(other, w, s.written);
        const int before = qor::xdisplay::windowStateQueries();
        EXPECT_EQ(peer->isMinimised(), s.minimised);
        EXPECT_EQ(peer->isMinimised(), s.minimised);
        EXPECT_EQ(qor::xdisplay::windowStateQueries() - before, s.asked);
    }
    {
        // another property is asked anew while kept, through the toolkit's call
        const qor::xdisplay::KeptWindowStates kept;
        ::Display* d = juce::XWindowSystem::getInstance()->getDisplay();
        const Atom prop = XInternAtom(other, "QOR_TEST_NOTE", False);
        for (const char* note : {"first", "second"}) {
            XChangeProperty(other, w, prop, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(note), static_cast<int>(std::strlen(note)));
            XSync(other, False);
            XLockDisplay(d);
            std::string got;
            {
                const juce::XWindowSystemUtilities::GetXProperty p(d, w, prop, 0, 64, false, XA_STRING);
                EXPECT_TRUE(p.success);
                if (p.success)
                    got.assign(reinterpret_cast<const char*>(p.data), p.numItems);
            }
            XUnlockDisplay(d);
            EXPECT_EQ(got, note);
        }
        XDeleteProperty(other, w, prop);
    }
    setManagerState(other, w, -1);
    XCloseDisplay(other);
    window.removeFromDesktop();
}

// The time of the user's last action in a window as the toolkit reads it
// (before raising the window and before giving it the focus): 0 without one.
long userTimeAsTheToolkitReadsIt(::Window w)
{
    auto* system = juce::XWindowSystem::getInstance();
    ::Display* d = system->getDisplay();
    XLockDisplay(d);
    long time = 0;
    {
        const juce::XWindowSystemUtilities::GetXProperty p(d, w, system->getAtoms().userTime, 0, 65536, false,
                                                           XA_CARDINAL);
        if (p.success && p.data != nullptr && p.numItems >= 1)
            std::memcpy(&time, p.data, sizeof time);
    }
    XUnlockDisplay(d);
    return time;
}

// Writes (time > 0) or deletes (0) a window's user time through the toolkit's
// calls, as the program would.
void writeUserTimeThroughToolkit(::Window w, long time)
{
    auto* system = juce::XWindowSystem::getInstance();
    ::Display* d = system->getDisplay();
    const Atom userTime = system->getAtoms().userTime;
    XLockDisplay(d);
    if (time > 0)
        juce::X11Symbols::getInstance()->xChangeProperty(d, w, userTime, XA_CARDINAL, 32, PropModeReplace,
                                                         reinterpret_cast<const unsigned char*>(&time), 1);
    else
        juce::X11Symbols::getInstance()->xDeleteProperty(d, w, userTime);
    XSync(d, False);
    XUnlockDisplay(d);
}

// While window states are kept, a window's user time is asked of the server
// once and the answer given again; a time the program writes or deletes
// through the toolkit meanwhile is asked anew; unkept, every read asks.
TEST(WindowStates, AWindowsUserTimeIsKeptUntilTheProgramChangesIt)
{
    startToolkit();
    ASSERT_TRUE(qor::xdisplay::available()) << "gui tests run on an X display (xvfb-run -a)";
    juce::DocumentWindow window("user time", juce::Colours::white, juce::DocumentWindow::closeButton);
    window.setBounds(160, 160, 200, 150);
    window.addToDesktop();
    window.setVisible(true);
    ASSERT_TRUE(displaytest::pumpUntil([&] { return window.getPeer() != nullptr; }, std::chrono::milliseconds(10000)));
    const auto w = (::Window) (juce::pointer_sized_uint) window.getWindowHandle();
    { const qor::xdisplay::KeptWindowStates putInPlace; }   // the toolkit's calls are counted from here
    writeUserTimeThroughToolkit(w, 0);

    struct Step {
        const char* what;
        int depth;      // keepings alive while reading
        long written;   // written through the toolkit before reading (-1: nothing written, 0: deleted)
        long seen;      // what both reads answer
        int asked;      // round trips for the two reads
    };
    const Step steps[] = {
        {"not kept, none", 0, -1, 0, 2},
        {"not kept, written", 0, 1234, 1234, 2},
        {"kept: asked once", 1, -1, 1234, 1},
        {"kept: written by the program, asked anew once", 1, 5678, 5678, 1},
        {"nested: still kept", 2, -1, 5678, 0},
        {"kept: deleted by the program, asked anew once", 1, 0, 0, 1},
        {"the keeping ended: asked each time", 0, -1, 0, 2},
    };
    std::vector<std::unique_ptr<qor::xdisplay::KeptWindowStates>> keeping;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        keepTo(keeping, s.depth);
        if (s.written >= 0)
            writeUserTimeThroughToolkit(w, s.written);
        const int before = qor::xdisplay::userTimeQueries();
        EXPECT_EQ(userTimeAsTheToolkitReadsIt(w), s.seen);
        EXPECT_EQ(userTimeAsTheToolkitReadsIt(w), s.seen);
        EXPECT_EQ(qor::xdisplay::userTimeQueries() - before, s.asked);
    }
    keeping.clear();
    window.removeFromDesktop();
}

// The requests the toolkit's connection has sent so far.
unsigned long toolkitRequestsSent()
{
    ::Display* d = juce::XWindowSystem::getInstance()->getDisplay();
    XLockDisplay(d);
    const unsigned long n = XNextRequest(d);
    XUnlockDisplay(d);
    return n;
}

// A window the toolkit made and has not mapped yet has neither a manager
// state nor a frame (a manager writes both once it manages the window): the
// toolkit's questions about them, as it sizes the new window, are answered
// without a request to the server, kept or not. Once the window is mapped
// both are asked of the server again. The time of the user's last action in
// it is answered as missing without asking, mapped or not, until the program
// writes one.
TEST(WindowStates, AWindowNotMappedYetIsToldItHasNoManagerStateOrFrameWithoutAsking)
{
    startToolkit();
    ASSERT_TRUE(qor::xdisplay::available()) << "gui tests run on an X display (xvfb-run -a)";
    juce::XWindowSystem::getInstance();   // the toolkit's display, open before a window is made
    { const qor::xdisplay::KeptWindowStates putInPlace; }   // the toolkit's calls go through ours from here
    juce::DocumentWindow window("not mapped", juce::Colours::white, juce::DocumentWindow::closeButton);
    window.setBounds(180, 180, 200, 150);
    window.addToDesktop();   // made on the server, not shown: not mapped
    juce::ComponentPeer* peer = window.getPeer();
    ASSERT_NE(peer, nullptr);
    const auto w = (::Window) (juce::pointer_sized_uint) window.getWindowHandle();
    ::Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XWindowAttributes a {};
    ASSERT_TRUE(XGetWindowAttributes(other, w, &a));
    ASSERT_EQ(a.map_state, IsUnmapped);
    auto* system = juce::XWindowSystem::getInstance();
    system->getBorderSize(w);   // the frame's atom is looked up once per connection, as a running program has

    struct Step {
        const char* what;
        int depth;   // keepings alive while asking
        bool shown;  // mapped before asking
        bool asked;  // whether the questions went to the server
    };
    const Step steps[] = {
        {"not mapped, not kept", 0, false, false},
        {"not mapped, kept", 1, false, false},
        {"mapped, not kept", 0, true, true},
        {"mapped, kept", 1, false, true},
    };
    std::vector<std::unique_ptr<qor::xdisplay::KeptWindowStates>> keeping;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        keepTo(keeping, s.depth);
        if (s.shown) {
            window.setVisible(true);
            ASSERT_TRUE(displaytest::pumpUntil([&] { return XGetWindowAttributes(other, w, &a) && a.map_state == IsViewable; },
                                               std::chrono::milliseconds(10000)));
        }
        const unsigned long sent = toolkitRequestsSent();
        const int stateQueries = qor::xdisplay::windowStateQueries();
        const bool minimised = peer->isMinimised();
        const bool framed = static_cast<bool>(system->getBorderSize(w));
        if (!s.asked) {
            EXPECT_FALSE(minimised);
            EXPECT_FALSE(framed);
        }
        EXPECT_EQ(toolkitRequestsSent() != sent, s.asked);
        EXPECT_EQ(qor::xdisplay::windowStateQueries() - stateQueries, s.asked ? 1 : 0);
        const int timeQueries = qor::xdisplay::userTimeQueries();
        const unsigned long beforeTime = toolkitRequestsSent();
        EXPECT_EQ(userTimeAsTheToolkitReadsIt(w), 0);
        EXPECT_EQ(qor::xdisplay::userTimeQueries() - timeQueries, 0);
        EXPECT_EQ(toolkitRequestsSent(), beforeTime);
    }
    keeping.clear();
    // written by the program: asked of the server from then on
    writeUserTimeThroughToolkit(w, 1234);
    const int timeQueries = qor::xdisplay::userTimeQueries();
    EXPECT_EQ(userTimeAsTheToolkitReadsIt(w), 1234);
    EXPECT_EQ(qor::xdisplay::userTimeQueries() - timeQueries, 1);
    XCloseDisplay(other);
    window.removeFromDesktop();
}

// A desktop-conventions window manager as another program's connection shows
// it: the root names a check window that names itself. Taken down again (the
// root's property deleted, the window gone) when it ends.
class FakeManager {
public:
    explicit FakeManager(::Display* other) : d(other), check(XInternAtom(other, "_NET_SUPPORTING_WM_CHECK", False)) {}
    ~FakeManager() { set(false); }
    void set(bool running)
    {
        if (running && w == None) {
            w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
            for (::Window on : {DefaultRootWindow(d), w})
                XChangeProperty(d, on, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&w),
                                1);
        } else if (!running && w != None) {
            XDeleteProperty(d, DefaultRootWindow(d), check);
            XDestroyWindow(d, w);
            w = None;
        }
        XSync(d, False);
    }

private:
    ::Display* d;
    Atom check;
    ::Window w = None;
};

// Whether a window manager runs is asked of the server at each call, but only
// once while window states are kept: a manager that started or ended
// meanwhile is seen once the outermost keeping ends.
TEST(WindowManagerCheck, KeptWhileWindowStatesAreKeptAndAskedAnewAfter)
{
    startToolkit();
    ASSERT_TRUE(qor::xdisplay::available()) << "gui tests run on an X display (xvfb-run -a)";
    // the question goes through the toolkit's display, opened with its first window
    juce::XWindowSystem::getInstance();
    // the test plays a manager itself, and taking it down would take down the
    // advertisement of a real one that runs on the display (the suite's pass
    // under a window manager): the bare pass runs it
    if (qor::xdisplay::windowManagerRunning())
        GTEST_SKIP() << "a window manager already runs on this display; the bare pass runs this test";
    ::Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const int errorsBefore = qor::xdisplay::errorCount();
    {
        FakeManager manager(other);
        struct Step {
            const char* what;
            int depth;      // keepings alive while asking
            int running;    // the manager made to run (1) or end (0) before asking; -1: left as it is
            bool answer;    // what two calls answer
            int asked;      // times the server is asked for the two
        };
        const Step steps[] = {
            {"not kept, none", 0, 0, false, 2},
            {"not kept, running", 0, 1, true, 2},
            {"kept: asked once", 1, -1, true, 1},
            {"kept: an end since is not seen", 1, 0, true, 0},
            {"nested: still the kept answer", 2, -1, true, 0},
            {"the inner keeping ended: still kept", 1, -1, true, 0},
            {"the keeping ended: asked anew", 0, -1, false, 2},
            {"kept without a manager", 1, -1, false, 1},
            {"kept: a start since is not seen", 1, 1, false, 0},
            {"ended again", 0, -1, true, 2},
        };
        std::vector<std::unique_ptr<qor::xdisplay::KeptWindowStates>> keeping;
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            keepTo(keeping, s.depth);
            if (s.running >= 0)
                manager.set(s.running == 1);
            const int before = qor::xdisplay::windowManagerQueries();
            EXPECT_EQ(qor::xdisplay::windowManagerRunning(), s.answer);
            EXPECT_EQ(qor::xdisplay::windowManagerRunning(), s.answer);
            EXPECT_EQ(qor::xdisplay::windowManagerQueries() - before, s.asked);
        }
    }
    // the manager taken down: none again, and nothing logged along the way
    EXPECT_FALSE(qor::xdisplay::windowManagerRunning());
    EXPECT_EQ(qor::xdisplay::errorCount(), errorsBefore);
    XCloseDisplay(other);
}

}  // namespace
