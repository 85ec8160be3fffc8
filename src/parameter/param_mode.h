// Parameter mode of objects: the saved settings a new object picks up from its
// box, switching parameter mode on and off, the owner's "valueof" attribute
// with its parameter entries, and the "_parameter_*" mirrors for the inspector.
#pragma once

#include "parameter/param_object.h"
#include "qor/qor_dictionary.h"

QOR_BEGIN_C
QOR_INTERNAL t_param_object* object_parameter_lookup(t_object* x, long create);
QOR_INTERNAL t_errorcode object_parameter_enable_get(t_object* x, t_object* attr, long* ac, t_atom** av);
QOR_INTERNAL t_errorcode object_parameter_enable_set(t_object* x, t_object* attr, long ac, t_atom* av);
QOR_INTERNAL void object_parameter_enable(t_object* x, t_param_object* p);
QOR_INTERNAL void object_parameter_add_dummy_attrs(t_object* x);
QOR_INTERNAL void object_parameter_add_dummy_attr(t_object* x, t_object* valueof_attr, t_symbol* name);
QOR_INTERNAL void object_parameter_remove_dummy_attrs(t_object* x);
QOR_INTERNAL t_errorcode object_parameter_dummy_attr_get(t_object* x, t_object* attr, long* ac, t_atom** av);
QOR_INTERNAL t_errorcode object_parameter_dummy_attr_set(t_object* x, t_object* attr, long ac, t_atom* av);
QOR_INTERNAL long object_parameter_is_parameter(t_object* x);
QOR_INTERNAL long object_parameter_isloading(void);
QOR_INTERNAL void object_parameter_anything(t_object* x, t_symbol* s, long ac, t_atom* av);
QOR_INTERNAL t_dictionary* object_parameter_do_dictionary_process(t_object* x, t_dictionary* box);
QOR_END_C
