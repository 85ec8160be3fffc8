// Alerts and prompts: the kernel's alert calls, their texts and buttons, and
// the quit path that asks every window first.
//
// The alert itself is drawn by the platform alert function, which the
// application installs at start-up (alerts_setplatform). Without one (a plain
// process, no display) an alert posts its text to the console and answers 0:
// no alert was shown.
//
// Button numbers: 1 for the first button, 3 for the second, 2 for the third;
// 0 when no alert was shown. Main thread, except ouchstring, which any thread
// may call: off the main thread its text waits in one pending buffer, claimed
// atomically, until a deferred call shows it there.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_application.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Shows an alert (a sheet on the window when one is given) and answers the
// button number. b2 and b3 may be null (the button is left out).
typedef long (*t_advise_fn)(t_object* window, const char* message, const char* explanation, const char* b1,
                            const char* b2, const char* b3);
QOR_INTERNAL void alerts_setplatform(t_advise_fn fn);
QOR_INTERNAL long cocoa_utils_advise(t_object* window, const char* message, const char* explanation,
                                     const char* b1, const char* b2, const char* b3);

// Where an alert's text goes without a platform alert function (tests); null
// posts it to the console.
typedef void (*t_ouch_sink)(const char* text);
QOR_INTERNAL void ouchstring_setsink(t_ouch_sink sink);

// The exported calls (ouchstring, advise, wind_quit ...) are declared in
// qor/qor_application.h.

// The no-cancel flag (cleared by the window close operation) and the
// process-wide quit flag set when a quit goes through.
extern t_uint8 g_qor_advise_nocancel;
extern t_uint8 g_qor_quitting;

QOR_END_C
