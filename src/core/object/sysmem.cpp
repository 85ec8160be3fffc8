// Tagged memory blocks, handles and the older block entry points.
// Any thread: blocks and handles take no lock of their own (the system
// allocator is thread-safe); a handle belongs to one thread at a time.
//
// Block: [size (64-bit)] [tag 'LARG' (64-bit)] [bytes...]; the caller's pointer
// is the bytes, 16-byte aligned. Freeing clears the tag first, so a second free
// of the same block is refused while its memory has not been reused. Small
// blocks from the block cache's slab pages have no header: the cache answers
// their size and takes them back (see blockcache.cpp).
// Handle: a record {data, size, capacity, locked}; the handle is &record->data,
// so *h is the bytes. A locked handle's bytes never move: it resizes only
// within its capacity.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

#include "qor/qor_post.h"
#include "qor/qor_sysmem.h"
#include "core/object/debug_check.h"
#include "core/object/sysmem_internal.h"
#include "core/object/blockcache.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

struct t_sysmem_header {
    t_uint64 size;
    t_uint64 tag;
};
static_assert(sizeof(t_sysmem_header) == SYSMEM_HEADER_SIZE);

struct t_sysmem_handle {
    char* data;   // first field: the handle points here
    t_ptr_uint size;
    t_ptr_uint capacity;
    t_ptr_int locked;
};
static_assert(offsetof(t_sysmem_handle, data) == 0);

// Most a block may hold, so that the header never wraps the size nor reaches
// the bit that marks slab blocks.
constexpr t_ptr_int kMaxBlock = static_cast<t_ptr_int>(qor::sysmem::kRegionBit) - 64;

#if QOR_DEBUG_CHECKS
thread_local long t_fail_next = 0;   // allocations still to fail on this thread

inline bool forced_failure()
{
    if (t_fail_next <= 0) [[likely]]
        return false;
    --t_fail_next;
    return true;
}
#else
constexpr bool forced_failure()
{
    return false;
}
#endif

t_sysmem_header* header_of(void* ptr)
{
    return reinterpret_cast<t_sysmem_header*>(static_cast<char*>(ptr) - SYSMEM_HEADER_SIZE);
}

// True when the 16 bytes before ptr can be read (always outside the address
// sanitizer; under it, freed or foreign memory is refused instead of read).
bool header_readable(void* ptr)
{
#if defined(__SANITIZE_ADDRESS__)
    return __asan_region_is_poisoned(static_cast<char*>(ptr) - SYSMEM_HEADER_SIZE, SYSMEM_HEADER_SIZE) == nullptr;
#else
    (void)ptr;
    return true;
#endif
}

t_sysmem_handle* record_of(t_handle h)
{
    return reinterpret_cast<t_sysmem_handle*>(h);
}

// Gives the record room for at least size bytes; false when memory or the lock refuses.
bool handle_reserve(t_sysmem_handle* r, t_ptr_uint size)
{
    if (size <= r->capacity)
        return true;
    if (r->locked)
        return false;
    t_ptr_uint cap = r->capacity ? r->capacity : 16;
    while (cap < size)
        cap = cap > (SIZE_MAX / 2) ? size : cap * 2;
    char* data = static_cast<char*>(std::realloc(r->data, cap));
    if (!data)
        return false;
    r->data = data;
    r->capacity = cap;
    return true;
}

t_errorcode handle_setsize(t_sysmem_handle* r, t_ptr_uint size)
{
    if (!handle_reserve(r, size))
        return QOR_ERR_OUT_OF_MEM;
    r->size = size;
    return 0;
}

// Grows the handle by bytes; answers the old size through *oldsize.
t_errorcode handle_grow(t_handle h, t_ptr_int bytes, t_ptr_uint* oldsize)
{
    t_sysmem_handle* r = record_of(h);
    *oldsize = r->size;
    if (bytes < 0 || static_cast<t_ptr_uint>(bytes) > SIZE_MAX - r->size)
        return QOR_ERR_OUT_OF_MEM;
    return sysmem_resizehandle(h, static_cast<t_ptr_int>(r->size + bytes));
}

