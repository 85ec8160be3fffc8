// Per-thread cache of small memory-layer blocks and container records.
// Each thread keeps one free list per 16-byte size class, linked through the
// blocks' headers (the size word holds the link, the tag says "cached", so a
// stray sysmem_freeptr of a cached block is refused like any bad pointer). No
// locks: a thread only touches its own lists. A thread's blocks go back to the
// C library when the thread ends; after that its calls bypass the cache.
//
// When a size class runs dry, a thread carves a slab (one allocation of about
// 64 KB) into blocks of that class instead of asking the C library for each
// block: loading a document makes hundreds of thousands of them. Slab blocks
// are ordinary blocks to everyone else (same header and tag, sysmem_freeptr
// accepts them); a bit in their size word marks them, so freeing one brings it
// back here. Slabs are never returned to the C library: blocks a thread cannot
// keep (over its budget, or the thread has ended) go to a shared pool that
// refills every thread before new slabs are carved (a thread over its budget
// hands them over a batch at a time). Builds with the address
// sanitizer allocate every block on its own, so overruns and leaks stay visible.
//
// Reading regions (see blockcache.h): a region starts with a count of its
// live blocks plus a large bias while a thread carves from it; the thread
// counts what it carves and, when it moves on, takes off the bias less that
// count. Every free takes one off, so whoever brings the count to zero (the
// carving thread or the last free, on any thread) hands the region back. A
// thread with a cache takes its frees off a run at a time: it counts the frees
// that fall in one region and takes them off when a free falls in another, when
// it starts reading, and when it flushes or ends (so at most one region per
// thread waits for its count). The price: a block kept long after the rest of
// its tree is freed keeps its whole region from being used again.
#include "core/object/blockcache.h"
#include "core/object/newobject_state.h"
#include "core/object/prelude.h"
#include "core/object/plugin_call.h"
#include "core/object/objectlayer.h"
#include "qor/qor_sysmem.h"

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
namespace {

constexpr t_uint64 kTagCached = 0x43414348;       // 'CACH'
constexpr t_uint64 kTagCachedSlab = 0x43534C42;   // 'CSLB': a cached slab block
constexpr int kClasses = static_cast<int>(kMaxCachedSize / 16);
constexpr t_uint64 kSlabBit = qor::sysmem::kSlabBit;
constexpr t_ptr_int kSlabBytes = 64 << 10;
// Slab blocks over a thread's budget are handed to the pool this many at a time.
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

// Trivially destructible, so it is usable at any time; `state` says whether
// the thread has registered its flush at exit (1) or already ended (2).
struct Cache {
    void* heads[kClasses];
    void* fresh[kClasses];   // slab blocks never handed out yet (not counted below)
    t_ptr_int bytes;
    t_ptr_int blocks;
    t_ptr_int fresh_bytes;   // the fresh blocks' bytes, headers included
    // Slab blocks given back over the budget, gathered per class and handed to
    // the shared pool a batch at a time (one lock per batch, not per block).
    void* spill_first[kClasses];
    void* spill_last[kClasses];
    t_ptr_int spill_count[kClasses];
    t_ptr_int spill_bytes;   // headers included
    // the region carved from while `reading` > 0 (ReadRegion): the next
    // block's header at `rcur`, the region's end at `rend`, `rcount` blocks carved
    Region* region;
    char* rcur;
    char* rend;
    t_uint64 rcount;
    // frees of region blocks not yet counted down: `freed` blocks of `freeing`
    // (a tree is freed a region at a time, so one count per run, not per block)
    Region* freeing;
    t_uint64 freed;
    int reading;
    int state;
};
thread_local Cache t_cache;

// Slab blocks no thread's cache holds, linked as cached slab blocks.
struct Pool {
    std::mutex m;
    void* heads[kClasses];
    t_ptr_int counts[kClasses];   // blocks in each chain
};

constexpr t_ptr_int stride_of(int k)
{
    return static_cast<t_ptr_int>(k + 1) * 16 + SYSMEM_HEADER_SIZE;
}

Pool& pool()
{
    static Pool* p = new Pool{};   // never destroyed: threads flush into it as they end
    return *p;
}

// Hands a chain of n cached slab blocks (first .. last) to the pool.
void pool_put(int k, void* first, void* last, t_ptr_int n)
{
    Pool& pl = pool();
    std::lock_guard<std::mutex> lock(pl.m);
    header_of(last)->size = reinterpret_cast<t_uint64>(pl.heads[k]);
    pl.heads[k] = first;
    pl.counts[k] += n;
}

// Fills the thread's fresh blocks of class k: from the pool, else from a new slab.
void refill(Cache& c, int k, t_ptr_int rounded)
{
    if (void* first = c.spill_first[k]) {   // the thread's own spilled blocks, no lock needed
        c.fresh[k] = first;
        c.fresh_bytes += c.spill_count[k] * stride_of(k);
        c.spill_bytes -= c.spill_count[k] * stride_of(k);
        c.spill_first[k] = c.spill_last[k] = nullptr;
        c.spill_count[k] = 0;
        return;
    }
    {
        Pool& pl = pool();
        std::lock_guard<std::mutex> lock(pl.m);
        // the whole chain at once: walking it here would read every block's header
        if (void* first = pl.heads[k]) {
            pl.heads[k] = nullptr;
            c.fresh[k] = first;
            c.fresh_bytes += pl.counts[k] * stride_of(k);
            pl.counts[k] = 0;
            return;
        }
    }
    const t_ptr_int stride = rounded + SYSMEM_HEADER_SIZE;
    const t_ptr_int count = kSlabBytes / stride > 8 ? kSlabBytes / stride : 8;
    char* slab = static_cast<char*>(std::malloc(static_cast<size_t>(stride * count)));
    if (!slab)
        return;
    void* next = nullptr;
    for (t_ptr_int i = count - 1; i >= 0; --i) {
        auto* h = reinterpret_cast<Header*>(slab + i * stride);
        h->size = reinterpret_cast<t_uint64>(next);
        h->tag = kTagCachedSlab;
        next = h + 1;
    }
    c.fresh[k] = next;
    c.fresh_bytes += count * stride;
}

// Hands the thread's spilled blocks of class k to the pool.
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
        const t_uint64 n = c.freed;
        c.freed = 0;
        region_release(r, n);
    }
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
        if (void* first = c.fresh[k]) {
            void* last = first;
            t_ptr_int n = 1;
            while (void* after = reinterpret_cast<void*>(header_of(last)->size)) {
                last = after;
                ++n;
            }
            pool_put(k, first, last, n);
            c.fresh[k] = nullptr;
        }
        // the list's slab blocks go to the pool as one chain (one lock per size, not per block)
        void* first = nullptr;
        void* last = nullptr;
        t_ptr_int slabs = 0;
        void* p = c.heads[k];
        while (p) {
            Header* h = header_of(p);
            void* next = reinterpret_cast<void*>(h->size);
            if (h->tag == kTagCachedSlab) {
                h->size = reinterpret_cast<t_uint64>(first);
                if (!first)
                    last = p;
                first = p;
                ++slabs;
                p = next;
                continue;
            }
            h->size = static_cast<t_uint64>(k + 1) * 16;
            h->tag = SYSMEM_TAG_LIVE;
            QOR_UNPOISON(p, h->size);
            sysmem_freeptr(p);
            p = next;
        }
        if (first)
            pool_put(k, first, last, slabs);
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

