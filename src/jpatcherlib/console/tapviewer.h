// The Watchpoints window: a locked patcher holding one table box
// ("tapviewer") whose data view lists every watchpoint (number, action,
// sender, patcher, last value, count, recent history), one row
// ("tapdisplay") per watchpoint, kept by its controller ("tapcontroller").
// Rows follow their watchpoints: redrawn when a message is recorded or the
// flags change, gone when the watchpoint goes. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

struct wiretap;

QOR_BEGIN_C

// Defines the classes, binds "tapcontroller_show" and hands the watchpoints
// their row hooks. Once, at start-up.
QOR_INTERNAL void tapcontroller_initclass(void);
// Shows the window, making it first when needed.
QOR_INTERNAL void tapcontroller_show(void);
// The table box and its data view while the window exists, else null.
QOR_INTERNAL t_object* tapviewer_get(void);
QOR_INTERNAL t_object* tapviewer_dataview(void);
// The row of a watchpoint, or null.
QOR_INTERNAL void* tapviewer_rowfor(struct wiretap* wt);
QOR_INTERNAL long tapviewer_numrows(void);
// The menu of the number cell: item texts (7) and which are enabled.
QOR_INTERNAL long tapviewer_numbermenu(void* row, t_atom* items, char* enabled);
// Chooses an item of the number cell's menu (0 remove, 1 show in patcher,
// 2 reset count, 4 history on or off, 5 clear history, 6 open history) or of
// the action cell's (0 none, 1 watch, 2 break, 3 break/watch).
QOR_INTERNAL void tapviewer_choosenumber(void* row, long item);
QOR_INTERNAL void tapviewer_chooseaction(void* row, long item);
// Frees the window (its patcher, table and rows).
QOR_INTERNAL void tapcontroller_close(void);

QOR_END_C
