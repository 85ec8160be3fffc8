// Sticky settings, typed wrappers, adornments and prototypes: the tables a
// class keeps in its extra table while it is defined (sticky attribute and
// method settings, typed fronts for private methods, companion objects) and
// the class prototype of attribute defaults built when the class registers.
//
// Class set-up runs on the thread that defines the class, before registration
// freezes its extra table; afterwards everything here only reads.
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "core/object/prelude.h"
#include "core/object/objectlayer.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_create.h"
#include "qor/qor_defaults.h"
#include "qor/qor_strings.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "core/object/attr_internal.h"
#include "core/object/kernel_hooks.h"

using namespace qor::objectlayer;

namespace {

constexpr int k_wrapper_types = 7;

struct StickySymbols {
    t_symbol* sticky_method;
    t_symbol* adornments;
    t_symbol* overridden;
    t_symbol* long_;
    t_symbol* usercanget;
};

const StickySymbols& ssyms()
{
    static const StickySymbols s = {gensym(STICKY_METHOD), QOR_CSYM(adornments), gensym("overridden"),
                                    QOR_CSYM(long),        QOR_CSYM(usercanget)};
    return s;
}

t_hashtab* extra_table(t_class* c, t_symbol* key)
{
    return static_cast<t_hashtab*>(class_extra_lookup(c, key));
}

// The class's table under the key, made (default size, owned by the extra
// table) when missing; null when it cannot be made.
t_hashtab* extra_table_make(t_class* c, t_symbol* key)
{
    if (t_hashtab* t = extra_table(c, key))
        return t;
    t_hashtab* t = hashtab_new(0);
    if (!t)
        return nullptr;
    if (class_extra_store(c, key, t) != QOR_ERR_NONE) {
        object_free(t);
        return nullptr;
    }
    return t;
}

t_symbol* attr_name(t_object* attr)
{
    return static_cast<t_symbol*>(object_method(attr, QOR_CSYM(getname)));
}

void* dumpout_wrap_cb(t_object* attr, void* c)
{
    class_dumpout_wrap_fn(attr, static_cast<t_class*>(c));
    return nullptr;
}

}  // namespace

QOR_BEGIN_C

// ---------------------------------------------------------------------------
// Sticky tables

t_errorcode class_sticky(t_class* c, t_symbol* stickyname, t_symbol* s, t_object* o)
{
    if (!c || !stickyname || !s || !o)
        return QOR_ERR_INVALID_PTR;
    t_hashtab* table = extra_table_make(c, stickyname);
    if (!table)
        return QOR_ERR_GENERIC;
    hashtab_store(table, s, o);
    return QOR_ERR_NONE;
}

t_errorcode class_sticky_clear(t_class* c, t_symbol* stickyname, t_symbol* s)
{
    t_hashtab* table = (c && stickyname) ? extra_table(c, stickyname) : nullptr;
    if (!table)
        return QOR_ERR_GENERIC;
    if (!s || s == syms().all)
        return hashtab_delete(c->c_extra, stickyname);
    return hashtab_delete(table, s);
}

void class_methodobject_setup(t_class* c, t_object* mo, t_object* old)
{
    if (!c || !mo)
        return;
    if (t_hashtab* sticky = extra_table(c, ssyms().sticky_method))
        object_attrhash_apply(mo, sticky);
    if (old && c->c_superclass) {
        t_object* attrs = nullptr;
        if (object_obex_lookup(old, syms().attributes, &attrs) == 0 && attrs)
            object_attrhash_apply(mo, reinterpret_cast<t_hashtab*>(attrs));
        t_atom one;
        atom_setlong(&one, 1);
        object_addattr_atoms(mo, "overridden", ssyms().long_, 0, 1, &one);
    }
}

// ---------------------------------------------------------------------------
// Typed wrappers

t_errorcode class_addtypedwrapper(t_class* c, method m, const char* name, ...)
{
    if (!c || !name)
        return QOR_ERR_INVALID_PTR;
    t_hashtab* table = extra_table_make(c, syms().typedwrapper);
    if (!table)
        return QOR_ERR_INVALID_PTR;
    auto* entry = reinterpret_cast<t_messlist*>(sysmem_newptrclear(sizeof(t_messlist)));
    if (!entry)
        return QOR_ERR_INVALID_PTR;
    entry->m_sym = gensym(name);
    entry->m_fun = m;
    va_list ap;
    va_start(ap, name);
    for (int i = 0; i < k_wrapper_types; ++i) {
        const int t = va_arg(ap, int);
        if (t == 0)
            break;
        entry->m_type[i] = static_cast<char>(t);
    }
    va_end(ap);
    hashtab_storeflags(table, entry->m_sym, reinterpret_cast<t_object*>(entry), OBJ_FLAG_MEMORY);
    return QOR_ERR_NONE;
}

