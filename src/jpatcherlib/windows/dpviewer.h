// jpatcherlib/windows/dpviewer.h: the dependency viewer of a patcher: a
// locked patcher window holding one "dpviewer" box whose data view lists the
// patcher's dependency list (Name, Type, Sources), controlled by a
// "dependencies" object. The user declares file and folder dependencies,
// renames and removes declared ones, shows a file in the desktop's file
// manager and undoes and redoes those edits (all through the patcher's
// editing controller). One viewer per patcher, kept in the patcher's
// extension store under "dependencies_editor"; its rectangle and toggles are
// kept there under "dependencies_editor_prefs" when its window closes.
// Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Defines "dependencies", "dpviewer" and "dependencyprefrences" (once).
QOR_INTERNAL void dependencies_initclass(void);
// Opens (or brings back) the viewer of a patcher and updates it; the viewer.
QOR_INTERNAL t_object* dependencies_show(t_object* patcher);
// Rebuilds the rows from the patcher's list as it is now.
QOR_INTERNAL void dependencies_update(t_object* x);
// The viewer's window patcher and data view (null when gone).
QOR_INTERNAL t_object* dependencies_getwindow(t_object* x);
QOR_INTERNAL t_object* dependencies_getdataview(t_object* x);
// Rows shown, and the dependency of row n (counting from 1; null outside).
QOR_INTERNAL long dependencies_getfilteredcount(t_object* x);
QOR_INTERNAL t_object* dependencies_getfilteredindex(t_object* x, long row);
// Gives the patcher view class its "dependencies" command (start-up, as the
// view class is made: before any view exists).
QOR_INTERNAL void dependencies_addviewcommand(void);

// The viewer's window for its patcher (rect: x, y, width, height; null: the
// default 200 100 585 380), made once: the window, or null when the viewer
// has no patcher or the window could not be made.
QOR_INTERNAL t_object* dependencies_makepatcher(t_object* x, const double* rect);
// "updatecommand": whether the command is enabled now; *flag becomes 1.
QOR_INTERNAL long dependencies_updatecommand(t_object* x, t_symbol* command, long* flag);
// The commands "addfiledependency", "addfolderdependency" and
// "removedependency" (the declared dependency of the first selected row),
// through the patcher's editing controller; then the rows are updated. A
// generic error for an object that is no dependency viewer.
QOR_INTERNAL t_errorcode dependencies_addfile(t_object* x, t_symbol* s, long argc, t_atom* argv, t_atom* rv);
QOR_INTERNAL t_errorcode dependencies_addfolder(t_object* x, t_symbol* s, long argc, t_atom* argv, t_atom* rv);
QOR_INTERNAL t_errorcode dependencies_remove(t_object* x, t_symbol* s, long argc, t_atom* argv, t_atom* rv);
// Removes the declaration shown in row n (from 1): 0, or -1 when the row
// shows no declared dependency. The rows are not updated.
QOR_INTERNAL long dependencies_removefilteredindex(t_object* x, long row);
// Enablers: "removedependency" while the selected row is a declared
// dependency; the commands that are always enabled.
QOR_INTERNAL long dependencies_remove_enable(t_object* x, t_symbol* s);
QOR_INTERNAL long dependencies_always_enable(t_object* x, t_symbol* s);

QOR_END_C
