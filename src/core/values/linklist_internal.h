// Linked lists: the start-up of the class, for the program itself.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C
// Kernel start-up: defines the class "linklist" (obex_init registers it in
// "nobox" once the class namespace exists).
QOR_INTERNAL t_errorcode linklist_initclass(void);
QOR_INTERNAL t_class* linklist_getclass(void);
QOR_END_C
