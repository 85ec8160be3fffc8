// The X display probe and error handler (see XDisplay.h).
#include "juceext/XDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xatom.h>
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
#include <juce_gui_basics/native/x11/juce_linux_XWindowSystem.h>
#include <juce_gui_basics/native/x11/juce_linux_X11_Symbols.h>

#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "qor/qor_post.h"

// Whether this program attaches shared memory through its own calls (below):
// sanitizer builds keep their runtime's own.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QOR_XDISPLAY_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QOR_XDISPLAY_SANITIZED 1
#endif
#if !defined(QOR_XDISPLAY_SANITIZED) && defined(SYS_shmat) && defined(MADV_POPULATE_WRITE)
#define QOR_XDISPLAY_OWN_SHMAT 1
#endif

struct _xEvent;   // the wire form of an event (X11/Xproto.h); only its first byte is read here

extern "C" {
// libX11's hook for turning an event read from the server into its queued
// form, one per event number; answers the hook it replaces.
using QorWireToEvent = Bool (*) (Display*, XEvent*, _xEvent*);
QorWireToEvent XESetWireToEvent (Display*, int, QorWireToEvent);
}

namespace qor::xdisplay {
namespace {

int s_available = -1;   // -1 not asked yet, else 0 or 1
Display* s_probe = nullptr;

// The atoms of the window-manager protocols. The toolkit only looks them up
// (it never creates them), so on a server without a window manager they are
// missing: windows then get no close protocol (WM_DELETE_WINDOW) and the
// requests that name them fail. Creating them makes a bare server behave as
// one with a window manager for the program's own windows.
void internWindowManagerAtoms(Display* d)
{
    static const char* const names[] = {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                        "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                                        "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_MOTIF_WM_HINTS",
                                        "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_NET_WM_WINDOW_TYPE_NORMAL",
                                        "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_UTILITY",
                                        "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                                        "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE_SKIP_TASKBAR",
                                        "_NET_WM_STATE_ABOVE", "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE"};
    for (const char* n : names)
        XInternAtom(d, n, False);
    XSync(d, False);
}
bool s_handler_installed = false;
std::atomic<int> s_errors{0};
std::thread* s_locale_warm_up = nullptr;   // main thread only
bool s_locale_warm_up_started = false;

int logAndCarryOn(Display* display, XErrorEvent* event)
{
    s_errors.fetch_add(1, std::memory_order_relaxed);
    char text[128] = {0};
    XGetErrorText(display, event->error_code, text, sizeof text - 1);
    cpost("X error %d (%s) on request %d.%d, resource 0x%lx: ignored\n", int(event->error_code), text,
          int(event->request_code), int(event->minor_code), static_cast<unsigned long>(event->resourceid));
    return 0;
}

// Events read into the toolkit's queue outside its own handler (while some
// call waits for a reply) leave the connection's socket quiet, so nothing
// would wake the handler to take them. Every event the connection queues
// passes through its event number's conversion hook: ours calls the one it
// replaced and rings an event counter the message loop watches. The loop then
// looks at the queue once and wakes the handler only when events wait there.
// Nothing runs while no event arrives.
constexpr int kEventNumbers = 128;
QorWireToEvent s_converters[kEventNumbers] = {};
std::atomic<int> s_bell {-1};
std::atomic<bool> s_rung {false};

// Popups under a window manager. A click on a window makes the toolkit ask
// the window manager to activate it; the manager answers, some time later
// (after the click has opened a menu), with a synthetic ConfigureNotify that
// repeats the window's place and size. The toolkit takes any ConfigureNotify
// of a titled window for a drag of its title bar and closes the open menu:
// under a window manager no menu stayed open. A synthetic ConfigureNotify that
// repeats the last one the manager sent for that window tells nothing new and
// is dropped; a real move or resize still arrives (and still closes a menu,
// as a title-bar drag should). Touched only inside the conversion hook, with
// the display locked.
struct SentGeometry
{
    ::Window window;
    int x, y, width, height;
    ::Window above;
};
std::vector<SentGeometry> s_sent;   // the last synthetic ConfigureNotify of each window
std::atomic<int> s_dropped {0};

// A window's focus leaving it before the toolkit handled the event saying
// the window got the focus. The toolkit marks a window focused only while
// handling that event, and only when the window still has the focus then;
// meanwhile a component of the window may have taken the keyboard focus (the
// toolkit asks the server directly there). When the focus left first, the
// window is never marked focused, so the event saying it lost the focus is
// ignored and the component keeps the focus for good: it goes on drawing its
// focus ring and taking keys its window no longer gets. The windows the focus
// left are noted here (inside the conversion hook, display locked) and looked
// at on the message thread: when the focused component's window is one of
// them and the server says the focus is no longer in it, the window is told
// it lost the focus, as the toolkit does when it marked the window focused.
std::vector<::Window> s_focus_left;   // touched with the display locked

void noteFocusLeft (const XEvent& e)
{
    if (e.type != FocusOut || e.xfocus.detail == NotifyInferior || e.xfocus.detail == NotifyPointer)
        return;
    const ::Window w = e.xfocus.window;
    if (std::find (s_focus_left.begin(), s_focus_left.end(), w) == s_focus_left.end() && s_focus_left.size() < 64)
        s_focus_left.push_back (w);
}

void settleFocusLeft (std::vector<::Window> windows)
{
    juce::Component* focused = juce::Component::getCurrentlyFocusedComponent();
    juce::ComponentPeer* peer = focused != nullptr ? focused->getPeer() : nullptr;
    if (peer == nullptr)
        return;
    const auto w = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    if (std::find (windows.begin(), windows.end(), w) != windows.end() && ! peer->isFocused())
        peer->handleFocusLoss();
}

void lookAtFocusLeft (::Display* d)
{
    XLockDisplay (d);
    std::vector<::Window> windows;
    windows.swap (s_focus_left);
    XUnlockDisplay (d);
    if (windows.empty())
        return;
    // after the toolkit's own handling of the events queued with them
    juce::MessageManager::callAsync ([windows = std::move (windows)] { settleFocusLeft (windows); });
}

// False when the event is a repeat to be dropped.
bool keepEvent (const XEvent& e)
{
    noteFocusLeft (e);
    if (e.type == DestroyNotify)
    {
        const ::Window w = e.xdestroywindow.window;
        std::erase_if (s_sent, [w] (const SentGeometry& g) { return g.window == w; });
        return true;
    }
    if (e.type != ConfigureNotify || ! e.xconfigure.send_event || e.xconfigure.event != e.xconfigure.window)
        return true;
    const XConfigureEvent& c = e.xconfigure;
    const SentGeometry now {c.window, c.x, c.y, c.width, c.height, c.above};
    auto it = std::find_if (s_sent.begin(), s_sent.end(), [&] (const SentGeometry& g) { return g.window == c.window; });
    if (it == s_sent.end())
    {
        if (s_sent.size() >= 256)   // bounded: the oldest windows go first
            s_sent.erase (s_sent.begin());
        s_sent.push_back (now);
        return true;
    }
    const bool repeat = it->x == now.x && it->y == now.y && it->width == now.width && it->height == now.height
                        && it->above == now.above;
    *it = now;
    if (! repeat)
        return true;
    s_dropped.fetch_add (1, std::memory_order_relaxed);
    return false;
}

Bool convertAndRing (Display* d, XEvent* re, _xEvent* event)
{
    const int number = reinterpret_cast<const unsigned char*> (event)[0] & 0x7f;
    const QorWireToEvent convert = s_converters[number];
    Bool queued = convert != nullptr ? convert (d, re, event) : False;
    if (queued && ! keepEvent (*re))
        queued = False;
    // one ring until the loop has looked (the display is locked here: no Xlib call)
    if (queued && ! s_rung.exchange (true, std::memory_order_acq_rel))
    {
        const std::uint64_t one = 1;
        const int fd = s_bell.load (std::memory_order_acquire);
        if (fd >= 0)
            [[maybe_unused]] const auto written = ::write (fd, &one, sizeof one);
    }
    return queued;
}

// The toolkit's display, or null before it opened one.
::Display* toolkitDisplay()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr ? system->getDisplay() : nullptr;
}

void lookAtTheQueue (int fd)
{
    std::uint64_t count = 0;
    [[maybe_unused]] const auto got = ::read (fd, &count, sizeof count);
    s_rung.store (false, std::memory_order_release);
    wakeForQueuedEvents();
    if (::Display* d = toolkitDisplay())
        lookAtFocusLeft (d);
}

void watchQueuedEvents()
{
    ::Display* d = toolkitDisplay();
    if (d == nullptr || s_bell.load() >= 0)
        return;
    const int fd = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
        return;
    s_bell.store (fd, std::memory_order_release);
    juce::LinuxEventLoop::registerFdCallback (fd, lookAtTheQueue);
    XLockDisplay (d);
    for (int n = 2; n < kEventNumbers; ++n)   // 0 and 1 are errors and replies
        s_converters[n] = XESetWireToEvent (d, n, convertAndRing);
    XUnlockDisplay (d);
    wakeForQueuedEvents();   // what is queued already
}

#ifdef QOR_XDISPLAY_OWN_SHMAT
// Window images kept for the next one. A window's first frame (and any paint
// after its image was let go, three seconds idle) needs a fresh segment the
// size of the window, and its first touch of every page costs a page fault:
// on a virtual machine that was most of the first frame of a new window. The
// segment of an image the toolkit lets go is kept here instead of detached
// (one at most) and handed out again for the next image it fits, cleared as a
// fresh one reads: the server attaches the same segment anew (Linux lets a
// segment marked for removal be attached by id while it is still there). It
// is cleared once the messages waiting when it was kept are handled (the
// program idle, as after a window closed), so that the next window's first
// frame does not clear it; one handed out before that is cleared then.
// Only segments the server attached as window images (attachAndMarkForRemoval
// below) are kept; they are all marked for removal, so a kept one still goes
// with the process however it ends. Once the program has no window left it
// is kept a few seconds more (kKeptImageIdleMs), for a window opened soon
// after (a document closed and another opened), then let go; and at quit.
// All on the message thread in practice; the lock guards against other
// callers of these calls.
struct ImageSegment {
    int id = -1;
    void* addr = nullptr;
    size_t bytes = 0;
};

struct ImageSegmentStore {
    std::mutex lock;
    std::vector<ImageSegment> inUse;   // window images the toolkit holds
    ImageSegment kept;                 // id -1: none
    int handedOut = -1;                // the kept id shmget answered, not attached yet
    size_t handedOutBytes = 0;         // the size asked for it
    unsigned generation = 0;           // counts the images kept
    bool keptCleared = false;          // the kept image reads zero already
};

// How long an image stays kept once no window is left.
constexpr int kKeptImageIdleMs = 3000;

ImageSegmentStore& imageSegments()
{
    static auto* store = new ImageSegmentStore;   // used until exit by the toolkit's calls
    return *store;
}

void detachNow (void* addr)
{
    ::syscall (SYS_shmdt, addr);
}

// Detaches the kept segment (the system then frees it: it is marked).
void letGoOfKeptImage()
{
    auto& st = imageSegments();
    void* addr = nullptr;
    {
        const std::lock_guard<std::mutex> g (st.lock);
        if (st.handedOut >= 0)
            return;   // between shmget and shmat: the next attach takes it
        addr = st.kept.addr;
        st.kept = {};
    }
    if (addr != nullptr)
        detachNow (addr);
}

// Lets go of the kept image of that generation if the program has no window
// kKeptImageIdleMs after a window let go of its image. Asked once per image let
// go: the last window's closing asks again, so nothing runs while windows stay.
void letGoWhenIdle (unsigned generation)
{
    juce::Timer::callAfterDelay (kKeptImageIdleMs, [generation] {
        {
            auto& st = imageSegments();
            const std::lock_guard<std::mutex> g (st.lock);
            if (st.generation != generation || st.kept.id < 0)
                return;   // handed out, or another kept since (which has its own wait)
        }
        if (juce::ComponentPeer::getNumPeers() == 0)
            letGoOfKeptImage();
    });
}

// After the attach the toolkit asked of the server for a window image: the
// segment becomes one the store may keep once the toolkit lets it go.
void noteWindowImageAttached (const XShmSegmentInfo& segment, bool attached)
{
    auto& st = imageSegments();
    const std::lock_guard<std::mutex> g (st.lock);
    for (const ImageSegment& s : st.inUse)
        if (s.id == segment.shmid)
            return;
    if (! attached || segment.shmaddr == nullptr || segment.shmaddr == reinterpret_cast<char*> (-1))
        return;
    shmid_ds ds {};
    if (::shmctl (segment.shmid, IPC_STAT, &ds) != 0)
        return;
    st.inUse.push_back ({ segment.shmid, segment.shmaddr, ds.shm_segsz });
}
#endif

// Window images' shared memory. The toolkit paints each window into a System V
// segment (shmget, shmat, then XShmAttach for the server) and removes it
// (IPC_RMID) only when it destroys the image: a process ended by a signal, or
// one that exits with windows open, left its segments allocated until the
// machine restarted, one or more per run, until the system's limit on
// segments was reached. Here the toolkit's attach call, in its table of X
// calls, is replaced by one that marks the segment for removal as soon as the
// server has answered the attach (a round trip: the server has attached it by
// then, or refused it). Linux keeps a marked segment until its last detach,
// so the image works as before, and the segment goes once this process and
// the server have both let go of it, however the process ends. The toolkit's
// own removal, when it destroys the image, then finds the segment marked or
// gone: both harmless. Called with the display locked (the toolkit's lock).
using AttachCall = Bool (*) (::Display*, XShmSegmentInfo*);
AttachCall s_attach = nullptr;   // the toolkit's own attach call

Bool attachAndMarkForRemoval (::Display* d, XShmSegmentInfo* segment)
{
    const Bool attached = s_attach != nullptr ? s_attach (d, segment) : False;
    if (attached)
        XSync (d, False);
    // attached or not, the toolkit keeps the id only to remove the segment
    if (segment != nullptr && segment->shmid >= 0)
        ::shmctl (segment->shmid, IPC_RMID, nullptr);
#ifdef QOR_XDISPLAY_OWN_SHMAT
    if (segment != nullptr)
        noteWindowImageAttached (*segment, attached != False);
#endif
    return attached;
}

// Puts the call in place once the toolkit has loaded its X calls; again
// whenever it loaded them anew. On the message thread (the toolkit makes its
// images there, display locked).
void removeWindowImagesWithTheProcess()
{
    auto* symbols = juce::X11Symbols::getInstanceWithoutCreating();
    if (symbols == nullptr || symbols->xShmAttach == attachAndMarkForRemoval)
        return;
    s_attach = symbols->xShmAttach;
    symbols->xShmAttach = attachAndMarkForRemoval;
}

}  // namespace

