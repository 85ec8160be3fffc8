// The class "obfile": a file driven by messages (open by name, positions,
// reads and writes of bytes, characters, strings, lines and numbers).
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C
// Defines the class (object-model start-up).
QOR_INTERNAL void obfile_init(void);
// The object's type list as four-char types (the empty symbol is 'TEXT',
// shorter names are padded with spaces): writes at most max of them and
// answers how many were written, or -1 when x is no "obfile".
QOR_INTERNAL long obfile_typelistconvert(t_object* x, t_fourcc* types, long max);
QOR_END_C
