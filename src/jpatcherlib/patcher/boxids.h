// A patcher's box ids: id symbol to box, for finding a box by its "id".
//
// Open addressing with linear probing over (symbol, box) pairs, ids whose
// records lie side by side sharing a cache line of the table; grown by
// doubling, or made ready at once for the boxes a load brings: about 16 to 32
// bytes per box, where a general hash table entry
// costs several records. Boxes are referenced, never owned. Any thread: a
// small lock guards every call. It is held only for a probe or a growth (no
// call out, no wait), so a flag taken with one exchange and given back with
// one store does; a thread that finds it taken spins briefly, then yields.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "qor/qor_types.h"

namespace qor::jpatcher {

class BoxIds {
public:
    BoxIds() = default;
    ~BoxIds();
    BoxIds(const BoxIds&) = delete;
    BoxIds& operator=(const BoxIds&) = delete;

    // Files box under id, replacing what the id found before. False only when
    // memory is out (the id then finds what it found before).
    bool store(t_symbol* id, t_object* box);
    // The box filed under id, or null.
    t_object* lookup(t_symbol* id) const;
    // Takes id out when it finds box (another box filed under it since stays).
    // True when it was taken out.
    bool chuck_if(t_symbol* id, t_object* box);
    // Makes room for `more` ids beyond those filed, so that filing them keeps
    // the table at most three quarters full and grows it no further. False
    // when memory is out (the table is then as it was).
    bool reserve(size_t more);
    // Ids filed now.
    size_t size() const;
    // Slots held now (for tests: growth keeps at least a quarter free).
    size_t capacity() const;

private:
    struct Slot {
        t_symbol* id;
        t_object* box;
    };
    static Slot* new_slots(size_t n);   // all free, on a cache line; null when memory is out
    static void delete_slots(Slot* slots);
    size_t home(t_symbol* id) const;
    size_t home_at(uintptr_t address) const;   // the slot an id at that address starts from
    size_t probe_locked(t_symbol* id) const;  // the id's slot, or the free slot ending its run (m_capacity > 0)
    size_t find_locked(t_symbol* id) const;   // the id's slot, or m_capacity when absent
    size_t next(size_t i) const;   // the slot after i, round the end
    bool grow_locked(size_t fresh_capacity);

    mutable std::atomic<bool> m_busy{false};
    Slot* m_slots = nullptr;
    size_t m_capacity = 0;   // 0 before the first id
    size_t m_count = 0;
};

}  // namespace qor::jpatcher
