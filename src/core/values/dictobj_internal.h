// Dictionary helpers for the dict object (not exported to plug-ins).
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C
// As dictobj_outlet_atoms, with a selector (null or empty: none).
QOR_INTERNAL void dictobj_outlet_anything(void* outlet, t_symbol* sel, long argc, t_atom* argv);
// Non-zero: dictobj_key_parse posts nothing (set by the dict object around its own lookups).
QOR_INTERNAL void dictobj_key_parse_setsilent(long silent);
QOR_END_C
