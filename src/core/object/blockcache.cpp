// Per-thread cache of small memory-layer blocks and container records.
//
// Slab blocks. When a size class runs dry, a thread takes a slab page (64 KB,
// aligned, from one address range reserved at the first need) and hands out
// its slots one after another. Slab blocks carry no header: the page starts
// with its size class and one state byte per slot, found by masking the
// block's address, and "is this a slab block" is one comparison against the
// reserved range. sysmem_ptrsize answers the size class (what take gave), a
// freed slot's state byte refuses a second free until the slot is handed out
// again, and a pointer into a slab that is not the start of a slot is refused.
// Free slots are linked through their first word. Pages are never returned:
// slots a thread cannot keep (over its budget, or the thread has ended) go to
// a shared pool that refills every thread before new pages are taken (a thread
// over its budget hands them over a batch at a time; an ending thread hands
// over the rest of its half-used pages as ranges).
//
// Other blocks (larger ones, grouped blocks, blocks carved while reading, and
// every block in builds with the address sanitizer, which allocate each block
// on its own so that overruns and leaks stay visible) are ordinary headered
// blocks; freed ones of the cached sizes are kept on a per-size list linked
// through their headers (the size word holds the link, the tag says "cached",
// so a stray sysmem_freeptr of a cached block is refused like any bad pointer).
// No locks: a thread only touches its own lists. A thread's blocks go back
// when the thread ends; after that its calls bypass the cache.
//
// Reading regions (see blockcache.h): a region starts with a count of its
// live blocks plus a large bias while a thread carves from it; the thread
// counts what it carves and, when it moves on, takes off the bias less that
// count. Every free takes one off, so whoever brings the count to zero (the
// carving thread or the last free, on any thread) hands the region back. A
// thread with a cache takes its frees off a run at a time: it counts the frees
// that fall in one region and takes them off when a free falls in another, when
// it starts reading, and when it flushes or ends (so at most one region per
// thread waits for its count). A run that frees the last live block of its region
// settles at once; when that region is the one the thread carves from, carving
// starts again at its beginning. The price: a block kept long after the rest of
// its tree is freed keeps its whole region from being used again.
#include "core/object/blockcache.h"
#include "core/object/newobject_state.h"
#include "core/object/prelude.h"
#include "core/object/plugin_call.h"
#include "core/object/objectlayer.h"
#include "qor/qor_post.h"
#include "qor/qor_sysmem.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include "core/object/sysmem_internal.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QOR_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define QOR_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define QOR_POISON(p, n) ((void)(p), (void)(n))
#define QOR_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace qor::blockcache {

namespace detail {
std::atomic<std::uintptr_t> g_arena_base{0};
std::atomic<std::uintptr_t> g_arena_span{0};   // 0 until reserved: nothing is a slab block
}  // namespace detail

