// Subclasses and super calls: a subclass inherits its superclass's header
// layout, flags, constructor and free function (when it has none), methods and
// attributes; its constructor builds the instance through the superclass's
// constructor, and its methods reach the superclass's implementation of a
// selector or a sibling method of the class currently running.
//
// Two pieces of per-thread state: the inheritance stack (the subclass whose
// superclass constructor runs on this thread, consumed by object_alloc) and
// each object's class stack (a thread-specific attribute "class_stack": the
// class whose method runs for the object). Nothing is locked.
#include <cstdarg>
#include <cstring>

#include "core/object/prelude.h"
#include "core/object/objectlayer.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_create.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "core/object/plugin_call.h"
#include "core/object/attr_internal.h"
#include "core/object/class_methods.h"

using namespace qor::objectlayer;

namespace {

thread_local t_class* t_inheritance = nullptr;

constexpr long k_method_types = 7;

struct SubclassSymbols {
    t_symbol* class_stack;
    t_symbol* derived;
    t_symbol* long_;
    t_symbol* symbol;
};

const SubclassSymbols& subsyms()
{
    static const SubclassSymbols s = {gensym("class_stack"), gensym("derived"), QOR_CSYM(long), QOR_CSYM(symbol)};
    return s;
}

using call8_fn = void* (*)(void*, void*, void*, void*, void*, void*, void*, void*, void*);

inline QOR_CALLS_PLUGIN void* call8(method fn, void* x, void* const (&p)[8])
{
    return fn_cast<call8_fn>(fn)(x, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
}

// The class's method object for a selector, before or after registration.
t_method_object* method_object_of(t_class* c, t_symbol* s)
{
    auto* methods = static_cast<t_hashtab*>(class_extra_lookup(c, syms().methods));
    t_object* mo = nullptr;
    if (!methods || hashtab_lookup(methods, s, &mo) != 0)
        return nullptr;
    return reinterpret_cast<t_method_object*>(mo);
}

// The object's own "class_stack" attribute, or null.
t_object* class_stack_attr(t_object* x)
{
    t_object* table = nullptr;
    if (object_obex_lookup(x, syms().attributes, &table) != 0 || !table)
        return nullptr;
    t_object* attr = nullptr;
    hashtab_lookup(reinterpret_cast<t_hashtab*>(table), subsyms().class_stack, &attr);
    return attr;
}

// A copy of a method object's attribute table with a clone of every attribute.
t_hashtab* clone_attribute_table(t_hashtab* source)
{
    long count = 0;
    t_symbol** keys = nullptr;
    hashtab_getkeys(source, &count, &keys);
    t_hashtab* copy = hashtab_new(3);
    for (long i = 0; copy && i < count; ++i) {
        t_object* attr = nullptr;
        if (hashtab_lookup(source, keys[i], &attr) != 0 || !attr)
            continue;
        if (auto* clone = static_cast<t_object*>(object_clone(attr)))
            hashtab_store(copy, keys[i], clone);
    }
    if (keys)
        sysmem_freeptr(keys);
    return copy;
}

// Gives the subclass's inherited method object the superclass's method
// attributes and the mark "derived" naming the superclass.
void mark_inherited(t_class* superclass, t_class* subclass, t_symbol* selector)
{
    t_method_object* mine = method_object_of(subclass, selector);
    if (!mine)
        return;
    t_method_object* theirs = method_object_of(superclass, selector);
    t_object* table = nullptr;
    if (theirs && object_obex_lookup(theirs, syms().attributes, &table) == 0 && table)
        if (t_hashtab* copy = clone_attribute_table(reinterpret_cast<t_hashtab*>(table)))
            if (object_obex_store(mine, syms().attributes, &copy->ob) != QOR_ERR_NONE)
                object_free(copy);
    t_atom name;
    atom_setsym(&name, superclass->c_sym);
    object_addattr_atoms(mine, "derived", subsyms().symbol, 0, 1, &name);
}

void inherit_methods(t_class* superclass, t_class* subclass)
{
    const t_messlist* list = superclass->c_messlist;
    if (!list)
        return;
    for (t_int64 i = 2; i < superclass->c_messcount; ++i) {
        const t_messlist m = list[i];   // the list may move while methods are added
        if (!m.m_sym)
            break;
        int t[k_method_types] = {};
        for (long k = 0; k < k_method_types && m.m_type[k]; ++k)
            t[k] = static_cast<unsigned char>(m.m_type[k]);
        class_addmethod(subclass, m.m_fun, m.m_sym->s_name, t[0], t[1], t[2], t[3], t[4], t[5], t[6], 0);
        mark_inherited(superclass, subclass, m.m_sym);
        list = superclass->c_messlist;
    }
}

void inherit_attributes(t_class* superclass, t_class* subclass)
{
    if (!superclass->c_attributes)
        return;
    // in the superclass's own order, so the subclass declares them in it too
    for (t_symbol* name : qor::attr::class_names_in_order(superclass)) {
        t_object* attr = nullptr;
        if (hashtab_lookup(superclass->c_attributes, name, &attr) != 0 || !attr)
            continue;
        if (auto* clone = static_cast<t_object*>(object_clone(attr)))
            if (class_addattr(subclass, clone) != QOR_ERR_NONE)
                object_free(clone);
    }
}

}  // namespace

QOR_BEGIN_C

// ---------------------------------------------------------------------------
// Declaring a subclass

t_errorcode class_subclass(t_class* superclass, t_class* subclass)
{
    if (!superclass || !subclass)
        return QOR_ERR_INVALID_PTR;
    subclass->c_superclass = superclass;
    subclass->c_shortheader = superclass->c_shortheader;
    subclass->c_noinlet = superclass->c_noinlet;
    subclass->c_flags = (superclass->c_flags & ~qor::k_class_flag_box_marked) |
                        (subclass->c_flags & qor::k_class_flag_box_marked);
    subclass->c_obexoffset = superclass->c_obexoffset;
    // A constructor taken over keeps its own argument types.
    if (subclass->c_newmess && !subclass->c_newmess->m_fun && superclass->c_newmess) {
        subclass->c_newmess->m_fun = superclass->c_newmess->m_fun;
        std::memcpy(subclass->c_newmess->m_type, superclass->c_newmess->m_type, sizeof(subclass->c_newmess->m_type));
    }
    if (!subclass->c_freefun)
        subclass->c_freefun = superclass->c_freefun;
    inherit_methods(superclass, subclass);
    inherit_attributes(superclass, subclass);
    return QOR_ERR_NONE;
}

// ---------------------------------------------------------------------------
// The inheritance stack

t_class* class_inheritance_stack_get(void)
{
    return t_inheritance;
}

void class_inheritance_stack_set(t_class* c)
{
    t_inheritance = c;
}

t_class* class_inheritance_claim(t_class* c)
{
    t_class* sub = t_inheritance;
    if (!sub || !c)
        return nullptr;
    for (t_class* k = sub->c_superclass; k; k = k->c_superclass)
        if (k == c) {
            t_inheritance = nullptr;
            return sub;
        }
    return nullptr;
}

// Reads 8 words whatever the caller passed: constructors take what they declared.
__attribute__((no_sanitize("address"))) void* class_super_construct(t_class* c, ...)
{
    QOR_READ_WORDS8(p, c);
    return class_super_construct_imp(c, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
}

void* class_super_construct_imp(t_class* c, void* p1, void* p2, void* p3, void* p4, void* p5, void* p6, void* p7,
                                void* p8)
{
    if (!c || !c->c_superclass)
        return nullptr;
    t_class* superclass = c->c_superclass;
    t_class* saved = t_inheritance;
    // The outermost subclass under construction stays stacked while a chain of
    // constructors runs upward.
    const bool stacked_here = !saved || saved->c_superclass != c;
    if (stacked_here)
        t_inheritance = c;
    auto* ns = static_cast<t_symbol*>(class_extra_lookup(superclass, syms().name_space));
    void* x = object_new_imp(ns, superclass->c_sym, p1, p2, p3, p4, p5, p6, p7, p8);
    // Only what was stacked here is taken back: a stack the allocation already
    // consumed is not set again, so objects the rest of a constructor makes
    // are of their own classes.
    if (stacked_here)
        t_inheritance = saved;
    return x;
}

// ---------------------------------------------------------------------------
// The class stack

t_class* object_class_stack_get(t_object* x)
{
    t_object* attr = x ? class_stack_attr(x) : nullptr;
    if (!attr)
        return nullptr;
    t_atom value;
    t_atom* av = &value;
    long ac = 1;
    if (attribute_threadspecific_get(x, attr, &ac, &av) != QOR_ERR_NONE || ac < 1)
        return nullptr;
    return reinterpret_cast<t_class*>(static_cast<t_ptr_int>(atom_getlong(&value)));
}

t_errorcode object_class_stack_set(t_object* x, t_class* c)
{
    if (!x)
        return QOR_ERR_INVALID_PTR;
    t_object* attr = class_stack_attr(x);
    if (!attr) {
        attr = attribute_threadspecific_new(subsyms().class_stack->s_name, subsyms().long_, 0, nullptr, nullptr);
        if (!attr)
            return QOR_ERR_GENERIC;
        if (object_addattr(x, attr) != QOR_ERR_NONE) {
            object_free(attr);
            return QOR_ERR_GENERIC;
        }
    }
    t_atom value;
    atom_setlong(&value, static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(c)));
    return attribute_threadspecific_set(x, attr, 1, &value);
}

// ---------------------------------------------------------------------------
// Super and sibling calls

__attribute__((no_sanitize("address"))) void* object_super_method(t_object* x, t_symbol* s, ...)
{
    QOR_READ_WORDS8(p, s);
    return object_super_method_imp(x, s, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
}

void* object_super_method_imp(t_object* x, t_symbol* s, void* p1, void* p2, void* p3, void* p4, void* p5, void* p6,
                              void* p7, void* p8)
{
    const char* selector = s ? s->s_name : "";
    t_class* own = x ? object_class(x) : nullptr;
    if (!own || !s) {
        object_error(x, "object_super_method: no super class or method for %s", selector);
        return nullptr;
    }
    t_class* running = object_class_stack_get(x);
    t_class* parent = (running ? running : own)->c_superclass;
    t_method_object* mo = parent ? method_object_of(parent, s) : nullptr;
    if (!mo || !mo->messlist.m_fun) {
        object_error(x, "object_super_method: no super class or method for %s", selector);
        return nullptr;
    }
    // without its class stack the superclass method would find itself again
    if (object_class_stack_set(x, parent) != QOR_ERR_NONE) {
        object_error(x, "object_super_method: no super class or method for %s", selector);
        return nullptr;
    }
    void* const args[8] = {p1, p2, p3, p4, p5, p6, p7, p8};
    void* result = call8(mo->messlist.m_fun, x, args);
    object_class_stack_set(x, running);
    return result;
}

__attribute__((no_sanitize("address"))) void* object_this_method(t_object* x, t_symbol* s, ...)
{
    QOR_READ_WORDS8(p, s);
    return object_this_method_imp(x, s, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
}

void* object_this_method_imp(t_object* x, t_symbol* s, void* p1, void* p2, void* p3, void* p4, void* p5, void* p6,
                             void* p7, void* p8)
{
    const char* selector = s ? s->s_name : "";
    t_class* own = x ? object_class(x) : nullptr;
    t_class* running = own ? object_class_stack_get(x) : nullptr;
    t_class* c = running ? running : own;
    t_method_object* mo = (c && s) ? method_object_of(c, s) : nullptr;
    if (!mo || !mo->messlist.m_fun) {
        object_error(x, "object_this_method: no method for %s", selector);
        return nullptr;
    }
    void* const args[8] = {p1, p2, p3, p4, p5, p6, p7, p8};
    return call8(mo->messlist.m_fun, x, args);
}

QOR_END_C
