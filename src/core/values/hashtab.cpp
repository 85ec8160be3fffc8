// Hash tables: a fixed array of slots, each used slot a linklist of entries.
// Any thread. The table has no lock of its own: each bucket's list lock guards
// that bucket, and a store finds and changes (or adds) its entry under one hold
// of it, so concurrent stores of one key never duplicate it. Buckets are
// installed with compare-and-swap, so two first stores into one slot never lose
// an entry. Replaced and removed values are freed after the bucket is unlocked.
// Walks release each bucket's lock around their callbacks; a removal, or a clear
// emptying a bucket being walked, never leaves the walk on freed memory. A clear
// keeps the buckets (empty) until the table goes, because stores and lookups
// read a slot's bucket before locking it.
// Entries, buckets and slot arrays come from the calling thread's block cache.
#include <atomic>
#include <cstdarg>
#include <cstring>

#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "core/object/blockcache.h"
#include "core/object/newobject_state.h"
#include "core/values/hashtab_internal.h"
#include "core/object/internal_linkage.h"
#include "core/values/linklist_nolock.h"
#include "core/values/symbolindex.h"
#include "core/values/hashtab_stamp.h"
#include "core/object/plugin_call.h"
#include "core/object/objectlayer.h"
#include "qor/qor_commonsyms.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_post.h"
#include "qor/qor_registry.h"
#include "qor/qor_sysmem.h"

using namespace qor::containers;


