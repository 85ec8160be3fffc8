// Attribute access through objects: the class and per-object attribute
// tables, resolving a name or a selector to an attribute, reading and writing
// values with the "attr_modified" notice, typed access with native values,
// value-holding attributes made with a value, attributes of attributes, and
// freezing, hiding and disabling attributes.
//
// Runs on the caller's thread with no lock of its own; the attribute objects
// guard their own storage where they need to. The class caches of the
// optional hooks ("attr_get", "attr_gettarget", "attr_getnames") are written
// once with atomic stores (0 unknown, -1 absent).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/object/prelude.h"
#include "core/object/attr_internal.h"
#include "core/values/hashtab_stamp.h"
#include "core/object/objectlayer.h"
#include "core/object/kernel_hooks.h"
#include "core/object/plugin_call.h"
#include "qor/qor_atom.h"
#include "qor/qor_post.h"
#include "qor/qor_registry.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

using qor::objectlayer::fn_cast;
using qor::objectlayer::header_marker;
using qor::is_object;

namespace qor::attr {

// For the kernel's own attribute classes the name comes straight from the record; for any other
// object record_of gives null and the object is asked by the getname message, whose untyped answer
// is cast back to a symbol.
t_symbol* name_of(t_object* attr)
{
    if (t_attr* a = record_of(attr))
        return a->name;
    return static_cast<t_symbol*>(object_method(attr, syms().getname));
}

t_symbol* type_of(t_object* attr)
{
    if (t_attr* a = record_of(attr))
        return a->type;
    return static_cast<t_symbol*>(object_method(attr, syms().gettype));
}

// Because routine_of may answer the filter wrapper instead of the stored routine, callers can call
// the result through t_attr_getfn without knowing about filters. A null attr answers null, which
// callers take as "cannot be read".
method getter_of(t_object* attr)
{
    if (t_attr* a = record_of(attr))
        return routine_of(a, true);
    if (!attr)
        return nullptr;
    return reinterpret_cast<method>(object_method(attr, syms().getmethod, syms().get));
}

method setter_of(t_object* attr)
{
    if (t_attr* a = record_of(attr))
        return routine_of(a, false);
    if (!attr)
        return nullptr;
    return reinterpret_cast<method>(object_method(attr, syms().getmethod, syms().set));
}

// The record stores the refusal, not the permission, so the answer is the flag turned round: with
// ATTR_GET_OPAQUE_USER set it is 0, otherwise 1. This only reports; object_attr_getvalueof does
// not consult it. A foreign attribute's answer arrives as a pointer and is narrowed through
// t_ptr_int.
long usercanget_of(t_object* attr)
{
    if (t_attr* a = record_of(attr))
        return (a->flags & ATTR_GET_OPAQUE_USER) ? 0 : 1;
    return attr ? static_cast<long>(reinterpret_cast<t_ptr_int>(object_method(attr, syms().usercanget))) : 0;
}

long usercanset_of(t_object* attr)
{
    if (t_attr* a = record_of(attr))
        return (a->flags & ATTR_SET_OPAQUE_USER) ? 0 : 1;
    return attr ? static_cast<long>(reinterpret_cast<t_ptr_int>(object_method(attr, syms().usercanset))) : 0;
}

// Calls the getter on exactly the target given: no box lookup and no "attr_gettarget" step, unlike
// object_attr_getvalueof. The outputs are cleared first, so a missing getter leaves 0 and null,
// and the getter sees that no array was supplied.
QOR_CALLS_PLUGIN t_errorcode read_value(t_object* attr, t_object* target, long* ac, t_atom** av)
{
    *ac = 0;
    *av = nullptr;
    method get = getter_of(attr);
    if (!get)
        return QOR_ERR_GENERIC;
    return fn_cast<t_attr_getfn>(get)(target, attr, ac, av);
}

t_hashtab* own_table_now(void* x)
{
    return obex_attributes_now(x);
}

// Making the deferred attribute may itself create the table, so the table is read only afterwards.
// Callers that must not trigger the maker use own_table_now.
t_hashtab* own_table(void* x)
{
    if (obex_deferred_get(x))
        object_attr_makedeferred(x);
    return own_table_now(x);
}

}  // namespace qor::attr

using namespace qor::attr;

namespace {

inline t_object* ob(void* x)
{
    return static_cast<t_object*>(x);
}

// A live object of a class made by class_new, with its class.
t_class* obex_class(void* x)
{
    // The order matters: is_object must accept x before its fields are read, and the marker is
    // compared only when there is a message list. Callers treat a null class as "this object has
    // no attributes".
    if (!is_object(x) || !ob(x)->o_messlist || header_marker(ob(x)) != OBEX_MARKER)
        return nullptr;
    return object_class(x);
}

// Accepts a missing table or name, so callers can pass own_table_now's answer on unchecked. The
// result stays null when the name is not found.
t_object* table_lookup(t_hashtab* t, t_symbol* name)
{
    if (!t || !name)
        return nullptr;
    t_object* a = nullptr;
    hashtab_lookup(t, name, &a);
    return a;
}

// Moves at every change of any class's attribute or method set, and when a
// class goes (its table may then be freed and another made at its address).
std::atomic<t_atom_long> s_class_attr_changes{0};

// A class's attribute table lookups, remembered per thread per (class, name)
// with the count above and the stamp of the name's bucket: while neither
// moved, the answer (found or missing) holds and is given without looking the
// name up. The stamp also catches what is stored into or taken out of the
// table directly, past the class calls. Four places per set, the newest first:
// a box's dozen names and the patcher's few looked up in turn for every box of
// a document must not evict one another (with two places, three of them that
// fall in one set, as the addresses of the process may have it, missed every time).
struct RememberedAttr {
    t_class* c;
    t_symbol* name;
    // Kept to tell apart a later table of the same class: an answer taken from another table is
    // not used.
    t_hashtab* table;
    // May be null: a miss is remembered as well as a hit, so asking again for a name the class
    // lacks costs no table lookup either.
    t_object* found;
    // The value of s_class_attr_changes read before the lookup was made, not after it.
    t_atom_long changes;
    t_atom_long slot;   // the name's slot in the table, -1 for none
    hashtab_stamp stamp;
};
// Six bits give 64 sets, and with four places each a thread remembers up to 256 pairs.
// remembered_set takes its index from the same constant, so the two always agree.
constexpr int kAttrSetBits = 6;
constexpr size_t kAttrSets = size_t(1) << kAttrSetBits;
constexpr int kAttrWays = 4;
// Starts out zeroed in each thread. An empty place cannot match, because lookups come here only
// with a class and a name that are not null. Being per thread, the places need no lock.
thread_local RememberedAttr t_remembered_attrs[kAttrSets][kAttrWays];

// The class address is shifted before it is mixed in and the product's top bits are taken, since
// multiplying carries differences in the low address bits upward. With 6 bits the shift is 58,
// which leaves an index from 0 to 63.
RememberedAttr* remembered_set(t_class* c, t_symbol* name)
{
    const t_uint64 h = (reinterpret_cast<t_uint64>(name) ^ (reinterpret_cast<t_uint64>(c) >> 4)) * 0x9E3779B97F4A7C15ull;
    return t_remembered_attrs[h >> (64 - kAttrSetBits)];
}

// The lookup itself, remembered in the pair's set (the pair's stale answer,
// if kept, goes; else the oldest).
[[gnu::noinline]] t_object* class_table_lookup_now(t_class* c, t_hashtab* table, t_symbol* name,
                                                   t_atom_long changes)
{
    t_object* a = nullptr;
    hashtab_stamp stamp{};
    // Answer and stamp come from one call, so the stamp describes the bucket as it was for this
    // very answer.
    hashtab_lookup_stamped(table, name, &a, &stamp);
    // The slot is kept so that class_table_lookup can check the stamp without searching for the
    // name's place again.
    const t_atom_long slot = qor::containers::slot_for(table, name);   // -1: never current
    RememberedAttr* set = remembered_set(c, name);
    int way = 0;
    // Stops at the pair's old place or, when there is none, at the last one. With the pair in
    // place 2, places 0 and 1 move to 1 and 2 and place 3 is untouched; with the pair absent, way
    // ends at 3 and the oldest answer is overwritten. Either way a pair sits in its set at most
    // once.
    while (way < kAttrWays - 1 && !(set[way].c == c && set[way].name == name))
        ++way;
    for (; way > 0; --way)
        set[way] = set[way - 1];
    // The count stored is the one the caller read before the lookup. If a class changed in
    // between, the entry already carries an old count and is refused at its next use.
    set[0] = RememberedAttr{c, name, table, a, changes, slot, stamp};
    return a;
}

// The quick path for a class's attributes: a remembered answer is returned when table, count and
// bucket stamp all still match, otherwise class_table_lookup_now does the lookup and remembers it.
// The class must not be null; a class without a table answers null and is not remembered.
inline t_object* class_table_lookup(t_class* c, t_symbol* name)
{
    t_hashtab* const table = c->c_attributes;
    if (!table || !name)
        return nullptr;
    // Must be read before the table is searched; read afterwards, it could pair an old answer with
    // a new count and make that answer look current.
    const t_atom_long changes = s_class_attr_changes.load(std::memory_order_acquire);
    const RememberedAttr* set = remembered_set(c, name);
    for (int way = 0; way < kAttrWays; ++way) {
        const RememberedAttr& r = set[way];
        if (r.c == c && r.name == name) {
            if (r.table == table && r.changes == changes && qor::containers::stamp_current_at(table, r.slot, r.stamp))
                return r.found;
            // The pair occurs at most once in the set, so once its entry proves stale there is
            // nothing further to find.
            break;
        }
    }
    return class_table_lookup_now(c, table, name, changes);
}

// One of the class's optional hooks, looked up once (cache: 0 unknown, -1 absent).
method class_hook(t_class* c, method t_class::*field, t_symbol* selector)
{
    // The cached field is a plain member of the class record, so it is reached through an
    // atomic_ref. Two threads that both find it unknown both do the lookup and store what they
    // found, which is why no lock is taken.
    std::atomic_ref<method> cache(c->*field);
    method m = cache.load(std::memory_order_acquire);
    if (!m) {
        t_messlist* entry = class_fastmess(c, selector);
        // The absent hook gets a mark of its own, different from null; otherwise a class without
        // the hook would be searched again at every attribute access.
        m = (entry && entry->m_fun) ? entry->m_fun : reinterpret_cast<method>(-1);
        cache.store(m, std::memory_order_release);
    }
    return m == reinterpret_cast<method>(-1) ? nullptr : m;
}

// Symbols are unique for their text, so comparing the pointers compares the class names.
bool is_box(void* x)
{
    return object_classname(x) == syms().newobj;
}

// The object an object box holds, through the patcher model's hook.
t_object* box_object(t_object* box)
{
    // With no box_object hook installed this answers null, and the read and write paths then stop
    // at the box itself.
    const auto get = qor::kernelhooks::patcher().box_object;
    return get ? get(box) : nullptr;
}

// Splits a selector into the attribute name and the access kind.
t_symbol* selector_name(t_symbol* s, long* isget)
{
    const char* text = s->s_name;
    // Only the first three letters decide: "getcolor" gives "color" with isget 1, and "color"
    // gives itself with isget 0. A plain name that happens to begin with these letters is split
    // too, so "getaway" becomes "away".
    if (text[0] == 'g' && text[1] == 'e' && text[2] == 't') {
        *isget = 1;
        return gensym(text + 3);
    }
    *isget = 0;
    return s;
}

// The attribute object travels as the notice's data, so a client can tell which attribute changed.
t_errorcode notify_modified(void* x, t_object* attr)
{
    return object_notify(x, syms().attr_modified, attr);
}

// An atom array on the stack for up to N atoms, on the heap beyond.
template <size_t N>
struct AtomBuffer {
    t_atom local[N];
    std::vector<t_atom> heap;
    // The pointer answered belongs to the buffer and is good only while the buffer lives and get
    // is not called again. The atoms in the local array are not initialised; the caller fills
    // them.
    t_atom* get(long n)
    {
        if (n <= static_cast<long>(N))
            return local;
        heap.resize(static_cast<size_t>(n));
        return heap.data();
    }
};

// Converts native values to atoms and passes them on to object_attr_setvalueof, so the array
// setters send the same notices as any other write. A null vals is refused even with a count of 0.
template <typename T, typename Conv>
t_errorcode set_array(void* x, t_symbol* s, long count, const T* vals, Conv conv)
{
    if (!x || !s || !vals)
        return QOR_ERR_GENERIC;
    // A negative count becomes an empty value instead of reaching the buffer, where it would turn
    // into a huge size.
    if (count < 0)
        count = 0;
    AtomBuffer<ATTR_MAX_FILTERED_VALUES> buf;
    t_atom* av = buf.get(count);
    for (long i = 0; i < count; ++i)
        conv(&av[i], vals[i]);
    return object_attr_setvalueof(x, s, count, av);
}

// Answers how many atoms the attribute holds, not how many were stored: with max 4 and a value of
// 6 atoms, 4 are converted and 6 is returned. A caller walking vals must limit itself to max. On
// failure it answers 0 and leaves vals untouched.
template <typename T, typename Conv>
long get_array(void* x, t_symbol* s, long max, T* vals, Conv conv)
{
    if (!x || !s || !vals)
        return 0;
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(x, s, &ac, &av) != QOR_ERR_NONE) {
        // A getter may have allocated its array before it failed, so the array is released on this
        // path too.
        if (av)
            sysmem_freeptr(av);
        return 0;
    }
    // A negative max gives a negative n, so the loop below writes nothing.
    const long n = std::min(max, ac);
    for (long i = 0; i < n && av; ++i)
        vals[i] = conv(&av[i]);
    if (av)
        sysmem_freeptr(av);
    return ac;
}

