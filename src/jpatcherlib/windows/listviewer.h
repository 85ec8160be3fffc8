// jpatcherlib/windows/listviewer.h: what the dependency viewer and the
// conflict viewer share. Each is a controlling object kept in its patcher's
// extension store, owning a small locked window patcher that holds one box
// whose data view fills the window and asks the box for its cells. Here: the
// box class's common part (colours, row height, the data view and its common
// settings, the messages of box life), the window with its box, showing the
// viewer, bringing the data view's rows to a count, and the stored window
// rectangle. Main thread only.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "core/object/class_methods.h"
#include "jpatcherlib/patcher/jbox.h"
#include "qor/qor.h"

namespace qor::listviewer {

// A viewer box: its data view, colours and row height, and the viewer that
// owns it (set by that viewer once the box is made).
struct Box {
    t_jbox b;
    t_object* dv;
    double brgba[4], frgba[4], frgba2[4];
    double rowheight;
    t_object* owner;
};

// The data view's settings both viewers use: the box as client, sized with
// the window (right column too), the box's font and row height, the
// selection colour "frgba2", no dragging, several rows selectable.
void setup_dataview(Box* v);

// A column: name, label, widths, hideable.
t_jcolumn* add_column(t_object* dv, const char* name, const char* label, long width, long min, long max);

// Makes a box of the class from the box's dictionary: the data view made and
// given to `columns` for its own columns. The box, or null.
Box* new_box(t_class* c, long argc, t_atom* argv, void (*columns)(Box*));

// Defines and registers a viewer box class ("box" namespace) with
// the common attributes ("dv", "brgba", "frgba", "frgba2", "rowheight", the
// default "patching_rect") and messages ("notify", "newpatcherview",
// "freepatcherview", "containersizechange"), then the class's own messages.
t_class* define_box(const char* name, method newfn, std::initializer_list<MessageRow> messages);

// The window of a viewer of a patcher: a locked window patcher titled
// "<patcher name> <suffix>" (quoted when it holds a space) of the given
// rectangle and toolbar, holding one box of `boxclass` filling it, attached
// to the viewer. The window (null when it could not be made); the box through
// `box` (null, and "could not make <boxclass>" posted, when it could not be made).
t_object* make_window(t_object* viewer, t_object* patcher, const char* suffix, const char* toolbarid,
                      const char* boxclass, const double rect[4], t_object** box);

// Shows the patcher's viewer kept under `key`, made (class `classname` in
// "nobox", with the patcher as argument) and stored when there is none; the
// window from `window_of` is made visible (a view of its own when there is
// no display) and its first view given the viewer as "owner". The viewer.
t_object* show(t_object* patcher, const char* key, const char* classname, t_object* (*window_of)(t_object*));

// Brings the data view's rows (ids 1..n) from `rowcount` to `count`, redraws
// every remaining row (a row id is a number: it may show another item now)
// and re-sorts.
void sync_rows(t_object* dv, long rowcount, long count);

// The preferences record kept in the patcher under `key` when it is of class
// `classname`, else null.
t_object* stored_prefs(t_object* patcher, const char* key, const char* classname);

// The record under `key`, made from `c` and stored when missing (null when it
// cannot be made); the window's current rectangle is read into `rect` (left
// as given when there is no window or view).
t_object* prefs_for_window(t_object* patcher, const char* key, const char* classname, t_class* c, t_object* window,
                           double rect[4]);

// A viewer's "updatecommand": whether the command is enabled now (out flag 1).
long updatecommand(t_object* viewer, t_symbol* command, long* flag);

// Detaches the viewer from its patcher (whose `key` entry goes), its box and
// its window, and frees the window (the box goes with it). Any may be null.
void release(t_object* viewer, t_object* patcher, t_object* box, t_object* window, const char* key);

// The viewer's window is going: the viewer lets it go, leaves the patcher's
// `key` entry empty and frees itself later (the notice that brought the news
// still walks its clients).
void window_gone(t_object* viewer, t_object* window, t_object* patcher, const char* key);

// The viewer's patcher is going: the viewer lets it go and frees itself later.
void patcher_gone(t_object* viewer, t_object* patcher);

// A command's result: done (1 in `rv` when given).
t_errorcode acted(t_atom* rv);

// The row number a data view row id carries (ids are the rows from 1).
long row_of(void* rowid);

// Shows the file `name` of the folder `path` in the file manager, through a
// workspace object.
void reveal(t_ptr_int path, t_symbol* name);

}  // namespace qor::listviewer
