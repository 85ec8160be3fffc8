// The companion class "param_object" and the top-level patcher's hub:
// creation, loading and naming, copying, left-overs and freeing.
#pragma once

#include "parameter/param_object.h"

QOR_BEGIN_C
// Defines and registers "param_object" in "nobox".
QOR_INTERNAL void param_class_init(void);
QOR_INTERNAL void* param_object_new(t_object* owner);
QOR_INTERNAL void param_object_free(t_param_object* x);
QOR_INTERNAL void param_object_loadfn(t_param_object* x);
QOR_INTERNAL void param_object_copy(t_param_object* from, t_param_object* to);
QOR_INTERNAL void param_object_bogusify(t_param_object* x, t_object* owner);
QOR_INTERNAL long param_object_determine_readonly(t_param_object* x);
QOR_INTERNAL t_symbol* param_object_get_boxpath(t_param_object* x);
QOR_INTERNAL t_object* param_object_toplevelpatcher(t_param_object* x);
QOR_INTERNAL t_symbol* param_object_patcher_to_hashtab_name(t_object* patcher);
QOR_INTERNAL t_errorcode param_object_notify(t_param_object* x, t_symbol* s, t_symbol* msg, void* sender, void* data);
QOR_INTERNAL t_object* object_parameter_get_hub(t_object* x);
QOR_INTERNAL t_errorcode parameter_atom_fix_objects(t_atom* src, t_atom* dst, long freeflag);
// Stores a linear value on the grid and hands its real value to the owner.
QOR_INTERNAL void param_object_parameter_setlval(t_param_object* x, double lval);
// 1 when the companion is stored in its top-level patcher's parameter table.
QOR_INTERNAL long param_object_in_table(t_param_object* x);
// The patcher's hub; with `create`, makes the naming tables and the hub when missing.
QOR_INTERNAL t_object* parameter_get_hub_for_patcher(t_object* patcher, long create);
// The companion an owner keeps under "_parameter", or null.
QOR_INTERNAL t_param_object* companion_of(t_object* owner);
// Display text of a linear value (the owner's "valuetostring" when it has one):
// into a new 256-byte buffer stored through `out` (the caller's), else into the
// record's own buffer.
QOR_INTERNAL const char* param_object_parameter_string_get(t_param_object* x, char** out, double lval);
// Typed text to a real value (the owner's "stringtovalue" when it has one).
QOR_INTERNAL double param_object_parameter_value_get(t_param_object* x, const char* text);
QOR_END_C
