// The X display probe and error handler (see XDisplay.h).
#include "juceext/XDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xatom.h>
#include <juce_gui_basics/native/x11/juce_linux_XWindowSystem.h>

#include <atomic>
#include <cstdlib>

#include "qor/qor_post.h"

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

int logAndCarryOn(Display* display, XErrorEvent* event)
{
    s_errors.fetch_add(1, std::memory_order_relaxed);
    char text[128] = {0};
    XGetErrorText(display, event->error_code, text, sizeof text - 1);
    cpost("X error %d (%s) on request %d.%d, resource 0x%lx: ignored\n", int(event->error_code), text,
          int(event->request_code), int(event->minor_code), static_cast<unsigned long>(event->resourceid));
    return 0;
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
    }
    return s_available == 1;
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
}

int errorCount()
{
    return s_errors.load(std::memory_order_relaxed);
}

void wakeForQueuedEvents()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    ::Display* d = system != nullptr ? system->getDisplay() : nullptr;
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

}  // namespace qor::xdisplay
