// Start-up of the built-in box classes: one call per class family.
#include "internals/builtins.h"
#include "internals/expr.h"
#include "internals/proxy_internal.h"
#include "internals/pvar.h"
#include "core/toolfile.h"
#include "qor/qor_inletoutlet.h"

QOR_BEGIN_C

void internals_initclass(void)
{
    proxy_initclass();
    through_initclass();
    send_initclass();
    receive_initclass();
    value_initclass();
    trigger_initclass();
    bangbang_initclass();
    swap_initclass();
    grab_initclass();
    route_initclass();
    messfilt_initclass();
    select_initclass();
    gate_initclass();
    switch_initclass();
    pack_initclass();
    unpack_initclass();
    bag_initclass();
    print_initclass();
    error_initclass();
    pvar_initclass();
    patcherevents_initclass();
    internals_expr_initclasses();
    toolfile_initclass();
}

QOR_END_C
