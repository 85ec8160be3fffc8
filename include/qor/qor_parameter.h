// Parameters: typed values of objects linked to a host's automation.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// Adds the parameter attributes and methods to a box class whose objects have a
// value ("getvalueof" and "setvalueof"); the caller then sets the parameter flag.
QOR_API t_errorcode class_parameter_init(t_class* c);

// Display text of a linear value in the parameter's unit style, into a new
// 256-byte buffer stored through `outstr` (the caller frees it with
// sysmem_freeptr). 0; -1 when the object's "parameter_enable" is 0.
QOR_API t_errorcode object_parameter_string_get(t_object* x, char** outstr, double lval);
// Typed text (a number with an optional unit) to a value in the parameter's
// unit style. 0; -1 when the object's "parameter_enable" is 0.
QOR_API t_errorcode object_parameter_stringtovalue(t_object* x, double* value, const char* str);

QOR_END_C
