// Parameter-aware messages: the functions kept for a selector and the default
// handler for "bang" (the others are exported).
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C
// The default handler bound for a selector.
QOR_INTERNAL method class_parameter_get_override_method_for_name(t_symbol* s);
// The functions kept for the selector (else "anything") of the object's class;
// pre and post only with `withprepost`.
QOR_INTERNAL void parameter_get_methods(t_object* x, t_symbol* s, long withprepost, method* real, method* pre,
                                        method* post);
QOR_INTERNAL t_errorcode parameter_default_bang(t_object* x);
QOR_END_C