t_messlist* class_typedwrapper_get(t_class* c, t_symbol* s)
{
    t_hashtab* table = (c && s) ? extra_table(c, syms().typedwrapper) : nullptr;
    t_object* entry = nullptr;
    if (!table || hashtab_lookup(table, s, &entry) != 0)
        return nullptr;
    return reinterpret_cast<t_messlist*>(entry);
}

// ---------------------------------------------------------------------------
// Adornments

t_errorcode class_addadornment(t_class* c, t_object* o)
{
    if (!c || !o)
        return QOR_ERR_INVALID_PTR;
    t_hashtab* table = extra_table_make(c, ssyms().adornments);
    if (!table)
        return QOR_ERR_INVALID_PTR;
    hashtab_store(table, object_classname(o), o);
    return QOR_ERR_NONE;
}

void* class_adornment_get(t_class* c, t_symbol* classname)
{
    t_hashtab* table = (c && classname) ? extra_table(c, ssyms().adornments) : nullptr;
    t_object* o = nullptr;
    if (!table || hashtab_lookup(table, classname, &o) != 0)
        return nullptr;
    return o;
}

// ---------------------------------------------------------------------------
// Prototypes

t_errorcode class_buildprototype(t_class* c)
{
    if (!c)
        return QOR_ERR_NONE;
    // A dictionary-constructor class gets its prototype here, while it is set
    // up on one thread, so that creations on any thread only read its extras.
    if ((c->c_flags & CLASS_FLAG_NEWDICTIONARY) && class_getifloaded(syms().nobox, QOR_CSYM(dictionary)))
        dictionary_prototypefromclass(c);
    // each attribute in the order the class declared them, so that the
    // prototype's keys (and the box dictionaries and files made from it) come
    // in the same order in every run; from a copy of the names (the table may
    // change meanwhile)
    for (t_symbol* name : qor::attr::class_names_in_order(c)) {
        t_object* attr = nullptr;
        if (hashtab_lookup(c->c_attributes, name, &attr) == QOR_ERR_NONE && attr)
            class_attr_prototype_cb(attr, c);
    }
    return QOR_ERR_NONE;
}

t_errorcode class_attr_prototype_cb(t_object* attr, t_class* c)
{
    if (!attr || !c)
        return QOR_ERR_NONE;
    const Symbols& s = syms();
    t_symbol* key = nullptr;
    if (object_attr_get(attr, s.default_))
        key = s.default_;
    else if (ps_defaultname && object_attr_get(attr, ps_defaultname))
        key = ps_defaultname;
    else
        return QOR_ERR_NONE;
    if (t_dictionary* prototype = dictionary_prototypefromclass(c))
        dictionary_appendattribute(prototype, attr_name(attr), key, attr);
    if (key == ps_defaultname)
        if (auto reg = qor::kernelhooks::defaults().register_attr)
            reg(c, attr);
    return QOR_ERR_NONE;
}

t_dictionary* class_cloneprototype(t_class* c)
{
    t_dictionary* prototype = c ? dictionary_prototypefromclass(c) : nullptr;
    t_dictionary* d = prototype ? dictionary_clone(prototype) : dictionary_new();
    if (d)
        dictionary_readonly(d, 1);
    return d;
}

// ---------------------------------------------------------------------------
// "get" + name reporting through "dumpout"

t_errorcode class_dumpout_wrap(t_class* c)
{
    if (!c || !c->c_attributes)
        return QOR_ERR_GENERIC;
    // the walk holds no lock of the attribute table while methods are added
    long count = 0;
    t_symbol** names = nullptr;
    hashtab_getkeys(c->c_attributes, &count, &names);
    for (long i = 0; i < count; ++i) {
        t_object* attr = nullptr;
        if (hashtab_lookup(c->c_attributes, names[i], &attr) == 0 && attr)
            dumpout_wrap_cb(attr, c);
    }
    if (names)
        sysmem_freeptr(names);
    return QOR_ERR_NONE;
}

t_errorcode class_dumpout_wrap_fn(t_object* attr, t_class* c)
{
    if (!attr || !c || !object_method(attr, ssyms().usercanget))
        return QOR_ERR_NONE;
    t_symbol* name = attr_name(attr);
    if (!name)
        return QOR_ERR_NONE;
    char selector[512];
    snprintf_zero(selector, sizeof(selector), "get%s", name->s_name);
    class_addmethod(c, fn_cast<method>(object_attr_dumpout), selector, A_GIMME, 0);
    return QOR_ERR_NONE;
}

QOR_END_C