// Reads one atom into a one-atom caller array; false when nothing came back.
bool get_one(void* x, t_symbol* s, t_atom* out)
{
    if (!x || !s)
        return false;
    // Offers the caller's own atom as a ready array of one, so that a getter which accepts it need
    // not allocate for a single value.
    long ac = 1;
    t_atom* av = out;
    const t_errorcode err = object_attr_getvalueof(x, s, &ac, &av);
    const bool ok = err == QOR_ERR_NONE && ac >= 1 && av;
    // The getter may have put an array of its own in av instead. Its first atom is copied out
    // before the array is freed, and the comparison with out keeps the caller's stack atom from
    // ever being freed.
    if (ok && av != out)
        *out = *av;
    if (av && av != out)
        sysmem_freeptr(av);
    return ok;
}

// Takes over av in every case: it is freed whether making the atoms failed, the set failed or all
// went well. The object_attr_set... functions that build atoms from another source end here, so
// they need no cleanup of their own.
t_errorcode set_and_free(void* x, t_symbol* s, t_errorcode made, long ac, t_atom* av)
{
    t_errorcode err = QOR_ERR_GENERIC;
    if (made == QOR_ERR_NONE)
        err = object_attr_setvalueof(x, s, ac, av);
    if (av)
        sysmem_freeptr(av);
    return err;
}

// The counterpart of set_and_free for new attributes: av is freed in every case, and a failed
// conversion gives null without making an attribute.
t_object* new_with_atoms(const char* name, t_symbol* type, long flags, t_errorcode made, long ac, t_atom* av)
{
    t_object* a = made == QOR_ERR_NONE ? attribute_new_atoms(name, type, flags, ac, av) : nullptr;
    if (av)
        sysmem_freeptr(av);
    return a;
}

// Uses up ap; the caller that did va_start still owes the va_end. It exists apart from
// attribute_new_format because a function taking "..." cannot hand its arguments on to another
// one.
t_object* new_format_va(const char* name, t_symbol* type, long flags, const char* fmt, va_list ap)
{
    long ac = 0;
    t_atom* av = nullptr;
    const t_errorcode made = atom_setformat_va(&ac, &av, fmt, ap);
    return new_with_atoms(name, type, flags, made, ac, av);
}

// Adds a made attribute with `add`; frees it when adding fails.
template <typename Add>
t_errorcode add_made(t_object* attr, Add add)
{
    // A null attribute is the sign that making it failed. Turning that into an error here lets
    // callers write the making and the adding as one expression.
    if (!attr)
        return QOR_ERR_GENERIC;
    const t_errorcode err = add(attr);
    // The attribute is used up either way: on success the table has it, on failure it is freed
    // here. The caller must not free it again.
    if (err != QOR_ERR_NONE)
        object_free(attr);
    return err;
}

t_errorcode add_to_object(void* x, t_object* a)
{
    return add_made(a, [x](t_object* n) { return object_addattr(x, n); });
}
t_errorcode add_to_class(t_class* c, t_object* a)
{
    return add_made(a, [c](t_object* n) { return class_addattr(c, n); });
}
// The attribute was already made by the time attrname is checked, so a null attrname has to free
// it here; add_made would otherwise have done that.
t_errorcode add_to_object_attr(void* x, const char* attrname, t_object* a)
{
    if (!attrname) {
        if (a)
            object_free(a);
        return QOR_ERR_GENERIC;
    }
    return add_made(a, [x, attrname](t_object* n) { return object_attr_addattr(x, gensym(attrname), n); });
}
// As add_to_object_attr, but the new attribute goes onto the class's own attribute and so is seen
// through every object that has no local copy of it.
t_errorcode add_to_class_attr(t_class* c, const char* attrname, t_object* a)
{
    if (!attrname) {
        if (a)
            object_free(a);
        return QOR_ERR_GENERIC;
    }
    return add_made(a, [c, attrname](t_object* n) { return class_attr_addattr(c, gensym(attrname), n); });
}

// The attribute of an attribute, or null.
t_object* attr_attr(t_object* attr, t_symbol* name)
{
    // An attribute is itself an object with a table of its own, so the ordinary lookup finds the
    // attributes hung on it.
    return attr ? object_attr_get(attr, name) : nullptr;
}

// Attributes deferred to first use, by object. An object keeps one only
// while its store's OBEX_FLAG_DEFERREDATTR bit is set, so objects without one
// never look here. Most objects of a class defer the same attribute with the
// same atoms (a loaded box's default text geometry): the first record a class
// defers is kept for the class, and an object deferring an equal one keeps
// nothing of its own (its flag says it has it); others are kept by object.
// The lock is held while one is made, so two threads asking at once get the
// same attribute.
struct Deferred {
    t_symbol* name;
    t_attr_maker make;
    long ac;
    t_atom av[ATTR_DEFERRED_MAX_ATOMS];

    // Compares the atoms' contents as raw bits together with their types, whichever member is in
    // use. A long 1 and a float 1.0 differ by type, and 0.0 differs from -0.0 by bits. Only the
    // first ac atoms count.
    bool same(const Deferred& o) const
    {
        if (name != o.name || make != o.make || ac != o.ac)
            return false;
        for (long i = 0; i < ac; ++i) {
            t_atom_long a = 0, b = 0;
            std::memcpy(&a, &av[i].a_w, sizeof a);
            std::memcpy(&b, &o.av[i].a_w, sizeof b);
            if (av[i].a_type != o.av[i].a_type || a != b)
                return false;
        }
        return true;
    }
};

struct DeferredStore {
    // Recursive because the maker runs while the lock is held and may look up attributes, which
    // can come back to this store on the same thread; object_addattr_deferred also calls
    // object_attr_makedeferred with it held.
    std::recursive_mutex lock;
    // Keyed by the object's bare address, so an entry has to be erased before the object goes;
    // object_attr_dropdeferred does that.
    std::unordered_map<void*, Deferred> pending;
    std::unordered_map<t_class*, Deferred> by_class;   // never dropped: one per class at most

    // The record x keeps (its own, else its class's), or null.
    const Deferred* of(void* x)
    {
        // The class record is answered for any object of the class, even one that deferred
        // nothing, so call this only with the lock held and after seeing the object's flag set.
        auto it = pending.find(x);
        if (it != pending.end())
            return &it->second;
        auto c = by_class.find(object_class(x));
        return c == by_class.end() ? nullptr : &c->second;
    }
};

DeferredStore& deferred()
{
    static DeferredStore* d = new DeferredStore;   // used until the last object goes
    return *d;
}

