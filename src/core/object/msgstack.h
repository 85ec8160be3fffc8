// The message stack and debugger. While tracing is on, every send on an
// outlet made on the main thread records what is sent, by whom and to whom on
// the calling thread's message stack (class "msg_stack", entries of class
// "msg_stack_node"), and before each delivery asks the debugger whether to
// stop. A stop waits in a nested event loop run by the application (reached
// through the wait hook) until the user steps, continues or aborts.
//
// The debugger's flags belong to the main thread. While tracing is on, a stop
// waits or an abort unwinds, the debugger raises the send frame's attention
// (outlet_setdebugattention), so that sends take the frame that calls it; the
// fast frame pays nothing more for the debugger than the word it reads anyway.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

struct outlet;
struct dll;

// One entry of a message stack.
typedef struct msg_stack_node {
    t_object ob;
    struct msg_stack_node* below;   // toward the base
    struct msg_stack_node* above;
    t_symbol* selector;
    long argc;                      // at most 256
    t_atom* argv;                   // the entry's own copy
    t_object* sender;               // owner of the sending outlet
    t_object* receiver;             // object of the delivery in progress, or null
    long outletpos;
    long inletpos;                  // always 0
    long watchpoint;                // number of the watchpoint on the highlighted cord, or 0
} t_msg_stack_node;

// The message stack of one thread.
typedef struct msg_stack {
    t_object ob;
    void* thread;
    long clients;        // attached viewers: entries are registered while not 0, notified while above 0
    t_msg_stack_node* base;
    t_msg_stack_node* top;
    void* stats[3];
    void* lock;          // t_systhread_mutex
} t_msg_stack;

// A stop sends "run" to the object bound to "qorapplication" (the
// application's nested event loop) and a step, continue or abort ends it with
// "quit" 0; with nothing bound a stop does not wait. Tests replace the two
// with the wait and wake hooks.
typedef void (*t_msg_debug_waithook)(void);
typedef void (*t_msg_debug_wakehook)(void);
// The millisecond counter of auto-stepping (systime_ms by default).
typedef t_uint32 (*t_msg_debug_clock)(void);

QOR_BEGIN_C

// Start-up step: defines the classes, makes the table of stacks and binds
// "__MSG_STACK_CURRENT__".
QOR_INTERNAL void msg_stack_init(void);
QOR_INTERNAL t_msg_stack* msg_stack_current(void);
QOR_INTERNAL t_msg_stack_node* msg_stack_push(t_msg_stack* x, t_object* receiver, t_symbol* s, long ac,
                                              const t_atom* av);
QOR_INTERNAL void msg_stack_pop(t_msg_stack* x);
QOR_INTERNAL void msg_stack_obliterate(t_msg_stack* x);
QOR_INTERNAL t_msg_stack_node* msg_stack_top(t_msg_stack* x);
QOR_INTERNAL void message_debug_push_outlet(t_msg_stack* x, struct outlet* o, t_symbol* s, long ac,
                                            const t_atom* av);
QOR_INTERNAL void message_debug_outlet_target(t_msg_stack* x, struct outlet* o, struct dll* d);
QOR_INTERNAL void message_debug_pop_outlet(t_msg_stack* x, struct outlet* o);
QOR_INTERNAL void message_debug_abort_pop_check(t_msg_stack* x, struct outlet* o);
QOR_INTERNAL void msg_stack_traceloop(t_msg_stack* x);
QOR_INTERNAL t_object* msg_stack_node_hilite(t_msg_stack_node* n);
QOR_INTERNAL long msg_stack_objectcount(void);
QOR_INTERNAL long msg_stack_contains_object(t_object* x);

// Debugger controls.
QOR_INTERNAL void msg_debug_step(void);
QOR_INTERNAL void msg_debug_continue(void);
QOR_INTERNAL void msg_debug_autocontinue(void);
QOR_INTERNAL void msg_debug_abort(void);
QOR_INTERNAL void msg_debug_pause(void);
QOR_INTERNAL long msg_debug_canstep(void);
QOR_INTERNAL long msg_debug_canpause(void);
QOR_INTERNAL void msg_debug_setautostep(long on);
QOR_INTERNAL void msg_debug_pollautostep(void);
// Non-zero while the debugger waits inside a traced message.
QOR_INTERNAL long msg_debug_intraceloop(void);
QOR_INTERNAL long msg_debug_abortrequested(void);
QOR_INTERNAL long msg_debug_stepping(void);
// Ends an abort (the send depth of the main thread is back to 0).
QOR_INTERNAL void msg_debug_clearabort(void);

// Tracing (the application's switch): turning it on takes an overdrive lock
// with state 0, turning it off releases it.
QOR_INTERNAL void trace_enable(long on);
QOR_INTERNAL long trace_isenabled(void);

// Hooks of tests, in place of the application's "run" and "quit"; null
// restores them.
QOR_INTERNAL void msg_debug_setwaithooks(t_msg_debug_waithook wait, t_msg_debug_wakehook wake);
QOR_INTERNAL void msg_debug_setclock(t_msg_debug_clock clock);
// Tracing holds overdrive off: the scheduler controls of the qor object hand
// their lock and unlock here when they are set up.
typedef void (*t_msg_debug_overdrivelock)(long state);
QOR_INTERNAL void msg_debug_setoverdrivelock(t_msg_debug_overdrivelock lock, t_msg_debug_overdrivelock unlock);
// The auto-step interval in ms (2000).
QOR_INTERNAL t_uint32 msg_debug_autostepinterval(void);

// Makes every send take the slow frame (on) or not (defined with the sends).
QOR_INTERNAL void outlet_setdebugattention(long on);

// Called by the send frame when the attention word is set (outlet_send.cpp).
// Whether this send is traced (tracing on, and the main thread or no
// scheduler thread possible).
QOR_INTERNAL long msg_debug_tracinghere(void);

// The "in trace loop" flag, by the name other parts use.
extern t_uint8 g_msg_debug_intraceloop;

QOR_END_C
