// Preset hooks: what an object calls from its "preset" method to add one
// message to the preset slot being stored. Main thread; outside a store they
// do nothing.
#pragma once

#include "qor/qor_export.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// [object, its class name, "int", n] (n as a 32-bit integer).
QOR_API void preset_int(void* x, t_atom_long n);
// [object, its class name, "set", n] (n as a 32-bit integer).
QOR_API void preset_set(void* x, t_atom_long n);
// One atom per format letter: o object, s symbol, l 32-bit integer, f float;
// other letters are skipped. Answers 0.
QOR_API t_errorcode preset_store(const char* fmt, ...);

QOR_END_C
