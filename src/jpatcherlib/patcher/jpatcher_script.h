// Scripting a patcher: the "script" message that makes, names, wires, moves
// and deletes boxes by their scripting names at run time. Every "script"
// message runs as one transaction of the patcher's editing controller, so
// what it changes is one undo step. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"

QOR_BEGIN_C

// True when there are at least `required` atoms and each of the first
// `required` has exactly the atom type given for it (1 integer, 2 float,
// 3 symbol) in the variadic list. Posts nothing.
QOR_INTERNAL long jpatcher_script_validate_args(long argc, t_atom* argv, long required, ...);
// "script" [ "hidden" ] subcommand arguments...
QOR_INTERNAL void jpatcher_script(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);

QOR_END_C
