// Row maps: the order of one section's rows, a two-way map between a row and
// its position. Any thread; each map's mutex guards every change. Positions
// are stored in the entries and rewritten only from the first changed slot on.
#include "jpatcherlib/dataview/jdataview_internal.h"

#include <algorithm>

namespace {

void renumberFrom(t_indexmap* x, size_t from)
{
    for (size_t i = from; i < x->entries.size(); ++i)
        x->entries[i]->position = static_cast<long>(i);
}

// Removes the marked entries in one pass, keeping the order of the others.
void compact(t_indexmap* x)
{
    size_t out = 0;
    for (size_t i = 0; i < x->entries.size(); ++i) {
        t_indexmap_entry* e = x->entries[i];
        if (e->deleted) {
            x->table.erase(e->row);
            continue;
        }
        e->position = static_cast<long>(out);
        x->entries[out++] = e;
    }
    x->entries.resize(out);
}

} // namespace

t_indexmap* indexmap_new()
{
    auto* x = new t_indexmap;
    x->entries.reserve(100);
    return x;
}

void indexmap_free(t_indexmap* x)
{
    delete x;
}

long indexmap_append(t_indexmap* x, void* row)
{
    std::lock_guard<std::mutex> guard(x->lock);
    auto [it, added] = x->table.try_emplace(row, t_indexmap_entry{static_cast<long>(x->entries.size()), row, 0});
    if (!added)
        return -1;                              // a row stands at most once in a section
    if (x->entries.size() == x->entries.capacity())
        x->entries.reserve(x->entries.size() + std::max<size_t>(100, x->entries.size() / 2));
    x->entries.push_back(&it->second);
    return 0;
}

void indexmap_append_multi(t_indexmap* x, long count, void** rows)
{
    std::lock_guard<std::mutex> guard(x->lock);
    size_t want = x->entries.size() + static_cast<size_t>(std::max(0L, count));
    // room grows by doubling: an exact fit for every batch would copy and
    // rehash the whole map each time, so appending in batches went quadratic
    if (want > x->entries.capacity())
        x->entries.reserve(std::max(want, 2 * x->entries.capacity()));
    if (want > x->table.size() && static_cast<float>(want) > x->table.max_load_factor() * x->table.bucket_count())
        x->table.reserve(std::max(want, 2 * x->table.size()));
    for (long i = 0; i < count; ++i) {
        void* row = rows[i];
        if (!row)
            continue;
        auto [it, added] = x->table.try_emplace(row, t_indexmap_entry{static_cast<long>(x->entries.size()), row, 0});
        if (added)                                  // a row stands at most once in a section
            x->entries.push_back(&it->second);
    }
}

long indexmap_getsize(t_indexmap* x)
{
    return static_cast<long>(x->entries.size());
}

void* indexmap_datafromindex(t_indexmap* x, long position)
{
    if (position < 0 || position >= static_cast<long>(x->entries.size()))
        return nullptr;
    return x->entries[static_cast<size_t>(position)]->row;
}

long indexmap_indexfromdata(t_indexmap* x, void* row, long* position)
{
    auto it = x->table.find(row);
    if (it == x->table.end())
        return -1;
    *position = it->second.position;
    return 0;
}

long indexmap_delete(t_indexmap* x, void* row)
{
    std::lock_guard<std::mutex> guard(x->lock);
    auto it = x->table.find(row);
    if (it == x->table.end())
        return -1;
    size_t at = static_cast<size_t>(it->second.position);
    x->table.erase(it);
    x->entries.erase(x->entries.begin() + static_cast<long>(at));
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
    for (long i = 0; i < count; ++i) {
        auto it = x->table.find(rows[i]);
        if (it != x->table.end())
            it->second.deleted = 1;
    }
    compact(x);
    return 0;
}

long indexmap_delete_index_multi(t_indexmap* x, long count, long* positions)
{
    std::lock_guard<std::mutex> guard(x->lock);
    for (long i = 0; i < count; ++i)
        if (positions[i] >= 0 && positions[i] < static_cast<long>(x->entries.size()))
            x->entries[static_cast<size_t>(positions[i])]->deleted = 1;
    compact(x);
    return 0;
}

long indexmap_move(t_indexmap* x, void* row, long position)
{
    std::lock_guard<std::mutex> guard(x->lock);
    auto it = x->table.find(row);
    if (it == x->table.end())
        return -1;
    if (position < 0 || position >= static_cast<long>(x->entries.size()))
        return -1;                              // a new position past the end is refused
    size_t from = static_cast<size_t>(it->second.position);
    size_t to = static_cast<size_t>(position);
    t_indexmap_entry* e = x->entries[from];
    x->entries.erase(x->entries.begin() + static_cast<long>(from));
    x->entries.insert(x->entries.begin() + static_cast<long>(to), e);
    renumberFrom(x, std::min(from, to));
    return 0;
}

namespace {

// Sorts the rows by a comparison of their positions; see indexmap_sorted_positions.
void sortPositions(t_indexmap* x, const std::function<bool(size_t, size_t)>& less)
{
    std::vector<size_t> order = indexmap_sorted_positions(x->entries.size(), less);
    std::vector<t_indexmap_entry*> sorted(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        sorted[i] = x->entries[order[i]];
    x->entries.swap(sorted);
    renumberFrom(x, 0);
}

} // namespace

void indexmap_sort(t_indexmap* x, long (*less)(void* a, void* b))
{
    std::lock_guard<std::mutex> guard(x->lock);
    sortPositions(x, [x, less](size_t a, size_t b) { return less(x->entries[a]->row, x->entries[b]->row) != 0; });
}

void indexmap_reorder(t_indexmap* x, const std::vector<size_t>& order)
{
    std::lock_guard<std::mutex> guard(x->lock);
    if (order.size() != x->entries.size())
        return;                                 // the rows changed since the order was made
    std::vector<t_indexmap_entry*> sorted(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        sorted[i] = x->entries[order[i]];
    x->entries.swap(sorted);
    renumberFrom(x, 0);
}

void indexmap_clear(t_indexmap* x)
{
    std::lock_guard<std::mutex> guard(x->lock);
    x->entries.clear();
    x->entries.shrink_to_fit();
    x->entries.reserve(100);
    x->table.clear();
}
