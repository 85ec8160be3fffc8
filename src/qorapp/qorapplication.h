// The application object's kernel side: the companion object of class
// "qorapplication" (bound to the symbol "qorapplication") with its event
// timer, which runs the kernel tick every "eventinterval" ms of the qor
// object; the command line; focus changes. The toolkit's application class
// (app/) calls these. Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Defines the class, makes the one instance for the application, attaches it
// to the qor object and starts the event timer.
QOR_INTERNAL t_object* qorapplication_init(void* application);
// Defines the class "qorapplication" (once): the private messages "run",
// "quit" and "notify".
QOR_INTERNAL t_class* qorapplication_initclass(void);
// (Re)starts the event timer with the qor object's "eventinterval".
QOR_INTERNAL void qorapplication_setupeventtimer(t_object* x);
// The timer's current period in ms (0 without a timer).
QOR_INTERNAL long qorapplication_timerinterval(void);
// The nesting level of "run" loops.
QOR_INTERNAL long qorapplication_nestinglevel(void);

// Opens every document named by the arguments, in order (see the .cpp for
// the rules).
QOR_INTERNAL void qorapplication_processcommandline(int argc, const char* const* argv);
// The process command line (the arguments joined with blanks), kept for the
// remote-object server; null when empty.
QOR_INTERNAL void qorapplication_setcommandline(const char* text);
QOR_INTERNAL const char* qorapplication_getcommandline(void);

// The application became the foreground process (1) or left it (0); each
// transition is reported to the windows once.
QOR_INTERNAL void qorapplication_focuschanged(long foreground);

// Installs the toolkit's alert window as the platform alert (when a display
// is there to show it).
QOR_INTERNAL void qorapplication_installalerts(void);

QOR_END_C