// ---- grouped blocks ----
//
// [allocation header][head][part 1 header][part 1]...[part n header][part n][live word]
// The head's header is the allocation's own, retagged while the group lives:
// its size word answers the head's size (the slab and region bits kept), its tag carries
// the live word's distance from the head. A part's tag carries its index and
// its distance from the head. Tags: kGroupMark in the low 24 bits, the index
// (0 for the head) in the next 8, the distance above. The last part is not
// padded, so the live word often sits where rounding would leave a gap.
//
// A group in a slab slot (most of them) has no allocation header: the slot's
// state says it holds a group, and the slot's last 16 bytes hold the head's
// size and the live word:
// [head][part 1 header][part 1]...[part n header][part n] .. [head size][live word]
constexpr t_uint64 kGroupMark = 0x505247;   // 'GRP'
constexpr t_uint64 kGroupMarkMask = 0xFFFFFF;

inline t_ptr_int round16(t_ptr_int n)
{
    return (n + 15) & ~t_ptr_int(15);
}

inline bool is_group_tag(t_uint64 tag)
{
    return (tag & kGroupMarkMask) == kGroupMark;
}

// Marks a member gone; frees the allocation when it was the last. False when
// the member was already gone (a second free).
bool group_release(void* ptr)
{
    t_sysmem_header* h = header_of(ptr);
    const t_uint64 tag = h->tag;
    const int index = static_cast<int>((tag >> 24) & 0xFF);
    char* head = index ? static_cast<char*>(ptr) - (tag >> 32) : static_cast<char*>(ptr);
    t_sysmem_header* base = header_of(head);
    const t_uint64 live_at = base->tag >> 32;
    auto* live = reinterpret_cast<t_uint64*>(head + live_at);
    const t_uint64 bit = t_uint64(1) << index;
    // a part's tag is cleared first (another thread may free the allocation
    // once the bit is gone): a second free of it is then refused as a bad
    // block. The head keeps its tag (the parts find the live word through
    // it); its bit refuses a second free.
    if (index)
        h->tag = 0;
    const t_uint64 before = std::atomic_ref<t_uint64>(*live).fetch_and(~bit, std::memory_order_acq_rel);
    if (!(before & bit))
        return false;
    if (before != bit)
        return true;
    // the last member: the allocation becomes an ordinary block again
    base->size = static_cast<t_uint64>(round16(static_cast<t_ptr_int>(live_at) + 8)) |
                 (base->size & qor::sysmem::kKindBits);
    base->tag = SYSMEM_TAG_LIVE;
    qor::blockcache::give(head);
    return true;
}

// The index of the member of a slab-held group p starts (0 for the head),
// with the slot's start and size; -1 when p is no live member of one.
int slab_member(void* p, char*& start, t_ptr_uint& size)
{
    bool group = false;
    if (!qor::blockcache::slot_find(p, &start, &size, &group) || !group)
        return -1;
    char* c = static_cast<char*>(p);
    if (c == start)
        return 0;
    // a part: 16-byte aligned, its header after the head's 16 bytes at least,
    // its tag saying so and how far it lies from the head
    if ((reinterpret_cast<uintptr_t>(p) & 15) || c - start < 2 * SYSMEM_HEADER_SIZE)
        return -1;
    const t_uint64 tag = header_of(p)->tag;
    const int index = static_cast<int>((tag >> 24) & 0xFF);
    if (!is_group_tag(tag) || index == 0 || (tag >> 32) != static_cast<t_uint64>(c - start))
        return -1;
    return index;
}

inline t_uint64* slab_trailer(char* start, t_ptr_uint size)
{
    return reinterpret_cast<t_uint64*>(start + size - 16);   // [head size][live word]
}

// As group_release, for a group in a slab slot.
bool slab_group_release(void* ptr, char* start, t_ptr_uint size, int index)
{
    t_uint64* live = slab_trailer(start, size) + 1;
    const t_uint64 bit = t_uint64(1) << index;
    if (index)
        header_of(ptr)->tag = 0;
    const t_uint64 before = std::atomic_ref<t_uint64>(*live).fetch_and(~bit, std::memory_order_acq_rel);
    if (!(before & bit))
        return false;
    if (before == bit)
        qor::blockcache::give_group(start);   // the last member: the slot goes back
    return true;
}

}  // namespace

