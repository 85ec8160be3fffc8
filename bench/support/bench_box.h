// A plain interface box class for the patcher benchmarks: a box with one
// outlet, and an inlet when asked, registered in the "box" namespace the first
// time a program asks for it (one such class per program).
#pragma once

#include "qor/qor.h"

namespace benchbox {

struct Box {
    t_jbox b;
};

struct ClassInfo {
    t_class* c = nullptr;
    bool inlet = false;
};

inline ClassInfo& info()
{
    static ClassInfo i;
    return i;
}

template <typename F>
method as_method(F f)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

inline void* box_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<Box*>(object_alloc(info().c));
    if (!x)
        return nullptr;
    jbox_new(&x->b, BOXFLAG_DRAWFIRSTIN, argc, argv);
    x->b.b_object = &x->b.b_ob;
    if (info().inlet)
        inlet_new(x, nullptr);
    outlet_new(x, nullptr);
    jbox_ready(&x->b);
    return x;
}

inline void box_free(Box* x)
{
    jbox_free(&x->b);
}

// Sets up the patcher API and the class named `name`; later calls do nothing.
inline void setup(const char* name, bool with_inlet)
{
    if (info().c)
        return;
    jpatcher_api_init();
    info().inlet = with_inlet;
    t_class* c = class_new(name, as_method(box_new), as_method(box_free), sizeof(Box), nullptr, A_GIMME, 0);
    jbox_initclass(c, BOXFLAG_DRAWFIRSTIN);
    class_register(gensym("box"), c);
    info().c = c;
}

// A box of the class set up above, made in patcher p at the given rectangle.
inline t_jbox* make(t_object* p, double x, double y, double w, double h, const char* name)
{
    t_dictionary* d = dictionary_new();
    t_atom r[4];
    atom_setfloat(r, x);
    atom_setfloat(r + 1, y);
    atom_setfloat(r + 2, w);
    atom_setfloat(r + 3, h);
    dictionary_appendatoms(d, gensym("patching_rect"), 4, r);
    t_atom av[2];
    atom_setobj(av, p);
    atom_setobj(av + 1, d);
    auto* b = static_cast<t_jbox*>(object_new_typed(gensym("box"), gensym(name), 2, av));
    object_free(d);
    return b;
}

}  // namespace benchbox
