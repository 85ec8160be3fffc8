// Start-up of the built-in box classes: one table of every class family in
// start-up order, each defined once however many callers ask for it.
#include "internals/builtins.h"

#include <cstring>
#include <iterator>

#include "internals/expr.h"
#include "core/object/proxy_internal.h"
#include "internals/pvar.h"
#include "core/files/toolfile.h"
#include "qor/qor_inletoutlet.h"

namespace {

// The families of the expression, operator, number, key and time-source
// boxes (internals_expr_initclasses makes only those).
constexpr unsigned kExprFamily = 1;

// One row per start-up step. The row's position is its identity: run, s_done and
// internals_builtin_name all use the same index.
struct Builtin {
    const char* name;   // the start-up step's name
    void (*fn)(void);
    // Bit mask of the groups a step belongs to. With 0 the step runs only in the full start-up or
    // when asked for by name.
    unsigned families;
};

// The classic start-up list first, in its order (less the menu bar, which
// this build does not have), then the classes this build adds.
constexpr Builtin k_builtins[] = {
    {"proxy_initclass", [] { proxy_initclass(); }, 0},
    {"loadbang_initclass", loadbang_initclass, 0},
    {"send_initclass", send_initclass, 0},
    {"receive_initclass", receive_initclass, 0},
    {"value_initclass", value_initclass, 0},
    {"print_initclass", print_initclass, 0},
    {"through_initclass", through_initclass, 0},
    {"absval_initclass", absval_initclass, kExprFamily},
    {"accum_initclass", accum_initclass, kExprFamily},
    {"active_initclass", active_initclass, 0},
    {"bag_initclass", bag_initclass, 0},
    {"bangbang_initclass", bangbang_initclass, 0},
    {"change_initclass", change_initclass, kExprFamily},
    {"closebang_initclass", closebang_initclass, 0},
    {"error_initclass", error_initclass, 0},
    {"expr_initclass", expr_initclass, kExprFamily},
    {"follow_initclass", follow_initclass, 0},
    {"freebang_initclass", freebang_initclass, 0},
    {"gate_initclass", gate_initclass, 0},
    {"grab_initclass", grab_initclass, 0},
    {"ifthen_initclass", ifthen_initclass, kExprFamily},
    {"integer_initclass", integer_initclass, kExprFamily},
    {"key_initclass", key_initclass, kExprFamily},
    {"keyup_initclass", keyup_initclass, kExprFamily},
    {"bendin_initclass", bendin_initclass, 0},
    {"bendout_initclass", bendout_initclass, 0},
    {"ctlin_initclass", ctlin_initclass, 0},
    {"ctlout_initclass", ctlout_initclass, 0},
    {"midiformat_initclass", midiformat_initclass, 0},
    {"midiin_initclass", midiin_initclass, 0},
    {"notein_initclass", notein_initclass, 0},
    {"noteout_initclass", noteout_initclass, 0},
    {"midiparse_initclass", midiparse_initclass, 0},
    {"midiout_initclass", midiout_initclass, 0},
    {"pgmin_initclass", pgmin_initclass, 0},
    {"pgmout_initclass", pgmout_initclass, 0},
    {"polyin_initclass", polyin_initclass, 0},
    {"polyout_initclass", polyout_initclass, 0},
    {"rtin_initclass", rtin_initclass, 0},
    {"sysexin_initclass", sysexin_initclass, 0},
    {"touchin_initclass", touchin_initclass, 0},
    {"touchout_initclass", touchout_initclass, 0},
    {"pack_initclass", pack_initclass, 0},
    {"pcontrol_initclass", pcontrol_initclass, 0},
    {"pvar_initclass", pvar_initclass, 0},
    {"unpack_initclass", unpack_initclass, 0},
    {"trigger_initclass", trigger_initclass, 0},
    {"thispatcher_initclass", thispatcher_initclass, 0},
    {"toolfile_initclass", toolfile_initclass, 0},
    {"route_initclass", route_initclass, 0},
    {"switch_initclass", switch_initclass, 0},
    {"stripnote_initclass", stripnote_initclass, 0},
    {"random_initclass", random_initclass, kExprFamily},
    // beyond the classic list
    {"swap_initclass", swap_initclass, 0},
    {"messfilt_initclass", messfilt_initclass, 0},
    {"select_initclass", select_initclass, 0},
    {"float_initclass", float_initclass, kExprFamily},
    {"binop_initclasses", binop_initclasses, kExprFamily},
    {"setclock_initclass", setclock_initclass, kExprFamily},
};
// Taken from the table, so a new row also extends s_done and the loops without another edit.
constexpr long k_builtin_count = static_cast<long>(std::size(k_builtins));

// Parallel to k_builtins and false at program start. These are plain flags without a lock, so the
// functions that reach run must stay on one thread.
bool s_done[k_builtin_count];

// Every entry point below that defines classes goes through here, which lets them be called in any
// order and repeatedly. i must be a valid table index, as it is not checked.
void run(long i)
{
    if (s_done[i])
        return;
    s_done[i] = true;   // first: a family that asks for itself again finds it done
    k_builtins[i].fn();
}

}  // namespace

QOR_BEGIN_C

void internals_initclass(void)
{
    // Steps already run by name are skipped. kernel_startup, for example, asks for key_initclass
    // and keyup_initclass well before it gets here.
    for (long i = 0; i < k_builtin_count; ++i)
        run(i);
}

void internals_expr_initclasses(void)
{
    // Follows the table's order, so absval is defined before expr. What runs here is marked done
    // and skipped by a later internals_initclass.
    for (long i = 0; i < k_builtin_count; ++i)
        if (k_builtins[i].families & kExprFamily)
            run(i);
}

// Looks for an exact match of the step's name, such as "key_initclass", not of the box's name.
// Answers 1 when the step is known, even if it had already run, and 0 for an unknown or null name.
long internals_initclass_named(const char* step)
{
    // step is tested before strcmp, which must not be given null.
    for (long i = 0; i < k_builtin_count; ++i)
        if (step && std::strcmp(k_builtins[i].name, step) == 0) {
            run(i);
            return 1;
        }
    return 0;
}

// Together with internals_builtin_name this lets a caller walk the table: indices 0 to count - 1
// are valid.
long internals_builtin_count(void)
{
    return k_builtin_count;
}

// Answers null for a negative index or one past the end. The string belongs to the table and must
// not be freed.
const char* internals_builtin_name(long index)
{
    return index >= 0 && index < k_builtin_count ? k_builtins[index].name : nullptr;
}

QOR_END_C
