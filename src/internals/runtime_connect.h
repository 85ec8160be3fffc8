// Connects the layers above the kernel to it: every hook, poll source and
// class step a higher layer gives the kernel is registered here, in one place.
// The start-up order calls it first (before any kernel start-up step), and so
// does the test support; calling it again changes nothing.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

QOR_INTERNAL void runtime_connect(void);

QOR_END_C
