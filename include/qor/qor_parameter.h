// Parameters: typed values of objects linked to a host's automation.
#pragma once

#include "qor/qor_types.h"
#include "qor/qor_dictionary.h"

QOR_BEGIN_C

// Adds the parameter attributes and methods to a box class whose objects have a
// value ("getvalueof" and "setvalueof"); the caller then sets the parameter flag.
QOR_API t_errorcode class_parameter_init(t_class* c);

// Prepares a new object's parameter settings from the box it is made from
// (classes that call class_parameter_init themselves call it from their
// constructor); `type` is the parameter type it starts with. 0; -1 without an
// extension store.
QOR_API t_errorcode object_parameter_init(t_object* x, long type);
// Applies a dictionary of attribute settings to the object. 0.
QOR_API t_errorcode object_parameter_dictionary_process(t_object* x, t_dictionary* d);
// Leaves parameter mode's per-object state (from the class's free function). 0.
QOR_API t_errorcode object_parameter_free(t_object* x);
// 1 when the object is in parameter mode and its parameter is loaded.
QOR_API long object_parameter_is_initialized(t_object* x);

// Display text of a linear value in the parameter's unit style, into a new
// 256-byte buffer stored through `outstr` (the caller frees it with
// sysmem_freeptr). 0; -1 when the object's "parameter_enable" is 0.
QOR_API t_errorcode object_parameter_string_get(t_object* x, char** outstr, double lval);
// Typed text (a number with an optional unit) to a value in the parameter's
// unit style. 0; -1 when the object's "parameter_enable" is 0.
QOR_API t_errorcode object_parameter_stringtovalue(t_object* x, double* value, const char* str);

// Values of an object in parameter mode (its owner). Modes of
// object_parameter_value_set: 0 from the normalised value, 1 from the real
// value, 2 read both, 3 and 4 as 0 and 1 without telling the owner. Both
// pointed-to doubles carry the input and receive the value reached.
QOR_API t_errorcode object_parameter_value_set(t_object* x, t_int32 mode, double* normalized, double* real,
                                               t_uint8 blob_notify);
// Source 1: the automation value; 2: nothing written; else the linear value.
// Form 0 normalised, 2 real, else linear. 0 is written without a parameter.
QOR_API t_errorcode object_parameter_value_get(t_object* x, t_int32 source, t_int32 form, double* value);
QOR_API t_errorcode object_parameter_value_getvalueof(t_object* x, long* ac, t_atom** av);
QOR_API t_errorcode object_parameter_value_setvalueof(t_object* x, long ac, t_atom* av, t_uint8 blob_notify);
QOR_API t_errorcode object_parameter_value_setvalueof_nonotify(t_object* x, long ac, t_atom* av,
                                                               t_uint8 blob_notify);
// The owner reports that its own value changed.
QOR_API t_errorcode object_parameter_value_changed(t_object* x, t_uint8 blob_notify);
QOR_API t_errorcode object_parameter_value_changed_nonotify(t_object* x, t_uint8 blob_notify);

QOR_END_C
