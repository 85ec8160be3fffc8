// Access to named tables: a name bound to an object of class "tabledata"
// holding signed 64-bit entries. Main thread (or the thread that owns the table).
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// 0 and the table's data handle and entry count when the name is bound to a
// "tabledata" object; -1 (outputs untouched) otherwise.
QOR_API short table_get(t_symbol* name, t_int64*** handle, long* size);
// 0 after telling the table that its data changed ("modified"); -1 when the
// name is bound to no table.
QOR_API short table_dirty(t_symbol* name);

QOR_END_C