namespace {

constexpr t_uint64 kTagCached = 0x43414348;   // 'CACH'
constexpr int kClasses = static_cast<int>(kMaxCachedSize / 16);
// Marks headered blocks carved while reading (with kRegionBit), so that freeing one comes back here.
constexpr t_uint64 kSlabBit = qor::sysmem::kSlabBit;
// Free slab slots over a thread's budget are handed to the pool this many at a time.
constexpr t_ptr_int kSpillBatch = 256;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSlabs = false;
#else
constexpr bool kSlabs = true;
#endif

struct Header {
    t_uint64 size;   // the block's size; the next cached block while cached
    t_uint64 tag;
};

// ---- slab pages ----

constexpr std::uintptr_t kPageBytes = std::uintptr_t(64) << 10;
// Page head: the record below, then one state byte per slot; slots follow, 16-byte aligned.
constexpr t_ptr_int kPageHead = 32;
constexpr unsigned char kSlotFree = 0;
constexpr unsigned char kSlotLive = 1;
constexpr unsigned char kSlotGroup = 2;   // live, holding a grouped block (its members are the memory layer's)
struct Page {
    t_uint32 k;        // size class: slots of (k + 1) * 16 bytes
    t_uint32 count;    // slots
    t_uint32 first;    // offset of slot 0
    t_uint32 stride;   // bytes per slot
    t_uint64 recip;    // ceil(2^40 / stride): a slot's index by one multiplication
    t_uint32 limit;    // first + count * stride
    t_uint32 span;     // count * stride
};
static_assert(sizeof(Page) <= kPageHead);

inline unsigned char* states_of(Page* pg)
{
    return reinterpret_cast<unsigned char*>(pg) + kPageHead;
}

struct Layout {
    t_uint32 count;
    t_uint32 first;
};

constexpr Layout layout_of(int k)
{
    const t_ptr_int stride = static_cast<t_ptr_int>(k + 1) * 16;
    t_ptr_int n = (static_cast<t_ptr_int>(kPageBytes) - kPageHead) / (stride + 1);
    while (((kPageHead + n + 15) & ~t_ptr_int(15)) + n * stride > static_cast<t_ptr_int>(kPageBytes))
        --n;
    return {static_cast<t_uint32>(n), static_cast<t_uint32>((kPageHead + n + 15) & ~t_ptr_int(15))};
}
static_assert(layout_of(0).count > 3800 && layout_of(kClasses - 1).count >= 120);

constexpr t_ptr_int stride_of(int k)
{
    return static_cast<t_ptr_int>(k + 1) * 16;
}

// The reserved range: pages are handed out from its start, committed a step at a time.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uintptr_t kArenaSpans[] = {0};
#else
constexpr std::uintptr_t kArenaSpans[] = {std::uintptr_t(64) << 30, std::uintptr_t(8) << 30, std::uintptr_t(1) << 30};
#endif
constexpr std::uintptr_t kCommitStep = std::uintptr_t(2) << 20;
using detail::g_arena_base;
using detail::g_arena_span;
std::atomic<std::uintptr_t> g_arena_used{0};   // bytes of pages handed out

struct Arena {
    std::mutex m;
    bool tried = false;
    std::uintptr_t committed = 0;   // bytes made usable
};

Arena& arena()
{
    static Arena* a = new Arena{};   // never destroyed: pages outlive every thread
    return *a;
}

// Reserves the range (under the arena's lock). False when no range could be had.
bool arena_reserve(Arena& a)
{
    if (a.tried)
        return g_arena_span.load(std::memory_order_relaxed) != 0;
    a.tried = true;
    // With the small blocks out of the C library's heap, its top is mostly
    // large short-lived tables (a big dictionary's slot array): the heap is
    // to keep their pages from one rebuild to the next.
    qor::sysmem::keep_large_blocks();
    for (std::uintptr_t span : kArenaSpans) {
        if (!span)
            break;
        void* m = ::mmap(nullptr, span + kPageBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (m == MAP_FAILED)
            continue;
        const std::uintptr_t base = (reinterpret_cast<std::uintptr_t>(m) + kPageBytes - 1) & ~(kPageBytes - 1);
        g_arena_base.store(base, std::memory_order_relaxed);
        g_arena_span.store(span, std::memory_order_release);
        return true;
    }
    return false;
}

// A fresh page of class k (its states all free), or null when the range is used up or memory is out.
Page* page_new(int k)
{
    Arena& a = arena();
    std::lock_guard<std::mutex> lock(a.m);
    if (!arena_reserve(a))
        return nullptr;
    const std::uintptr_t base = g_arena_base.load(std::memory_order_relaxed);
    const std::uintptr_t span = g_arena_span.load(std::memory_order_relaxed);
    const std::uintptr_t used = g_arena_used.load(std::memory_order_relaxed);
    if (used + kPageBytes > span)
        return nullptr;
    if (used + kPageBytes > a.committed) {
        const std::uintptr_t step = span - a.committed < kCommitStep ? span - a.committed : kCommitStep;
        if (::mprotect(reinterpret_cast<void*>(base + a.committed), step, PROT_READ | PROT_WRITE) != 0)
            return nullptr;
        a.committed += step;
    }
    auto* pg = reinterpret_cast<Page*>(base + used);   // fresh anonymous memory: zero, every slot free
    const Layout l = layout_of(k);
    const t_uint64 stride = static_cast<t_uint64>(stride_of(k));
    pg->k = static_cast<t_uint32>(k);
    pg->count = l.count;
    pg->first = l.first;
    pg->stride = static_cast<t_uint32>(stride);
    pg->recip = ((t_uint64(1) << 40) + stride - 1) / stride;
    pg->limit = static_cast<t_uint32>(l.first + l.count * stride);
    pg->span = static_cast<t_uint32>(l.count * stride);
    g_arena_used.store(used + kPageBytes, std::memory_order_release);
    return pg;
}

inline bool in_arena(const void* p)
{
    return slab_block(p);
}

inline Page* page_of(const void* p)
{
    return reinterpret_cast<Page*>(reinterpret_cast<std::uintptr_t>(p) & ~(kPageBytes - 1));
}

// Where p lies among the slots of its page pg: its distance from slot 0
// (wrapped when p lies in the page's head) and the slot that distance falls in.
struct SlotPos {
    t_uint64 offset;
    t_uint32 index;
};

inline SlotPos slot_pos(const Page* pg, const void* p)
{
    const t_uint64 n = reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(pg) - pg->first;
    return {n, static_cast<t_uint32>((n * pg->recip) >> 40)};
}

// True when the position lies in one of the page's slots (not in its head nor past its last slot).
inline bool in_slots(const Page* pg, SlotPos s)
{
    return s.offset < pg->span;
}

// True when the position is the start of its slot.
inline bool starts_slot(const Page* pg, SlotPos s)
{
    return s.offset == static_cast<t_uint64>(s.index) * pg->stride;
}

// True when p lies in a page handed out (the page's head may then be read:
// the rest of the range may not be mapped).
inline bool in_pages(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p) - g_arena_base.load(std::memory_order_relaxed) <
           g_arena_used.load(std::memory_order_acquire);
}

// The slot p starts (its page and index), or false when p lies in the range
// but starts no slot of a page handed out.
inline bool slot_of(const void* p, Page*& pg, t_uint32& index)
{
    if (!in_pages(p))
        return false;
    pg = page_of(p);
    const SlotPos s = slot_pos(pg, p);
    index = s.index;
    return in_slots(pg, s) && starts_slot(pg, s);
}

// ---- regions ----

constexpr t_uint64 kRegionBit = qor::sysmem::kRegionBit;
constexpr t_uint64 kKindBits = qor::sysmem::kKindBits;
// Added to a region's count while a thread carves from it (more blocks than a region holds).
constexpr t_uint64 kRegionBias = t_uint64(1) << 40;

struct Region {
    std::atomic<t_uint64> live;   // blocks not yet freed, plus kRegionBias while carved from
    Region* next;                 // in the pool of empty regions
};
// The first block's header starts here (its bytes then 16-byte aligned).
constexpr t_ptr_int kRegionFirst = 64;
static_assert(sizeof(Region) <= kRegionFirst && kRegionFirst % 16 == 0);
static_assert((kRegionBytes & (kRegionBytes - 1)) == 0 && kRegionBytes >= 4 * (kMaxCachedSize + 16));

inline Region* region_of(void* p)
{
    return reinterpret_cast<Region*>(reinterpret_cast<std::uintptr_t>(p) & ~static_cast<std::uintptr_t>(kRegionBytes - 1));
}

// Empty regions nobody carves from.
struct RegionPool {
    std::mutex m;
    Region* head = nullptr;
    t_ptr_int count = 0;
    std::atomic<t_ptr_int> made{0};   // regions ever allocated
};

RegionPool& region_pool()
{
    static RegionPool* p = new RegionPool{};   // never destroyed: threads hand regions back as they end
    return *p;
}

// An empty region back to the pool, or to the C library when the pool is full.
void region_recycle(Region* r)
{
    RegionPool& rp = region_pool();
    {
        std::lock_guard<std::mutex> lock(rp.m);
        if (rp.count * kRegionBytes < kRegionKeepBytes) {
            r->next = rp.head;
            rp.head = r;
            ++rp.count;
            return;
        }
    }
    std::free(r);
}

// Takes n off the region's count; the region goes back when it reaches zero.
inline void region_release(Region* r, t_uint64 n)
{
    if (r->live.fetch_sub(n, std::memory_order_acq_rel) == n)
        region_recycle(r);
}

inline Header* header_of(void* p)
{
    return reinterpret_cast<Header*>(static_cast<char*>(p) - SYSMEM_HEADER_SIZE);
}

inline void*& link_of(void* slot)
{
    return *static_cast<void**>(slot);
}

// Never-used slots of one size class, from a slot to the range's end: kept in the range's first slot.
struct Range {
    Range* next;
    char* end;
};

// Trivially destructible, so it is usable at any time; `state` says whether
// the thread has registered its flush at exit (1) or already ended (2).
struct Cache {
    void* heads[kClasses];   // cached headered blocks (linked through their headers)
    void* slots[kClasses];   // free slab slots given back here (linked through their first word)
    void* fresh[kClasses];   // free slab slots from the pool or spilled (not counted below)
    char* cur[kClasses];     // never-used slab slots: from cur to end
    char* end[kClasses];
    t_ptr_int bytes;         // cached blocks and free slots given back (headers included)
    t_ptr_int blocks;
    t_ptr_int fresh_bytes;   // the fresh and never-used slots' bytes
    // Free slots over the budget, gathered per class and handed to the shared
    // pool a batch at a time (one lock per batch, not per block).
    void* spill_first[kClasses];
    void* spill_last[kClasses];
    t_ptr_int spill_count[kClasses];
    t_ptr_int spill_bytes;
    // the region carved from while `reading` > 0 (ReadRegion): the next
    // block's header at `rcur`, the region's end at `rend`, `rcount` blocks carved
    Region* region;
    char* rcur;
    char* rend;
    t_uint64 rcount;
    // frees of region blocks not yet counted down: `freeing_live` less
    // `freeing_left` blocks of `freeing` (a tree is freed a region at a time,
    // so one count per run, not per block). freeing_live: the region's blocks
    // live when the run began; freeing_left counts down from it with each
    // free, so reaching zero says the run may have freed them all (modulo
    // 2^64: a run may free blocks carved after it began).
    Region* freeing;
    t_uint64 freeing_live;
    t_uint64 freeing_left;
    int reading;
    int state;
};
thread_local Cache t_cache;

// Free slab slots and never-used ranges no thread's cache holds.
struct Pool {
    std::mutex m;
    void* heads[kClasses];
    t_ptr_int counts[kClasses];   // slots in each chain
    Range* ranges[kClasses];
    t_ptr_int range_bytes;
};

Pool& pool()
{
    static Pool* p = new Pool{};   // never destroyed: threads flush into it as they end
    return *p;
}

// Hands a chain of n free slots (first .. last) to the pool.
void pool_put(int k, void* first, void* last, t_ptr_int n)
{
    Pool& pl = pool();
    std::lock_guard<std::mutex> lock(pl.m);
    link_of(last) = pl.heads[k];
    pl.heads[k] = first;
    pl.counts[k] += n;
}

// Marks slot `index` of pg live (taken) or free.
inline void slot_mark(Page* pg, t_uint32 index, unsigned char state)
{
    states_of(pg)[index] = state;
}

inline t_uint32 index_of(Page* pg, const void* p)
{
    return slot_pos(pg, p).index;
}

// Fills the thread's fresh slots of class k: its own spilled slots, the
// pool's, a never-used range, else a new page. Its lists of k are empty.
void refill(Cache& c, int k)
{
    const t_ptr_int stride = stride_of(k);
    if (void* first = c.spill_first[k]) {   // the thread's own spilled slots, no lock needed
        c.fresh[k] = first;
        c.fresh_bytes += c.spill_count[k] * stride;
        c.spill_bytes -= c.spill_count[k] * stride;
        c.spill_first[k] = c.spill_last[k] = nullptr;
        c.spill_count[k] = 0;
        return;
    }
    {
        Pool& pl = pool();
        std::lock_guard<std::mutex> lock(pl.m);
        // the whole chain at once: walking it here would read every slot
        if (void* first = pl.heads[k]) {
            pl.heads[k] = nullptr;
            c.fresh[k] = first;
            c.fresh_bytes += pl.counts[k] * stride;
            pl.counts[k] = 0;
            return;
        }
        if (c.cur[k] == c.end[k]) {
            if (Range* r = pl.ranges[k]) {
                pl.ranges[k] = r->next;
                c.cur[k] = reinterpret_cast<char*>(r);
                c.end[k] = r->end;
                pl.range_bytes -= r->end - reinterpret_cast<char*>(r);
                c.fresh_bytes += r->end - reinterpret_cast<char*>(r);
                return;
            }
        }
    }
    if (c.cur[k] != c.end[k])
        return;
    if (Page* pg = page_new(k)) {
        c.cur[k] = reinterpret_cast<char*>(pg) + pg->first;
        c.end[k] = reinterpret_cast<char*>(pg) + pg->limit;
        c.fresh_bytes += static_cast<t_ptr_int>(pg->limit - pg->first);
    }
}

// Hands the thread's spilled slots of class k to the pool.
void spill_out(Cache& c, int k)
{
    if (!c.spill_first[k])
        return;
    pool_put(k, c.spill_first[k], c.spill_last[k], c.spill_count[k]);
    c.spill_bytes -= c.spill_count[k] * stride_of(k);
    c.spill_first[k] = c.spill_last[k] = nullptr;
    c.spill_count[k] = 0;
}

// Counts down the region of the thread's last frees.
inline void region_settle(Cache& c)
{
    if (Region* r = c.freeing) {
        c.freeing = nullptr;
        const t_uint64 n = c.freeing_live - c.freeing_left;
        c.freeing_live = c.freeing_left = 0;
        region_release(r, n);
    }
}

// The live blocks of r as far as its count and the thread's carving show
// (frees pending here not taken off).
inline t_uint64 region_live(Cache& c, Region* r)
{
    const t_uint64 live = r->live.load(std::memory_order_acquire);
    // while carved from, the count is the bias less every free counted so far
    return r == c.region ? c.rcount - (kRegionBias - live) : live;
}

// Starts counting a run of frees in r (the previous run's count taken off).
inline void region_start_run(Cache& c, Region* r)
{
    region_settle(c);
    c.freeing = r;
    c.freeing_live = c.freeing_left = region_live(c, r);
}

// Once the frees pending in r reach the blocks it had live when the run
// began (checked again against its count: other threads may have freed some
// meanwhile), none of its blocks is live: r is settled at once rather than at
// the thread's next free elsewhere or next read, so a tree freed whole leaves
// no region waiting. The thread's own carving region is started again from
// its beginning instead, so the next read carves over its bytes rather than
// past them. A block cannot be freed twice, so once r's count and the pending
// frees say none is live, no other thread can change r's count.
// Out of line: frees reach it once per emptied region, and the free path stays small.
[[gnu::noinline]] void region_check_empty(Cache& c, Region* r)
{
    if (region_live(c, r) != c.freeing_live - c.freeing_left)
        return;
    if (r != c.region) {
        region_settle(c);   // brings the count to zero: r goes back to the pool
        return;
    }
    c.freeing = nullptr;
    c.freeing_live = c.freeing_left = 0;
    r->live.store(kRegionBias, std::memory_order_relaxed);
    c.rcur = reinterpret_cast<char*>(r) + kRegionFirst;
    c.rcount = 0;
}

// The thread stops carving from its region.
void region_leave(Cache& c)
{
    if (Region* r = c.region) {
        c.region = nullptr;
        c.rcur = c.rend = nullptr;
        const t_uint64 carved = c.rcount;
        c.rcount = 0;
        region_release(r, kRegionBias - carved);
    }
}

// A region to carve from: an empty one from the pool, else a new one. False when memory is out.
bool region_enter(Cache& c)
{
    region_settle(c);   // a region the thread has just emptied can serve at once
    region_leave(c);
    Region* r = nullptr;
    {
        RegionPool& rp = region_pool();
        std::lock_guard<std::mutex> lock(rp.m);
        if ((r = rp.head)) {
            rp.head = r->next;
            --rp.count;
        }
    }
    if (!r) {
        void* mem = std::aligned_alloc(static_cast<size_t>(kRegionBytes), static_cast<size_t>(kRegionBytes));
        if (!mem)
            return false;
        r = ::new (mem) Region{};
        region_pool().made.fetch_add(1, std::memory_order_relaxed);
    }
    r->next = nullptr;
    r->live.store(kRegionBias, std::memory_order_relaxed);
    c.region = r;
    c.rcur = reinterpret_cast<char*>(r) + kRegionFirst;
    c.rend = reinterpret_cast<char*>(r) + kRegionBytes;
    c.rcount = 0;
    return true;
}

// Cuts the next block from the thread's region, which has room for it.
[[gnu::always_inline]] inline void* region_carve(Cache& c, t_ptr_int rounded)
{
    auto* h = reinterpret_cast<Header*>(c.rcur);
    c.rcur += rounded + SYSMEM_HEADER_SIZE;
    ++c.rcount;
    h->size = static_cast<t_uint64>(rounded) | kSlabBit | kRegionBit;
    h->tag = SYSMEM_TAG_LIVE;
    return h + 1;
}

// A block carved from the thread's region (rounded: its size, a multiple of 16), or null.
inline void* region_take(Cache& c, t_ptr_int rounded)
{
    if (c.rend - c.rcur < rounded + SYSMEM_HEADER_SIZE && !region_enter(c))
        return nullptr;
    return region_carve(c, rounded);
}

void flush(Cache& c)
{
    region_settle(c);
    region_leave(c);
    for (int k = 0; k < kClasses; ++k) {
        spill_out(c, k);
        // free slots go to the pool as one chain each (one lock per chain, not per slot)
        for (void** list : {&c.slots[k], &c.fresh[k]}) {
            if (void* first = *list) {
                void* last = first;
                t_ptr_int n = 1;
                while (void* after = link_of(last)) {
                    last = after;
                    ++n;
                }
                pool_put(k, first, last, n);
                *list = nullptr;
            }
        }
        if (c.cur[k] != c.end[k]) {
            auto* r = reinterpret_cast<Range*>(c.cur[k]);
            r->end = c.end[k];
            Pool& pl = pool();
            std::lock_guard<std::mutex> lock(pl.m);
            r->next = pl.ranges[k];
            pl.ranges[k] = r;
            pl.range_bytes += c.end[k] - c.cur[k];
        }
        c.cur[k] = c.end[k] = nullptr;
        void* p = c.heads[k];
        while (p) {
            Header* h = header_of(p);
            void* next = reinterpret_cast<void*>(h->size);
            h->size = static_cast<t_uint64>(k + 1) * 16;
            h->tag = SYSMEM_TAG_LIVE;
            QOR_UNPOISON(p, h->size);
            sysmem_freeptr(p);
            p = next;
        }
        c.heads[k] = nullptr;
    }
    c.bytes = 0;
    c.blocks = 0;
    c.fresh_bytes = 0;
}

struct Flusher {
    ~Flusher()
    {
        flush(t_cache);
        t_cache.state = 2;
    }
};
thread_local Flusher t_flusher;

// Registers the flush at thread exit; false once the thread is ending.
inline bool usable(Cache& c)
{
    if (__builtin_expect(c.state == 1, 1))
        return true;
    if (c.state == 2)
        return false;
    c.state = 1;
    (void)&t_flusher;   // first use constructs it, which registers its destructor
    return true;
}

struct FastClass {
    t_class* c;
    void (*freefn)(void*);
    std::atomic<bool> receives;   // an instance was connected to an outlet
};
constexpr int kMaxClasses = 16;
FastClass s_classes[kMaxClasses];
std::atomic<int> s_class_count{0};

// Registered classes by address (open addressing, linear probing; a slot
// number plus one, 0 for none), so a give finds its class in a probe or two
// instead of comparing against every registered class in turn.
constexpr int kClassIndexSize = 64;   // a power of two, well over kMaxClasses
static_assert(kClassIndexSize >= 2 * kMaxClasses && (kClassIndexSize & (kClassIndexSize - 1)) == 0);
std::atomic<std::int8_t> s_class_index[kClassIndexSize];

inline int class_home(const t_class* c)
{
    const auto a = reinterpret_cast<std::uintptr_t>(c);
    return static_cast<int>((a >> 4) ^ (a >> 10)) & (kClassIndexSize - 1);
}

// The registration slot of c, or -1.
inline int class_slot(const t_class* c)
{
    for (int i = 0, h = class_home(c); i < kClassIndexSize; ++i, h = (h + 1) & (kClassIndexSize - 1)) {
        const int s = s_class_index[h].load(std::memory_order_acquire);
        if (s == 0)
            return -1;
        if (s_classes[s - 1].c == c)
            return s - 1;
    }
    return -1;
}

// Hands out the first headered block of size class k's free list (p, its head).
[[gnu::always_inline]] inline void* pop_cached(Cache& c, int k, t_ptr_int rounded, void* p)
{
    Header* h = header_of(p);
    void* next = reinterpret_cast<void*>(h->size);
    c.heads[k] = next;
    h->size = static_cast<t_uint64>(rounded);
    h->tag = SYSMEM_TAG_LIVE;
    QOR_UNPOISON(p, rounded);
    c.bytes -= rounded + SYSMEM_HEADER_SIZE;
    --c.blocks;
    return p;
}

// Hands out the first free slot of size class k (p, its head).
[[gnu::always_inline]] inline void* pop_slot(Cache& c, int k, t_ptr_int rounded, void* p)
{
    void* next = link_of(p);
    c.slots[k] = next;
    // the counts first: the state byte written below could be any memory to
    // the compiler, which would then read the cache's address again
    c.bytes -= rounded;
    --c.blocks;
    if (next)   // the next take of this size reads its link: start fetching it now
        __builtin_prefetch(next, 1);
    Page* pg = page_of(p);
    slot_mark(pg, index_of(pg, p), kSlotLive);
    return p;
}

// Hands out the first fresh slot of size class k (f, its head).
[[gnu::always_inline]] inline void* pop_fresh_slot(Cache& c, int k, t_ptr_int rounded, void* f)
{
    void* next = link_of(f);
    c.fresh[k] = next;
    if (next)
        __builtin_prefetch(next, 1);
    Page* pg = page_of(f);
    slot_mark(pg, index_of(pg, f), kSlotLive);
    c.fresh_bytes -= rounded;
    return f;
}

// Hands out the next never-used slot of size class k (the range is not empty).
[[gnu::always_inline]] inline void* pop_fresh(Cache& c, int k, t_ptr_int rounded)
{
    char* p = c.cur[k];
    c.cur[k] = p + rounded;
    c.fresh_bytes -= rounded;
    Page* pg = page_of(p);
    slot_mark(pg, index_of(pg, p), kSlotLive);
    return p;
}

// The full take, for what the inline path leaves (the first call on a thread,
// empty lists, a region to enter); kept out of line so that the inline path
// needs no stack frame. With `slabs` false the block is a headered one.
[[gnu::noinline]] void* take_general(t_ptr_int size, bool slabs)
{
    if (size <= 0)
        return nullptr;
    const t_ptr_int rounded = (size + 15) & ~t_ptr_int(15);
    if (rounded > kMaxCachedSize)
        return sysmem_newptr(size);
    Cache& c = t_cache;
    if (kSlabs && c.reading > 0 && c.state == 1 && !qor::sysmem::allocation_failure_pending()) {
        if (void* r = region_take(c, rounded))
            return r;
    }
    const int k = static_cast<int>(rounded / 16) - 1;
    if (usable(c)) {
        if (void* p = c.slots[k]; p && slabs)
            return pop_slot(c, k, rounded, p);
        if (void* p = c.heads[k])
            return pop_cached(c, k, rounded, p);
        // forced allocation failures (tests) reach the memory layer
        if (kSlabs && slabs && !qor::sysmem::allocation_failure_pending()) {
            if (!c.fresh[k] && c.cur[k] == c.end[k])
                refill(c, k);
            if (void* f = c.fresh[k])
                return pop_fresh_slot(c, k, rounded, f);
            if (c.cur[k] != c.end[k])
                return pop_fresh(c, k, rounded);
        }
    }
    return sysmem_newptr(rounded);
}

// Gives back a slab block (p lies in the reserved range).
[[gnu::noinline]] void give_slot(void* p)
{
    Page* pg = nullptr;
    t_uint32 index = 0;
    const bool start = slot_of(p, pg, index);
    if (!start || states_of(pg)[index] != kSlotLive) {
        // a grouped block's head or part, or refused (the memory layer says which)
        qor::sysmem::group_free(p);
        return;
    }
    slot_mark(pg, index, kSlotFree);
    const int k = static_cast<int>(pg->k);
    const t_ptr_int stride = stride_of(k);
    Cache& c = t_cache;
    const bool cache = usable(c);
    if (cache && c.bytes + stride <= kThreadBudget) {
        link_of(p) = c.slots[k];
        c.slots[k] = p;
        c.bytes += stride;
        ++c.blocks;
    } else if (cache) {
        link_of(p) = c.spill_first[k];
        if (!c.spill_first[k])
            c.spill_last[k] = p;
        c.spill_first[k] = p;
        c.spill_bytes += stride;
        if (++c.spill_count[k] >= kSpillBatch)
            spill_out(c, k);
    } else {
        pool_put(k, p, p, 1);
    }
}

[[gnu::noinline]] void give_general(void* p)
{
    if (!p)
        return;
    if (in_arena(p)) {
        give_slot(p);
        return;
    }
    Header* h = header_of(p);
    const t_uint64 word = h->size;
    const t_uint64 size = word & ~kKindBits;
    if ((reinterpret_cast<uintptr_t>(p) & 15) || h->tag != SYSMEM_TAG_LIVE || (size & 15) || size == 0 ||
        size > static_cast<t_uint64>(kMaxCachedSize)) {
        sysmem_freeptr(p);   // refused as a bad block, or an ordinary block freed
        return;
    }
    if (word & kRegionBit) {
        h->tag = 0;   // a second free is refused as a bad block
        Region* r = region_of(p);
        Cache& c = t_cache;
        if (c.state != 1) {   // no cache (yet, or any more) to settle it later
            region_release(r, 1);
            return;
        }
        if (r != c.freeing)
            region_start_run(c, r);
        if (--c.freeing_left == 0)
            region_check_empty(c, r);
        return;
    }
    Cache& c = t_cache;
    const int k = static_cast<int>(size / 16) - 1;
    if (c.bytes + static_cast<t_ptr_int>(size) + SYSMEM_HEADER_SIZE > kThreadBudget || !usable(c)) {
        sysmem_freeptr(p);
        return;
    }
    QOR_POISON(p, size);
    h->size = reinterpret_cast<t_uint64>(c.heads[k]);
    h->tag = kTagCached;
    c.heads[k] = p;
    c.bytes += static_cast<t_ptr_int>(size) + SYSMEM_HEADER_SIZE;
    ++c.blocks;
}

}  // namespace

