// The modifier keys held now, for the kernel and the built-in objects. The
// kernel has no keyboard: the application installs a query of the toolkit's
// key state when it has a display; without one no key is ever held.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Answers the modifier keys held now, as the program's modifier bits
// (1 command, 2 shift, 4 control, 8 option). Any thread may call it.
typedef long (*t_modifiers_query)(void);
// Installs the query; null restores "no key held".
QOR_INTERNAL void keystate_setquery(t_modifiers_query query);

QOR_END_C