// Hands out the first block of size class k's free list (p, its head).
[[gnu::always_inline]] inline void* pop_cached(Cache& c, int k, t_ptr_int rounded, void* p)
{
    Header* h = header_of(p);
    void* next = reinterpret_cast<void*>(h->size);
    c.heads[k] = next;
    if (next)   // the next take of this size reads its header: start fetching it now
        __builtin_prefetch(header_of(next), 1);
    h->size = static_cast<t_uint64>(rounded) | (h->tag == kTagCachedSlab ? kSlabBit : 0);
    h->tag = SYSMEM_TAG_LIVE;
    QOR_UNPOISON(p, rounded);
    c.bytes -= rounded + SYSMEM_HEADER_SIZE;
    --c.blocks;
    return p;
}

// Hands out the first never-used slab block of size class k (f, its head).
[[gnu::always_inline]] inline void* pop_fresh(Cache& c, int k, t_ptr_int rounded, void* f)
{
    Header* h = header_of(f);
    void* next = reinterpret_cast<void*>(h->size);
    c.fresh[k] = next;
    if (next)
        __builtin_prefetch(header_of(next), 1);
    h->size = static_cast<t_uint64>(rounded) | kSlabBit;
    h->tag = SYSMEM_TAG_LIVE;
    c.fresh_bytes -= rounded + SYSMEM_HEADER_SIZE;
    return f;
}

