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

// An interface folder's start-up table: connect hands the folder's services
// to the floors below it (hooks; run before the first step, not logged), and
// each row runs at the step of its name, after the model's part of that step
// and after the rows of the tables handed in before it.
typedef struct {
    const char* folder;
    void (*connect)(void);
    const t_jpatcher_startupstep* steps;
    long count;
} t_jpatcher_startuptable;

// Hands in the upper layers' steps (copied) as one more table; before jpatcher_api_init.
QOR_API void jpatcher_setstartupsteps(const t_jpatcher_startupstep* steps, long count);
// Hands in the interface folders' tables, lowest floor first (the tables are
// kept, not copied); before jpatcher_api_init. A row naming no step of the
// fixed order never runs: jpatcher_api_init posts an error for it.
QOR_INTERNAL void jpatcher_setstartuptables(const t_jpatcher_startuptable* const* tables, long count);
// Posts an error for every row of the tables that names no step of the fixed
// order (such a row would never run); answers how many there are.
QOR_INTERNAL long jpatcher_startup_checktables(const t_jpatcher_startuptable* const* tables, long count);
// The index of the step of that name in the fixed order, -1 for none.
QOR_INTERNAL long jpatcher_startup_stepindex(const char* name);
// How often a row of a table handed in has run (0 before start-up or when its
// name is no step).
QOR_INTERNAL long jpatcher_startup_rowruns(const t_jpatcher_startupstep* row);
// Sends "fileformat" ".json" "JSON" to the object bound to "qor", when there is one.
QOR_API void jpatcher_registerfileformats(void);

// The fixed order's length and names, and the steps that ran (logged) so far.
QOR_INTERNAL long jpatcher_startup_stepcount(void);
QOR_INTERNAL const char* jpatcher_startup_stepname(long index);
QOR_INTERNAL long jpatcher_startup_ran(const char*** names);

QOR_END_C