// The names ever deferred, so that a lookup of any other name skips the
// store's lock (a box's object is asked for every key of its dictionary while
// its deferred attribute waits). Added under the store's lock before any
// object's flag says it has one; past the room here every name may be one.
constexpr int kDeferredNamesRoom = 16;
// Slots are filled from the front and never cleared. A reader looks only at the slots below the
// published count.
std::atomic<t_symbol*> g_deferred_names[kDeferredNamesRoom];
std::atomic<int> g_deferred_names_count{0};
std::atomic<bool> g_deferred_names_full{false};

// Must be called with the deferred store's lock held. That makes it the only writer at a time, so
// its own reads can be relaxed.
void note_deferred_name(t_symbol* name)
{
    const int n = g_deferred_names_count.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
        if (g_deferred_names[i].load(std::memory_order_relaxed) == name)
            return;
    // Reached when a seventeenth different name comes. From then on may_be_deferred answers true
    // for every name, which costs time but never hides a deferred attribute.
    if (n == kDeferredNamesRoom) {
        g_deferred_names_full.store(true, std::memory_order_release);
        return;
    }
    // The slot is written before the count is released, so a reader that sees the new count also
    // sees the name in the slot.
    g_deferred_names[n].store(name, std::memory_order_relaxed);
    g_deferred_names_count.store(n + 1, std::memory_order_release);
}

// False when no object ever deferred an attribute of this name.
bool may_be_deferred(t_symbol* name)
{
    // True means only "perhaps": names are never taken out, and another object may be the one that
    // deferred it. Callers confirm with object_attr_deferredname.
    if (g_deferred_names_full.load(std::memory_order_acquire))
        return true;
    const int n = g_deferred_names_count.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i)
        if (g_deferred_names[i].load(std::memory_order_relaxed) == name)
            return true;
    return false;
}

// Reads the flag without the lock, so a true answer can be out of date by the time the lock is
// taken. Code that acts on the record asks again under the lock.
bool deferred_pending(void* x)
{
    return obex_deferred_get(x) != 0;
}

}  // namespace

namespace qor::attr {

namespace {

// Attributes deferred on objects of a class some miss was noted for: a miss
// noted while its object had none holds only while this count stays (stores
// into the tables themselves move their buckets' stamps). The classes are
// few (the defaults store's), kept in a small set that never shrinks; a miss
// on an object of any other class, once the set is full, is not noted.
std::atomic<t_atom_long> s_additions{0};
constexpr int kNotedClasses = 8;
std::atomic<t_class*> s_noted[kNotedClasses] = {};

// The places are filled from the front and never emptied, so the first empty one ends the search.
bool class_noted(t_class* c)
{
    for (const auto& slot : s_noted) {
        t_class* n = slot.load(std::memory_order_acquire);
        if (n == c)
            return true;
        if (!n)
            return false;
    }
    return false;
}

// Adds c to the set; false when the set is full.
bool note_class(t_class* c)
{
    for (auto& slot : s_noted) {
        t_class* n = slot.load(std::memory_order_acquire);
        if (n == c)
            return true;
        // When another thread takes the place first, the failed exchange loads that thread's class
        // into n; the test below then accepts it if it is the same class, and otherwise the next
        // place is tried.
        if (!n && slot.compare_exchange_strong(n, c, std::memory_order_acq_rel))
            return true;
        if (n == c)
            return true;
    }
    return false;
}

// One count serves all noted classes, so a deferral on an object of any of them ends every noted
// miss. Deferrals on other classes leave the count alone, since no miss was ever noted for their
// objects.
void note_addition(void* x)
{
    if (class_noted(object_class(x)))
        s_additions.fetch_add(1, std::memory_order_acq_rel);
}

// The stamp is filled on a miss as well, which is what its users want it for. Without a table it
// is left alone, and miss_holds_in asks nothing of it then.
t_object* lookup_stamped(t_hashtab* t, t_symbol* name, hashtab_stamp* stamp)
{
    t_object* a = nullptr;
    if (!t || hashtab_lookup_stamped(t, name, &a, stamp) != QOR_ERR_NONE)
        return nullptr;
    return a;
}

}  // namespace

t_object* get_noting_miss(void* x, t_symbol* attrname, MissStamp* stamp)
{
    *stamp = MissStamp{};
    t_class* c = obex_class(x);
    // In each of these cases the stamp keeps additions at -1, so miss_holds will never vouch for
    // the result. note_class is tested last, so a class takes one of the eight places only when
    // its misses can really be checked.
    if (!c || !attrname || class_hook(c, &t_class::c_attr_get, syms().attr_get) || !note_class(c))
        return object_attr_get(x, attrname);
    // the count is read once the class is in the set, before the deferred flag
    const t_atom_long additions = s_additions.load(std::memory_order_acquire);
    // Looking up by name may run the maker, so the full lookup is used and no miss is noted. A
    // deferral that arrives after this test moves the count read above, which makes the noted miss
    // invalid.
    if (obex_deferred_get(x))
        return object_attr_get(x, attrname);
    MissStamp seen;
    // The object's table is searched before the class's, in the same order as object_attr_get, so
    // a hit here is the same attribute that function would give.
    seen.own = own_table_now(x);
    if (t_object* a = lookup_stamped(seen.own, attrname, &seen.own_at))
        return a;
    seen.cls = c->c_attributes;
    if (t_object* a = lookup_stamped(seen.cls, attrname, &seen.cls_at))
        return a;
    // Reached only when both tables missed. A hit returns earlier and leaves the stamp marked as
    // not checkable.
    seen.additions = additions;
    *stamp = seen;
    return nullptr;
}

// A snapshot for several names in a row. It must be taken again once anything may have given x a
// table or deferred an attribute; the bucket stamps are still read fresh for each name in
// miss_holds_in.
MissView miss_view(void* x)
{
    MissView view;
    view.additions = s_additions.load(std::memory_order_acquire);
    t_class* c = obex_class(x);
    if (!c || class_hook(c, &t_class::c_attr_get, syms().attr_get))
        return view;
    view.own = own_table_now(x);
    view.cls = c->c_attributes;
    view.usable = true;
    return view;
}

bool miss_holds_in(const MissView& view, t_symbol* attrname, const MissStamp& stamp)
{
    // The table pointers are compared before any stamp is, so a stamp is only ever checked against
    // the table it came from. An object that has gained its first own table since the miss fails
    // here, because null no longer matches.
    if (!view.usable || stamp.additions < 0 || view.additions != stamp.additions || view.own != stamp.own ||
        view.cls != stamp.cls)
        return false;
    // A table that was missing at the time of the miss, and is still missing, can hold nothing, so
    // it needs no stamp check.
    return (!stamp.own || hashtab_stamp_current(stamp.own, attrname, &stamp.own_at)) &&
           (!stamp.cls || hashtab_stamp_current(stamp.cls, attrname, &stamp.cls_at));
}

bool miss_holds(void* x, t_symbol* attrname, const MissStamp& stamp)
{
    // The test of additions comes first to spare building a view for a miss that could never be
    // checked.
    return stamp.additions >= 0 && miss_holds_in(miss_view(x), attrname, stamp);
}

// The order a class declared its attributes in: one block of memory in the
// class's extra store (so an alias or copy, which shares the store, shares it
// too), the names in the order of their first addition. A name taken out of
// the table and added again keeps its first place.
struct AttrOrder {
    t_atom_long count;
    t_atom_long capacity;
    // The names follow directly after the two counts in the same allocation, so the whole list is
    // one block that can be stored and freed as one. The block must therefore have been allocated
    // with room for capacity pointers.
    t_symbol** names() { return reinterpret_cast<t_symbol**>(this + 1); }
};

namespace {

// Does not look for the name in the list, so a name deleted from the table and added again stands
// in it twice; class_names_in_order skips the second one.
void order_append(t_class* c, t_symbol* name)
{
    auto* order = static_cast<AttrOrder*>(class_extra_lookup(c, syms().attr_order));
    if (order && order->count < order->capacity) {
        order->names()[order->count++] = name;
        return;
    }
    // Starts with room for 16 names and doubles from there, so 17 names take a block of 32 and 33
    // names one of 64.
    const t_atom_long capacity = order ? order->capacity * 2 : 16;
    auto* grown = reinterpret_cast<AttrOrder*>(
        sysmem_newptr(static_cast<t_ptr_int>(sizeof(AttrOrder) + capacity * sizeof(t_symbol*))));
    if (!grown)
        return;   // the name is still found, after the listed ones
    grown->count = order ? order->count : 0;
    grown->capacity = capacity;
    // The old names have to be copied before the grown block is stored, because storing it frees
    // the old block and leaves order pointing at freed memory.
    if (order)
        std::memcpy(grown->names(), order->names(), static_cast<size_t>(order->count) * sizeof(t_symbol*));
    grown->names()[grown->count++] = name;
    // the store frees the block it replaces
    class_extra_storeflags(c, syms().attr_order, grown, OBJ_FLAG_MEMORY);
}

}  // namespace

// Reads the table for what exists and the order list for where it goes. A failure to read the keys
// gives an empty list, like a class without attributes.
std::vector<t_symbol*> class_names_in_order(t_class* c)
{
    std::vector<t_symbol*> out;
    if (!c || !c->c_attributes)
        return out;
    long count = 0;
    t_symbol** keys = nullptr;
    if (hashtab_getkeys(c->c_attributes, &count, &keys) != QOR_ERR_NONE || !keys)
        return out;
    // the table's names by address, each marked once it is placed
    std::vector<std::pair<t_symbol*, bool>> left;
    left.reserve(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i)
        if (keys[i])
            left.emplace_back(keys[i], false);
    sysmem_freeptr(keys);
    // Address order only serves the binary search below. It does not show in the result, which
    // follows the order list and then the names' own sorting.
    std::sort(left.begin(), left.end());
    out.reserve(left.size());
    auto* order = static_cast<AttrOrder*>(class_extra_lookup(c, syms().attr_order));
    for (t_atom_long i = 0; order && i < order->count; ++i) {
        t_symbol* name = order->names()[i];
        // Names occur once in the table, so setting a name's mark does not disturb the sorting,
        // and searching with false finds the name whether it is marked or not.
        auto at = std::lower_bound(left.begin(), left.end(), std::make_pair(name, false));
        // A listed name that has since left the table is not found and is passed over; one listed
        // twice is already marked the second time and keeps its first place.
        if (at != left.end() && at->first == name && !at->second) {
            at->second = true;
            out.push_back(name);
        }
    }
    // With 10 names in the table and 8 placed, the other 2 are appended here and only those 2 are
    // sorted, starting at index 8.
    if (out.size() < left.size()) {
        // names stored into the table directly: after the declared ones, by name
        const size_t declared = out.size();
        for (const auto& [name, placed] : left)
            if (!placed)
                out.push_back(name);
        symbolarray_sort(static_cast<t_ptr_int>(out.size() - declared), out.data() + declared);
    }
    return out;
}

}  // namespace qor::attr