namespace {

// What take does past its first look (a free slot given back here): kept out
// of line so that the first look needs no stack frame.
[[gnu::noinline]] void* take_rest(t_ptr_int size)
{
    const t_ptr_int rounded = (size + 15) & ~t_ptr_int(15);
    if (size > 0 && rounded <= kMaxCachedSize) {
        Cache& c = t_cache;
        if (c.state == 1) {
            if (c.reading > 0) {
                // carved from the region being read into, while it has room
                if (kSlabs && c.rend - c.rcur >= rounded + SYSMEM_HEADER_SIZE &&
                    !qor::sysmem::allocation_failure_pending())
                    return region_carve(c, rounded);
            } else {
                const int k = static_cast<int>(rounded / 16) - 1;
                if (void* p = c.slots[k])
                    return pop_slot(c, k, rounded, p);
                if (void* p = c.heads[k])
                    return pop_cached(c, k, rounded, p);
                // a slab slot from the pool or never handed out yet (forced failures go the full way)
                if (kSlabs && !qor::sysmem::allocation_failure_pending()) {
                    if (void* f = c.fresh[k])
                        return pop_fresh_slot(c, k, rounded, f);
                    if (c.cur[k] != c.end[k])
                        return pop_fresh(c, k, rounded);
                }
            }
        }
    }
    return take_general(size, true);
}

}  // namespace

