// The preset box's painting (see jpreset_draw.cpp).
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_export.h"

QOR_BEGIN_C

// Adds "paint" to the preset box class (made first when it is not yet). Once,
// main thread, when the view classes start.
QOR_INTERNAL void jpreset_draw_init(void);

QOR_END_C
