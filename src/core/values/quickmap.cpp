// Two-way maps (see quickmap.h and qor/qor_preferences.h). Adding a first key
// again replaces its second key in the first table only; dropping removes the
// two keys as passed. Both tables hold plain data (flags 2): nothing is freed
// with them.
#include "core/values/quickmap.h"
#include "core/object/class_methods.h"
#include "qor/qor_class.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_linklist.h"
#include "qor/qor_object.h"
#include "qor/qor_preferences.h"
#include "qor/qor_symbol.h"
#include "core/object/prelude.h"


namespace {

using qor::as_method;

// Null until quickmap_initclass has registered the class. It is set last there, so a failed
// class_new leaves it null and the next call tries again.
t_class* s_quickmap_class = nullptr;

// Only the pointer's type changes: no symbol is made from what p points to.
t_symbol* key_of(void* p)
{
    return static_cast<t_symbol*>(p);
}

void* quickmap_alloc()
{
    if (!s_quickmap_class)
        quickmap_initclass();
    auto* x = static_cast<t_quickmap*>(object_alloc(s_quickmap_class));
    if (!x)
        return nullptr;
    x->m_p1key = hashtab_new(0);
    x->m_p2key = hashtab_new(0);
    // One table may exist without the other here. Freeing x runs quickmap_free, which tests each
    // pointer, so the table that was made is given back too.
    if (!x->m_p1key || !x->m_p2key) {
        object_free(x);
        return nullptr;
    }
    hashtab_flags(x->m_p1key, OBJ_FLAG_DATA);
    hashtab_flags(x->m_p2key, OBJ_FLAG_DATA);
    return x;
}

void quickmap_free(t_quickmap* x)
{
    if (x->m_p1key)
        object_free(x->m_p1key);
    if (x->m_p2key)
        object_free(x->m_p2key);
}

}  // namespace

QOR_BEGIN_C

void quickmap_initclass(void)
{
    if (s_quickmap_class)
        return;
    t_class* c = class_new("quickmap", as_method(quickmap_alloc), as_method(quickmap_free), sizeof(t_quickmap), nullptr, 0, 0);
    if (!c)
        return;
    qor::add_messages(c, {
        {"add", as_method(quickmap_add), {A_CANT}},
        {"drop", as_method(quickmap_drop), {A_CANT}},
        {"lookup_key1", as_method(quickmap_lookup_key1), {A_CANT}},
        {"lookup_key2", as_method(quickmap_lookup_key2), {A_CANT}},
    });
    class_register(QOR_CSYM(nobox), c);
    s_quickmap_class = c;
}

t_quickmap* quickmap_new(void)
{
    return static_cast<t_quickmap*>(quickmap_alloc());
}

void quickmap_add(t_quickmap* x, void* p1, void* p2)
{
    if (!x)
        return;
    // Each table's value is the other table's key. After add(a, x) then add(a, y), the first table
    // holds a->y, while the second holds both x->a and y->a, so looking up x still gives a.
    hashtab_store(x->m_p1key, key_of(p1), static_cast<t_object*>(p2));
    hashtab_store(x->m_p2key, key_of(p2), static_cast<t_object*>(p1));
}

void quickmap_drop(t_quickmap* x, void* p1, void* p2)
{
    if (!x)
        return;
    // The two keys are removed independently, without checking that they belong together: with
    // a->y, x->a and y->a stored, drop(a, x) leaves y->a behind.
    hashtab_chuckkey(x->m_p1key, key_of(p1));
    hashtab_chuckkey(x->m_p2key, key_of(p2));
}

t_errorcode quickmap_lookup_key1(t_quickmap* x, void* p1, void** p2)
{
    // Cleared before the checks, so the caller's pointer is null even when x is null.
    if (p2)
        *p2 = nullptr;
    if (!x || !p2)
        return QOR_ERR_INVALID_PTR;
    return hashtab_lookup(x->m_p1key, key_of(p1), reinterpret_cast<t_object**>(p2));
}

t_errorcode quickmap_lookup_key2(t_quickmap* x, void* p2, void** p1)
{
    if (p1)
        *p1 = nullptr;
    if (!x || !p1)
        return QOR_ERR_INVALID_PTR;
    return hashtab_lookup(x->m_p2key, key_of(p2), reinterpret_cast<t_object**>(p1));
}

void quickmap_readonly(t_quickmap* x, char way)
{
    if (!x)
        return;
    // Neither table is tested for null, because quickmap_alloc hands out a map only when both were
    // made.
    hashtab_readonly(x->m_p1key, way);
    hashtab_readonly(x->m_p2key, way);
}

QOR_END_C