void* take(t_ptr_int size)
{
    // most takes find a slot of their size given back on this thread, or room in the region being read into
    const t_ptr_int rounded = (size + 15) & ~t_ptr_int(15);
    if (size > 0 && rounded <= kMaxCachedSize) [[likely]] {
        Cache& c = t_cache;
        if (c.state == 1) [[likely]] {
            if (c.reading <= 0) [[likely]] {
                const int k = static_cast<int>(rounded / 16) - 1;
                if (void* p = c.slots[k]) [[likely]]
                    return pop_slot(c, k, rounded, p);
            } else if (kSlabs && c.rend - c.rcur >= rounded + SYSMEM_HEADER_SIZE &&
                       !qor::sysmem::allocation_failure_pending()) {
                // while reading: carved from the region, which has room
                return region_carve(c, rounded);
            }
        }
    }
    return take_rest(size);
}

void* take_headered(t_ptr_int size)
{
    return take_general(size, false);
}

void give(void* p)
{
    // the pages in use first: they are published after the base
    const std::uintptr_t used = g_arena_used.load(std::memory_order_acquire);
    const std::uintptr_t off = reinterpret_cast<std::uintptr_t>(p) - g_arena_base.load(std::memory_order_relaxed);
    if (off < used) {
        // a live slot's start in a page handed out (the page's head is read
        // only then: the rest of the range may not be mapped)
        Cache& c = t_cache;
        Page* pg = page_of(p);
        const SlotPos s = slot_pos(pg, p);
        if (in_slots(pg, s) && starts_slot(pg, s) && states_of(pg)[s.index] == kSlotLive && c.state == 1 &&
            c.bytes + static_cast<t_ptr_int>(pg->stride) <= kThreadBudget) {
            slot_mark(pg, s.index, kSlotFree);
            const int k = static_cast<int>(pg->k);
            link_of(p) = c.slots[k];
            c.slots[k] = p;
            c.bytes += pg->stride;
            ++c.blocks;
            return;
        }
        give_slot(p);
        return;
    }
    if (off < g_arena_span.load(std::memory_order_relaxed)) {   // in the range, past the pages in use
        give_slot(p);
        return;
    }
    if (p && !(reinterpret_cast<uintptr_t>(p) & 15)) {
        Header* h = header_of(p);
        const t_uint64 word = h->size;
        const t_uint64 size = word & ~kKindBits;
        Cache& c = t_cache;
        if (h->tag == SYSMEM_TAG_LIVE && !(size & 15) && size != 0 && size <= static_cast<t_uint64>(kMaxCachedSize) &&
            c.state == 1) {
            if (word & kRegionBit) {
                // one more free in the run of the region the thread is counting
                if (region_of(p) == c.freeing) {
                    h->tag = 0;   // a second free is refused as a bad block
                    if (--c.freeing_left == 0)
                        region_check_empty(c, c.freeing);
                    return;
                }
            } else if (c.bytes + static_cast<t_ptr_int>(size) + SYSMEM_HEADER_SIZE <= kThreadBudget) {
                const int k = static_cast<int>(size / 16) - 1;
                QOR_POISON(p, size);
                h->size = reinterpret_cast<t_uint64>(c.heads[k]);
                h->tag = kTagCached;
                c.heads[k] = p;
                c.bytes += static_cast<t_ptr_int>(size) + SYSMEM_HEADER_SIZE;
                ++c.blocks;
                return;
            }
        }
    }
    give_general(p);
}

