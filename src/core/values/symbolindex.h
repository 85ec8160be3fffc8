// core/values/symbolindex.h: an open-addressing index from an interned symbol
// to a slot (linear probing, at most three quarters full), kept in the side
// block of the list whose entries it indexes: a hash table's long bucket, a
// dictionary's entry list. The index belongs to the list as it was at one
// change count; a change made by other means leaves it stale and it is built
// again. The caller holds the list's lock around every call here (a dictionary
// also probes its index without the lock: see obdictionary.cpp).
//
// Slots, the change count and the list's index pointer are written with atomic
// stores, so a reader without the lock reads them without a data race; such a
// reader checks the list's sequence word afterwards and tries again the slow
// way when a change may have overlapped its read. A dictionary never frees an
// index it replaced while the list lives (readers may still be probing it): the
// old one goes on the new one's `retired` chain, freed with the list.
#pragma once

#include <atomic>
#include <cstring>
#include <type_traits>

#include "core/object/blockcache.h"
#include "core/values/linklist_nolock.h"

namespace qor::symbolindex {

// Lists shorter than this are walked: an index would cost more than it saves.
constexpr t_atom_long kIndexFrom = 8;

// The index's header; its slots follow it. A slot type has `key` (t_symbol*)
// and `entry` (a pointer, null in a free slot) as its first members, or is a
// word (0 in a free slot) that the caller packs itself.
struct Index {
    t_atom_long seen;       // the list's change count the index was last true at
    t_atom_long used;
    t_atom_long shift;      // 64 - log2(capacity)
    t_atom_long capacity;   // a power of two; used stays at most 3/4 of it
    t_atom_long slot_mask;  // (capacity - 1) times the slot's size: masks a slot's offset in bytes
    t_atom_long dups;       // the list holds a key twice: only the first is indexed
    Index* retired;         // indexes this one replaced (dictionaries only)
};

// A field an unlocked reader may read: stored with release (whatever the
// writer did before, such as marking its change, is seen by a reader that sees
// the value) and loaded with acquire (a reader's later checks are not moved
// before it). Both are plain moves on x86.
template <typename T>
inline T load_shared(const T& v)
{
    return std::atomic_ref<T>(const_cast<T&>(v)).load(std::memory_order_acquire);
}

template <typename T>
inline void store_shared(T& v, T value)
{
    std::atomic_ref<T>(v).store(value, std::memory_order_release);
}

template <typename Slot>
inline Slot* slots(Index* idx)
{
    static_assert(sizeof(Index) % alignof(Slot) == 0);
    return reinterpret_cast<Slot*>(idx + 1);
}

// True when one more key fits.
inline bool has_room(const Index* idx)
{
    return (idx->used + 1) * 4 <= idx->capacity * 3;
}

inline t_uint64 home(const Index* idx, t_symbol* key)
{
    return (reinterpret_cast<t_uint64>(key) * 0x9E3779B97F4A7C15ull) >> idx->shift;
}

// The change count of a list, read without its lock.
inline t_atom_long changes_now(t_linklist* l)
{
    return std::atomic_ref<t_atom_long>(containers::list_side(l)->changes).load(std::memory_order_acquire);
}

// Records that the index is true to the list now.
inline void mark_current(Index* idx, t_linklist* l)
{
    store_shared(idx->seen, containers::list_side(l)->changes);
}

// The list's index when it is true to the list now, else null.
inline Index* current(t_linklist* l)
{
    containers::ListSide* side = containers::list_side(l);
    auto* idx = static_cast<Index*>(side->index);
    return idx && idx->seen == side->changes ? idx : nullptr;
}

template <typename Slot>
inline void slot_set(Slot& dst, const Slot& src)
{
    store_shared(dst.key, src.key);
    if constexpr (requires { dst.node; })
        dst.node = src.node;
    store_shared(dst.entry, src.entry);
}

template <typename Slot>
Slot* find(Index* idx, t_symbol* key)
{
    Slot* s = slots<Slot>(idx);
    const t_uint64 mask = static_cast<t_uint64>(idx->capacity) - 1;
    for (t_uint64 i = home(idx, key);; i = (i + 1) & mask) {
        Slot& sl = s[i];
        if (!sl.entry)
            return nullptr;
        if (sl.key == key)
            return &sl;
    }
}

// Adds a key not yet in the index (the caller checked has_room).
template <typename Slot>
void put(Index* idx, const Slot& slot)
{
    Slot* s = slots<Slot>(idx);
    const t_uint64 mask = static_cast<t_uint64>(idx->capacity) - 1;
    t_uint64 i = home(idx, slot.key);
    while (s[i].entry)
        i = (i + 1) & mask;
    slot_set(s[i], slot);
    ++idx->used;
}

// Removes a slot, moving later slots of its probe run back so no search stops short.
template <typename Slot>
void erase(Index* idx, Slot* gone)
{
    Slot* s = slots<Slot>(idx);
    const t_uint64 mask = static_cast<t_uint64>(idx->capacity) - 1;
    t_uint64 hole = static_cast<t_uint64>(gone - s);
    for (t_uint64 j = (hole + 1) & mask; s[j].entry; j = (j + 1) & mask) {
        const t_uint64 h = home(idx, s[j].key);
        // slot j may move into the hole when its home is not cyclically in (hole, j]
        const bool stays = hole < j ? (h > hole && h <= j) : (h > hole || h <= j);
        if (!stays) {
            slot_set(s[hole], s[j]);
            hole = j;
        }
    }
    store_shared(s[hole].entry, static_cast<decltype(s[hole].entry)>(nullptr));
    --idx->used;
}

// Frees an index with every index it replaced.
inline void release(void* block)
{
    auto* idx = static_cast<Index*>(block);
    while (idx) {
        Index* older = idx->retired;
        qor::blockcache::give(idx);
        idx = older;
    }
}

// Before the caller fills it from the list: an empty index sized for the list,
// its old one reused when the size fits. Null (and no index kept) when the list
// is short or there is no memory. With `retire` (lists read without their lock)
// a replaced index is kept on the new one's retired chain, and an index once
// made is kept however short the list becomes.
// `short_too`: a list shorter than kIndexFrom gets one as well. `spare`: room
// for that many more keys than the list holds now before the index is full.
template <typename Slot>
Index* clear_for(t_linklist* l, bool retire = false, bool short_too = false, t_atom_long spare = 0)
{
    containers::ListSide* side = containers::list_side(l);
    auto* idx = static_cast<Index*>(side->index);
    auto publish = [side](Index* i) {
        std::atomic_ref<void*>(side->index).store(i, std::memory_order_release);
    };
    if (l->l_count < kIndexFrom && !(retire && idx) && !short_too) {
        release(idx);
        publish(nullptr);
        return nullptr;
    }
    t_atom_long capacity = 16;
    while (capacity * 3 < (l->l_count + spare + 1) * 4)
        capacity *= 2;
    if (retire && idx && idx->capacity > capacity)
        capacity = idx->capacity;   // never shrinks: a reader may be sized by it
    if (!idx || idx->capacity != capacity) {
        Index* old = idx;
        const auto bytes = static_cast<t_ptr_int>(sizeof(Index) + sizeof(Slot) * static_cast<size_t>(capacity));
        idx = static_cast<Index*>(qor::blockcache::take(bytes));
        if (!idx) {
            if (!retire) {
                release(old);
                publish(nullptr);
            }
            return nullptr;   // a kept old index stays stale
        }
        idx->capacity = capacity;
        idx->slot_mask = (capacity - 1) * static_cast<t_atom_long>(sizeof(Slot));
        idx->shift = 64 - __builtin_ctzll(static_cast<unsigned long long>(capacity));
        idx->seen = -1;
        idx->retired = nullptr;
        if (retire) {
            idx->retired = old;
        } else {
            release(old);
        }
        std::memset(static_cast<void*>(slots<Slot>(idx)), 0, sizeof(Slot) * static_cast<size_t>(capacity));
        publish(idx);
    } else {
        store_shared(idx->seen, t_atom_long{-1});
        Slot* s = slots<Slot>(idx);
        for (t_atom_long i = 0; i < capacity; ++i) {
            if constexpr (std::is_integral_v<Slot>)
                store_shared(s[i], Slot{0});
            else {
                // both: a slot type whose readers take a null key for a free slot
                store_shared(s[i].key, static_cast<decltype(s[i].key)>(nullptr));
                store_shared(s[i].entry, static_cast<decltype(s[i].entry)>(nullptr));
            }
        }
    }
    idx->used = 0;
    idx->dups = 0;
    return idx;
}

}  // namespace qor::symbolindex
