// The editing controller of a patcher: what plug-ins may call directly. Every
// other edit reaches the controller as a message (jpatcher_get_controller).
// Main thread only.
#pragma once

#include "qor/qor_types.h"
#include "qor/qor_jpatcher.h"

QOR_BEGIN_C

struct dictionary;

// Makes one box from a box dictionary (the inner one, without "box") as one
// undoable step; takes the dictionary over and frees it. The new box or null.
QOR_API t_object* jpatchercontroller_createobject(t_object* c, struct dictionary* box, long flags);
// The view the next edits are made for (null clears it).
QOR_API void jpatchercontroller_setpatcherview(t_object* c, t_object* view);
// Pastes the patcher file of that name at (x, y) of the patcher; null.
QOR_API void* jpatchercontroller_pastefileat(t_object* c, t_symbol* filename, t_symbol* unused, double x, double y);
// Pastes the file into each subpatcher of the object; null.
QOR_API void* jpatchercontroller_pastefileintoobject(t_object* c, t_object* o, t_symbol* filename, void* unused);
// Connects two boxes without recording anything; null.
QOR_API void* jpatchercontroller_connectobjects(t_object* c, t_object* box1, long outlet, t_object* box2, long inlet);

QOR_END_C