namespace {

t_class* s_hashtab_class = nullptr;
t_class* s_entry_class = nullptr;

constexpr t_atom_long kNoFree = OBJ_FLAG_REF | OBJ_FLAG_DATA;

enum class Notice { EntryNew, EntryFree, TableFree };

// True when a plain table has no extension store made: its clients and its
// own notify method hang off that store, so a notice would reach nobody. Such
// a table's store sits behind its header (made only when asked for), so one
// read tells; a table of any other kind says false and goes the usual way.
bool table_storeless(t_hashtab* x)
{
    const t_class* c = s_hashtab_class;
    if (!c || !qor::is_object(&x->ob) || qor::header_class(&x->ob) != c)
        return false;
    if (c->c_obexoffset != 0 || c->c_shortheader || (c->c_flags & CLASS_FLAG_BOX))
        return false;
    return !object_obex_get_sneaky(x);
}

// Tells the table's clients, unless the table or the entry is silent.
void notify(t_hashtab* x, Notice which, t_atom_long entryflags, void* data)
{
    if ((x->flags | entryflags) & OBJ_FLAG_SILENT)
        return;
    if (!_common_symbols || table_storeless(x))
        return;
    t_symbol* msg = which == Notice::EntryNew    ? QOR_CSYM(hashtab_entry_new)
                    : which == Notice::EntryFree ? QOR_CSYM(hashtab_entry_free)
                                                 : QOR_CSYM(hashtab_free);
    object_notify(x, msg, data);
}

// True when a notice about an entry would reach nobody: the table or entry is
// silent, or the table has no store, or its store has no clients and does not
// tell itself. A removal nobody hears leaves under the hold that found it.
bool unheard(t_hashtab* x, t_atom_long entryflags)
{
    if (((x->flags | entryflags) & OBJ_FLAG_SILENT) || table_storeless(x))
        return true;
    t_obex* store = object_obex_get(x);
    const t_obex_info* info = store ? obex_info_get(store) : nullptr;
    return !info || !(info->flags & (OBEX_FLAG_AUTOSTIMULATE | OBEX_FLAG_HAS_CLIENTS));
}

// A value leaving the table: never freed under flag 1 or 2 of the table or the
// entry, freed as memory under flag 4, else as an object when it is one.
void release_value(t_object* value, t_atom_long flags)
{
    if (!value || (flags & kNoFree))
        return;
    if (flags & OBJ_FLAG_MEMORY)
        sysmem_freeptr(value);
    else if (qor::is_object(value))
        qor::blockcache::object_give(value);
}

// Flags that decide what happens to an entry's value: its own and its table's.
t_atom_long entry_rule(const t_hashtab_entry* x)
{
    return x->flags | (x->parent ? x->parent->flags : 0);
}

t_atom_long slot_of(const t_hashtab* x, t_symbol* key)
{
    return static_cast<t_atom_long>(reinterpret_cast<t_uint64>(key) % static_cast<t_uint64>(x->slotcount));
}

// The slot count a new table gets: the default for none, odd otherwise.
inline t_atom_long slots_wanted(t_atom_long slotcount)
{
    if (slotcount <= 0)
        return HASHTAB_DEFAULT_SLOTS;
    return (slotcount & 1) ? slotcount : slotcount + 1;
}

// --- slot arrays -------------------------------------------------------------------
//
// Many tables stay empty for their whole life (an object's store, its attribute
// tables), so a table of up to kSharedSlots slots starts on one shared array of
// empty slots that nobody writes, and gets its own array when its first bucket
// is made. The shared array has a memory-layer header of its own, so
// sysmem_ptrsize answers for it as for any slot array; its tag is not a live
// block's, so freeing it is refused.
constexpr t_atom_long kSharedSlots = 64;
struct SharedSlots {
    t_uint64 size;
    t_uint64 tag;
    t_linklist* slots[kSharedSlots];
};
static_assert(offsetof(SharedSlots, slots) == SYSMEM_HEADER_SIZE);
// Constant, so it lies in read-only memory: a stray write into it faults at
// once instead of filling every empty table.
alignas(16) const SharedSlots s_no_buckets = {sizeof(s_no_buckets.slots), 0x534C4F54 /* 'SLOT' */, {}};

inline t_linklist** shared_slots()
{
    return const_cast<t_linklist**>(s_no_buckets.slots);
}

inline t_linklist** slots_of(t_hashtab* x)
{
    return std::atomic_ref<t_linklist**>(x->slots).load(std::memory_order_acquire);
}

// A zeroed slot array of the table's size from the block cache; null when
// memory is out.
t_linklist** empty_slot_array(t_hashtab* x)
{
    const t_atom_long bytes = x->slotcount * static_cast<t_atom_long>(sizeof(t_linklist*));
    auto** slots = static_cast<t_linklist**>(qor::blockcache::take(bytes));
    if (slots)
        std::memset(slots, 0, static_cast<size_t>(bytes));
    return slots;
}

// Gives the table an array of its own instead of the shared one (installed with
// compare-and-swap: a table may get its first bucket on two threads at once).
// Null when memory is out.
t_linklist** own_slots(t_hashtab* x)
{
    t_linklist** now = slots_of(x);
    if (now != shared_slots())
        return now;
    t_linklist** fresh = empty_slot_array(x);
    if (!fresh)
        return nullptr;
    if (std::atomic_ref<t_linklist**>(x->slots)
            .compare_exchange_strong(now, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
        return fresh;
    qor::blockcache::give(fresh);
    return now;
}

// Gives back a table's slot array (never the shared one).
void give_slots(t_linklist** slots)
{
    if (slots && slots != shared_slots())
        qor::blockcache::give(slots);
}

t_linklist* bucket_at(t_hashtab* x, t_atom_long slot)
{
    return std::atomic_ref<t_linklist*>(slots_of(x)[slot]).load(std::memory_order_acquire);
}

// Detaches a slot's bucket while the table is being cleared or freed.
t_linklist* take_bucket(t_hashtab* x, t_atom_long slot)
{
    std::atomic_ref<t_linklist*> ref(slots_of(x)[slot]);
    if (!ref.load(std::memory_order_acquire))
        return nullptr;   // the shared array is only ever read
    return ref.exchange(nullptr, std::memory_order_acq_rel);
}

// The slot's bucket, made and installed with compare-and-swap when missing.
t_linklist* bucket_make(t_hashtab* x, t_atom_long slot)
{
    t_linklist* b = bucket_at(x, slot);
    if (b)
        return b;
    t_linklist** slots = own_slots(x);
    if (!slots)
        return nullptr;
    t_linklist* fresh = list_make();
    if (!fresh)
        return nullptr;
    if (x->readonly)
        fresh->l_readonly = 1;
    t_linklist* expected = nullptr;
    if (std::atomic_ref<t_linklist*>(slots[slot])
            .compare_exchange_strong(expected, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
        return fresh;
    qor::blockcache::object_give(fresh);
    return expected;
}

inline t_hashtab_entry* entry_of(t_llelem* e)
{
    return static_cast<t_hashtab_entry*>(e->thing);
}

// With the bucket locked: the first node holding the key, by walking the chain.
t_llelem* scan_node_nolock(t_linklist* b, t_symbol* key, t_atom_long* index = nullptr)
{
    QOR_DEBUG_ASSERT(list_held(b));
    t_atom_long i = 0;
    for (t_llelem* e = b->l_head; e; e = e->next, ++i) {
        t_hashtab_entry* en = entry_of(e);
        if (en && en->key == key) {
            if (index)
                *index = i;
            return e;
        }
    }
    return nullptr;
}

// --- the key index beside a long chain ----------------------------------------------
//
// A table keeps its fixed slots and chains, but a bucket whose chain is long
// also keeps an open-addressing index from key to node (linear probing, at most
// half full), in the side block its list keeps. The index belongs to the chain
// as it was at one change count of the list: any change made by other means
// (linklist calls on the bucket) leaves it stale, lookups then walk the chain and
// the next store here builds it again. Only stores and removals, which hold the
// bucket, build or change it, so readers of a readonly table never write.

using qor::symbolindex::kIndexFrom;
using BucketIndex = qor::symbolindex::Index;

struct IndexSlot {
    t_symbol* key;
    t_hashtab_entry* entry;   // null: the slot is free
    t_llelem* node;
};

inline BucketIndex* index_current(t_linklist* b)
{
    return qor::symbolindex::current(b);
}

inline IndexSlot* index_find(BucketIndex* idx, t_symbol* key)
{
    return qor::symbolindex::find<IndexSlot>(idx, key);
}

inline void index_erase(BucketIndex* idx, IndexSlot* gone)
{
    qor::symbolindex::erase(idx, gone);
}

// With the bucket held for a change: builds the index from the chain, or drops
// it when the chain is short. Null when there is none (short chain, no memory).
BucketIndex* index_build(t_linklist* b)
{
    BucketIndex* idx = qor::symbolindex::clear_for<IndexSlot>(b);
    if (!idx)
        return nullptr;
    for (t_llelem* e = b->l_head; e; e = e->next) {
        t_hashtab_entry* en = entry_of(e);
        if (!en)
            continue;
        if (index_find(idx, en->key))   // the first of equal keys is the one found
            idx->dups = 1;
        else
            qor::symbolindex::put(idx, IndexSlot{en->key, en, e});
    }
    qor::symbolindex::mark_current(idx, b);
    return idx;
}

// With the bucket locked: the node holding the key, through the index when it
// is current, else along the chain.
t_llelem* find_node_nolock(t_linklist* b, t_symbol* key, t_atom_long* index = nullptr)
{
    QOR_DEBUG_ASSERT(list_held(b));
    if (!index) {
        if (BucketIndex* idx = index_current(b)) {
            IndexSlot* sl = index_find(idx, key);
            if (!sl)
                return nullptr;
            // The index is current, so its node still holds its entry (list
            // calls that change items count as changes); an entry's key
            // written over by hand is found the slow way.
            if (sl->entry->key == key)
                return sl->node;
        }
    }
    return scan_node_nolock(b, key, index);
}

// With the bucket locked: the key's entry, as find_node_nolock finds it but
// without reading the node when the index answers.
t_hashtab_entry* find_entry_nolock(t_linklist* b, t_symbol* key)
{
    QOR_DEBUG_ASSERT(list_held(b));
    if (BucketIndex* idx = index_current(b)) {
        IndexSlot* sl = index_find(idx, key);
        if (!sl)
            return nullptr;
        if (sl->entry->key == key)
            return sl->entry;
    }
    t_llelem* e = scan_node_nolock(b, key);
    return e ? entry_of(e) : nullptr;
}

// With the bucket held: appends the node and keeps the index true.
void append_indexed(t_linklist* b, t_llelem* node, t_hashtab_entry* en)
{
    BucketIndex* idx = index_current(b);
    append_nolock(b, node);
    if (idx && qor::symbolindex::has_room(idx)) {
        qor::symbolindex::put(idx, IndexSlot{en->key, en, node});
        qor::symbolindex::mark_current(idx, b);
    } else if (b->l_count >= kIndexFrom) {
        index_build(b);
    }
}

// With the bucket held: unlinks the node and keeps the index true.
void unlink_indexed(t_linklist* b, t_llelem* node)
{
    BucketIndex* idx = index_current(b);
    auto* en = entry_of(node);
    unlink_nolock(b, node);
    if (!idx || !en)
        return;
    IndexSlot* sl = index_find(idx, en->key);
    if (sl && sl->node == node) {
        index_erase(idx, sl);
        // with a second node of some key the index is built again at the next store
        if (!idx->dups)
            qor::symbolindex::mark_current(idx, b);
    }
}

// With the bucket held: an entry's value was changed in place. The bucket's
// change count moves, so a stamp taken before no longer holds; a key index
// that was true stays true (its keys and nodes did not change).
void value_changed(t_linklist* b)
{
    if (!b->l_lock)
        return;
    BucketIndex* idx = index_current(b);
    t_atom_long& c = list_side(b)->changes;
    std::atomic_ref<t_atom_long>(c).store(c + 1, std::memory_order_release);
    if (idx)
        qor::symbolindex::mark_current(idx, b);
}

// The bucket's change count, read without its lock (0 for a list without one).
t_atom_long bucket_changes(t_linklist* b)
{
    return b->l_lock ? qor::symbolindex::changes_now(b) : 0;
}

// --- a dictionary's table, filled when first asked ----------------------------------
//
// A dictionary finds its entries through its own index over its list, so its
// table starts with no slot array and remembers the list in `reserved`. The
// first table call that reads or changes it fills it from the list (under the
// list's lock); from then on the dictionary keeps the table in step.

inline t_linklist** slots_now(t_hashtab* x)
{
    return std::atomic_ref<t_linklist**>(x->slots).load(std::memory_order_acquire);
}

inline bool pending(t_hashtab* x)
{
    return !slots_now(x) && x->reserved;
}

bool fill_from_list(t_hashtab* x);

// True when the table can be used: it has its slots, filled now when pending.
bool table_ok(t_hashtab* x)
{
    if (!x)
        return false;
    if (slots_now(x))
        return true;
    return x->reserved && fill_from_list(x);
}

t_hashtab_entry* entry_make(t_symbol* key, t_object* value, t_atom_long flags, t_hashtab* owner)
{
    auto* en = reinterpret_cast<t_hashtab_entry*>(qor::blockcache::object_take(s_entry_class));
    if (en) {
        en->key = key;
        en->value = value;
        en->flags = flags;
        en->parent = owner;
    }
    return en;
}

enum class StoreKind { Normal, Safe, Absent };

enum class First { Stored, Taken, OutOfMemory };

// The first entry of an empty slot goes into a fresh bucket before the bucket
// is installed: nobody else can reach the bucket yet, so no lock is taken.
// Taken: another thread installed the slot's bucket first (nothing stored).
First store_first(t_hashtab* x, t_atom_long slot, t_symbol* key, t_object* value, t_atom_long flags)
{
    t_linklist** slots = own_slots(x);
    if (!slots)
        return First::OutOfMemory;
    t_linklist* fresh = list_make();
    if (!fresh)
        return First::OutOfMemory;
    if (x->readonly)
        fresh->l_readonly = 1;
    t_hashtab_entry* en = entry_make(key, value, flags, x);
    t_llelem* node = en ? node_new(en) : nullptr;
    if (!node) {
        if (en) {
            en->value = nullptr;
            qor::blockcache::object_give(en);
        }
        qor::blockcache::object_give(fresh);
        return First::OutOfMemory;
    }
    append_unpublished(fresh, node);
    t_linklist* expected = nullptr;
    if (std::atomic_ref<t_linklist*>(slots[slot])
            .compare_exchange_strong(expected, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
        return First::Stored;
    // never published: its entry goes with it, the value left to the caller
    en->value = nullptr;
    list_release(fresh);
    return First::Taken;
}

// Absent: a key already there keeps its entry; its value goes to *found and
// the answer is QOR_ERR_DUPLICATE (nothing stored, nobody told). Untold: the
// store tells nobody (its caller tells the clients later).
// known_slot: the key's slot when the caller has it (hashtab_slot), else -1.
t_errorcode store_imp(t_hashtab* x, t_symbol* key, t_object* value, t_atom_long flags, StoreKind kind,
                      t_object** found = nullptr, t_atom_long known_slot = -1, bool untold = false)
{
    if (!table_ok(x))
        return QOR_ERR_GENERIC;
    const t_atom_long slot = known_slot >= 0 ? known_slot : slot_of(x, key);
    t_atom_long notifyflags = kind == StoreKind::Safe ? 0 : flags;
    if (!bucket_at(x, slot)) {
        switch (store_first(x, slot, key, value, notifyflags)) {
        case First::Stored:
            if (!untold)
                notify(x, Notice::EntryNew, notifyflags, key);
            return 0;
        case First::OutOfMemory:
            return QOR_ERR_OUT_OF_MEM;
        case First::Taken:
            break;   // another thread gave the slot its bucket first
        }
    }
    t_linklist* b = bucket_make(x, slot);
    if (!b)
        return QOR_ERR_OUT_OF_MEM;   // the bucket could not be made: nothing stored

    t_object* old = nullptr;
    t_atom_long oldrule = 0;
    bool free_old = false;
    {
        // Find and change, or add, under one hold of the bucket's lock.
        ListLock lock(b);
        if (t_llelem* e = find_node_nolock(b, key)) {
            t_hashtab_entry* en = entry_of(e);
            if (kind == StoreKind::Absent) {
                if (found)
                    *found = en->value;
                return QOR_ERR_DUPLICATE;
            }
            old = en->value;
            if (kind == StoreKind::Safe) {
                notifyflags = en->flags;
            } else {
                oldrule = x->flags | en->flags;
                free_old = old != value;   // storing the held value again keeps it
                en->flags = flags;
            }
            en->value = value;
            if (old != value)
                value_changed(b);
        } else {
            t_hashtab_entry* en = entry_make(key, value, notifyflags, x);
            t_llelem* node = en ? node_new(en) : nullptr;
            if (!node) {
                if (en) {
                    en->value = nullptr;
                    lock.unlock();
                    qor::blockcache::object_give(en);
                    lock.relock();
                }
                return QOR_ERR_OUT_OF_MEM;
            }
            append_indexed(b, node, en);
        }
    }
    if (free_old)
        release_value(old, oldrule);
    if (!untold)
        notify(x, Notice::EntryNew, notifyflags, key);
    return 0;
}

// Finds the key's entry; its node stays linked. Out: entry flags.
t_hashtab_entry* find_entry(t_hashtab* x, t_symbol* key, t_object** value = nullptr, t_atom_long* flags = nullptr)
{
    t_linklist* b = bucket_at(x, slot_of(x, key));
    if (!b)
        return nullptr;
    ListLock lock(b);
    t_hashtab_entry* en = find_entry_nolock(b, key);
    if (!en)
        return nullptr;
    if (value)
        *value = en->value;
    if (flags)
        *flags = en->flags;
    return en;
}

// Unlinks the node holding the entry (when it is still there) and frees it, with
// the entry unless the node's flags keep it. drop: the entry lets go of its value
// first. With `only` set, only while the entry still holds that value.
bool remove_entry(t_hashtab* x, t_symbol* key, t_hashtab_entry* en, bool drop, const t_object* only = nullptr)
{
    t_linklist* b = bucket_at(x, slot_of(x, key));
    if (!b)
        return false;
    t_llelem* node = nullptr;
    {
        ListLock lock(b);
        if (t_llelem* e = find_node_nolock(b, key); e && e->thing == en) {
            node = e;
        } else {
            for (e = b->l_head; e; e = e->next) {
                if (e->thing == en) {
                    node = e;
                    break;
                }
            }
        }
        if (!node || (only && en->value != only))
            return false;
        if (drop)
            en->value = nullptr;
        unlink_indexed(b, node);
    }
    free_chain(0, node, true);
    return true;
}

// Calls fn on every entry, bucket by bucket, each bucket walked as linklist_funall
// walks (lock released around the call; removals and clears meanwhile are safe).
template <typename Fn>
void each_entry(t_hashtab* x, Fn&& fn)
{
    for (t_atom_long i = 0; i < x->slotcount; ++i) {
        t_linklist* b = bucket_at(x, i);
        if (!b)
            continue;
        walk_released(
            b,
            [&](void* item) {
                if (item)
                    fn(static_cast<t_hashtab_entry*>(item));
                return false;
            },
            [](ListWalk&, void*, bool) { return false; });
    }
}

// Sets every field of a fresh table; false when the slot array could not be made.
bool init_table(t_hashtab* x, t_atom_long slotcount)
{
    x->slotcount = slotcount;
    x->readonly = 0;
    x->flags = 0;
    x->reserved = nullptr;
    if (slotcount <= kSharedSlots) {
        x->slots = shared_slots();   // its own array comes with its first bucket
        return true;
    }
    const t_atom_long bytes = slotcount * static_cast<t_atom_long>(sizeof(t_linklist*));
    x->slots = static_cast<t_linklist**>(qor::blockcache::take(bytes));
    if (!x->slots)
        return false;
    std::memset(x->slots, 0, static_cast<size_t>(bytes));
    return true;
}

// Buckets, their first nodes and first entries are scattered records: ask for
// all of them at once before a pass that visits every bucket.
void prefetch_buckets(t_hashtab* x)
{
    t_linklist** slots = x->slots;
    const t_atom_long n = x->slotcount;
    for (t_atom_long i = 0; i < n; ++i)
        if (t_linklist* b = slots[i])
            __builtin_prefetch(b);
    for (t_atom_long i = 0; i < n; ++i)
        if (t_linklist* b = slots[i])
            if (t_llelem* e = b->l_head)
                __builtin_prefetch(e);
    for (t_atom_long i = 0; i < n; ++i)
        if (t_linklist* b = slots[i])
            if (t_llelem* e = b->l_head)
                if (e->thing)
                    __builtin_prefetch(e->thing);
}

// Gives back every bucket of a slot array never published (entries and nodes with them).
void drop_unpublished(t_linklist** slots, t_atom_long count)
{
    for (t_atom_long i = 0; i < count; ++i) {
        t_linklist* b = slots[i];
        if (!b)
            continue;
        t_llelem* chain = take_all_nolock(b);
        for (t_llelem* e = chain; e; e = e->next)
            if (t_hashtab_entry* en = entry_of(e))
                en->value = nullptr;
        free_chain(0, chain, true);
        list_release(b);
    }
    qor::blockcache::give(slots);
}

// Fills a pending table from its dictionary's list: one entry per key (the first
// in the list, as a lookup finds it), referencing the dictionary entry. False
// when memory ran out (the table stays pending).
bool fill_from_list(t_hashtab* x)
{
    auto* l = static_cast<t_linklist*>(x->reserved);
    if (!l->l_lock)
        return false;
    settle(l);   // items its owner keeps elsewhere join the list first
    ListLock lock(l, true);
    if (slots_now(x))
        return true;
    t_linklist** slots = empty_slot_array(x);
    if (!slots)
        return false;
    for (t_llelem* n = l->l_head; n; n = n->next) {
        auto* de = static_cast<t_dictionary_entry*>(n->thing);
        if (!de)
            continue;
        t_linklist*& b = slots[slot_of(x, de->de_key)];
        if (!b) {
            b = list_make();
            if (!b) {
                drop_unpublished(slots, x->slotcount);
                return false;
            }
            if (x->readonly)
                b->l_readonly = 1;
        }
        ListLock held(b);
        if (find_node_nolock(b, de->de_key))
            continue;
        t_hashtab_entry* en = entry_make(de->de_key, reinterpret_cast<t_object*>(de), OBJ_FLAG_REF, x);
        t_llelem* node = en ? node_new(en) : nullptr;
        if (!node) {
            if (en) {
                en->value = nullptr;
                qor::blockcache::object_give(en);
            }
            held.unlock();
            drop_unpublished(slots, x->slotcount);
            held.relock();
            return false;
        }
        append_indexed(b, node, en);
    }
    std::atomic_ref<t_linklist**>(x->slots).store(slots, std::memory_order_release);
    return true;
}

// On a chain taken out of a bucket: every entry lets go of its value.
void let_go_all(t_llelem* chain, void*)
{
    for (t_llelem* e = chain; e; e = e->next)
        if (t_hashtab_entry* en = entry_of(e))
            en->value = nullptr;
}

struct KeptKeys {
    t_symbol* const* keys;
    int count;
};

// On a chain taken out of a bucket: entries of the kept keys let go of their values.
void let_go_kept(t_llelem* chain, void* arg)
{
    const auto* kept = static_cast<const KeptKeys*>(arg);
    for (t_llelem* e = chain; e; e = e->next) {
        t_hashtab_entry* en = entry_of(e);
        if (!en)
            continue;
        for (int i = 0; i < kept->count; ++i)
            if (en->key == kept->keys[i]) {
                en->value = nullptr;
                break;
            }
    }
}

// Only when the table goes: a store, lookup or removal still running on it is
// the caller's fault.
void free_buckets(t_hashtab* x)
{
    if (!x->slots)
        return;
    for (t_atom_long i = 0; i < x->slotcount; ++i)
        if (t_linklist* b = take_bucket(x, i))
            list_release(b);   // a bucket being walked goes when its walk ends
}

// Empties every bucket where it stands: the buckets stay installed until the
// table goes. Stores, lookups and removals reach a bucket without a hold
// between reading its slot and locking it, so a bucket let go here could be
// locked (and stored into) after it was freed. Each bucket's entries leave
// under one hold of its lock and are freed after it: a store on another
// thread either lands before (and is cleared) or after (and stays).
void empty_buckets(t_hashtab* x)
{
    for (t_atom_long i = 0; i < x->slotcount; ++i) {
        t_linklist* b = bucket_at(x, i);
        if (!b)
            continue;
        t_llelem* chain;
        t_atom_long flags;
        {
            ListLock lock(b);
            if (!b->l_head)
                continue;
            chain = take_all_nolock(b);   // walks on the bucket end here
            qor::symbolindex::clear_for<IndexSlot>(b);   // an empty chain keeps no index
            flags = b->l_flags;
        }
        free_chain(flags, chain, true);
    }
}

}  // namespace

extern "C" {

// --- classes ---------------------------------------------------------------------

QOR_INTERNAL t_errorcode hashtab_initclass(void)
{
    if (s_hashtab_class)
        return 0;
    t_class* c = class_new("hashtab", as_method(hashtab_new), as_method(hashtab_free), sizeof(t_hashtab),
                           nullptr, A_DEFLONG, 0);
    t_class* ce = class_new("hashtab_entry", as_method(hashtab_entry_new), as_method(hashtab_entry_free),
                            sizeof(t_hashtab_entry), nullptr, A_CANT, 0);
    if (!c || !ce)
        return QOR_ERR_GENERIC;
    c->c_flags |= CLASS_FLAG_NOZEROFILL;
    ce->c_flags |= CLASS_FLAG_NOZEROFILL;
    add_private_methods(c, {
        {"class_hashtab", as_method(method_true)},
        {"store", as_method(hashtab_store)},
        {"lookup", as_method(hashtab_lookup)},
        {"delete", as_method(hashtab_delete)},
        {"clear", as_method(hashtab_clear)},
        {"chuckkey", as_method(hashtab_chuckkey)},
        {"chuck", as_method(hashtab_chuck)},
        {"getsize", as_method(hashtab_getsize)},
        {"print", as_method(hashtab_print)},
        {"findfirst", as_method(hashtab_findfirst)},
        {"methodall", as_method(hashtab_methodall)},
        {"funall", as_method(hashtab_funall)},
        {"funall_sorted", as_method(hashtab_funall_sorted)},
        {"objfunall", as_method(hashtab_objfunall)},
        {"getkeys", as_method(hashtab_getkeys)},
        {"readonly", as_method(hashtab_readonly)},
        {"flags", as_method(hashtab_flags)},
        {"getflags", as_method(hashtab_getflags)},
        {"storeflags", as_method(hashtab_storeflags)},
        {"lookupflags", as_method(hashtab_lookupflags)},
        {"lookupentry", as_method(hashtab_lookupentry)},
        {"keyflags", as_method(hashtab_keyflags)},
        {"getkeyflags", as_method(hashtab_getkeyflags)},
        {"tolinklist", as_method(hashtab_tolinklist)},
    });
    qor::add_messages(ce, {
        {"forward", as_method(hashtab_entry_forward), {A_CANT}},
        {"objfun", as_method(hashtab_entry_objfun), {A_CANT}},
    });
    qor::blockcache::register_class(c, reinterpret_cast<void (*)(void*)>(hashtab_free));
    qor::blockcache::register_class(ce, reinterpret_cast<void (*)(void*)>(hashtab_entry_free));
    // Instances are made only once every method is in (the lists may move while growing).
    s_entry_class = ce;
    s_hashtab_class = c;
    return 0;
}

QOR_INTERNAL t_class* hashtab_getclass(void)
{
    return s_hashtab_class;
}

QOR_INTERNAL t_class* hashtab_entry_getclass(void)
{
    return s_entry_class;
}

// --- entries ---------------------------------------------------------------------

QOR_API t_hashtab_entry* hashtab_entry_new(t_symbol* key, t_object* val)
{
    if (!s_entry_class)
        return nullptr;
    auto* x = static_cast<t_hashtab_entry*>(object_alloc(s_entry_class));
    if (!x)
        return nullptr;
    x->key = key;
    x->value = val;
    x->flags = 0;
    x->parent = nullptr;
    return x;
}

QOR_API void hashtab_entry_free(t_hashtab_entry* x)
{
    if (!x)
        return;
    release_value(x->value, entry_rule(x));
    x->value = nullptr;
    x->flags = 0;
    x->parent = nullptr;
}

QOR_INTERNAL t_atom_long hashtab_entry_forward(t_hashtab_entry* x, t_symbol* s, void* a1, void* a2, void* a3,
                                               void* a4, void* a5, void* a6, void* a7, void* a8)
{
    if (!x || (entry_rule(x) & (OBJ_FLAG_DATA | OBJ_FLAG_MEMORY)) || !qor::is_object(x->value))
        return 0;
    return reinterpret_cast<t_atom_long>(object_method_imp(x->value, s, a1, a2, a3, a4, a5, a6, a7, a8));
}

QOR_INTERNAL QOR_CALLS_PLUGIN t_atom_long hashtab_entry_objfun(t_hashtab_entry* x, method fun, void* arg)
{
    // Integers, symbols and memory blocks are never read as object headers.
    if (!x || !fun || (entry_rule(x) & (OBJ_FLAG_DATA | OBJ_FLAG_MEMORY)) || !qor::is_object(x->value))
        return 0;
    fun(x->value, arg);
    return 0;
}

QOR_INTERNAL t_hashtab_entry* linklist_findfirst_hashkey(t_linklist* x, t_symbol* key, t_atom_long* index)
{
    if (index)
        *index = -1;
    if (!x)
        return nullptr;
    ListLock lock(x);
    t_llelem* e = find_node_nolock(x, key, index);
    return e ? entry_of(e) : nullptr;
}

// --- tables ----------------------------------------------------------------------


QOR_API t_hashtab* hashtab_new(t_atom_long slotcount)
{
    if (!s_hashtab_class)
        return nullptr;
    slotcount = slots_wanted(slotcount);
    auto* x = static_cast<t_hashtab*>(object_alloc(s_hashtab_class));
    if (!x)
        return nullptr;
    if (!init_table(x, slotcount)) {
        object_free(x);
        return nullptr;
    }
    return x;
}

QOR_INTERNAL t_hashtab* hashtab_new_beside(t_atom_long slotcount, t_ptr_int extra, void** beside)
{
    if (!s_hashtab_class || extra <= 0 || !beside)
        return nullptr;
    slotcount = slots_wanted(slotcount);
    constexpr t_ptr_int record = (sizeof(t_hashtab) + 7) & ~size_t(7);
    auto* x = reinterpret_cast<t_hashtab*>(
        qor::blockcache::object_take(s_hashtab_class, record - s_hashtab_class->c_size + extra));
    if (!x)
        return nullptr;
    if (!init_table(x, slotcount)) {
        object_free(x);
        return nullptr;
    }
    *beside = reinterpret_cast<char*>(x) + record;
    return x;
}

QOR_API void hashtab_free(t_hashtab* x)
{
    if (!x)
        return;
    free_buckets(x);
    if (x->slots) {
        give_slots(x->slots);
        x->slots = nullptr;
    }
    notify(x, Notice::TableFree, 0, nullptr);
}

QOR_API t_errorcode hashtab_store(t_hashtab* x, t_symbol* key, t_object* val)
{
    return store_imp(x, key, val, 0, StoreKind::Normal);
}

QOR_API t_errorcode hashtab_storelong(t_hashtab* x, t_symbol* key, t_atom_long val)
{
    return store_imp(x, key, reinterpret_cast<t_object*>(val), OBJ_FLAG_DATA, StoreKind::Normal);
}

QOR_API t_errorcode hashtab_storesym(t_hashtab* x, t_symbol* key, t_symbol* val)
{
    return store_imp(x, key, reinterpret_cast<t_object*>(val), OBJ_FLAG_DATA, StoreKind::Normal);
}

QOR_API t_errorcode hashtab_storeflags(t_hashtab* x, t_symbol* key, t_object* val, long flags)
{
    return store_imp(x, key, val, flags, StoreKind::Normal);
}

QOR_API t_errorcode hashtab_store_safe(t_hashtab* x, t_symbol* key, t_object* val)
{
    return store_imp(x, key, val, 0, StoreKind::Safe);
}

QOR_INTERNAL t_errorcode hashtab_store_absent(t_hashtab* x, t_symbol* key, t_object* val, t_object** found)
{
    if (found)
        *found = nullptr;
    return store_imp(x, key, val, 0, StoreKind::Absent, found);
}

QOR_INTERNAL t_atom_long hashtab_slot(t_hashtab* x, t_symbol* key)
{
    return x && x->slotcount > 0 ? slot_of(x, key) : -1;
}

QOR_INTERNAL t_errorcode hashtab_store_absent_at(t_hashtab* x, t_atom_long slot, t_symbol* key, t_object* val,
                                                 t_object** found)
{
    if (found)
        *found = nullptr;
    return store_imp(x, key, val, 0, StoreKind::Absent, found, slot);
}

QOR_API t_errorcode hashtab_lookup(t_hashtab* x, t_symbol* key, t_object** val)
{
    if (!val)
        return QOR_ERR_GENERIC;
    *val = nullptr;
    if (!table_ok(x))
        return QOR_ERR_GENERIC;
    return find_entry(x, key, val) ? 0 : QOR_ERR_GENERIC;
}

QOR_INTERNAL t_errorcode hashtab_lookup_serialised(t_hashtab* x, t_symbol* key, t_object** val)
{
    return hashtab_lookup_serialised_at(x, -1, key, val);
}

QOR_INTERNAL t_errorcode hashtab_lookup_serialised_at(t_hashtab* x, t_atom_long slot, t_symbol* key, t_object** val)
{
    if (!val)
        return QOR_ERR_GENERIC;
    *val = nullptr;
    if (!table_ok(x))
        return QOR_ERR_GENERIC;
    t_linklist* b = bucket_at(x, slot >= 0 ? slot : slot_of(x, key));
    if (!b)
        return QOR_ERR_GENERIC;
    // as find_entry_nolock, without asking for the bucket's lock
    if (BucketIndex* idx = index_current(b)) {
        IndexSlot* sl = index_find(idx, key);
        if (!sl)
            return QOR_ERR_GENERIC;
        if (sl->entry->key == key) {
            *val = sl->entry->value;
            return 0;
        }
    }
    for (t_llelem* e = b->l_head; e; e = e->next) {
        t_hashtab_entry* en = entry_of(e);
        if (en && en->key == key) {
            *val = en->value;
            return 0;
        }
    }
    return QOR_ERR_GENERIC;
}

QOR_INTERNAL void hashtab_warm_key(t_hashtab* x, t_symbol* key)
{
    if (x && slots_now(x))
        hashtab_warm_slot(x, slot_of(x, key));
}

QOR_INTERNAL void hashtab_warm_slot(t_hashtab* x, t_atom_long slot)
{
    if (!x || slot < 0 || !slots_now(x))
        return;
    if (t_linklist* b = bucket_at(x, slot)) {
        // the list's header spans two lines (its head and its lock's address)
        __builtin_prefetch(b);
        __builtin_prefetch(reinterpret_cast<const char*>(b) + 64);
    }
}

QOR_INTERNAL t_errorcode hashtab_lookup_with(t_hashtab* x, t_symbol* key, void (*fn)(t_object* value, void* arg),
                                             void* arg)
{
    if (!fn || !table_ok(x))
        return QOR_ERR_GENERIC;
    t_linklist* b = bucket_at(x, slot_of(x, key));
    if (!b)
        return QOR_ERR_GENERIC;
    ListLock lock(b);
    t_hashtab_entry* en = find_entry_nolock(b, key);
    if (!en)
        return QOR_ERR_GENERIC;
    fn(en->value, arg);
    return 0;
}

QOR_INTERNAL t_errorcode hashtab_lookup_stamped(t_hashtab* x, t_symbol* key, t_object** val, hashtab_stamp* stamp)
{
    if (!val || !stamp)
        return QOR_ERR_GENERIC;
    *val = nullptr;
    stamp->bucket = nullptr;
    stamp->changes = 0;
    if (!table_ok(x))
        return QOR_ERR_GENERIC;
    t_linklist* b = bucket_at(x, slot_of(x, key));
    if (!b)
        return QOR_ERR_GENERIC;   // the slot's first store makes the bucket: the stamp then fails
    ListLock lock(b);
    stamp->bucket = b;
    stamp->changes = bucket_changes(b);
    t_hashtab_entry* en = find_entry_nolock(b, key);
    if (!en)
        return QOR_ERR_GENERIC;
    *val = en->value;
    return 0;
}

QOR_INTERNAL bool hashtab_stamp_current(t_hashtab* x, t_symbol* key, const hashtab_stamp* stamp)
{
    return x && stamp && qor::containers::stamp_current_at(x, qor::containers::slot_for(x, key), *stamp);
}

QOR_API t_errorcode hashtab_lookuplong(t_hashtab* x, t_symbol* key, t_atom_long* val)
{
    if (!val)
        return QOR_ERR_GENERIC;
    t_object* v = nullptr;
    const t_errorcode err = hashtab_lookup(x, key, &v);
    *val = reinterpret_cast<t_atom_long>(v);
    return err;
}

QOR_API t_errorcode hashtab_lookupsym(t_hashtab* x, t_symbol* key, t_symbol** val)
{
    if (!val)
        return QOR_ERR_GENERIC;
    t_object* v = nullptr;
    const t_errorcode err = hashtab_lookup(x, key, &v);
    *val = reinterpret_cast<t_symbol*>(v);
    return err;
}

QOR_API t_errorcode hashtab_lookupflags(t_hashtab* x, t_symbol* key, t_object** val, long* flags)
{
    if (val)
        *val = nullptr;
    if (flags)
        *flags = 0;
    if (!table_ok(x))
        return QOR_ERR_GENERIC;
    t_object* v = nullptr;
    t_atom_long f = 0;
    if (!find_entry(x, key, &v, &f))
        return QOR_ERR_GENERIC;
    if (val)
        *val = v;
    if (flags)
        *flags = static_cast<long>(f);
    return 0;
}

QOR_API t_errorcode hashtab_lookupentry(t_hashtab* x, t_symbol* key, t_hashtab_entry** entry)
{
    if (!entry)
        return QOR_ERR_GENERIC;
    *entry = table_ok(x) ? find_entry(x, key) : nullptr;
    return *entry ? 0 : QOR_ERR_GENERIC;
}

QOR_API long hashtab_getkeyflags(t_hashtab* x, t_symbol* key)
{
    t_atom_long f = 0;
    if (!table_ok(x) || !find_entry(x, key, nullptr, &f))
        return 0;
    return static_cast<long>(f);
}

QOR_API t_errorcode hashtab_keyflags(t_hashtab* x, t_symbol* key, long flags)
{
    if (!table_ok(x))
        return QOR_ERR_GENERIC;
    t_linklist* b = bucket_at(x, slot_of(x, key));
    if (!b)
        return QOR_ERR_GENERIC;
    ListLock lock(b);
    t_llelem* e = find_node_nolock(b, key);
    if (!e)
        return QOR_ERR_GENERIC;
    // The entry's own flags keep a reference or data value when the key is
    // removed; the entry record itself is always freed then.
    entry_of(e)->flags = flags;
    return 0;
}

namespace {

// Takes the key's entry out: `chuck` keeps its value (the caller owns it),
// else the value is freed unless the table or entry says not to; with `only`
// set, only when the entry holds that value. Found, checked and (when nobody
// is told) unlinked under one hold of the bucket.
t_errorcode take_key(t_hashtab* x, t_symbol* key, const t_object* only, bool chuck, t_atom_long known_slot = -1)
{
    if (!table_ok(x))
        return QOR_ERR_GENERIC;
    t_hashtab_entry* en;
    t_atom_long eflags = 0;
    t_llelem* gone = nullptr;   // unlinked under the hold below, freed after it
    {
        t_linklist* b = bucket_at(x, known_slot >= 0 ? known_slot : slot_of(x, key));
        if (!b)
            return QOR_ERR_GENERIC;
        ListLock lock(b);
        t_llelem* e = find_node_nolock(b, key);
        if (!e)
            return QOR_ERR_GENERIC;
        en = entry_of(e);
        if (only && en->value != only)
            return QOR_ERR_GENERIC;
        eflags = en->flags;
        if (!chuck && ((x->flags | eflags) & kNoFree))
            en->value = nullptr;
        if (unheard(x, eflags)) {
            // nobody is told: the entry leaves under this same hold
            if (chuck)
                en->value = nullptr;
            unlink_indexed(b, e);
            gone = e;
        }
    }
    if (gone) {
        free_chain(0, gone, true);
        return 0;
    }
    notify(x, Notice::EntryFree, eflags, key);
    remove_entry(x, key, en, chuck, only);   // a store meanwhile of another value keeps its entry
    return 0;
}

}  // namespace

QOR_INTERNAL void hashtab_letgo_before_free(t_hashtab* x, t_symbol* const* keys, int count)
{
    if (!x || !keys || count <= 0)
        return;
    if (!table_ok(x) || !unheard(x, 0)) {
        for (int i = 0; i < count; ++i)
            take_key(x, keys[i], nullptr, true);
        return;
    }
    // Nobody hears the table: each kept key's bucket leaves whole under one
    // hold of its lock (its other entries freed as the table's free would).
    const KeptKeys kept{keys, count};
    for (int i = 0; i < count; ++i)
        if (t_linklist* b = take_bucket(x, slot_of(x, keys[i])))
            list_release(b, let_go_kept, const_cast<KeptKeys*>(&kept));
}

QOR_API t_errorcode hashtab_delete(t_hashtab* x, t_symbol* key)
{
    return take_key(x, key, nullptr, false);
}

QOR_INTERNAL t_errorcode hashtab_delete_at(t_hashtab* x, t_atom_long slot, t_symbol* key)
{
    return take_key(x, key, nullptr, false, slot);
}

QOR_API t_errorcode hashtab_chuckkey(t_hashtab* x, t_symbol* key)
{
    return take_key(x, key, nullptr, true);
}

QOR_INTERNAL t_errorcode hashtab_chuckkey_if(t_hashtab* x, t_symbol* key, t_object* value)
{
    if (!value)
        return QOR_ERR_GENERIC;
    return take_key(x, key, value, true);
}

QOR_API t_errorcode hashtab_clear(t_hashtab* x)
{
    if (!table_ok(x))
        return QOR_ERR_GENERIC;
    empty_buckets(x);
    notify(x, Notice::TableFree, 0, nullptr);
    return 0;
}

QOR_API t_errorcode hashtab_chuck(t_hashtab* x)
{
    if (!x)
        return QOR_ERR_GENERIC;
    // Without a store the table has no clients to tell, so each bucket can be
    // dropped (values let go, entries freed) in the same pass.
    const bool quiet = qor::is_object(&x->ob) && !x->ob.o_inlet && !x->ob.o_outlet &&
                       object_class(x) == s_hashtab_class;
    if (x->slots) {
        if (quiet)
            prefetch_buckets(x);
        for (t_atom_long i = 0; i < x->slotcount; ++i) {
            t_linklist* b = quiet ? take_bucket(x, i) : bucket_at(x, i);
            if (!b)
                continue;
            if (quiet) {
                list_release(b, let_go_all);   // one hold: taken out, then let go and freed
                continue;
            }
            ListLock lock(b);
            for (t_llelem* e = b->l_head; e; e = e->next)
                if (t_hashtab_entry* en = entry_of(e))
                    en->value = nullptr;
        }
    }
    if (!quiet)   // a quiet table has no store, so no clients to tell
        notify(x, Notice::TableFree, 0, nullptr);
    qor::blockcache::object_give(x);
    return 0;
}

QOR_API t_atom_long hashtab_getsize(t_hashtab* x)
{
    if (!table_ok(x))
        return 0;
    t_atom_long n = 0;
    for (t_atom_long i = 0; i < x->slotcount; ++i)
        if (t_linklist* b = bucket_at(x, i))
            n += linklist_getsize(b);
    return n;
}

QOR_INTERNAL t_atom_long hashtab_copykeys(t_hashtab* x, t_symbol** buf, t_atom_long cap)
{
    if (!table_ok(x))
        return 0;
    t_atom_long n = 0;
    for (t_atom_long i = 0; i < x->slotcount; ++i) {
        t_linklist* b = bucket_at(x, i);
        if (!b)
            continue;
        ListLock lock(b);
        for (t_llelem* e = b->l_head; e; e = e->next)
            if (t_hashtab_entry* en = entry_of(e)) {
                if (n < cap)
                    buf[n] = en->key;
                ++n;
            }
    }
    return n;
}

QOR_API t_errorcode hashtab_getkeys(t_hashtab* x, long* kc, t_symbol*** kv)
{
    if (!kc || !kv)
        return QOR_ERR_GENERIC;
    const t_atom_long total = hashtab_getsize(x);
    if (total <= 0) {
        *kc = 0;
        *kv = nullptr;
        return table_ok(x) ? 0 : QOR_ERR_GENERIC;
    }
    t_atom_long cap = *kc;
    if (*kc <= 0 || !*kv) {
        *kv = reinterpret_cast<t_symbol**>(sysmem_newptr(total * static_cast<t_atom_long>(sizeof(t_symbol*))));
        if (!*kv) {
            *kc = 0;
            return QOR_ERR_OUT_OF_MEM;
        }
        cap = total;
    }
    t_atom_long n = 0;
    for (t_atom_long i = 0; i < x->slotcount && n < cap; ++i) {
        t_linklist* b = bucket_at(x, i);
        if (!b)
            continue;
        ListLock lock(b);
        for (t_llelem* e = b->l_head; e && n < cap; e = e->next)
            if (t_hashtab_entry* en = entry_of(e))
                (*kv)[n++] = en->key;
    }
    *kc = static_cast<long>(n);
    return 0;
}

// The caller's function, called through the generic type it was handed as.
QOR_CALLS_PLUGIN static void call_fun(method fun, void* item, void* arg)
{
    fun(item, arg);
}

QOR_API void hashtab_funall(t_hashtab* x, method fun, void* arg)
{
    if (!table_ok(x) || !fun)
        return;
    each_entry(x, [&](t_hashtab_entry* en) { call_fun(fun, en, arg); });
}

static void gather_entries(t_hashtab* x, t_linklist* into)
{
    if (!table_ok(x))
        return;
    for (t_atom_long i = 0; i < x->slotcount; ++i) {
        t_linklist* b = bucket_at(x, i);
        if (!b)
            continue;
        ListLock lock(b);
        for (t_llelem* e = b->l_head; e; e = e->next)
            if (e->thing)
                linklist_append(into, e->thing);
    }
}

QOR_API void hashtab_funall_sorted2(t_hashtab* x, t_hashtab* y, method fun, void* arg, t_cmpfn cmp)
{
    if (!fun || !cmp)
        return;
    t_linklist* all = linklist_new();
    if (!all)
        return;
    gather_entries(x, all);
    gather_entries(y, all);
    linklist_sort(all, cmp);
    linklist_funall(all, fun, arg);
    linklist_chuck(all);
}

QOR_API void hashtab_funall_sorted(t_hashtab* x, method fun, void* arg, t_cmpfn cmp)
{
    if (!table_ok(x))
        return;
    hashtab_funall_sorted2(x, nullptr, fun, arg, cmp);
}

QOR_API t_errorcode hashtab_objfunall(t_hashtab* x, method fun, void* arg)
{
    if (!table_ok(x) || !fun)
        return QOR_ERR_GENERIC;
    each_entry(x, [&](t_hashtab_entry* en) { hashtab_entry_objfun(en, fun, arg); });
    return 0;
}

// Reads eight argument words whatever the caller passed (as object_method does).
QOR_API __attribute__((no_sanitize("address"))) t_errorcode hashtab_methodall(t_hashtab* x, t_symbol* s, ...)
{
    if (!table_ok(x))
        return QOR_ERR_GENERIC;
    void* a[8];
    va_list ap;
    va_start(ap, s);
    for (void*& w : a)
        w = va_arg(ap, void*);
    va_end(ap);
    if (x->flags & (OBJ_FLAG_DATA | OBJ_FLAG_MEMORY))
        return 0;
    each_entry(x, [&](t_hashtab_entry* en) {
        hashtab_entry_forward(en, s, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    });
    return 0;
}

QOR_API QOR_CALLS_PLUGIN t_errorcode hashtab_findfirst(t_hashtab* x, void** o, t_cmpfn test, void* arg)
{
    if (!o)
        return QOR_ERR_GENERIC;
    *o = nullptr;
    if (!table_ok(x) || !test)
        return QOR_ERR_GENERIC;
    for (t_atom_long i = 0; i < x->slotcount; ++i) {
        t_linklist* b = bucket_at(x, i);
        if (!b)
            continue;
        ListLock lock(b);
        for (t_llelem* e = b->l_head; e; e = e->next) {
            t_hashtab_entry* en = entry_of(e);
            if (en && test(en->value, arg)) {
                *o = en->value;
                return 0;
            }
        }
    }
    return QOR_ERR_GENERIC;
}

QOR_API t_linklist* hashtab_tolinklist(t_hashtab* x, t_linklist* list)
{
    if (!table_ok(x))
        return list;
    if (!list && !(list = linklist_new()))
        return nullptr;
    for (t_atom_long i = 0; i < x->slotcount; ++i) {
        t_linklist* b = bucket_at(x, i);
        if (!b)
            continue;
        ListLock lock(b);
        for (t_llelem* e = b->l_head; e; e = e->next)
            if (t_hashtab_entry* en = entry_of(e))
                linklist_append(list, en->value);
    }
    return list;
}

QOR_API void hashtab_readonly(t_hashtab* x, long readonly)
{
    if (x && pending(x)) {
        x->readonly = readonly;   // the buckets made when it fills follow it
        return;
    }
    if (!table_ok(x))
        return;
    x->readonly = readonly;
    for (t_atom_long i = 0; i < x->slotcount; ++i)
        if (t_linklist* b = bucket_at(x, i))
            linklist_readonly(b, readonly);
}

QOR_API void hashtab_flags(t_hashtab* x, long flags)
{
    if (x)
        x->flags = flags;
}

QOR_API long hashtab_getflags(t_hashtab* x)
{
    return x ? static_cast<long>(x->flags) : 0;
}

QOR_API void hashtab_print(t_hashtab* x)
{
    if (!table_ok(x))
        return;
    t_atom_long total = 0, used = 0, most = 0;
    for (t_atom_long i = 0; i < x->slotcount; ++i) {
        t_linklist* b = bucket_at(x, i);
        if (!b)
            continue;
        const t_atom_long n = linklist_getsize(b);
        if (n <= 0)
            continue;
        post("slot[%d] contains %d entries", static_cast<int>(i), static_cast<int>(n));
        total += n;
        ++used;
        if (n > most)
            most = n;
    }
    post("total size is %d entries", static_cast<int>(total));
    post("using %d out of %d slots", static_cast<int>(used), static_cast<int>(x->slotcount));
    post("average entries per non-empty slot is %f", used ? static_cast<double>(total) / used : 0.0);
    post("maximum entries in a slot is %d", static_cast<int>(most));
}

}  // extern "C"

namespace qor::containers {

t_hashtab* table_make(t_atom_long slotcount)
{
    if (!s_hashtab_class)
        return nullptr;
    slotcount = slots_wanted(slotcount);
    auto* x = reinterpret_cast<t_hashtab*>(qor::blockcache::object_take(s_hashtab_class));
    if (!x)
        return nullptr;
    if (!init_table(x, slotcount)) {
        x->ob.o_magic = 0;
        qor::blockcache::give(x);
        return nullptr;
    }
    return x;
}

bool table_pending(t_hashtab* x)
{
    return x && pending(x);
}

t_errorcode table_store_untold(t_hashtab* x, t_symbol* key, t_object* entry)
{
    if (!slots_now(x))
        return QOR_ERR_GENERIC;   // pending: filling it reads the list, whose lock the caller holds
    return store_imp(x, key, entry, OBJ_FLAG_REF, StoreKind::Normal, nullptr, -1, true);
}

void table_notify_entry(t_hashtab* x, t_symbol* key, bool added)
{
    notify(x, added ? Notice::EntryNew : Notice::EntryFree, OBJ_FLAG_REF, key);
}

void table_notify_added(t_hashtab* x, long n, t_symbol* const* keys)
{
    // a silent table or one without a store tells nobody: one look for all
    if (n <= 0 || (x->flags & OBJ_FLAG_SILENT) || !_common_symbols || table_storeless(x))
        return;
    for (long i = 0; i < n; ++i)
        notify(x, Notice::EntryNew, OBJ_FLAG_REF, keys[i]);
}

bool table_drop_quiet(t_hashtab* x)
{
    if (!x || slots_now(x) || !pending(x) || !qor::is_object(&x->ob) || object_class(x) != s_hashtab_class ||
        x->ob.o_inlet || x->ob.o_outlet || object_obex_get(x))
        return false;
    // never filled, so no bucket, entry or value; no store, so nobody to tell
    x->reserved = nullptr;
    x->ob.o_magic = 0;
    qor::blockcache::give(x);
    return true;
}

bool table_give_unfilled(t_hashtab* x)
{
    // never given a bucket, so no entry or value; no store, so nobody to tell
    // of the free: the table's free would only give its block back
    if (!x || slots_now(x) != shared_slots() || x->ob.o_inlet || x->ob.o_outlet || !table_storeless(x) ||
        !qor::blockcache::class_gives_directly(s_hashtab_class))
        return false;
    if (g_qor_newest == x) [[unlikely]]
        g_qor_newest = nullptr;
    x->slots = nullptr;
    x->reserved = nullptr;
    x->ob.o_magic = 0;
    qor::blockcache::give(x);
    return true;
}

t_ptr_int table_bytes()
{
    return s_hashtab_class ? s_hashtab_class->c_size : 0;
}

t_hashtab* table_make_pending_at(void* mem, t_linklist* entries)
{
    if (!s_hashtab_class || !entries || !mem)
        return nullptr;
    auto* x = static_cast<t_hashtab*>(mem);
    qor::objectlayer::header_init(&x->ob, s_hashtab_class);
    x->slotcount = HASHTAB_DEFAULT_SLOTS;
    x->slots = nullptr;
    x->readonly = 0;
    x->flags = 0;
    x->reserved = entries;
    return x;
}

t_hashtab* table_make_pending(t_linklist* entries)
{
    if (!s_hashtab_class || !entries)
        return nullptr;
    auto* x = reinterpret_cast<t_hashtab*>(qor::blockcache::object_take(s_hashtab_class));
    if (!x)
        return nullptr;
    x->slotcount = HASHTAB_DEFAULT_SLOTS;
    x->slots = nullptr;
    x->readonly = 0;
    x->flags = 0;
    x->reserved = entries;
    return x;
}

}  // namespace qor::containers
