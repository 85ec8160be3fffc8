// jpatcherlib/windows/filepreferences.h: the file preferences window: a
// locked patcher holding one "fpviewer" box whose data view lists numbered
// search-path slots (number, name, folder, subfolders) to add, edit, remove,
// list and reveal. It edits the global search path's preference slots, or
// the slots of an owner object that answers the "pathslot_..." messages.
// Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Registers "fpviewer" and "filepreferences" (once).
QOR_INTERNAL void filepreferences_initclasses(void);
// Shows the global window (made when missing).
QOR_INTERNAL void filepreferences_show(void);
QOR_INTERNAL void filepreferences_doshow(t_object* x);
// Updates the rows of the global window when it is open.
QOR_INTERNAL void filepreferences_update(void);
// A window object for an owner (null: the global search path).
QOR_INTERNAL t_object* filepreferences_new(t_object* owner);
// The global instance (null before the first show), its patcher and its data view.
QOR_INTERNAL t_object* filepreferences_getglobal(void);
QOR_INTERNAL t_object* filepreferences_getpatcher(t_object* x);
QOR_INTERNAL t_object* filepreferences_getdataview(t_object* x);

QOR_END_C
