// The interface library's start-up tables, one per folder, that the patcher
// library's start-up runs at its steps (jpatcher_startup.h). Main thread, once.
#pragma once

#include "core/object/internal_linkage.h"
#include "jpatcherlib/patcher/jpatcher_startup.h"

QOR_BEGIN_C

// Hands the patcher library's start-up every interface folder's table, and
// the kernel's "filepreferences_initclass" step the file preferences window.
QOR_INTERNAL void qorapp_startupsteps_install(void);
// The tables, lowest floor first (src/layers.cmake); their count in *count.
QOR_INTERNAL const t_jpatcher_startuptable* const* qorapp_startuptables(long* count);

QOR_END_C