bool available()
{
    if (s_available < 0) {
        const char* name = std::getenv("DISPLAY");
        s_available = 0;
        if (name && *name) {
            if (Display* d = XOpenDisplay(name)) {
                internWindowManagerAtoms(d);
                s_probe = d;   // kept open, so that the server keeps the atoms
                s_available = 1;
            }
        }
        // The toolkit reads some atoms once, when it opens its display. Opened
        // before they were made here, it took them as missing, and now finds
        // others made: a popup then sets a property named by the missing atom
        // (BadAtom), which the default handler answers by ending the process.
        // Its errors are logged and carried on from here.
        auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
        if (s_available == 1 && system != nullptr && system->getDisplay() != nullptr)
            installErrorHandler();
    }
    return s_available == 1;
}

void startLocaleWarmUp()
{
    if (s_locale_warm_up_started || !available())
        return;
    s_locale_warm_up_started = true;
    // Xlib guards its locale list only once told that threads use it (its
    // library start usually does; the toolkit's start does too): said here,
    // before the thread, as a no-op when already said
    if (XInitThreads() == 0)
        return;
    try {
        // the locale's loading is the whole of what the first title costs
        // Xlib; asking whether it supports the locale loads and keeps it
        s_locale_warm_up = new std::thread([] { XSupportsLocale(); });
    } catch (const std::system_error&) {
        s_locale_warm_up = nullptr;   // no thread: the first title loads it
    }
}

