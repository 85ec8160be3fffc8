// Parameters: the class and instance set-up the object model calls. The
// parameter system itself is not here yet: both calls succeed and change nothing.
#include "parameter/parameter_internal.h"
#include "qor/qor_parameter.h"

QOR_BEGIN_C

t_errorcode class_parameter_init(t_class* c)
{
    return c ? QOR_ERR_NONE : QOR_ERR_INVALID_PTR;
}

t_errorcode object_parameter_alloc(t_object* x)
{
    return x ? QOR_ERR_NONE : QOR_ERR_INVALID_PTR;
}

void parameter_init(void) {}

t_errorcode parameter_free(void)
{
    return QOR_ERR_NONE;
}

QOR_END_C
