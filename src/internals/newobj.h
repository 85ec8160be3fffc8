// The legacy creator and the last object it made live in the kernel; see
// core/newobject_state.h.
#pragma once

#include "core/object/newobject_state.h"