void finishLocaleWarmUp()
{
    if (s_locale_warm_up == nullptr)
        return;
    s_locale_warm_up->join();
    delete s_locale_warm_up;
    s_locale_warm_up = nullptr;
}

void installErrorHandler()
{
    if (s_handler_installed || !available())
        return;
    s_handler_installed = true;
    // The toolkit opens its display (and, in the application, installs its
    // own silent handler) when it first looks at the displays.
    juce::Desktop::getInstance().getDisplays();
    XSetErrorHandler(logAndCarryOn);
    watchQueuedEvents();
    removeWindowImagesWithTheProcess();
}

int errorCount()
{
    return s_errors.load(std::memory_order_relaxed);
}

int repeatedConfigureNotifiesDropped()
{
    return s_dropped.load(std::memory_order_relaxed);
}

void wakeForQueuedEvents()
{
    ::Display* d = toolkitDisplay();
    auto& desktop = juce::Desktop::getInstance();
    if (d == nullptr || desktop.getNumComponents() == 0)
        return;
    XLockDisplay(d);
    if (XEventsQueued(d, QueuedAlready) > 0) {
        const auto w = (::Window) (juce::pointer_sized_uint) desktop.getComponent(0)->getWindowHandle();
        XEvent ev {};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(d, "QOR_WAKE", False);
        ev.xclient.format = 32;
        if (w != 0)
            XSendEvent(d, w, False, NoEventMask, &ev);
        XFlush(d);
    }
    XUnlockDisplay(d);
}

