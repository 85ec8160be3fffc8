// Linked lists: ordered, locked lists of items with ownership flags.
// Any thread; each list has its own non-recursive mutex (none while readonly).
// Walks release the lock around callbacks, so a callback may change the list it
// walks. A running walk is registered with its list: unlinking a node moves the
// resume point of every walk past it, so removals and clears from any thread
// never leave a walk on a freed node (readonly lists register nothing: nobody
// may change them). Test and compare
// functions of find and sort run with the list locked and must not use the list.
// Owned items are always freed after the lock is released, so freeing an item
// may touch the list again without deadlock.
// A list whose owner marks it (a dictionary's, whose entries readers hold
// without the lock) hands the owned items it removes to the owner instead,
// which gives them back once those readers are done.
//
// A list's mutex lives in the same allocation, right after the record; nodes
// and internally made lists come from the calling thread's block cache.
#include <atomic>

#include <pthread.h>

#include <cstdarg>
#include <cstring>

#include "core/object/blockcache.h"
#include "core/object/internal_linkage.h"
#include "core/values/linklist_internal.h"
#include "core/values/linklist_nolock.h"
#include "core/values/symbolindex.h"
#include "core/object/plugin_call.h"
#include "core/object/objectlayer.h"
#include "qor/qor_atom.h"
#include "qor/qor_post.h"
#include "qor/qor_random.h"
#include "qor/qor_sysmem.h"

