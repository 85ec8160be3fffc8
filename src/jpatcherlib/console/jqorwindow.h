// The console: the one "jqorwindow" object, its viewer ("qorviewer", the
// client of the data view that shows the rows), the viewer box
// ("qorviewerbox") inside the locked console patcher, and the rows
// ("postrow"). Drained console lines reach the viewer through the kernel's
// console receiver; the console window is the console patcher's view in a
// window titled "Qor". Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jdataview.h"
#include "qor/qor_linklist.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// One console row.
typedef struct _postrow {
    t_object ob;
    t_object* object;   // the poster, or null (also once the poster was freed)
    t_symbol* name;     // shown in the Object column
    char* text;         // owned
    long kind;          // t_postlevel
    long order;         // position in the viewer's rows when it was made
} t_postrow;

// Defines "postrow", "qorviewerbox", "qorviewer" and "jqorwindow" and the
// console's preferences; binds "#object_reveal". A second call does nothing.
QOR_INTERNAL void jqorwindow_initclass(void);
// Requests to bring the console forward (post_shownew) show its window from
// now on: called where there is a display to show it on. Main thread.
QOR_INTERNAL void jqorwindow_listen(void);
// The console, made on first use; making it replays the lines posted so far
// into its rows.
QOR_INTERNAL t_object* jqorwindow_getinstance(void);
// Shows the console window (making the console, its patcher and view first).
QOR_INTERNAL void jqorwindow_show(void);
// A fresh console patcher showing the same rows, and a view of it for the
// holder class (the empty symbol: a view with no window of its own).
QOR_INTERNAL t_object* jqorwindow_makeview(t_symbol* holder);
QOR_INTERNAL t_object* jqorwindow_makeviewforpatcher(t_object* patcher, t_symbol* holder);
// At quit: writes the column widths, hands later lines back to standard
// output and frees the console.
QOR_INTERNAL void jqorwindow_shutdown(void);
// Console font: a non-null name and a size above 0 replace the current ones;
// with the console (x non-null) its data view follows.
QOR_INTERNAL void jqorwindow_setfont(t_object* x, t_symbol* name, double size);

// What the console holds, for the window layer and tests: null when the
// console is not made (or, for the patcher and view, not shown).
QOR_INTERNAL t_object* jqorwindow_getdataview(void);
QOR_INTERNAL t_object* jqorwindow_getviewer(void);
QOR_INTERNAL t_object* jqorwindow_getpatcher(void);
QOR_INTERNAL t_object* jqorwindow_getview(void);
// The console's rows in the order they were made: how many (-1 without a
// console), and one of them (null past the end).
QOR_INTERNAL long jqorwindow_getrowcount(void);
QOR_INTERNAL t_postrow* jqorwindow_getrow(long index);
// The saved window rectangle (x, y, width, height).
QOR_INTERNAL void jqorwindow_getsavedrect(double* r);

// Viewer operations used by the drain (null: the console's viewer).
QOR_INTERNAL t_postrow* qorviewer_addrow(t_object* viewer, t_object* x, t_symbol* name, const char* text, long kind);
// The same with a text the row takes over (from malloc); null when no row was
// made (the text is freed then).
QOR_INTERNAL t_postrow* qorviewer_takerow(t_object* viewer, t_object* x, t_symbol* name, char* text, long kind);
QOR_INTERNAL void qorviewer_appendtorow(t_object* viewer, t_postrow* row, const char* text);
QOR_INTERNAL void qorviewer_flushrows(t_object* viewer, long force);
// Frees every row and starts an empty list; the data view forgets them.
QOR_INTERNAL void qorviewer_clearall(t_object* viewer);
// Removes the rows from the list (freeing them) and from the data view.
QOR_INTERNAL void qorviewer_deleterows(t_object* viewer, long count, void** rows);

// A row's text becomes its old text, a space and the text (a new block; the
// old one is freed): 1, or 0 when nothing was added (no row, no text, out of
// memory: the row keeps its text).
QOR_INTERNAL long postrow_append(t_postrow* row, const char* text);
// Redraws the row in the console's list, when the console has one (the data
// view redraws later, on the main thread).
QOR_INTERNAL void postrow_invalidate(t_postrow* row);

// The name shown in the Object column for an object.
QOR_INTERNAL t_symbol* postrow_refname(t_object* x);

// Bringing objects into view (object_reveal, object_inspect and object_show
// are in qor/qor_jdataview.h): as object_show, without opening anything.
QOR_API void object_show_ifvisible(long count, t_object** objects, t_atom* data);
QOR_API void object_tinge(t_object* view, long count, t_object** objects, t_atom* data);

QOR_END_C