// The full take and give, for what the inline paths of take and give leave
// (the first call on a thread, an empty list, a region to enter, a block over
// the budget or from elsewhere); kept out of line so that those paths need no
// stack frame.
[[gnu::noinline]] void* take_general(t_ptr_int size)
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
    void* p = c.heads[k];
    if (p && usable(c))
        return pop_cached(c, k, rounded, p);
    // forced allocation failures (tests) reach the memory layer
    if (kSlabs && usable(c) && !qor::sysmem::allocation_failure_pending()) {
        if (!c.fresh[k])
            refill(c, k, rounded);
        if (void* f = c.fresh[k])
            return pop_fresh(c, k, rounded, f);
    }
    return sysmem_newptr(rounded);
}

[[gnu::noinline]] void give_general(void* p)
{
    if (!p)
        return;
    Header* h = header_of(p);
    const t_uint64 word = h->size;
    const bool slab = (word & kSlabBit) != 0;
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
        if (r != c.freeing) {
            region_settle(c);
            c.freeing = r;
        }
        ++c.freed;
        return;
    }
    Cache& c = t_cache;
    const int k = static_cast<int>(size / 16) - 1;
    if (c.bytes + static_cast<t_ptr_int>(size) + SYSMEM_HEADER_SIZE > kThreadBudget || !usable(c)) {
        if (slab && c.state == 1) {
            h->tag = kTagCachedSlab;
            h->size = reinterpret_cast<t_uint64>(c.spill_first[k]);
            if (!c.spill_first[k])
                c.spill_last[k] = p;
            c.spill_first[k] = p;
            c.spill_bytes += stride_of(k);
            if (++c.spill_count[k] >= kSpillBatch)
                spill_out(c, k);
        } else if (slab) {
            h->tag = kTagCachedSlab;
            pool_put(k, p, p, 1);
        } else {
            sysmem_freeptr(p);
        }
        return;
    }
    QOR_POISON(p, size);
    h->size = reinterpret_cast<t_uint64>(c.heads[k]);
    h->tag = slab ? kTagCachedSlab : kTagCached;
    c.heads[k] = p;
    c.bytes += static_cast<t_ptr_int>(size) + SYSMEM_HEADER_SIZE;
    ++c.blocks;
}

}  // namespace

void* take(t_ptr_int size)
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
                if (void* p = c.heads[k])
                    return pop_cached(c, k, rounded, p);
                // a slab block never handed out yet (forced failures go the full way)
                if (void* f = c.fresh[k]; kSlabs && f && !qor::sysmem::allocation_failure_pending())
                    return pop_fresh(c, k, rounded, f);
            }
        }
    }
    return take_general(size);
}

void give(void* p)
{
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
                    ++c.freed;
                    return;
                }
            } else if (c.bytes + static_cast<t_ptr_int>(size) + SYSMEM_HEADER_SIZE <= kThreadBudget) {
                const int k = static_cast<int>(size / 16) - 1;
                QOR_POISON(p, size);
                h->size = reinterpret_cast<t_uint64>(c.heads[k]);
                h->tag = (word & kSlabBit) ? kTagCachedSlab : kTagCached;
                c.heads[k] = p;
                c.bytes += static_cast<t_ptr_int>(size) + SYSMEM_HEADER_SIZE;
                ++c.blocks;
                return;
            }
        }
    }
    give_general(p);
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
    const int n = s_class_count.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i)
        if (s_classes[i].c == c)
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
    return n;
}

void thread_flush()
{
    flush(t_cache);
}

}  // namespace qor::blockcache
