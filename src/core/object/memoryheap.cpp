// Small-block heaps behind getbytes16/freebytes16: rounded sizes are served by
// a free-list pop or a bump pointer in a chunk; large ones by sysmem_newptr.
// Any thread: both heaps share g_memheap_critical for free lists and chunks;
// the byte counters are updated atomically outside it. utils_poll (main-thread
// tick) makes the reserve chunk in advance. Chunks are never given back.
#include "core/object/memoryheap.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "core/object/globals.h"
#include "core/sched/critical_region.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_systhread.h"
#include "core/object/sysmem_internal.h"

namespace {

// Guards both heaps together, so a chunk allocation for one also holds up requests on the other.
t_systhread_mutex g_memheap_critical = nullptr;

struct HeapLock : qor::CriticalScope {
    HeapLock() : CriticalScope(&g_memheap_critical) {}
};

// Adds the distance to the next multiple of align, which must be a power of two: for size 20 and
// align 8, -20 & 7 is 4, giving 24.
t_ptr_int round_size(const t_memoryheap* heap, t_ptr_int size)
{
    return size + ((-size) & (heap->align - 1));
}

// The counters are plain fields in the heap record, so atomic_ref makes each update atomic.
// Relaxed order is enough because no other data depends on them.
void count(t_ptr_int& counter, t_ptr_int bytes)
{
    std::atomic_ref<t_ptr_int>(counter).fetch_add(bytes, std::memory_order_relaxed);
}

// Moves forward by 1 to align bytes, even when block is already aligned: with align 16, 0x1008
// gives 0x1010 and 0x1010 gives 0x1020. Callers therefore allocate chunksize + align, which leaves
// a full chunk after the shift.
char* aligned_inside(char* block, t_ptr_int align)
{
    uintptr_t p = reinterpret_cast<uintptr_t>(block) + static_cast<uintptr_t>(align);
    return reinterpret_cast<char*>(p & ~static_cast<uintptr_t>(align - 1));
}

// Makes the reserve chunk when there is none; the caller holds the lock.
void poll_locked(t_memoryheap* heap)
{
    QOR_DEBUG_ASSERT(qor::mutex_held(g_memheap_critical));
    if (heap->reserve)
        return;
    // On failure the reserve stays null, and the next request that finds its free list empty, or
    // the next poll, tries again.
    char* block = sysmem_newptr(heap->chunksize + heap->align);
    if (block)
        heap->reserve = aligned_inside(block, heap->align);
}

// Raises the memory-low flag; answers whether to announce it (posting is left
// until the heap lock is released, since posting may allocate).
bool set_memislow()
{
    __atomic_store_n(&g_qor_memislow, 1, __ATOMIC_RELAXED);
    return g_qor_debug != 0;
}

// Serves a heap-sized request from the free list or the chunks; the caller holds the lock.
void* take_locked(t_memoryheap* heap, t_ptr_int rounded, bool& announce)
{
    QOR_DEBUG_ASSERT(qor::mutex_held(g_memheap_critical));
    // Each list holds a single rounded size, so its first block always fits: 24 bytes with shift 3
    // is list 3.
    void** head = &heap->freelists[rounded >> heap->shift];
    if (*head) {
        void* block = *head;
        *head = *static_cast<void**>(block);
        return block;
    }
    if (!heap->reserve)
        poll_locked(heap);
    // Memory counts as low only when no reserve could be made and this request would end within
    // the last 1024 bytes of the chunk.
    if (!heap->reserve && heap->cur + rounded > heap->lowwater)
        announce = set_memislow();
    if (heap->cur + rounded <= heap->end) {
        char* block = heap->cur;
        heap->cur += rounded;
        return block;
    }
    if (!heap->reserve)
        return nullptr;
    // The reserve becomes the current chunk; the rest of the old one is abandoned.
    char* block = heap->reserve;
    heap->end = block + heap->chunksize;
    heap->lowwater = heap->end - 1024;
    heap->cur = block + rounded;
    heap->reserve = nullptr;
    // Replaces the reserve at once, while the new chunk is still nearly empty, so a failure here
    // leaves many requests' worth of room before memory runs out.
    poll_locked(heap);
    return block;
}

}  // namespace

