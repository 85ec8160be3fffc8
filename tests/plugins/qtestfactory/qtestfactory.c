// Test plug-in "qtestfactory": marked as shipped with the program, with a
// version other than the program's, and with class properties.
#include "qor/qor.h"

typedef struct _qtestfactory {
    t_object ob;
} t_qtestfactory;

static t_class* s_class = NULL;

static void* qtestfactory_new(void)
{
    return object_alloc(s_class);
}

void ext_main(void* r)
{
    t_class* c = class_new("qtestfactory", (method)qtestfactory_new, NULL, sizeof(t_qtestfactory), NULL, 0);
    class_register(gensym("box"), c);
    s_class = c;
}
