// Per-object extension stores: a 3-slot hash table of values keyed by symbol
// with an info record (registry state, reference count, cached keys) in the
// table's spare word. The store pointer lives at the class's positive offset,
// or, for full-header classes without one, in the store slot of the record at
// the head of the object's inlet list (a carrier is put there when the object
// has no inlet). Any thread; the store has no lock of its own (its table's
// buckets lock themselves); each flag change is one atomic step.
//
// Stores kept in the record: a class registered with obex_keep_in_record (a
// box record) gets no store when an instance is made. Until something needs
// one, a state byte in the record keeps what its construction stores (the
// "#B" it is, its self-notification and deferred-attribute flags) and "#P" is
// the record's patcher field. Lookups of those keys, and the flags, answer
// from the record; anything else (object_obex_get, a store of another key,
// registration, a reference) makes the store from it first, so every reader
// sees the store it would have seen. A loaded box thus carries no store.
//
// Box objects' links: an object of a box class (store hidden at the head of
// its inlets) made inside a box gets its "#P" and "#B" in a table beside it
// (obex_links_keep) instead of a store; it answers those two keys from there,
// and its store is made from the entry, which goes, when anything else needs one.
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <cstdio>
#include <cstring>

#include "core/object/prelude.h"
#include "core/object/blockcache.h"
#include "core/object/count16.h"
#include "core/object/globals.h"
#include "core/object/class_methods.h"
#include "core/object/internal_linkage.h"
#include "core/values/linklist_nolock.h"
#include "core/values/hashtab_internal.h"
#include "core/object/objectlayer.h"
#include "core/object/registry_internal.h"
#include "core/object/ptrmap.h"
#include "core/object/attr_internal.h"
#include "qor/qor_inletoutlet.h"
#include "qor/qor_post.h"
#include "qor/qor_registry.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

using namespace qor::containers;

