// Looking at the X server from a test: the top-level windows by title, their
// geometry and pixels, and the window manager's close request
// (WM_DELETE_WINDOW) sent as a window manager sends it.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace xprobe {

// A window's title ("WM_NAME"), empty when it has none.
inline std::string windowTitle(Display* d, Window w)
{
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(d, w, XA_WM_NAME, 0, 1024, False, AnyPropertyType, &type, &format, &n, &after, &data) ==
            Success &&
        data) {
        out.assign(reinterpret_cast<char*>(data), n);
        XFree(data);
    }
    return out;
}

struct Rgb {
    int r, g, b;
};

class Server {
public:
    Server() : d(openDisplay())
    {
        if (d) {
            // A window can go between listing and asking about it (a closing
            // run's): such a request's error is expected, not fatal.
            XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
            // What a window manager would have made: the close protocol's atoms.
            protocols = XInternAtom(d, "WM_PROTOCOLS", False);
            deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
            XSync(d, False);
        }
    }
    ~Server()
    {
        if (d)
            XCloseDisplay(d);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool ok() const { return d != nullptr; }

    std::string title(Window w) const { return windowTitle(d, w); }

    // The mapped top-level windows with that title. Under a window manager a
    // program's top-level window is a child of the manager's frame: the
    // tree is walked below the root's children too (a client window is the
    // one carrying WM_STATE or, on a bare server, a child of the root).
    std::vector<Window> windowsTitled(const std::string& name) const
    {
        std::vector<Window> found;
        XSync(d, False);
        for (Window w : topLevels())
            if (title(w) == name)
                found.push_back(w);
        return found;
    }

    // The programs' mapped top-level windows, frames looked through.
    std::vector<Window> topLevels() const
    {
        std::vector<Window> out;
        collect(DefaultRootWindow(d), 0, out);
        return out;
    }

    // Polls for a mapped window with that title; 0 when none came in time.
    // The bounds are long: a loaded two-core machine may take many seconds.
    // Under a window manager a window is framed after it shows, and the
    // program then puts it back where it asked: the poll goes on (within the
    // limit) until the window stands at the place its size hints ask.
    Window waitForWindow(const std::string& name, std::chrono::seconds limit = std::chrono::seconds(60)) const
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        Window found = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (found == 0) {
                auto w = windowsTitled(name);
                if (!w.empty())
                    found = w.front();
            }
            if (found != 0 && standsWhereAsked(found))
                return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return found;
    }