namespace qor::sysmem {

void* group_new(t_ptr_int head_size, const t_ptr_int* part_sizes, int count, void** parts)
{
    if (head_size <= 0 || count < 0 || count > kGroupMaxParts || (count && (!part_sizes || !parts)))
        return nullptr;
    t_ptr_int total = round16(head_size);
    for (int i = 0; i < count; ++i) {
        if (part_sizes[i] <= 0)
            return nullptr;
        total += SYSMEM_HEADER_SIZE + (i + 1 < count ? round16(part_sizes[i]) : part_sizes[i]);
    }
    const t_ptr_int live_at = (total + 7) & ~t_ptr_int(7);
    const t_uint64 members = (t_uint64(2) << count) - 1;
    // a slab slot of the size class take_group rounds to, its last 16 bytes the trailer
    auto* head = static_cast<char*>(qor::blockcache::take_group(live_at + 16));
    if (head) {
        t_uint64* trailer = slab_trailer(head, static_cast<t_ptr_uint>(round16(live_at + 16)));
        trailer[0] = static_cast<t_uint64>(round16(head_size));
        trailer[1] = members;
    } else {
        head = static_cast<char*>(qor::blockcache::take_headered(live_at + 8));
        if (!head)
            return nullptr;
        t_sysmem_header* base = header_of(head);
        // the size word group_release writes back is what take gave (blocks
        // larger than the cache serves are ordinary ones, freed whatever it says)
        *reinterpret_cast<t_uint64*>(head + live_at) = members;
        base->size = static_cast<t_uint64>(round16(head_size)) | (base->size & kKindBits);
        base->tag = kGroupMark | (static_cast<t_uint64>(live_at) << 32);
    }
    char* at = head + round16(head_size);
    for (int i = 0; i < count; ++i) {
        auto* h = reinterpret_cast<t_sysmem_header*>(at);
        char* part = at + SYSMEM_HEADER_SIZE;
        h->size = static_cast<t_uint64>(part_sizes[i]);
        h->tag = kGroupMark | (static_cast<t_uint64>(i + 1) << 24) | (static_cast<t_uint64>(part - head) << 32);
        parts[i] = part;
        at = part + round16(part_sizes[i]);
    }
    return head;
}

bool group_member(void* p)
{
    if (!p || (reinterpret_cast<uintptr_t>(p) & 15))
        return false;
    if (qor::blockcache::slab_block(p)) {
        char* start = nullptr;
        t_ptr_uint size = 0;
        return slab_member(p, start, size) >= 0;
    }
    return header_readable(p) && is_group_tag(header_of(p)->tag);
}

void group_free(void* p)
{
    char* start = nullptr;
    t_ptr_uint size = 0;
    const int index = slab_member(p, start, size);
    if (index < 0 || !slab_group_release(p, start, size, index))
        cpost("sysmem_freeptr: trying to free bad ptr %p\n", p);
}

bool live_header(void* p)
{
    if (reinterpret_cast<uintptr_t>(p) & 15)
        return false;
    return header_readable(p) && header_of(p)->tag == SYSMEM_TAG_LIVE;
}

void keep_large_blocks()
{
    static const bool done = [] {
        mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
        return true;
    }();
    (void)done;
}

}  // namespace qor::sysmem

QOR_BEGIN_C

// ---- blocks ----

t_ptr sysmem_newptr(t_ptr_int size)
{
    if (size == 0)
        return nullptr;
    void* raw = nullptr;
    if (size > 0 && size <= kMaxBlock && !forced_failure())
        raw = std::malloc(static_cast<size_t>(size) + SYSMEM_HEADER_SIZE);
    if (!raw) {
        cpost("sysmem_newptr: unable to allocate block of size %lld!\n", static_cast<long long>(size));
        return nullptr;
    }
    t_sysmem_header* hdr = static_cast<t_sysmem_header*>(raw);
    hdr->size = static_cast<t_uint64>(size);
    hdr->tag = SYSMEM_TAG_LIVE;
    return reinterpret_cast<t_ptr>(hdr + 1);
}

t_ptr sysmem_newptrclear(t_ptr_int size)
{
    t_ptr p = sysmem_newptr(size);
    if (p)
        std::memset(p, 0, static_cast<size_t>(size));
    return p;
}

