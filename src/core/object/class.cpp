// Classes and message lists: class records, their message lists and method
// tables, registration in namespaces, lookup and on-demand loading through the
// loader, aliases and copies, and the per-class extra table.
//
// Classes are made and registered on the thread that starts the kernel or loads
// a plug-in; registration freezes the class's tables (read-only), after which
// lookups from any thread only read. No lock of its own: the hash tables guard
// their buckets.
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "core/object/prelude.h"
#include "core/object/globals.h"
#include "core/object/objectlayer.h"
#include "core/object/kernel_hooks.h"
#include "core/object/newobject_state.h"
#include "core/object/va_promoted.h"
#include "qor/qor_create.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_nametab.h"
#include "qor/qor_post.h"
#include "qor/qor_strings.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "core/object/strings_internal.h"
#include "core/object/legacy_internal.h"
#include "core/values/hashtab_internal.h"
#include "core/object/attr_internal.h"

namespace qor::objectlayer {

Symbols g_syms = {};
std::atomic<bool> g_syms_ready{false};

void syms_make()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Symbols& s = g_syms;
        s.empty = QOR_CSYM(empty);
        s.classname = QOR_CSYM(classname);
        s.free = QOR_CSYM(free);
        s.nonmethod = gensym("nonmethod");
        s.anything = QOR_CSYM(anything);
        s.list = QOR_CSYM(list);
        s.methods = QOR_CSYM(methods);
        s.name_space = gensym("namespace");
        s.filevolume = gensym("filevolume");
        s.file = QOR_CSYM(file);
        s.box = QOR_CSYM(box);
        s.nobox = QOR_CSYM(nobox);
        s.p = QOR_CSYM(p);
        s.patcher = QOR_CSYM(patcher);
        s.sendbox = QOR_CSYM(sendbox);
        s.getvalueof = QOR_CSYM(getvalueof);
        s.setvalueof = QOR_CSYM(setvalueof);
        s.getvalueof_ext = gensym("getvalueof_ext");
        s.setvalueof_ext = gensym("setvalueof_ext");
        s.decorator = QOR_CSYM(decorator);
        s.object_clone = gensym("object_clone");
        s.attributes = QOR_CSYM(attributes);
        s.pound_P = QOR_CSYM(hash_P);
        s.pound_B = QOR_CSYM(hash_B);
        s.style = QOR_CSYM(style);
        s.parameter_enable = QOR_CSYM(parameter_enable);
        s.newobj = QOR_CSYM(newobj);
        s.zobrin = gensym("zobrin");
        s.attr_getdump = gensym("g_mess_attr_getdump");
        s.attr_setvalueof = gensym("g_mess_attr_setvalueof");
        s.typedwrapper = QOR_CSYM(typedwrapper);
        s.default_ = QOR_CSYM(default);
        s.stdargs = gensym("stdargs");
        s.all = QOR_CSYM(all);
        s.time = QOR_CSYM(time);
        s.pound_S = gensym("#S");
        g_syms_ready.store(true, std::memory_order_release);
    });
}

t_messlist* class_anything_entry(t_class* c)
{
    return c ? class_fastmess(c, syms().anything) : nullptr;
}

}  // namespace qor::objectlayer

using namespace qor::objectlayer;

