// The preset box ("preset"): numbered slots holding the messages that bring
// other boxes of its patcher back to a stored state. The record is here so
// that the drawing side (jpatcherlib/drawing/jpreset_draw.cpp) can paint the
// slots; everything else about the box is in jpreset.cpp. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "jpatcherlib/patcher/jbox.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_preset.h"

struct linklist;
struct atomarray;

// One slot: a stored flag and the messages ([L, target, class, selector, args...] ...).
struct t_preobj {
    t_object ob;
    char stored;
    struct atomarray* data;   // owned
};

enum { JPRESET_MAXSLOT = 2048 };

struct t_jpreset {
    t_jbox b;
    char embed;
    char busy;                 // a recall is sending its messages
    char armed;                // a shift-click waits for the release to store
    char showtrack;
    char convertpending;       // slots from the older format name objects by number
    char resolvepending;        // slots from saved data name objects by box id
    t_atom_long current;
    t_atom_long clicked;
    t_atom_long hover;
    struct linklist* slots;    // slot n at index n - 1; owned
    t_symbol* filetypename;
    void* recalledout;         // outlet 1
    void* storedout;           // outlet 3
    void* excludeout;          // outlet 2
    void* includeout;          // outlet 0
    t_int32 spacing;
    t_int32 bubblesize;
    t_int32 margin;
    t_jrgba bgcolor, bordercolor, textcolor, circlecolor, emptycolor;
    t_jrgba stored1, stored2, active1, active2, clicked1, clicked2;
    t_symbol* pattrstorage;
    t_object* storage;         // the object inside the bound storage box
    t_atom_long writeslot;
};

// Slot states for painting: clicked, active (current), stored, empty.
enum { JPRESET_CLICKED = 0, JPRESET_ACTIVE = 1, JPRESET_STORED = 2, JPRESET_EMPTY = 3 };

// The grid of bubbles in a box of the given size.
struct t_jpreset_grid {
    long columns;
    long rows;
    double step;
};

QOR_BEGIN_C

QOR_INTERNAL void jpreset_initclass(void);
QOR_INTERNAL t_class* jpreset_class(void);

QOR_INTERNAL long jpreset_getstate(t_jpreset* x, t_atom_long n);
QOR_INTERNAL t_jpreset_grid jpreset_grid(t_jpreset* x, double width, double height);
// The slot under a point relative to the box (never 0).
QOR_INTERNAL t_atom_long jpreset_slotatpoint(t_jpreset* x, double width, double height, double px, double py);

QOR_INTERNAL void jpreset_store(t_jpreset* x, t_atom_long n);
QOR_INTERNAL void jpreset_execute(t_jpreset* x, t_atom_long n);
QOR_INTERNAL void jpreset_clear(t_jpreset* x, t_atom_long n);
// 1 when slot n exists and is stored.
QOR_INTERNAL long jpreset_isstored(t_jpreset* x, t_atom_long n);
// The atoms of slot n (null and 0 when there is no such slot).
QOR_INTERNAL long jpreset_slotatoms(t_jpreset* x, t_atom_long n, t_atom** atoms);

QOR_END_C
