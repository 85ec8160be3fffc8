// The application's main-thread kernel tick and the few application-object
// services the kernel reads: key state of the stop chord, alerts, the
// overdrive lock flags. The application object itself comes later and calls
// qor_tick from its event timer.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"
#include "core/object/alerts.h"
#include "core/object/globals.h"

QOR_BEGIN_C

// One main-thread tick: the queue, the system queue, the small-block heap
// poll, the main-thread scheduler and, with overdrive off, the global poll.
// A tick still running is not entered again. The very first call also runs
// the first-tick hook (the menu bar is built there), even inside a tick.
QOR_INTERNAL void qor_tick(void);
// serialno(): see qor/qor_application.h.
QOR_INTERNAL t_int64 qor_tick_serial(void);
// Non-zero while a tick body runs.
QOR_INTERNAL long qor_intick(void);
// After a tick: how long the next may wait, in ms (0: tick again soon; at
// most `longest`). While it waits, work queued for it calls the hook given
// to qor_settickwakehook once, from the queueing thread (see sched_ticksleep).
QOR_INTERNAL double qor_tick_sleep(double longest);
QOR_INTERNAL void qor_settickwakehook(void (*hook)(void));

// Runs once, on the first tick, before its re-entry guard: the window layer
// builds the menu bar and refreshes the font panel here. Main thread.
typedef void (*t_firsttick_hook)(void);
QOR_INTERNAL void qor_setfirsttickhook(t_firsttick_hook hook);

// Key entry from the views (qor_unicodekeydown, qor_unicodekeyup: see
// qor/qor_application.h) calls the function bound to "##keylistener##" (or
// "##keyuplistener##") with (character, rawcode, modifiers, keycode) and
// ignores its answer; then it feeds the key boxes through their feeder and
// answers what the feeder answers: 1 when the boxes' shared outlets exist,
// else 0 (also when no feeder is set).
typedef long (*t_key_feeder)(long character, long rawcode, long modifiers, long keycode);
// The key boxes set their feeders (up 0: "key", 1: "keyup") when their classes
// are defined; null removes one.
QOR_INTERNAL void qor_setkeyfeeder(long up, t_key_feeder feeder);
// The program's modifier bits as the classic modifier word.
QOR_INTERNAL long qor_classicmodifiers(long modifiers);

// The stop chord's key state (CmdPeriodDown, cmdperiod_setquery) and the
// overdrive lock flags are in core/globals.h.

// Start-up status line: does nothing.
QOR_INTERNAL void sysabout_post(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

QOR_END_C