void* take_group(t_ptr_int size)
{
    const t_ptr_int rounded = (size + 15) & ~t_ptr_int(15);
    if (!kSlabs || size <= 0 || rounded > kMaxCachedSize)
        return nullptr;
    Cache& c = t_cache;
    // while reading, the group is carved from the region with the rest of the tree
    if (c.reading > 0 || !usable(c) || qor::sysmem::allocation_failure_pending())
        return nullptr;
    const int k = static_cast<int>(rounded / 16) - 1;
    void* p = nullptr;
    if (void* s = c.slots[k]) {
        p = pop_slot(c, k, rounded, s);
    } else {
        if (!c.fresh[k] && c.cur[k] == c.end[k])
            refill(c, k);
        if (void* f = c.fresh[k])
            p = pop_fresh_slot(c, k, rounded, f);
        else if (c.cur[k] != c.end[k])
            p = pop_fresh(c, k, rounded);
    }
    if (p) {
        Page* pg = page_of(p);
        slot_mark(pg, index_of(pg, p), kSlotGroup);
    }
    return p;
}

bool slot_find(const void* p, char** start, t_ptr_uint* size, bool* group)
{
    if (!in_arena(p) || !in_pages(p))
        return false;
    Page* pg = page_of(p);
    const SlotPos s = slot_pos(pg, p);
    if (!in_slots(pg, s))
        return false;
    const unsigned char state = states_of(pg)[s.index];
    if (state == kSlotFree)
        return false;
    *start = reinterpret_cast<char*>(pg) + pg->first + static_cast<t_uint64>(s.index) * pg->stride;
    *size = pg->stride;
    *group = state == kSlotGroup;
    return true;
}