    // Whether the window's place on the screen is the one its size hints
    // (WM_NORMAL_HINTS) ask; true when they ask none.
    bool standsWhereAsked(Window w) const
    {
        XSizeHints hints{};
        long supplied = 0;
        if (!XGetWMNormalHints(d, w, &hints, &supplied) || (hints.flags & (USPosition | PPosition)) == 0)
            return true;
        int x = 0, y = 0;
        Window child;
        if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child))
            return false;
        return x == hints.x && y == hints.y;
    }

    // x, y on the screen, width, height.
    bool geometry(Window w, int& x, int& y, int& width, int& height) const
    {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, w, &a))
            return false;
        Window child;
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
        width = a.width;
        height = a.height;
        return true;
    }

    // Polls until the window stands at (left, top) on the screen, and reads
    // its place then: a window manager first puts a new window where it
    // likes and the program then moves it to the place it asked, so a place
    // read too early sends later clicks beside their target. A window that
    // is not there after a while is taken where it has stayed put since (the
    // place read last); the answer is whether it stands where asked.
    bool waitForPlace(Window w, int left, int top, int& x, int& y, int& width, int& height,
                      std::chrono::seconds limit = std::chrono::seconds(10)) const
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (geometry(w, x, y, width, height) && (x != left || y != top)) {
            if (std::chrono::steady_clock::now() >= end)
                return waitUntilPlaced(w, x, y, width, height) && x == left && y == top;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return x == left && y == top;
    }

    // For a window whose place the test does not know: polls its rectangle
    // until it reads the same in several polls in a row (the window manager
    // and the program are done moving it), and reads its place then. False
    // when it never stayed put within the limit.
    bool waitUntilPlaced(Window w, int& x, int& y, int& width, int& height,
                         std::chrono::seconds limit = std::chrono::seconds(30)) const
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        int same = 0;
        int last[4] = {0, 0, -1, -1};
        while (std::chrono::steady_clock::now() < end) {
            if (geometry(w, x, y, width, height)) {
                const int now[4] = {x, y, width, height};
                same = std::equal(now, now + 4, last) ? same + 1 : 0;
                std::copy(now, now + 4, last);
                if (same >= 5)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // As above for the window titled `title`, looked up again at each poll: a
    // window whose look changes as it opens (its bar or frame dropped) may be
    // made anew under the same title. The window that stayed put goes in w.
    bool waitUntilPlaced(const std::string& title, Window& w, int& x, int& y, int& width, int& height,
                         std::chrono::seconds limit = std::chrono::seconds(30)) const
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        int same = 0;
        Window lastWindow = 0;
        int last[4] = {0, 0, -1, -1};
        while (std::chrono::steady_clock::now() < end) {
            const auto titled = windowsTitled(title);
            if (!titled.empty() && geometry(titled.front(), x, y, width, height)) {
                const int now[4] = {x, y, width, height};
                same = titled.front() == lastWindow && std::equal(now, now + 4, last) ? same + 1 : 0;
                lastWindow = titled.front();
                std::copy(now, now + 4, last);
                if (same >= 5) {
                    w = lastWindow;
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The pixel at a point of the screen (read back from the root window).
    Rgb screenPixel(int x, int y) const
    {
        XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img)
            return {-1, -1, -1};
        const unsigned long p = XGetPixel(img, 0, 0);
        XDestroyImage(img);
        return {int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
    }

    // Polls until the screen shows that colour at the point.
    bool waitForPixel(int x, int y, Rgb want, int tolerance = 2,
                      std::chrono::seconds limit = std::chrono::seconds(30)) const
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            Rgb p = screenPixel(x, y);
            if (std::abs(p.r - want.r) <= tolerance && std::abs(p.g - want.g) <= tolerance &&
                std::abs(p.b - want.b) <= tolerance)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Polls until keys pressed now reach the window: the keyboard focus is on
    // it or inside it, or (on a server whose focus follows the pointer) the
    // pointer stands over it. False when that did not come within the limit.
    bool waitForFocus(Window w, std::chrono::seconds limit = std::chrono::seconds(30)) const
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            Window focus = None;
            int revert = 0;
            XGetInputFocus(d, &focus, &revert);
            if (focus == PointerRoot) {
                Window root, child = None;
                int rx, ry, wx, wy;
                unsigned int mask;
                XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
                if (child != None && (child == w || isInside(w, child)))
                    return true;
            } else if (focus != None && (focus == w || isInside(focus, w))) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The mapped windows that bypass the window manager (popup menus,
    // tooltips): children of the root with override-redirect set.
    int popupsShown() const
    {
        XSync(d, False);
        Window root, up, *children = nullptr;
        unsigned int n = 0;
        int count = 0;
        if (!XQueryTree(d, DefaultRootWindow(d), &root, &up, &children, &n))
            return 0;
        for (unsigned int i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.override_redirect)
                ++count;
        }
        if (children)
            XFree(children);
        return count;
    }

    // Polls until more popups show than `before`; false after the limit.
    bool waitForPopup(int before, std::chrono::seconds limit = std::chrono::seconds(30)) const
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (popupsShown() <= before) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // The window manager's close request.
    void requestClose(Window w) const
    {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = protocols;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = long(deleteWindow);
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &ev);
        XFlush(d);
    }

    // Whether the window is still a mapped top-level window.
    bool mapped(Window w) const
    {
        XSync(d, False);
        for (Window t : topLevels())
            if (t == w)
                return true;
        return false;
    }

    // What a window manager sends a window it has placed (or activated): a
    // synthetic ConfigureNotify with the window's place on the screen.
    void sendPlaceConfirmation(Window w) const
    {
        int x = 0, y = 0, width = 0, height = 0;
        if (!geometry(w, x, y, width, height))
            return;
        XEvent ev{};
        ev.xconfigure.type = ConfigureNotify;
        ev.xconfigure.event = w;
        ev.xconfigure.window = w;
        ev.xconfigure.x = x;
        ev.xconfigure.y = y;
        ev.xconfigure.width = width;
        ev.xconfigure.height = height;
        ev.xconfigure.above = None;
        XSendEvent(d, w, False, StructureNotifyMask, &ev);
        XFlush(d);
    }

    // Whether a window manager runs on the server (its check window is set).
    bool windowManagerRunning() const
    {
        const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
        if (check == None)
            return false;
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        bool running = false;
        if (XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &n, &after,
                               &data) == Success &&
            data) {
            running = n == 1;
            XFree(data);
        }
        return running;
    }

    // Asks the window to close until it is gone: a request that reaches a
    // window before it handles events is lost, as a window manager's would
    // be. False when the window stayed past the limit.
    bool closeWindow(Window w, std::chrono::seconds limit = std::chrono::seconds(60)) const
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (mapped(w)) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            requestClose(w);
            for (int i = 0; i < 10 && mapped(w); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }

private:
    // The display, asked again (bounded) while it refuses: a server whose
    // last client left (the run of the test before) resets, and takes no
    // connection for a moment.
    static Display* openDisplay()
    {
        if (!std::getenv("DISPLAY"))
            return nullptr;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        Display* display = XOpenDisplay(nullptr);
        while (!display && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            display = XOpenDisplay(nullptr);
        }
        return display;
    }

    // Whether w lies inside `outer` (a descendant of it).
    bool isInside(Window w, Window outer) const
    {
        for (int depth = 0; depth < 16 && w != None; ++depth) {
            Window root, parent, *children = nullptr;
            unsigned int n = 0;
            if (!XQueryTree(d, w, &root, &parent, &children, &n))
                return false;
            if (children)
                XFree(children);
            if (parent == outer)
                return true;
            if (parent == root)
                return false;
            w = parent;
        }
        return false;
    }

    bool hasState(Window w) const
    {
        const Atom state = XInternAtom(d, "WM_STATE", True);
        if (state == None)
            return false;
        Atom type = None;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, w, state, 0, 0, False, AnyPropertyType, &type, &format, &n, &after, &data);
        if (data)
            XFree(data);
        return type != None;
    }

    // Mapped windows under parent: the root's children that are clients
    // themselves (no window manager, or override-redirect windows), and
    // the clients inside the manager's frames (two levels down at most).
    void collect(Window parent, int depth, std::vector<Window>& out) const
    {
        Window root, up, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d, parent, &root, &up, &children, &n))
            return;
        for (unsigned int i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable)
                continue;
            if (depth > 0 ? hasState(children[i]) : (hasState(children[i]) || !title(children[i]).empty()))
                out.push_back(children[i]);
            else if (depth < 2)
                collect(children[i], depth + 1, out);
        }
        if (children)
            XFree(children);
    }

    Display* d;
    Atom protocols = 0, deleteWindow = 0;
};

