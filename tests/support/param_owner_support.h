// A box class for the parameter system's tests and benchmarks, "ptest_pval":
// a box that is its own object, keeps one number as its value ("getvalueof",
// "setvalueof"), outputs it with outlet_float whenever it is told a value, and
// notes how often, on which thread and at what logical time it was told.
// Registered in "box", so it gets "parameter_enable" at registration.
// Needs no test framework (the benchmarks include it too).
#pragma once

#include <atomic>

#include "jpatcherlib/patcher/jpatcher.h"
#include "qor/qor.h"
#include "method_cast.h"
#include "qor/qor_parameter.h"

namespace pvtest {

struct PvalBox {
    t_jbox b;
    void* out;
    double value;
    long told;            // "setvalueof" calls
    long onMain;          // of those, on the main thread
    double toldAt;        // logical time of the last one
    int reenter;          // 1: sets its own "valueof" while told; 2: also asks value_set
    t_errorcode reenterResult;
    double reenterNormalised;
    void (*onTold)(PvalBox*);   // called after each "setvalueof", when set
    void* onToldArg;
};

inline t_class*& pvalClass()
{
    static t_class* c = nullptr;
    return c;
}

inline void* pval_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<PvalBox*>(object_alloc(pvalClass()));
    if (!x)
        return nullptr;
    if (jbox_new(&x->b, 0, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    x->out = outlet_new(x, nullptr);
    x->value = 0;
    x->told = x->onMain = 0;
    x->toldAt = -1;
    x->reenter = 0;
    x->reenterResult = 0;
    x->reenterNormalised = 0;
    x->onTold = nullptr;
    x->onToldArg = nullptr;
    jbox_ready(&x->b);
    return x;
}

inline void pval_free(PvalBox* x)
{
    jbox_free(&x->b);
}

inline t_errorcode pval_getvalueof(PvalBox* x, long* ac, t_atom** av)
{
    char alloc = 0;
    if (!ac || !av || atom_alloc(ac, av, &alloc) != 0)
        return -1;
    atom_setfloat(*av, x->value);
    *ac = 1;
    return 0;
}

inline t_errorcode pval_setvalueof(PvalBox* x, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return 0;
    x->value = atom_getfloat(av);
    ++x->told;
    if (systhread_ismainthread())
        ++x->onMain;
    scheduler_gettime(scheduler_fromobject(&x->b.b_ob), &x->toldAt);
    outlet_float(x->out, x->value);
    if (x->reenter) {
        object_attr_setfloat(x, gensym("valueof"), x->value + 1);
        if (x->reenter == 2) {
            double n = 0, r = x->value;
            x->reenterResult = object_parameter_value_set(&x->b.b_ob, 1, &n, &r, 0);
            x->reenterNormalised = n;
        }
    }
    if (x->onTold)
        x->onTold(x);
    return 0;
}

inline void setupPval()
{
    jpatcher_api_init();
    if (pvalClass())
        return;
    t_class* c = class_new("ptest_pval", as_method(pval_new), as_method(pval_free),
                           sizeof(PvalBox), nullptr, A_GIMME, 0);
    jbox_initclass(c, 0);
    class_addmethod(c, as_method(pval_getvalueof), "getvalueof", A_CANT, 0);
    class_addmethod(c, as_method(pval_setvalueof), "setvalueof", A_CANT, 0);
    class_register(gensym("box"), c);
    pvalClass() = c;
}

// A box of the class in `patcher`, made from a box dictionary.
inline PvalBox* newPval(t_object* patcher, const char* varname = nullptr)
{
    t_dictionary* d = dictionary_new();
    t_atom r[4];
    for (int i = 0; i < 4; ++i)
        atom_setfloat(r + i, 10.0 * (i + 1));
    dictionary_appendatoms(d, gensym("patching_rect"), 4, r);
    if (varname)
        dictionary_appendsym(d, gensym("varname"), gensym(varname));
    t_atom av[2];
    atom_setobj(av, patcher);
    atom_setobj(av + 1, d);
    auto* b = static_cast<PvalBox*>(object_new_typed(gensym("box"), gensym("ptest_pval"), 2, av));
    object_free(d);
    return b;
}

}   // namespace pvtest