void give_group(void* start)
{
    Page* pg = nullptr;
    t_uint32 index = 0;
    if (slot_of(start, pg, index) && states_of(pg)[index] == kSlotGroup) {
        slot_mark(pg, index, kSlotLive);
        give(start);
    }
}

t_ptr_uint slab_size(const void* p)
{
    Page* pg = nullptr;
    t_uint32 index = 0;
    return slot_of(p, pg, index) && states_of(pg)[index] == kSlotLive ? pg->stride : 0;
}

bool block_live(void* p)
{
    if (!p)
        return false;
    if (in_arena(p)) {
        Page* pg = nullptr;
        t_uint32 index = 0;
        return slot_of(p, pg, index) && states_of(pg)[index] == kSlotLive;
    }
    return qor::sysmem::live_header(p);
}

t_ptr_int slab_bytes()
{
    return static_cast<t_ptr_int>(g_arena_used.load(std::memory_order_relaxed));
}

void slab_free(void* p)
{
    give(p);
}


void register_class(t_class* c, void (*freefn)(void*))
{
    if (!c || !freefn)
        return;
    const int n = s_class_count.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i)
        if (s_classes[i].c == c)
            return;
    if (n >= kMaxClasses)
        return;
    s_classes[n].c = c;
    s_classes[n].freefn = freefn;
    s_classes[n].receives.store(false, std::memory_order_relaxed);
    int h = class_home(c);
    while (s_class_index[h].load(std::memory_order_relaxed) != 0)
        h = (h + 1) & (kClassIndexSize - 1);
    s_class_index[h].store(static_cast<std::int8_t>(n + 1), std::memory_order_release);
    s_class_count.store(n + 1, std::memory_order_release);
}

