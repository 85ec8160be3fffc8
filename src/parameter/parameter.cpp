// Parameters: the class and instance set-up the object model calls. The
// companion class is registered at start-up; parameter mode is not built yet,
// so the class set-up and the per-instance call succeed and change nothing.
#include "parameter/param_class.h"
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

void parameter_init(void)
{
    param_class_init();
}

t_errorcode parameter_free(void)
{
    param_text_release();
    return QOR_ERR_NONE;
}

QOR_END_C
