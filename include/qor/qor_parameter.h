// Parameters: typed values of objects linked to a host's automation.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// Adds the parameter attributes and methods to a box class whose objects have a
// value ("getvalueof" and "setvalueof"); the caller then sets the parameter flag.
QOR_API t_errorcode class_parameter_init(t_class* c);
// Gives a new instance of a parameter class its parameter companion.
QOR_INTERNAL t_errorcode object_parameter_alloc(t_object* x);

// The parameter system's start-up (object layer) and its release at quit.
QOR_INTERNAL void parameter_init(void);
QOR_INTERNAL t_errorcode parameter_free(void);

QOR_END_C
