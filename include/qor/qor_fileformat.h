// File kinds: four-char type lists by kind and the suffixes registered for them.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// A four-char file type ('iLaX', 'JSON' ...).
typedef t_uint32 t_fourcc;

#define TYPELIST_PATCHERS 1     // patcher, document and project kinds (8 types)
#define TYPELIST_EXTERNALS 2    // plug-in bundle kinds (2 types)
#define TYPELIST_COLLECTIVES 4  // the collective kind (1 type)
#define TYPELIST_MAX 11         // room for every kind

// Fills `types` (room for TYPELIST_MAX) by flag bits, bundles first, then
// patchers, then collectives; answers the count, also stored through `count`.
QOR_API short typelist_make(t_fourcc* types, long flags, short* count);
// True when the type is listed, and always when the count is 0 or less.
QOR_API short typelist_included(t_fourcc type, t_fourcc* types, short count);

// Cuts from the name, in place, a suffix registered for one of the types.
// Suffixes of help kinds (nosub) are kept.
QOR_API void fileformat_stripsuffix(char* name, t_fourcc* types, short count);

QOR_END_C
