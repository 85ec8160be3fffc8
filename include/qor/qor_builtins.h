// Calls of the built-in objects that plug-ins may use: error listeners,
// functions run later on an object's scheduler, tasks run repeatedly on the
// main thread, and retired editor calls.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// --- error listeners -------------------------------------------------------------
// A subscribed object receives every posted error as the message "error" with
// the poster's name and a colon, then the error text as atoms. Subscribing
// twice needs two unsubscribes; after error_unsubscribe returns the object is
// never called again (unsubscribe before the object goes away).
QOR_API void error_subscribe(t_object* x);
QOR_API void error_unsubscribe(t_object* x);

// --- scheduled calls ---------------------------------------------------------------
// fn(owner, selector, count, atoms) runs later on the owner's scheduler (the
// defer forms end on the main thread); the atoms are copied. Freeing the owner
// first drops the call. Absolute times are logical times of the owner's
// scheduler; a time already past runs at its next run, never inside the call.
QOR_API void schedule_delay(void* owner, method fn, long delay, t_symbol* s, short argc, t_atom* argv);
QOR_API void schedule_fdelay(void* owner, method fn, t_symbol* s, short argc, t_atom* argv, double delay);
QOR_API void schedule(void* owner, method fn, long time, t_symbol* s, short argc, t_atom* argv);
QOR_API void schedulef(void* owner, method fn, t_symbol* s, short argc, t_atom* argv, double time);
QOR_API void schedule_defer(void* owner, method fn, long delay, t_symbol* s, short argc, t_atom* argv);
QOR_API void schedule_fdefer(void* owner, method fn, t_symbol* s, short argc, t_atom* argv, double delay);

// --- spawned tasks -------------------------------------------------------------------
// fn(owner, arg, count, atoms) runs on the main thread, at once through the
// main-thread queue (at its head with `front`), then again as it answers:
// > 0 after that many ms, 0 at once, < 0 never again. When the task ends (its
// answer, spawn_kill, or its owner freed) finish(spawn, arg, count, atoms)
// runs once. The answer is the task, for spawn_kill.
typedef long (*t_spawn_fn)(void* owner, void* arg, long argc, t_atom* argv);
typedef void (*t_spawn_finish)(void* spawn, void* arg, long argc, t_atom* argv);
QOR_API void* spawn_new(void* owner, method fn, method finish, void* arg, short argc, t_atom* argv, short front);
// Ends the task at its next run (null is allowed).
QOR_API void spawn_kill(void* spawn);

// --- retired editor calls ----------------------------------------------------------
// Each posts "<name>: no longer supported"; ed_new answers null.
QOR_API void* ed_new(t_object* assoc);
QOR_API void ed_vis(void* ed);
QOR_API void ed_settext(void* ed, t_handle text, long len);

QOR_END_C
