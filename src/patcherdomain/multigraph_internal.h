// Multigraphs: the start-up step of the program itself.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C
QOR_INTERNAL t_errorcode multigraph_init(void);
QOR_END_C
