// The parameters window: every parameter of one top-level patcher in a table,
// one row per parameter record, one column per setting, edited in place. The
// window object ("param_hub_window") owns a locked patcher holding one box
// ("param_hub_windata") whose data view draws the table and asks the box for
// every cell; edits go to the record's attribute that names the column, so
// the record's setters decide what an edit does. The hub's notices keep the
// rows current. Main thread, but for the hub's notices, which may arrive on
// the thread that changed a parameter: those redraw later on the main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

struct _param_hub;
struct _param_object;

QOR_BEGIN_C

// Defines both classes and hands the hub its window opener. Once, at start-up.
QOR_INTERNAL void param_hub_window_initclass(void);
// Opens the hub's window, or brings the open one forward; the window object.
QOR_INTERNAL t_object* param_hub_window_show(struct _param_hub* hub);

// The rectangle the next window opens at (x, y, width, height).
QOR_INTERNAL void param_hub_window_getrect(double rect[4]);
QOR_INTERNAL void param_hub_window_setrect(const double rect[4]);

// For the tests: the window's patcher, its box and the box's data view.
QOR_INTERNAL t_object* param_hub_window_getpatcher(t_object* window);
QOR_INTERNAL t_object* param_hub_window_getbox(t_object* window);
QOR_INTERNAL t_object* param_hub_windata_getdataview(t_object* box);
// Whether a cell is enabled (rows and cells the data view keeps).
QOR_INTERNAL long param_hub_windata_cellenabled(t_object* box, t_symbol* column, struct _param_object* r);
// Runs the notices and redraws that arrived on another thread (also run by
// the box's own queue element).
QOR_INTERNAL void param_hub_windata_refresh(t_object* box);

QOR_END_C
