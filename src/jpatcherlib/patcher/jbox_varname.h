// A box's scripting name.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// The box's "varname" attribute, or null when it has none.
QOR_API t_symbol* jbox_get_varname(t_object* box);

QOR_END_C
