// Parameter-aware messages: class_parameter_addmethod binds a selector to a
// default handler (or an override) and keeps the class's own function, with
// optional pre- and post-functions, as attributes of the selector's method
// object. With parameter mode on, the default handlers store each value as
// the object's "valueof", which makes it a parameter change.
#include <cstdarg>

#include "parameter/param_methods.h"
#include "core/object/plugin_call.h"
#include "qor/qor_parameter.h"

#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_obex.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

// Runs a message through the functions a class kept for its selector and, with parameter mode on,
// records the result. At class setup, class_parameter_addmethod binds an entry function and then
// writes the real, pre- and post-functions onto the selector's method object. When a message
// arrives, the bound default handler fetches them through methodsOf and parameter_get_methods. The
// int, float and anything handlers run pre, real and post in that order; bang has no pre step and
// stores no value. The functions travel as untyped pointers, so these typedefs must match the
// signatures the class registered.
typedef t_atom_long (*t_pre_int)(t_object*, t_atom_long);
typedef double (*t_pre_float)(t_object*, double);
typedef void* (*t_fn_int)(t_object*, t_atom_long);
typedef void* (*t_fn_float)(t_object*, double);
typedef void* (*t_fn_bang)(t_object*);
typedef void* (*t_fn_anything)(t_object*, t_symbol*, long, t_atom*);

template <typename F> F as(method m)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(m));
}

method functionAttr(t_object* mo, t_symbol* name)
{
    return reinterpret_cast<method>(object_attr_getobj(mo, name));
}

// A null function adds no attribute; parameter_get_methods tests for the attribute and leaves its
// result null when there is none.
void addFunctionAttr(t_object* mo, const char* name, method fn)
{
    if (!fn)
        return;
    object_addattr(mo, attribute_new(name, gensym("object"), 0, nullptr, nullptr));
    object_attr_setobj(mo, gensym(name), reinterpret_cast<t_object*>(reinterpret_cast<void*>(fn)));
}

struct Methods {
    method real = nullptr, pre = nullptr, post = nullptr;
};

Methods methodsOf(t_object* x, t_symbol* s)
{
    Methods m;
    // With the mode off, pre and post come back null, so the handlers run the real function alone.
    long enabled = object_attr_getchar(x, gensym("parameter_enable"));
    parameter_get_methods(x, s, enabled, &m.real, &m.pre, &m.post);
    return m;
}

}   // namespace

QOR_BEGIN_C

method class_parameter_get_override_method_for_name(t_symbol* s)
{
    if (s == gensym("bang"))
        return reinterpret_cast<method>(reinterpret_cast<void*>(parameter_default_bang));
    if (s == gensym("int"))
        return reinterpret_cast<method>(reinterpret_cast<void*>(parameter_default_int));
    if (s == gensym("float"))
        return reinterpret_cast<method>(reinterpret_cast<void*>(parameter_default_float));
    return reinterpret_cast<method>(reinterpret_cast<void*>(parameter_default_anything));
}

// The arguments after flags are read by position: the entry for PARAM_METHOD_OVERRIDE, or else the
// flagged pre-function and then the flagged post-function, followed by up to seven int argument
// types ending in 0. Passing a function without its flag shifts everything read after it.
t_errorcode class_parameter_addmethod(t_class* c, method m, const char* name, long flags, ...)
{
    if (!c)
        return -2;
    if (!name)
        return 0;
    t_symbol* sel = gensym(name);
    va_list ap;
    va_start(ap, flags);
    method entry = nullptr, real = nullptr, pre = nullptr, post = nullptr;
    if (flags & PARAM_METHOD_PLAIN) {
        // A plain method is bound directly and keeps no real_method, so parameter_get_methods
        // returns null functions for it.
        entry = m;
    } else if (flags & PARAM_METHOD_OVERRIDE) {
        entry = va_arg(ap, method);
        real = m;
    } else {
        entry = class_parameter_get_override_method_for_name(sel);
        real = m;
        if (flags & PARAM_METHOD_PRE)
            pre = va_arg(ap, method);
        if (flags & PARAM_METHOD_POST)
            post = va_arg(ap, method);
    }
    int types[8] = {0};
    for (int i = 0; i < 7; ++i) {
        types[i] = va_arg(ap, int);
        if (types[i] == 0)
            break;
    }
    va_end(ap);
    class_addmethod(c, entry, name, types[0], types[1], types[2], types[3], types[4], types[5], types[6], 0);
    // The lookup has to follow class_addmethod, which enters the selector's method object; if none
    // is found, the method stays bound but keeps no functions.
    auto* table = static_cast<t_hashtab*>(class_extra_lookup(c, gensym("methods")));
    t_object* mo = nullptr;
    if (!table || hashtab_lookup(table, sel, &mo) != 0 || !mo)
        return 0;
    addFunctionAttr(mo, "real_method", real);
    addFunctionAttr(mo, "pre_method", pre);
    addFunctionAttr(mo, "post_method", post);
    return 0;
}

