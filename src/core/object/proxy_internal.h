// Proxy inlets: the start-up of the class.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C
QOR_INTERNAL t_errorcode proxy_initclass(void);
QOR_END_C