QOR_BEGIN_C

// ---------------------------------------------------------------------------
// Tables and resolution

t_errorcode class_addattr(t_class* c, t_object* attr)
{
    if (!c || !attr)
        return QOR_ERR_INVALID_PTR;
    t_symbol* name = name_of(attr);
    if (!name)
        return QOR_ERR_INVALID_PTR;
    // The table is made with the first attribute, so a class that never adds any keeps a null
    // pointer, which the lookups accept.
    if (!c->c_attributes) {
        c->c_attributes = hashtab_new(0);
        if (!c->c_attributes)
            return QOR_ERR_GENERIC;
    }
    // The class's sticky attributes are cloned onto the new attribute before it enters the table,
    // so nobody can find it there without them.
    if (auto* sticky = static_cast<t_hashtab*>(class_extra_lookup(c, syms().sticky_attr)))
        object_attrhash_apply(attr, sticky);
    t_object* held = nullptr;
    // Has to be asked before the store. Only a name new to the table joins the order list; an
    // attribute that replaces one of the same name keeps its place.
    const bool fresh = hashtab_lookup(c->c_attributes, name, &held) != QOR_ERR_NONE;
    const t_errorcode err = hashtab_store(c->c_attributes, name, attr);
    // Done after the store, so that a lookup remembered under the new count was made on the
    // changed table.
    class_attrs_changed(c);
    if (err == QOR_ERR_NONE && fresh)
        qor::attr::order_append(c, name);
    return err;
}

void class_attrs_changed(t_class* c)
{
    if (c) {
        // the hooks are looked up again at their next use: a method added
        // since may be one of them
        for (method t_class::*field : {&t_class::c_attr_get, &t_class::c_attr_gettarget, &t_class::c_attr_getnames})
            std::atomic_ref<method>(c->*field).store(nullptr, std::memory_order_release);
    }
    // The count is shared by all classes: a change to one makes every thread's remembered answers
    // for every class stale, and each is simply looked up again when next asked for.
    s_class_attr_changes.fetch_add(1, std::memory_order_acq_rel);
}

// Looks in the class's table alone. Attributes of single objects and those answered by an
// "attr_get" hook are not found this way.
t_object* class_attr_get(t_class* c, t_symbol* attrname)
{
    return c ? class_table_lookup(c, attrname) : nullptr;
}

// Resolves a name in a fixed order: the object's own table, its deferred attribute, the class's
// table, then the class's "attr_get" hook. An object's own attribute therefore hides a class
// attribute of the same name, and the hook is asked only about names the tables lack.
QOR_CALLS_PLUGIN t_object* object_attr_get(void* x, t_symbol* attrname)
{
    t_class* c = obex_class(x);
    if (!c || !attrname)
        return nullptr;
    if (t_object* a = table_lookup(own_table_now(x), attrname))
        return a;
    // The list of deferred names is tried first because object_attr_deferredname may take the
    // store's lock; most names are ruled out without it.
    if (may_be_deferred(attrname) && object_attr_deferredname(x) == attrname) {
        object_attr_makedeferred(x);
        // The table is read again because the maker may have failed. In that case the search goes
        // on to the class.
        if (t_object* a = table_lookup(own_table_now(x), attrname))
            return a;
    }
    if (t_object* a = class_table_lookup(c, attrname))
        return a;
    if (method hook = class_hook(c, &t_class::c_attr_get, syms().attr_get))
        return static_cast<t_object*>(fn_cast<void* (*)(void*, t_symbol*)>(hook)(x, attrname));
    return nullptr;
}

QOR_INTERNAL t_object* object_attr_unheard(void* x, t_symbol* attrname)
{
    t_class* c = obex_class(x);
    if (!c || !attrname) [[unlikely]]
        return nullptr;
    t_atom_long flags = 0;
    t_object* box = nullptr;
    const long state = obex_peek_state(x, &flags, &box);
    // A kept store passes only when it has neither flag and its box is absent or is x itself. In
    // every other case someone could be listening, and the caller must take the full path.
    if (state == OBEX_PEEK_MADE ||
        (state == OBEX_PEEK_KEPT &&
         ((flags & (t_atom_long{OBEX_FLAG_AUTOSTIMULATE} | OBEX_FLAG_DEFERREDATTR)) || (box && box != x))))
        return nullptr;
    if (may_be_deferred(attrname) && object_attr_deferredname(x) == attrname)
        return nullptr;
    // With a target hook the value may belong to another object, which would then need a notice of
    // its own.
    if (class_hook(c, &t_class::c_attr_gettarget, syms().attr_gettarget))
        return nullptr;
    // Null here can also mean that the class has no such attribute. Callers need not tell the
    // cases apart, since each of them leads to object_attr_setvalueof.
    return class_table_lookup(c, attrname);
}

namespace qor::attr {

// Decides once whether the class's table can speak for the object: it has no table of its own and
// its class has no "attr_get" hook. If x is not a proper object, m_class_only stays false and each
// get takes the full lookup.
void AttrFinder::changed()
{
    t_class* c = obex_class(m_x);
    m_class_only = c && !own_table_now(m_x) && !class_hook(c, &t_class::c_attr_get, syms().attr_get);
    m_class = c;
    m_class_table = m_class_only ? c->c_attributes : nullptr;
    m_deferred = m_class_only ? object_attr_deferredname(m_x) : nullptr;
}

t_object* AttrFinder::get(t_symbol* attrname) const
{
    // the deferred attribute's name makes its table: the whole lookup
    if (!m_class_only || !attrname || attrname == m_deferred)
        return object_attr_get(m_x, attrname);
    // Uses the remembered class lookups as long as the class still has the table seen in
    // changed().
    if (m_class_table && m_class->c_attributes == m_class_table)
        return class_table_lookup(m_class, attrname);
    // A class without a table comes here with null, and table_lookup answers null for it.
    return table_lookup(m_class_table, attrname);
}

}  // namespace qor::attr

// Lets a class send the reading or writing of a name to another object. Without a hook, or for an
// x that is not a proper object, the target is x itself.
QOR_CALLS_PLUGIN void* object_attr_gettarget(void* x, t_symbol* attrname)
{
    t_class* c = obex_class(x);
    if (c)
        if (method hook = class_hook(c, &t_class::c_attr_gettarget, syms().attr_gettarget))
            return fn_cast<void* (*)(void*, t_symbol*)>(hook)(x, attrname);
    return x;
}

// The caller sets *ac and *av before the call: null asks the getter for an array, which the caller
// then frees, while get_one passes an atom of its own. The early errors return without touching
// either, so start from 0 and null.
QOR_CALLS_PLUGIN t_errorcode object_attr_getvalueof(void* x, t_symbol* attrname, long* ac, t_atom** av)
{
    if (!x || !attrname)
        return QOR_ERR_GENERIC;
    void* object = x;
    t_object* attr = object_attr_get(object, attrname);
    // Only a name the box itself does not know is tried on the object inside it, so a box's own
    // attribute wins over the inner object's.
    if (!attr && is_box(x)) {
        if (t_object* inner = box_object(ob(x))) {
            object = inner;
            attr = object_attr_get(inner, attrname);
        }
    }
    method get = attr ? getter_of(attr) : nullptr;
    if (!get)
        return QOR_ERR_GENERIC;
    // The target is asked of the object where the attribute was found, which for a box is the
    // inner object and not x.
    void* target = object_attr_gettarget(object, attrname);
    return fn_cast<t_attr_getfn>(get)(ob(target), attr, ac, av);
}

// Resolves the name as object_attr_getvalueof does, runs the setter on the target and then sends
// "attr_modified". The atoms stay the caller's: set_and_free and the typed setters release or drop
// them right after this returns.
QOR_CALLS_PLUGIN t_errorcode object_attr_setvalueof(void* x, t_symbol* attrname, long ac, t_atom* av)
{
    if (!x || !attrname)
        return QOR_ERR_GENERIC;
    void* object = x;
    void* box = nullptr;
    t_object* attr = object_attr_get(object, attrname);
    if (!attr && is_box(x)) {
        if (t_object* inner = box_object(ob(x))) {
            box = x;
            object = inner;
            attr = object_attr_get(inner, attrname);
        }
    }
    method set = attr ? setter_of(attr) : nullptr;
    if (!set)
        return QOR_ERR_GENERIC;
    void* target = object_attr_gettarget(object, attrname);
    const t_errorcode result = fn_cast<t_attr_setfn>(set)(ob(target), attr, ac, av);
    // When the attribute was found on a box's inner object, the notice comes from the box and from
    // nothing else. Otherwise the object sends it, and a target different from the object sends a
    // second one.
    if (box) {
        notify_modified(box, attr);
    } else {
        notify_modified(object, attr);
        if (target != object)
            notify_modified(target, attr);
    }
    return result;
}

// Turns a message selector into a routine: "getcolor" gives the getter of "color" with *get 1, and
// "color" gives the setter with *get 0. attr and get may both be null; *attr is written only when
// the attribute exists.
method class_attr_method(t_class* c, t_symbol* methodname, void** attr, long* get)
{
    long isget = 0;
    if (get)
        *get = 0;
    if (!c || !methodname)
        return nullptr;
    t_symbol* name = selector_name(methodname, &isget);
    t_object* a = table_lookup(c->c_attributes, name);
    if (!a)
        return nullptr;
    if (attr)
        *attr = a;
    if (get)
        *get = isget;
    return isget ? getter_of(a) : setter_of(a);
}