namespace {

// Namespace symbol -> that namespace's table of class-name symbol -> class record.
t_hashtab* s_class_namespace = nullptr;
// The "box" and "nobox" tables of s_class_namespace once found.
std::atomic<t_hashtab*> s_class_box_table{nullptr};
std::atomic<t_hashtab*> s_class_nobox_table{nullptr};
t_class_loader s_loader = nullptr;

constexpr long k_class_newentry_types = 6;
constexpr long k_method_types = 7;
constexpr size_t k_classname_max = 512;

t_symbol* or_nobox(t_symbol* ns)
{
    return ns ? ns : syms().nobox;
}

// Copies up to `max` type codes from an integer argument list into an entry,
// stopping after a stored 0. The bytes after the last code stay 0.
int read_types(char* types, int first, va_list ap, long max, bool first_given)
{
    int n = 0;
    int t = first_given ? first : static_cast<short>(va_arg(ap, int));
    for (;;) {
        types[n] = static_cast<char>(t);
        if (t == 0)
            return n;
        if (++n == max)
            return n;
        t = static_cast<short>(va_arg(ap, int));
    }
}

// The class's table of method objects by selector, made when `make` is set.
t_hashtab* methods_table(t_class* c, bool make)
{
    t_object* table = nullptr;
    if (c->c_extra && hashtab_lookup(c->c_extra, syms().methods, &table) == 0 && table)
        return reinterpret_cast<t_hashtab*>(table);
    if (!make)
        return nullptr;
    t_hashtab* t = hashtab_new(0);
    if (!t)
        return nullptr;
    if (class_extra_store(c, syms().methods, t) != 0) {
        object_free(t);
        return nullptr;
    }
    return t;
}

// Method index: a registered class with many methods looks selectors up in its
// read-only method table. To keep that lookup as cheap as scanning a short list,
// registration also builds an open-addressed index of the table (selector ->
// the entry of its method object), kept in the list's terminating entry (whose
// function and type words are otherwise unused) and rebuilt whenever a method
// is added afterwards. It answers exactly what the table answers.
struct MethodIndex {
    t_hashtab* table;   // the method table it was built from
    t_uint64 mask;      // slot count - 1 (a power of two)
    struct Slot {
        t_symbol* selector;
        t_messlist* entry;
    } slots[1];
};

constexpr t_ptr_int k_index_marker = 0x78646e69;   // "indx"

inline t_uint64 index_hash(const t_symbol* s)
{
    return (reinterpret_cast<t_uint64>(s) >> 4) * 0x9E3779B97F4A7C15ull;
}

MethodIndex* terminator_index(const t_messlist& terminator)
{
    t_ptr_int marker;
    std::memcpy(&marker, terminator.m_type, sizeof(marker));
    if (terminator.m_sym || marker != k_index_marker)
        return nullptr;
    return fn_cast<MethodIndex*>(terminator.m_fun);
}

// Frees the index held by the class's terminator, if any.
void index_drop(t_class* c)
{
    if (!c->c_messlist || c->c_messcount < 1)
        return;
    t_messlist& terminator = c->c_messlist[c->c_messcount - 1];
    if (MethodIndex* ix = terminator_index(terminator))
        sysmem_freeptr(ix);
    terminator = t_messlist{};
}

void index_build(t_class* c)
{
    index_drop(c);
    if (!c->c_methodtable || !c->c_messlist || c->c_messcount < CLASS_MESSLIST_HASHED_FROM)
        return;
    long count = 0;
    t_symbol** keys = nullptr;
    hashtab_getkeys(c->c_methodtable, &count, &keys);
    t_uint64 slots = 8;
    while (slots < t_uint64(count) * 2)
        slots *= 2;
    auto* ix = reinterpret_cast<MethodIndex*>(
        sysmem_newptrclear(sizeof(MethodIndex) + (slots - 1) * sizeof(MethodIndex::Slot)));
    if (!ix) {
        sysmem_freeptr(keys);
        return;
    }
    ix->table = c->c_methodtable;
    ix->mask = slots - 1;
    for (long i = 0; i < count; ++i) {
        t_object* mo = nullptr;
        if (hashtab_lookup(c->c_methodtable, keys[i], &mo) != 0 || !mo)
            continue;
        t_uint64 h = index_hash(keys[i]) >> 32;
        while (ix->slots[h & ix->mask].selector)
            ++h;
        ix->slots[h & ix->mask] = {keys[i], &reinterpret_cast<t_method_object*>(mo)->messlist};
    }
    if (keys)
        sysmem_freeptr(keys);
    t_messlist& terminator = c->c_messlist[c->c_messcount - 1];
    terminator.m_fun = fn_cast<method>(ix);
    std::memcpy(terminator.m_type, &k_index_marker, sizeof(k_index_marker));
}

// The index of a class whose lookups go through its method table, or null.
inline const MethodIndex* index_of(const t_class* c)
{
    const MethodIndex* ix = terminator_index(c->c_messlist[c->c_messcount - 1]);
    return (ix && ix->table == c->c_methodtable) ? ix : nullptr;
}

inline t_messlist* index_find(const MethodIndex* ix, const t_symbol* s)
{
    for (t_uint64 h = index_hash(s) >> 32;; ++h) {
        const MethodIndex::Slot& slot = ix->slots[h & ix->mask];
        if (slot.selector == s)
            return slot.entry;
        if (!slot.selector)
            return nullptr;
    }
}

// Alias and copy records (class_alias, class_copy) share the message list of
// the class they were made from until they get one of their own. When that
// class's list grows and moves, the records still sharing it follow, so that
// no record keeps the old list or a count that runs past the new one.
std::mutex s_sharers_mutex;
std::vector<t_class*>* s_sharers = nullptr;

void sharers_add(t_class* copy)
{
    std::lock_guard<std::mutex> lock(s_sharers_mutex);
    if (!s_sharers)
        s_sharers = new std::vector<t_class*>;
    s_sharers->push_back(copy);
}

void sharers_forget(t_class* copy)
{
    std::lock_guard<std::mutex> lock(s_sharers_mutex);
    if (s_sharers)
        std::erase(*s_sharers, copy);
}

void sharers_follow(const t_messlist* old, t_class* c)
{
    std::lock_guard<std::mutex> lock(s_sharers_mutex);
    if (!s_sharers)
        return;
    for (t_class* k : *s_sharers)
        if (k != c && k->c_messlist == old) {
            k->c_messlist = c->c_messlist;
            k->c_messcount = c->c_messcount;
            k->c_methodtable = c->c_methodtable;
        }
}

// Lists a class's list grew out of. Objects made while one was the class's
// list keep pointing into it (their headers find the class and kind marker in
// its entry 0), so it is kept until the class itself is freed; its entry 0
// points on at the list that replaced it (see messlist_current).
std::mutex s_retired_mutex;
std::vector<std::pair<t_class*, t_messlist*>>* s_retired = nullptr;

void retired_add(t_class* owner, t_messlist* list, t_messlist* successor)
{
    list[0].m_fun = fn_cast<method>(successor);
    std::lock_guard<std::mutex> lock(s_retired_mutex);
    if (!s_retired)
        s_retired = new std::vector<std::pair<t_class*, t_messlist*>>;
    s_retired->emplace_back(owner, list);
}

void retired_free(t_class* owner)
{
    std::lock_guard<std::mutex> lock(s_retired_mutex);
    if (!s_retired)
        return;
    std::erase_if(*s_retired, [owner](const std::pair<t_class*, t_messlist*>& r) {
        if (r.first != owner)
            return false;
        sysmem_freeptr(r.second);
        return true;
    });
}

// Whether the class's list is its own (entry 0 names it), not one it shares
// with the record it was made from as an alias or copy.
inline bool owns_list(const t_class* c)
{
    return c->c_messlist && c->c_messlist[0].m_sym == reinterpret_cast<const t_symbol*>(c);
}

// Appends an entry before the terminator. The list grows in place while its
// block has room; when full, it moves to a block twice the size and the old
// one is retired, never freed, as objects of the class may point into it. A
// class record that shares its list with another (alias or copy) gets a list
// of its own instead, leaving the shared one to its other owners.
bool messlist_append(t_class* c, const t_messlist& entry)
{
    const t_int64 count = c->c_messcount + 1;
    t_messlist* const old = c->c_messlist;
    const bool shared = old && !owns_list(c);
    t_messlist* list = old;
    if (shared) {
        list = reinterpret_cast<t_messlist*>(sysmem_newptrclear(count * sizeof(t_messlist)));
        if (!list)
            return false;
        std::memcpy(list, old, (count - 1) * sizeof(t_messlist));
        list[0].m_sym = reinterpret_cast<t_symbol*>(c);
        list[0].m_fun = nullptr;
    } else {
        index_drop(c);
        if (!old || sysmem_ptrsize(old) < t_ptr_uint(count) * sizeof(t_messlist)) {
            const t_int64 room = count < 8 ? 8 : 2 * count;
            list = reinterpret_cast<t_messlist*>(sysmem_newptrclear(room * sizeof(t_messlist)));
            if (!list)
                return false;
            if (old)
                std::memcpy(list, old, (count - 1) * sizeof(t_messlist));
            list[0].m_fun = nullptr;
        }
    }
    list[count - 1] = t_messlist{};
    list[count - 2] = entry;
    c->c_messlist = list;
    c->c_messcount = count;
    if (shared) {
        sharers_forget(c);   // a list of its own from now on
    } else {
        if (old && list != old)
            retired_add(c, old, list);
        sharers_follow(old, c);
    }
    return true;
}

// Adds a ready-made entry (selector, function, types) to the class.
t_errorcode addmethod_entry(t_class* c, const t_messlist& entry)
{
    t_object* old = nullptr;
    t_hashtab* methods = nullptr;
    if (!(c->c_flags & CLASS_FLAG_REGISTERED_METHODS)) {
        methods = methods_table(c, false);
        if (methods)
            hashtab_lookup(methods, entry.m_sym, &old);
        bool replaced = false;
        if (old) {
            for (t_messlist* m = c->c_messlist; m && m->m_sym; ++m) {
                if (m->m_sym == entry.m_sym) {
                    *m = entry;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced && !messlist_append(c, entry))
            return QOR_ERR_GENERIC;
        class_attrs_changed(c);
    }
    t_method_object* mo = method_object_new_messlist(const_cast<t_messlist*>(&entry));
    if (!mo)
        return QOR_ERR_NONE;
    class_methodobject_setup(c, &mo->ob, old);   // sticky method settings, overriding marks
    methods = methods_table(c, true);
    if (!methods) {
        object_free(mo);
        return QOR_ERR_NONE;
    }
    hashtab_store(methods, entry.m_sym, &mo->ob);
    if (c->c_methodtable)
        index_build(c);
    class_attrs_changed(c);
    return QOR_ERR_NONE;
}

// Each thread remembers its last answers per (table, name) with the stamp of
// the key's bucket: while nothing changed in that bucket the answer holds, and
// is given without the bucket's lock. Namespace tables are never freed, so a
// remembered table is never another one at the same address. A pair has a set
// of two places, the newest answer in the first: two pairs that fall in one
// set (which depends on where their symbols lie) are both kept, instead of
// pushing each other out at every turn.
t_class* lookup_in(t_symbol* ns, t_symbol* name)
{
    t_hashtab* table = class_namespace_fromsym(ns);
    if (!table)
        return nullptr;
    struct Remembered {
        t_hashtab* table;
        t_symbol* name;
        t_object* found;
        hashtab_stamp stamp;
    };
    constexpr size_t kSets = 16;
    thread_local Remembered t_remembered[kSets][2];
    // one name is often asked for in two tables in turn ("box", then "nobox")
    const t_uint64 h = (reinterpret_cast<t_uint64>(name) ^ (reinterpret_cast<t_uint64>(table) >> 4)) * 0x9E3779B97F4A7C15ull;
    Remembered* set = t_remembered[h >> 60];
    for (int way = 0; way < 2; ++way) {
        Remembered& r = set[way];
        if (r.table == table && r.name == name) {
            if (hashtab_stamp_current(table, name, &r.stamp))
                return reinterpret_cast<t_class*>(r.found);
            break;
        }
    }
    t_object* c = nullptr;
    hashtab_stamp stamp{};
    hashtab_lookup_stamped(table, name, &c, &stamp);
    // the pair's stale answer, if kept, goes; else the older of the two
    if (!(set[0].table == table && set[0].name == name))
        set[1] = set[0];
    set[0] = Remembered{table, name, c, stamp};
    return reinterpret_cast<t_class*>(c);
}

// The class name less a suffix registered for the plug-in kinds, or null when
// it has none.
t_symbol* stripped_name(t_symbol* name)
{
    char buf[k_classname_max];
    strncpy_zero(buf, name->s_name, sizeof(buf));
    if (auto strip = qor::kernelhooks::files().strip_plugin_suffix)
        strip(buf);
    if (std::strcmp(buf, name->s_name) == 0)
        return nullptr;
    return gensym(buf);
}

t_class* lookup_casefree_in(t_symbol* ns, t_symbol* name)
{
    t_hashtab* table = class_namespace_fromsym(ns);
    if (!table)
        return nullptr;
    long count = 0;
    t_symbol** keys = nullptr;
    hashtab_getkeys(table, &count, &keys);
    t_class* found = nullptr;
    for (long i = 0; i < count && !found; ++i)
        if (stringcasecmp(keys[i]->s_name, name->s_name) == 0)
            found = lookup_in(ns, keys[i]);
    if (keys)
        sysmem_freeptr(keys);
    return found;
}

// The legacy creator lists old-style box creators by class name.
t_messlist* legacy_creator_entry(t_symbol* name)
{
    if (!g_qor_qnewobj || !g_qor_qnewobj->o_messlist)
        return nullptr;
    for (t_messlist* m = g_qor_qnewobj->o_messlist; m->m_sym; ++m)
        if (m->m_sym == name)
            return m;
    return nullptr;
}

// Registration makes the extra and method tables read-only; the method table
// then serves lookups of classes with many methods.
void freeze_tables(t_class* c)
{
    if (!c->c_extra)
        return;
    hashtab_readonly(c->c_extra, 1);
    if (t_hashtab* methods = methods_table(c, false)) {
        hashtab_readonly(methods, 1);
        c->c_methodtable = methods;
        index_build(c);
    }
}

t_errorcode register_box(t_class* c)
{
    const Symbols& s = syms();
    if (class_method(c, s.getvalueof) != fn_cast<method>(method_false) &&
        class_method(c, s.setvalueof) != fn_cast<method>(method_false)) {
        t_object* attr = nullptr;
        if (c->c_attributes)
            hashtab_lookup(c->c_attributes, s.parameter_enable, &attr);
        if (!attr) {
            if (auto init = qor::kernelhooks::parameter().class_init)
                init(c);
            c->c_flags |= CLASS_FLAG_PARAMETER;
        }
    }
    if (t_messlist* creator = legacy_creator_entry(c->c_sym); creator && c->c_newmess) {
        std::memset(c->c_newmess->m_type, 0, sizeof(c->c_newmess->m_type));
        for (long i = 0; i < k_class_newentry_types; ++i) {
            c->c_newmess->m_type[i] = creator->m_type[i];
            if (creator->m_type[i] == 0)
                break;
        }
    }
    return QOR_ERR_NONE;
}

}  // namespace

QOR_BEGIN_C

void* method_true(void*)
{
    return reinterpret_cast<void*>(1);
}

void* method_false(void*)
{
    return nullptr;
}

t_errorcode class_namespace_init(void)
{
    syms_make();
    if (s_class_namespace)
        return QOR_ERR_NONE;
    s_class_namespace = hashtab_new(0);
    return s_class_namespace ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

t_class* class_new(const char* name, method mnew, method mfree, long size, method mmenu, short type, ...)
{
    if (!name)
        return nullptr;
    auto* c = reinterpret_cast<t_class*>(sysmem_newptr(sizeof(t_class)));
    if (!c)
        return nullptr;
    c->c_sym = gensym(name);
    c->c_filename = c->c_sym;
    c->c_freefun = mfree;
    c->c_size = size;
    c->c_shortheader = 0;
    c->c_noinlet = 0;
    c->c_menufun = mmenu;
    c->c_flags = 0;
    c->c_messlist = nullptr;
    c->c_attributes = nullptr;
    c->c_extra = nullptr;
    c->c_obexoffset = 0;
    c->c_methodtable = nullptr;
    c->c_attr_get = nullptr;
    c->c_attr_gettarget = nullptr;
    c->c_attr_getnames = nullptr;
    c->c_superclass = nullptr;

    auto* newentry = reinterpret_cast<t_messlist*>(sysmem_newptrclear(sizeof(t_messlist)));
    if (!newentry) {
        sysmem_freeptr(c);
        return nullptr;
    }
    newentry->m_sym = c->c_sym;
    newentry->m_fun = mnew;
    va_list ap;
    QOR_VA_START_PROMOTED(ap, type);
    read_types(newentry->m_type, type, ap, k_class_newentry_types, true);
    va_end(ap);
    c->c_newmess = newentry;

    auto* list = reinterpret_cast<t_messlist*>(sysmem_newptr(3 * sizeof(t_messlist)));
    if (!list) {
        post("class_new: could not allocate messlist handle");
        sysmem_freeptr(newentry);
        sysmem_freeptr(c);
        return nullptr;
    }
    c->c_messcount = 3;
    list[0] = t_messlist{};
    list[0].m_sym = reinterpret_cast<t_symbol*>(c);
    const t_ptr_int marker = CLASS_MESSLIST_MARKER;
    std::memcpy(list[0].m_type, &marker, sizeof(marker));
    list[1] = t_messlist{};
    list[1].m_sym = syms().classname;
    list[1].m_fun = fn_cast<method>(object_classname);
    list[1].m_type[0] = A_CANT;
    list[2] = t_messlist{};
    c->c_messlist = list;
    return c;
}

t_errorcode class_addmethod(t_class* c, method m, const char* name, ...)
{
    if (!c || !name)
        return QOR_ERR_INVALID_PTR;
    t_messlist entry{};
    entry.m_sym = gensym(name);
    entry.m_fun = m;
    va_list ap;
    va_start(ap, name);
    int n = read_types(entry.m_type, 0, ap, k_method_types, false);
    va_end(ap);
    if (n == k_method_types)
        bug("class_addmethod: too many args!");
    return addmethod_entry(c, entry);
}

t_errorcode class_free(t_class* c)
{
    if (!c)
        return QOR_ERR_INVALID_PTR;
    if (c->c_flags & CLASS_FLAG_ALIAS)
        sharers_forget(c);
    // a list shared with the record this one was made from stays with it
    if (owns_list(c)) {
        index_drop(c);
        sysmem_freeptr(c->c_messlist);
    }
    retired_free(c);
    if (c->c_attributes && qor::is_object(&c->c_attributes->ob))
        freeobject(&c->c_attributes->ob);
    class_attrs_changed(nullptr);
    if (c->c_extra && qor::is_object(&c->c_extra->ob))
        freeobject(&c->c_extra->ob);
    if (c->c_newmess)
        sysmem_freeptr(c->c_newmess);
    sysmem_freeptr(c);
    return QOR_ERR_NONE;
}

namespace {
std::atomic<t_atom_long> s_registrations {0};
}  // namespace

t_atom_long class_registration_count(void)
{
    return s_registrations.load(std::memory_order_relaxed);
}

t_errorcode class_register(t_symbol* name_space, t_class* c)
{
    if (!c)
        return QOR_ERR_INVALID_PTR;
    if (!s_class_namespace)
        return QOR_ERR_GENERIC;
    const Symbols& s = syms();
    t_symbol* ns = or_nobox(name_space);
    const bool box = ns == s.box;
    if (box)
        register_box(c);
    class_buildprototype(c);
    if (c->c_attributes)
        hashtab_readonly(c->c_attributes, 1);
    freeze_tables(c);
    if (box) {
        c->c_flags |= CLASS_FLAG_BOX;
        class_addmethod(c, fn_cast<method>(object_sendbox), "sendbox", A_GIMME, 0);
        freeze_tables(c);   // the method may have made the tables
        box_class_register(c);   // records the loading plug-in's file name and path, then registers
        return QOR_ERR_NONE;
    }
    return class_doregister(ns, c);
}

t_errorcode class_doregister(t_symbol* name_space, t_class* c)
{
    if (!c)
        return QOR_ERR_INVALID_PTR;
    const Symbols& s = syms();
    t_symbol* ns = or_nobox(name_space);
    if (g_qor_debug) {
        post("registering class %s in %s", c->c_sym->s_name, ns->s_name);
        hashtab_print(c->c_attributes);
    }
    t_hashtab* table = class_namespace_fromsym(ns);
    if (!table)
        return QOR_ERR_GENERIC;
    t_object* existing = nullptr;
    if (hashtab_lookup(table, c->c_sym, &existing) == 0 && existing)
        return QOR_ERR_DUPLICATE;
    // class records are not objects: the table never frees them
    hashtab_storeflags(table, c->c_sym, reinterpret_cast<t_object*>(c), OBJ_FLAG_DATA);
    ++s_registrations;
    if (!(c->c_flags & CLASS_FLAG_ALIAS)) {
        t_object* old = nullptr;
        if (c->c_extra && hashtab_lookup(c->c_extra, s.name_space, &old) == 0 && old) {
            post("warning duplicate class registration for %s (was %s, registering %s)", c->c_sym->s_name,
                 reinterpret_cast<t_symbol*>(old)->s_name, ns->s_name);
            hashtab_chuckkey(c->c_extra, s.name_space);
        }
        class_extra_storeflags(c, s.name_space, ns, OBJ_FLAG_DATA);
        if (const short path = install_loadingpath())   // a plug-in file is being loaded
            class_setpath(c, path);
    }
    if (ns == s.box) {
        if (t_kernel_boxclass_hook hook = qor::kernelhooks::boxclass())
            hook(c->c_sym);
    }
    return QOR_ERR_NONE;
}

t_errorcode class_alias(t_class* c, t_symbol* aliasname)
{
    if (!c || !aliasname)
        return QOR_ERR_INVALID_PTR;
    auto* copy = reinterpret_cast<t_class*>(sysmem_newptr(sizeof(t_class)));
    if (!copy)
        return QOR_ERR_GENERIC;
    *copy = *c;
    copy->c_sym = aliasname;
    copy->c_flags |= CLASS_FLAG_ALIAS;
    t_errorcode err = class_doregister((c->c_flags & CLASS_FLAG_BOX) ? syms().box : syms().nobox, copy);
    if (err != QOR_ERR_NONE)
        sysmem_freeptr(copy);   // never registered: nothing refers to it
    else
        sharers_add(copy);
    return err;
}

t_errorcode class_copy(t_symbol* src_namespace, t_symbol* src_name, t_symbol* dst_namespace, t_symbol* dst_name)
{
    t_class* c = class_findbyname(src_namespace, src_name);
    if (!c)
        return QOR_ERR_GENERIC;
    auto* copy = reinterpret_cast<t_class*>(sysmem_newptr(sizeof(t_class)));
    if (!copy)
        return QOR_ERR_GENERIC;
    *copy = *c;
    copy->c_flags &= ~t_int64(CLASS_FLAG_BOX | CLASS_FLAG_ALIAS);
    copy->c_flags |= CLASS_FLAG_ALIAS;
    if (dst_name)
        copy->c_sym = dst_name;
    sharers_add(copy);
    t_errorcode err = class_register(dst_namespace ? dst_namespace : src_namespace, copy);
    if (c->c_flags & CLASS_FLAG_BOX)
        copy->c_flags |= CLASS_FLAG_BOX;
    return err;
}

t_class* class_getifloaded(t_symbol* name_space, t_symbol* classname)
{
    if (!classname)
        return nullptr;
    t_symbol* ns = or_nobox(name_space);
    if (t_class* c = lookup_in(ns, classname))
        return c;
    if (t_symbol* stripped = stripped_name(classname))
        return lookup_in(ns, stripped);
    return nullptr;
}

t_class* class_getifloaded_casefree(t_symbol* name_space, t_symbol* classname)
{
    if (!classname)
        return nullptr;
    t_symbol* ns = or_nobox(name_space);
    if (t_class* c = lookup_in(ns, classname))
        return c;
    if (t_class* c = lookup_casefree_in(ns, classname))
        return c;
    if (t_symbol* stripped = stripped_name(classname)) {
        if (t_class* c = lookup_in(ns, stripped))
            return c;
        return lookup_casefree_in(ns, stripped);
    }
    return nullptr;
}

static bool should_load(t_symbol* name_space, t_symbol* classname)
{
    const Symbols& s = syms();
    if (name_space && name_space != s.box)
        return true;
    if (classname == s.patcher || classname == s.p)
        return false;
    return zgetfn(g_qor_qnewobj, classname) == nullptr;
}

t_class* class_findbyname(t_symbol* name_space, t_symbol* classname)
{
    if (!classname)
        return nullptr;
    if (t_class* c = class_getifloaded(name_space, classname))
        return c;
    if (!should_load(name_space, classname))
        return nullptr;
    if (class_load(classname) != 0)
        return nullptr;
    return class_getifloaded(name_space, classname);
}

t_class* class_findbyname_casefree(t_symbol* name_space, t_symbol* classname)
{
    if (!classname)
        return nullptr;
    if (t_class* c = class_getifloaded_casefree(name_space, classname))
        return c;
    if (!should_load(name_space, classname))
        return nullptr;
    if (class_load(classname) != 0)
        return nullptr;
    return class_getifloaded_casefree(name_space, classname);
}

void class_loader_set(t_class_loader loader)
{
    s_loader = loader;
}

t_errorcode class_load(t_symbol* classname)
{
    const auto class_filename = qor::kernelhooks::files().class_filename;
    if (!classname || !s_loader || !class_filename)
        return QOR_ERR_GENERIC;
    char filename[NAMETAB_FILENAME_MAX];
    class_filename(filename, classname);
    return s_loader(filename, classname) == 0 ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

t_messlist* class_fastmess(t_class* c, t_symbol* s)
{
    if (!c)
        return nullptr;
    if (c->c_methodtable && c->c_messcount >= CLASS_MESSLIST_HASHED_FROM) {
        if (const MethodIndex* ix = index_of(c))
            return index_find(ix, s);
        t_object* mo = nullptr;
        if (hashtab_lookup(c->c_methodtable, s, &mo) == 0 && mo)
            return &reinterpret_cast<t_method_object*>(mo)->messlist;
        return nullptr;
    }
    t_messlist* m = c->c_messlist;
    if (!m)
        return nullptr;
    for (; m->m_sym; ++m)
        if (m->m_sym == s)
            return m;
    return nullptr;
}

t_messlist* class_mess(t_class* c, t_symbol* s)
{
    if (!c || !c->c_messlist)
        return &_mess_nonmethod;
    if (s == syms().free)
        return &_mess_freemethod;
    return class_fastmess(c, s);
}

method class_method(t_class* c, t_symbol* s)
{
    if (!c || !c->c_messlist)
        return fn_cast<method>(method_false);
    if (s == syms().free)
        return fn_cast<method>(object_free);
    t_messlist* m = class_fastmess(c, s);
    return m ? m->m_fun : fn_cast<method>(method_false);
}

t_object* class_getmethod_object(t_class* c, t_symbol* s)
{
    if (!c || !s || !c->c_methodtable)
        return nullptr;
    t_object* mo = nullptr;
    hashtab_lookup(c->c_methodtable, s, &mo);
    return mo;
}

long class_clonable(t_class* c)
{
    if (!c)
        return 0;
    return class_method(c, syms().object_clone) != fn_cast<method>(method_false) ? 1 : 0;
}

t_symbol* class_nameget(t_class* c)
{
    return c ? c->c_sym : nullptr;
}

long class_obexoffset_get(t_class* c)
{
    return c ? static_cast<long>(c->c_obexoffset) : 0;
}

void class_obexoffset_set(t_class* c, long offset)
{
    if (c)
        c->c_obexoffset = offset;
}

method class_menufun_get(t_class* c)
{
    return c ? c->c_menufun : nullptr;
}

long class_is_box(t_class* c)
{
    return c ? static_cast<long>(c->c_flags & CLASS_FLAG_BOX) : 0;
}

long class_is_ui(t_class* c)
{
    return (c && (c->c_flags & CLASS_FLAG_UIOBJECT)) ? 1 : 0;
}

void class_set_ui(t_class* c)
{
    if (c)
        c->c_flags |= CLASS_FLAG_UIOBJECT;
}

t_symbol* class_namespace(t_class* c)
{
    auto* ns = reinterpret_cast<t_symbol*>(class_extra_lookup(c, syms().name_space));
    return ns ? ns : syms().empty;
}

t_symbol* object_namespace(void* x)
{
    if (!x)
        return syms().empty;
    return class_namespace(object_class(x));
}

t_hashtab* class_namespace_fromsym(t_symbol* name_space)
{
    if (!s_class_namespace || !name_space)
        return nullptr;
    // Namespace tables are never removed or replaced, so the two every object
    // creation asks for are kept once found.
    const Symbols& s = syms();
    std::atomic<t_hashtab*>* kept = name_space == s.box     ? &s_class_box_table
                                    : name_space == s.nobox ? &s_class_nobox_table
                                                            : nullptr;
    if (kept)
        if (t_hashtab* t = kept->load(std::memory_order_acquire))
            return t;
    t_object* table = nullptr;
    if (hashtab_lookup(s_class_namespace, name_space, &table) != 0 || !table) {
        t_hashtab* t = hashtab_new(0);
        if (!t)
            return nullptr;
        hashtab_store(s_class_namespace, name_space, &t->ob);
        table = &t->ob;
    }
    if (kept)
        kept->store(reinterpret_cast<t_hashtab*>(table), std::memory_order_release);
    return reinterpret_cast<t_hashtab*>(table);
}

t_errorcode class_namespace_getclassnames(t_symbol* name_space, long* kc, t_symbol*** kv)
{
    if (!kc || !kv)
        return QOR_ERR_INVALID_PTR;
    *kc = 0;
    *kv = nullptr;
    t_hashtab* table = class_namespace_fromsym(or_nobox(name_space));
    if (!table)
        return QOR_ERR_GENERIC;
    return hashtab_getkeys(table, kc, kv);
}

t_errorcode class_setpath(t_class* c, short vol)
{
    if (!c)
        return QOR_ERR_GENERIC;
    // a path id of 0 is stored as no value (the store refuses null values)
    if (vol == 0) {
        if (c->c_extra)
            hashtab_chuckkey(c->c_extra, syms().filevolume);
        return QOR_ERR_NONE;
    }
    return class_extra_storeflags(c, syms().filevolume, reinterpret_cast<void*>(static_cast<t_ptr_int>(vol)),
                                  OBJ_FLAG_DATA);
}

short class_getpath(t_class* c)
{
    return static_cast<short>(reinterpret_cast<t_ptr_int>(class_extra_lookup(c, syms().filevolume)));
}

long class_isexternal(t_class* c)
{
    return class_getpath(c) != 0 ? 1 : 0;
}

long classname_isexternal(t_symbol* classname)
{
    return class_isexternal(class_getifloaded(syms().box, classname));
}

short classname_getpath(t_symbol* classname)
{
    return class_getpath(class_getifloaded(syms().box, classname));
}

void* class_extra_lookup(t_class* c, t_symbol* key)
{
    if (!c || !key || !c->c_extra)
        return nullptr;
    t_object* value = nullptr;
    hashtab_lookup(c->c_extra, key, &value);
    return value;
}

t_errorcode class_extra_storeflags(t_class* c, t_symbol* key, void* value, long flags)
{
    if (!c || !key || !value)
        return QOR_ERR_INVALID_PTR;
    if (!c->c_extra) {
        c->c_extra = hashtab_new(0);
        if (!c->c_extra)
            return QOR_ERR_GENERIC;
    }
    hashtab_storeflags(c->c_extra, key, reinterpret_cast<t_object*>(value), flags);
    return QOR_ERR_NONE;
}

t_errorcode class_extra_store(t_class* c, t_symbol* key, void* value)
{
    return class_extra_storeflags(c, key, value, 0);
}

QOR_END_C
