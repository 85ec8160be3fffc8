// The patcher of a box made from a dictionary, handed to jbox_new beside the
// dictionary rather than as its "#P" entry: for classes whose constructor asks
// for its patcher only through jbox_new (marked with jbox_patcher_aside_allow
// at class set-up). jbox_patcher_aside_set answers what it replaced, for
// jbox_patcher_aside_restore (nested boxes). Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

typedef struct jbox_patcher_aside {
    t_dictionary* d;
    t_object* patcher;
} t_jbox_patcher_aside;

QOR_INTERNAL void jbox_patcher_aside_allow(t_class* c);
QOR_INTERNAL long jbox_patcher_aside_allowed(const t_class* c);
QOR_INTERNAL t_jbox_patcher_aside jbox_patcher_aside_set(t_dictionary* d, t_object* patcher);
QOR_INTERNAL void jbox_patcher_aside_restore(t_jbox_patcher_aside saved);

QOR_END_C
