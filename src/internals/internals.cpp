// Start-up of the built-in box classes: one call per class family.
#include "internals/builtins.h"
#include "internals/expr.h"
#include "core/object/proxy_internal.h"
#include "internals/pvar.h"
#include "core/files/toolfile.h"
#include "qor/qor_inletoutlet.h"

QOR_BEGIN_C

// The classic list names some classes this build does not have (the menu
// bar, follow, the MIDI boxes, pcontrol, thispatcher, stripnote); the rest
// keep its order. key and keyup were defined by their own start-up steps
// already; their calls here find them defined and do nothing.
void internals_initclass(void)
{
    proxy_initclass();
    loadbang_initclass();
    send_initclass();
    receive_initclass();
    value_initclass();
    print_initclass();
    through_initclass();
    absval_initclass();
    accum_initclass();
    active_initclass();
    bag_initclass();
    bangbang_initclass();
    change_initclass();
    closebang_initclass();
    error_initclass();
    expr_initclass();
    freebang_initclass();
    gate_initclass();
    grab_initclass();
    ifthen_initclass();
    integer_initclass();
    key_initclass();
    keyup_initclass();
    pack_initclass();
    pvar_initclass();
    unpack_initclass();
    trigger_initclass();
    toolfile_initclass();
    route_initclass();
    switch_initclass();
    random_initclass();
    // beyond the classic list
    swap_initclass();
    messfilt_initclass();
    select_initclass();
    float_initclass();
    binop_initclasses();
    setclock_initclass();
}

QOR_END_C
