// Memory blocks and handles: the calls the program itself uses and plug-ins do not get.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_types.h"

// Declarations.
QOR_BEGIN_C

// Kernel only (not handed to plug-ins).
QOR_INTERNAL void sysmem_hlock(t_handle h);
QOR_INTERNAL void sysmem_hunlock(t_handle h);
QOR_INTERNAL t_errorcode sysmem_appendtextptrtohand(const char* text, t_handle h);
QOR_INTERNAL t_memoryheap* memoryheap_new(t_ptr_int chunksize, t_ptr_int align, t_ptr_int nclasses, t_ptr_int shift);
QOR_INTERNAL void* memoryheap_getbytes(t_memoryheap* heap, t_ptr_int size);
QOR_INTERNAL void memoryheap_freebytes(t_memoryheap* heap, void* ptr, t_ptr_int size);
QOR_INTERNAL void memoryheap_poll(t_memoryheap* heap);
QOR_INTERNAL t_ptr_int memoryheap_total(t_memoryheap* heap);
QOR_INTERNAL void memoryheap_dispose(t_memoryheap* heap);
// Start-up step (after mess_init): makes both heaps.
QOR_INTERNAL void utils_init(void);
// Main-thread tick: refills the heaps' reserve chunks.
QOR_INTERNAL void utils_poll(void);
QOR_INTERNAL void utils_report(void);
QOR_INTERNAL void utils_resetcount(void);
QOR_INTERNAL t_ptr_int freelist_total(void);
QOR_INTERNAL void utils_free(void);

QOR_END_C

#ifdef __cplusplus
namespace qor::sysmem {

// Tests of out-of-memory paths: the calling thread's next `count` block
// allocations (sysmem_newptr, and so every block, record and container made
// through it) fail. Only builds with debug checks on can fail them: elsewhere
// nothing changes and the answer is false.
bool fail_next_allocations(long count);
// True while failures asked for by fail_next_allocations are still to come.
// Without debug checks it is always false, and inline, so that the block
// cache's quick paths make no call for it (and need no stack frame).
#if QOR_DEBUG_CHECKS
bool allocation_failure_pending();
#else
inline bool allocation_failure_pending()
{
    return false;
}
#endif

// True when p is a live headered block (its header reads as live; never for a
// slab block, which has no header).
bool live_header(void* p);

// Sets the C library's heap to serve allocations up to 16 MB itself and to
// keep up to 32 MB it freed, instead of mapping each allocation past 128 KB
// afresh and handing freed memory past 128 KB back to the system: large
// short-lived tables made over and over (a big dictionary's slot array on
// every rebuild, a long cord's edge table on every frame) then reuse their
// pages instead of faulting them all again. Once per process; any thread.
void keep_large_blocks();

// Set in a headered block's size word when the block was carved from a larger
// allocation the block cache keeps: freeing such a block hands it back to the
// block cache instead of the C library. No real block is that large.
constexpr t_uint64 kSlabBit = t_uint64(1) << 62;
// Set (with kSlabBit) in a block's size word when the block was carved from a
// reading region (see blockcache.h): it goes back to its region, not to a list.
constexpr t_uint64 kRegionBit = t_uint64(1) << 61;
// The bits of a size word that say where a block came from, not how large it is.
constexpr t_uint64 kKindBits = kSlabBit | kRegionBit;

// Grouped blocks: one allocation that holds a head block and up to seven parts,
// each a block of its own to everyone else (sysmem_ptrsize
// answers its size, sysmem_freeptr and object_free take it). Freeing a part
// only marks it gone; the allocation goes back when its head and every part
// are gone, whichever is freed last and on whatever thread. A record made of
// several objects (a dictionary with its list and table) is then one
// allocation, while any of its parts may still be handed to another owner and
// freed there. A head or part freed twice is refused like any bad block.
constexpr int kGroupMaxParts = 7;
// Makes a group: a head of head_size bytes (returned) and `count` parts of
// part_sizes[i] bytes each (their pointers in parts[i]). Null when memory is out.
void* group_new(t_ptr_int head_size, const t_ptr_int* part_sizes, int count, void** parts);
// True when p is the head or a part of a group (live or not).
bool group_member(void* p);
// Frees p, a member of a group held in a slab slot; anything else (a member
// freed already, a pointer that starts no block) is refused with a line on
// the console. The block cache calls it for slab pointers that start no live block.
void group_free(void* p);

}  // namespace qor::sysmem
namespace qor::blockcache {
// Takes back a block carved from a reading region, freed through sysmem_freeptr (its header already checked).
void slab_free(void* p);

}  // namespace qor::sysmem
#endif