t_object* object_take(t_class* c, t_ptr_int extra)
{
    if (!c || !c->c_messlist || extra < 0)
        return nullptr;
    // classes whose instances get a store or box state at creation are made
    // by the object layer itself
    if (c->c_obexoffset > 0 || (c->c_flags & (CLASS_FLAG_BOX | CLASS_FLAG_PARAMETER)))
        return extra ? nullptr : static_cast<t_object*>(object_alloc(c));
    const t_ptr_int head = c->c_shortheader ? 2 * t_ptr_int(sizeof(void*)) : t_ptr_int(sizeof(t_object));
    auto* x = static_cast<t_object*>(take((c->c_size > head ? c->c_size : head) + extra));
    if (!x)
        return nullptr;
    qor::objectlayer::header_init(x, c);
    return x;
}

QOR_CALLS_PLUGIN t_errorcode object_give(void* p)
{
    auto* x = static_cast<t_object*>(p);
    if (!qor::is_object(x))
        return object_free(x);
    if (!x->o_messlist)
        return object_free(x);
    t_class* c = header_class(x);
    const int i = class_slot(c);
    if (i < 0 || c->c_shortheader || c->c_obexoffset != 0 || x->o_inlet || x->o_outlet ||
        s_classes[i].receives.load(std::memory_order_relaxed))
        return object_free(x);
    // No store: nothing is registered, attached or retained, so the object
    // layer would only run the free function and release the block (and
    // forget it as the newest object made, which a box may adopt).
    if (g_qor_newest == x) [[unlikely]]
        g_qor_newest = nullptr;
    s_classes[i].freefn(x);
    x->o_magic = 0;
    give(x);
    return QOR_ERR_NONE;
}

