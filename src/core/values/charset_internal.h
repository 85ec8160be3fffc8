// Character-set conversion: the start-up step of the program itself.
#pragma once

#include "core/object/internal_linkage.h"

QOR_BEGIN_C
// Start-up step (after the object layer): the encoding symbols and the class.
QOR_INTERNAL void charset_init(void);
QOR_END_C