namespace {

// The window the property names on w (a window manager's check window), or
// None. Asked with the display locked.
::Window namedWindow(::Display* d, ::Window w, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ::Window named = None;
    if (XGetWindowProperty(d, w, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success
        && data != nullptr) {
        if (count == 1 && type == XA_WINDOW && format == 32)
            named = static_cast<::Window>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return named;
}

std::atomic<int> s_trapped {0};
int trapError(Display*, XErrorEvent*)
{
    s_trapped.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// The atom naming a manager's check window, once the display has it: the
// server keeps an atom for good, so one lookup per display is enough. Until
// the atom exists (a bare server before any manager started) it is looked up
// at each call, without making it. Main thread, with the display locked.
::Display* s_check_display = nullptr;
Atom s_check_atom = None;
std::atomic<int> s_manager_queries {0};

Atom checkAtom(::Display* d)
{
    if (d == s_check_display && s_check_atom != None)
        return s_check_atom;
    const Atom a = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    if (a != None) {
        s_check_display = d;
        s_check_atom = a;
    }
    return a;
}

// Whether a window manager that follows the desktop conventions runs on the
// display: the root names its check window, and that window names itself
// (a manager that ended leaves the root's property naming a window gone,
// whose error is trapped here, not logged). Asked with the display locked.
bool askManagerRunning(::Display* d)
{
    s_manager_queries.fetch_add(1, std::memory_order_relaxed);
    const Atom check = checkAtom(d);
    if (check == None)
        return false;
    const ::Window named = namedWindow(d, DefaultRootWindow(d), check);
    if (named == None)
        return false;
    XSync(d, False);
    s_trapped.store(0, std::memory_order_relaxed);
    auto* previous = XSetErrorHandler(trapError);
    const ::Window self = namedWindow(d, named, check);
    XSync(d, False);
    XSetErrorHandler(previous);
    return s_trapped.load(std::memory_order_relaxed) == 0 && self == named;
}

// While window states are kept (KeptWindowStates), the answer is kept too:
// showing a window asks it several times in one go, with no event read in
// between that could tell of a manager starting or ending.
thread_local int t_manager_keep_depth = 0;
thread_local ::Display* t_manager_display = nullptr;
thread_local int t_manager_answer = -1;   // -1 not asked while kept, else 0 or 1

bool managerRunning(::Display* d)
{
    if (t_manager_keep_depth > 0 && t_manager_display == d && t_manager_answer >= 0)
        return t_manager_answer == 1;
    const bool running = askManagerRunning(d);
    if (t_manager_keep_depth > 0) {
        t_manager_display = d;
        t_manager_answer = running ? 1 : 0;
    }
    return running;
}

}  // namespace

bool windowManagerRunning()
{
    ::Display* d = toolkitDisplay();
    if (d == nullptr)
        return false;
    XLockDisplay(d);
    const bool running = managerRunning(d);
    XUnlockDisplay(d);
    return running;
}

void raiseWithoutWindowManager(void* nativeHandle)
{
    ::Display* d = toolkitDisplay();
    const auto w = (::Window) (juce::pointer_sized_uint) nativeHandle;
    if (d == nullptr || w == 0)
        return;
    XLockDisplay(d);
    if (!managerRunning(d)) {
        XRaiseWindow(d, w);
        XFlush(d);
    }
    XUnlockDisplay(d);
}

bool screenPosition(void* nativeHandle, int& x, int& y)
{
    ::Display* d = toolkitDisplay();
    const auto w = (::Window) (juce::pointer_sized_uint) nativeHandle;
    if (d == nullptr || w == 0)
        return false;
    XLockDisplay(d);
    ::Window child = 0;
    const bool ok = XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child) != 0;
    XUnlockDisplay(d);
    return ok;
}

void moveWindow(void* nativeHandle, int x, int y)
{
    ::Display* d = toolkitDisplay();
    const auto w = (::Window) (juce::pointer_sized_uint) nativeHandle;
    if (d == nullptr || w == 0)
        return;
    XLockDisplay(d);
    XMoveWindow(d, w, x, y);
    XFlush(d);
    XUnlockDisplay(d);
}

void settleHeldMouseButtons()
{
    if (toolkitDisplay() == nullptr)
        return;
    // asks the server where the pointer and its buttons are, and keeps the
    // buttons it reports as the held ones
    juce::ComponentPeer::getCurrentModifiersRealtime();
}

// ---------------------------------------------------------------------------
// Kept window-manager states

namespace {

using GetPropertyCall = int (*) (::Display*, ::Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                                 unsigned long*, unsigned char**);
using ChangePropertyCall = void (*) (::Display*, ::Window, Atom, Atom, int, int, const unsigned char*, int);
using DeletePropertyCall = void (*) (::Display*, ::Window, Atom);
using CreateWindowCall = ::Window (*) (::Display*, ::Window, int, int, unsigned int, unsigned int, unsigned int, int,
                                       unsigned int, Visual*, unsigned long, XSetWindowAttributes*);
using WindowCall = void (*) (::Display*, ::Window);
GetPropertyCall s_get_property = nullptr;   // the toolkit's own calls
ChangePropertyCall s_change_property = nullptr;
DeletePropertyCall s_delete_property = nullptr;
CreateWindowCall s_create_window = nullptr;
WindowCall s_map_window = nullptr;
WindowCall s_map_raised = nullptr;
WindowCall s_destroy_window = nullptr;
std::atomic<int> s_state_queries { 0 };
std::atomic<int> s_user_time_queries { 0 };

// One answer as the server gave it; the data as Xlib hands it out (a format-32
// item is a long).
struct KeptState {
    ::Display* display = nullptr;
    ::Window window = 0;
    Atom property = None;
    long offset = 0, length = 0;
    int status = 0;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    bool hasData = false;
    std::vector<unsigned char> data;
};

thread_local int t_keep_depth = 0;
thread_local std::vector<KeptState>* t_kept = nullptr;

// The windows the toolkit made, with what the server certainly holds of them
// without being asked. A window manager writes a window's state (WM_STATE)
// only once it manages the window, after the window is first mapped: until
// then the property is missing, and asking the server (as the toolkit does
// while it sizes a new window, before showing it) is a round trip with a known
// answer. So is its frame's size (below). The time of the user's last action
// in a window (_NET_WM_USER_TIME) only the program owning the window writes:
// missing until the program writes or deletes it through the toolkit's calls
// (the toolkit itself only reads it, as it raises a window and gives it the
// focus). Under the mutex; the toolkit's X calls come from the message thread.
struct MadeWindow {
    ::Display* display;
    ::Window window;
    bool mapped;
    bool userTimeTouched;
};
std::mutex s_made_mutex;
std::vector<MadeWindow> s_made;

// Applies f to the made window's record (if it is one) and answers what f answers.
template <typename F>
bool withMadeWindow (::Display* d, ::Window w, F f)
{
    const std::lock_guard<std::mutex> lock (s_made_mutex);
    for (MadeWindow& m : s_made)
        if (m.display == d && m.window == w)
            return f (m);
    return false;
}

bool neverMapped (::Display* d, ::Window w)
{
    return withMadeWindow (d, w, [] (MadeWindow& m) { return ! m.mapped; });
}

bool userTimeNeverWritten (::Display* d, ::Window w)
{
    return withMadeWindow (d, w, [] (MadeWindow& m) { return ! m.userTimeTouched; });
}

void noteMapped (::Display* d, ::Window w)
{
    withMadeWindow (d, w, [] (MadeWindow& m) { return m.mapped = true; });
}

void noteUserTimeTouched (::Display* d, ::Window w)
{
    withMadeWindow (d, w, [] (MadeWindow& m) { return m.userTimeTouched = true; });
}

void forgetMade (::Display* d, ::Window w)
{
    const std::lock_guard<std::mutex> lock (s_made_mutex);
    s_made.erase (std::remove_if (s_made.begin(), s_made.end(),
                                  [&] (const MadeWindow& m) { return m.display == d && m.window == w; }),
                  s_made.end());
}

::Window createWindowNotingMade (::Display* d, ::Window parent, int x, int y, unsigned int width,
                                 unsigned int height, unsigned int border, int depth, unsigned int cls,
                                 Visual* visual, unsigned long mask, XSetWindowAttributes* attributes)
{
    if (s_create_window == nullptr)
        return 0;
    const ::Window w = s_create_window (d, parent, x, y, width, height, border, depth, cls, visual, mask, attributes);
    if (w != 0)
    {
        forgetMade (d, w);   // a number used again: the new window starts afresh
        const std::lock_guard<std::mutex> lock (s_made_mutex);
        s_made.push_back ({ d, w, false, false });
    }
    return w;
}

void mapWindowNotingMapped (::Display* d, ::Window w)
{
    noteMapped (d, w);
    if (s_map_window != nullptr)
        s_map_window (d, w);
}

void mapRaisedNotingMapped (::Display* d, ::Window w)
{
    noteMapped (d, w);
    if (s_map_raised != nullptr)
        s_map_raised (d, w);
}

void destroyWindowNotingGone (::Display* d, ::Window w)
{
    forgetMade (d, w);
    if (s_destroy_window != nullptr)
        s_destroy_window (d, w);
}

// The size of the frame a manager puts around a window (_NET_FRAME_EXTENTS),
// which the toolkit asks as it sizes a new window: a manager writes it when
// it frames the window, or when asked to beforehand (the toolkit never asks),
// so a window not mapped yet has none either. None on a display without the
// atom (the display probe makes it on a bare server).
Atom frameExtentsAtom (::Display* d)
{
    static ::Display* s_display = nullptr;
    static Atom s_atom = None;
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (system == nullptr || d != system->getDisplay())
        return None;
    if (d != s_display || s_atom == None)
    {
        s_atom = XInternAtom (d, "_NET_FRAME_EXTENTS", True);
        s_display = d;
    }
    return s_atom;
}

// The answer of a property that is not there, as Xlib gives it.
void answerMissing (Atom* type, int* format, unsigned long* items, unsigned long* after, unsigned char** data)
{
    *type = None;
    *format = 0;
    *items = 0;
    *after = 0;
    *data = nullptr;
}

size_t itemBytes (int format)
{
    return format == 32 ? sizeof (long) : format == 16 ? sizeof (short) : 1;
}

// Hands out a copy of a kept answer, its data allocated as Xlib allocates it
// (the caller frees it with XFree), with the nul Xlib adds after it.
int answerFrom (const KeptState& k, Atom* type, int* format, unsigned long* items, unsigned long* after,
                unsigned char** data)
{
    *type = k.type;
    *format = k.format;
    *items = k.items;
    *after = k.after;
    *data = nullptr;
    if (k.hasData)
    {
        auto* copy = static_cast<unsigned char*> (std::malloc (k.data.size() + 1));
        if (copy == nullptr)
            return BadAlloc;
        if (! k.data.empty())
            std::memcpy (copy, k.data.data(), k.data.size());
        copy[k.data.size()] = 0;
        *data = copy;
    }
    return k.status;
}

// Which of the kept properties a property of the toolkit's display is: the
// manager's state of a window (WM_STATE), or the time of the user's last
// action in it (_NET_WM_USER_TIME, which the toolkit reads as it raises a
// window and again as it gives it the focus). Only the program that owns a
// window writes its user time, and this program writes it, if ever, through
// the toolkit's calls below, which forget the kept answer.
enum class KeptProperty { none, state, userTime };

KeptProperty keptProperty (::Display* d, Atom property)
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (system == nullptr || d != system->getDisplay() || property == None)
        return KeptProperty::none;
    const auto& atoms = system->getAtoms();
    return property == atoms.state ? KeptProperty::state
         : property == atoms.userTime ? KeptProperty::userTime
                                      : KeptProperty::none;
}

// A kept answer about a property the program changes is forgotten.
void forgetKept (::Display* d, ::Window w, Atom property)
{
    if (t_kept == nullptr)
        return;
    t_kept->erase (std::remove_if (t_kept->begin(), t_kept->end(),
                                   [&] (const KeptState& k) { return k.display == d && k.window == w && k.property == property; }),
                   t_kept->end());
}

void changePropertyForgettingKept (::Display* d, ::Window w, Atom property, Atom type, int format, int mode,
                                   const unsigned char* data, int items)
{
    forgetKept (d, w, property);
    if (keptProperty (d, property) == KeptProperty::userTime)
        noteUserTimeTouched (d, w);
    if (s_change_property != nullptr)
        s_change_property (d, w, property, type, format, mode, data, items);
}

void deletePropertyForgettingKept (::Display* d, ::Window w, Atom property)
{
    forgetKept (d, w, property);
    if (keptProperty (d, property) == KeptProperty::userTime)
        noteUserTimeTouched (d, w);
    if (s_delete_property != nullptr)
        s_delete_property (d, w, property);
}

int getPropertyKeepingStates (::Display* d, ::Window w, Atom property, long offset, long length, Bool del, Atom reqType,
                              Atom* type, int* format, unsigned long* items, unsigned long* after,
                              unsigned char** data)
{
    if (s_get_property == nullptr)
        return BadImplementation;
    const KeptProperty which = keptProperty (d, property);
    if (which == KeptProperty::none)
    {
        if (del == False && neverMapped (d, w) && property == frameExtentsAtom (d))
        {
            answerMissing (type, format, items, after, data);
            return Success;
        }
        return s_get_property (d, w, property, offset, length, del, reqType, type, format, items, after, data);
    }
    const Atom expected = which == KeptProperty::state ? property : Atom (XA_CARDINAL);
    const bool keeping = t_keep_depth > 0 && t_kept != nullptr && del == False && reqType == expected;
    if (keeping)
        for (const KeptState& k : *t_kept)
            if (k.display == d && k.window == w && k.property == property && k.offset == offset && k.length == length)
                return answerFrom (k, type, format, items, after, data);
    int status = Success;
    // kept as the server's answer would have been
    if (del == False && (which == KeptProperty::state ? neverMapped (d, w) : userTimeNeverWritten (d, w)))
        answerMissing (type, format, items, after, data);
    else
    {
        ++(which == KeptProperty::state ? s_state_queries : s_user_time_queries);
        status = s_get_property (d, w, property, offset, length, del, reqType, type, format, items, after, data);
    }
    if (keeping && status == Success)
    {
        KeptState k;
        k.display = d;
        k.window = w;
        k.property = property;
        k.offset = offset;
        k.length = length;
        k.status = status;
        k.type = *type;
        k.format = *format;
        k.items = *items;
        k.after = *after;
        k.hasData = *data != nullptr;
        if (k.hasData)
            k.data.assign (*data, *data + *items * itemBytes (*format));
        t_kept->push_back (std::move (k));
    }
    return status;
}

// Puts the call in place once the toolkit has loaded its X calls; again
// whenever it loaded them anew.
void keepWindowStatesThroughToolkit()
{
    auto* symbols = juce::X11Symbols::getInstanceWithoutCreating();
    if (symbols == nullptr || symbols->xGetWindowProperty == getPropertyKeepingStates)
        return;
    s_get_property = symbols->xGetWindowProperty;
    symbols->xGetWindowProperty = getPropertyKeepingStates;
    s_change_property = symbols->xChangeProperty;
    symbols->xChangeProperty = changePropertyForgettingKept;
    s_delete_property = symbols->xDeleteProperty;
    symbols->xDeleteProperty = deletePropertyForgettingKept;
    s_create_window = symbols->xCreateWindow;
    symbols->xCreateWindow = createWindowNotingMade;
    s_map_window = symbols->xMapWindow;
    symbols->xMapWindow = mapWindowNotingMapped;
    s_map_raised = symbols->xMapRaised;
    symbols->xMapRaised = mapRaisedNotingMapped;
    s_destroy_window = symbols->xDestroyWindow;
    symbols->xDestroyWindow = destroyWindowNotingGone;
}

}  // namespace

KeptWindowStates::KeptWindowStates()
{
    ++t_manager_keep_depth;
    if (t_keep_depth++ == 0)
    {
        if (toolkitDisplay() != nullptr)
        {
            keepWindowStatesThroughToolkit();
            t_kept = new std::vector<KeptState>();
        }
    }
}

KeptWindowStates::~KeptWindowStates()
{
    if (--t_manager_keep_depth == 0)
    {
        t_manager_display = nullptr;
        t_manager_answer = -1;
    }
    if (--t_keep_depth == 0)
    {
        delete t_kept;
        t_kept = nullptr;
    }
}

int windowStateQueries()
{
    return s_state_queries.load();
}

int userTimeQueries()
{
    return s_user_time_queries.load();
}

int windowManagerQueries()
{
    return s_manager_queries.load();
}

}  // namespace qor::xdisplay