// Unlike object_attr_get, this tries the class's attributes before the object's own, so for a name
// in both the class's routine is answered. Classes flagged CLASS_FLAG_NOATTRIBUTES answer null for
// every selector.
method object_attr_method(void* x, t_symbol* methodname, void** attr, long* get)
{
    if (get)
        *get = 0;
    t_class* c = obex_class(x);
    if (!c || !methodname || (c->c_flags & CLASS_FLAG_NOATTRIBUTES))
        return nullptr;
    if (method m = class_attr_method(c, methodname, attr, get))
        return m;
    long isget = 0;
    t_symbol* name = selector_name(methodname, &isget);
    // The attribute is made only when the selector names it, with or without the "get" in front;
    // other messages leave it deferred.
    if (t_symbol* later = may_be_deferred(name) ? object_attr_deferredname(x) : nullptr; later && later == name)
        object_attr_makedeferred(x);
    t_hashtab* own = own_table_now(x);
    if (!own)
        return nullptr;
    t_object* a = table_lookup(own, name);
    if (!a)
        return nullptr;
    if (attr)
        *attr = a;
    if (get)
        *get = isget;
    return isget ? getter_of(a) : setter_of(a);
}

// An unknown attribute answers 0, the same as one the user may not read.
long object_attr_usercanget(void* x, t_symbol* attrname)
{
    t_object* a = object_attr_get(x, attrname);
    return a ? usercanget_of(a) : 0;
}

long object_attr_usercanset(void* x, t_symbol* attrname)
{
    t_object* a = object_attr_get(x, attrname);
    return a ? usercanset_of(a) : 0;
}

// Sends the notice without writing, for a value that was changed by other means. The notice comes
// from x alone; a separate target or a box around x is not told.
t_errorcode object_attr_touch(void* x, t_symbol* attrname)
{
    t_object* a = object_attr_get(x, attrname);
    if (!a)
        return QOR_ERR_GENERIC;
    notify_modified(x, a);
    return QOR_ERR_NONE;
}

t_errorcode object_attr_touch_parse(void* x, const char* attrnames)
{
    t_atom names[ATTR_MAX_FILTERED_VALUES];
    long ac = ATTR_MAX_FILTERED_VALUES;
    t_atom* av = names;
    // Atoms that are not symbols, such as a number in the text, are passed over.
    if (x && attrnames && atom_setparse(&ac, &av, attrnames) == QOR_ERR_NONE)
        for (long i = 0; i < ac; ++i)
            if (av[i].a_type == A_SYM)
                object_attr_touch(x, av[i].a_w.w_sym);
    return QOR_ERR_GENERIC;
}

// The caller gets an array it must free, or null with a count of 0. For an x that is not a proper
// object, or a class without attributes by flag, the outputs are not written although the result
// is no error, so they should be set beforehand.
QOR_CALLS_PLUGIN t_errorcode object_attr_getnames(void* x, long* argc, t_symbol*** argv)
{
    t_class* c = obex_class(x);
    if (!c || !argc || !argv)
        return QOR_ERR_NONE;
    if (c->c_flags & CLASS_FLAG_NOATTRIBUTES)
        return QOR_ERR_NONE;
    // A class with this hook answers for the whole list; nothing from the tables is added to it.
    if (method hook = class_hook(c, &t_class::c_attr_getnames, syms().attr_getnames))
        return reinterpret_cast<t_errorcode>(
            fn_cast<void* (*)(void*, long*, t_symbol***)>(hook)(x, argc, argv));
    // The class's names in the order it declared them and the object's own
    // by name, so that the list is the same in every run.
    long cc = 0;
    t_symbol** cv = nullptr;
    if (c->c_attributes) {
        const std::vector<t_symbol*> declared = qor::attr::class_names_in_order(c);
        cc = static_cast<long>(declared.size());
        if (cc > 0) {
            cv = reinterpret_cast<t_symbol**>(sysmem_newptr(static_cast<t_ptr_int>(cc * sizeof(t_symbol*))));
            if (!cv)
                cc = 0;
            else
                std::copy(declared.begin(), declared.end(), cv);
        }
    }
    // own_table rather than own_table_now, so that a deferred attribute is made first and appears
    // in the list.
    t_hashtab* own = own_table(x);
    long oc = 0;
    t_symbol** ov = nullptr;
    if (own)
        hashtab_getkeys(own, &oc, &ov);
    if (ov)
        symbolarray_sort(oc, ov);
    // Without names of its own, the class's array is handed to the caller as it is and no merged
    // copy is needed.
    if (!own || oc == 0) {
        if (ov)
            sysmem_freeptr(ov);
        *argc = cc;
        *argv = cc > 0 ? cv : nullptr;
        if (cc == 0 && cv)
            sysmem_freeptr(cv);
        return QOR_ERR_NONE;
    }
    auto* all = reinterpret_cast<t_symbol**>(sysmem_newptr(static_cast<t_ptr_int>((cc + oc) * sizeof(t_symbol*))));
    long n = 0;
    if (all) {
        for (long i = 0; i < cc; ++i)
            all[n++] = cv[i];
        // A name in both tables is listed once, at its place among the class's names. With 5 class
        // names and 2 own ones of which 1 is shared, 6 of the 7 places are filled.
        for (long i = 0; i < oc; ++i)
            if (!table_lookup(c->c_attributes, ov[i]))
                all[n++] = ov[i];
    }
    if (cv)
        sysmem_freeptr(cv);
    if (ov)
        sysmem_freeptr(ov);
    if (n == 0 && all) {
        sysmem_freeptr(all);
        all = nullptr;
    }
    *argc = n;
    *argv = all;
    return QOR_ERR_NONE;
}

// Needs more than three letters and takes what follows them as the name; the first three are not
// compared with "get" here, as object_attr_dumpout does.
QOR_CALLS_PLUGIN void* object_attr_getdump(void* x, t_symbol* s, long, t_atom*)
{
    t_class* c = obex_class(x);
    if (!c || !s || std::strlen(s->s_name) <= 3)
        return nullptr;
    t_messlist* dump = class_fastmess(c, syms().dumpout);
    if (!dump || !dump->m_fun)
        return nullptr;
    t_symbol* name = gensym(s->s_name + 3);
    long ac = 0;
    t_atom* av = nullptr;
    // The result is not looked at: when the value cannot be read, "dumpout" is still called with
    // the name, normally with no atoms.
    object_attr_getvalueof(x, name, &ac, &av);
    fn_cast<void* (*)(void*, t_symbol*, long, t_atom*)>(dump->m_fun)(x, name, ac, av);
    if (av)
        sysmem_freeptr(av);
    return nullptr;
}

// Reads the attribute named after "get" and sends name and atoms to x's "dumpout" message. Unlike
// object_attr_getdump, it sends nothing when the read fails and reports that as an error.
t_errorcode object_attr_dumpout(void* x, t_symbol* s, long, t_atom*)
{
    if (!x || !s || std::strlen(s->s_name) <= 3 || std::strncmp(s->s_name, "get", 3) != 0)
        return QOR_ERR_GENERIC;
    t_symbol* name = gensym(s->s_name + 3);
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(x, name, &ac, &av) != QOR_ERR_NONE) {
        if (av)
            sysmem_freeptr(av);
        return QOR_ERR_GENERIC;
    }
    // The atom count is cast to a pointer so that every argument of the message has the same
    // width.
    object_method(x, syms().dumpout, name, reinterpret_cast<void*>(ac), av);
    if (av)
        sysmem_freeptr(av);
    return QOR_ERR_NONE;
}

