// core/values/symbolindex.h: an open-addressing index from an interned symbol
// to a slot (linear probing, at most half full), kept in the side block of the
// list whose entries it indexes: a hash table's long bucket, a dictionary's
// entry list. The index belongs to the list as it was at one change count;
// a change made by other means leaves it stale and it is built again.
// The caller holds the list's lock around every call here.
#pragma once

#include <cstring>

#include "core/object/blockcache.h"
#include "core/values/linklist_nolock.h"

namespace qor::symbolindex {

// Lists shorter than this are walked: an index would cost more than it saves.
constexpr t_atom_long kIndexFrom = 8;

// The index's header; its slots follow it. A slot type has `key` (t_symbol*)
// and `entry` (a pointer, null in a free slot) as its first members.
struct Index {
    t_atom_long seen;       // the list's change count the index was last true at
    t_atom_long used;
    t_atom_long shift;      // 64 - log2(capacity)
    t_atom_long capacity;   // a power of two, at least twice used
    t_atom_long dups;       // the list holds a key twice: only the first is indexed
};

template <typename Slot>
inline Slot* slots(Index* idx)
{
    static_assert(sizeof(Index) % alignof(Slot) == 0);
    return reinterpret_cast<Slot*>(idx + 1);
}

inline t_uint64 home(const Index* idx, t_symbol* key)
{
    return (reinterpret_cast<t_uint64>(key) * 0x9E3779B97F4A7C15ull) >> idx->shift;
}

// The list's index when it is true to the list now, else null.
inline Index* current(t_linklist* l)
{
    containers::ListSide* side = containers::list_side(l);
    auto* idx = static_cast<Index*>(side->index);
    return idx && idx->seen == side->changes ? idx : nullptr;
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

// Adds a key not yet in the index (there is room: the index is at most half full).
template <typename Slot>
void put(Index* idx, const Slot& slot)
{
    Slot* s = slots<Slot>(idx);
    const t_uint64 mask = static_cast<t_uint64>(idx->capacity) - 1;
    t_uint64 i = home(idx, slot.key);
    while (s[i].entry)
        i = (i + 1) & mask;
    s[i] = slot;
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
            s[hole] = s[j];
            hole = j;
        }
    }
    s[hole].entry = nullptr;
    --idx->used;
}

// Before the caller fills it from the list: an empty index sized for the list,
// its old one reused when the size fits. Null (and no index kept) when the list
// is short or there is no memory.
template <typename Slot>
Index* clear_for(t_linklist* l)
{
    containers::ListSide* side = containers::list_side(l);
    auto* idx = static_cast<Index*>(side->index);
    if (l->l_count < kIndexFrom) {
        qor::blockcache::give(idx);
        side->index = nullptr;
        return nullptr;
    }
    t_atom_long capacity = 16;
    while (capacity < l->l_count * 2 + 2)
        capacity *= 2;
    if (!idx || idx->capacity != capacity) {
        qor::blockcache::give(idx);
        side->index = nullptr;
        const auto bytes = static_cast<t_ptr_int>(sizeof(Index) + sizeof(Slot) * static_cast<size_t>(capacity));
        idx = static_cast<Index*>(qor::blockcache::take(bytes));
        if (!idx)
            return nullptr;
        idx->capacity = capacity;
        idx->shift = 64 - __builtin_ctzll(static_cast<unsigned long long>(capacity));
        side->index = idx;
    }
    std::memset(static_cast<void*>(slots<Slot>(idx)), 0, sizeof(Slot) * static_cast<size_t>(capacity));
    idx->used = 0;
    idx->dups = 0;
    return idx;
}

}  // namespace qor::symbolindex
