// Test plug-in "qtestplug": built with the plug-in SDK, linked only against
// QorAPI. Doubles integers to its outlet, posts an error on "bang" (through the
// API's "error", never the C library's), and answers, through private
// messages, how often its entry point ran, what "#I" was bound to during the
// call, and two loops for the call-cost benchmark.
#include "qor/qor.h"

typedef struct _qtestplug {
    t_object ob;
    void* out;
    t_atom_long bangs;
} t_qtestplug;

static t_class* s_class = NULL;
static long s_entry_calls = 0;
static void* s_bound_during_entry = NULL;

static void* qtestplug_new(t_symbol* s, long argc, t_atom* argv)
{
    t_qtestplug* x = (t_qtestplug*)object_alloc(s_class);
    if (x) {
        x->out = outlet_new(x, NULL);
        x->bangs = 0;
    }
    return x;
}

static void qtestplug_int(t_qtestplug* x, t_atom_long n)
{
    outlet_int(x->out, n * 2);
}

static void qtestplug_bang(t_qtestplug* x)
{
    ++x->bangs;
    error("qtestplug: bang number %ld", (long)x->bangs);
}

static void* qtestplug_entrycalls(t_qtestplug* x)
{
    return (void*)s_entry_calls;
}

static void* qtestplug_boundname(t_qtestplug* x)
{
    return s_bound_during_entry;
}

// Benchmark loops: the same code as the reference in the benchmark program,
// but every call goes through QorAPI.
static void bench_gensym(const char* name, long n)
{
    for (long i = 0; i < n; ++i) {
        t_symbol* volatile s = gensym(name);
        (void)s;
    }
}

static void bench_outlet(void* outlet, long n)
{
    for (long i = 0; i < n; ++i)
        outlet_int(outlet, i);
}

static void* qtestplug_benchgensym(t_qtestplug* x)
{
    return (void*)bench_gensym;
}

static void* qtestplug_benchoutlet(t_qtestplug* x)
{
    return (void*)bench_outlet;
}

void ext_main(void* r)
{
    ++s_entry_calls;
    s_bound_during_entry = gensym("#I")->s_thing;
    t_class* c = class_new("qtestplug", (method)qtestplug_new, NULL, sizeof(t_qtestplug), NULL, A_GIMME, 0);
    class_addmethod(c, (method)qtestplug_int, "int", A_LONG, 0);
    class_addmethod(c, (method)qtestplug_bang, "bang", 0);
    class_addmethod(c, (method)qtestplug_entrycalls, "entrycalls", A_CANT, 0);
    class_addmethod(c, (method)qtestplug_boundname, "boundname", A_CANT, 0);
    class_addmethod(c, (method)qtestplug_benchgensym, "benchgensym", A_CANT, 0);
    class_addmethod(c, (method)qtestplug_benchoutlet, "benchoutlet", A_CANT, 0);
    class_register(gensym("box"), c);
    s_class = c;
}
