// Parameters: typed values of objects linked to a host's automation.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// Adds the parameter attributes and methods to a box class whose objects have a
// value ("getvalueof" and "setvalueof"); the caller then sets the parameter flag.
QOR_API t_errorcode class_parameter_init(t_class* c);

QOR_END_C
