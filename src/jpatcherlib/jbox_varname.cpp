// A box's scripting name, read through its "varname" attribute.
#include "jpatcherlib/jbox_varname.h"

#include "qor/qor.h"

QOR_BEGIN_C

t_symbol* jbox_get_varname(t_object* box)
{
    if (!box)
        return nullptr;
    t_symbol* varname = gensym("varname");
    if (!object_attr_get(box, varname))
        return nullptr;
    t_symbol* s = object_attr_getsym(box, varname);
    return (s && s->s_name && *s->s_name) ? s : nullptr;
}

QOR_END_C
