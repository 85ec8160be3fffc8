// The application's main-thread kernel tick and the few application-object
// services the kernel reads: key state of the stop chord, alerts, the
// overdrive lock flags. The application object itself comes later and calls
// qor_tick from its event timer.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// Command-period stop disabled; an alert is open.
extern t_uint8 g_qor_disable_schedstop;
extern t_uint8 g_qor_inadvise;

// One main-thread tick: the queue, the system queue, the small-block heap
// poll, the main-thread scheduler and, with overdrive off, the global poll.
// A tick still running is not entered again.
QOR_INTERNAL void qor_tick(void);
// Number of ticks run so far (the application's serial number).
QOR_INTERNAL t_int64 qor_tick_serial(void);

// Non-zero while the stop chord (Command and period) is held.
QOR_INTERNAL short CmdPeriodDown(void);
// Replaces the key-state query (tests hold the chord without a keyboard); null
// restores the platform's.
typedef short (*t_cmdperiod_query)(void);
QOR_INTERNAL void cmdperiod_setquery(t_cmdperiod_query query);

// Shows the formatted text in an alert on the main thread (from other threads
// the alert is deferred there). Without an interface the text goes to the
// console, or to the sink set with ouchstring_setsink.
QOR_INTERNAL void ouchstring(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
typedef void (*t_ouch_sink)(const char* text);
QOR_INTERNAL void ouchstring_setsink(t_ouch_sink sink);

// Start-up status line: does nothing.
QOR_INTERNAL void sysabout_post(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

QOR_END_C
