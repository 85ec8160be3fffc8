// Placeholder boxes: what stands in for an object or an interface box whose
// class cannot be made, keeping its dictionary and its cords.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"

QOR_BEGIN_C

QOR_INTERNAL void jbogus_initclass(void);
QOR_API t_object* jbogus_new(void);
// The inlet (outlet) n of a placeholder's object, made when it does not exist yet.
QOR_API void* jbogus_makeinlet(t_jbox* b, long n);
QOR_API void* jbogus_makeoutlet(t_jbox* b, long n);
// The dictionary a placeholder interface box was made from (its "#P" left out).
QOR_API struct dictionary* juibogus_getdictionary(t_jbox* b);

QOR_END_C