namespace qor::containers {
namespace {
t_class* s_linklist_class = nullptr;

struct ItemIndex;

// What a list keeps beside its record: the mutex (l_lock points at it) and the
// walks now running on it.
struct ListSync {
    pthread_mutex_t lock;
    ListSide side;   // change count and a container's side index (buckets)
    ListWalk* walks;
    bool release_when_idle;
    bool clear_flag_when_idle;   // a walk that found the flag clear ended before others
    bool settle_first;           // its owner keeps items elsewhere (see mark_settle)
    t_uint8 walked_reads;        // see walked_reads()
    t_uint32 walked;             // nodes stepped over by finds since the item index went stale
    ItemIndex* items;            // the item index of a long list, or null
    void* retire_owner;          // not null: readers hold its items without the lock (see mark_retire)
};

// The instance: the record plugs-ins read, then the list's own sync record.
struct ListWithLock {
    t_linklist list;
    ListSync sync;
};

pthread_mutex_t* own_lock(t_linklist* x)
{
    return &reinterpret_cast<ListWithLock*>(x)->sync.lock;
}

inline ListSync* sync_of(t_linklist* x)
{
    return static_cast<ListSync*>(x->l_lock);
}

static_assert(offsetof(ListSync, side) == sizeof(pthread_mutex_t));
// every hash-table bucket and dictionary holds one: kept to a multiple of 16
// bytes, the block cache's step
static_assert(sizeof(ListWithLock) == 192);

void (*s_settle_hook)(t_linklist*) = nullptr;
void (*s_retire_hook)(void*, t_atom_long, t_llelem*) = nullptr;

// Every change to a list's nodes or their items: a side index built over the
// nodes is stale from now on.
inline void changed(t_linklist* x)
{
    if (x->l_lock) {
        // stored atomically: a dictionary reads them without the lock. The
        // sequence word moves on by two (its parity is a dictionary's change
        // under way), so a reader that checks only it after its read still
        // learns that the list changed meanwhile.
        ListSide& side = sync_of(x)->side;
        std::atomic_ref<t_atom_long>(side.changes).store(side.changes + 1, std::memory_order_release);
        std::atomic_ref<t_uint64>(side.seq).store(side.seq + 2, std::memory_order_release);
    }
}

void sync_init(ListSync* s)
{
    // a normal (non-recursive) mutex, as systhread_mutex_new would make
    s->lock = PTHREAD_MUTEX_INITIALIZER;
    s->side = ListSide{};
    s->walks = nullptr;
    s->release_when_idle = false;
    s->clear_flag_when_idle = false;
    s->settle_first = false;
    s->walked_reads = 0;
    s->retire_owner = nullptr;
    s->walked = 0;
    s->items = nullptr;
}

// Sets every field of a fresh instance; false when no mutex could be made.
bool init_list(t_linklist* x)
{
    x->l_count = 0;
    x->l_head = x->l_tail = x->l_cursor = nullptr;
    x->l_readonly = 0;
    x->l_flags = 0;
    x->l_lock = nullptr;
    t_class* c = object_class(x);
    if (c && c->c_size >= static_cast<long>(sizeof(ListWithLock))) {
        ListSync* s = &reinterpret_cast<ListWithLock*>(x)->sync;
        sync_init(s);
        x->l_lock = s;
        return true;
    }
    // a subclass sized for the bare record: a separate sync record
    auto* s = reinterpret_cast<ListSync*>(sysmem_newptr(sizeof(ListSync)));
    if (!s)
        return false;
    sync_init(s);
    x->l_lock = s;
    return true;
}

// Destroys the mutex and, when it was made apart, frees the sync record.
void sync_free(t_linklist* x)
{
    ListSync* s = sync_of(x);
    pthread_mutex_destroy(&s->lock);
    qor::symbolindex::release(s->side.index);
    s->side.index = nullptr;
    sysmem_freeptr(s->items);
    s->items = nullptr;
    if (x->l_lock != own_lock(x))
        sysmem_freeptr(s);
    x->l_lock = nullptr;
}

// Moves every running walk off e, which is leaving the list.
[[gnu::noinline]] void walks_forget(ListSync* s, t_llelem* e)
{
    for (ListWalk* w = s->walks; w; w = w->next_walk) {
        if (w->resume == e)
            w->resume = e->next;
        if (w->current == e)
            w->current = nullptr;
    }
}

// --- item index ------------------------------------------------------------------
//
// A long list that is searched by item (a patcher's cords, freed one box at a
// time) keeps an open-addressing table from item to {first node holding it,
// number of nodes holding it}, so finding an item's node takes no walk. The
// table is valid while the list's change count is the one it records: appends,
// prepends and unlinks keep it up to date (and move that mark along); every
// other change leaves it stale, and it is rebuilt only once finds have walked
// several times the list's length since, so lists that change in other ways
// never pay more than a fraction of their walks for it. Only touched with the
// lock held (readonly lists, read by several threads without a lock, never use
// it). A null item is never indexed: finding null always walks.

constexpr t_atom_long kIndexMinCount = 64;    // shorter lists just walk
constexpr t_atom_long kIndexWalkFactor = 4;   // walked nodes per node before a rebuild

struct ItemSlot {
    void* item;          // null: empty slot
    t_llelem* first;     // the first node holding item, or null when not known
    t_atom_long count;   // nodes holding item
};

struct ItemIndex {
    t_atom_long at;     // the change count the table is valid for
    t_atom_long used;
    t_atom_long mask;   // slot count - 1 (a power of two)
    ItemSlot slots[1];
};

ItemIndex* index_alloc(t_atom_long slots)
{
    auto* ix = reinterpret_cast<ItemIndex*>(
        sysmem_newptrclear(static_cast<t_ptr_int>(sizeof(ItemIndex) + (slots - 1) * sizeof(ItemSlot))));
    if (ix)
        ix->mask = slots - 1;
    return ix;
}

inline t_atom_long index_home(const ItemIndex* ix, void* item)
{
    auto h = static_cast<t_uint64>(reinterpret_cast<t_ptr_uint>(item)) * 0x9E3779B97F4A7C15ull;
    return static_cast<t_atom_long>(h >> 32) & ix->mask;
}

ItemSlot* index_find(ItemIndex* ix, void* item)
{
    for (t_atom_long i = index_home(ix, item);; i = (i + 1) & ix->mask) {
        ItemSlot* s = &ix->slots[i];
        if (s->item == item)
            return s;
        if (!s->item)
            return nullptr;
    }
}

// The slot of item, made empty-counted when new; null when no room could be made.
ItemSlot* index_slot(ItemIndex*& ix, void* item)
{
    if ((ix->used + 1) * 2 > ix->mask + 1) {
        ItemIndex* bigger = index_alloc((ix->mask + 1) * 2);
        if (!bigger)
            return nullptr;
        bigger->at = ix->at;
        for (t_atom_long i = 0; i <= ix->mask; ++i) {
            if (!ix->slots[i].item)
                continue;
            t_atom_long j = index_home(bigger, ix->slots[i].item);
            while (bigger->slots[j].item)
                j = (j + 1) & bigger->mask;
            bigger->slots[j] = ix->slots[i];
        }
        bigger->used = ix->used;
        sysmem_freeptr(ix);
        ix = bigger;
    }
    t_atom_long i = index_home(ix, item);
    for (; ix->slots[i].item; i = (i + 1) & ix->mask) {
        if (ix->slots[i].item == item)
            return &ix->slots[i];
    }
    ix->slots[i] = ItemSlot{item, nullptr, 0};
    ix->used++;
    return &ix->slots[i];
}

// Empties a slot, moving back the slots after it that would no longer be found.
void index_erase(ItemIndex* ix, ItemSlot* s)
{
    t_atom_long i = s - ix->slots;
    t_atom_long j = i;
    for (;;) {
        j = (j + 1) & ix->mask;
        ItemSlot& next = ix->slots[j];
        if (!next.item)
            break;
        const t_atom_long home = index_home(ix, next.item);
        // next may fill the hole at i unless its home lies cyclically in (i, j]
        const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (stays)
            continue;
        ix->slots[i] = next;
        i = j;
    }
    ix->slots[i] = ItemSlot{};
    ix->used--;
}

inline ListSync* sync_if_locked(t_linklist* x)
{
    return x->l_lock ? static_cast<ListSync*>(x->l_lock) : nullptr;
}

// The list's item index when it is valid now (call before the change is counted).
inline ItemIndex* index_live(t_linklist* x)
{
    ListSync* s = sync_if_locked(x);
    return s && s->items && s->items->at == s->side.changes ? s->items : nullptr;
}

// After e was linked (and the change counted): keeps a live index valid.
void index_linked(t_linklist* x, ItemIndex* ix, t_llelem* e, bool at_front)
{
    ListSync* s = sync_of(x);
    if (e->thing) {
        ItemSlot* slot = index_slot(s->items, e->thing);
        if (!slot)
            return;   // stays stale
        ix = s->items;
        if (slot->count++ == 0 || at_front)
            slot->first = e;
    }
    ix->at = s->side.changes;
}

// After e was unlinked (and the change counted): keeps a live index valid.
void index_unlinked(t_linklist* x, ItemIndex* ix, t_llelem* e)
{
    if (e->thing) {
        ItemSlot* slot = index_find(ix, e->thing);
        if (!slot)
            return;   // not what the list holds: stays stale
        if (--slot->count == 0)
            index_erase(ix, slot);
        else if (slot->first == e)
            slot->first = nullptr;
    }
    ix->at = sync_of(x)->side.changes;
}

// Builds the index afresh from the nodes; false (no index) when out of memory.
bool index_build(t_linklist* x)
{
    ListSync* s = sync_of(x);
    t_atom_long slots = 64;
    while (slots < x->l_count * 2 + 2)
        slots *= 2;
    if (s->items && s->items->mask + 1 >= slots) {
        std::memset(s->items->slots, 0, static_cast<size_t>(s->items->mask + 1) * sizeof(ItemSlot));
        s->items->used = 0;
    } else {
        sysmem_freeptr(s->items);
        s->items = index_alloc(slots);
        if (!s->items)
            return false;
    }
    for (t_llelem* e = x->l_head; e; e = e->next) {
        if (!e->thing)
            continue;
        ItemSlot* slot = index_slot(s->items, e->thing);
        if (!slot) {
            s->items->at = s->side.changes - 1;   // incomplete: stale
            return false;
        }
        if (slot->count++ == 0)
            slot->first = e;
    }
    s->items->at = s->side.changes;
    return true;
}

constexpr t_atom_long kNoFree = OBJ_FLAG_REF | OBJ_FLAG_DATA;

// Frees an item by the ownership rule, given the list's flags at removal time.
void release_item(t_atom_long listflags, t_llelem* e)
{
    void* item = e->thing;
    if (!item || (listflags & kNoFree) || (e->flags & kNoFree))
        return;
    if (listflags & OBJ_FLAG_MEMORY)
        sysmem_freeptr(item);
    else
        qor::blockcache::object_give(item);
}

}  // namespace

void free_chain(t_atom_long listflags, t_llelem* e, bool with_items)
{
    if (e && with_items && e->thing)
        __builtin_prefetch(e->thing);
    while (e) {
        // the next node and its item are fetched while this one is released
        t_llelem* next = e->next;
        if (next)
            __builtin_prefetch(next);
        // read before the item goes: a node inside its item goes with it
        const bool in_item = (e->flags & kNodeInItem) != 0;
        if (with_items)
            release_item(listflags, e);
        if (next && with_items && next->thing)
            __builtin_prefetch(next->thing);
        if (!in_item)
            qor::blockcache::give(e);
        e = next;
    }
}

// Frees a chain a removal took out of x (its flags then), with the items when
// asked; the items of a list marked by its owner go to the owner's hook.
static void give_removed(t_linklist* x, t_atom_long listflags, t_llelem* e, bool with_items)
{
    if (with_items && e && x && x->l_lock && sync_of(x)->retire_owner && s_retire_hook) [[unlikely]] {
        s_retire_hook(sync_of(x)->retire_owner, listflags, e);
        return;
    }
    free_chain(listflags, e, with_items);
}

t_linklist* list_make()
{
    if (!s_linklist_class)
        return nullptr;
    auto* x = reinterpret_cast<t_linklist*>(qor::blockcache::object_take(s_linklist_class));
    if (!x)
        return nullptr;
    if (!init_list(x)) {
        x->l_ob.o_magic = 0;
        qor::blockcache::give(x);
        return nullptr;
    }
    return x;
}

t_ptr_int list_bytes()
{
    return s_linklist_class ? s_linklist_class->c_size : 0;
}

t_linklist* list_make_at(void* mem)
{
    if (!s_linklist_class || !mem)
        return nullptr;
    auto* x = static_cast<t_linklist*>(mem);
    qor::objectlayer::header_init(&x->l_ob, s_linklist_class);
    init_list(x);   // the mutex is in the record: nothing to allocate
    return x;
}

t_llelem* node_new(void* item)
{
    auto* e = static_cast<t_llelem*>(qor::blockcache::take(sizeof(t_llelem)));
    if (e) {
        e->thing = item;
        e->next = e->prev = nullptr;
        e->flags = 0;
    }
    return e;
}

// --- core steps, called with the lock held ---------------------------------------

void unlink_nolock(t_linklist* x, t_llelem* e)
{
    QOR_DEBUG_ASSERT(list_held(x));
    ItemIndex* ix = index_live(x);
    changed(x);
    if (x->l_lock && sync_of(x)->walks)
        walks_forget(sync_of(x), e);
    if (e->prev)
        e->prev->next = e->next;
    else
        x->l_head = e->next;
    if (e->next)
        e->next->prev = e->prev;
    else
        x->l_tail = e->prev;
    e->next = e->prev = nullptr;
    if (x->l_cursor == e)
        x->l_cursor = nullptr;
    x->l_count--;
    if (ix)
        index_unlinked(x, ix, e);
}

t_llelem* take_all_nolock(t_linklist* x)
{
    QOR_DEBUG_ASSERT(list_held(x));
    changed(x);
    if (x->l_lock) {
        for (ListWalk* w = sync_of(x)->walks; w; w = w->next_walk)
            w->resume = w->current = nullptr;
    }
    t_llelem* head = x->l_head;
    x->l_head = x->l_tail = x->l_cursor = nullptr;
    x->l_count = 0;
    return head;
}

void walk_begin_nolock(t_linklist* x, ListWalk* w, bool locked)
{
    QOR_DEBUG_ASSERT(list_held(x));
    w->was_iterating = x->l_flags & OBJ_FLAG_ITERATING;
    x->l_flags |= OBJ_FLAG_ITERATING;
    if (locked && x->l_lock) {
        ListSync* s = sync_of(x);
        w->next_walk = s->walks;
        s->walks = w;
        w->registered = true;
    }
    w->resume = x->l_head;
}

bool walk_end_nolock(t_linklist* x, ListWalk* w)
{
    QOR_DEBUG_ASSERT(list_held(x));
    bool clear_flag = !w->was_iterating;
    bool release = false;
    if (w->registered) {
        ListSync* s = sync_of(x);
        for (ListWalk** link = &s->walks; *link; link = &(*link)->next_walk) {
            if (*link == w) {
                *link = w->next_walk;
                break;
            }
        }
        w->registered = false;
        // Nested walks find the flag set, concurrent ones may not: a walk that
        // found it clear leaves the clearing to the last walk still running.
        if (s->walks) {
            s->clear_flag_when_idle |= clear_flag;
            clear_flag = false;
        } else {
            clear_flag |= s->clear_flag_when_idle;
            s->clear_flag_when_idle = false;
            release = s->release_when_idle;
        }
    }
    if (clear_flag)
        x->l_flags &= ~static_cast<t_atom_long>(OBJ_FLAG_ITERATING);
    return release;
}

namespace {
// The list this thread has just emptied under the hold that found no walk on
// it, and now frees: its free has nothing left to take out under the lock.
thread_local t_linklist* t_emptied = nullptr;
}  // namespace

void list_release(t_linklist* x, void (*before)(t_llelem* chain, void* arg), void* arg)
{
    if (!x->l_lock) {
        if (before) {
            t_llelem* chain = take_all_nolock(x);
            before(chain, arg);
            free_chain(x->l_flags, chain, true);
        }
        qor::blockcache::object_give(x);
        return;
    }
    t_llelem* chain = nullptr;
    t_atom_long flags = 0;
    bool walked = false;
    {
        // one hold: whether walks run, and the nodes taken out either way
        ListLock lock(x);
        if (sync_of(x)->walks) {
            walked = true;
            sync_of(x)->release_when_idle = true;
        }
        chain = take_all_nolock(x);
        flags = x->l_flags;
    }
    if (before)
        before(chain, arg);
    free_chain(flags, chain, true);
    if (walked)
        return;   // the last walk frees the list
    t_emptied = x;
    qor::blockcache::object_give(x);
    t_emptied = nullptr;
}

void list_give_emptied(t_linklist* x)
{
    if (!x)
        return;
    t_emptied = x;
    qor::blockcache::object_give(x);
    t_emptied = nullptr;
}

void append_unpublished(t_linklist* x, t_llelem* e)
{
    ItemIndex* ix = index_live(x);
    changed(x);
    e->next = nullptr;
    e->prev = x->l_tail;
    if (x->l_tail)
        x->l_tail->next = e;
    else
        x->l_head = e;
    x->l_tail = e;
    x->l_count++;
    if (ix)
        index_linked(x, ix, e, false);
}

void append_nolock(t_linklist* x, t_llelem* e)
{
    QOR_DEBUG_ASSERT(list_held(x));
    append_unpublished(x, e);
}

namespace {

void prepend_nolock(t_linklist* x, t_llelem* e)
{
    QOR_DEBUG_ASSERT(list_held(x));
    ItemIndex* ix = index_live(x);
    changed(x);
    e->prev = nullptr;
    e->next = x->l_head;
    if (x->l_head)
        x->l_head->prev = e;
    else
        x->l_tail = e;
    x->l_head = e;
    x->l_count++;
    if (ix)
        index_linked(x, ix, e, true);
}

void insert_before_nolock(t_linklist* x, t_llelem* e, t_llelem* before)
{
    QOR_DEBUG_ASSERT(list_held(x));
    changed(x);
    if (!before || before == x->l_head) {
        if (!before)
            append_nolock(x, e);
        else
            prepend_nolock(x, e);
        return;
    }
    e->prev = before->prev;
    e->next = before;
    before->prev->next = e;
    before->prev = e;
    x->l_count++;
}

void insert_after_nolock(t_linklist* x, t_llelem* e, t_llelem* after)
{
    QOR_DEBUG_ASSERT(list_held(x));
    changed(x);
    if (after == x->l_tail) {
        append_nolock(x, e);
        return;
    }
    e->prev = after;
    e->next = after->next;
    after->next->prev = e;
    after->next = e;
    x->l_count++;
}

t_llelem* index2ptr_nolock(t_linklist* x, t_atom_long index)
{
    QOR_DEBUG_ASSERT(list_held(x));
    if (index < 0 || index >= x->l_count)
        return nullptr;
    t_llelem* e = x->l_head;
    for (t_atom_long i = 0; e && i < index; ++i)
        e = e->next;
    return e;
}

// First node holding p in a long, locked list, through the item index (built
// once finds have walked enough since it went stale).
t_llelem* find_indexed_nolock(t_linklist* x, void* p)
{
    ListSync* s = sync_of(x);
    if (ItemIndex* ix = index_live(x)) {
        ItemSlot* slot = index_find(ix, p);
        if (!slot)
            return nullptr;
        if (slot->first && slot->first->thing == p)
            return slot->first;
        for (t_llelem* e = x->l_head; e; e = e->next) {
            if (e->thing == p) {
                slot->first = e;
                return e;
            }
        }
        ix->at = s->side.changes - 1;   // a node was changed behind the list: stale
        return nullptr;
    }
    t_atom_long steps = 0;
    t_llelem* found = x->l_head;
    for (; found && found->thing != p; found = found->next)
        ++steps;
    const t_atom_long walked = s->walked + steps + 1;
    if (walked < kIndexWalkFactor * x->l_count) {
        s->walked = static_cast<t_uint32>(walked);
        return found;
    }
    s->walked = 0;
    index_build(x);
    return found;
}

t_llelem* find_first_nolock(t_linklist* x, void* p, t_atom_long* index = nullptr)
{
    QOR_DEBUG_ASSERT(list_held(x));
    if (!index && p && x->l_lock && !x->l_readonly && x->l_count >= kIndexMinCount)
        return find_indexed_nolock(x, p);
    t_atom_long i = 0;
    for (t_llelem* e = x->l_head; e; e = e->next, ++i) {
        if (e->thing == p) {
            if (index)
                *index = i;
            return e;
        }
    }
    return nullptr;
}

// Node holding p, trying the cursor first (walks by item are O(1) per step).
t_llelem* objptr2node_nolock(t_linklist* x, void* p)
{
    if (x->l_cursor && x->l_cursor->thing == p)
        return x->l_cursor;
    return find_first_nolock(x, p);
}


// Position reached by the index insertion walk; links e there.
t_atom_long insertnodeindex_nolock(t_linklist* x, t_llelem* e, t_atom_long index)
{
    QOR_DEBUG_ASSERT(list_held(x));
    if (!x->l_head) {
        append_nolock(x, e);
        return 0;
    }
    if (index <= 0) {
        prepend_nolock(x, e);
        return 0;
    }
    if (x->l_count == 1) {
        append_nolock(x, e);
        return 0;
    }
    t_llelem* node = x->l_head->next;
    t_atom_long pos = 1;
    while (node->next && pos < index) {
        node = node->next;
        ++pos;
    }
    if (pos == index) {
        insert_before_nolock(x, e, node);
        return index;
    }
    append_nolock(x, e);
    return pos;
}

// Walk with the lock released around each call; the next node is chosen before
// the call so the called code may remove the node it was given.
template <typename Call>
t_atom_long walk(t_linklist* x, Call&& call, bool stop_on_true)
{
    return walk_released(
               x, call, [stop_on_true](ListWalk&, void*, bool yes) { return yes && stop_on_true; })
               ? 1
               : 0;
}

void* call_method(void* item, t_symbol* s, void* const* a)
{
    return object_method_imp(item, s, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
}

// Hands the first max items to put(index, item); the count, or -1 for an empty list.
template <typename Put>
t_atom_long copy_out(t_linklist* x, t_atom_long max, Put&& put)
{
    ListLock lock(x);
    if (!x->l_head)
        return -1;
    t_atom_long n = 0;
    for (t_llelem* e = x->l_head; e && n < max; e = e->next)
        put(n++, e->thing);
    return n;
}

// Finds and unlinks under one lock hold, so a concurrent change cannot make it
// remove another node; the item is freed after unlocking. False when nothing was found.
template <typename Find>
bool remove_found(t_linklist* x, Find&& find, bool with_item)
{
    t_llelem* e;
    t_atom_long flags;
    {
        ListLock lock(x);
        e = find();
        if (!e)
            return false;
        unlink_nolock(x, e);
        flags = x->l_flags;
    }
    give_removed(x, flags, e, with_item);
    return true;
}

}  // namespace

void set_settle_hook(void (*hook)(t_linklist*))
{
    s_settle_hook = hook;
}

void set_retire_hook(void (*hook)(void*, t_atom_long, t_llelem*))
{
    s_retire_hook = hook;
}

void mark_retire(t_linklist* x, void* owner)
{
    if (x && x->l_lock)
        sync_of(x)->retire_owner = owner;
}

t_uint8& walked_reads(t_linklist* x)
{
    QOR_DEBUG_ASSERT(list_held(x));
    return sync_of(x)->walked_reads;
}

void mark_settle(t_linklist* x, bool on)
{
    if (x && x->l_lock)
        std::atomic_ref<bool>(sync_of(x)->settle_first).store(on, std::memory_order_release);
}

void settle(t_linklist* x)
{
    if (x && x->l_lock && std::atomic_ref<bool>(sync_of(x)->settle_first).load(std::memory_order_acquire))
        [[unlikely]] if (s_settle_hook)
            s_settle_hook(x);
}

}  // namespace qor::containers

using namespace qor::containers;

extern "C" {

// --- class -----------------------------------------------------------------------

QOR_INTERNAL t_errorcode linklist_initclass(void)
{
    if (s_linklist_class)
        return 0;
    t_class* c = class_new("linklist", as_method(linklist_new), as_method(linklist_free), sizeof(ListWithLock),
                           nullptr, 0);
    if (!c)
        return QOR_ERR_GENERIC;
    c->c_flags |= CLASS_FLAG_NOZEROFILL;
    add_private_methods(c, {
        {"chuck", as_method(linklist_chuck)},
        {"chuckindex", as_method(linklist_chuckindex)},
        {"getsize", as_method(linklist_getsize)},
        {"getindex", as_method(linklist_getindex)},
        {"objptr2index", as_method(linklist_objptr2index)},
        {"append", as_method(linklist_append)},
        {"insert", as_method(linklist_insertindex)},
        {"delete", as_method(linklist_deleteindex)},
        {"clear", as_method(linklist_clear)},
        {"makearray", as_method(linklist_makearray)},
        {"reverse", as_method(linklist_reverse)},
        {"rotate", as_method(linklist_rotate)},
        {"shuffle", as_method(linklist_shuffle)},
        {"swap", as_method(linklist_swap)},
        {"findfirst", as_method(linklist_findfirst)},
        {"findall", as_method(linklist_findall)},
        {"methodall", as_method(linklist_methodall)},
        {"methodindex", as_method(linklist_methodindex)},
        {"sort", as_method(linklist_sort)},
        {"funall", as_method(linklist_funall)},
        {"funallsafe", as_method(linklist_funall)},
        {"funall_break", as_method(linklist_funall_break)},
        {"funindex", as_method(linklist_funindex)},
        {"substitute", as_method(linklist_substitute)},
        {"prev", as_method(linklist_prev)},
        {"next", as_method(linklist_next)},
        {"last", as_method(linklist_last)},
        {"readonly", as_method(linklist_readonly)},
        {"flags", as_method(linklist_flags)},
        {"getflags", as_method(linklist_getflags)},
        {"objptrflags", as_method(linklist_objptrflags)},
        {"getobjptrflags", as_method(linklist_getobjptrflags)},
        {"isiterating", as_method(linklist_isiterating)},
    });
    qor::blockcache::register_class(c, reinterpret_cast<void (*)(void*)>(linklist_free));
    // Instances are made only once every method is in (the list may move while growing).
    s_linklist_class = c;
    return 0;
}

QOR_INTERNAL t_class* linklist_getclass(void)
{
    return s_linklist_class;
}

// --- creation and release --------------------------------------------------------

QOR_API t_linklist* linklist_new(void)
{
    if (!s_linklist_class)
        return nullptr;
    auto* x = static_cast<t_linklist*>(object_alloc(s_linklist_class));
    if (!x)
        return nullptr;
    if (!init_list(x)) {
        x->l_lock = nullptr;
        object_free(x);
        return nullptr;
    }
    return x;
}

QOR_API void linklist_free(t_linklist* x)
{
    settle(x);
    if (!x)
        return;
    if (t_emptied == x)
        t_emptied = nullptr;   // list_release took every node out under its own hold
    else if (x->l_lock)
        linklist_clear(x);
    else
        free_chain(x->l_flags, take_all_nolock(x), true);
    if (x->l_lock)
        sync_free(x);
}

QOR_API void linklist_chuck(t_linklist* x)
{
    settle(x);
    if (!x)
        return;
    t_llelem* chain;
    {
        ListLock lock(x);
        chain = take_all_nolock(x);
    }
    free_chain(0, chain, false);
    qor::blockcache::object_give(x);
}

QOR_API void linklist_clear(t_linklist* x)
{
    settle(x);
    if (!x)
        return;
    t_llelem* chain;
    t_atom_long flags;
    {
        ListLock lock(x);
        chain = take_all_nolock(x);
        flags = x->l_flags;
    }
    give_removed(x, flags, chain, true);
}

// --- size and access -------------------------------------------------------------

QOR_API t_atom_long linklist_getsize(t_linklist* x)
{
    settle(x);
    if (!x)
        return 0;
    ListLock lock(x);
    return x->l_count;
}

QOR_API void* linklist_getindex(t_linklist* x, t_atom_long index)
{
    settle(x);
    if (!x)
        return nullptr;
    ListLock lock(x);
    t_llelem* e = index2ptr_nolock(x, index);
    return e ? e->thing : nullptr;
}

QOR_API t_atom_long linklist_objptr2index(t_linklist* x, void* p)
{
    if (!x || !p)
        return -1;
    ListLock lock(x);
    t_atom_long index = -1;
    find_first_nolock(x, p, &index);
    return index;
}

// Moves the cursor to the neighbour of p's node and hands out its item
// (null at either end or when p is not in the list).
static t_atom_long linklist_step(t_linklist* x, void* p, void** out, bool forward)
{
    if (!x || !out)
        return -1;
    *out = nullptr;
    ListLock lock(x);
    t_llelem* e = objptr2node_nolock(x, p);
    if (!e)
        return 0;
    t_llelem* to = forward ? e->next : e->prev;
    x->l_cursor = to;
    if (to)
        *out = to->thing;
    return 0;
}

QOR_API t_atom_long linklist_next(t_linklist* x, void* p, void** next)
{
    settle(x);
    return linklist_step(x, p, next, true);
}

QOR_API t_atom_long linklist_prev(t_linklist* x, void* p, void** prev)
{
    settle(x);
    return linklist_step(x, p, prev, false);
}

QOR_API t_atom_long linklist_last(t_linklist* x, void** item)
{
    settle(x);
    if (!x || !item)
        return -1;
    ListLock lock(x);
    x->l_cursor = x->l_tail;
    *item = x->l_tail ? x->l_tail->thing : nullptr;
    return 0;
}

QOR_API t_atom_long linklist_makearray(t_linklist* x, void** a, t_atom_long max)
{
    settle(x);
    if (!x || !a)
        return -1;
    return copy_out(x, max, [a](t_atom_long i, void* item) { a[i] = item; });
}

QOR_API t_atom_long linklist_makeatomarray(t_linklist* x, t_atom_long max, t_atom* atoms)
{
    settle(x);
    if (!x || !atoms)
        return -1;
    return copy_out(x, max, [atoms](t_atom_long i, void* item) { atom_setobj(&atoms[i], item); });
}

QOR_API long linklist_isiterating(t_linklist* x)
{
    settle(x);
    if (!x)
        return 0;
    ListLock lock(x);
    return (x->l_flags & OBJ_FLAG_ITERATING) ? 1 : 0;
}

QOR_API long linklist_getflags(t_linklist* x)
{
    settle(x);
    if (!x)
        return 0;
    ListLock lock(x, true);
    return static_cast<long>(x->l_flags);
}

QOR_API void linklist_flags(t_linklist* x, long flags)
{
    settle(x);
    if (!x)
        return;
    ListLock lock(x, true);
    x->l_flags = flags;
}

QOR_API void linklist_readonly(t_linklist* x, long readonly)
{
    settle(x);
    if (!x)
        return;
    ListLock lock(x, true);
    x->l_readonly = readonly;
}

QOR_API t_atom_long linklist_objptrflags(t_linklist* x, void* p, long flags)
{
    settle(x);
    if (!x)
        return -1;
    ListLock lock(x);
    if (t_llelem* e = objptr2node_nolock(x, p))
        e->flags = (e->flags & kNodeInItem) | (flags & ~kNodeInItem);
    return 0;
}

QOR_API long linklist_getobjptrflags(t_linklist* x, void* p)
{
    settle(x);
    if (!x)
        return 0;
    ListLock lock(x);
    t_llelem* e = objptr2node_nolock(x, p);
    return e ? static_cast<long>(e->flags & ~kNodeInItem) : 0;
}

// --- insertion -------------------------------------------------------------------

QOR_API t_atom_long linklist_append(t_linklist* x, void* o)
{
    settle(x);
    if (!x)
        return -1;
    t_llelem* e = node_new(o);
    if (!e)
        return -1;
    ListLock lock(x);
    append_nolock(x, e);
    return x->l_count;
}

QOR_API t_atom_long linklist_append_unique(t_linklist* x, void* o)
{
    settle(x);
    if (!x)
        return -1;
    t_llelem* e = node_new(o);
    if (!e)
        return -1;
    {
        ListLock lock(x);
        if (!find_first_nolock(x, o)) {
            append_nolock(x, e);
            return x->l_count;
        }
    }
    qor::blockcache::give(e);
    return -1;
}

QOR_API t_atom_long linklist_insertindex(t_linklist* x, void* o, t_atom_long index)
{
    settle(x);
    if (!x)
        return -1;
    t_llelem* e = node_new(o);
    if (!e)
        return -1;
    ListLock lock(x);
    return insertnodeindex_nolock(x, e, index);
}

// The caller's comparison or test. Plug-ins pass functions of their own
// item types here (the element and attribute comparisons of the XML tree too).
QOR_CALLS_PLUGIN static long call_cmp(t_cmpfn fn, void* a, void* b)
{
    return fn(a, b);
}

QOR_API t_atom_long linklist_insert_sorted(t_linklist* x, void* o, t_cmpfn cmp)
{
    settle(x);
    if (!x || !cmp)
        return -1;
    t_llelem* e = node_new(o);
    if (!e)
        return -1;
    ListLock lock(x);
    t_atom_long pos = 0;
    for (t_llelem* n = x->l_head; n; n = n->next, ++pos) {
        if (call_cmp(cmp, o, n->thing)) {
            insert_before_nolock(x, e, n);
            return pos;
        }
    }
    append_nolock(x, e);
    return pos;
}

// Inserts o next to the node holding `where`; the new node, or null when `where` is not in the list.
static t_llelem* linklist_insertbyobjptr(t_linklist* x, void* o, void* where, bool before)
{
    if (!x)
        return nullptr;
    t_llelem* e = node_new(o);
    if (!e)
        return nullptr;
    {
        ListLock lock(x);
        if (t_llelem* w = objptr2node_nolock(x, where)) {
            if (before)
                insert_before_nolock(x, e, w);
            else
                insert_after_nolock(x, e, w);
            return e;
        }
    }
    qor::blockcache::give(e);
    return nullptr;
}

QOR_API t_llelem* linklist_insertbeforeobjptr(t_linklist* x, void* o, void* before)
{
    settle(x);
    return linklist_insertbyobjptr(x, o, before, true);
}

QOR_API t_llelem* linklist_insertafterobjptr(t_linklist* x, void* o, void* after)
{
    settle(x);
    return linklist_insertbyobjptr(x, o, after, false);
}

static t_llelem* linklist_move(t_linklist* x, void* o, void* other, bool before)
{
    if (!x)
        return nullptr;
    ListLock lock(x);
    t_llelem* e = objptr2node_nolock(x, o);
    t_llelem* target = objptr2node_nolock(x, other);
    if (!e || !target)
        return nullptr;
    if (e == target)
        return e;
    const bool keep_cursor = x->l_cursor == e;
    unlink_nolock(x, e);
    if (before)
        insert_before_nolock(x, e, target);
    else
        insert_after_nolock(x, e, target);
    if (keep_cursor)
        x->l_cursor = e;
    return e;
}

QOR_API t_llelem* linklist_movebeforeobjptr(t_linklist* x, void* o, void* before)
{
    settle(x);
    return linklist_move(x, o, before, true);
}

QOR_API t_llelem* linklist_moveafterobjptr(t_linklist* x, void* o, void* after)
{
    settle(x);
    return linklist_move(x, o, after, false);
}

static t_llelem* own_node_nolock(t_linklist* x, t_llelem* e);

QOR_API t_atom_long linklist_substitute(t_linklist* x, void* p, void* newp)
{
    settle(x);
    if (!x)
        return -1;
    ListLock lock(x);
    if (t_llelem* e = objptr2node_nolock(x, p)) {
        e = own_node_nolock(x, e);
        if (!e)
            return -1;
        e->thing = newp;
        changed(x);
    }
    return 0;
}

// --- removal ---------------------------------------------------------------------

static t_atom_long remove_index(t_linklist* x, t_atom_long index, bool with_item)
{
    if (!x)
        return -1;
    return remove_found(x, [&] { return index2ptr_nolock(x, index); }, with_item) ? index : -1;
}

static t_atom_long remove_object(t_linklist* x, void* o, bool with_item)
{
    if (!x)
        return -1;
    return remove_found(x, [&] { return find_first_nolock(x, o); }, with_item) ? 0 : -1;
}

QOR_API t_atom_long linklist_deleteindex(t_linklist* x, t_atom_long index)
{
    settle(x);
    return remove_index(x, index, true);
}

QOR_API t_atom_long linklist_chuckindex(t_linklist* x, t_atom_long index)
{
    settle(x);
    return remove_index(x, index, false);
}

QOR_API t_atom_long linklist_deleteobject(t_linklist* x, void* o)
{
    settle(x);
    return remove_object(x, o, true);
}

QOR_API t_atom_long linklist_chuckobject(t_linklist* x, void* o)
{
    settle(x);
    return remove_object(x, o, false);
}

QOR_API t_atom_long linklist_deleteobjrange(t_linklist* x, void** items)
{
    settle(x);
    if (!x || !items || !items[0])
        return 0;
    t_llelem* removed = nullptr;
    t_llelem** tailp = &removed;
    t_atom_long n = 0;
    t_atom_long flags;
    {
        ListLock lock(x);
        flags = x->l_flags;
        t_llelem* e = find_first_nolock(x, items[0]);
        for (t_atom_long i = 0; items[i] && e; ++i) {
            t_llelem* next = e->next;
            unlink_nolock(x, e);
            *tailp = e;
            tailp = &e->next;
            ++n;
            e = next;
        }
    }
    give_removed(x, flags, removed, true);
    return n;
}

QOR_API t_atom_long linklist_prune(t_linklist* x, t_cmpfn test, void* arg, long flags)
{
    settle(x);
    if (!x || !test)
        return 0;
    t_llelem* removed = nullptr;
    t_llelem** tailp = &removed;
    t_atom_long n = 0;
    t_atom_long listflags = 0;
    walk_released(
        x, [&](void* item) { return call_cmp(test, item, arg); },
        [&](ListWalk& w, void* item, long yes) {
            listflags = x->l_flags;
            // The test ran unlocked: remove the node only if it is still linked
            // (a registered walk loses `current` when it leaves) and still holds
            // the tested item. A readonly list is checked by a search.
            t_llelem* e = w.current;
            if (!yes || !e || e->thing != item)
                return false;
            if (!w.registered) {
                t_llelem* f = x->l_head;
                while (f && f != e)
                    f = f->next;
                if (!f)
                    return false;
            }
            if (!w.registered && w.resume == e)
                w.resume = e->next;
            unlink_nolock(x, e);
            *tailp = e;
            tailp = &e->next;
            ++n;
            return false;
        });
    give_removed(x, listflags, removed, !(flags & 1));
    return n;
}

QOR_API long linklist_match(void* a, void* b)
{
    return a == b;
}

// --- walking and searching -------------------------------------------------------

// The caller's function, called through the generic type it was handed as.
QOR_CALLS_PLUGIN static void* call_fun(method fun, void* item, void* arg)
{
    return fun(item, arg);
}

QOR_API void linklist_funall(t_linklist* x, method fun, void* arg)
{
    settle(x);
    if (!x || !fun)
        return;
    walk(x, [&](void* item) { call_fun(fun, item, arg); return false; }, false);
}

QOR_API t_atom_long linklist_funall_break(t_linklist* x, method fun, void* arg)
{
    settle(x);
    if (!x || !fun)
        return 0;
    return walk(x, [&](void* item) { return call_fun(fun, item, arg) != nullptr; }, true);
}

QOR_API QOR_CALLS_PLUGIN void* linklist_funindex(t_linklist* x, t_atom_long index, method fun, void* arg)
{
    settle(x);
    if (!x || !fun)
        return nullptr;
    void* item;
    {
        ListLock lock(x);
        t_llelem* e = index2ptr_nolock(x, index);
        if (!e)
            return nullptr;
        item = e->thing;
    }
    return fun(item, arg);
}

// Reads eight argument words whatever the caller passed (as object_method does).
QOR_API __attribute__((no_sanitize("address"))) void linklist_methodall(t_linklist* x, t_symbol* s, ...)
{
    settle(x);
    if (!x)
        return;
    void* a[8];
    va_list ap;
    va_start(ap, s);
    for (void*& w : a)
        w = va_arg(ap, void*);
    va_end(ap);
    {
        ListLock lock(x);
        if (x->l_flags & (OBJ_FLAG_DATA | OBJ_FLAG_MEMORY))
            return;
    }
    walk(x, [&](void* item) { if (item) call_method(item, s, a); return false; }, false);
}

// Reads eight argument words whatever the caller passed (as object_method does).
QOR_API __attribute__((no_sanitize("address"))) void* linklist_methodindex(t_linklist* x, t_atom_long index, t_symbol* s, ...)
{
    settle(x);
    if (!x)
        return nullptr;
    void* a[8];
    va_list ap;
    va_start(ap, s);
    for (void*& w : a)
        w = va_arg(ap, void*);
    va_end(ap);
    void* item;
    {
        ListLock lock(x);
        if (x->l_flags & (OBJ_FLAG_DATA | OBJ_FLAG_MEMORY))
            return nullptr;
        t_llelem* e = index2ptr_nolock(x, index);
        if (!e || !e->thing)
            return nullptr;
        item = e->thing;
    }
    return call_method(item, s, a);
}

QOR_API t_atom_long linklist_findfirst(t_linklist* x, void** o, t_cmpfn test, void* arg)
{
    settle(x);
    if (o)
        *o = nullptr;
    if (!x || !test)
        return -1;
    ListLock lock(x);
    t_atom_long i = 0;
    for (t_llelem* e = x->l_head; e; e = e->next, ++i) {
        if (e->thing && call_cmp(test, e->thing, arg)) {
            if (o)
                *o = e->thing;
            return i;
        }
    }
    return -1;
}

QOR_API void linklist_findall(t_linklist* x, t_linklist** out, t_cmpfn test, void* arg)
{
    settle(x);
    if (!out)
        return;
    *out = nullptr;
    if (!x || !test)
        return;
    ListLock lock(x);
    for (t_llelem* e = x->l_head; e; e = e->next) {
        if (e->thing && call_cmp(test, e->thing, arg)) {
            if (!*out && !(*out = linklist_new()))
                return;
            linklist_append(*out, e->thing);
        }
    }
}

// Stable bottom-up merge sort on the links; allocates nothing.
QOR_API void linklist_sort(t_linklist* x, t_cmpfn cmp)
{
    settle(x);
    if (!x || !cmp)
        return;
    ListLock lock(x);
    if (!x->l_head)
        return;
    changed(x);   // the order changes
    t_llelem* list = x->l_head;
    for (t_atom_long w = 1;; w *= 2) {
        t_llelem* p = list;
        t_llelem* head = nullptr;
        t_llelem* tail = nullptr;
        t_atom_long merges = 0;
        auto push = [&](t_llelem* e) {
            e->prev = tail;
            if (tail)
                tail->next = e;
            else
                head = e;
            tail = e;
        };
        while (p) {
            ++merges;
            t_llelem* q = p;
            t_atom_long psize = 0;
            for (t_atom_long i = 0; i < w && q; ++i) {
                ++psize;
                q = q->next;
            }
            t_atom_long qsize = w;
            while (psize > 0 || (qsize > 0 && q)) {
                t_llelem* e;
                if (psize == 0) {
                    e = q;
                    q = q->next;
                    --qsize;
                } else if (qsize == 0 || !q) {
                    e = p;
                    p = p->next;
                    --psize;
                } else if (call_cmp(cmp, p->thing, q->thing)) {
                    e = p;
                    p = p->next;
                    --psize;
                } else {
                    e = q;
                    q = q->next;
                    --qsize;
                }
                push(e);
            }
            p = q;
        }
        tail->next = nullptr;
        list = head;
        x->l_head = head;
        x->l_tail = tail;
        if (merges <= 1)
            break;
    }
}

QOR_API long linklist_issorted(t_linklist* x, t_cmpfn cmp)
{
    settle(x);
    if (!x)
        return 1;
    if (!cmp)
        return 0;
    ListLock lock(x);
    for (t_llelem* e = x->l_head; e && e->next; e = e->next)
        if (!call_cmp(cmp, e->thing, e->next->thing))
            return 0;
    return 1;
}

// --- reordering ------------------------------------------------------------------

QOR_API void linklist_reverse(t_linklist* x)
{
    settle(x);
    if (!x)
        return;
    ListLock lock(x);
    changed(x);   // the order changes
    for (t_llelem* e = x->l_head; e;) {
        t_llelem* next = e->next;
        e->next = e->prev;
        e->prev = next;
        e = next;
    }
    t_llelem* h = x->l_head;
    x->l_head = x->l_tail;
    x->l_tail = h;
}

QOR_API void linklist_rotate(t_linklist* x, t_atom_long n)
{
    settle(x);
    if (!x)
        return;
    ListLock lock(x);
    if (x->l_count < 2 || n == 0)
        return;
    t_atom_long steps = (n > 0 ? n : -n) % x->l_count;
    for (t_atom_long i = 0; i < steps; ++i) {
        if (n > 0) {
            t_llelem* e = x->l_tail;
            unlink_nolock(x, e);
            prepend_nolock(x, e);
        } else {
            t_llelem* e = x->l_head;
            unlink_nolock(x, e);
            append_nolock(x, e);
        }
    }
}

// With the list locked: puts an ordinary node in the place of e when e lives
// inside its item (whose item is about to change). The node now in that place,
// or null when no node could be made (nothing changed).
static t_llelem* own_node_nolock(t_linklist* x, t_llelem* e)
{
    if (!(e->flags & kNodeInItem))
        return e;
    t_llelem* n = node_new(e->thing);
    if (!n)
        return nullptr;
    n->flags = e->flags & ~kNodeInItem;
    n->prev = e->prev;
    n->next = e->next;
    if (e->prev)
        e->prev->next = n;
    else
        x->l_head = n;
    if (e->next)
        e->next->prev = n;
    else
        x->l_tail = n;
    if (x->l_cursor == e)
        x->l_cursor = n;
    changed(x);   // the node holding the item is another one now
    if (x->l_lock) {
        for (ListWalk* w = sync_of(x)->walks; w; w = w->next_walk) {
            if (w->resume == e)
                w->resume = n;
            if (w->current == e)
                w->current = n;
        }
    }
    e->next = e->prev = nullptr;
    return n;
}

static void swap_nolock(t_linklist* x, t_atom_long a, t_atom_long b)
{
    if (a < 0 || b < 0)
        return;
    t_llelem* ea = nullptr;
    t_llelem* eb = nullptr;
    t_atom_long i = 0;
    for (t_llelem* e = x->l_head; e && (!ea || !eb); e = e->next, ++i) {
        if (i == a)
            ea = e;
        if (i == b)
            eb = e;
    }
    if (ea && eb && ea != eb) {
        ea = own_node_nolock(x, ea);
        eb = ea ? own_node_nolock(x, eb) : nullptr;
        if (!ea || !eb)
            return;
        void* t = ea->thing;
        ea->thing = eb->thing;
        eb->thing = t;
        changed(x);
    }
}

QOR_API void linklist_swap(t_linklist* x, t_atom_long a, t_atom_long b)
{
    settle(x);
    if (!x)
        return;
    ListLock lock(x);
    swap_nolock(x, a, b);
}

QOR_API void linklist_shuffle(t_linklist* x)
{
    settle(x);
    if (!x)
        return;
    ListLock lock(x);
    const t_atom_long count = x->l_count;
    for (t_atom_long i = 0; i < count; ++i) {
        const t_int32 r = static_cast<t_int32>(rerand());
        const t_atom_long j = r % count;
        if (j >= 0)
            swap_nolock(x, i, j);
    }
}

// --- diagnostics -----------------------------------------------------------------

QOR_API void linklist_print(t_linklist* x)
{
    settle(x);
    if (!x)
        return;
    ListLock lock(x);
    post("linklist: %p", static_cast<void*>(x));
    post("head: %p", static_cast<void*>(x->l_head));
    post("tail: %p", static_cast<void*>(x->l_tail));
    post("count: %d", static_cast<int>(x->l_count));
    post("readonly: %d", static_cast<int>(x->l_readonly));
    post("flags: %x", static_cast<unsigned>(x->l_flags));
    int i = 0;
    for (t_llelem* e = x->l_head; e; e = e->next, ++i)
        post("index[%d]: %x", i, static_cast<unsigned>(reinterpret_cast<t_ptr_uint>(e)));
}

// --- node level ------------------------------------------------------------------

QOR_API t_llelem* linklistelem_new(void)
{
    return node_new(nullptr);
}

QOR_API void linklistelem_free(t_linklist* x, t_llelem* elem)
{
    if (!elem)
        return;
    t_atom_long flags = 0;
    if (x) {
        ListLock lock(x);
        if (x->l_cursor == elem)
            x->l_cursor = nullptr;
        flags = x->l_flags;
    }
    elem->next = nullptr;
    give_removed(x, flags, elem, true);
}

QOR_API t_llelem* linklist_objptr2nodeptr(t_linklist* x, void* p)
{
    if (!x)
        return nullptr;
    ListLock lock(x);
    return objptr2node_nolock(x, p);
}

QOR_API t_llelem* linklist_index2ptr(t_linklist* x, t_atom_long index)
{
    if (!x)
        return nullptr;
    ListLock lock(x);
    return index2ptr_nolock(x, index);
}

QOR_API t_atom_long linklist_ptr2index(t_linklist* x, t_llelem* p)
{
    if (!x || !p)
        return -1;
    ListLock lock(x);
    t_atom_long i = 0;
    for (t_llelem* e = x->l_head; e; e = e->next, ++i)
        if (e == p)
            return i;
    return -1;
}

QOR_API t_atom_long linklist_appendnode(t_linklist* x, t_llelem* elem)
{
    settle(x);
    if (!x || !elem)
        return -1;
    ListLock lock(x);
    append_nolock(x, elem);
    return x->l_count;
}

QOR_API t_atom_long linklist_insertnodeptr(t_linklist* x, t_llelem* elem, t_llelem* before)
{
    settle(x);
    if (!x || !elem || !before)
        return -1;
    ListLock lock(x);
    insert_before_nolock(x, elem, before);
    return x->l_count;
}

QOR_API t_atom_long linklist_insertnodeindex(t_linklist* x, t_llelem* elem, t_atom_long index)
{
    settle(x);
    if (!x || !elem)
        return -1;
    ListLock lock(x);
    return insertnodeindex_nolock(x, elem, index);
}

QOR_API t_atom_long linklist_removenode(t_linklist* x, t_llelem* elem)
{
    settle(x);
    if (!x || !elem)
        return -1;
    ListLock lock(x);
    unlink_nolock(x, elem);
    return x->l_count;
}

QOR_API t_atom_long linklist_deleteptr(t_linklist* x, t_llelem* elem)
{
    settle(x);
    if (!x || !elem)
        return -1;
    t_atom_long flags;
    {
        ListLock lock(x);
        unlink_nolock(x, elem);
        flags = x->l_flags;
    }
    give_removed(x, flags, elem, true);
    return 0;
}

QOR_API t_atom_long linklist_chuckptr(t_linklist* x, t_llelem* elem)
{
    settle(x);
    if (!x || !elem)
        return -1;
    {
        ListLock lock(x);
        unlink_nolock(x, elem);
    }
    free_chain(0, elem, false);
    return 0;
}

}  // extern "C"
