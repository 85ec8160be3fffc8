// The patchers an object holds (a subpatcher box, an abstraction, each of a
// poly's instances), in their index order.
#pragma once

#include "jpatcherlib/patcher/jpatcher.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_patcherwalk.h"

// Calls f(t_jpatcher*) for each patcher o holds, at most 64, stopping at the
// first index that gives none, a non-patcher, or owner itself (an object that
// answers with the patcher it sits in).
template <typename F> void jpatcher_each_inner(t_object* o, const t_jpatcher* owner, F f)
{
    for (long i = 0; i < 64; ++i) {
        long index = i;
        t_object* sub = object_subpatcher(o, &index, nullptr);
        if (!sub || !jpatcher_is_patcher(sub) || sub == &owner->p_ob)
            break;
        f(reinterpret_cast<t_jpatcher*>(sub));
    }
}