void parameter_get_methods(t_object* x, t_symbol* s, long withprepost, method* real, method* pre, method* post)
{
    *real = *pre = *post = nullptr;
    t_class* c = x ? object_class(x) : nullptr;
    auto* table = c ? static_cast<t_hashtab*>(class_extra_lookup(c, gensym("methods"))) : nullptr;
    t_object* mo = nullptr;
    if (!table)
        return;
    // The fallback to "anything" applies when the selector has no method object; one found without
    // real_method is still used, and real stays null.
    if ((hashtab_lookup(table, s, &mo) != 0 || !mo) && (hashtab_lookup(table, gensym("anything"), &mo) != 0 || !mo))
        return;
    if (object_attr_get(mo, gensym("real_method")))
        *real = functionAttr(mo, gensym("real_method"));
    if (withprepost) {
        if (object_attr_get(mo, gensym("pre_method")))
            *pre = functionAttr(mo, gensym("pre_method"));
        if (object_attr_get(mo, gensym("post_method")))
            *post = functionAttr(mo, gensym("post_method"));
    }
}

QOR_CALLS_PLUGIN t_errorcode parameter_default_bang(t_object* x)
{
    Methods m = methodsOf(x, gensym("bang"));
    if (m.real)
        as<t_fn_bang>(m.real)(x);
    if (object_attr_getchar(x, gensym("parameter_enable")) && m.post)
        as<t_fn_bang>(m.post)(x);
    return 0;
}

QOR_CALLS_PLUGIN t_errorcode parameter_default_int(t_object* x, t_atom_long n)
{
    const bool enabled = object_attr_getchar(x, gensym("parameter_enable")) != 0;
    Methods m = methodsOf(x, gensym("int"));
    // The returned value replaces n from here on: if pre turns 200 into 127, the real function
    // gets 127 and 127 is stored.
    if (enabled && m.pre)
        n = as<t_pre_int>(m.pre)(x, n);
    if (m.real)
        as<t_fn_int>(m.real)(x, n);
    if (enabled) {
        // A post-function takes the place of the store, so "valueof" is not set here when there is
        // one.
        if (m.post)
            as<t_fn_int>(m.post)(x, n);
        else
            object_attr_setlong(x, gensym("valueof"), n);
    }
    return 0;
}

QOR_CALLS_PLUGIN t_errorcode parameter_default_float(t_object* x, double f)
{
    const bool enabled = object_attr_getchar(x, gensym("parameter_enable")) != 0;
    Methods m = methodsOf(x, gensym("float"));
    if (enabled && m.pre)
        f = as<t_pre_float>(m.pre)(x, f);
    if (m.real)
        as<t_fn_float>(m.real)(x, f);
    if (enabled) {
        if (m.post)
            as<t_fn_float>(m.post)(x, f);
        else
            object_attr_setfloat(x, gensym("valueof"), f);
    }
    return 0;
}

QOR_CALLS_PLUGIN t_errorcode parameter_default_anything(t_object* x, t_symbol* s, long ac, t_atom* av)
{
    const bool enabled = object_attr_getchar(x, gensym("parameter_enable")) != 0;
    Methods m = methodsOf(x, s);
    // The return value is ignored; a pre-function can still alter the message by editing the atoms
    // in av, which the later steps share.
    if (enabled && m.pre)
        as<t_fn_anything>(m.pre)(x, s, ac, av);
    if (m.real)
        as<t_fn_anything>(m.real)(x, s, ac, av);
    if (!enabled)
        return 0;
    if (m.post) {
        as<t_fn_anything>(m.post)(x, s, ac, av);
    } else if (s == gensym("list")) {
        // A list is stored without its selector: "list 1 2" becomes the two atoms 1 and 2.
        object_attr_setvalueof(x, gensym("valueof"), ac, av);
    } else {
        // Another selector is kept as the first atom, so "foo 5" with ac 1 is stored as two atoms.
        // If memory runs out, the real function has already run and the value is not stored.
        t_atom* all = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<long>(sizeof(t_atom)) * (ac + 1)));
        if (!all)
            return 0;
        atom_setsym(all, s);
        for (long i = 0; i < ac; ++i)
            all[i + 1] = av[i];
        object_attr_setvalueof(x, gensym("valueof"), ac + 1, all);
        sysmem_freeptr(all);
    }
    return 0;
}

QOR_END_C