t_errorcode object_addattr(void* x, t_object* attr)
{
    if (!x || !attr)
        return QOR_ERR_INVALID_PTR;
    t_symbol* name = name_of(attr);
    if (!name)
        return QOR_ERR_INVALID_PTR;
    // Makes a deferred attribute first, so an added attribute of the same name is stored after it
    // and is the one that stays.
    t_hashtab* own = own_table(x);
    if (!own) {
        own = hashtab_new(3);
        if (!own)
            return QOR_ERR_GENERIC;
        // From here the object's store holds the table under "attributes". If it could not be
        // stored, nothing refers to the table and it is freed.
        if (object_obex_store(x, syms().attributes, &own->ob) != QOR_ERR_NONE) {
            object_free(own);
            return QOR_ERR_GENERIC;
        }
    }
    // On any error attr still belongs to the caller, which is why add_made and the cloning callers
    // free it.
    if (hashtab_store(own, name, attr) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    // Sent after the store, so a client that hears of the attribute can look it up at once.
    object_notify(x, syms().attr_added, attr);
    return QOR_ERR_NONE;
}

t_errorcode object_addattr_deferred(void* x, t_symbol* name, t_attr_maker make, long ac, const t_atom* av)
{
    if (!x || !name || !make || ac < 0 || ac > ATTR_DEFERRED_MAX_ATOMS || (ac > 0 && !av))
        return QOR_ERR_INVALID_PTR;
    if (!obex_kept_in_record(x)) {   // a record keeping its store keeps the flag itself
        // The deferred flag lives in the object's store, so an object whose record does not keep
        // it must have a store before anything can be deferred.
        t_obex* store = object_obex_enforce(x);
        if (!store || !obex_info_get(store))
            return QOR_ERR_GENERIC;
    }
    DeferredStore& d = deferred();
    std::lock_guard<std::recursive_mutex> hold(d.lock);
    if (deferred_pending(x))
        object_attr_makedeferred(x);   // one kept per object: the earlier one is made now
    note_deferred_name(name);
    Deferred rec{name, make, ac, {}};
    for (long i = 0; i < ac; ++i)
        rec.av[i] = av[i];
    try {
        // Only the first record of a class goes in here. If the first object defers atoms 1 2, a
        // second with 1 2 needs just its flag, and a third with 3 4 gets an entry in pending.
        auto shared = d.by_class.try_emplace(object_class(x), rec).first;
        // Erasing makes sure no older entry of x is found before the class's record.
        if (shared->second.same(rec))
            d.pending.erase(x);
        else
            d.pending[x] = rec;
    } catch (...) {
        // The containers may throw when memory runs out, and that must not leave a function with C
        // linkage. The flag has not been set yet, so x simply has no deferred attribute.
        return QOR_ERR_GENERIC;
    }
    // counted after the flag is set: a miss noted with the new count sees the flag
    const t_errorcode set = obex_deferred_set(x, 1);
    note_addition(x);
    return set == QOR_ERR_NONE ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

// Only tells the name and does not make the attribute. The flag is tried without the lock first,
// so objects with nothing deferred never wait for it.
t_symbol* object_attr_deferredname(void* x)
{
    if (!deferred_pending(x))
        return nullptr;
    DeferredStore& d = deferred();
    std::lock_guard<std::recursive_mutex> hold(d.lock);
    const Deferred* rec = d.of(x);
    return rec ? rec->name : nullptr;
}

void object_attr_makedeferred(void* x)
{
    if (!deferred_pending(x))
        return;
    DeferredStore& d = deferred();
    std::lock_guard<std::recursive_mutex> hold(d.lock);
    if (!deferred_pending(x))   // another thread may have made it meanwhile
        return;
    // Cleared before the maker runs, so that a lookup on x from inside the maker does not start
    // making the attribute again.
    obex_deferred_set(x, 0);
    const Deferred* kept = d.of(x);
    if (!kept)
        return;
    // A copy, because kept may point at the entry erased on the next line, and the maker may
    // itself change the maps.
    Deferred rec = *kept;
    d.pending.erase(x);
    t_object* a = rec.make(x, rec.name, rec.ac, rec.av);
    // With no attribute made, the flag and the record are already gone: the maker is not tried
    // again, and lookups go on to the class.
    if (!a)
        return;
    t_hashtab* own = own_table_now(x);
    if (!own) {
        own = hashtab_new(3);
        if (!own || object_obex_store(x, syms().attributes, &own->ob) != QOR_ERR_NONE) {
            if (own)
                object_free(own);
            object_free(a);
            return;
        }
    }
    if (hashtab_store(own, rec.name, a) != QOR_ERR_NONE)
        object_free(a);
}

t_errorcode object_attr_takedeferred(void* x, t_symbol* name, long* ac, t_atom* av)
{
    if (!x || !name || !ac || !av)
        return QOR_ERR_INVALID_PTR;
    if (!deferred_pending(x))
        return QOR_ERR_GENERIC;
    DeferredStore& d = deferred();
    std::lock_guard<std::recursive_mutex> hold(d.lock);
    const bool still = deferred_pending(x);   // another thread may have made it meanwhile
    const Deferred* kept = still ? d.of(x) : nullptr;
    // Another name leaves the deferral as it was, flag included, and writes nothing to the
    // outputs.
    if (!kept || kept->name != name)
        return QOR_ERR_GENERIC;
    *ac = kept->ac;
    for (long i = 0; i < kept->ac; ++i)
        av[i] = kept->av[i];
    // Only x's flag and its own entry go. The class's record stays, since other objects may still
    // rely on it.
    obex_deferred_set(x, 0);
    d.pending.erase(x);
    return QOR_ERR_NONE;
}

void object_attr_dropdeferred(void* x)
{
    if (!deferred_pending(x))
        return;
    DeferredStore& d = deferred();
    std::lock_guard<std::recursive_mutex> hold(d.lock);
    obex_deferred_set(x, 0);
    d.pending.erase(x);
}

t_errorcode object_deleteattr(void* x, t_symbol* attrname)
{
    if (!x || !attrname)
        return QOR_ERR_INVALID_PTR;
    t_hashtab* own = own_table(x);
    if (!own)
        return QOR_ERR_GENERIC;
    // The notice goes out before the deletion, while the attribute can still be examined by those
    // who hear it.
    if (t_object* a = table_lookup(own, attrname))
        object_notify(x, syms().attr_deleted, a);
    // A name that is not in the table is no error: the result is the same as after a real
    // deletion.
    hashtab_delete(own, attrname);
    return QOR_ERR_NONE;
}

// Takes the attribute out through hashtab_chuckkey and sends no "attr_deleted" notice, unlike
// object_deleteattr.
t_errorcode object_chuckattr(void* x, t_symbol* attrname)
{
    if (!x || !attrname)
        return QOR_ERR_INVALID_PTR;
    t_hashtab* own = own_table(x);
    if (!own)
        return QOR_ERR_GENERIC;
    hashtab_chuckkey(own, attrname);
    return QOR_ERR_NONE;
}

// A setter for attributes that carry a method object in an attribute named "typedfun": the atoms
// being set become that method's arguments, called on x according to its message entry. A missing
// method object is posted as an error, yet the result is none.
t_errorcode attr_typedfun_set(void* x, t_object* attr, long ac, t_atom* av)
{
    if (!attr)
        return QOR_ERR_INVALID_PTR;
    auto* mo = reinterpret_cast<t_method_object*>(object_attr_getobj(attr, syms().typedfun));
    if (!mo || !is_object(mo)) {
        qor_error("attr_typedfun_set: no method object");
        return QOR_ERR_NONE;
    }
    object_method_typedfun(x, &mo->messlist, mo->messlist.m_sym, ac, av, nullptr);
    return QOR_ERR_NONE;
}

t_errorcode object_attrhash_apply(void* x, t_hashtab* table)
{
    if (!x || !table || hashtab_getsize(table) == 0)
        return QOR_ERR_NONE;
    long kc = 0;
    t_symbol** kv = nullptr;
    hashtab_getkeys(table, &kc, &kv);
    for (long i = 0; i < kc; ++i) {
        t_object* a = table_lookup(table, kv[i]);
        if (!a)
            continue;
        // Each receiver gets a clone, so the table keeps its attributes and a later change to one
        // copy does not reach the others. A clone that could not be added is freed here.
        auto* copy = static_cast<t_object*>(object_clone(a));
        if (copy && object_addattr(x, copy) != QOR_ERR_NONE)
            object_free(copy);
    }
    if (kv)
        sysmem_freeptr(kv);
    return QOR_ERR_NONE;
}

// An attribute's value as display text (new memory the caller frees): no
// value gives an empty text; a value that starts with an object is written by
// the object's "getattrtext" when it has one, else as that first atom; any
// other value by the attribute's own "gettext", else as its atoms. A one-word
// symbol attribute is written raw.
t_errorcode object_attr_gettext(void* x, t_symbol* attrname, long* textsize, char** text)
{
    if (!textsize || !text)
        return QOR_ERR_GENERIC;
    *textsize = 0;
    *text = nullptr;
    t_object* a = object_attr_get(x, attrname);
    if (!a)
        return QOR_ERR_GENERIC;
    long ac = 0;
    t_atom* av = nullptr;
    // The result is not checked, because a failed read shows as an empty value and is answered
    // below with an empty text.
    object_attr_getvalueof(x, attrname, &ac, &av);
    if (ac <= 0 || !av) {
        sysmem_freeptr(av);
        *text = sysmem_newptrclear(1);
        return *text ? QOR_ERR_NONE : QOR_ERR_OUT_OF_MEM;
    }
    t_errorcode err = QOR_ERR_NONE;
    if (atom_gettype(av) == A_OBJ) {
        t_symbol* m = gensym("getattrtext");
        // It is x that is asked for "getattrtext", not the object held in the atom. Without that
        // method only the first atom is written, whatever the count.
        if (zgetfn(x, m))
            object_method(x, m, attrname, ac, av, textsize, text);
        else
            err = atom_gettext(1, av, textsize, text, 0);
    } else {
        long flags = 1;
        t_symbol* style = object_attr_getsym(a, gensym("style"));
        auto* type = static_cast<t_symbol*>(object_method(a, gensym("gettype")));
        if (style == gensym("text_onesymbol") || ((!style || style == gensym("")) && type == gensym("text_onesymbol")))
            flags |= ATOM_GETTEXT_RAW_SYMBOLS;
        // The text itself shows whether this worked: if it is still null, the atoms read above are
        // written instead.
        attr_gettext(a, ob(object_attr_gettarget(x, attrname)), textsize, text, 0, 0, flags);
        if (!*text)
            err = atom_gettext(ac, av, textsize, text, flags);
    }
    sysmem_freeptr(av);
    // Even after an error the caller gets a valid empty text, unless this small allocation fails
    // as well.
    if (!*text) {
        *textsize = 0;
        *text = sysmem_newptrclear(1);
    }
    return err;
}

// ---------------------------------------------------------------------------
// Typed setters and getters

t_errorcode object_attr_setlong(void* x, t_symbol* s, t_atom_long c)
{
    if (!x || !s)
        return QOR_ERR_GENERIC;
    t_atom a;
    atom_setlong(&a, c);
    return object_attr_setvalueof(x, s, 1, &a);
}

t_errorcode object_attr_setchar(void* x, t_symbol* s, t_uint8 c)
{
    if (!x || !s)
        return QOR_ERR_GENERIC;
    t_atom a;
    // The byte is taken as signed, so 200 is stored as -56; object_attr_getchar masks it back to
    // 200.
    atom_setlong(&a, static_cast<signed char>(c));
    return object_attr_setvalueof(x, s, 1, &a);
}

t_errorcode object_attr_setfloat(void* x, t_symbol* s, t_atom_float c)
{
    if (!x || !s)
        return QOR_ERR_GENERIC;
    t_atom a;
    atom_setfloat(&a, c);
    return object_attr_setvalueof(x, s, 1, &a);
}

t_errorcode object_attr_setsym(void* x, t_symbol* s, t_symbol* c)
{
    if (!x || !s)
        return QOR_ERR_GENERIC;
    t_atom a;
    atom_setsym(&a, c);
    return object_attr_setvalueof(x, s, 1, &a);
}

t_errorcode object_attr_setobj(void* x, t_symbol* s, t_object* o)
{
    if (!x || !s)
        return QOR_ERR_GENERIC;
    t_atom a;
    atom_setobj(&a, o);
    return object_attr_setvalueof(x, s, 1, &a);
}

t_errorcode object_attr_setlong_array(void* x, t_symbol* s, long count, t_atom_long* vals)
{
    return set_array(x, s, count, vals, [](t_atom* a, t_atom_long v) { atom_setlong(a, v); });
}

t_errorcode object_attr_setchar_array(void* x, t_symbol* s, long count, const t_uint8* vals)
{
    // Here the bytes are taken as unsigned, so 200 is passed on as 200.
    return set_array(x, s, count, vals, [](t_atom* a, t_uint8 v) { atom_setlong(a, v); });
}

t_errorcode object_attr_setfloat_array(void* x, t_symbol* s, long count, float* vals)
{
    return set_array(x, s, count, vals, [](t_atom* a, float v) { atom_setfloat(a, v); });
}

t_errorcode object_attr_setdouble_array(void* x, t_symbol* s, long count, double* vals)
{
    return set_array(x, s, count, vals, [](t_atom* a, double v) { atom_setfloat(a, v); });
}

t_errorcode object_attr_setsym_array(void* x, t_symbol* s, long count, t_symbol** vals)
{
    return set_array(x, s, count, vals, [](t_atom* a, t_symbol* v) { atom_setsym(a, v); });
}

t_atom_long object_attr_getlong(void* x, t_symbol* s)
{
    t_atom a;
    return get_one(x, s, &a) ? atom_getlong(&a) : 0;
}

t_uint8 object_attr_getchar(void* x, t_symbol* s)
{
    t_atom a;
    // The mask keeps the low eight bits, so -56 gives 200 and 256 gives 0.
    return get_one(x, s, &a) ? static_cast<t_uint8>(atom_getlong(&a) & 0xFF) : 0;
}

t_atom_float object_attr_getfloat(void* x, t_symbol* s)
{
    t_atom a;
    return get_one(x, s, &a) ? atom_getfloat(&a) : 0.0;
}

t_symbol* object_attr_getsym(void* x, t_symbol* s)
{
    t_atom a;
    return get_one(x, s, &a) ? atom_getsym(&a) : nullptr;
}

t_object* object_attr_getobj(void* x, t_symbol* s)
{
    t_atom a;
    return get_one(x, s, &a) ? static_cast<t_object*>(atom_getobj(&a)) : nullptr;
}

long object_attr_getlong_array(void* x, t_symbol* s, long max, t_atom_long* vals)
{
    return get_array(x, s, max, vals, [](const t_atom* a) { return atom_getlong(a); });
}

long object_attr_getchar_array(void* x, t_symbol* s, long max, t_uint8* vals)
{
    return get_array(x, s, max, vals, [](const t_atom* a) { return static_cast<t_uint8>(atom_getlong(a) & 0xFF); });
}

long object_attr_getfloat_array(void* x, t_symbol* s, long max, float* vals)
{
    return get_array(x, s, max, vals, [](const t_atom* a) { return static_cast<float>(atom_getfloat(a)); });
}

long object_attr_getdouble_array(void* x, t_symbol* s, long max, double* vals)
{
    return get_array(x, s, max, vals, [](const t_atom* a) { return atom_getfloat(a); });
}

long object_attr_getsym_array(void* x, t_symbol* s, long max, t_symbol** vals)
{
    return get_array(x, s, max, vals, [](const t_atom* a) { return atom_getsym(a); });
}

// ---------------------------------------------------------------------------
// Setting from other sources

t_errorcode object_attr_setattrval(void* x, t_symbol* s, t_symbol* attrname, t_object* source)
{
    // Starting from 0 and null lets set_and_free tell whether the conversion allocated anything.
    long ac = 0;
    t_atom* av = nullptr;
    const t_errorcode made = atom_setattrval(&ac, &av, attrname, source);
    return set_and_free(x, s, made, ac, av);
}

t_errorcode object_attr_setobjval(void* x, t_symbol* s, t_object* source)
{
    long ac = 0;
    t_atom* av = nullptr;
    const t_errorcode made = atom_setobjval(&ac, &av, source);
    return set_and_free(x, s, made, ac, av);
}

t_errorcode object_attr_setbinbuf(void* x, t_symbol* s, void* binbuf)
{
    long ac = 0;
    t_atom* av = nullptr;
    const t_errorcode made = atom_setbinbuf(&ac, &av, binbuf);
    return set_and_free(x, s, made, ac, av);
}

t_errorcode object_attr_setparse(void* x, t_symbol* s, const char* text)
{
    long ac = 0;
    t_atom* av = nullptr;
    const t_errorcode made = atom_setparse(&ac, &av, text);
    return set_and_free(x, s, made, ac, av);
}

t_errorcode object_attr_setformat(void* x, t_symbol* s, const char* fmt, ...)
{
    long ac = 0;
    t_atom* av = nullptr;
    va_list ap;
    va_start(ap, fmt);
    const t_errorcode made = atom_setformat_va(&ac, &av, fmt, ap);
    va_end(ap);
    return set_and_free(x, s, made, ac, av);
}

// ---------------------------------------------------------------------------
// Value-holding attributes made with a value

t_object* attribute_new_atoms(const char* name, t_symbol* type, long flags, long ac, t_atom* av)
{
    // Without routines of its own, the attribute uses its class's default ones and holds the value
    // itself.
    t_object* a = attribute_new(name, type, flags, nullptr, nullptr);
    if (!a)
        return nullptr;
    // A symbol attribute made without a value gets syms().empty as its one value, so that it holds
    // a symbol from the start. Other types are set with whatever count and array were passed.
    if ((ac <= 0 || !av) && type == syms().t_symbol_) {
        t_atom empty;
        atom_setsym(&empty, syms().empty);
        object_method(a, syms().set, nullptr, reinterpret_cast<void*>(1L), &empty);
    } else {
        // The set message reaches the attribute itself. Its result is not examined, so the
        // attribute is returned even when the value was not accepted.
        object_method(a, syms().set, nullptr, reinterpret_cast<void*>(ac), av);
    }
    return a;
}

t_object* attribute_new_parse(const char* name, t_symbol* type, long flags, const char* text)
{
    long ac = 0;
    t_atom* av = nullptr;
    const t_errorcode made = atom_setparse(&ac, &av, text);
    return new_with_atoms(name, type, flags, made, ac, av);
}

t_object* attribute_new_format(const char* name, t_symbol* type, long flags, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // Any atoms built from the format are freed inside new_format_va, so only the argument list is
    // left to close here.
    t_object* a = new_format_va(name, type, flags, fmt, ap);
    va_end(ap);
    return a;
}

t_object* attribute_new_binbuf(const char* name, t_symbol* type, long flags, void* binbuf)
{
    long ac = 0;
    t_atom* av = nullptr;
    const t_errorcode made = atom_setbinbuf(&ac, &av, binbuf);
    return new_with_atoms(name, type, flags, made, ac, av);
}

t_object* attribute_new_objval(const char* name, t_symbol* type, long flags, t_object* source)
{
    long ac = 0;
    t_atom* av = nullptr;
    const t_errorcode made = atom_setobjval(&ac, &av, source);
    return new_with_atoms(name, type, flags, made, ac, av);
}

t_object* attribute_new_attrval(const char* name, t_symbol* type, long flags, t_symbol* attrname, t_object* source)
{
    long ac = 0;
    t_atom* av = nullptr;
    const t_errorcode made = atom_setattrval(&ac, &av, attrname, source);
    return new_with_atoms(name, type, flags, made, ac, av);
}

// ---------------------------------------------------------------------------
// Adding attributes that carry a value. The format forms pass their values on
// as they came (any number, floating-point values included).

t_errorcode object_addattr_atoms(void* x, const char* name, t_symbol* type, long flags, long ac, t_atom* av)
{
    // add_to_object copes with a null attribute, so a failed creation comes back as an error
    // without a check here.
    return add_to_object(x, attribute_new_atoms(name, type, flags, ac, av));
}

t_errorcode object_addattr_parse(void* x, const char* name, t_symbol* type, long flags, const char* text)
{
    return add_to_object(x, attribute_new_parse(name, type, flags, text));
}

t_errorcode object_addattr_format(void* x, const char* name, t_symbol* type, long flags, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // Goes through new_format_va because the variable arguments cannot be passed on to
    // attribute_new_format.
    t_object* a = new_format_va(name, type, flags, fmt, ap);
    va_end(ap);
    return add_to_object(x, a);
}

t_errorcode class_addattr_atoms(t_class* c, const char* name, t_symbol* type, long flags, long ac, t_atom* av)
{
    return add_to_class(c, attribute_new_atoms(name, type, flags, ac, av));
}

t_errorcode class_addattr_parse(t_class* c, const char* name, t_symbol* type, long flags, const char* text)
{
    return add_to_class(c, attribute_new_parse(name, type, flags, text));
}

t_errorcode class_addattr_format(t_class* c, const char* name, t_symbol* type, long flags, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    t_object* a = new_format_va(name, type, flags, fmt, ap);
    va_end(ap);
    return add_to_class(c, a);
}

t_errorcode object_attr_addattr_atoms(void* x, const char* attrname, const char* name, t_symbol* type, long flags,
                                      long ac, t_atom* av)
{
    // The new attribute goes onto x's own copy of attrname, made if need be, so other objects of
    // the class do not see it.
    return add_to_object_attr(x, attrname, attribute_new_atoms(name, type, flags, ac, av));
}

t_errorcode object_attr_addattr_parse(void* x, const char* attrname, const char* name, t_symbol* type, long flags,
                                      const char* text)
{
    return add_to_object_attr(x, attrname, attribute_new_parse(name, type, flags, text));
}

t_errorcode object_attr_addattr_format(void* x, const char* attrname, const char* name, t_symbol* type, long flags,
                                       const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    t_object* a = new_format_va(name, type, flags, fmt, ap);
    va_end(ap);
    return add_to_object_attr(x, attrname, a);
}

t_errorcode class_attr_addattr_atoms(t_class* c, const char* attrname, const char* name, t_symbol* type, long flags,
                                     long ac, t_atom* av)
{
    // Changes the class's shared attribute directly, without a local copy, so all objects that use
    // it see the addition.
    return add_to_class_attr(c, attrname, attribute_new_atoms(name, type, flags, ac, av));
}

t_errorcode class_attr_addattr_parse(t_class* c, const char* attrname, const char* name, t_symbol* type, long flags,
                                     const char* text)
{
    return add_to_class_attr(c, attrname, attribute_new_parse(name, type, flags, text));
}

t_errorcode class_attr_addattr_format(t_class* c, const char* attrname, const char* name, t_symbol* type,
                                      long flags, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    t_object* a = new_format_va(name, type, flags, fmt, ap);
    va_end(ap);
    return add_to_class_attr(c, attrname, a);
}

// ---------------------------------------------------------------------------
// Attributes of attributes

t_object* object_attr_attr_get(void* x, t_symbol* attrname, t_symbol* attrattrname)
{
    return attr_attr(object_attr_get(x, attrname), attrattrname);
}

t_errorcode object_attr_attr_getvalueof(void* x, t_symbol* attrname, t_symbol* attrattrname, long* ac, t_atom** av)
{
    t_object* a = object_attr_get(x, attrname);
    return a ? object_attr_getvalueof(a, attrattrname, ac, av) : t_errorcode(QOR_ERR_GENERIC);
}

// Writes to whichever attribute the lookup finds. If x has no copy of its own, that is the class's
// attribute and the change shows in all objects using it; call object_attr_enforcelocal first to
// limit it to x. The notice comes from the attribute, not from x.
t_errorcode object_attr_attr_setvalueof(void* x, t_symbol* attrname, t_symbol* attrattrname, long ac, t_atom* av)
{
    t_object* a = object_attr_get(x, attrname);
    return a ? object_attr_setvalueof(a, attrattrname, ac, av) : t_errorcode(QOR_ERR_GENERIC);
}

// Gives 0 when either the attribute or its attribute is missing, which lets flags like "frozen" be
// tested without knowing whether they were ever added.
t_atom_long object_attr_attr_getlong(void* x, t_symbol* attrname, t_symbol* attrattrname)
{
    t_object* a = object_attr_get(x, attrname);
    return a ? object_attr_getlong(a, attrattrname) : 0;
}

t_object* class_attr_attr_get(t_class* c, t_symbol* attrname, t_symbol* attrattrname)
{
    return attr_attr(class_attr_get(c, attrname), attrattrname);
}

t_errorcode class_attr_attr_getvalueof(t_class* c, t_symbol* attrname, t_symbol* attrattrname, long* ac, t_atom** av)
{
    t_object* a = class_attr_get(c, attrname);
    return a ? object_attr_getvalueof(a, attrattrname, ac, av) : t_errorcode(QOR_ERR_GENERIC);
}

t_errorcode class_attr_attr_setvalueof(t_class* c, t_symbol* attrname, t_symbol* attrattrname, long ac, t_atom* av)
{
    t_object* a = class_attr_get(c, attrname);
    return a ? object_attr_setvalueof(a, attrattrname, ac, av) : t_errorcode(QOR_ERR_GENERIC);
}

// Makes sure x has an attribute of this name in its own table by cloning the one the lookup finds.
// The clone then hides the class's attribute for x, so changes to it stay with x. Calling it again
// does nothing.
t_errorcode object_attr_enforcelocal(void* x, t_symbol* attrname)
{
    if (!x || !attrname)
        return QOR_ERR_GENERIC;
    if (table_lookup(own_table(x), attrname))
        return QOR_ERR_NONE;
    t_object* seen = object_attr_get(x, attrname);
    auto* copy = seen ? static_cast<t_object*>(object_clone(seen)) : nullptr;
    if (!copy) {
        qor_error("object_attr_enforcelocal: could not enforce %s in %s", attrname->s_name,
                  object_classname(x)->s_name);
        return QOR_ERR_GENERIC;
    }
    const t_errorcode err = object_addattr(x, copy);
    if (err != QOR_ERR_NONE)
        object_free(copy);
    return err;
}

t_errorcode object_attr_addattr(void* x, t_symbol* attrname, t_object* attr)
{
    if (object_attr_enforcelocal(x, attrname) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    // Read from the own table and not by the general lookup, so that the shared class attribute
    // cannot be changed by mistake.
    t_object* local = table_lookup(own_table(x), attrname);
    if (!local)
        return QOR_ERR_GENERIC;
    // On an error attr still belongs to the caller, here as in the earlier returns.
    return object_addattr(local, attr);
}

t_errorcode class_attr_addattr(t_class* c, t_symbol* attrname, t_object* attr)
{
    t_object* a = class_attr_get(c, attrname);
    if (!a)
        return QOR_ERR_GENERIC;
    return object_addattr(a, attr);
}

// ---------------------------------------------------------------------------
// Freezing, hiding, disabling

t_errorcode object_attr_freeze(void* x, t_symbol* attrname, long on)
{
    t_object* attr = object_attr_get(x, attrname);
    if (!attr)
        return QOR_ERR_GENERIC;
    const Symbols& s = syms();
    long ac = 0;
    t_atom* av = nullptr;
    // Takes the value as it stands now; this is what freezing records.
    object_attr_getvalueof(x, attrname, &ac, &av);
    if (attr_attr(attr, s.frozen)) {
        // Unfreezing only clears the flag: "freezevalue" keeps its old atoms, which no longer
        // count while "frozen" is 0.
        object_attr_setlong(attr, s.frozen, on);
        if (on)
            object_attr_setvalueof(attr, s.freezevalue, ac, av);
    } else if (!on) {
        // An attribute that was never frozen has no flag to clear, so unfreezing it is an error.
        if (av)
            sysmem_freeptr(av);
        return QOR_ERR_GENERIC;
    } else {
        t_atom one;
        atom_setlong(&one, 1);
        // The value is added before the flag, so "frozen" is never set without a value beside it.
        // This call also gives x its own copy of the attribute.
        object_attr_addattr_atoms(x, attrname->s_name, "freezevalue", s.t_atom, 0, ac, av);
        object_attr_addattr_atoms(x, attrname->s_name, "frozen", s.t_char, 0, 1, &one);
        // The attribute found at the start may have been the class's. It is looked up again so
        // that the notice carries x's own copy.
        attr = object_attr_get(x, attrname);
    }
    if (av)
        sysmem_freeptr(av);
    object_notify(x, s.attr_freeze, attr);
    return QOR_ERR_NONE;
}

// Answers the recorded value while the attribute is frozen. Otherwise frozenonly decides between
// an error and the live value. An attribute without a "frozen" flag reads as 0 and so counts as
// not frozen.
t_errorcode object_attr_getvalueof_frozen(void* x, t_symbol* attrname, long frozenonly, long* ac, t_atom** av)
{
    const Symbols& s = syms();
    if (object_attr_attr_getlong(x, attrname, s.frozen))
        return object_attr_attr_getvalueof(x, attrname, s.freezevalue, ac, av);
    if (frozenonly)
        return QOR_ERR_GENERIC;
    return object_attr_getvalueof(x, attrname, ac, av);
}

t_errorcode object_attr_copyfrozenvalue(void* x, t_symbol* attrname)
{
    long ac = 0;
    t_atom* av = nullptr;
    // Asks for the frozen value only, so an attribute that is not frozen returns an error and is
    // not written.
    const t_errorcode err = object_attr_getvalueof_frozen(x, attrname, 1, &ac, &av);
    if (err != QOR_ERR_NONE) {
        if (av)
            sysmem_freeptr(av);
        return err;
    }
    // Written back by the ordinary route, setter and notice included. An empty frozen value
    // changes nothing and is no error.
    if (ac > 0 && av)
        object_attr_setvalueof(x, attrname, ac, av);
    if (av)
        sysmem_freeptr(av);
    return QOR_ERR_NONE;
}

t_errorcode object_attr_setinvisible(void* x, t_symbol* attrname, long on)
{
    t_object* attr = object_attr_get(x, attrname);
    if (!attr)
        return QOR_ERR_GENERIC;
    const Symbols& s = syms();
    if (attr_attr(attr, s.invisible)) {
        object_attr_setlong(attr, s.invisible, on);
    } else {
        t_atom v;
        atom_setlong(&v, on);
        // The first call adds the flag even when on is 0, and adds it to x's own copy, so the
        // class's attribute stays visible for other objects.
        object_attr_addattr_atoms(x, attrname->s_name, "invisible", s.t_char, 0, 1, &v);
        // Looked up again because the line above may have put a local copy in place of the class's
        // attribute.
        attr = object_attr_get(x, attrname);
    }
    object_notify(x, s.attr_setinvisible, attr);
    return QOR_ERR_NONE;
}

t_errorcode object_attr_setdisabled(void* x, t_symbol* attrname, long on)
{
    t_object* attr = object_attr_get(x, attrname);
    if (!attr)
        return QOR_ERR_GENERIC;
    const Symbols& s = syms();
    t_object* table = nullptr;
    // The state is kept in a table of the object's store and not on the attribute, so no local
    // copy of the attribute is needed.
    object_obex_lookup(x, s.disabledattrs, &table);
    if (!table) {
        t_hashtab* t = hashtab_new(3);
        if (!t)
            return QOR_ERR_GENERIC;
        // The entries are plain numbers, not objects, and the table is told so before anything is
        // stored in it.
        hashtab_flags(t, OBJ_FLAG_DATA);
        if (object_obex_store(x, s.disabledattrs, &t->ob) != QOR_ERR_NONE) {
            object_free(t);
            return QOR_ERR_GENERIC;
        }
        table = &t->ob;
    }
    hashtab_storelong(reinterpret_cast<t_hashtab*>(table), attrname, on ? 1 : 0);
    object_notify(x, s.attr_setdisabled, attr);
    return QOR_ERR_NONE;
}

// Once x has a table, it alone decides, and a name not in it gives 0. Only an object on which
// object_attr_setdisabled has not made a table is answered from the attribute's own "disabled"
// flag.
long object_attr_getdisabled(void* x, t_symbol* attrname)
{
    const Symbols& s = syms();
    t_object* table = nullptr;
    object_obex_lookup(x, s.disabledattrs, &table);
    if (table) {
        t_atom_long v = 0;
        hashtab_lookuplong(reinterpret_cast<t_hashtab*>(table), attrname, &v);
        return v ? 1 : 0;
    }
    return object_attr_attr_getlong(x, attrname, s.disabled) ? 1 : 0;
}

QOR_END_C
