// Class factories: the object a patcher's object boxes send their text to.
// Its "anything" makes an object of the class the selector names in the
// factory's class namespace and leaves it in g_qor_newest. The namespace
// "box" uses the object bound to "#N"; every other namespace gets one factory,
// made on first use and registered under "jpatcher_classfactory".
//
// Main thread. Factories live until the program ends.
#include "jpatcherlib/patcher/jpatcher_classfactory.h"
#include "core/object/class_methods.h"
#include "core/object/prelude.h"

#include "core/files/loader_patcher.h"
#include "internals/newobj.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "core/object/objectlayer.h"
#include "qor/qor_create.h"
#include "qor/qor_registry.h"
#include "qor/qor_symbol.h"

namespace {

t_class* s_jpatcher_classfactory_class = nullptr;

t_symbol* sym_registry()
{
    static t_symbol* s = gensym("jpatcher_classfactory");
    return s;
}

void* classfactory_new_m(t_symbol* name_space, method fn)
{
    return jpatcher_classfactory_new(name_space, fn);
}

}  // namespace

QOR_BEGIN_C

t_jpatcher_classfactory* jpatcher_classfactory_new(t_symbol* name_space, method fn)
{
    if (!s_jpatcher_classfactory_class)
        return nullptr;
    auto* x = static_cast<t_jpatcher_classfactory*>(object_alloc(s_jpatcher_classfactory_class));
    if (x) {
        x->name_space = name_space ? name_space : ps_box;
        x->fn = fn;
    }
    return x;
}

QOR_CALLS_PLUGIN void* jpatcher_classfactory_anything(t_jpatcher_classfactory* x, t_symbol* s, long argc, t_atom* argv)
{
    if (!x || !s)
        return nullptr;
    void* made = nullptr;
    if (x->fn) {
        using fn = void* (*)(t_symbol*, t_symbol*, long, t_atom*, t_symbol*);
        made = fn_cast<fn>(x->fn)(x->name_space, s, argc, argv, x->name_space);
    } else if (class_findbyname_casefree(x->name_space, s)) {
        made = object_new_typed(x->name_space, s, argc, argv);
    } else if (x->name_space == ps_box) {
        // no class of that name: a patcher file of that name, as an abstraction
        made = newload(s, static_cast<short>(argc > 32767 ? 32767 : argc), argv);
    }
    g_qor_newest = made;
    return made;
}

t_object* jpatcher_getclassfactory(t_jpatcher* p)
{
    t_symbol* ns = p ? p->p_classnamespace : nullptr;
    if (!ns || ns == ps_empty || ns == ps_box)
        return static_cast<t_object*>(QOR_CSYM(hash_N)->s_thing);
    if (auto* found = static_cast<t_object*>(object_findregistered(sym_registry(), ns)))
        return found;
    t_jpatcher_classfactory* made = jpatcher_classfactory_new(ns, nullptr);
    if (!made)
        return nullptr;
    object_register(sym_registry(), ns, made);
    return &made->ob;
}

void jpatcher_setclassnamespace(t_jpatcher* p, t_symbol* s)
{
    if (p)
        p->p_classnamespace = s;
}

void jpatcher_classfactory_initclass(void)
{
    if (s_jpatcher_classfactory_class)
        return;
    t_class* c = class_new("jpatcher_classfactory", as_method(classfactory_new_m), nullptr,
                           sizeof(t_jpatcher_classfactory), nullptr, A_CANT, 0);
    qor::add_messages(c, {
        {"anything", as_method(jpatcher_classfactory_anything), {A_GIMME}},
    });
    class_register(ps_nobox, c);
    s_jpatcher_classfactory_class = c;
    // until the legacy creator binds "#N", the "box" namespace gets a factory of its own
    // kept here too: the legacy creator may take "#N" over later
    static t_object* volatile s_box_factory = nullptr;
    t_symbol* n = QOR_CSYM(hash_N);
    if (!n->s_thing) {
        s_box_factory = reinterpret_cast<t_object*>(jpatcher_classfactory_new(ps_box, nullptr));
        n->s_thing = s_box_factory;
    }
}

QOR_END_C
