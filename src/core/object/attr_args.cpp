// New-object arguments: atom lists split at "@name" markers into attribute
// groups, applied to an object as setting messages or stored as dictionary
// entries; attribute values taken from a dictionary's entries; and dollar
// arguments replaced by the arguments of the object's patcher.
//
// Any thread; no lock of its own (attribute access guards what it needs).
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/object/prelude.h"
#include "core/object/attr_internal.h"
#include "core/object/objectlayer.h"
#include "core/values/obdictionary_internal.h"
#include "core/values/string_atom.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_create.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

using namespace qor::objectlayer;

namespace {

struct ArgSymbols {
    t_symbol* arguments;
    t_symbol* atomarray;
};

const ArgSymbols& asyms()
{
    static const ArgSymbols s = {QOR_CSYM(arguments), QOR_CSYM(atomarray)};
    return s;
}

inline bool is_marker(const t_atom& a)
{
    return a.a_type == A_SYM && a.a_w.w_sym && a.a_w.w_sym->s_name[0] == '@';
}

// Calls apply(name, count, values) for every group, in order. A marker that
// ends the list is never applied.
template <typename Apply>
void for_each_group(long ac, t_atom* av, Apply apply)
{
    if (!av || ac <= 0)
        return;
    long i = 0;
    while (i < ac && !is_marker(av[i]))
        ++i;
    while (i < ac - 1) {
        t_symbol* name = gensym(av[i].a_w.w_sym->s_name + 1);
        long end = i + 1;
        while (end < ac && !is_marker(av[end]))
            ++end;
        apply(name, end - (i + 1), av + i + 1);
        i = end;
    }
}

bool has_object(long n, const t_atom* av)
{
    for (long i = 0; i < n; ++i)
        if (av[i].a_type == A_OBJ)
            return true;
    return false;
}

void apply_group(void* x, t_symbol* name, long n, t_atom* values)
{
    if (!object_attr_usercanset(x, name)) {
        qor_error("%s: \"%s\" is not a valid attribute argument", object_classname(x)->s_name, name->s_name);
        return;
    }
    // A method of the class by that name receives the group in the form it
    // declared; an attribute gets it through its setter (word call).
    t_messlist* m = class_fastmess(object_class(x), name);
    if (m && m->m_type[0] != A_CANT) {
        object_method_typed(x, name, n, n ? values : nullptr, nullptr);
        return;
    }
    object_method_imp(x, name, reinterpret_cast<void*>(n), n ? values : nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, nullptr);
}

// The values an entry gives an attribute (see attr_dictionary_process).
void entry_values(t_object* attr, t_dictionary_entry* e, long* n, t_atom** values, t_atom* one)
{
    t_atom v;
    qor::valuekit::atom_load(&v, &e->de_value);
    if (atomisatomarray(&v)) {
        if (object_attr_getlong(attr, asyms().atomarray)) {
            *one = v;
            *n = 1;
            *values = one;
            return;
        }
        auto* aa = reinterpret_cast<t_atomarray*>(v.a_w.w_obj);
        long count = 0;
        t_atom* atoms = nullptr;
        atomarray_getatoms(aa, &count, &atoms);
        for (long i = 0; i < count; ++i)
            if (atomisstring(&atoms[i]))
                string_toatom(&atoms[i]);
        *n = count;
        *values = atoms;
        return;
    }
    *n = 1;
    *values = one;
    if (atomisstring(&v)) {
        const char* text = qor::valuekit::atom_string_text(&e->de_value);
        atom_setsym(one, text ? gensym(text) : syms().empty);
    } else if (v.a_type == A_SYM && !v.a_w.w_sym) {
        atom_setsym(one, syms().empty);
    } else {
        *one = v;
    }
}

// Sets the attribute from a default d answers from storage it shares with
// other dictionaries, read there: asking for the entry would first copy every
// shared default into d. The setter is given a copy of the values (plain
// atoms, as the entry's would be). False when d has the key as its own entry,
// or the attribute takes the list object itself.
bool set_from_shared(void* x, t_object* attr, t_dictionary* d, t_symbol* key)
{
    long ac = 0;
    t_atom* av = nullptr;
    bool shared = false;
    if (qor::dictionaries::getatoms_read(d, key, 0, &ac, &av, &shared) != QOR_ERR_NONE || !shared || ac < 1 ||
        !av)
        return false;
    if (object_attr_getlong(attr, asyms().atomarray))
        return false;
    constexpr long kRoom = 16;
    t_atom room[kRoom];
    if (ac <= kRoom) {
        std::copy(av, av + ac, room);
        if (ac == 1 && room[0].a_type == A_SYM && !room[0].a_w.w_sym)
            atom_setsym(room, syms().empty);
        object_attr_setvalueof(x, key, ac, room);
    } else {
        std::vector<t_atom> copy(av, av + ac);
        object_attr_setvalueof(x, key, ac, copy.data());
    }
    return true;
}

t_dictionary_entry* entry_of(t_dictionary* d, t_symbol* key)
{
    return d ? dictionary_findentry(d, key) : nullptr;
}

bool refused(t_object* attr)
{
    return !attr || (reinterpret_cast<t_attr*>(attr)->flags & ATTR_REFUSED_IN_DICTIONARY);
}

// Calls fn with each key of d, in the dictionary's order, as listed before
// the first call (a box's keys fit the room listed here).
template <typename Fn>
void for_each_key(t_dictionary* d, Fn fn)
{
    const qor::dictionaries::OrderedKeys<48> keys(d);
    for (long i = 0; i < keys.size(); ++i)
        fn(keys[i]);
}

}  // namespace

