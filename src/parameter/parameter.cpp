// Parameters: start-up and release of the parameter system.
#include "parameter/param_class.h"
#include "parameter/param_global.h"
#include "parameter/param_hub.h"
#include "parameter/param_tester.h"
#include "parameter/parameter_internal.h"
#include "qor/qor_parameter.h"

QOR_BEGIN_C

void parameter_init(void)
{
    param_class_init();
    // the shared colours first: the classes after may register colours of theirs
    param_global_init();
    param_hub_init();
    param_tester_init();
}

t_errorcode parameter_free(void)
{
    param_text_release();
    param_global_release();
    return QOR_ERR_NONE;
}

QOR_END_C
