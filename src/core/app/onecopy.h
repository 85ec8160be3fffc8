// Single-copy loading of documents, and the box class "onecopy", which older
// patchers may hold and which does nothing. Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_application.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Start-up: defines the class "onecopy" (namespace "box"), with no methods.
QOR_INTERNAL void onecopy_init(void);
// Defines the class first when needed; an empty "onecopy" object.
QOR_INTERNAL void* onecopy_new(void);
QOR_INTERNAL void onecopy_free(void* x);
// onecopy_fileload (qor_application.h) by a name found on the search path.
QOR_INTERNAL void* onecopy_stringload(const char* name);

QOR_END_C