bool class_gives_directly(t_class* c)
{
    const int i = c ? class_slot(c) : -1;
    return i >= 0 && !c->c_shortheader && c->c_obexoffset == 0 &&
           !s_classes[i].receives.load(std::memory_order_relaxed);
}

void class_receives(t_class* c)
{
    // every connection tells: found through the class index, written once
    const int i = c ? class_slot(c) : -1;
    if (i >= 0 && !s_classes[i].receives.load(std::memory_order_relaxed))
        s_classes[i].receives.store(true, std::memory_order_relaxed);
}

t_ptr_int thread_cached_blocks()
{
    return t_cache.blocks;
}

t_ptr_int thread_cached_bytes()
{
    return t_cache.bytes;
}

ReadRegion::ReadRegion()
{
    Cache& c = t_cache;
    region_settle(c);
    if (usable(c))
        ++c.reading;
}

ReadRegion::~ReadRegion()
{
    Cache& c = t_cache;
    if (c.reading > 0)
        --c.reading;
}

t_ptr_int idle_regions()
{
    RegionPool& rp = region_pool();
    std::lock_guard<std::mutex> lock(rp.m);
    return rp.count;
}

t_ptr_int regions_made()
{
    return region_pool().made.load(std::memory_order_relaxed);
}


t_ptr_int idle_bytes()
{
    t_ptr_int n = t_cache.bytes + t_cache.fresh_bytes + t_cache.spill_bytes + (t_cache.rend - t_cache.rcur) +
                  idle_regions() * kRegionBytes;
    Pool& pl = pool();
    std::lock_guard<std::mutex> lock(pl.m);
    for (int k = 0; k < kClasses; ++k)
        n += pl.counts[k] * stride_of(k);
    return n + pl.range_bytes;
}

void thread_flush()
{
    flush(t_cache);
}

}  // namespace qor::blockcache
