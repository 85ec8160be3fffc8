// Parameters: the class and instance set-up the object model calls. The
// companion class is not registered yet: both calls succeed and change nothing.
#include "parameter/param_object.h"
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
    param_text_release();
    return QOR_ERR_NONE;
}

QOR_END_C
