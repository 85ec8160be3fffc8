// The box class "param_tester".
#pragma once

#include "core/object/internal_linkage.h"

QOR_BEGIN_C
QOR_INTERNAL void param_tester_init(void);
QOR_END_C
