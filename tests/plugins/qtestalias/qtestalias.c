// Test plug-in "qtestalias": its class is named "qtestalias_class", unlike its
// file, so the loader makes the file name an alias of the class.
#include "qor/qor.h"

typedef struct _qtestalias {
    t_object ob;
} t_qtestalias;

static t_class* s_class = NULL;

static void* qtestalias_new(void)
{
    return object_alloc(s_class);
}

void ext_main(void* r)
{
    t_class* c = class_new("qtestalias_class", (method)qtestalias_new, NULL, sizeof(t_qtestalias), NULL, 0);
    class_register(gensym("box"), c);
    s_class = c;
}
