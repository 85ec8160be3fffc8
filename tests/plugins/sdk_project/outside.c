// A third party's plug-in, built against the SDK alone.
#include "qor/qor.h"

// Registers a box class "outside~" that takes no arguments and posts a line on "bang"; ext_main
// stores the class that outside_new later allocates from.
typedef struct _outside {
    t_object ob;
} t_outside;

static t_class* s_class = NULL;

static void* outside_new(void)
{
    return object_alloc(s_class);
}

static void outside_bang(t_outside* x)
{
    post("outside~: bang");
}

void ext_main(void* r)
{
    t_class* c = class_new("outside~", (method)outside_new, NULL, sizeof(t_outside), NULL, 0);
    class_addmethod(c, (method)outside_bang, "bang", 0);
    class_register(gensym("box"), c);
    s_class = c;
}
