// The X display the toolkit's windows go to: whether there is one, and the
// error handler that keeps the program running on a bare X server.
// Main thread.
#pragma once

namespace qor::xdisplay {

// True when DISPLAY names a server that accepts a connection. Asked once;
// the answer is kept for the life of the process. Without a display nothing
// may make a desktop window: the program then runs headless.
bool available();

// Installs, once, an X error handler that logs the error on the system log
// and carries on. A window manager is not always there (a bare X server, a
// kiosk), and some requests (a title-bar property under no window manager)
// then fail; the default handler would end the process. Call after the
// toolkit has opened its display, which installs a handler of its own.
// Also watches the toolkit's event queue: events queued outside its handler
// wake it (wakeForQueuedEvents), at no cost while no event arrives; and drops
// a window manager's synthetic ConfigureNotify that repeats a window's place,
// which the toolkit would take for a title-bar drag that closes menus.
// And marks each window image's shared-memory segment for removal once the
// server has attached it, so that no segment outlives the process, whatever
// ends it: call before the first window paints.
void installErrorHandler();

// Loads Xlib's data for the program's locale (what a window title is
// converted with: the first title set would load it, several milliseconds of
// reading and parsing) on a thread of its own, beside the rest of start-up.
// Does nothing without a display or when started before. Xlib keeps the
// loaded locale for the process and serialises its loading under its own
// lock; the first window still waits for the thread (finishLocaleWarmUp), so
// nothing else of Xlib's locale handling runs meanwhile.
void startLocaleWarmUp();

// Waits for the thread of startLocaleWarmUp, if one runs; then returns at
// once. Called before a window joins the desktop and at shutdown.
void finishLocaleWarmUp();

// The number of X errors the handler has seen (tests read it).
int errorCount();

// The number of synthetic ConfigureNotify events dropped because they
// repeated a window's place (tests read it).
int repeatedConfigureNotifiesDropped();

// Events the toolkit's X connection read into its queue while waiting for the
// server outside its own event handler stay there until another event wakes
// that handler: a close request could wait for good. When events wait, this
// sends one of the program's windows a message of no meaning, which wakes the
// handler to take them all. Nothing happens when the queue is empty.
void wakeForQueuedEvents();

// Whether a window manager runs on the display now (its check window named
// on the root and alive). Asked anew at each call (a manager may start or end
// while the program runs), except while window states are kept (see
// KeptWindowStates): then the first answer is kept. False without a display.
bool windowManagerRunning();

// Raises the top-level window (its native handle) above the others when no
// window manager runs. The toolkit brings a window to the front by asking the
// window manager to activate it, which a bare server (a kiosk) never answers;
// under a window manager nothing is done here, the manager's answer counts.
void raiseWithoutWindowManager(void* nativeHandle);

// Where the server has the window's top left corner now, on the screen (the
// toolkit's own bounds hold what it last asked or heard). False when there is
// no display or no such window.
bool screenPosition(void* nativeHandle, int& x, int& y);

// Asks the server (and so a window manager) to move the top-level window's
// corner to (x, y), whatever place the toolkit believes it holds.
void moveWindow(void* nativeHandle, int x, int y);

// Brings the toolkit's record of the held mouse buttons up to the server's.
// A pop-up menu shown from a mouse press takes a press still held a quarter
// of a second after it opened for a press-drag-release, and picks the item
// under the pointer when the button comes up. On a busy machine the program
// handles a short click's press long after the user let go: the release
// waits in the queue, the toolkit still counts the button as held, and the
// menu picked its current item and closed at once. Call just before showing
// a menu: a button the server no longer holds counts as released. (The
// toolkit's windows use the one X connection: no display means no change.)
void settleHeldMouseButtons();

// True when this program attaches shared memory through its own shmat, which
// gives window images all their pages at once and marks them for removal in
// any window, whether or not the error handler was installed; false in
// sanitizer builds (their runtime keeps its own) and on a kernel build
// without the calls it needs.
bool ownsWindowImageAttach();

// Lets go now of the image of a closed window kept for the next one (kept a
// few seconds once no window is left). At quit.
void letGoOfKeptWindowImage();

// While one lives (on the thread that made it), the window manager's state of
// a window (WM_STATE: whether it is minimised) is asked of the server once per
// window and the answer kept; all are forgotten when the last one ends.
// Showing a window asks it a dozen times in one go (the toolkit asks whether
// the window is minimised each time something asks whether a component is
// showing), each a round trip to the server. Only a window manager writes
// that property, so answers kept while the program does one thing without
// reading events are what the server would have said. Whether a window
// manager runs is kept the same way, and so is the time of the user's last
// action in a window (_NET_WM_USER_TIME, asked as a shown window is raised and
// again as it takes the focus), which only the program owning the window
// writes: a change of it through the toolkit forgets the kept answer. Nests;
// does nothing without a display. From the first keeping on, kept or not, a
// window the toolkit made is answered without asking as having no manager
// state or frame until it is first mapped (no manager has seen it yet), and
// no user time until the program writes one through the toolkit.
class KeptWindowStates {
public:
    KeptWindowStates();
    ~KeptWindowStates();
    KeptWindowStates(const KeptWindowStates&) = delete;
    KeptWindowStates& operator=(const KeptWindowStates&) = delete;
};

// How many times the server was asked a window's manager state through the
// toolkit (tests read it).
int windowStateQueries();

// How many times the server was asked the time of the user's last action in a
// window through the toolkit (tests read it).
int userTimeQueries();

// How many times the server was asked whether a window manager runs (tests
// read it).
int windowManagerQueries();

}  // namespace qor::xdisplay
