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

QOR_API void ouchstring(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
QOR_API short advise(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
QOR_API short advise_explain(const char* message, const char* explanation, const char* b1, const char* b2,
                             const char* b3);
QOR_API short advise_guts(const char* message, const char* explanation, const char* b1, const char* b2,
                          const char* b3);
QOR_API short wind_advise(t_object* w, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
QOR_API short wind_advise_explain(t_object* w, const char* message, const char* explanation, const char* b1,
                                  const char* b2, const char* b3);
QOR_API void wind_nocancel(void);
QOR_API void readerror(const char* name);
QOR_API void memouch(void);
QOR_API void memloadouch(const char* name);
QOR_API void memwriteouch(const char* name);
QOR_API void stackouch(void);
QOR_API void wind_quit(void);
QOR_API void wind_clean(t_object* w);
QOR_API void wind_allclean(void);

// The no-cancel flag (cleared by the window close operation) and the
// process-wide quit flag set when a quit goes through.
extern t_uint8 g_qor_advise_nocancel;
extern t_uint8 g_qor_quitting;

QOR_END_C
