// The "querylist" box: the file database's entries in thirteen fixed
// sections, one per named query, with a starts-with and a contains text
// filter. The sections are built once per program run and shared by every
// box; each asks a query kind made by its name, which answers nothing, so
// the sections stay empty until such kinds carry queries. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C
QOR_INTERNAL void querylist_initclass(void);
QOR_END_C
