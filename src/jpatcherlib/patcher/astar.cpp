// Grid path search: see astar.h. Open cells sit in a binary heap ordered by
// total cost, the newest first among equal costs; every cell met has one node,
// found through an open-addressed table keyed by the packed cell key
// (y << 16 | x & 0xffff), which marks it open or closed. A node reopened with a
// lower cost gets a new heap entry; the old one is skipped when popped. Cells
// inside a window the owner names are kept in a dense table by position.
//
// Main thread, one search at a time per search object.
#include "jpatcherlib/patcher/astar.h"
#include "core/object/plugin_call.h"
#include "core/object/prelude.h"

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "qor/qor.h"

struct astar_impl {
    struct Entry {
        long f;
        long seq;
        t_astarnode* node;
    };
    // Nodes come from chunks kept from search to search; the table marks its
    // slots with the number of the search that filled them, so a new search
    // starts without clearing anything.
    std::vector<std::unique_ptr<t_astarnode[]>> chunks;
    size_t chunk = 0;                      // chunk in use
    size_t used = 0;                       // nodes used in it
    static constexpr size_t kChunk = 4096;
    std::vector<Entry> heap;
    // one slot holds the key, its stamp and its node, so a probe reads one place
    struct Slot {
        uint64_t key;
        t_astarnode* node;
        uint32_t stamp;                    // slot is filled when its stamp is the search's
    };
    std::vector<Slot> slots;
    // Cells of the owner's window (astar_setwindow) are found by position in a
    // dense table instead, which keeps neighbouring cells close in memory.
    struct Cell {
        t_astarnode* node;
        uint32_t stamp;
    };
    std::vector<Cell> cells;
    long wx0 = 0, wy0 = 0, ww = 0, wh = 0;
    uint32_t search = 0;
    size_t count = 0;
    long seq = 0;

    void reset()
    {
        chunk = 0;
        used = 0;
        heap.clear();
        count = 0;
        seq = 0;
        if (slots.empty())
            slots.assign(1024, Slot {0, nullptr, 0});
        if (++search == 0) {   // the stamps wrapped: clear them once
            for (Slot& slot : slots)
                slot.stamp = 0;
            for (Cell& cell : cells)
                cell.stamp = 0;
            search = 1;
        }
    }

    size_t made() const { return chunk * kChunk + used; }

    t_astarnode* make()
    {
        if (used == kChunk) {
            ++chunk;
            used = 0;
        }
        if (chunk == chunks.size())
            chunks.emplace_back(new t_astarnode[kChunk]);
        t_astarnode* n = &chunks[chunk][used++];
        n->parent = nullptr;
        n->direction = 0;
        n->x = n->y = 0;
        n->f = n->g = n->h = 0;
        n->state = 0;
        n->seq = 0;
        return n;
    }

    static uint64_t hash(uint64_t k)
    {
        k *= 0x9E3779B97F4A7C15ull;
        return k ^ (k >> 29);
    }

    void setwindow(long x0, long y0, long x1, long y1)
    {
        const long w = x1 - x0, h = y1 - y0;
        constexpr long kMaxCells = 1L << 21;   // 32 MB of cells at most
        if (w <= 0 || h <= 0 || w > kMaxCells / h) {   // no window, or one too large to keep
            ww = wh = 0;
            cells.clear();
            return;
        }
        wx0 = x0;
        wy0 = y0;
        ww = w;
        wh = h;
        const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
        if (cells.size() != n)
            cells.assign(n, Cell {nullptr, 0});
    }

    // The dense cell of (x, y), or null outside the window.
    Cell* cell(long x, long y)
    {
        const unsigned long cx = static_cast<unsigned long>(x - wx0), cy = static_cast<unsigned long>(y - wy0);
        if (cx >= static_cast<unsigned long>(ww) || cy >= static_cast<unsigned long>(wh))
            return nullptr;
        return &cells[cy * static_cast<unsigned long>(ww) + cx];
    }

    t_astarnode* find(long x, long y, uint64_t key)
    {
        if (Cell* c = cell(x, y))
            return c->stamp == search ? c->node : nullptr;
        return find(key);
    }

    void insert(long x, long y, uint64_t key, t_astarnode* n)
    {
        if (Cell* c = cell(x, y)) {
            *c = Cell {n, search};
            return;
        }
        insert(key, n);
    }

