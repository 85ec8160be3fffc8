// The box class "onecopy": older patchers may hold it; it does nothing.
// Main thread.
#pragma once

#include "core/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Start-up: defines the class "onecopy" (namespace "box"), with no methods.
QOR_INTERNAL void onecopy_init(void);
// Defines the class first when needed; an empty "onecopy" object.
QOR_INTERNAL void* onecopy_new(void);
QOR_INTERNAL void onecopy_free(void* x);

QOR_END_C
