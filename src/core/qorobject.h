// The qor object: the global receiver bound to the symbol "qor". Least form for
// the start-up: the attributes "eventinterval" (ms between kernel ticks, 2 by
// default) and "quitting", the console mirror switch and the quit request.
// Main thread.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// Start-up step: defines the class and makes the one instance bound to "qor".
QOR_INTERNAL void m_obj_init(void);
// The instance, or null before m_obj_init.
QOR_INTERNAL t_object* qor_object(void);

QOR_END_C