    t_astarnode* find(uint64_t key) const
    {
        const size_t mask = slots.size() - 1;
        for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots[i];
            if (slot.stamp != search)
                return nullptr;
            if (slot.key == key)
                return slot.node;
        }
    }

    void insert(uint64_t key, t_astarnode* n)
    {
        if ((count + 1) * 2 > slots.size())
            grow();
        const size_t mask = slots.size() - 1;
        size_t i = hash(key) & mask;
        while (slots[i].stamp == search)
            i = (i + 1) & mask;
        slots[i] = Slot {key, n, search};
        ++count;
    }

    void grow()
    {
        std::vector<Slot> old(slots.size() * 2, Slot {0, nullptr, 0});
        old.swap(slots);
        count = 0;
        for (const Slot& slot : old)
            if (slot.stamp == search)
                insert(slot.key, slot.node);
    }

    // Lower total cost first; of equal ones the later inserted. A function
    // object, so the heap operations inline it.
    struct After {
        bool operator()(const Entry& a, const Entry& b) const { return a.f > b.f || (a.f == b.f && a.seq < b.seq); }
    };

    void push(t_astarnode* n)
    {
        n->state = 1;
        n->seq = ++seq;
        heap.push_back({n->f, n->seq, n});
        std::push_heap(heap.begin(), heap.end(), After {});
    }

    t_astarnode* pop()
    {
        while (!heap.empty()) {
            std::pop_heap(heap.begin(), heap.end(), After {});
            const Entry e = heap.back();
            heap.pop_back();
            if (e.node->state == 1 && e.node->seq == e.seq)
                return e.node;
        }
        return nullptr;
    }
};

namespace {

t_class* s_astar_class = nullptr;
t_class* s_astarnode_class = nullptr;

// Search states of finished searches, kept so that the next search reuses
// their node chunks and tables instead of touching fresh memory.
std::mutex s_spare_lock;
std::vector<astar_impl*>* s_spare = nullptr;

astar_impl* take_impl()
{
    {
        std::lock_guard<std::mutex> guard(s_spare_lock);
        if (s_spare && !s_spare->empty()) {
            astar_impl* impl = s_spare->back();
            s_spare->pop_back();
            return impl;
        }
    }
    return new (std::nothrow) astar_impl;
}

void give_impl(astar_impl* impl)
{
    std::lock_guard<std::mutex> guard(s_spare_lock);
    if (!s_spare)
        s_spare = new std::vector<astar_impl*>;
    if (s_spare->size() < 2) {
        s_spare->push_back(impl);
        return;
    }
    delete impl;
}

uint64_t key_of(long x, long y)
{
    return static_cast<uint64_t>(static_cast<uint32_t>(astar_getnodeid(x, y)));
}

// Besides its time budget a search holds at most this many cells (about 130 MB
// with their table and heap): a goal far across open space would otherwise
// fill memory for as long as the budget lasts, or without end where the
// clock stands still.
constexpr size_t kMaxNodes = size_t(1) << 20;

constexpr long kDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
constexpr long kDy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};

}  // namespace

QOR_BEGIN_C

void astar_initclass(void)
{
    if (s_astar_class)
        return;
    t_class* c = class_new("astarnode", nullptr, nullptr, sizeof(t_astarnode), nullptr, 0);
    class_register(gensym("nobox"), c);
    s_astarnode_class = c;
    c = class_new("astar", nullptr, qor::as_method(astar_free), sizeof(t_astar), nullptr, 0);
    class_register(gensym("nobox"), c);
    s_astar_class = c;
}

t_astar* astar_new(t_object* owner, long budget)
{
    astar_initclass();
    auto* a = static_cast<t_astar*>(object_alloc(s_astar_class));
    if (!a)
        return nullptr;
    a->impl = take_impl();
    if (!a->impl) {
        object_free(a);
        return nullptr;
    }
    a->owner = owner;
    a->budget = budget;
    return a;
}

void astar_free(t_astar* a)
{
    if (!a)
        return;
    give_impl(a->impl);
    a->impl = nullptr;
}

long astar_getnodeid(long x, long y)
{
    return static_cast<long>((static_cast<uint64_t>(y) << 16) | (static_cast<uint64_t>(x) & 0xffff));
}

void astarnode_neighborcoords(t_astarnode* node, long direction, long* x, long* y)
{
    if (!node || direction < 0 || direction > 7)
        return;
    if (x)
        *x = node->x + kDx[direction];
    if (y)
        *y = node->y + kDy[direction];
}

