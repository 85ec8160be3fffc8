// Patch cords: the cord record and what the patcher asks of its cords.
#pragma once

#include "core/internal_linkage.h"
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
    t_atom_long wiretapflags;
    t_atom_long wiretapid;
    t_object* wiretap;
    double* trail;               // count, capacity, then capacity (x, y) pairs
    void* path;
    double pathcurvature;
    t_atom_long pathcurved;
    t_rect bounds;
    void* paintmethod;
    void* routestate;
    t_jrgba color;
    char disabled;
    char connected;
    char straightstart;
    char straightend;
    char hidden;
    char pulsating;
    char customcolor;
    char probing;
    char editactive;
    double straightthresh;
    t_symbol* defpaintmethod;
    char orphaned;               // its box went away off the main thread: never touch the connection again
    char linked;                 // in the patcher's cord list and announced
    char mark;                   // temporary mark of set operations
};

QOR_BEGIN_C

QOR_INTERNAL void jpatchline_initclass(void);
QOR_INTERNAL t_class* jpatchline_class(void);
// Re-reads numbers, re-sorts the outlet when the box is the destination (or
// the destination is marked, with mark != 0), straightens and announces.
QOR_INTERNAL void jpatchline_updateifconnected(t_jpatchline* l, t_jbox* box, t_atom_long mark);
// Marks the cord so that freeing it never touches its (gone) connection.
QOR_INTERNAL void jpatchline_orphan(t_jpatchline* l, t_jbox* gone);

QOR_END_C
