// "param_tester": a minimal object with a value (any atoms) that can enter
// parameter mode, and messages that ask its top-level patcher's hub.
#include "parameter/param_tester.h"
#include "parameter/param_class.h"
#include "parameter/param_methods.h"
#include "qor/qor_parameter.h"

#include "qor/qor_atom.h"
#include "qor/qor_class.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_obex.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

// Set at the end of param_tester_init; param_tester_new allocates from it, so the class must be
// initialised before an object is made.
t_class* s_tester_class = nullptr;

// The step through void* lets one template take handlers of any signature. The type list given at
// registration must therefore agree with the handler's real parameters, as the compiler no longer
// checks it.
template <typename F> method tester_fn(F f)
{
    return reinterpret_cast<method>(reinterpret_cast<void*>(f));
}

// These bodies are empty: an incoming message stores nothing here, and a new value reaches the
// atoms through tester_setvalueof.
void tester_int(t_param_tester*, t_atom_long) {}
void tester_float(t_param_tester*, double) {}
void tester_list(t_param_tester*, t_symbol*, long, t_atom*) {}

// Hands out a copy of the stored atoms, never the object's own array. With no value stored it
// returns 0 and leaves *ac and *av untouched, so the caller has to initialise them.
t_errorcode tester_getvalueof(t_param_tester* x, long* ac, t_atom** av)
{
    if (!ac || !av || !x->count || !x->atoms)
        return 0;
    char alloc = 0;
    if (atom_alloc_array(x->count, ac, av, &alloc) != 0 || !*av)
        return -1;
    for (long i = 0; i < x->count; ++i)
        (*av)[i] = x->atoms[i];
    *ac = x->count;
    return 0;
}

t_errorcode tester_setvalueof(t_param_tester* x, long ac, t_atom* av)
{
    if (ac <= 0 || !av)
        return 0;
    // The copy is made before the old array is freed: a failed allocation keeps the old value, and
    // av may point into the current atoms.
    auto* copy = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<long>(sizeof(t_atom)) * ac));
    if (!copy)
        return -1;
    for (long i = 0; i < ac; ++i)
        copy[i] = av[i];
    if (x->count && x->atoms)
        sysmem_freeptr(x->atoms);
    x->atoms = copy;
    x->count = ac;
    return 0;
}

// The hub of the top-level patcher, without making one; the error is posted
// when the object has a patcher but no hub.
t_object* testerHub(t_param_tester* x)
{
    t_object* patcher = nullptr;
    if (object_obex_lookup(&x->ob, gensym("#P"), &patcher) != 0 || !patcher)
        return nullptr;
    t_object* top = jpatcher_get_toppatcher(patcher);
    t_object* hub = top ? parameter_get_hub_for_patcher(top, 0) : nullptr;
    if (!hub)
        object_error_obtrusive(nullptr, "parameter: missing parameter hub.");
    return hub;
}

void tester_blobtest(t_param_tester* x)
{
    if (t_object* hub = testerHub(x))
        object_method(hub, gensym("blobtest"));
}

void tester_print(t_param_tester* x)
{
    if (t_object* hub = testerHub(x))
        object_method(hub, gensym("print"));
}

void tester_gather(t_param_tester* x)
{
    if (t_object* hub = testerHub(x)) {
        // Both messages go to the same hub, gather before swap. The cast gives the zero argument
        // the width of a pointer.
        object_method(hub, gensym("gather"), reinterpret_cast<void*>(0));
        object_method(hub, gensym("swap"));
    }
}

void tester_dblclick(t_param_tester* x)
{
    if (t_object* hub = testerHub(x))
        object_method(hub, gensym("show_window"));
}

}   // namespace

QOR_BEGIN_C

void* param_tester_new(t_symbol*, long, t_atom*)
{
    auto* x = static_cast<t_param_tester*>(object_alloc(s_tester_class));
    if (!x)
        return nullptr;
    // The empty value must be in place before object_parameter_init receives the object, because
    // getvalueof and the free function read both fields.
    x->count = 0;
    x->atoms = nullptr;
    object_parameter_init(&x->ob, PARAM_TYPE_FLOAT);
    return x;
}

void param_tester_free(t_param_tester* x)
{
    // The parameter side goes first, while the atoms are still valid for a getvalueof call made
    // during it.
    object_parameter_free(&x->ob);
    if (x->count && x->atoms)
        sysmem_freeptr(x->atoms);
    x->count = 0;
    x->atoms = nullptr;
}

void param_tester_init(void)
{
    t_class* c = class_new("param_tester", tester_fn(param_tester_new), tester_fn(param_tester_free),
                           static_cast<long>(sizeof(t_param_tester)), nullptr, A_GIMME, 0);
    // The value inputs are registered through the parameter variant, the remaining messages
    // through plain class_addmethod. "list" and "anything" can share a handler because both pass a
    // symbol, a count and atoms.
    class_parameter_addmethod(c, tester_fn(tester_int), "int", 0, A_LONG, 0);
    class_parameter_addmethod(c, tester_fn(tester_float), "float", 0, A_FLOAT, 0);
    class_parameter_addmethod(c, tester_fn(tester_list), "list", 0, A_GIMME, 0);
    class_parameter_addmethod(c, tester_fn(tester_list), "anything", 0, A_GIMME, 0);
    class_addmethod(c, tester_fn(tester_getvalueof), "getvalueof", A_CANT, 0);
    class_addmethod(c, tester_fn(tester_setvalueof), "setvalueof", A_CANT, 0);
    class_addmethod(c, tester_fn(tester_blobtest), "blobtest", 0);
    class_addmethod(c, tester_fn(tester_dblclick), "dblclick", A_CANT, 0);
    class_addmethod(c, tester_fn(tester_print), "print", 0);
    class_addmethod(c, tester_fn(tester_gather), "gather", 0);
    class_parameter_init(c);
    class_register(gensym("box"), c);
    s_tester_class = c;
}

QOR_END_C
