// Linkage of the program's own C functions shared between its files: real
// extern "C" functions with hidden visibility, never handed to plug-ins (the
// calls plug-ins may make are the QOR_API ones under include/qor).
#pragma once

#include "qor/qor_export.h"

#define QOR_INTERNAL QOR_EXTERN_C
