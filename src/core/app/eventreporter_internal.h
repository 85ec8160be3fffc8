// The event reporter: its start-up step.
#pragma once

#include "core/object/internal_linkage.h"

QOR_BEGIN_C
QOR_INTERNAL void eventreporter_init(void);
QOR_END_C