namespace {

struct Keys {
    t_symbol* attributes;
    t_symbol* patcher;   // "#P"
    t_symbol* box;       // "#B"
    t_symbol* time;
    t_symbol* scheduler;   // "#S"
    t_symbol* dumpout;
    t_symbol* methods;
    t_symbol* sticky_method;
    t_symbol* all;
    t_symbol* empty;
};

const Keys& keys()
{
    static const Keys k = {QOR_CSYM(attributes), QOR_CSYM(hash_P),      QOR_CSYM(hash_B),
                           QOR_CSYM(time),       gensym("#S"),      QOR_CSYM(dumpout),
                           QOR_CSYM(methods),    QOR_CSYM(sticky_method), QOR_CSYM(all),
                           QOR_CSYM(empty)};
    return k;
}

enum class Where { None, Offset, Hidden };

// The class of a live object (read from its header here: this runs on every
// store access).
inline t_class* class_of(void* x)
{
    auto* o = static_cast<t_object*>(x);
    return o->o_messlist ? qor::header_class(o) : nullptr;
}

Where where_of(void* x, t_ptr_int* offset)
{
    t_class* c = class_of(x);
    if (!c)
        return Where::None;
    const t_ptr_int off = c->c_obexoffset;
    if (off < 0)
        return Where::None;
    if (off > 0) {
        *offset = off;
        return Where::Offset;
    }
    return c->c_shortheader ? Where::None : Where::Hidden;
}

t_obex** offset_slot(void* x, t_ptr_int offset)
{
    return reinterpret_cast<t_obex**>(static_cast<char*>(x) + offset);
}

// The cached field of one of the five cached keys, or null for any other key.
t_object** cached_field(t_obex_info* info, t_symbol* key)
{
    const Keys& k = keys();
    if (key == k.attributes)
        return reinterpret_cast<t_object**>(&info->attributes);
    if (key == k.patcher)
        return &info->patcher;
    if (key == k.box)
        return &info->box;
    if (key == k.time)
        return &info->time;
    if (key == k.scheduler)
        return &info->scheduler;
    return nullptr;
}

bool table_excluded(t_symbol* key)
{
    const Keys& k = keys();
    return key == k.patcher || key == k.box || key == k.scheduler;
}

// Classes whose instances keep their store in the record until it is needed:
// an open-addressing table keyed by class, written under a lock (class set-up)
// and read without one (a slot's class is published after its offsets).
struct KeptClass {
    std::atomic<t_class*> c;
    t_ptr_int state_at;     // the state byte
    t_ptr_int patcher_at;   // the patcher pointer that answers "#P"
};
constexpr int kKeptSlots = 1024;   // a power of two; a class past half of it keeps its stores the ordinary way
KeptClass s_kept[kKeptSlots];
std::atomic<int> s_kept_count{0};

inline int kept_home(const t_class* c)
{
    return static_cast<int>((reinterpret_cast<std::uintptr_t>(c) >> 4) * 0x9E3779B97F4A7C15ull >> 54) &
           (kKeptSlots - 1);
}

const KeptClass* kept_class(t_class* c)
{
    if (s_kept_count.load(std::memory_order_relaxed) == 0)
        return nullptr;
    for (int i = kept_home(c);; i = (i + 1) & (kKeptSlots - 1)) {
        t_class* here = s_kept[i].c.load(std::memory_order_acquire);
        if (here == c)
            return &s_kept[i];
        if (!here)
            return nullptr;
    }
}

// Bits of the state byte.
enum : unsigned char {
    KEPT_AUTOSTIMULATE = 0x1,
    KEPT_DEFERREDATTR = 0x2,
    KEPT_BOX = 0x4,    // "#B" is the object itself
    KEPT_DONE = 0x8,   // the store was made (the slot tells whether it is still there)
};

std::atomic_ref<unsigned char> state_of(void* x, const KeptClass* k)
{
    return std::atomic_ref<unsigned char>(*(static_cast<unsigned char*>(x) + k->state_at));
}

t_object* kept_patcher(void* x, const KeptClass* k)
{
    t_object* p = nullptr;
    std::memcpy(&p, static_cast<char*>(x) + k->patcher_at, sizeof p);
    return p;
}

std::atomic_ref<t_obex*> slot_ref(void* x, t_ptr_int offset)
{
    return std::atomic_ref<t_obex*>(*offset_slot(x, offset));
}

// The store x has made now, never making one: null when it has none (kept in
// its record or links, or none at all) and when its class has no place for one.
t_obex* store_made(void* x)
{
    if (!qor::is_object(x))
        return nullptr;
    t_class* c = class_of(x);
    if (!c)
        return nullptr;
    const t_ptr_int off = c->c_obexoffset;
    if (off > 0)
        return slot_ref(x, off).load(std::memory_order_acquire);
    if (off == 0 && !c->c_shortheader)
        return object_obex_get_sneaky(x);
    return nullptr;
}

// The class entry when x keeps its store in its record and has none made yet.
const KeptClass* kept_pending(void* x)
{
    if (s_kept_count.load(std::memory_order_relaxed) == 0 || !qor::is_object(x))
        return nullptr;
    t_class* c = class_of(x);
    if (!c || c->c_obexoffset <= 0 || slot_ref(x, c->c_obexoffset).load(std::memory_order_acquire))
        return nullptr;
    const KeptClass* k = kept_class(c);
    if (!k)
        return nullptr;
    return (state_of(x, k).load(std::memory_order_acquire) & KEPT_DONE) ? nullptr : k;
}

// What store_made and then kept_pending answer, read with one look at the
// header and the class: the store x has made, else the class entry when x
// keeps its store in its record and has none made yet, else neither. A store
// made meanwhile on another thread may leave both null, as the two calls did.
struct StoreOrKept {
    t_obex* made = nullptr;
    const KeptClass* kept = nullptr;
};

StoreOrKept store_or_kept(void* x)
{
    if (!qor::is_object(x))
        return {};
    t_class* c = class_of(x);
    if (!c)
        return {};
    const t_ptr_int off = c->c_obexoffset;
    if (off > 0) {
        if (t_obex* o = slot_ref(x, off).load(std::memory_order_acquire))
            return {o, nullptr};
        if (s_kept_count.load(std::memory_order_relaxed) == 0)
            return {};
        const KeptClass* k = kept_class(c);
        if (!k || (state_of(x, k).load(std::memory_order_acquire) & KEPT_DONE))
            return {};
        return {nullptr, k};
    }
    if (off == 0 && !c->c_shortheader)
        return {object_obex_get_sneaky(x), nullptr};
    return {};
}

// Makes the store's info record say what the state byte's `bits` say in `state`.
// Atomic: the thread that made the store and one changing the byte meanwhile
// may both bring it up to date.
void kept_apply(t_obex_info* info, void* x, unsigned char bits, unsigned char state)
{
    std::atomic_ref<t_atom_long> flags(info->flags);
    const auto flag = [&](unsigned char bit, t_atom_long f) {
        if (!(bits & bit))
            return;
        if (state & bit)
            flags.fetch_or(f, std::memory_order_relaxed);
        else
            flags.fetch_and(~f, std::memory_order_relaxed);
    };
    flag(KEPT_AUTOSTIMULATE, OBEX_FLAG_AUTOSTIMULATE);
    flag(KEPT_DEFERREDATTR, OBEX_FLAG_DEFERREDATTR);
    if (bits & KEPT_BOX)
        std::atomic_ref<t_object*>(info->box).store((state & KEPT_BOX) ? static_cast<t_object*>(x) : nullptr,
                                                    std::memory_order_relaxed);
}

constexpr unsigned char kKeptBits = KEPT_AUTOSTIMULATE | KEPT_DEFERREDATTR | KEPT_BOX;

// Makes the store a record kept until now and installs it; the store (made
// here or by another thread meanwhile), or null when memory is out.
t_obex* kept_make(void* x, const KeptClass* k)
{
    const t_ptr_int offset = class_of(x)->c_obexoffset;
    const unsigned char state = state_of(x, k).load(std::memory_order_acquire);
    t_obex* o = obex_new();
    if (!o)
        return nullptr;
    t_obex_info* info = obex_info_get(o);
    kept_apply(info, x, kKeptBits, state);
    info->patcher = kept_patcher(x, k);
    t_obex* expected = nullptr;
    if (!slot_ref(x, offset).compare_exchange_strong(expected, o, std::memory_order_acq_rel)) {
        obex_free(o);
        return expected;
    }
    // a bit changed on another thread after the byte was read above
    const unsigned char now = state_of(x, k).fetch_or(KEPT_DONE, std::memory_order_acq_rel);
    if (const unsigned char changed = (now ^ state) & kKeptBits)
        kept_apply(info, x, changed, now);
    return o;
}

// Sets or clears state bits of a record whose store is not made yet; false
// when the store exists (the caller uses it instead).
bool kept_set(void* x, unsigned char bits, long onoff)
{
    const KeptClass* k = kept_pending(x);
    if (!k)
        return false;
    const unsigned char now = onoff ? state_of(x, k).fetch_or(bits, std::memory_order_acq_rel) | bits
                                    : state_of(x, k).fetch_and(static_cast<unsigned char>(~bits),
                                                               std::memory_order_acq_rel) & ~bits;
    // a store made meanwhile on another thread may have read the byte before this change
    t_obex* made = slot_ref(x, class_of(x)->c_obexoffset).load(std::memory_order_acquire);
    if (t_obex_info* info = made ? obex_info_get(made) : nullptr)
        kept_apply(info, x, bits, static_cast<unsigned char>(now));
    return true;
}

// --- box objects' links ---

struct Links {
    t_object* patcher;
    t_object* box;
};
struct LinkTable {
    std::shared_mutex lock;
    qor::PtrMap<Links> map;   // a loaded patcher holds one entry per box object
};
LinkTable& links()
{
    static LinkTable* t = new LinkTable;   // used until the last object goes
    return *t;
}
std::atomic<t_ptr_int> s_links{0};   // entries in the table: none, no lock taken
std::atomic<t_atom_long> s_made{0};   // stores made since start-up

// True when x may have an entry: an object of a box class whose store would
// be hidden, with none made.
bool links_candidate(void* x)
{
    if (s_links.load(std::memory_order_acquire) == 0 || !qor::is_object(x))
        return false;
    t_class* c = class_of(x);
    return c && (c->c_flags & CLASS_FLAG_BOX) && c->c_obexoffset == 0 && !c->c_shortheader &&
           !object_obex_get_sneaky(x);
}

// x's entry copied into *out; false when it has none.
bool links_find(void* x, Links* out)
{
    if (!links_candidate(x))
        return false;
    LinkTable& t = links();
    std::shared_lock<std::shared_mutex> hold(t.lock);
    const Links* it = t.map.find(x);
    if (!it)
        return false;
    *out = *it;
    return true;
}

// Makes x's store from its entry (which goes); the store, else whatever x has.
t_obex* links_make(void* x)
{
    LinkTable& t = links();
    std::unique_lock<std::shared_mutex> hold(t.lock);
    const Links* it = t.map.find(x);
    if (!it)
        return object_obex_get_sneaky(x);   // made meanwhile, or none
    t_obex* o = obex_new();
    if (!o)
        return nullptr;
    t_obex_info* info = obex_info_get(o);
    info->patcher = it->patcher;
    info->box = it->box;
    if (object_obex_set_sneaky(x, o) != 0) {
        obex_free(o);
        return object_obex_get_sneaky(x);
    }
    t.map.erase(x);
    s_links.fetch_sub(1, std::memory_order_release);
    return o;
}

// Forgets x's entry, if any; true when it had one.
bool links_drop(void* x)
{
    if (s_links.load(std::memory_order_acquire) == 0)
        return false;
    LinkTable& t = links();
    std::unique_lock<std::shared_mutex> hold(t.lock);
    if (!t.map.erase(x))
        return false;
    s_links.fetch_sub(1, std::memory_order_release);
    return true;
}

t_errorcode set_flag(void* x, t_atom_long bit, long onoff, bool make)
{
    if (bit == OBEX_FLAG_AUTOSTIMULATE && kept_set(x, KEPT_AUTOSTIMULATE, onoff))
        return 0;
    t_obex* o = make ? object_obex_enforce(x) : object_obex_get(x);
    t_obex_info* info = o ? obex_info_get(o) : nullptr;
    if (!info)
        return QOR_ERR_GENERIC;
    // one atomic step: threads setting other bits at once (a clock marking its
    // owner, a client attaching) never undo each other's
    std::atomic_ref<t_atom_long> flags(info->flags);
    if (onoff)
        flags.fetch_or(bit, std::memory_order_acq_rel);
    else
        flags.fetch_and(~bit, std::memory_order_acq_rel);
    return 0;
}

t_hashtab* sticky_table(void* x, t_symbol* kind)
{
    t_object* table = nullptr;
    object_obex_lookup(x, kind, &table);
    return reinterpret_cast<t_hashtab*>(table);
}

// Stores val under key in the store o (the keys it caches in its info record too).
t_errorcode store_in(t_obex* o, t_symbol* key, t_object* val, long flags)
{
    t_errorcode err = 0;
    if (!table_excluded(key))
        err = hashtab_storeflags(o, key, val, flags);
    if (t_obex_info* info = obex_info_get(o))
        if (t_object** field = cached_field(info, key))
            *field = val;
    return err;
}

// What x's store o holds under key.
t_errorcode lookup_in_store(void* x, t_obex* o, t_symbol* key, t_object** val)
{
    if (t_obex_info* info = obex_info_get(o)) {
        if (key == keys().attributes && (info->flags & OBEX_FLAG_DEFERREDATTR))
            object_attr_makedeferred(x);   // the table is asked for: it is complete
        if (t_object** field = cached_field(info, key)) {
            *val = *field;
            return 0;
        }
    }
    return hashtab_lookup(o, key, val);
}

}  // namespace

