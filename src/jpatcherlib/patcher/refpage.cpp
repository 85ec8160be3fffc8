// Reference pages: the class-information hook of class registration. The page
// cache is not built yet; registering a box class gathers nothing.
#include "jpatcherlib/patcher/refpage.h"

QOR_BEGIN_C

void object_refpage_get_class_info_fromclassname(t_symbol*) {}

void object_refpage_init(void) {}

t_errorcode object_refpage_free(void)
{
    return QOR_ERR_NONE;
}

QOR_END_C
