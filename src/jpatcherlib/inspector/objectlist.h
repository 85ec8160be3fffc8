// The set of objects an inspector works on ("objectlist"): the boxes selected
// in a patcher, the objects those boxes hold, or one object. The list keeps
// the order it was given and never owns its objects. Questions about one
// attribute are asked of all objects at once; changes are carried out on each
// of them. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

struct dictionary;
struct linklist;

typedef struct t_objectlist {
    t_object ob;
    long count;
    t_object** objects;   // owned array (not the objects); null when count is 0
} t_objectlist;

QOR_BEGIN_C

// Defines the class (once); it is not registered in a namespace.
QOR_INTERNAL void objectlist_initclass(void);

// Making: count entries copied from objects (or null entries when objects is null).
QOR_INTERNAL t_objectlist* objectlist_new(long count, t_object** objects);
// From atoms: each atom's object (flag 0) or each atom's long read as an
// object address (flag 1).
QOR_INTERNAL t_objectlist* objectlist_new_fromatoms(long count, t_atom* atoms, long flag);
// The objects the boxes of a list hold.
QOR_INTERNAL t_objectlist* objectlist_fromboxobjectlist(t_objectlist* boxes);

// Comparisons; a missing list compares as different.
QOR_INTERNAL long objectlist_same(t_objectlist* a, t_objectlist* b);
QOR_INTERNAL long objectlist_atom_sameobjects(t_objectlist* x, long count, t_atom* atoms);
QOR_INTERNAL long objectlist_matchlist(t_objectlist* x, long count, t_object** objects);
QOR_INTERNAL long objectlist_sameclass(t_objectlist* x);
QOR_INTERNAL t_symbol* objectlist_classname(t_objectlist* x);
QOR_INTERNAL t_symbol* objectlist_objectname(t_objectlist* x);

// The name an inspector shows for one object (its "helpname" or its class name).
QOR_INTERNAL t_symbol* jinspector_objectname(t_object* o);
// Whether an object's attribute may be shown by an inspector.
QOR_INTERNAL long object_attr_inspectable(t_object* o, t_symbol* attrname);
// The patcher an object sits in (a patcher answers itself); null outside patchers.
QOR_INTERNAL t_object* objectlist_patcherof(t_object* o);

// Questions about one attribute over every object (0 for an empty list).
QOR_INTERNAL long objectlist_attr_allbasic(t_objectlist* x, t_symbol* attrname);
QOR_INTERNAL long objectlist_attr_alljboxattr(t_objectlist* x, t_symbol* attrname);
QOR_INTERNAL long objectlist_attr_allsaveable(t_objectlist* x, t_symbol* attrname);
QOR_INTERNAL long objectlist_attr_anyfrozen(t_objectlist* x, t_symbol* attrname);
QOR_INTERNAL long objectlist_attr_anyfrozen_deviating(t_objectlist* x, t_symbol* attrname);
QOR_INTERNAL long objectlist_attr_hasnameddefault_deviating(t_objectlist* x, t_symbol* attrname);
// The first object's "enumenabled" atoms (new memory, the caller frees them).
QOR_INTERNAL t_errorcode objectlist_attr_getenumenabled(t_objectlist* x, t_symbol* attrname, long* ac, t_atom** av);
// 1 when the object's frozen value equals its current value.
QOR_INTERNAL long frozen_comparevalue(t_object* o, t_symbol* attrname);

// Attribute names shown for the listed objects. The array and its count are
// new (free the array with sysmem_freeptr); none gives count 0 and null.
QOR_INTERNAL void objectlist_getcommonobjattributes(t_objectlist* x, long* count, t_symbol*** names);
QOR_INTERNAL void objectlist_getcommonboxattributes(t_objectlist* x, long* count, t_symbol*** names);

// Changes.
QOR_INTERNAL void objectlist_attr_setvalueof(t_objectlist* x, t_symbol* attrname, long ac, t_atom* av);
QOR_INTERNAL t_errorcode objectlist_setattr(t_objectlist* x, t_symbol* attrname, t_object* controller, long ac,
                                            t_atom* av);
QOR_INTERNAL void objectlist_apply(t_objectlist* x, t_symbol* attrname, struct dictionary* d);
QOR_INTERNAL t_object* objectlist_addattr(t_objectlist* x, t_symbol* attrname, t_symbol* type, long flags, long ac,
                                          t_atom* av);
QOR_INTERNAL void objectlist_deleteattr(t_objectlist* x, t_symbol* attrname);
QOR_INTERNAL void objectlist_freeze(t_objectlist* x, t_symbol* attrname, long on);
QOR_INTERNAL void objectlist_attr_setunits(t_objectlist* x, t_symbol* attrname, t_symbol* units);
QOR_INTERNAL void objectlist_notify(t_objectlist* x, t_symbol* message, void* data);
QOR_INTERNAL void objectlist_redraw(t_objectlist* x);
// The objects as object atoms in a new array (the caller frees it).
QOR_INTERNAL void objectlist_toatoms(t_objectlist* x, long* ac, t_atom** av);
QOR_INTERNAL void objectlist_attach(t_objectlist* x, t_object* client);
QOR_INTERNAL void objectlist_detach(t_objectlist* x, t_object* client);
// Removes the last occurrence of the object; nothing when it is absent.
QOR_INTERNAL void objectlist_remove(t_objectlist* x, t_object* o);

QOR_END_C
