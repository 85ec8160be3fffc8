// The X display probe and error handler (see XDisplay.h).
#include "juceext/XDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <atomic>
#include <cstdlib>

#include "qor/qor_post.h"

namespace qor::xdisplay {
namespace {

int s_available = -1;   // -1 not asked yet, else 0 or 1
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
                XCloseDisplay(d);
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

}  // namespace qor::xdisplay