// The toolkit paints each window into a shared-memory image it makes at the
// window's first paint and clears at once: touched page by page, the image of
// an 800 x 600 window takes about 470 page faults, each of them slow on a
// virtual machine. This definition of shmat, the C library's call, takes its
// place in a program that links this file (the toolkit is linked in
// statically): it attaches through the system call and gives a writable
// attachment all its pages in one call (MADV_POPULATE_WRITE), which costs
// about half as much. A kernel without that call leaves the pages to be
// faulted in as before. The toolkit attaches its window images here just
// before it asks the server to: the image's segment is then marked for
// removal once the server has attached it (see above) in any window of the
// program, made through the error handler's start-up or not. Sanitizer builds
// keep their runtime's own shmat: there the error handler's start-up alone
// puts the marking in place.

void qor::xdisplay::letGoOfKeptWindowImage()
{
#ifdef QOR_XDISPLAY_OWN_SHMAT
    letGoOfKeptImage();
#endif
}

bool qor::xdisplay::ownsWindowImageAttach()
{
#ifdef QOR_XDISPLAY_OWN_SHMAT
    return true;
#else
    return false;
#endif
}


#ifdef QOR_XDISPLAY_OWN_SHMAT
namespace qor::xdisplay {
namespace {

constexpr size_t kSmallestKeptImage = 64 * 1024;

// A fresh segment of that size for a window image may be the kept one: not
// more than four times the size asked (a small image does not hold a large one).
int handOutKeptImage (size_t bytes)
{
    auto& st = imageSegments();
    const std::lock_guard<std::mutex> g (st.lock);
    if (st.kept.id < 0 || st.handedOut >= 0 || bytes == 0 || st.kept.bytes < bytes || st.kept.bytes / 4 > bytes)
        return -1;
    st.handedOut = st.kept.id;
    st.handedOutBytes = bytes;
    return st.kept.id;
}

// The kept segment's address when that id was just handed out, else null.
void* attachKeptImage (int id)
{
    auto& st = imageSegments();
    const std::lock_guard<std::mutex> g (st.lock);
    if (id < 0 || st.handedOut != id)
        return nullptr;
    void* const addr = st.kept.addr;
    // it reads as a fresh segment does: zero where the image lies
    if (! st.keptCleared)
        std::memset (addr, 0, st.handedOutBytes);
    st.keptCleared = false;
    st.inUse.push_back (st.kept);
    st.kept = {};
    st.handedOut = -1;
    return addr;
}

// Clears the kept image of that generation once the messages waiting now are
// handled, unless it was handed out or let go meanwhile.
void clearWhenIdle (unsigned generation)
{
    juce::MessageManager::callAsync ([generation] {
        auto& st = imageSegments();
        const std::lock_guard<std::mutex> g (st.lock);
        if (st.generation != generation || st.kept.id < 0 || st.handedOut >= 0 || st.keptCleared)
            return;
        std::memset (st.kept.addr, 0, st.kept.bytes);
        st.keptCleared = true;
    });
}

// True when the segment at that address is a window image the toolkit lets
// go and the store keeps it (then still attached); the one it kept before,
// if any, is detached unless it is larger.
bool keepImage (const void* addr)
{
    auto& st = imageSegments();
    void* detach = nullptr;
    unsigned generation = 0;
    bool kept = false;
    {
        const std::lock_guard<std::mutex> g (st.lock);
        const auto it = std::find_if (st.inUse.begin(), st.inUse.end(),
                                      [addr] (const ImageSegment& s) { return s.addr == addr; });
        if (it == st.inUse.end())
            return false;
        const ImageSegment freed = *it;
        st.inUse.erase (it);
        // the toolkit's probe of the extension makes a tiny one: not worth keeping
        if (freed.bytes < kSmallestKeptImage || st.handedOut >= 0
            || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
            return false;
        if (st.kept.id >= 0 && st.kept.bytes > freed.bytes)
        {
            // the larger one kept stays; still let go of it if this was the last window
            generation = st.generation;
        }
        else
        {
            detach = st.kept.addr;
            st.kept = freed;
            st.keptCleared = false;
            generation = ++st.generation;
            kept = true;
        }
    }
    if (detach != nullptr)
        detachNow (detach);
    if (kept)
        clearWhenIdle (generation);
    // let go of it a while after the program has no window left
    letGoWhenIdle (generation);
    return kept;
}

}  // namespace
}  // namespace qor::xdisplay

// A new private segment for a window image is the kept one when it fits.
extern "C" int shmget (key_t key, size_t size, int flags) noexcept
{
    if (key == IPC_PRIVATE && (flags & IPC_CREAT) != 0)
    {
        const int kept = qor::xdisplay::handOutKeptImage (size);
        if (kept >= 0)
            return kept;
    }
    return static_cast<int> (::syscall (SYS_shmget, key, size, flags));
}

extern "C" void* shmat (int shmid, const void* addr, int flags) noexcept
{
    if (addr == nullptr && flags == 0)
        if (void* kept = qor::xdisplay::attachKeptImage (shmid))
            return kept;
    const long r = ::syscall (SYS_shmat, shmid, addr, flags);
    if (r == -1)
        return reinterpret_cast<void*> (-1);   // errno is set
    void* const p = reinterpret_cast<void*> (r);
    qor::xdisplay::removeWindowImagesWithTheProcess();
    if ((flags & SHM_RDONLY) == 0)
    {
        const int saved = errno;
        shmid_ds ds {};
        if (::shmctl (shmid, IPC_STAT, &ds) == 0 && ds.shm_segsz > 0)
            ::madvise (p, ds.shm_segsz, MADV_POPULATE_WRITE);
        errno = saved;
    }
    return p;
}

// A window image the toolkit lets go stays attached for the next one.
extern "C" int shmdt (const void* addr) noexcept
{
    if (qor::xdisplay::keepImage (addr))
        return 0;
    return static_cast<int> (::syscall (SYS_shmdt, addr));
}
#endif