QOR_BEGIN_C

t_memoryheap* s_util_heap_qor_mem = nullptr;
t_memoryheap* s_util_heap_qor_16mem = nullptr;
t_int16 g_util_heap_init = 0;

t_memoryheap* memoryheap_new(t_ptr_int chunksize, t_ptr_int align, t_ptr_int nclasses, t_ptr_int shift)
{
    // shift must be log2(align), since free lists are indexed by rounded >> shift; align 8 needs
    // shift 3.
    if (chunksize <= 0 || align <= 0 || (align & (align - 1)) || nclasses <= 0 || (t_ptr_int(1) << shift) != align)
        return nullptr;
    HeapLock lock;
    // The byte counters are not assigned below; they start at zero because the record is allocated
    // cleared.
    t_memoryheap* heap = reinterpret_cast<t_memoryheap*>(sysmem_newptrclear(sizeof(t_memoryheap)));
    if (!heap)
        return nullptr;
    heap->base = sysmem_newptr(chunksize + align);
    heap->freelists = reinterpret_cast<void**>(sysmem_newptrclear(nclasses * static_cast<t_ptr_int>(sizeof(void*))));
    if (!heap->base || !heap->freelists) {
        sysmem_freeptr(heap->base);
        sysmem_freeptr(heap->freelists);
        sysmem_freeptr(heap);
        return nullptr;
    }
    heap->cur = aligned_inside(heap->base, align);
    heap->end = heap->cur + chunksize;
    heap->lowwater = heap->end - 1024;
    heap->reserve = nullptr;
    heap->chunksize = chunksize;
    heap->align = align;
    heap->nclasses = nclasses;
    // With align 8 and 2048 classes this is -16383: bit 0 and every bit from 14 up. A rounded size
    // of 16376 shares none of them and uses the last list, 2047; 16384 has bit 14 and counts as
    // large. The test relies on align * nclasses being a power of two.
    heap->largemask = 1 - align * nclasses;
    heap->shift = shift;
    return heap;
}

void* memoryheap_getbytes(t_memoryheap* heap, t_ptr_int size)
{
    if (!heap || size <= 0)
        return nullptr;
    // Rounding a size this close to the maximum could overflow, so it goes straight to
    // sysmem_newptr and is not counted.
    if (size > INTPTR_MAX - heap->align)
        return sysmem_newptr(size);
    t_ptr_int rounded = round_size(heap, size);
    count(heap->gotbytes, rounded);
    if (rounded & heap->largemask)
        return sysmem_newptr(size);

    bool announce = false;
    void* block = nullptr;
    {
        HeapLock lock;
        block = take_locked(heap, rounded, announce);
    }
    if (announce)
        post("setting g_qor_memislow");
    return block;
}

// The size must round to the same value as the one requested, because nothing in the block records
// it. A 20-byte block may be freed as 24, but freed as 40 it would join list 5 and later be handed
// out as 40 bytes, overlapping its neighbour.
void memoryheap_freebytes(t_memoryheap* heap, void* ptr, t_ptr_int size)
{
    if (!heap || !ptr || size <= 0)
        return;
    // Mirrors the test in memoryheap_getbytes, so these sizes stay uncounted on both sides.
    if (size > INTPTR_MAX - heap->align) {
        sysmem_freeptr(ptr);
        return;
    }
    t_ptr_int rounded = round_size(heap, size);
    count(heap->freedbytes, rounded);
    if (rounded & heap->largemask) {
        sysmem_freeptr(ptr);
        return;
    }
    HeapLock lock;
    void** head = &heap->freelists[rounded >> heap->shift];
    *static_cast<void**>(ptr) = *head;
    *head = ptr;
}

void memoryheap_poll(t_memoryheap* heap)
{
    if (!heap)
        return;
    HeapLock lock;
    poll_locked(heap);
}

