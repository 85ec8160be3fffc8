// The object box ("newobj"): a box whose text names the object it holds.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"

QOR_BEGIN_C

QOR_INTERNAL void jnewobj_initclass(void);
// 1 when the box text begins with "p" or "patcher".
QOR_API long jnewobj_containspatcher(t_jbox* b);

QOR_END_C
