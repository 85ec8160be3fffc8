// Test plug-in "qtestmain": has both entry points. The loader must call only
// "main"; the class answers which entry points ran. Its code writes a line on
// the standard error output as it loads.
#include <stdio.h>

#include "qor/qor.h"

typedef struct _qtestmain {
    t_object ob;
} t_qtestmain;

static t_class* s_class = NULL;
static long s_main_calls = 0;
static long s_ext_main_calls = 0;

static void* qtestmain_new(void)
{
    return object_alloc(s_class);
}

static void* qtestmain_maincalls(t_qtestmain* x)
{
    return (void*)s_main_calls;
}

static void* qtestmain_extmaincalls(t_qtestmain* x)
{
    return (void*)s_ext_main_calls;
}

// Written while the loader captures the standard error output: it must reach
// the real one once the code has loaded.
__attribute__((constructor)) static void qtestmain_loading(void)
{
    fputs("qtestmain: code loaded\n", stderr);
}

static void qtestmain_setup(void)
{
    t_class* c = class_new("qtestmain", (method)qtestmain_new, NULL, sizeof(t_qtestmain), NULL, 0);
    class_addmethod(c, (method)qtestmain_maincalls, "maincalls", A_CANT, 0);
    class_addmethod(c, (method)qtestmain_extmaincalls, "extmaincalls", A_CANT, 0);
    class_register(gensym("box"), c);
    s_class = c;
}

int main(void* r)
{
    ++s_main_calls;
    qtestmain_setup();
    return 0;
}

void ext_main(void* r)
{
    ++s_ext_main_calls;
    if (!s_class)
        qtestmain_setup();
}
