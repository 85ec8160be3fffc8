// Reference pages: what the object model asks of them when a box class registers.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Gathers the reference-page information of a newly registered box class.
QOR_INTERNAL void object_refpage_get_class_info_fromclassname(t_symbol* classname);
// The reference-page cache: made by the object layer's start-up, freed at quit.
QOR_INTERNAL void object_refpage_init(void);
QOR_INTERNAL t_errorcode object_refpage_free(void);

QOR_END_C
