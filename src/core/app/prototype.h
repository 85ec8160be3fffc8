// Object prototypes: saved box settings per class, gathered at start-up from
// the "object-prototypes" folders (the named support folder first, then every
// package's). Each subfolder is a class folder named after its class; its
// patcher files are the class's prototypes. Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

struct dictionary;

QOR_BEGIN_C

// Number of prototypes of the class; 0 when it has none.
QOR_INTERNAL long prototype_count(t_symbol* classname);
QOR_INTERNAL long prototype_contains(t_symbol* classname, t_symbol* name);
// The class folder and the prototype names as symbols (*names allocated for
// the caller, freed with sysmem_freeptr); -1 when the class has none.
QOR_INTERNAL long prototype_getlist(t_symbol* classname, short* path, long* count, t_atom** names);
// The class folder; without one, 0 unless create is set: then a folder named
// after the class is made in the first prototype folder (0 when it cannot be).
QOR_INTERNAL short prototype_getpath(t_symbol* classname, long create);
// Looks through the class folder again after a prototype was saved into it.
QOR_INTERNAL void prototype_updatelist(t_symbol* classname);
// Reads a prototype in the dictionary format (".qorproto"). Without a class
// the first class (in table order) that has the name is used. -1 when there
// is no such prototype or it is in the older format (*d set to null);
// otherwise the read's result (0 with *d untouched when the file was found
// in no folder).
QOR_INTERNAL t_errorcode prototype_getdictionary(t_symbol* classname, t_symbol* name, struct dictionary** d);
// Reads a prototype in the older message-text format into a new message
// buffer (*binbuf, the caller frees it); -1 when there is none, else the
// read's result (*binbuf null when the read failed).
QOR_INTERNAL t_errorcode prototype_getbinbuf(t_symbol* classname, t_symbol* name, void** binbuf);
// Gathers the folders again (tests, and a folder that changed).
QOR_INTERNAL void prototype_rescan(void);

QOR_END_C
