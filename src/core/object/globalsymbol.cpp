// Global symbol bindings (one bound object of a class under a name, with
// referencing clients that attach to the binding) and symbol objects.
#include <atomic>
#include <string>

#include "core/object/globalsymbol_internal.h"
#include "core/object/prelude.h"
#include "core/object/objectlayer.h"
#include "qor/qor_connection.h"
#include "qor/qor_post.h"
#include "qor/qor_registry.h"
#include "qor/qor_symbol.h"

using qor::objectlayer::fn_cast;

namespace {

// Null until the matching initclass function has run. The release store there pairs with the
// acquire loads here, so a thread that sees the class also sees what was set up before it.
std::atomic<t_class*> s_globalsymbol_class{nullptr};
std::atomic<t_class*> s_symobject_class{nullptr};
// Maps the combined name and class key to its binding record. A record stays in the table while it
// has a bound object or at least one reference.
t_hashtab* s_bindings = nullptr;
t_symbol* s_sym_binding = nullptr;
t_symbol* s_sym_unbinding = nullptr;

t_symbol* globalsymbol_getname(t_globalsymbol* x)
{
    return x->gs_name;
}

bool empty(const char* name)
{
    return !name || !*name;
}

// Gives null both before start-up and for an unknown key. The caller gets a plain pointer that
// takes no reference, so it is good only until the record is released.
t_globalsymbol* lookup(t_symbol* key)
{
    if (!s_bindings)
        return nullptr;
    t_object* val = nullptr;
    if (hashtab_lookup(s_bindings, key, &val) != QOR_ERR_NONE)
        return nullptr;
    return reinterpret_cast<t_globalsymbol*>(val);
}

// Creates the record with no references and stores it under its key. bound is null when a client
// refers to a name before any object is bound to it.
t_globalsymbol* make(t_symbol* key, t_symbol* name, t_symbol* classname, t_object* bound)
{
    t_class* c = s_globalsymbol_class.load(std::memory_order_acquire);
    if (!c || !s_bindings)
        return nullptr;
    auto* x = static_cast<t_globalsymbol*>(object_alloc(c));
    if (!x)
        return nullptr;
    x->gs_name = name;
    x->gs_classname = classname;
    x->gs_refcount = 0;
    x->gs_reserved = nullptr;
    x->gs_bound = bound;
    // The record is registered under a unique name before it goes into the table, because clients
    // attach to it and receive its notifications.
    x = static_cast<t_globalsymbol*>(object_register(QOR_CSYM(nobox), symbol_unique(), x));
    hashtab_storeflags(s_bindings, key, reinterpret_cast<t_object*>(x), 1);
    return x;
}

// The key leaves the table before the record is freed, so no lookup can return a freed record.
void release(t_symbol* key, t_globalsymbol* x)
{
    hashtab_chuckkey(s_bindings, key);
    object_free(x);
}

void* symobject_new_m(t_symbol* s)
{
    return symobject_new(s);
}

}  // namespace

QOR_BEGIN_C

t_symbol* globalsymbol_hash(const char* name, const char* classname)
{
    // Name "freq" and class "dial" give "freq_dial". The join is not unique: "a_b" with "c" and
    // "a" with "b_c" both give "a_b_c", which is why records also keep their class name for
    // comparison.
    std::string key(name ? name : "");
    key += '_';
    key += classname ? classname : "";
    return gensym(key.c_str());
}

// Returns 0 on success and -1 on failure. A later bind by another object of the same class takes
// over the binding, after which the earlier object's unbind does nothing.
long globalsymbol_bind(t_object* x, const char* name)
{
    if (!x || empty(name))
        return -1;
    t_symbol* cls = object_classname(x);
    if (!cls)
        return -1;
    t_symbol* key = globalsymbol_hash(name, cls->s_name);
    t_globalsymbol* b = lookup(key);
    if (!b)
        return make(key, gensym(name), cls, x) ? 0 : -1;
    if (b->gs_classname != cls) {   // another class's key text happens to match
        object_error(x, "%s: already bound to a %s", name, b->gs_classname->s_name);
        return -1;
    }
    // Set before the notification, so a client that reads the binding in its handler finds the new
    // object.
    b->gs_bound = x;
    object_notify(b, s_sym_binding, x);
    return 0;
}

