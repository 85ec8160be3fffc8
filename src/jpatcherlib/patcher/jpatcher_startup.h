// The patcher library's start-up order (see jpatcher_startup.cpp).
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"

QOR_BEGIN_C

// A step of a layer above the patcher model: run at the step of that name,
// after the model's own part of it.
typedef struct {
    const char* name;
    void (*fn)(void);
} t_jpatcher_startupstep;

// Hands in the upper layers' steps (copied); before jpatcher_api_init.
QOR_API void jpatcher_setstartupsteps(const t_jpatcher_startupstep* steps, long count);
// Sends "fileformat" ".json" "JSON" to the object bound to "qor", when there is one.
QOR_API void jpatcher_registerfileformats(void);

// The fixed order's length and names, and the steps that ran (logged) so far.
QOR_INTERNAL long jpatcher_startup_stepcount(void);
QOR_INTERNAL const char* jpatcher_startup_stepname(long index);
QOR_INTERNAL long jpatcher_startup_ran(const char*** names);

QOR_END_C
