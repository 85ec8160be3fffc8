// pvar: a box standing for the box of its own patcher that has a given
// scripting name. The patcher tells its pvars when boxes get or lose names.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

QOR_INTERNAL void pvar_initclass(void);
// Connects when the name is the pvar's and its box is found now.
QOR_INTERNAL void pvar_connectsym(t_object* pvar, t_symbol* name);
// Disconnects when the name is the pvar's.
QOR_INTERNAL void pvar_disconnectsym(t_object* pvar, t_symbol* name);
// Forgets the connection without touching outlets when the name is the pvar's.
QOR_INTERNAL void pvar_clearconnectsym(t_object* pvar, t_symbol* name);

// How a pvar gets the object a box holds; the patcher model's box call by
// default. Tests without boxes hand their own.
typedef t_object* (*t_pvar_boxobject_fn)(t_object* box);
QOR_INTERNAL void pvar_setboxobjectfn(t_pvar_boxobject_fn fn);

QOR_END_C
