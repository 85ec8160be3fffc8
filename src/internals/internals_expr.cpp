// Start-up of the expression, operator, number, key and time-source box
// families. Main thread, during start-up; idempotent.
#include "internals/expr.h"

void internals_expr_initclasses(void)
{
    expr_initclass();
    ifthen_initclass();
    binop_initclasses();
    absval_initclass();
    accum_initclass();
    integer_initclass();
    float_initclass();
    random_initclass();
    change_initclass();
    key_initclass();
    keyup_initclass();
    setclock_initclass();
}
