// The debug-counter object "qordebug": classes pass counters (instances,
// bytes) to it by name, and it keeps each as an atom attribute of its one
// instance while its "enabledebug" is on. Only qordebug_new defines the class
// and makes the instance; until something calls it, every update returns at
// once without storing anything (one atomic load). Main thread, except the
// updates, which may come from any thread and only read the instance pointer
// until the object exists.
#include "core/object/qordebug.h"

#include <atomic>
#include <cstdarg>
#include <cstddef>

#include "core/object/attr_internal.h"
#include "core/object/prelude.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_object.h"
#include "qor/qor_registry.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

struct t_qordebug {
    t_object ob;
    void* obex;
    char enabledebug;
};

std::atomic<t_class*> s_class{nullptr};
std::atomic<t_qordebug*> s_instance{nullptr};

void* qordebug_new_instance(t_symbol*, long, t_atom*)
{
    t_class* c = s_class.load(std::memory_order_acquire);
    auto* x = c ? static_cast<t_qordebug*>(object_alloc(c)) : nullptr;
    if (x)
        x->enabledebug = 0;
    return x;
}

void qordebug_free_instance(t_qordebug* x)
{
    t_qordebug* expected = x;
    s_instance.compare_exchange_strong(expected, nullptr);
    gensym("qordebug")->s_thing = nullptr;
}

// The instance, made on demand once the class exists; null when it does not
// or the instance is off.
t_qordebug* enabled_instance()
{
    if (!s_class.load(std::memory_order_acquire))
        return nullptr;
    t_qordebug* x = s_instance.load(std::memory_order_acquire);
    if (!x)
        x = reinterpret_cast<t_qordebug*>(qordebug_makeinstance());
    return x && x->enabledebug ? x : nullptr;
}

t_errorcode set_counter(t_qordebug* x, t_symbol* name, long ac, t_atom* av)
{
    if (!object_attr_get(x, name)) {
        t_object* attr = attribute_new(name->s_name, gensym("atom"), 0, nullptr, nullptr);
        if (!attr)
            return QOR_ERR_GENERIC;
        const t_errorcode err = object_addattr(x, attr);
        if (err != QOR_ERR_NONE) {
            object_free(attr);
            return err;
        }
    }
    return object_attr_setvalueof(x, name, ac, av);
}

}  // namespace

QOR_BEGIN_C

t_object* qordebug_new(void)
{
    if (!s_class.load(std::memory_order_acquire)) {
        t_class* c = class_new("qordebug", qor::as_method(qordebug_new_instance),
                               qor::as_method(qordebug_free_instance), sizeof(t_qordebug), nullptr, A_GIMME, 0);
        if (!c)
            return nullptr;
        class_obexoffset_set(c, offsetof(t_qordebug, obex));
        class_addattr(c, attr_offset_new("enabledebug", gensym("char"), 0, nullptr, nullptr,
                                         offsetof(t_qordebug, enabledebug)));
        class_register(gensym("nobox"), c);
        s_class.store(c, std::memory_order_release);
    }
    return qordebug_makeinstance();
}

t_object* qordebug_makeinstance(void)
{
    if (t_qordebug* x = s_instance.load(std::memory_order_acquire))
        return &x->ob;
    if (!s_class.load(std::memory_order_acquire))
        return nullptr;
    auto* x = static_cast<t_qordebug*>(object_new(gensym("nobox"), gensym("qordebug")));
    if (!x)
        return nullptr;
    s_instance.store(x, std::memory_order_release);
    gensym("qordebug")->s_thing = x;
    object_register(gensym("nobox"), symbol_unique(), x);
    return &x->ob;
}

long qordebug_isenabled(void)
{
    if (!s_class.load(std::memory_order_acquire))
        return 0;
    t_qordebug* x = s_instance.load(std::memory_order_acquire);
    return x ? x->enabledebug : 0;
}

t_errorcode qordebug_setatoms(t_symbol* name, long ac, t_atom* av)
{
    t_qordebug* x = enabled_instance();
    if (!x || !name)
        return QOR_ERR_GENERIC;
    return set_counter(x, name, ac, av);
}

t_errorcode qordebug_setparse(t_symbol* name, const char* text)
{
    t_qordebug* x = enabled_instance();
    if (!x || !name)
        return QOR_ERR_NONE;
    long ac = 0;
    t_atom* av = nullptr;
    t_errorcode err = atom_setparse(&ac, &av, text ? text : "");
    if (err == QOR_ERR_NONE)
        err = set_counter(x, name, ac, av);
    if (av)
        sysmem_freeptr(av);
    return err;
}

t_errorcode qordebug_setformat(t_symbol* name, const char* fmt, ...)
{
    t_qordebug* x = enabled_instance();
    if (!x || !name || !fmt)
        return QOR_ERR_NONE;
    long ac = 0;
    t_atom* av = nullptr;
    va_list ap;
    va_start(ap, fmt);
    t_errorcode err = atom_setformat_va(&ac, &av, fmt, ap);
    va_end(ap);
    if (err == QOR_ERR_NONE)
        err = set_counter(x, name, ac, av);
    if (av)
        sysmem_freeptr(av);
    return err;
}

QOR_END_C
