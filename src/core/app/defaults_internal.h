// Defaults: the calls the object model, the dictionary fill and the patcher
// model make (see qor/qor_defaults.h for the older declarations). Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_geometry.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// The record passed with the notice "defaultvaluechanged".
typedef struct _defaultchange {
    t_object* defaults;
    long oldcount;
    t_atom* oldatoms;
    t_symbol* attrname;
    t_symbol* classname;
    long newcount;
    t_atom* newatoms;
    t_symbol* name;
} t_defaultchange;

// A default (not yet added to any object): named "<class>_<attribute>".
QOR_INTERNAL t_object* defaults_define(t_class* c, t_symbol* attrname, const char* label, t_symbol* style,
                                       t_symbol* category, long enumc, t_atom* enumv, t_atom* def);
// The default that applies to an object's attribute: its own defaults object,
// its patcher's, then the global one; 0, or -1 when none has it.
QOR_INTERNAL t_errorcode defaults_attr_getvalueof(t_object* x, t_symbol* attrname, long* ac, t_atom** av,
                                                  char* allocated);
QOR_INTERNAL long defaults_comparevalue(t_object* x, t_symbol* attrname);
QOR_INTERNAL long defaults_comparecolor(t_object* x, t_symbol* attrname, const t_jrgba* color);
// Sets the box's attribute to the new value when it still holds the old one.
QOR_INTERNAL void defaults_setdefaultvalue(t_object* box, const t_defaultchange* change);
// 1 when a default of the global instance changed since start-up.
QOR_INTERNAL long defaults_isdirty(void);
// The name of the store's attribute that defaults_getatom reads for the key
// of the class ("newex" reads "newobj"'s).
QOR_INTERNAL t_symbol* defaults_entryname(t_symbol* classname, t_symbol* key);

// Start-up: sets ps_defaultname and defines the class "defaults".
QOR_INTERNAL t_errorcode defaults_initclass(void);

QOR_END_C
