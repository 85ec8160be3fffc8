// Per-class defaults: the application's defaults object (class "defaults",
// bound to "defs") carries one attribute per class attribute that takes its
// default from the defaults system, named "<class>_<attribute>", whose own
// attribute "value" holds the default.
//
// Main thread: the defaults object is made and changed during start-up and
// class registration.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// The symbol "defaultname"; null until defaults_initclass has run (attributes
// registered earlier are then not tested for it).
extern t_symbol* ps_defaultname;

// The defaults object, made on first use and bound to "defs".
QOR_API t_object* defaults_getinstance(void);
// Makes the defaults object carry "<class>_<attribute>" for a class attribute:
// updates it when it exists, else adds one built from the class's attribute.
QOR_API void defaults_register(t_class* c, t_object* attr);
// 0 and *out set when the defaults object holds a value for the class's key
// ("newex" counts as "newobj"); -1 otherwise.
QOR_API t_errorcode defaults_getatom(t_object* d, t_symbol* classname, t_symbol* key, t_atom* out);

QOR_END_C
