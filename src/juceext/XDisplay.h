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
void installErrorHandler();

// The number of X errors the handler has seen (tests read it).
int errorCount();

}  // namespace qor::xdisplay
