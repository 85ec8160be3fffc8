// The debug-counter object (see qordebug.cpp): counters other classes pass by
// name, kept only while the object exists and its "enabledebug" is on.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Defines the class "qordebug" (registered in "nobox") on first use and makes
// its one instance, bound to "qordebug" and registered under a unique name.
QOR_INTERNAL t_object* qordebug_new(void);
// The instance, made when there is none; null while the class does not exist.
QOR_INTERNAL t_object* qordebug_makeinstance(void);
// The instance's "enabledebug"; 0 without an instance.
QOR_INTERNAL long qordebug_isenabled(void);
// Sets the counter (an "atom" attribute added when missing) to the atoms:
// -1 when there is no class or the instance is off.
QOR_INTERNAL t_errorcode qordebug_setatoms(t_symbol* name, long ac, t_atom* av);
// The same from text or a format and values: 0 when there is no class or the
// instance is off.
QOR_INTERNAL t_errorcode qordebug_setparse(t_symbol* name, const char* text);
QOR_INTERNAL t_errorcode qordebug_setformat(t_symbol* name, const char* fmt, ...);

QOR_END_C
