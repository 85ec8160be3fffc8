// Kernel-internal steps of linked lists for containers built on them (hash-table
// buckets): the list lock and the node operations that expect it to be held.
#pragma once

#include "core/object/prelude.h"
#include "core/object/blockcache.h"
#include "core/object/class_methods.h"
#include <pthread.h>

#include "qor/qor_hashtab.h"
#include "qor/qor_linklist.h"
#include "qor/qor_systhread.h"
#include "qor/qor_types.h"
#include "core/sched/critical_region.h"

namespace qor::containers {

// Holds a list's mutex unless the list is readonly (decided once, at locking);
// `always` locks even a readonly list.
class ListLock {
public:
    explicit ListLock(t_linklist* x, bool always = false)
        : m_x(x), m_held(always || !x->l_readonly)
    {
        if (m_held)
            systhread_mutex_lock(m_x->l_lock);
    }
    ~ListLock()
    {
        if (m_held && !m_released)
            systhread_mutex_unlock(m_x->l_lock);
    }
    // Lets the lock go for a while (relock takes it again); the destructor
    // unlocks only a lock still held, so an unlock without a relock is safe.
    void unlock()
    {
        if (m_held && !m_released) {
            systhread_mutex_unlock(m_x->l_lock);
            m_released = true;
        }
    }
    void relock()
    {
        if (m_held && m_released) {
            systhread_mutex_lock(m_x->l_lock);
            m_released = false;
        }
    }
    bool held() const { return m_held; }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

private:
    t_linklist* m_x;
    bool m_held;
    bool m_released = false;
};

// Kept beside every list, after its mutex: a count bumped by every change to
// the list's nodes or their items, and a block a container keeps over the nodes
// (hash-table buckets keep their key index here; it is given back to the block
// cache when the list goes). An index built at count n is valid while the count
// is still n.
struct ListSide {
    t_atom_long changes = 0;
    void* index = nullptr;
    // A dictionary's sequence word: odd while the dictionary changes its list
    // or index, so readers without the lock can tell their read overlapped one.
    // Every change count step moves it on by two as well.
    t_uint64 seq = 0;
    // A word the list's owner keeps with it (a dictionary: the block of shared
    // defaults it answers), read and written atomically by the owner.
    t_uint64 owner_word = 0;
};

// With the list locked (or readonly). Lists always have their sync record while alive.
inline ListSide* list_side(t_linklist* x)
{
    return reinterpret_cast<ListSide*>(static_cast<char*>(x->l_lock) + sizeof(pthread_mutex_t));
}

// With the list locked: a dictionary's lookups that walked its short list
// under the lock for want of an index. A list read often enough gets an index,
// which is then read without the lock. Kept in the list's sync record.
t_uint8& walked_reads(t_linklist* x);

// True when this thread may change the list's nodes: the list is readonly (not
// locked), has no lock, or this thread holds its lock. Only meaningful with
// debug checks on (always true without): the steps below assert it.
inline bool list_held(const t_linklist* x)
{
    return x->l_readonly || !x->l_lock || qor::mutex_held(x->l_lock);
}

// A walk that runs callbacks with the list unlocked. While it runs it is known to
// the list (when the list locks), and every unlink moves its resume point past
// the unlinked node, so no node it will read can be freed under it, whichever
// thread removes or clears. `current` is cleared when the node being visited
// leaves the list.
struct ListWalk {
    t_llelem* resume = nullptr;
    t_llelem* current = nullptr;
    ListWalk* next_walk = nullptr;
    t_atom_long was_iterating = 0;
    bool registered = false;
};

// With the list locked (or readonly): sets the iteration flag and, when `locked`,
// makes the walk known to the list. Starts at the head.
void walk_begin_nolock(t_linklist* x, ListWalk* w, bool locked);
// With the list locked: forgets the walk and clears the iteration flag when no
// walk that found it clear is left. True when the list must now be freed (its
// release was asked for while walks ran); the caller does so once unlocked.
bool walk_end_nolock(t_linklist* x, ListWalk* w);

// Calls call(item) for every node in order with the lock released around each
// call; then, locked again, after(walk, item, answer) decides whether to stop.
// True when stopped early.
template <typename Call, typename After>
bool walk_released(t_linklist* x, Call&& call, After&& after)
{
    ListWalk w;
    bool stopped = false;
    bool release;
    {
        ListLock lock(x);
        walk_begin_nolock(x, &w, lock.held());
        while (t_llelem* cur = w.resume) {
            w.current = cur;
            void* item = cur->thing;
            w.resume = cur->next;
            lock.unlock();
            const auto answer = call(item);
            lock.relock();
            if (after(w, item, answer)) {
                stopped = true;
                break;
            }
        }
        w.current = nullptr;
        release = walk_end_nolock(x, &w);
    }
    if (release)
        qor::blockcache::object_give(x);
    return stopped;
}

// Frees a kernel-made list (a bucket) now, or, when walks are running on it,
// empties it now (owned items freed) and leaves the freeing to the last walk.
// The nodes are taken out under one hold of the lock; `before`, when given, is
// called on their chain (the caller's alone by then) before the items are freed.
void list_release(t_linklist* x, void (*before)(t_llelem* chain, void* arg) = nullptr, void* arg = nullptr);

// Frees a list its caller has just emptied, taking every node out under one
// hold of its lock (no walk runs on it, nothing adds to it any more): its free
// takes nothing out under the lock again.
void list_give_emptied(t_linklist* x);

// A new empty list for the kernel's own use (buckets, dictionaries): like
// linklist_new, but made from the calling thread's block cache.
t_linklist* list_make();
// The same in memory the caller provides, list_bytes() long: a part of a
// grouped block (see sysmem_internal.h), so that freeing the list frees the
// part. Null when the class is not set up.
t_ptr_int list_bytes();
t_linklist* list_make_at(void* mem);
// A list whose owner keeps some of its items elsewhere until it settles it (a
// dictionary answering shared defaults): while marked, every linklist_ call
// on it, and the first fill of a table over it, first has the owner settle it
// (through the hook the owner's layer registers), so their callers see every
// item. The owner marks and unmarks it under the list's lock.
void set_settle_hook(void (*hook)(t_linklist*));
void mark_settle(t_linklist* x, bool on);
// Has the owner of a marked list settle it; nothing for any other list.
void settle(t_linklist* x);
// A list whose items readers hold without its lock (a dictionary's entries,
// read inside grace sections): the nodes that list calls take out of it with
// their items (a delete, a prune, a clear) go, after the list's lock is let
// go, to the hook its owner's layer registers, with the owner's record the
// list was marked with (a dictionary: the table over its entries, which must
// stop referencing them). The hook frees the nodes and gives the items back
// once those reads have ended, instead of freeing them at once. The owner
// marks the list once (owner not null), before any other thread can reach it.
void set_retire_hook(void (*hook)(void* owner, t_atom_long listflags, t_llelem* chain));
void mark_retire(t_linklist* x, void* owner);
// A new empty hash table for the kernel's own use, as hashtab_new makes it.
t_hashtab* table_make(t_atom_long slotcount);
// A dictionary's table: no slot array until a table call first needs it, then
// filled from `entries` (a list of dictionary entries, which the table only references).
t_hashtab* table_make_pending(t_linklist* entries);
// Frees a dictionary's table that was never filled and has no store, inlets or
// outlets (nobody can hear of it) without the object layer's walk: true when
// it was freed, false (nothing done) when the table must go the usual way.
bool table_drop_quiet(t_hashtab* x);
// Gives back a table that never had a bucket (its slots are still the shared
// empty array) and has no store, inlets or outlets, without its free's walk:
// true when it was given back, false (nothing done) otherwise.
bool table_give_unfilled(t_hashtab* x);
// The same in memory the caller provides, table_bytes() long (a part of a grouped block).
t_ptr_int table_bytes();
t_hashtab* table_make_pending_at(void* mem, t_linklist* entries);
// True while such a table has not been filled (the caller holds the entries' list lock).
bool table_pending(t_hashtab* x);
// Tells a pending table's clients of an entry added or removed, as a filled table would.
void table_notify_entry(t_hashtab* x, t_symbol* key, bool added);
// Stores a dictionary's new entry into its filled table (referenced, as the
// fill makes them) and tells nobody: the dictionary stores while it holds its
// list's lock, so a removal of the entry, which takes it out of the table
// after that lock, always finds it there; it tells the clients
// (table_notify_entry) once the lock is gone. QOR_ERR_GENERIC when the table
// is still pending.
t_errorcode table_store_untold(t_hashtab* x, t_symbol* key, t_object* entry);
// The same for n entries added, in order (what n calls of it tell), the
// table's state read once when nobody could hear them.
void table_notify_added(t_hashtab* x, long n, t_symbol* const* keys);
// A node holding item, all links null.
t_llelem* node_new(void* item);

// A node may live inside its item's own block (a dictionary entry and its list
// node are one allocation). Such a node carries this bit in its flags, which
// nobody outside the containers sees: it is never freed on its own, only with
// the item, and before a node's item is exchanged (swap, substitute) such a
// node is replaced by an ordinary one. Its item must outlive its stay in a list.
constexpr t_atom_long kNodeInItem = t_atom_long(1) << 40;
// Sets up the node that lives in item's block (all links null).
inline t_llelem* node_in_item(t_llelem* e, void* item)
{
    e->thing = item;
    e->next = e->prev = nullptr;
    e->flags = kNodeInItem;
    return e;
}
// Appends to a list no other thread can reach yet (made here and not yet
// published anywhere), without its lock.
void append_unpublished(t_linklist* x, t_llelem* e);
// With the list locked.
void unlink_nolock(t_linklist* x, t_llelem* e);
void append_nolock(t_linklist* x, t_llelem* e);
// Detaches the whole chain (walks in progress end); returns its head.
t_llelem* take_all_nolock(t_linklist* x);
// Frees a chain of unlinked nodes (linked through next), with their items by the
// ownership rule for the given list flags when with_items is set.
void free_chain(t_atom_long listflags, t_llelem* e, bool with_items);

using qor::as_method;
using qor::add_private_methods;

}  // namespace qor::containers
