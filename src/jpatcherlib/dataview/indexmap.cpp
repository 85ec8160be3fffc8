// Row maps: the order of one section's rows, a two-way map between a row and
// its position. Any thread; each map's mutex guards every change. The rows
// live in a flat vector; a flat open-addressed table (linear probing, at most
// half full) gives each row's position. Appends touch one slot of each;
// changes in the middle rewrite positions only from the first changed one on.
#include "jpatcherlib/dataview/jdataview_internal.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr size_t k_first_slots = 256;

size_t slotOf(const t_indexmap* x, const void* row)
{
    // Fibonacci hashing of the pointer; the low bits of heap pointers are
    // mostly zero, the multiply spreads the rest into the high bits
    auto h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(row)) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) & (x->slots.size() - 1);
}

// The slot holding row, or the free slot where it would go.
t_indexmap_slot* find(t_indexmap* x, const void* row)
{
    size_t mask = x->slots.size() - 1;
    for (size_t i = slotOf(x, row);; i = (i + 1) & mask) {
        t_indexmap_slot& s = x->slots[i];
        if (s.row == row || !s.row)
            return &s;
    }
}

const t_indexmap_slot* findConst(const t_indexmap* x, const void* row)
{
    return find(const_cast<t_indexmap*>(x), row);
}

// Rebuilds the table from the row vector with room for at least want rows.
void rebuild(t_indexmap* x, size_t want)
{
    size_t n = std::max(k_first_slots, x->slots.size());
    while (n < 2 * want)
        n *= 2;
    x->slots.assign(n, t_indexmap_slot{nullptr, 0});
    for (size_t i = 0; i < x->rows.size(); ++i)
        *find(x, x->rows[i]) = t_indexmap_slot{x->rows[i], static_cast<long>(i)};
}

// Makes room for want rows in both the vector and the table. Room grows by
// doubling: an exact fit for every batch would copy and rehash the whole map
// each time, and appending in batches would go quadratic.
void reserve(t_indexmap* x, size_t want)
{
    if (want > x->rows.capacity())
        x->rows.reserve(std::max(want, 2 * x->rows.capacity()));
    if (2 * want > x->slots.size())
        rebuild(x, std::max(want, x->rows.size() * 2));
}

// Appends row at the end; false when it is null or already held.
bool appendOne(t_indexmap* x, void* row)
{
    if (!row)
        return false;
    t_indexmap_slot* s = find(x, row);
    if (s->row)
        return false;                           // a row stands at most once in a section
    *s = t_indexmap_slot{row, static_cast<long>(x->rows.size())};
    x->rows.push_back(row);
    return true;
}

// Removes row's slot, shifting later slots of its probe run back so that
// every lookup still finds its row without markers for removed slots.
void eraseSlot(t_indexmap* x, t_indexmap_slot* gone)
{
    size_t mask = x->slots.size() - 1;
    size_t hole = static_cast<size_t>(gone - x->slots.data());
    for (size_t i = (hole + 1) & mask; x->slots[i].row; i = (i + 1) & mask) {
        size_t home = slotOf(x, x->slots[i].row);
        // the entry at i may fill the hole when its home is not in (hole, i]
        bool between = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
        if (!between) {
            x->slots[hole] = x->slots[i];
            hole = i;
        }
    }
    x->slots[hole] = t_indexmap_slot{nullptr, 0};
}

void renumberFrom(t_indexmap* x, size_t from)
{
    for (size_t i = from; i < x->rows.size(); ++i)
        find(x, x->rows[i])->position = static_cast<long>(i);
}

// Removes the marked positions in one pass, keeping the order of the others.
void compact(t_indexmap* x, const std::vector<char>& gone)
{
    size_t out = 0;
    for (size_t i = 0; i < x->rows.size(); ++i)
        if (!gone[i])
            x->rows[out++] = x->rows[i];
    if (out == x->rows.size())
        return;
    x->rows.resize(out);
    rebuild(x, out);
}

} // namespace

t_indexmap* indexmap_new()
{
    auto* x = new t_indexmap;
    x->rows.reserve(100);
    x->slots.assign(k_first_slots, t_indexmap_slot{nullptr, 0});
    return x;
}

void indexmap_free(t_indexmap* x)
{
    delete x;
}

long indexmap_append(t_indexmap* x, void* row)
{
    std::lock_guard<std::mutex> guard(x->lock);
    reserve(x, x->rows.size() + 1);
    return appendOne(x, row) ? 0 : -1;
}