long astar_movementcost(t_astar*, t_astarnode* node, long x, long y)
{
    const long dx = std::labs(node->x - x), dy = std::labs(node->y - y);
    return dx == dy ? 14 * dx : 10 * (dx + dy);
}

long astar_heuristiccost(t_astar* a, long x, long y)
{
    return 10 * (std::labs(x - a->goalx) + std::labs(y - a->goaly));
}

void astar_setwindow(t_astar* a, long x0, long y0, long x1, long y1)
{
    if (a && a->impl)
        a->impl->setwindow(x0, y0, x1, y1);
}

t_astarnode* astar_getopennode(t_astar* a, long x, long y)
{
    t_astarnode* n = a && a->impl ? a->impl->find(x, y, key_of(x, y)) : nullptr;
    return n && n->state == 1 ? n : nullptr;
}

t_astarnode* astar_getclosednode(t_astar* a, long x, long y)
{
    t_astarnode* n = a && a->impl ? a->impl->find(x, y, key_of(x, y)) : nullptr;
    return n && n->state == 2 ? n : nullptr;
}

QOR_CALLS_PLUGIN long astar_process(t_astar* a, long startx, long starty, long goalx, long goaly)
{
    if (!a || !a->impl)
        return -1;
    const double started = systimer_gettime();
    const long first = a->orthogonal ? 1 : 0, step = a->orthogonal ? 2 : 1;
    t_object* owner = a->owner;
    auto movement = owner ? qor::fn_cast<t_astar_movementcost>(zgetfn(owner, gensym("movementcost"))) : nullptr;
    auto heuristic = owner ? qor::fn_cast<t_astar_heuristiccost>(zgetfn(owner, gensym("heuristiccost"))) : nullptr;
    a->startx = startx;
    a->starty = starty;
    a->goalx = goalx;
    a->goaly = goaly;
    astar_impl& s = *a->impl;
    s.reset();
    t_astarnode* start = s.make();
    start->x = startx;
    start->y = starty;
    s.insert(startx, starty, key_of(startx, starty), start);
    s.push(start);
    const uint64_t goalkey = key_of(goalx, goaly);
    for (unsigned long pops = 0;; ++pops) {
        t_astarnode* n = s.pop();
        if (!n)
            return -1;
        // the clock is read every 64 cells: the budget is kept within a fraction of a millisecond
        if ((pops & 63) == 0 && systimer_gettime() > started + static_cast<double>(a->budget))
            return -1;
        n->state = 2;
        if (key_of(n->x, n->y) == goalkey)
            return 0;
        for (long d = first; d < 8; d += step) {
            const long x = n->x + kDx[d], y = n->y + kDy[d];
            const uint64_t key = key_of(x, y);
            t_astarnode* m = s.find(x, y, key);
            if (m && m->state == 2)
                continue;
            long g = n->g;
            if (key != goalkey)
                g += movement ? movement(owner, a, n, x, y, d) : astar_movementcost(a, n, x, y);
            if (m && m->g <= g)
                continue;
            if (!m) {
                if (s.made() >= kMaxNodes)
                    return -1;   // the cells a search may hold are used up
                m = s.make();
                s.insert(x, y, key, m);
            }
            m->g = g;
            m->h = heuristic ? heuristic(owner, a, x, y) : astar_heuristiccost(a, x, y);
            m->f = g + m->h;
            m->parent = n;
            m->direction = d;
            m->x = x;
            m->y = y;
            s.push(m);
        }
    }
}

long astar_getpath(t_astar* a, long* count, long** cells)
{
    if (!a || !count || !cells)
        return -1;
    *count = 0;
    *cells = nullptr;
    t_astarnode* goal = astar_getclosednode(a, a->goalx, a->goaly);
    if (!goal)
        return -1;
    long n = 0;
    for (t_astarnode* p = goal; p; p = p->parent)
        ++n;
    auto* out = reinterpret_cast<long*>(sysmem_newptr(static_cast<t_ptr_int>(sizeof(long) * 2 * static_cast<size_t>(n))));
    if (!out)
        return -1;
    long i = n;
    for (t_astarnode* p = goal; p; p = p->parent) {
        --i;
        out[2 * i] = p->x;
        out[2 * i + 1] = p->y;
    }
    *count = n;
    *cells = out;
    return -1;
}

QOR_END_C
