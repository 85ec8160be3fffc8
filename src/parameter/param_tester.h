// The box class "param_tester": a minimal object whose value is any atoms,
// able to enter parameter mode.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

typedef struct _param_tester {
    t_object ob;
    long count;      // number of stored atoms
    t_atom* atoms;   // the stored value, owned; null when none
} t_param_tester;

QOR_BEGIN_C
QOR_INTERNAL void param_tester_init(void);
// The constructor (the box's arguments are ignored) and the free function.
QOR_INTERNAL void* param_tester_new(t_symbol* s, long ac, t_atom* av);
QOR_INTERNAL void param_tester_free(t_param_tester* x);
QOR_END_C