void indexmap_append_multi(t_indexmap* x, long count, void** rows)
{
    std::lock_guard<std::mutex> guard(x->lock);
    reserve(x, x->rows.size() + static_cast<size_t>(std::max(0L, count)));
    for (long i = 0; i < count; ++i)
        appendOne(x, rows[i]);                  // null rows and rows already held are skipped
}

long indexmap_getsize(t_indexmap* x)
{
    return static_cast<long>(x->rows.size());
}

void* indexmap_datafromindex(t_indexmap* x, long position)
{
    if (position < 0 || position >= static_cast<long>(x->rows.size()))
        return nullptr;
    return x->rows[static_cast<size_t>(position)];
}

long indexmap_indexfromdata(t_indexmap* x, void* row, long* position)
{
    if (!row)
        return -1;
    const t_indexmap_slot* s = findConst(x, row);
    if (!s->row)
        return -1;
    *position = s->position;
    return 0;
}

long indexmap_delete(t_indexmap* x, void* row)
{
    std::lock_guard<std::mutex> guard(x->lock);
    if (!row)
        return -1;
    t_indexmap_slot* s = find(x, row);
    if (!s->row)
        return -1;
    size_t at = static_cast<size_t>(s->position);
    eraseSlot(x, s);
    x->rows.erase(x->rows.begin() + static_cast<long>(at));
    renumberFrom(x, at);
    return 0;
}

long indexmap_delete_index(t_indexmap* x, long position)
{
    void* row = indexmap_datafromindex(x, position);
    return row ? indexmap_delete(x, row) : -1;
}

long indexmap_delete_multi(t_indexmap* x, long count, void** rows)
{
    std::lock_guard<std::mutex> guard(x->lock);
    std::vector<char> gone(x->rows.size(), 0);
    for (long i = 0; i < count; ++i) {
        if (!rows[i])
            continue;
        const t_indexmap_slot* s = find(x, rows[i]);
        if (s->row)
            gone[static_cast<size_t>(s->position)] = 1;
    }
    compact(x, gone);
    return 0;
}

long indexmap_delete_index_multi(t_indexmap* x, long count, long* positions)
{
    std::lock_guard<std::mutex> guard(x->lock);
    std::vector<char> gone(x->rows.size(), 0);
    for (long i = 0; i < count; ++i)
        if (positions[i] >= 0 && positions[i] < static_cast<long>(x->rows.size()))
            gone[static_cast<size_t>(positions[i])] = 1;
    compact(x, gone);
    return 0;
}

long indexmap_move(t_indexmap* x, void* row, long position)
{
    std::lock_guard<std::mutex> guard(x->lock);
    if (!row)
        return -1;
    const t_indexmap_slot* s = find(x, row);
    if (!s->row)
        return -1;
    if (position < 0 || position >= static_cast<long>(x->rows.size()))
        return -1;                              // a new position past the end is refused
    size_t from = static_cast<size_t>(s->position);
    size_t to = static_cast<size_t>(position);
    if (from < to)
        std::rotate(x->rows.begin() + static_cast<long>(from), x->rows.begin() + static_cast<long>(from) + 1,
                    x->rows.begin() + static_cast<long>(to) + 1);
    else if (to < from)
        std::rotate(x->rows.begin() + static_cast<long>(to), x->rows.begin() + static_cast<long>(from),
                    x->rows.begin() + static_cast<long>(from) + 1);
    renumberFrom(x, std::min(from, to));
    return 0;
}

void indexmap_sort(t_indexmap* x, long (*less)(void* a, void* b))
{
    std::lock_guard<std::mutex> guard(x->lock);
    std::vector<size_t> order = indexmap_sorted_positions(
        x->rows.size(), [x, less](size_t a, size_t b) { return less(x->rows[a], x->rows[b]) != 0; });
    std::vector<void*> sorted(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        sorted[i] = x->rows[order[i]];
    x->rows.swap(sorted);
    renumberFrom(x, 0);
}

void indexmap_reorder(t_indexmap* x, const std::vector<size_t>& order)
{
    std::lock_guard<std::mutex> guard(x->lock);
    if (order.size() != x->rows.size())
        return;                                 // the rows changed since the order was made
    std::vector<void*> sorted(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        sorted[i] = x->rows[order[i]];
    x->rows.swap(sorted);
    renumberFrom(x, 0);
}

void indexmap_clear(t_indexmap* x)
{
    std::lock_guard<std::mutex> guard(x->lock);
    x->rows.clear();
    x->rows.shrink_to_fit();
    x->rows.reserve(100);
    x->slots.assign(k_first_slots, t_indexmap_slot{nullptr, 0});
}
