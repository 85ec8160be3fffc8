// Global symbols and symbol objects: the start-up steps of the program itself.
#pragma once

#include "core/object/internal_linkage.h"

QOR_BEGIN_C
QOR_INTERNAL void globalsymbol_initclass(void);
QOR_INTERNAL void symobject_initclass(void);
QOR_END_C
