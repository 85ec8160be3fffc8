// Patch cords: the cord record and what the patcher asks of its cords.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_inletoutlet.h"
#include "qor/qor_jpatcher.h"

struct _jpatchline {
    t_object l_ob;
    t_jpatcher* patcher;
    t_jbox* box1;
    t_atom_long outletnum;
    t_jbox* box2;
    t_atom_long inletnum;
    t_outlet* outlet;
    void* inlet;                 // inlet record, or the receiving object for its first inlet
    double* trail;               // count, capacity, then capacity (x, y) pairs; null until the first midpoint
    void* path;                  // the drawing's cached path record, with what it was built from (and the bounds)
    void* paintmethod;
    double straightthresh;
    t_symbol* defpaintmethod;
    // the one-byte fields together, so that the record needs no padding between them
    char disabled;
    char connected;
    char straightstart;
    char straightend;
    char hidden;
    char pulsating;
    char customcolor;            // the colour (jpatchline_colour) is not the patcher's cord colour
    char probing;
    char editactive;
    char orphaned;               // its box went away off the main thread: never touch the connection again
    char linked;                 // in the patcher's cord list and announced
    char mark;                   // temporary mark of set operations
};
// A cord's record fills a 144-byte block (the cache hands blocks out in steps
// of 16); its colour is kept beside it (jpatchline_colour), its bounds with
// its drawing's path.
static_assert(sizeof(t_jpatchline) <= 144, "a field added to the cord record costs every cord 16 bytes");

QOR_BEGIN_C

QOR_INTERNAL void jpatchline_initclass(void);
// The cord's colour (its "color" attribute): the patcher's cord colour when
// the cord was made, unless set since.
QOR_INTERNAL t_jrgba jpatchline_colour(t_jpatchline* l);
QOR_INTERNAL t_class* jpatchline_class(void);
// Re-reads numbers, re-sorts the outlet when the box is the destination (or
// the destination is marked, with mark != 0), straightens and announces.
QOR_INTERNAL void jpatchline_updateifconnected(t_jpatchline* l, t_jbox* box, t_atom_long mark);
// Marks the cord so that freeing it never touches its (gone) connection.
QOR_INTERNAL void jpatchline_orphan(t_jpatchline* l, t_jbox* gone);
// The number of orphaned cords not yet freed, in all patchers.
QOR_INTERNAL long jpatchline_orphans_pending(void);

// What the drawing layer keeps in a cord: the cached path, which it alone can
// destroy, and the paint method, which it chooses by the cord's type. The
// drawing layer fills these once at its start-up; without it a cord has no
// path and no paint method.
typedef struct jpatchline_drawhooks {
    void (*path_destroy)(void* path);
    void (*choose_paintmethod)(t_jpatchline* l);
} t_jpatchline_drawhooks;
QOR_INTERNAL void jpatchline_setdrawhooks(const t_jpatchline_drawhooks* hooks);
// Destroys the cached path (rebuilt on demand).
QOR_INTERNAL void jpatchline_droppath(t_jpatchline* l);
// The type of data the cord carries: the type of the outlet its outlet stands
// for (outlet_gets2), else its inlet's; null when untyped.
QOR_INTERNAL t_symbol* jpatchline_gettype(t_jpatchline* l);
// Whether any source the cord's outlet stands for carries `type` (the inlet's
// type for a cord without an outlet).
QOR_INTERNAL long jpatchline_istype(t_jpatchline* l, t_symbol* type);
// The type of the outlet `x` stands for: through its chain to a subpatcher
// box's inlet, the first outlet connected there, and so on; sets the source
// object and the outlet's position. Null (and no source) when a chain leads to
// no outlet. The _nth form skips the first `skip` entries of each chain list,
// and yields nothing for skip > 0 on an outlet that is not chained.
QOR_INTERNAL t_symbol* outlet_gets2(t_outlet* x, t_object** src, long* ordinal);
QOR_INTERNAL t_symbol* outlet_gets2_nth(t_outlet* x, long skip, t_object** src, long* ordinal);
// The midpoints as count (x, y) pairs; null when there are none.
QOR_INTERNAL const double* jpatchline_midpoints(t_jpatchline* l, long* count);
// Adds "route", "lineup" and "movementcost" to the cord class (jpatchline_route.cpp).
QOR_INTERNAL void jpatchline_route_addmethods(t_class* c);
// Adds "startprobe", "getprobevalue" and "endprobe" (jpatchline_probe.cpp).
QOR_INTERNAL void jpatchline_probe_addmethods(t_class* c);
// Ends a running probe (the source hears its "endprobe"); a freed cord ends
// its own, since views hear of the freeing only later.
QOR_INTERNAL void jpatchline_probe_end(t_jpatchline* l);

// The cord's watchpoint (jpatchline_wiretap.cpp): "wiretap_info", "addwiretap",
// "removewiretap", "disablewiretap" and the watchpoint's "notify". Adding with
// the cord unconnected only remembers the id and flags.
QOR_INTERNAL void jpatchline_wiretap_addmethods(t_class* c);
QOR_INTERNAL void jpatchline_addwiretap(t_jpatchline* l, t_atom_long id, t_atom_long flags);
QOR_INTERNAL void jpatchline_removewiretap(t_jpatchline* l);
QOR_INTERNAL void jpatchline_wiretap_plugged(t_jpatchline* l);
QOR_INTERNAL void jpatchline_wiretap_unplugging(t_jpatchline* l);
// The cord's watchpoint object while it has one, else null.
QOR_INTERNAL t_object* jpatchline_getwiretap(t_jpatchline* l);
QOR_INTERNAL void jpatchline_wiretap_free(t_jpatchline* l);
// "watchpoint_id" and "watchpoint_flags" of a cord dictionary, read when both are there.
QOR_INTERNAL void jpatchline_wiretap_read(t_jpatchline* l, struct dictionary* d);
QOR_INTERNAL void jpatchline_wiretap_write(t_jpatchline* l, struct dictionary* d);

QOR_END_C