t_ptr_uint sysmem_ptrsize(void* ptr)
{
    if (!ptr)
        return 0;
    if (qor::blockcache::slab_block(ptr)) {
        if (t_ptr_uint n = qor::blockcache::slab_size(ptr))
            return n;
        // a member of a group held in a slab slot, or no block (0)
        char* start = nullptr;
        t_ptr_uint size = 0;
        const int index = slab_member(ptr, start, size);
        if (index < 0)
            return 0;
        return index == 0 ? slab_trailer(start, size)[0] : header_of(ptr)->size;
    }
    return header_of(ptr)->size & ~qor::sysmem::kKindBits;
}

void sysmem_freeptr(void* ptr)
{
    if (!ptr)
        return;
    if (qor::blockcache::slab_block(ptr)) {
        qor::blockcache::give(ptr);   // hands group members back here, refuses what is no block
        return;
    }
    // (a slab block was handed on above: what lies before ptr is its header, if any)
    if (!(reinterpret_cast<uintptr_t>(ptr) & 15) && header_readable(ptr) && is_group_tag(header_of(ptr)->tag)) {
        if (!group_release(ptr))
            cpost("sysmem_freeptr: trying to free bad ptr %p\n", ptr);
        return;
    }
    if (!qor::sysmem::live_header(ptr)) {
        cpost("sysmem_freeptr: trying to free bad ptr %p\n", ptr);
        return;
    }
    t_sysmem_header* hdr = header_of(ptr);
    if (hdr->size & qor::sysmem::kSlabBit) {
        qor::blockcache::slab_free(ptr);   // carved from a reading region: back to the block cache
        return;
    }
    hdr->tag = 0;
    std::free(hdr);
}

t_ptr sysmem_resizeptr(void* ptr, t_ptr_int newsize)
{
    if (newsize == 0) {
        sysmem_freeptr(ptr);
        return nullptr;
    }
    t_ptr fresh = sysmem_newptr(newsize);
    if (!fresh)
        return nullptr;   // the old block stays as it was
    if (ptr) {
        t_ptr_uint oldsize = sysmem_ptrsize(ptr);
        std::memcpy(fresh, ptr, oldsize < static_cast<t_ptr_uint>(newsize) ? oldsize : static_cast<size_t>(newsize));
        sysmem_freeptr(ptr);
    }
    return fresh;
}

t_ptr sysmem_resizeptrclear(void* ptr, t_ptr_int newsize)
{
    t_ptr_uint oldsize = ptr ? sysmem_ptrsize(ptr) : 0;
    t_ptr fresh = sysmem_resizeptr(ptr, newsize);
    if (fresh && static_cast<t_ptr_uint>(newsize) > oldsize)
        std::memset(fresh + oldsize, 0, static_cast<size_t>(newsize) - oldsize);
    return fresh;
}

void* sysmem_copyptr(const void* src, void* dst, t_ptr_int bytes)
{
    if (src && dst && bytes > 0)
        std::memmove(dst, src, static_cast<size_t>(bytes));
    return dst;
}

// ---- handles ----

t_handle sysmem_newhandle(t_ptr_int size)
{
    t_sysmem_handle* r = nullptr;
    if (size >= 0) {
        r = static_cast<t_sysmem_handle*>(std::calloc(1, sizeof(t_sysmem_handle)));
        if (r && handle_setsize(r, static_cast<t_ptr_uint>(size)) != 0) {
            std::free(r);
            r = nullptr;
        }
    }
    long long actual = r ? static_cast<long long>(r->size) : 0;
    if (actual != size)
        cpost("sysmem_newhandle: allocsize %lld is not equal to requested size %lld\n", actual,
              static_cast<long long>(size));
    return r ? &r->data : nullptr;
}

t_handle sysmem_newhandleclear(t_ptr_int size)
{
    t_handle h = sysmem_newhandle(size);
    if (h && size > 0)
        std::memset(*h, 0, static_cast<size_t>(size));
    return h;
}

t_ptr_int sysmem_handlesize(t_handle h)
{
    return h ? static_cast<t_ptr_int>(record_of(h)->size) : 0;
}

