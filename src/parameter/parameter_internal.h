// The parameter system: its start-up, release and the companion of new
// instances, for the program itself (not exported to plug-ins).
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C
// Gives a new instance of a parameter class its parameter companion.
QOR_INTERNAL t_errorcode object_parameter_alloc(t_object* x);
// The parameter system's start-up (object layer) and its release at quit.
QOR_INTERNAL void parameter_init(void);
QOR_INTERNAL t_errorcode parameter_free(void);
QOR_END_C
