// What the parameter benchmarks share: a patcher on a scheduler of its own,
// filled with automated float parameters.
#pragma once

#include <cstdio>

#include "param_owner_support.h"
#include "parameter/param_class.h"
#include "qor/qor.h"

namespace parambench {

// A patcher whose scheduler is `sched`.
inline t_object* newPatcher(t_scheduler* sched)
{
    t_object* patcher = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    object_obex_storeflags(patcher, gensym("#S"), reinterpret_cast<t_object*>(sched), OBJ_FLAG_REF);
    return patcher;
}

// A new parameter owner in the patcher: "param <i>", float from 0 to 1,
// automated and stored, in order `i`, without a speed limit. Its record.
inline t_param_object* addFloatParam(t_object* patcher, int i)
{
    pvtest::PvalBox* b = pvtest::newPval(patcher);
    object_attr_setlong(b, gensym("parameter_enable"), 1);
    t_param_object* r = companion_of(&b->b.b_ob);
    char name[32];
    std::snprintf(name, sizeof name, "param %d", i);
    r->parameter_longname = gensym(name);
    r->parameter_type = PARAM_TYPE_FLOAT;
    r->visibility = 0;   // automated and stored
    r->parameter_order = i;
    r->parameter_speedlim = 0;
    r->parameter_mmax = 1;
    param_object_loadfn(r);
    return r;
}

}  // namespace parambench