t_errorcode sysmem_resizehandle(t_handle h, t_ptr_int newsize)
{
    if (!h || newsize < 0)
        return QOR_ERR_INVALID_PTR;
    t_sysmem_handle* r = record_of(h);
    t_errorcode err = handle_setsize(r, static_cast<t_ptr_uint>(newsize));
    if (static_cast<t_ptr_int>(r->size) != newsize)
        cpost("sysmem_resizehandle: allocsize %lld is not equal to requested size %lld\n",
              static_cast<long long>(r->size), static_cast<long long>(newsize));
    return err;
}

void sysmem_freehandle(t_handle h)
{
    if (!h)
        return;
    t_sysmem_handle* r = record_of(h);
    std::free(r->data);
    std::free(r);
}

void sysmem_hlock(t_handle h)
{
    if (h)
        record_of(h)->locked = 1;
}

void sysmem_hunlock(t_handle h)
{
    if (h)
        record_of(h)->locked = 0;
}

t_ptr_int sysmem_lockhandle(t_handle h, t_ptr_int lock)
{
    if (!h)
        return 0;
    t_sysmem_handle* r = record_of(h);
    t_ptr_int previous = r->locked ? 128 : 0;
    r->locked = lock ? 1 : 0;
    return previous;
}

t_errorcode sysmem_nullterminatehandle(t_handle h)
{
    if (!h)
        return QOR_ERR_GENERIC;
    t_sysmem_handle* r = record_of(h);
    if (r->size == 0 || r->data[r->size - 1] != 0) {
        t_ptr_uint oldsize = 0;
        t_errorcode err = handle_grow(h, 1, &oldsize);
        if (err)
            return err;
        r->data[oldsize] = 0;
    }
    return 0;
}

t_errorcode sysmem_appendtextptrtohand(const char* text, t_handle h)
{
    if (!text || !h)
        return QOR_ERR_GENERIC;
    t_sysmem_handle* r = record_of(h);
    size_t len = std::strlen(text) + 1;
    t_ptr_uint at = r->size;
    if (at > 0 && r->data[at - 1] == 0)
        at--;   // overwrite the old terminator: one terminated string
    t_errorcode err = sysmem_resizehandle(h, static_cast<t_ptr_int>(at + len));
    if (err)
        return err;
    std::memcpy(r->data + at, text, len);
    return 0;
}

// Grows the handle by bytes and copies src to its end, or to its start
// (moving the old contents up).
static t_errorcode handle_add(void* src, t_handle h, t_ptr_int bytes, bool at_start)
{
    if (!src || !h || bytes <= 0)
        return QOR_ERR_GENERIC;
    t_ptr_uint oldsize = 0;
    t_errorcode err = handle_grow(h, bytes, &oldsize);
    if (err)
        return err;
    t_ptr_int was = sysmem_lockhandle(h, 1);
    if (at_start) {
        std::memmove(*h + bytes, *h, oldsize);
        std::memcpy(*h, src, static_cast<size_t>(bytes));
    } else {
        std::memcpy(*h + oldsize, src, static_cast<size_t>(bytes));
    }
    sysmem_lockhandle(h, was);
    return 0;
}

t_errorcode sysmem_ptrandhand(void* src, t_handle h, t_ptr_int bytes)
{
    return handle_add(src, h, bytes, false);
}

t_errorcode sysmem_ptrbeforehand(void* src, t_handle h, t_ptr_int bytes)
{
    return handle_add(src, h, bytes, true);
}

// ---- older entry points ----

t_handle newhandle(t_ptr_int size)
{
    return sysmem_newhandle(size);
}

t_errorcode growhandle(t_handle h, t_ptr_int size)
{
    return sysmem_resizehandle(h, size) ? -1 : 0;
}

void disposhandle(t_handle h)
{
    sysmem_freehandle(h);
}

char* getbytes(t_ptr_int size)
{
    return sysmem_newptr(size);
}

void freebytes(void* ptr, t_ptr_int size)
{
    sysmem_freeptr(ptr);
}

QOR_END_C

#if QOR_DEBUG_CHECKS
bool qor::sysmem::allocation_failure_pending()
{
    return t_fail_next > 0;
}
#endif

bool qor::sysmem::fail_next_allocations(long count)
{
#if QOR_DEBUG_CHECKS
    t_fail_next = count;
    return true;
#else
    (void)count;
    return false;
#endif
}
