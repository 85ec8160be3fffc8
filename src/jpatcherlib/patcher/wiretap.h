// Watchpoints: one per patch cord that asks for one, numbered 1 to 1000, and
// the ring of recent atoms each keeps. A watchpoint sits on the cord's
// connection (outlet to inlet) as its monitor: with the watch flag (1) it
// records every message through the connection, with the break flag (2) the
// message debugger stops before the delivery; both only while message tracing
// is on. The cord owns its watchpoint and frees it.
//
// Threads: made, changed and freed on the main thread. "monitor" arrives on
// the thread that runs the outlet; tracing keeps scheduler sends on the main
// thread, so recording from another thread is the rare case and is not locked.
//
// Invariants: an id is 1 to 1000, or 0 when none was free; the id table marks
// exactly the ids of living watchpoints; the list holds every living
// watchpoint, sorted by id, and never frees one.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_inletoutlet.h"
#include "qor/qor_jpatcher.h"

struct linklist;

// A ring of atoms that overwrites its oldest atom once full.
typedef struct history {
    t_object ob;
    long size;
    long start;
    long count;
    t_atom* atoms;
} t_history;

typedef struct wiretap {
    t_object ob;
    t_symbol* senderclass;   // class name of the sender, the empty symbol when none
    t_jpatcher* patcher;
    t_object* sender;
    t_object* receiver;
    t_jpatchline* cord;
    t_outlet* outlet;
    long id;
    long lastcount;
    t_atom* lastmessage;     // owned
    void* inlet;
    long msgcount;
    t_history* history;
    long historyon;
    t_int32 flags;
    t_symbol* regname;       // its unique name in "nobox": deferred actions find it again by it
} t_wiretap;

enum { WIRETAP_WATCH = 1, WIRETAP_BREAK = 2, WIRETAP_MAXID = 1000, HISTORY_DEFAULTSIZE = 2048 };

// What the Watchpoints window hands down at its start-up: a row for a new
// watchpoint and a redraw of every row. Both may be null.
typedef struct wiretap_viewhooks {
    void (*added)(t_wiretap* wt);
    void (*redrawrows)(void);
} t_wiretap_viewhooks;

QOR_BEGIN_C

QOR_INTERNAL void wiretap_initclass(void);
QOR_INTERNAL t_wiretap* wiretap_new(t_outlet* outlet, t_object* sender, t_object* receiver, void* inlet,
                                    t_jpatcher* patcher, t_jpatchline* cord, long wantedid, t_int32 flags);
// Takes the monitor off the connection (before the cord frees the watchpoint).
QOR_INTERNAL void wiretap_remove(t_wiretap* wt);
// Moves the watchpoint onto a new connection of its cord (the cord was
// plugged in again after its box changed) and monitors it with its flags.
QOR_INTERNAL void wiretap_rebind(t_wiretap* wt, t_outlet* outlet, void* inlet, t_object* sender, t_object* receiver);
QOR_INTERNAL void wiretap_setflags(t_wiretap* wt, t_int32 flags);
QOR_INTERNAL long wiretap_count(void);
// Redraws every watchpoint's cord and every row of the Watchpoints window.
QOR_INTERNAL void wiretap_redraw(void);
QOR_INTERNAL long wiretap_get_id(t_object* wt);
QOR_INTERNAL long wiretap_get_flags(t_object* wt);
QOR_INTERNAL t_errorcode wiretap_set_flags(t_object* wt, long flags);
// The living watchpoints in id order (the list is the module's; never free it).
QOR_INTERNAL struct linklist* wiretap_list(void);
// Whether wt is a living watchpoint (a deferred action checks before it acts).
QOR_INTERNAL long wiretap_islive(t_wiretap* wt);
// The living watchpoint registered under this name, or null.
QOR_INTERNAL t_wiretap* wiretap_findbyname(t_symbol* name);
// The living watchpoint with this id, or null.
QOR_INTERNAL t_wiretap* wiretap_findbyid(long id);
QOR_INTERNAL void wiretap_setviewhooks(const t_wiretap_viewhooks* hooks);
// Sets the message count to 0 / switches the history on or off.
QOR_INTERNAL void wiretap_resetcount(t_wiretap* wt);
QOR_INTERNAL void wiretap_sethistoryon(t_wiretap* wt, long on);

// The ring. A size of 0 or less takes 2048 atoms.
QOR_INTERNAL t_history* history_new(long size);
QOR_INTERNAL void history_appendatom(t_history* h, const t_atom* a);
// The atom at logical index (0 the oldest); -1 out of range.
QOR_INTERNAL t_errorcode history_getatom(t_history* h, long index, t_atom* a);
QOR_INTERNAL void history_clear(t_history* h);
// Up to n atoms (3 when 0, at most 16) before the newest, newest first, as
// text cut to size; empty with fewer than 2 atoms.
QOR_INTERNAL void history_textrecent(t_history* h, long n, long size, char* text);
// The n oldest-first atoms as text; *text allocated when *size is 0 (the
// caller frees it with sysmem_freeptr).
QOR_INTERNAL t_errorcode history_totext_count(t_history* h, long n, long flags, long* size, char** text);

QOR_END_C