// Sums the bytes waiting on the free lists, not the unused rest of the chunks. It visits every
// free block under the lock, so allocation on other threads waits meanwhile.
t_ptr_int memoryheap_total(t_memoryheap* heap)
{
    if (!heap)
        return 0;
    HeapLock lock;
    t_ptr_int total = 0;
    for (t_ptr_int c = 0; c < heap->nclasses; c++)
        for (void* block = heap->freelists[c]; block; block = *static_cast<void**>(block))
            total += c << heap->shift;
    return total;
}

void memoryheap_dispose(t_memoryheap* heap)
{
    if (!heap)
        return;
    HeapLock lock;
    sysmem_freeptr(heap->base);
    sysmem_freeptr(heap->freelists);
    sysmem_freeptr(heap);
}

void utils_init(void)
{
    // The flag is set only once both heaps exist, so calls after a success keep the heaps already
    // in use.
    if (!g_util_heap_init) {
        s_util_heap_qor_mem = memoryheap_new(262144, 8, 2048, 3);
        s_util_heap_qor_16mem = memoryheap_new(32768, 16, 512, 4);
        if (s_util_heap_qor_mem && s_util_heap_qor_16mem)
            g_util_heap_init = 1;
    }
    gensym("willfree");
}

void utils_poll(void)
{
    memoryheap_poll(s_util_heap_qor_mem);
    memoryheap_poll(s_util_heap_qor_16mem);
}

void utils_report(void)
{
    auto read = [](t_ptr_int& counter) {
        return static_cast<long>(std::atomic_ref<t_ptr_int>(counter).load(std::memory_order_relaxed));
    };
    if (s_util_heap_qor_mem)
        post("s_util_heap_qor_mem: gb %ld, fb %ld", read(s_util_heap_qor_mem->gotbytes),
             read(s_util_heap_qor_mem->freedbytes));
    if (s_util_heap_qor_16mem)
        post("s_util_heap_qor_16mem: gb %ld, fb %ld", read(s_util_heap_qor_16mem->gotbytes),
             read(s_util_heap_qor_16mem->freedbytes));
}

// Blocks obtained before a reset still count when freed after it, so the freed total can exceed
// the obtained one: get 24 bytes, reset, free them, and the report shows gb 0, fb 24.
void utils_resetcount(void)
{
    for (t_memoryheap* heap : {s_util_heap_qor_mem, s_util_heap_qor_16mem}) {
        if (!heap)
            continue;
        std::atomic_ref<t_ptr_int>(heap->gotbytes).store(0, std::memory_order_relaxed);
        std::atomic_ref<t_ptr_int>(heap->freedbytes).store(0, std::memory_order_relaxed);
    }
}

// The lock is taken separately for each heap, so the sum is not a snapshot of a single moment.
t_ptr_int freelist_total(void)
{
    return memoryheap_total(s_util_heap_qor_mem) + memoryheap_total(s_util_heap_qor_16mem);
}

void utils_free(void)
{
    memoryheap_dispose(s_util_heap_qor_mem);
    memoryheap_dispose(s_util_heap_qor_16mem);
    // With the pointers null, getbytes16 falls back to sysmem_newptr, and the cleared flag lets
    // utils_init build new heaps.
    s_util_heap_qor_mem = nullptr;
    s_util_heap_qor_16mem = nullptr;
    g_util_heap_init = 0;
}

// Before utils_init (or when the heap could not be made) blocks come from sysmem_newptr.
char* getbytes16(t_ptr_int size)
{
    if (!s_util_heap_qor_16mem)
        return size > 0 ? sysmem_newptr(size) : nullptr;
    return static_cast<char*>(memoryheap_getbytes(s_util_heap_qor_16mem, size));
}

void freebytes16(void* ptr, t_ptr_int size)
{
    if (size == 0)
        return;
    if (!s_util_heap_qor_16mem) {
        sysmem_freeptr(ptr);
        return;
    }
    memoryheap_freebytes(s_util_heap_qor_16mem, ptr, size);
}

QOR_END_C