QOR_BEGIN_C

long attr_args_offset(t_int32 ac, t_atom* av)
{
    if (!av)
        return ac;
    for (t_int32 i = 0; i < ac; ++i)
        if (is_marker(av[i]))
            return i;
    return ac;
}

void attr_args_process(void* x, short ac, t_atom* av)
{
    if (!x)
        return;
    for_each_group(ac, av, [x](t_symbol* name, long n, t_atom* values) { apply_group(x, name, n, values); });
}

void attr_args_dictionary(t_dictionary* d, short ac, t_atom* av)
{
    if (!d)
        return;
    for_each_group(ac, av, [d](t_symbol* name, long n, t_atom* values) {
        // Objects named in arguments stay their owner's: the entry only refers to them.
        const long flags = has_object(n, values) ? OBJ_FLAG_REF : 0;
        if (n >= 2)
            dictionary_appendatoms_flags(d, name, n, values, flags);
        else if (n == 1)
            dictionary_appendatom_flags(d, name, values, flags);
    });
}

void attr_dictionary_process(void* x, t_dictionary* d)
{
    if (!x || !d)
        return;
    // most keys name no attribute of the object: looked up as a group until one is set
    qor::attr::AttrFinder finder(x);
    const qor::dictionaries::ReadScope reads(d);
    for_each_key(d, [x, d, &finder](t_symbol* key) {
        t_object* attr = finder.get(key);
        if (refused(attr))
            return;
        if (set_from_shared(x, attr, d, key)) {
            finder.changed();
            return;
        }
        t_dictionary_entry* e = entry_of(d, key);
        if (!e)
            return;
        long n = 0;
        t_atom* values = nullptr;
        t_atom one;
        entry_values(attr, e, &n, &values, &one);
        object_attr_setvalueof(x, key, n, values);
        finder.changed();   // the setter may have added or deferred attributes
    });
}

void attr_dictionary_check(void* x, t_dictionary* d)
{
    if (!x || !d)
        return;
    for_each_key(d, [x](t_symbol* key) {
        if (key != syms().pound_P && refused(object_attr_get(x, key)))
            object_error(static_cast<t_object*>(x), "invalid attribute %s", key->s_name);
    });
}

t_errorcode object_replaceargs(void* x, long ac, t_atom* av, char prefix, char keep_missing)
{
    t_object* patcher = nullptr;
    if (!x || object_obex_lookup(x, syms().pound_P, &patcher) != 0 || !patcher)
        return QOR_ERR_GENERIC;
    long pac = 0;
    t_atom* pav = nullptr;
    object_attr_getvalueof(patcher, asyms().arguments, &pac, &pav);
    if (av)
        for (long i = 0; i < ac; ++i)
            atom_replacearg(&av[i], pac, pav, prefix, keep_missing, 0);
    if (pav)
        sysmem_freeptr(pav);
    return QOR_ERR_NONE;
}

QOR_END_C
