// Row maps: the order of one section's rows, a two-way map between a row and
// its position. Any thread; each map's mutex guards every change. The rows
// live in a flat vector; a flat open-addressed table of positions (linear
// probing, at most half full) finds each row. Appends touch one slot of each;
// changes in the middle rebuild the table.
#include "jpatcherlib/dataview/jdataview_internal.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr size_t k_first_slots = 256;
// a cleared map keeps this much table room, so a view cleared and refilled
// (the console) does not grow it again step by step
constexpr size_t k_kept_slots = size_t{1} << 16;
// positions are stored as position + 1 in 32 bits
constexpr size_t k_max_rows = 0xFFFFFFF0u;

size_t slotOf(const t_indexmap* x, const void* row)
{
    // Fibonacci hashing of the pointer; the low bits of heap pointers are
    // mostly zero, the multiply spreads the rest into the high bits
    auto h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(row)) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) & (x->slots.size() - 1);
}

// The slot holding row, or the free slot where it would go.
uint32_t* find(t_indexmap* x, const void* row)
{
    size_t mask = x->slots.size() - 1;
    for (size_t i = slotOf(x, row);; i = (i + 1) & mask) {
        uint32_t& s = x->slots[i];
        if (s == 0 || x->rows[s - 1] == row)
            return &s;
    }
}

// Rebuilds the table from the row vector with room for at least want rows.
void rebuild(t_indexmap* x, size_t want)
{
    size_t n = std::max(k_first_slots, x->slots.size());
    while (n < 2 * want)
        n *= 2;
    x->slots.assign(n, 0);
    for (size_t i = 0; i < x->rows.size(); ++i)
        *find(x, x->rows[i]) = static_cast<uint32_t>(i + 1);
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
    if (!row || x->rows.size() >= k_max_rows)
        return false;
    uint32_t* s = find(x, row);
    if (*s)
        return false;                           // a row stands at most once in a section
    x->rows.push_back(row);
    *s = static_cast<uint32_t>(x->rows.size());
    return true;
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

// The position of row, or -1.
long positionOf(t_indexmap* x, const void* row)
{
    if (!row)
        return -1;
    uint32_t s = *find(x, row);
    return s ? static_cast<long>(s) - 1 : -1;
}

} // namespace

t_indexmap* indexmap_new()
{
    auto* x = new t_indexmap;
    x->rows.reserve(100);
    x->slots.assign(k_first_slots, 0);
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
    reserve(x, std::min(k_max_rows, x->rows.size() + static_cast<size_t>(std::max(0L, count))));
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
    long at = positionOf(x, row);
    if (at < 0)
        return -1;
    *position = at;
    return 0;
}

long indexmap_delete(t_indexmap* x, void* row)
{
    std::lock_guard<std::mutex> guard(x->lock);
    long at = positionOf(x, row);
    if (at < 0)
        return -1;
    x->rows.erase(x->rows.begin() + at);
    rebuild(x, x->rows.size());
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
        long at = positionOf(x, rows[i]);
        if (at >= 0)
            gone[static_cast<size_t>(at)] = 1;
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
    long from = positionOf(x, row);
    if (from < 0)
        return -1;
    if (position < 0 || position >= static_cast<long>(x->rows.size()))
        return -1;                              // a new position past the end is refused
    long to = position;
    auto at = [x](long i) { return x->rows.begin() + i; };
    if (from < to)
        std::rotate(at(from), at(from + 1), at(to + 1));
    else if (to < from)
        std::rotate(at(to), at(from), at(from + 1));
    if (from != to)
        rebuild(x, x->rows.size());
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
    rebuild(x, x->rows.size());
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
    rebuild(x, x->rows.size());
}

void indexmap_clear(t_indexmap* x)
{
    std::lock_guard<std::mutex> guard(x->lock);
    x->rows.clear();
    if (x->slots.size() > k_kept_slots) {       // a huge map gives its room back
        x->rows.shrink_to_fit();
        x->rows.reserve(100);
        x->slots.assign(k_first_slots, 0);
        x->slots.shrink_to_fit();
    } else {
        std::fill(x->slots.begin(), x->slots.end(), 0);
    }
}
