// Parameter settings by info code, change notices to the owner, and the
// parameter path.
#pragma once

#include "parameter/param_object.h"

QOR_BEGIN_C
// The box holding a patcher, or its association's box (*flag 1 then).
QOR_INTERNAL t_object* parameter_jpatcher_get_box(t_object* patcher, long* flag);
// The owner's box ids from the top-level patcher down, joined by "::".
QOR_INTERNAL t_symbol* object_parameter_path(t_object* owner);
// The attribute symbol of an info code (the empty symbol for 19 and codes
// outside 0..37; "devicestatechanged" for 35).
QOR_INTERNAL t_symbol* object_parameter_type2symbol(long code);
QOR_END_C