void globalsymbol_unbind(t_object* x, const char* name)
{
    if (!x || empty(name))
        return;
    t_symbol* cls = object_classname(x);
    if (!cls)
        return;
    t_symbol* key = globalsymbol_hash(name, cls->s_name);
    t_globalsymbol* b = lookup(key);
    // only the bound object can unbind itself; another object of the class leaves it alone
    if (!b || b->gs_classname != cls || b->gs_bound != x)
        return;
    // Clients hear of the unbinding while gs_bound still points to the object. The record outlives
    // it as long as references remain, so a later bind reaches the same clients.
    object_notify(b, s_sym_unbinding, x);
    b->gs_bound = nullptr;
    if (b->gs_refcount <= 0)
        release(key, b);
}

// Null can mean failure or just that nothing is bound yet. In the second case the reference is
// still counted and the client is attached, so it is notified once an object binds.
void* globalsymbol_reference(t_object* x, const char* name, const char* classname)
{
    if (!x || empty(name) || !classname)
        return nullptr;
    t_symbol* key = globalsymbol_hash(name, classname);
    t_globalsymbol* b = lookup(key);
    if (!b)
        b = make(key, gensym(name), gensym(classname), nullptr);
    if (!b)
        return nullptr;
    // Each successful call adds one, even for the same client, so each needs its own dereference.
    ++b->gs_refcount;
    object_attach_byptr(x, b);
    return b->gs_bound;
}

void globalsymbol_dereference(t_object* x, const char* name, const char* classname)
{
    if (!x || empty(name) || !classname)
        return;
    t_symbol* key = globalsymbol_hash(name, classname);
    t_globalsymbol* b = lookup(key);
    if (!b || b->gs_classname != gensym(classname) || b->gs_refcount <= 0)
        return;   // no reference to drop
    // Detaching comes first because the release below may free the record. With two references and
    // no bound object, the first call leaves 1 and keeps the record, and the second reaches 0 and
    // frees it.
    object_detach_byptr(x, b);
    --b->gs_refcount;
    if (b->gs_refcount == 0 && !b->gs_bound)
        release(key, b);
}

void globalsymbol_notify(t_object* x, const char* name, t_symbol* msg, void* data)
{
    if (!x || empty(name))
        return;
    t_symbol* cls = object_classname(x);
    if (!cls)
        return;
    if (t_globalsymbol* b = lookup(globalsymbol_hash(name, cls->s_name)))
        object_notify(b, msg, data);
}

void globalsymbol_initclass(void)
{
    if (s_globalsymbol_class.load(std::memory_order_acquire))
        return;
    s_bindings = hashtab_new(0);
    s_sym_binding = gensym("globalsymbol_binding");
    s_sym_unbinding = gensym("globalsymbol_unbinding");
    t_class* c = class_new("globalsymbol", nullptr, nullptr, sizeof(t_globalsymbol), nullptr, 0, 0);
    class_addmethod(c, fn_cast<method>(globalsymbol_getname), "getname", A_CANT, 0);
    class_register(QOR_CSYM(nobox), c);
    // Stored last: make tests this pointer before it uses the table, and a repeated call returns
    // early once it is set.
    s_globalsymbol_class.store(c, std::memory_order_release);
}

void* symobject_new(t_symbol* sym)
{
    t_class* c = s_symobject_class.load(std::memory_order_acquire);
    if (!c)
        return nullptr;
    auto* x = static_cast<t_symobject*>(object_alloc(c));
    if (!x)
        return nullptr;
    // A null argument becomes the empty symbol, so a new object's sym is not null.
    x->sym = sym ? sym : QOR_CSYM(empty);
    x->flags = 0;
    x->thing = nullptr;
    return x;
}

// Match function for a list search: a is the list item and b the symbol sought. Symbols are unique
// per text, so comparing pointers is enough; a null item does not match.
long symobject_linklist_match(void* a, void* b)
{
    auto* x = static_cast<t_symobject*>(a);
    return (x && x->sym == static_cast<t_symbol*>(b)) ? 1 : 0;
}

void symobject_initclass(void)
{
    if (s_symobject_class.load(std::memory_order_acquire))
        return;
    t_class* c = class_new("symobject", fn_cast<method>(symobject_new_m), nullptr, sizeof(t_symobject),
                           nullptr, A_DEFSYM, 0);
    class_register(QOR_CSYM(nobox), c);
    s_symobject_class.store(c, std::memory_order_release);
}

QOR_END_C
