// Method objects (one message-list entry as an object, so a method can carry
// attributes and be kept in tables by selector), object references (stand for
// another object: unknown messages go on to it), and the carrier that holds a
// hidden extension store at the head of an object's inlet list.
// Classes are made at start-up on the main thread (the carrier's on first use,
// from any thread, once); instances may be used from any thread.
#include <cstdarg>
#include <mutex>

#include "core/object/prelude.h"
#include "core/object/class_methods.h"
#include "core/object/internal_linkage.h"
#include "core/values/linklist_nolock.h"
#include "core/object/objectlayer.h"
#include "qor/qor_symbol.h"

using namespace qor::containers;

namespace {

t_class* s_method_object_class = nullptr;
t_class* s_object_reference_class = nullptr;
t_class* s_obex_container_class = nullptr;

void* method_object_construct(t_messlist* m)
{
    return method_object_new_messlist(m);
}

void* object_reference_clone(void* x)
{
    return object_clone_generic(x);
}

// The carrier's free function: takes it off its owner's inlet list.
void obex_container_free(t_obex_container* x)
{
    t_object* owner = x->owner;
    if (!qor::is_object(owner))
        return;
    auto** link = reinterpret_cast<t_obex_container**>(&owner->o_inlet);
    while (*link && *link != x)
        link = reinterpret_cast<t_obex_container**>(&(*link)->next);
    if (*link == x)
        *link = static_cast<t_obex_container*>(x->next);
}

}  // namespace

extern "C" {

// --- method objects --------------------------------------------------------------

QOR_INTERNAL t_errorcode method_object_initclass(void)
{
    if (s_method_object_class)
        return 0;
    t_class* c = class_new("method_object", as_method(method_object_construct), as_method(method_object_free),
                           sizeof(t_method_object), nullptr, A_CANT, 0);
    if (!c)
        return QOR_ERR_GENERIC;
    qor::add_messages(c, {
        {"object_clone", as_method(object_clone_generic), {A_CANT}},
        {"getname", as_method(method_object_getname), {A_CANT}},
        {"setname", as_method(method_object_setname), {A_CANT}},
        {"getmesslist", as_method(method_object_getmesslist), {A_CANT}},
        {"setmesslist", as_method(method_object_setmesslist), {A_CANT}},
    });
    // Method objects of this class's own methods cannot exist: instances are made
    // only once the class is complete (its message list may move while growing).
    s_method_object_class = c;
    return class_register(QOR_CSYM(nobox), c);
}

QOR_API t_method_object* method_object_new_messlist(t_messlist* m)
{
    if (!s_method_object_class)
        return nullptr;
    auto* x = static_cast<t_method_object*>(object_alloc(s_method_object_class));
    if (!x)
        return nullptr;
    if (m)
        x->messlist = *m;
    else
        x->messlist = t_messlist{};
    return x;
}

QOR_API t_method_object* method_object_new(method m, const char* name, ...)
{
    t_messlist entry{};
    if (m && name) {
        entry.m_sym = gensym(name);
        entry.m_fun = m;
        va_list ap;
        va_start(ap, name);
        qor::read_arg_types(&entry, ap);
        va_end(ap);
    }
    return method_object_new_messlist(&entry);
}

QOR_API void method_object_free(t_method_object* x)
{
}

QOR_API t_symbol* method_object_getname(t_method_object* x)
{
    return x ? x->messlist.m_sym : nullptr;
}

QOR_API void method_object_setname(t_method_object* x, t_symbol* s)
{
    if (x)
        x->messlist.m_sym = s;
}

QOR_API method method_object_getmethod(t_method_object* x)
{
    return x ? x->messlist.m_fun : nullptr;
}

QOR_API void method_object_setmethod(t_method_object* x, method m)
{
    if (x)
        x->messlist.m_fun = m;
}

QOR_API t_messlist* method_object_getmesslist(t_method_object* x)
{
    return x ? &x->messlist : nullptr;
}

QOR_API void method_object_setmesslist(t_method_object* x, t_messlist* m)
{
    if (x && m)
        x->messlist = *m;
}

// --- object references -----------------------------------------------------------

QOR_INTERNAL t_errorcode object_reference_init(void)
{
    if (s_object_reference_class)
        return 0;
    t_class* c = class_new("object_reference", as_method(object_reference_new), as_method(object_reference_free),
                           sizeof(t_object_reference), nullptr, A_CANT, 0);
    if (!c)
        return QOR_ERR_GENERIC;
    qor::add_messages(c, {
        {"decorator", as_method(object_reference_decorator), {A_CANT}},
        {"object_clone", as_method(object_reference_clone), {A_CANT}},
    });
    s_object_reference_class = c;
    return class_register(QOR_CSYM(nobox), c) == 0 ? 0 : QOR_ERR_GENERIC;
}

QOR_INTERNAL t_object* object_reference_new(t_object* referenced)
{
    if (!s_object_reference_class)
        return nullptr;
    auto* x = static_cast<t_object_reference*>(object_alloc(s_object_reference_class));
    if (!x)
        return nullptr;
    x->referenced = referenced;
    return &x->ob;
}

QOR_INTERNAL t_object* object_reference_decorator(t_object_reference* x, t_symbol* s)
{
    return x ? x->referenced : nullptr;
}

QOR_API void object_reference_free(t_object_reference* x)
{
}

// --- the store carrier -----------------------------------------------------------

QOR_INTERNAL t_errorcode obex_container_init(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        t_class* c = class_new("obex_container", as_method(obex_container_new), as_method(obex_container_free),
                               sizeof(t_obex_container), nullptr, A_CANT, 0);
        if (!c)
            return;
        c->c_shortheader = 1;
        class_register(QOR_CSYM(nobox), c);
        s_obex_container_class = c;
    });
    return s_obex_container_class ? 0 : QOR_ERR_GENERIC;
}

QOR_INTERNAL t_object* obex_container_new(t_object* owner)
{
    if (obex_container_init() != 0)
        return nullptr;
    auto* x = static_cast<t_obex_container*>(object_alloc(s_obex_container_class));
    if (!x)
        return nullptr;
    x->destination = nullptr;
    x->owner = owner;
    x->selector = nullptr;
    x->fn = nullptr;
    x->next = nullptr;
    x->backlist = nullptr;
    x->flags = 0;
    x->store = nullptr;
    return reinterpret_cast<t_object*>(x);
}

}  // extern "C"
