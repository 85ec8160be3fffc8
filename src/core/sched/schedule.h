// Scheduled calls: a function run on an object's scheduler after a delay,
// through a clock owned by a record whose purge owner is the object, so that
// freeing the object drops the call.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_builtins.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// The free function of scheduled-call records.
QOR_INTERNAL void schedule_free(t_object* x);
// Frees a record whose clock was already taken off its list (purge).
QOR_INTERNAL void schedule_purgefree(t_object* x);
// 1 when x is a live scheduled-call record.
QOR_INTERNAL long schedule_isrecord(void* x);
// Number of spawned tasks alive.
QOR_INTERNAL long spawn_count(void);

QOR_END_C
