// Boxes of the patcher model, as far as the object model reaches them: the
// fresh-box flag read at allocation, the box's inner object and its patcher.
// No box class exists yet, so no box holds an object or sits in a patcher.
#include "jpatcherlib/jbox.h"

QOR_BEGIN_C

char g_jnewobj_fresh_poundb = 0;

t_object* jbox_get_object(t_object*)
{
    return nullptr;
}

t_object* jbox_get_patcher(t_object*)
{
    return nullptr;
}

QOR_END_C
