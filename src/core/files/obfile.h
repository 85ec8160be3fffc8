// The class "obfile": a file driven by messages (open by name, positions,
// reads and writes of bytes, characters, strings, lines and numbers).
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C
// Defines the class (object-model start-up).
QOR_INTERNAL void obfile_init(void);
QOR_END_C