extern "C" {

// --- the store -------------------------------------------------------------------

// The info record as the store's block holds it: the public record, then the
// registry's words.
struct StoreInfo {
    t_obex_info info;
    void* clients_copy;
    t_int32 registration_holds;
    t_int32 listened;   // see obex_info_listened_slot
};
static_assert(offsetof(StoreInfo, info) == 0, "a store's info record starts its block");

QOR_INTERNAL t_obex* obex_new(void)
{
    s_made.fetch_add(1, std::memory_order_relaxed);
    // every object with a store has one: the info record shares the table's block
    void* beside = nullptr;
    t_obex* x = hashtab_new_beside(3, sizeof(StoreInfo), &beside);
    if (!x)
        return nullptr;
    auto* info = static_cast<t_obex_info*>(beside);
    std::memset(beside, 0, sizeof(StoreInfo));
    info->notifyfn = OBEX_NOTIFYFN_UNKNOWN;
    info->refcount = 1;
    x->reserved = info;
    return x;
}

QOR_INTERNAL t_obex_info* obex_info_get(t_obex* x)
{
    return x ? static_cast<t_obex_info*>(x->reserved) : nullptr;
}

QOR_INTERNAL void** obex_info_clients_slot(t_obex_info* info)
{
    return info ? &reinterpret_cast<StoreInfo*>(info)->clients_copy : nullptr;
}

QOR_INTERNAL t_int32* obex_info_holds_slot(t_obex_info* info)
{
    return info ? &reinterpret_cast<StoreInfo*>(info)->registration_holds : nullptr;
}

QOR_INTERNAL t_int32* obex_info_listened_slot(t_obex_info* info)
{
    return info ? &reinterpret_cast<StoreInfo*>(info)->listened : nullptr;
}

QOR_INTERNAL void obex_free(t_obex* x)
{
    if (!x)
        return;
    if (t_obex_info* info = obex_info_get(x))
        registry_store_freed(info);
    // a store that never held an entry (a box's, made to register it) has
    // nothing to let go: its block goes straight back, the info record with it
    if (qor::containers::table_give_unfilled(x))
        return;
    const Keys& k = keys();
    // the outlet, patcher and box stored here are only referenced, never freed with the store
    t_symbol* const kept[] = {k.dumpout, k.patcher, k.box};
    hashtab_letgo_before_free(x, kept, 3);
    x->reserved = nullptr;   // the info record goes with the table's block
    // a store's table has no store of its own as a rule: freed straight back
    // to the block cache (object_give falls back to object_free otherwise)
    qor::blockcache::object_give(x);
}

QOR_INTERNAL t_obex* object_obex_get_sneaky(void* x)
{
    // read atomically: a box object's store may be made on another thread (links_make)
    auto* head = reinterpret_cast<t_obex_container*>(
        std::atomic_ref<struct inlet*>(static_cast<t_object*>(x)->o_inlet).load(std::memory_order_acquire));
    return head ? std::atomic_ref<t_obex*>(head->store).load(std::memory_order_acquire) : nullptr;
}

QOR_API t_obex* object_obex_get(void* x)
{
    if (!qor::is_object(x))
        return nullptr;
    t_ptr_int offset = 0;
    switch (where_of(x, &offset)) {
    case Where::Offset:
        if (t_obex* o = slot_ref(x, offset).load(std::memory_order_acquire))
            return o;
        if (const KeptClass* k = kept_pending(x))
            return kept_make(x, k);
        return slot_ref(x, offset).load(std::memory_order_acquire);   // made meanwhile, or none
    case Where::Hidden:
        if (t_obex* o = object_obex_get_sneaky(x))
            return o;
        if (s_links.load(std::memory_order_acquire) == 0)
            return object_obex_get_sneaky(x);   // made meanwhile, or none
        return links_candidate(x) ? links_make(x) : object_obex_get_sneaky(x);   // made meanwhile, or none
    case Where::None:
        break;
    }
    return nullptr;
}

QOR_INTERNAL t_errorcode obex_links_keep(void* x, t_object* patcher, t_object* box)
{
    if (!qor::is_object(x))
        return QOR_ERR_GENERIC;
    t_class* c = object_class(x);
    if (!c || !(c->c_flags & CLASS_FLAG_BOX) || c->c_obexoffset != 0 || c->c_shortheader ||
        object_obex_get_sneaky(x))
        return QOR_ERR_GENERIC;
    LinkTable& t = links();
    std::unique_lock<std::shared_mutex> hold(t.lock);
    const int added = t.map.put(x, Links{patcher, box});
    if (added < 0)
        return QOR_ERR_OUT_OF_MEM;
    if (added > 0)
        s_links.fetch_add(1, std::memory_order_release);
    return 0;
}

QOR_INTERNAL void obex_links_reserve(t_ptr_int more)
{
    if (more <= 0)
        return;
    LinkTable& t = links();
    std::unique_lock<std::shared_mutex> hold(t.lock);
    t.map.reserve(static_cast<size_t>(more));   // out of memory: the entries grow the table as they come
}

QOR_INTERNAL void obex_links_forget(void* x)
{
    links_drop(x);
}

QOR_INTERNAL long obex_links_drop(void* x)
{
    return links_drop(x) ? 1 : 0;
}

QOR_INTERNAL long obex_links_kept(void* x)
{
    Links l;
    return links_find(x, &l) ? 1 : 0;
}

QOR_INTERNAL long obex_links_get(void* x, t_object** patcher, t_object** box)
{
    Links l;
    if (!links_find(x, &l))
        return 0;
    *patcher = l.patcher;
    *box = l.box;
    return 1;
}

QOR_INTERNAL void obex_keep_in_record(t_class* c, t_ptr_int state_offset, t_ptr_int patcher_offset)
{
    if (!c || c->c_obexoffset <= 0 || state_offset <= 0 || patcher_offset <= 0 ||
        state_offset >= c->c_size || patcher_offset + t_ptr_int(sizeof(void*)) > c->c_size)
        return;
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    if (kept_class(c) || s_kept_count.load(std::memory_order_relaxed) >= kKeptSlots / 2)
        return;   // more such classes keep their stores the ordinary way
    int i = kept_home(c);
    while (s_kept[i].c.load(std::memory_order_relaxed))
        i = (i + 1) & (kKeptSlots - 1);
    s_kept[i].state_at = state_offset;
    s_kept[i].patcher_at = patcher_offset;
    s_kept[i].c.store(c, std::memory_order_release);
    s_kept_count.fetch_add(1, std::memory_order_release);
}

QOR_INTERNAL long obex_class_keeps(t_class* c)
{
    return c && c->c_obexoffset > 0 && kept_class(c) ? 1 : 0;
}

QOR_INTERNAL void obex_kept_reset(void* x)
{
    t_class* c = qor::is_object(x) ? object_class(x) : nullptr;
    if (const KeptClass* k = c && c->c_obexoffset > 0 ? kept_class(c) : nullptr)
        state_of(x, k).store(0, std::memory_order_release);
}

QOR_INTERNAL long obex_kept_in_record(void* x)
{
    return kept_pending(x) ? 1 : 0;
}

QOR_INTERNAL t_object* obex_scheduler_peek(void* x, t_object** patcher)
{
    *patcher = nullptr;
    const StoreOrKept sk = store_or_kept(x);
    t_obex* o = sk.made;
    if (!o) {
        // a record or links never hold "#S" (storing it makes the store)
        if (const KeptClass* k = sk.kept) {
            *patcher = kept_patcher(x, k);
            return nullptr;
        }
        Links l;
        if (links_find(x, &l)) {
            *patcher = l.patcher;
            return nullptr;
        }
        o = object_obex_get(x);
        if (!o)
            return nullptr;
    }
    const Keys& ks = keys();
    t_obex_info* info = obex_info_get(o);
    if (!info) {   // a store without its record: the general path
        lookup_in_store(x, o, ks.patcher, patcher);
        t_object* s = nullptr;
        lookup_in_store(x, o, ks.scheduler, &s);
        return s;
    }
    *patcher = info->patcher;
    return info->scheduler;
}

QOR_INTERNAL long obex_peek_state(void* x, t_atom_long* flags, t_object** box)
{
    if (!qor::is_object(x))
        return OBEX_PEEK_NONE;
    t_class* c = class_of(x);
    if (!c)
        return OBEX_PEEK_NONE;
    const t_ptr_int off = c->c_obexoffset;
    t_atom_long f = 0;
    t_object* b = nullptr;
    if (off > 0) {
        if (slot_ref(x, off).load(std::memory_order_acquire))
            return OBEX_PEEK_MADE;
        // the class and slot already read: only the class entry and the state
        // byte are left to look at (what kept_pending would read again)
        const KeptClass* k = s_kept_count.load(std::memory_order_relaxed) ? kept_class(c) : nullptr;
        const unsigned char state =
            k ? state_of(x, k).load(std::memory_order_acquire) : static_cast<unsigned char>(KEPT_DONE);
        if (state & KEPT_DONE)   // none kept: none made, or made meanwhile
            return slot_ref(x, off).load(std::memory_order_acquire) ? OBEX_PEEK_MADE : OBEX_PEEK_NONE;
        if (state & KEPT_AUTOSTIMULATE)
            f |= OBEX_FLAG_AUTOSTIMULATE;
        if (state & KEPT_DEFERREDATTR)
            f |= OBEX_FLAG_DEFERREDATTR;
        if (state & KEPT_BOX)
            b = static_cast<t_object*>(x);
    } else if (off == 0 && !c->c_shortheader) {
        if (object_obex_get_sneaky(x))
            return OBEX_PEEK_MADE;
        Links l;
        if (!links_find(x, &l))
            return object_obex_get_sneaky(x) ? OBEX_PEEK_MADE : OBEX_PEEK_NONE;
        b = l.box;   // a store made from the entry starts with no flags
    } else {
        return OBEX_PEEK_NONE;
    }
    if (flags)
        *flags = f;
    if (box)
        *box = b;
    return OBEX_PEEK_KEPT;
}

QOR_INTERNAL long obex_kept_peek(void* x, t_atom_long* flags, t_object** box)
{
    return obex_peek_state(x, flags, box) == OBEX_PEEK_KEPT ? 1 : 0;
}

QOR_INTERNAL long obex_kept_still(void* x, t_atom_long* flags, t_object** box)
{
    // the entry goes only when a store is made from it (which is then seen at
    // the head of the inlets) or when the object is freed
    if (t_class* c = qor::is_object(x) ? class_of(x) : nullptr; c && c->c_obexoffset == 0 && !c->c_shortheader)
        return object_obex_get_sneaky(x) ? 0 : 1;
    return obex_kept_peek(x, flags, box);
}

QOR_INTERNAL t_obex* obex_store_made(void* x)
{
    return store_made(x);
}

QOR_INTERNAL void obex_store_prefetch(void* x)
{
    if (!qor::is_object(x))
        return;
    const t_class* c = class_of(x);
    if (!c)
        return;
    if (c->c_obexoffset > 0)
        __builtin_prefetch(static_cast<const char*>(x) + c->c_obexoffset);
    else if (c->c_obexoffset == 0 && !c->c_shortheader)
        if (const void* head = std::atomic_ref<struct inlet*>(static_cast<t_object*>(x)->o_inlet).load(
                std::memory_order_relaxed))
            __builtin_prefetch(&static_cast<const t_obex_container*>(head)->store);
}

QOR_INTERNAL t_obex_info* obex_info_made(void* x)
{
    const t_obex* store = store_made(x);
    return store ? static_cast<t_obex_info*>(store->reserved) : nullptr;
}

QOR_INTERNAL t_atom_long obex_made_count(void)
{
    return s_made.load(std::memory_order_relaxed);
}

QOR_INTERNAL t_hashtab* obex_attributes_now(void* x)
{
    const StoreOrKept sk = store_or_kept(x);
    t_obex* store = sk.made;
    Links l;
    if (!store && (sk.kept || links_find(x, &l)))
        return nullptr;   // a table of its own makes the store
    if (!store)
        store = object_obex_get(x);
    if (!store)
        return nullptr;
    if (t_obex_info* info = obex_info_get(store))
        return info->attributes;
    t_object* table = nullptr;
    hashtab_lookup(store, keys().attributes, &table);
    return reinterpret_cast<t_hashtab*>(table);
}

QOR_INTERNAL long obex_deferred_get(void* x)
{
    const StoreOrKept sk = store_or_kept(x);
    if (t_obex* o = sk.made) {
        const t_obex_info* info = obex_info_get(o);
        return info && (info->flags & OBEX_FLAG_DEFERREDATTR) ? 1 : 0;
    }
    if (const KeptClass* k = sk.kept)
        return (state_of(x, k).load(std::memory_order_acquire) & KEPT_DEFERREDATTR) ? 1 : 0;
    Links l;
    if (links_find(x, &l))
        return 0;
    t_obex_info* info = obex_info_get(object_obex_get(x));
    return info && (info->flags & OBEX_FLAG_DEFERREDATTR) ? 1 : 0;
}

QOR_INTERNAL t_errorcode obex_deferred_set(void* x, long onoff)
{
    if (kept_set(x, KEPT_DEFERREDATTR, onoff))
        return 0;
    t_obex* o = onoff ? object_obex_enforce(x) : object_obex_get(x);
    t_obex_info* info = o ? obex_info_get(o) : nullptr;
    if (!info)
        return QOR_ERR_GENERIC;
    if (onoff)
        info->flags |= OBEX_FLAG_DEFERREDATTR;
    else
        info->flags &= ~static_cast<t_atom_long>(OBEX_FLAG_DEFERREDATTR);
    return 0;
}

QOR_INTERNAL t_errorcode object_obex_set_sneaky(void* x, t_obex* obex)
{
    auto* ob = static_cast<t_object*>(x);
    if (!ob->o_inlet) {
        if (!obex)
            return 0;
        t_object* carrier = obex_container_new(ob);
        if (!carrier)
            return QOR_ERR_GENERIC;
        std::atomic_ref<struct inlet*>(ob->o_inlet)
            .store(reinterpret_cast<struct inlet*>(carrier), std::memory_order_release);
    }
    auto* head = reinterpret_cast<t_obex_container*>(ob->o_inlet);
    if (!head->store || !obex || head->store == obex) {
        std::atomic_ref<t_obex*>(head->store).store(obex, std::memory_order_release);
        return 0;
    }
    object_error(ob, "object_obex_set_sneaky: already existing outlet object %s for %s",
                 object_classname(head->store)->s_name, object_classname(ob)->s_name);
    return QOR_ERR_GENERIC;
}

QOR_API t_errorcode object_obex_set(void* x, t_obex* obex)
{
    if (!qor::is_object(x))
        return QOR_ERR_GENERIC;
    t_ptr_int offset = 0;
    switch (where_of(x, &offset)) {
    case Where::Offset:
        slot_ref(x, offset).store(obex, std::memory_order_release);
        if (const KeptClass* k = kept_class(class_of(x)))
            state_of(x, k).fetch_or(KEPT_DONE, std::memory_order_acq_rel);   // the slot tells from now on
        return 0;
    case Where::Hidden:
        return object_obex_set_sneaky(x, obex);
    case Where::None:
        break;
    }
    return QOR_ERR_GENERIC;
}

QOR_API t_obex* object_obex_enforce(void* x)
{
    if (!qor::is_object(x))
        return nullptr;
    if (t_obex* o = object_obex_get(x))
        return o;
    t_ptr_int offset = 0;
    if (where_of(x, &offset) == Where::None)
        return nullptr;
    t_obex* o = obex_new();
    if (!o)
        return nullptr;
    if (object_obex_set(x, o) != 0) {
        obex_free(o);
        return nullptr;
    }
    return o;
}

QOR_API t_errorcode object_obex_lookup(void* x, t_symbol* key, t_object** val)
{
    if (!val)
        return QOR_ERR_GENERIC;
    *val = nullptr;
    const StoreOrKept sk = store_or_kept(x);
    if (t_obex* o = sk.made)
        return lookup_in_store(x, o, key, val);
    if (const KeptClass* k = sk.kept) {
        const Keys& ks = keys();
        const unsigned char state = state_of(x, k).load(std::memory_order_acquire);
        if (key == ks.attributes && (state & KEPT_DEFERREDATTR)) {
            object_attr_makedeferred(x);   // the table is asked for: it is complete
            if (obex_deferred_get(x))
                return 0;   // not made (the flag stays): no table yet, as the cached field says
            return object_obex_lookup(x, key, val);
        }
        if (key == ks.patcher)
            *val = kept_patcher(x, k);
        else if (key == ks.box)
            *val = (state & KEPT_BOX) ? static_cast<t_object*>(x) : nullptr;
        else if (key != ks.attributes && key != ks.time && key != ks.scheduler)
            return QOR_ERR_GENERIC;   // what the empty table answers
        return 0;
    }
    Links l;
    if (links_find(x, &l)) {
        const Keys& ks = keys();
        if (key == ks.patcher)
            *val = l.patcher;
        else if (key == ks.box)
            *val = l.box;
        else if (key != ks.attributes && key != ks.time && key != ks.scheduler)
            return QOR_ERR_GENERIC;   // what the empty table answers
        return 0;
    }
    t_obex* o = object_obex_get(x);
    if (!o)
        return QOR_ERR_GENERIC;
    return lookup_in_store(x, o, key, val);
}

QOR_API t_errorcode object_obex_lookupsym(void* x, t_symbol* key, t_symbol** val)
{
    if (!val)
        return QOR_ERR_GENERIC;
    t_object* v = nullptr;
    const t_errorcode err = object_obex_lookup(x, key, &v);
    *val = reinterpret_cast<t_symbol*>(v);
    return err;
}

QOR_API t_errorcode object_obex_lookuplong(void* x, t_symbol* key, t_atom_long* val)
{
    if (!val)
        return QOR_ERR_GENERIC;
    t_object* v = nullptr;
    const t_errorcode err = object_obex_lookup(x, key, &v);
    *val = reinterpret_cast<t_atom_long>(v);
    return err;
}

QOR_API t_errorcode object_obex_storeflags(void* x, t_symbol* key, t_object* val, long flags)
{
    const StoreOrKept sk = store_or_kept(x);
    if (t_obex* o = sk.made)
        return store_in(o, key, val, flags);
    if (const KeptClass* k = sk.kept) {
        // the keys the record answers itself need no store: "#P" while it is the
        // record's patcher (or the record has none yet: it is being built), "#B" the record itself
        const Keys& ks = keys();
        if (key == ks.patcher) {
            t_object* p = kept_patcher(x, k);
            if (!p || p == val)
                return 0;
        } else if (key == ks.box && (!val || val == x)) {
            if (kept_set(x, KEPT_BOX, val ? 1 : 0))
                return 0;
        }
    }
    if (links_candidate(x) && (key == keys().patcher || key == keys().box)) {
        LinkTable& t = links();
        std::unique_lock<std::shared_mutex> hold(t.lock);
        if (Links* it = t.map.find(x)) {
            (key == keys().patcher ? it->patcher : it->box) = val;
            return 0;
        }
    }
    t_obex* o = object_obex_enforce(x);
    if (!o)
        return QOR_ERR_GENERIC;
    return store_in(o, key, val, flags);
}

QOR_API t_errorcode object_obex_store(void* x, t_symbol* key, t_object* val)
{
    return object_obex_storeflags(x, key, val, 0);
}

QOR_API t_errorcode object_obex_storesym(void* x, t_symbol* key, t_symbol* val)
{
    return object_obex_storeflags(x, key, reinterpret_cast<t_object*>(val), OBJ_FLAG_DATA);
}

QOR_API t_errorcode object_obex_storelong(void* x, t_symbol* key, t_atom_long val)
{
    return object_obex_storeflags(x, key, reinterpret_cast<t_object*>(val), OBJ_FLAG_DATA);
}

QOR_API t_errorcode object_obex_chuck(void* x, t_symbol* key)
{
    t_obex* o = object_obex_get(x);
    if (!o)
        return QOR_ERR_GENERIC;
    return hashtab_chuckkey(o, key);
}

// --- info-record flags -----------------------------------------------------------

QOR_INTERNAL t_atom_long object_obex_flags_get(void* x)
{
    const StoreOrKept sk = store_or_kept(x);
    if (t_obex* o = sk.made) {
        const t_obex_info* info = obex_info_get(o);
        return info ? info->flags : 0;
    }
    if (const KeptClass* k = sk.kept) {
        const unsigned char state = state_of(x, k).load(std::memory_order_acquire);
        return ((state & KEPT_AUTOSTIMULATE) ? OBEX_FLAG_AUTOSTIMULATE : 0) |
               ((state & KEPT_DEFERREDATTR) ? OBEX_FLAG_DEFERREDATTR : 0);
    }
    Links l;
    if (links_find(x, &l))
        return 0;   // a store made from links has no flags
    t_obex_info* info = obex_info_get(object_obex_get(x));
    return info ? info->flags : 0;
}

QOR_INTERNAL t_errorcode object_obex_flags_set(void* x, t_atom_long flags)
{
    t_obex_info* info = obex_info_get(object_obex_get(x));
    if (!info)
        return QOR_ERR_GENERIC;
    info->flags = flags;
    return 0;
}

QOR_INTERNAL long object_obex_registered_get(void* x)
{
    return (object_obex_flags_get(x) & OBEX_FLAG_REGISTERED) ? OBEX_FLAG_REGISTERED : 0;
}

QOR_INTERNAL t_errorcode object_obex_registered_set(void* x, long onoff)
{
    return set_flag(x, OBEX_FLAG_REGISTERED, onoff, false);
}

QOR_INTERNAL t_errorcode object_obex_has_clients_set(void* x, long onoff)
{
    return set_flag(x, OBEX_FLAG_HAS_CLIENTS, onoff, false);
}

QOR_INTERNAL t_errorcode object_obex_autostimulate_set(void* x, long onoff)
{
    return set_flag(x, OBEX_FLAG_AUTOSTIMULATE, onoff, true);
}

QOR_INTERNAL t_errorcode object_obex_needsschedpurge_set(void* x, long onoff)
{
    return set_flag(x, OBEX_FLAG_NEEDSSCHEDPURGE, onoff, true);
}

QOR_INTERNAL t_errorcode object_obex_needsqueuepurge_set(void* x, long onoff)
{
    return set_flag(x, OBEX_FLAG_NEEDSQUEUEPURGE, onoff, true);
}

// --- teardown --------------------------------------------------------------------

QOR_INTERNAL void object_obex_free_internal(void* x)
{
    t_obex* o = object_obex_get(x);
    if (!o)
        return;
    if (!qor::is_object(o)) {
        char line[64];
        std::snprintf(line, sizeof line, "object_obex_free: %lx: bad obex object",
                      static_cast<unsigned long>(reinterpret_cast<t_ptr_uint>(o)));
        hate(line);
        return;
    }
    t_obex_info* const info = obex_info_get(o);
    if (info) {
        if (info->nservers > 0) {
            if (g_qor_debug)
                post("warning: object %p was freed but was still attached to %d registered object(s)", x,
                     static_cast<int>(info->nservers));
            // Detaching a server takes it off this list; stop if a detach makes no progress.
            while (info->nservers > 0) {
                const t_atom_long before = info->nservers;
                void* server = info->nservers >= 2 ? linklist_getindex(static_cast<t_linklist*>(info->servers), 0)
                                                   : info->servers;
                object_detach_byptr(x, server);
                if (info->nservers >= before)
                    break;
            }
        }
        // no other thread tells it a notice once it goes
        registry_client_store_freed(x, info);
    }
    // the store's flag says whether an attribute waits: most stores have none,
    // and the attribute layer is asked only for those that do
    if (!info || (std::atomic_ref<t_atom_long>(info->flags).load(std::memory_order_acquire) & OBEX_FLAG_DEFERREDATTR))
        object_attr_dropdeferred(x);
    obex_free(o);
    object_obex_set(x, nullptr);
}

// --- outlets and boxes -----------------------------------------------------------

QOR_API t_errorcode object_obex_dumpout(void* x, t_symbol* s, long argc, t_atom* argv)
{
    t_object* outlet = nullptr;
    const t_errorcode err = object_obex_lookup(x, keys().dumpout, &outlet);
    if (!outlet)
        return err;
    return reinterpret_cast<t_errorcode>(outlet_anything(outlet, s, qor::clamp_count16(argc), argv));
}

QOR_INTERNAL t_errorcode object_sendbox(void* x, t_symbol* s, long argc, t_atom* argv)
{
    if (argc < 1 || !argv)
        return QOR_ERR_GENERIC;
    t_object* box = nullptr;
    object_obex_lookup(x, keys().box, &box);
    if (!box || argv[0].a_type != A_SYM || !argv[0].a_w.w_sym || argv[0].a_w.w_sym == keys().empty)
        return QOR_ERR_GENERIC;
    return object_method_typed(box, argv[0].a_w.w_sym, argc - 1, argv + 1, nullptr);
}

QOR_API void object_obex_free(void)
{
}

QOR_API void object_obex_quickref(void* x, long* numitems, t_symbol** items)
{
    object_warn(static_cast<t_object*>(x), "object_obex_quickref obsolete");
}

// --- sticky tables and per-object methods ----------------------------------------

QOR_API t_errorcode object_sticky(void* x, t_symbol* stickykind, t_symbol* s, void* o)
{
    if (!x || !stickykind || !s || !o)
        return QOR_ERR_INVALID_PTR;
    t_hashtab* table = sticky_table(x, stickykind);
    if (!table) {
        table = hashtab_new(0);
        if (!table)
            return QOR_ERR_GENERIC;
        if (object_obex_store(x, stickykind, &table->ob) != 0) {
            object_free(table);
            return QOR_ERR_GENERIC;
        }
    }
    return hashtab_store(table, s, static_cast<t_object*>(o));
}

QOR_API t_errorcode object_sticky_clear(void* x, t_symbol* stickykind, t_symbol* s)
{
    t_obex* o = object_obex_get(x);
    t_hashtab* table = o ? sticky_table(x, stickykind) : nullptr;
    if (!table)
        return QOR_ERR_GENERIC;
    if (!s || s == keys().all)
        return hashtab_delete(o, stickykind);
    return hashtab_delete(table, s);
}

QOR_API t_errorcode object_addmethod(void* x, method m, const char* sel, ...)
{
    if (!x)
        return QOR_ERR_INVALID_PTR;
    if (!sel)
        return 0;
    t_messlist entry{};
    entry.m_sym = gensym(sel);
    entry.m_fun = m;
    va_list ap;
    va_start(ap, sel);
    qor::read_arg_types(&entry, ap);
    va_end(ap);
    t_method_object* mo = method_object_new_messlist(&entry);
    if (!mo)
        return 0;
    if (t_hashtab* sticky = sticky_table(x, keys().sticky_method))
        object_attrhash_apply(mo, sticky);
    const t_errorcode err = object_sticky(x, keys().methods, entry.m_sym, mo);
    if (err != 0)
        object_free(mo);
    return err;
}

QOR_API t_object* object_getmethod_object(void* x, t_symbol* sel)
{
    if (!x || !sel)
        return nullptr;
    if (t_hashtab* table = sticky_table(x, keys().methods)) {
        t_object* mo = nullptr;
        if (hashtab_lookup(table, sel, &mo) == 0 && mo)
            return mo;
    }
    return class_getmethod_object(object_class(x), sel);
}

QOR_API t_errorcode object_deletemethod(void* x, t_symbol* sel)
{
    if (!x || !sel)
        return QOR_ERR_INVALID_PTR;
    t_hashtab* table = sticky_table(x, keys().methods);
    if (!table)
        return QOR_ERR_GENERIC;
    return hashtab_delete(table, sel);
}

QOR_API t_errorcode object_chuckmethod(void* x, t_symbol* sel)
{
    if (!x || !sel)
        return QOR_ERR_INVALID_PTR;
    t_hashtab* table = sticky_table(x, keys().methods);
    if (!table)
        return QOR_ERR_GENERIC;
    return hashtab_chuckkey(table, sel);
}

}  // extern "C"