// A window manager (openbox) of the test's own on its display, ended (by its
// id) with the object.
class WindowManager {
public:
    // False when openbox is missing or did not take the display in time.
    bool start(const Server& server)
    {
        char* argv[] = {const_cast<char*>("openbox"), const_cast<char*>("--sm-disable"), nullptr};
        if (posix_spawnp(&pid, "openbox", nullptr, nullptr, argv, environ) != 0) {
            pid = -1;
            return false;
        }
        for (int i = 0; i < 200 && !server.windowManagerRunning(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return server.windowManagerRunning();
    }
    ~WindowManager()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

    static bool installed() { return std::system("command -v openbox >/dev/null") == 0; }

private:
    pid_t pid = -1;
};

// Watches the server for the programs' native windows as they are made and
// shown: every window made on the root (a program's top-level window is made
// there, then framed by a window manager) is followed from a thread of its
// own, as it comes, and its title and whether it was ever mapped are kept
// after it is gone. Lets a test count the windows a program showed under a
// title, short-lived ones included.
class WindowWatch {
public:
    WindowWatch() : d(XOpenDisplay(nullptr))
    {
        if (!d)
            return;
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });   // a followed window may go at any time
        XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
        XSync(d, False);
        watcher = std::thread([this] { run(); });
    }
    ~WindowWatch()
    {
        stop = true;
        if (watcher.joinable())
            watcher.join();
        if (d)
            XCloseDisplay(d);
    }
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    bool ok() const { return d != nullptr; }

