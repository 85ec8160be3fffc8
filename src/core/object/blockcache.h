// Per-thread cache of small memory-layer blocks and container records (kernel only).
//
// The containers (lists, hash tables, dictionaries, strings, atom arrays) make
// and drop many small fixed-size records. Blocks handed out here are ordinary
// memory-layer blocks whose size is rounded up to 16 bytes, so any of them may
// still be freed with sysmem_freeptr or object_free; a block given back is kept
// by the calling thread (up to a byte budget) and handed out again without
// going through the C library's allocator. Blocks may be given back on any thread.
// Most come from slab pages and carry no header of their own (see blockcache.cpp).
//
// Objects made by object_take have the header object_alloc would give them and
// no extension store; object_give frees an object of a registered class
// directly (its free function, then the block back to the cache) when it has no
// store, inlets or outlets, and otherwise falls back to object_free.
#pragma once

#include "qor/qor_types.h"

#include <atomic>
#include <cstdint>

namespace qor::blockcache {

// Largest size (bytes) served from the cache; larger requests go straight to sysmem_newptr.
constexpr t_ptr_int kMaxCachedSize = 512;
// Bytes a thread keeps at most.
constexpr t_ptr_int kThreadBudget = t_ptr_int(32) << 20;

// A live block of at least size bytes (null for size <= 0 or when memory is out).
void* take(t_ptr_int size);
// As take, but never a slab block: the block has the memory layer's header
// (for callers that lay records of their own inside it).
void* take_headered(t_ptr_int size);
// Gives back any live memory-layer block (null is ignored).
void give(void* p);

// Registers a class whose objects object_give may free directly with freefn.
void register_class(t_class* c, void (*freefn)(void*));
// A new instance of c (header set, body untouched), or null. With extra > 0
// the block holds extra bytes after the instance (the caller's own record
// beside it); only classes made here directly can have them (null otherwise).
t_object* object_take(t_class* c, t_ptr_int extra = 0);
// Frees an object (see above). Answers what object_free would.
t_errorcode object_give(void* x);
// True when object_give frees an object of c with no store, inlets or
// outlets directly (its free function, then give), as a caller freeing many
// such objects may then do itself.
bool class_gives_directly(t_class* c);
// From now on object_give frees objects of c through object_free (which cuts
// the cords into them): called when an outlet is connected to one of them.
void class_receives(t_class* c);

// Reading regions. A document reader makes a whole tree of small blocks at
// once and most often frees it whole soon after. While a thread holds a
// ReadRegion, its takes are carved one after another from regions (aligned
// 256 KB allocations) instead of from the free lists: the tree is laid out in
// the order it is read, so making it and walking it to free it touch memory in
// sequence rather than all over the heap. Region blocks are ordinary blocks to
// everyone else (sysmem_ptrsize, sysmem_freeptr, give, from any thread); a
// freed one only counts down its region, which is used again once every block
// carved from it is gone. Empty regions are kept for the next read (fresh
// memory costs a page fault per page) up to kRegionKeepBytes; beyond that they
// go back to the C library.
constexpr t_ptr_int kRegionBytes = t_ptr_int(256) << 10;
constexpr t_ptr_int kRegionKeepBytes = t_ptr_int(192) << 20;
class ReadRegion {
public:
    ReadRegion();
    ~ReadRegion();
    ReadRegion(const ReadRegion&) = delete;
    ReadRegion& operator=(const ReadRegion&) = delete;
};
// Regions nobody uses now, and regions allocated in all (for tests; the
// calling thread's last frees count once it flushes or starts reading).
t_ptr_int idle_regions();
t_ptr_int regions_made();

namespace detail {
// The range slab pages come from (span 0 until it is reserved).
extern std::atomic<std::uintptr_t> g_arena_base;
extern std::atomic<std::uintptr_t> g_arena_span;
}  // namespace detail
// True when p lies in the range slab pages come from (whether or not it is a
// live block): the memory layer then asks slab_size and give, never a header.
inline bool slab_block(const void* p)
{
    // the span first: it is published after the base
    const std::uintptr_t span = detail::g_arena_span.load(std::memory_order_acquire);
    return reinterpret_cast<std::uintptr_t>(p) - detail::g_arena_base.load(std::memory_order_relaxed) < span;
}
// The size of the slab block p (its size class), or 0 when p starts no live
// block (a grouped block's size is the memory layer's to answer).
t_ptr_uint slab_size(const void* p);
// A slab slot of at least size bytes that holds a grouped block (see
// sysmem_internal.h): give and sysmem_freeptr hand its members to the memory
// layer. Null when no slot can be had (too large, while reading, no slabs in
// this build): the memory layer then makes a headered block.
void* take_group(t_ptr_int size);
// The live slab slot p lies in (anywhere in it): its start and size, and
// whether it holds a grouped block. False when p lies in no live slot.
bool slot_find(const void* p, char** start, t_ptr_uint* size, bool* group);
// A grouped block's slot back, once its last member is freed.
void give_group(void* start);
// True when p is a live memory-layer block other than a grouped block's member
// (one sysmem_freeptr would take; for tests).
bool block_live(void* p);
// Bytes of slab pages handed out so far (never returned; what the process
// holds beside the C library's heap).
t_ptr_int slab_bytes();

// Blocks and bytes the calling thread holds (for tests).
t_ptr_int thread_cached_blocks();
t_ptr_int thread_cached_bytes();
// Bytes (headers included) of blocks handed out by the C library or slab
// pages that nobody uses now: the calling thread's cached blocks and free and
// never-used slab slots, and the shared pool. What a process holds (its heap
// and slab_bytes) minus this is what its data holds.
t_ptr_int idle_bytes();
// Frees every block the calling thread holds.
void thread_flush();

}  // namespace qor::blockcache
