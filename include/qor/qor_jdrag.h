// Drags onto patchers and boxes: what plug-ins call while offering drop
// actions ("acceptsdrag") and while performing one. A drag is a kernel object
// of class "jdrag". Main thread only.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

struct dictionary;

// Offers a drop action: the selector sent to the target with (drag, item
// index, view, data) on drop, and its description.
QOR_API void jdrag_add(t_object* drag, t_object* target, t_symbol* selector, const char* description, void* data);
// Makes one box from a box dictionary at the drop point as one undoable step;
// the box or null. Takes the dictionary over.
QOR_API t_object* jdrag_createobject(t_object* drag, t_object* view, struct dictionary* box, long itemindex);
// A message box "selector atoms..." at the drop point; the box or null.
QOR_API t_object* jdrag_createmessage(t_object* drag, t_object* view, t_symbol* selector, long argc, t_atom* argv);
// An object box "classtext argtext" at the drop point; the box or null.
QOR_API t_object* jdrag_createnewobj(t_object* drag, t_object* view, const char* classtext, const char* argtext);
// The next box made is placed above this box.
QOR_API void jdrag_setboxlocation(t_object* drag, t_object* box);
QOR_API void jdrag_getlocation(t_object* drag, double* x, double* y);
QOR_API t_object* jdrag_getobject(t_object* drag, long index);
// The item's name, quoted when it holds white space and quote is set; in one
// shared buffer valid until the next call; empty when there is none.
QOR_API const char* jdrag_getitemstring(t_object* drag, long index, long quote, void* ignored);
// Flags bit 0 clear: every item carries the role; set: any item does.
QOR_API long jdrag_matchdragrole(t_object* drag, t_symbol* role, long flags);
QOR_API void jdrag_box_add(t_object* drag, t_object* box, t_symbol* selector);
QOR_API void jdrag_object_add(t_object* drag, t_object* object, t_symbol* selector);

QOR_END_C