    // The distinct windows titled `name` that were mapped since the watch
    // began (the events that came so far taken first).
    int shownTitled(const std::string& name)
    {
        taken = false;
        for (int i = 0; i < 500 && !taken; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard<std::mutex> lock(m);
        int n = 0;
        for (const Seen& s : seen)
            n += s.mapped && s.title == name ? 1 : 0;
        return n;
    }

private:
    struct Seen {
        Window w;
        std::string title;
        bool mapped;
    };

    Seen* find(Window w)
    {
        for (Seen& s : seen)
            if (s.w == w)
                return &s;
        return nullptr;
    }

    std::string titleOf(Window w) const { return windowTitle(d, w); }

    // A new window: followed from now on, then read (what it got before the
    // following began is read here, what comes after arrives as events).
    void follow(Window w)
    {
        if (find(w))
            return;
        XSelectInput(d, w, StructureNotifyMask | PropertyChangeMask);
        XWindowAttributes a;
        const bool alive = XGetWindowAttributes(d, w, &a) != 0;
        seen.push_back({w, titleOf(w), alive && a.map_state != IsUnmapped});
    }

    void retitle(Window w)
    {
        if (Seen* s = find(w)) {
            const std::string t = titleOf(w);
            if (!t.empty())
                s->title = t;
        }
    }

    void run()
    {
        while (!stop) {
            {
                std::lock_guard<std::mutex> lock(m);
                while (XPending(d)) {
                    XEvent ev;
                    XNextEvent(d, &ev);
                    if (ev.type == CreateNotify) {
                        follow(ev.xcreatewindow.window);
                    } else if (ev.type == MapNotify) {
                        follow(ev.xmap.window);
                        if (Seen* s = find(ev.xmap.window))
                            s->mapped = true;
                        retitle(ev.xmap.window);
                    } else if (ev.type == PropertyNotify && ev.xproperty.atom == XA_WM_NAME) {
                        retitle(ev.xproperty.window);
                    }
                }
            }
            taken = true;
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            poll(&p, 1, 10);
        }
    }

    Display* d;
    std::vector<Seen> seen;
    std::mutex m;
    std::atomic<bool> stop{false}, taken{false};
    std::thread watcher;
};

// Input as a user gives it, through the XTEST extension (xdotool).
inline void xdo(const std::string& args)
{
    const std::string command = "xdotool " + args + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The text the CLIPBOARD selection's owner hands over as UTF-8; empty when none.
inline std::string clipboardText()
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return {};
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom property = XInternAtom(d, "QOR_TEST_CLIPBOARD", False);
    // the copying client's claim may reach the server a moment after the copy
    // returned: a request before it would find no owner and get nothing
    const auto claimed = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (XGetSelectionOwner(d, clipboard) == None && std::chrono::steady_clock::now() < claimed)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    XConvertSelection(d, clipboard, utf8, property, w, CurrentTime);
    XFlush(d);
    std::string text;
    bool answered = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!answered && std::chrono::steady_clock::now() < end) {
        while (XPending(d)) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type == SelectionNotify && ev.xselection.requestor == w) {
                answered = true;
                if (ev.xselection.property == None)
                    break;
                Atom type;
                int format;
                unsigned long n, after;
                unsigned char* data = nullptr;
                if (XGetWindowProperty(d, w, property, 0, 1 << 20, False, AnyPropertyType, &type, &format, &n, &after,
                                       &data) == Success &&
                    data) {
                    text.assign(reinterpret_cast<char*>(data), n);
                    XFree(data);
                }
            }
        }
        if (!answered)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XDestroyWindow(d, w);
    XCloseDisplay(d);
    return text;
}

}  // namespace xprobe
