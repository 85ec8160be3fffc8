// Per-class defaults, in the least form the object layer needs: the symbol
// "defaultname", the defaults object (class "defaults", bound to "defs") and
// its attributes "<class>_<attribute>" whose own attribute "value" holds the
// default value of a class attribute.
//
// Made and changed on the main thread (start-up, class registration); lookups
// only read. The instance is made once under a lock.
#include <cstring>
#include <mutex>

#include "core/appsteps.h"
#include "core/attr_internal.h"

t_symbol* ps_defaultname = nullptr;

namespace {

t_class* s_defaults_class = nullptr;
std::mutex s_instance_lock;

t_symbol* key_symbol(t_symbol* classname, t_symbol* key)
{
    if (!classname || !key)
        return nullptr;
    char text[1024];
    snprintf_zero(text, sizeof text, "%s_%s", classname->s_name, key->s_name);
    return gensym(text);
}

// The default a class attribute carries: its "defaultname" value, else its "default".
void default_of(t_object* attr, long* ac, t_atom** av)
{
    *ac = 0;
    *av = nullptr;
    if (ps_defaultname && object_attr_getvalueof(attr, ps_defaultname, ac, av) == QOR_ERR_NONE && *ac > 0)
        return;
    if (*av)
        sysmem_freeptr(*av);
    *ac = 0;
    *av = nullptr;
    if (object_attr_getvalueof(attr, gensym("default"), ac, av) != QOR_ERR_NONE) {
        if (*av)
            sysmem_freeptr(*av);
        *ac = 0;
        *av = nullptr;
    }
}

}  // namespace

QOR_BEGIN_C

t_errorcode defaults_initclass(void)
{
    ps_defaultname = gensym("defaultname");
    if (s_defaults_class)
        return QOR_ERR_NONE;
    t_class* c = class_new("defaults", nullptr, nullptr, sizeof(t_object), nullptr, A_CANT, 0);
    if (!c)
        return QOR_ERR_GENERIC;
    class_register(gensym("nobox"), c);
    s_defaults_class = c;
    return QOR_ERR_NONE;
}

t_object* defaults_getinstance(void)
{
    std::lock_guard<std::mutex> hold(s_instance_lock);
    t_symbol* defs = gensym("defs");
    auto* bound = static_cast<t_object*>(defs->s_thing);
    if (bound && bound->o_magic == OBJECT_MAGIC && object_classname(bound) == gensym("defaults"))
        return bound;
    if (!s_defaults_class && defaults_initclass() != QOR_ERR_NONE)
        return nullptr;
    auto* x = static_cast<t_object*>(object_alloc(s_defaults_class));
    if (x)
        defs->s_thing = x;
    return x;
}

void defaults_register(t_class* c, t_object* attr)
{
    if (!c || !attr)
        return;
    t_object* d = defaults_getinstance();
    t_symbol* name = key_symbol(c->c_sym, qor::attr::name_of(attr));
    if (!d || !name)
        return;
    long ac = 0;
    t_atom* av = nullptr;
    default_of(attr, &ac, &av);
    t_symbol* value = gensym("value");
    t_object* entry = object_attr_get(d, name);
    if (!entry) {
        entry = attribute_new(name->s_name, qor::attr::type_of(attr), 0, nullptr, nullptr);
        if (entry && object_addattr(d, entry) != QOR_ERR_NONE) {
            object_free(entry);
            entry = nullptr;
        }
    }
    if (entry) {
        if (ac > 0 && av)
            object_attr_setvalueof(d, name, ac, av);
        if (object_attr_get(entry, value))
            object_attr_setvalueof(entry, value, ac, av);
        else
            object_addattr_atoms(entry, "value", gensym("atom"), 0, ac, av);
    }
    if (av)
        sysmem_freeptr(av);
}

t_errorcode defaults_getatom(t_object* d, t_symbol* classname, t_symbol* key, t_atom* out)
{
    if (!d || !classname || !key || !out)
        return QOR_ERR_GENERIC;
    if (classname == gensym("newex"))
        classname = gensym("newobj");
    t_object* entry = object_attr_get(d, key_symbol(classname, key));
    if (!entry)
        return QOR_ERR_GENERIC;
    long ac = 0;
    t_atom* av = nullptr;
    const t_errorcode err = object_attr_getvalueof(entry, gensym("value"), &ac, &av);
    const bool found = err == QOR_ERR_NONE && ac > 0 && av;
    if (found)
        *out = av[0];
    if (av)
        sysmem_freeptr(av);
    return found ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

QOR_END_C

// Start-up and quit steps of the defaults: the defaults object; files of
// defaults and skins are not read or written yet.
void defaults_startup(void)
{
    defaults_initclass();
}

void defaults_shutdown(void) {}
