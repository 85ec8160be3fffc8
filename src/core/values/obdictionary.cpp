// Dictionaries: entries (symbol key, one atom value, ownership flags) kept in
// insertion order in a linklist that owns them, found through a key index that
// grows with them, and listed in a hash table (59 slots) that only references
// them. The table is filled from the list the first time a table call needs it;
// until then a dictionary only tells the table's clients of added and removed keys.
//
// Any thread. No lock of its own: each change is atomic under the list's lock
// (none in read-only mode), sequences are not; a clear or a load replaces the
// whole list and table, beside readers and beside other changes, which lock
// the list the dictionary has when they change it (see replace_containers and
// lock_current). Lookups take no lock when the index answers: they
// check the list's sequence word instead. String
// values read as symbols are converted in place through the striped atom locks
// of string_atom.h, so concurrent readers of one dictionary never free a string
// twice nor read one after it was freed. A reader holds what it found inside a
// grace section (core/object/readgrace.h) until it has read it: a removed
// entry, and an owned value replaced or removed, are given back only once no
// section that may hold them runs (see "Giving back" below).
#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "qor/qor_dictionary.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <mutex>
#include <thread>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/object/blockcache.h"
#include "core/object/debug_check.h"
#include "core/object/objectlayer.h"
#include "core/object/readgrace.h"
#include "core/object/sysmem_internal.h"
#include "core/values/hashtab_internal.h"
#include "core/values/linklist_nolock.h"
#include "core/values/obdictionary_internal.h"
#include "core/values/symbolindex.h"
#include "core/values/string_atom.h"
#include "qor/qor_atom.h"
#include "qor/qor_binbuf.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

using qor::valuekit::add_private_methods;
using qor::valuekit::as_method;
using qor::valuekit::atom_holds_string;
using qor::valuekit::atom_exchange;
using qor::valuekit::atom_store;
using qor::valuekit::atom_load;
using qor::valuekit::atom_load_class;
using qor::valuekit::atom_string_convert;
using qor::valuekit::atom_string_text;

namespace {

t_class* s_dictionary_class = nullptr;
t_class* s_entry_class = nullptr;
// Live dictionaries, counted per thread: a locked add on one shared word for
// every dictionary made or freed would stall each thread on the stores before
// it (a parsed document makes tens of thousands). Each thread writes only its
// own word (plain stores, no locked instruction); the count is the sum of the
// live threads' words and of what ended threads left.
// Trivially destructible, so it stays usable while the thread ends; `state`
// says whether it is listed (1) or its thread has ended (2).
struct InstanceCounter {
    std::atomic<t_atom_long> n;
    InstanceCounter* next;
    InstanceCounter* prev;
    int state;
};

struct InstanceCounters {
    std::mutex m;
    InstanceCounter* head = nullptr;
    t_atom_long ended = 0;   // what the words of ended threads summed to
};

InstanceCounters& instance_counters()
{
    static auto* all = new InstanceCounters();   // never destroyed: threads fold into it as they end
    return *all;
}

thread_local InstanceCounter t_dictionary_instances;

// Folds the thread's word into the shared sum when the thread ends.
struct InstanceCounterUnlist {
    ~InstanceCounterUnlist()
    {
        InstanceCounter& c = t_dictionary_instances;
        InstanceCounters& all = instance_counters();
        std::lock_guard<std::mutex> lock(all.m);
        if (c.state != 1)
            return;
        all.ended += c.n.load(std::memory_order_relaxed);
        c.n.store(0, std::memory_order_relaxed);
        if (c.prev)
            c.prev->next = c.next;
        else
            all.head = c.next;
        if (c.next)
            c.next->prev = c.prev;
        c.state = 2;
    }
};
thread_local InstanceCounterUnlist t_dictionary_instances_unlist;

void count_instance(t_atom_long delta)
{
    InstanceCounter& c = t_dictionary_instances;
    if (c.state != 1) [[unlikely]] {
        InstanceCounters& all = instance_counters();
        std::lock_guard<std::mutex> lock(all.m);
        if (c.state == 2) {   // the thread is ending: straight into the shared sum
            all.ended += delta;
            return;
        }
        (void)&t_dictionary_instances_unlist;   // first use registers its destructor
        c.next = all.head;
        c.prev = nullptr;
        if (all.head)
            all.head->prev = &c;
        all.head = &c;
        c.state = 1;
    }
    // only this thread writes its word
    c.n.store(c.n.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

t_atom_long count_instances()
{
    InstanceCounters& all = instance_counters();
    std::lock_guard<std::mutex> lock(all.m);
    t_atom_long sum = all.ended;
    for (InstanceCounter* c = all.head; c; c = c->next)
        sum += c->n.load(std::memory_order_relaxed);
    return sum;
}

struct DictSymbols {
    t_symbol* atomarray;
    t_symbol* dictionary;
    t_symbol* string;
    t_symbol* empty;
};
DictSymbols s_syms{};

const DictSymbols& dsyms()
{
    if (!s_syms.empty) {   // made by dictionary_initclass at start-up
        s_syms.atomarray = QOR_CSYM(atomarray);
        s_syms.dictionary = QOR_CSYM(dictionary);
        s_syms.string = QOR_CSYM(string);
        std::atomic_thread_fence(std::memory_order_release);
        s_syms.empty = QOR_CSYM(empty);
    }
    return s_syms;
}

bool is_class(void* o, t_symbol* name)
{
    return qor::is_object(o) && object_classname(o) == name;
}

bool owns_value(const t_dictionary_entry* e)
{
    return e->de_value.a_type == A_OBJ && !(e->de_flags & (OBJ_FLAG_REF | OBJ_FLAG_DATA));
}

void release_value(t_dictionary_entry* e)
{
    if (owns_value(e) && e->de_value.a_w.w_obj)
        qor::blockcache::object_give(e->de_value.a_w.w_obj);
}

// --- giving back what readers without the lock may hold -----------------------
//
// A reader finds an entry and reads it (its value, the value's object, a
// string it turns into a symbol in place) inside a grace section, with no
// lock. So an entry removed from a dictionary, or an owned value replaced in
// one, is not given back at once when another thread may be reading: it is
// retired, and given back once every section that ran when it was unlinked
// has ended (checked again at each later retirement and when a dictionary is
// made or freed). When no other thread reads, it goes at once, as before.
//
// The barrier that notes the running sections interrupts every core running
// the process (microseconds, more while audio runs), so retirements are
// batched: a batch is noted once it holds kRetiredBatch items or
// kRetiredBytes of memory, or after kRetiredPolls dictionaries were made or
// freed since its first item, then given back once the sections noted have
// ended. What waits is bounded by two batches, as long as no read stays in
// its section.

enum class Retire : unsigned char {
    Object,    // given back as any object: a removed entry (its owned value
               // goes with it), an owned value replaced
    Chucked,   // a removed entry whose value stays with the caller
    Defaults,  // a cleared dictionary's reference to its block of shared defaults
    Entries,   // a cleared or replaced list, given back with its entries as a
               // freed dictionary's are
    Table,     // a cleared or replaced table (it only references the entries)
    Atoms,     // the storage an atom array in a dictionary grew out of
};

void give_entry_list(t_linklist* l);

struct Retired {
    void* p;
    Retire kind;
};

struct RetiredLists {
    std::mutex m;
    std::vector<Retired> waiting;   // unlinked before the last snapshot; sections noted then may hold them
    std::vector<Retired> fresh;     // unlinked since
    long fresh_bytes = 0;           // about how much memory `fresh` holds
    long polls = 0;                 // dictionaries made or freed since `fresh` was last noted
};

RetiredLists& retired_lists()
{
    static auto* lists = new RetiredLists();   // never destroyed: threads may retire while the process ends
    return *lists;
}

// Whether anything waits to be given back (read without the lock).
std::atomic<bool> s_retired_any{false};

void give_back(const Retired& r)
{
    if (r.kind == Retire::Defaults) {
        qor::dictionaries::release_defaults(static_cast<qor::dictionaries::Defaults*>(r.p));
        return;
    }
    if (r.kind == Retire::Entries) {
        give_entry_list(static_cast<t_linklist*>(r.p));
        return;
    }
    if (r.kind == Retire::Table) {
        hashtab_chuck(static_cast<t_hashtab*>(r.p));
        return;
    }
    if (r.kind == Retire::Atoms) {
        qor::blockcache::give(r.p);
        return;
    }
    if (r.kind == Retire::Chucked) {
        auto* e = static_cast<t_dictionary_entry*>(r.p);
        e->de_value.a_type = A_NOTHING;   // the value is the caller's
        e->de_value.a_w.w_long = 0;
    }
    qor::blockcache::object_give(r.p);
}

// About how much memory a retired item gives back (an object's own block and
// the storage it owns), for the batch's bound. A removed entry counts as its
// block alone: readers may still convert its value in place, so it is not read.
// So does a replaced list, whose batch is noted at once.
long retired_bytes(const Retired& r)
{
    constexpr long kObject = 64;
    if (r.kind == Retire::Atoms)
        return static_cast<long>(sysmem_ptrsize(r.p));
    if (r.kind != Retire::Object)
        return kObject;
    auto* o = static_cast<t_object*>(r.p);
    if (!qor::is_object(o) || !o->o_messlist)
        return kObject;
    const t_class* c = qor::header_class(o);
    long bytes = kObject;
    if (c->c_sym == s_syms.string)
        bytes += static_cast<long>(reinterpret_cast<t_string*>(o)->s_size);
    else if (c->c_sym == s_syms.atomarray)
        bytes += static_cast<long>(reinterpret_cast<t_atomarray*>(o)->capacity * sizeof(t_atom));
    // a dictionary counts its record alone: a reader still in its section may
    // be copying its defaults into its list (a read of a default does)
    return bytes;
}

// With the lists held: moves into `out` what no running section can hold.
// `due`: the fresh batch is noted now whatever its size.
void collect_retired(RetiredLists& all, std::vector<Retired>& out, bool nobody_reads, bool due = false)
{
    using qor::dictionaries::kRetiredBatch;
    using qor::dictionaries::kRetiredBytes;
    using qor::dictionaries::kRetiredPolls;
    if (nobody_reads) {
        out.insert(out.end(), all.waiting.begin(), all.waiting.end());
        out.insert(out.end(), all.fresh.begin(), all.fresh.end());
        all.waiting.clear();
        all.fresh.clear();
        all.fresh_bytes = 0;
        all.polls = 0;
    } else {
        if (!all.waiting.empty()) {
            if (qor::grace::still_inside(qor::grace::kDictionaries) > 0) {
                s_retired_any.store(true, std::memory_order_relaxed);
                return;
            }
            out.insert(out.end(), all.waiting.begin(), all.waiting.end());
            all.waiting.clear();
        }
        if (!all.fresh.empty() &&
            (due || static_cast<long>(all.fresh.size()) >= kRetiredBatch || all.fresh_bytes >= kRetiredBytes ||
             all.polls >= kRetiredPolls)) {
            all.fresh_bytes = 0;
            all.polls = 0;
            const long running = qor::grace::snapshot(qor::grace::kDictionaries);
            if (running < 0) {
                all.fresh.clear();   // cannot tell which sections still run: kept for good
            } else if (running == 0) {
                out.insert(out.end(), all.fresh.begin(), all.fresh.end());
                all.fresh.clear();
            } else {
                all.waiting.swap(all.fresh);
            }
        }
    }
    s_retired_any.store(!all.waiting.empty() || !all.fresh.empty(), std::memory_order_relaxed);
}

void give_back_all(std::vector<Retired>& out)
{
    for (const Retired& r : out)
        give_back(r);
}

// Gives back what was retired and may go now.
void poll_retired()
{
    if (!s_retired_any.load(std::memory_order_relaxed))
        return;
    const bool nobody = !qor::grace::others_read();
    std::vector<Retired> out;
    {
        RetiredLists& all = retired_lists();
        std::lock_guard<std::mutex> lock(all.m);
        if (!all.fresh.empty())
            ++all.polls;
        collect_retired(all, out, nobody);
    }
    give_back_all(out);
}

}  // namespace

bool qor::dictionaries::drain_retired()
{
    for (int round = 0; round < 2000; ++round) {
        std::vector<Retired> out;
        bool left = false;
        {
            RetiredLists& all = retired_lists();
            std::lock_guard<std::mutex> lock(all.m);
            collect_retired(all, out, !qor::grace::others_read(), true);
            left = !all.waiting.empty() || !all.fresh.empty();
        }
        give_back_all(out);
        if (!left)
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

namespace {

// After r was unlinked: gives it back at once when no other thread reads,
// else once no section that may hold it runs (batched: see above). `due`:
// its batch is noted at once (a cleared list, which holds many).
void retire(Retired r, bool due = false)
{
    const bool nobody = !qor::grace::others_read();
    if (nobody && !s_retired_any.load(std::memory_order_relaxed)) {
        give_back(r);
        return;
    }
    std::vector<Retired> out;
    {
        RetiredLists& all = retired_lists();
        std::lock_guard<std::mutex> lock(all.m);
        try {
            all.fresh.push_back(r);
            all.fresh_bytes += retired_bytes(r);
        } catch (const std::bad_alloc&) {
            // no room to wait in: kept for good rather than freed under a reader
        }
        collect_retired(all, out, nobody, due);
    }
    give_back_all(out);
}

// An entry a list call took out of its dictionary's list: a filled table
// lets go of it (only while it holds this very entry: the key may have been
// stored again meanwhile), a pending one tells its clients, as the
// dictionary's own removal does. A table filled after the removal never saw
// the entry (the fill reads the list under its lock).
void table_forget(t_hashtab* h, t_dictionary_entry* e)
{
    auto* eo = reinterpret_cast<t_object*>(e);
    if (!h || !qor::is_object(e) || !eo->o_messlist || qor::header_class(eo) != s_entry_class)
        return;
    if (qor::containers::table_pending(h))
        qor::containers::table_notify_entry(h, e->de_key, false);
    else
        hashtab_chuckkey_if(h, e->de_key, reinterpret_cast<t_object*>(e));
}

// The hook of dictionaries' lists: nodes a list call made on one took out
// with their items (a delete, a prune, a clear), `table` the table over the
// list's entries. Readers on other threads may still read those entries and
// their values, so each owned item is retired as a removed entry is, once the
// table no longer references it (as dictionary_deleteentry tells the table);
// the nodes, which no reader reaches, go at once (a node living in its entry
// goes with the entry). Items the list does not own, and items of raw memory,
// are handled as the list would.
void retire_removed(void* table, t_atom_long listflags, t_llelem* chain)
{
    constexpr t_atom_long kNotOwned = OBJ_FLAG_REF | OBJ_FLAG_DATA;
    auto* h = static_cast<t_hashtab*>(table);
    while (t_llelem* node = chain) {
        chain = node->next;
        node->next = nullptr;
        void* item = node->thing;
        if (!item || (listflags & (kNotOwned | OBJ_FLAG_MEMORY)) || (node->flags & kNotOwned)) {
            qor::containers::free_chain(listflags, node, true);
            continue;
        }
        qor::containers::free_chain(0, node, false);
        table_forget(h, static_cast<t_dictionary_entry*>(item));
        retire({item, Retire::Object});
    }
}

// An owned value the entry held before a store replaced it (old: the atom it
// held, flags: the entry's flags then), unless the store put the same object back.
void retire_replaced(const t_atom& old, t_atom_long flags, const t_atom& now)
{
    if (old.a_type != A_OBJ || !old.a_w.w_obj || (flags & (OBJ_FLAG_REF | OBJ_FLAG_DATA)))
        return;
    if (now.a_type == A_OBJ && now.a_w.w_obj == old.a_w.w_obj)
        return;
    retire({old.a_w.w_obj, Retire::Object});
}

// --- the key index --------------------------------------------------------------
//
// Lookups go through an open-addressing index from key to entry that grows with
// the dictionary. It sits in the side block of the dictionary's list (which owns
// the entries, so the index moves with the list and is freed with it), changed
// under the list's lock (none when readonly), and belongs to the list as it was
// at one change count: a change made by other means (linklist calls on the list)
// leaves it stale, and it is built again from the list.
//
// Readers take no lock: they read the list's sequence word (odd while the
// dictionary changes its list or index; each step of the change count moves it
// too) and check the change count against the index's, probe the index, read
// what they found, and check the word again; when it moved, or the index is
// stale or missing, they take the lock (or, readonly, walk the list). Replaced indexes stay allocated
// until the list goes, so a probe never reads freed memory. Readers of a
// readonly dictionary take no lock and write only a count of their walks; the
// one that finds the list walked often builds its index under the list's mutex.

using qor::containers::ListLock;
using qor::containers::ListSide;
using qor::containers::list_side;

using qor::symbolindex::kIndexFrom;
using KeyIndex = qor::symbolindex::Index;

// A slot: the key and its entry, the key null when the slot is free. A
// reader without the lock compares keys in the slots it probes and loads the
// entry of the one that matches; the writer stores the entry before the key,
// so a reader that finds the key finds an entry stored with it or after.
struct KeySlot {
    t_symbol* key;
    t_dictionary_entry* entry;
};

// The key's first slot in an index of mask + 1 slots: bits from the middle of
// the key's address times an odd constant (each depends on every address bit
// below it, and an address has fewer than 48), taken with a fixed shift so a
// reader needs no shift count from the index.
inline t_uint64 key_home(t_symbol* key, t_uint64 mask)
{
    return ((reinterpret_cast<t_uint64>(key) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

// Stores a slot for readers without the lock: the entry, then the key.
inline void slot_store(KeySlot& dst, t_symbol* key, t_dictionary_entry* e)
{
    qor::symbolindex::store_shared(dst.entry, e);
    qor::symbolindex::store_shared(dst.key, key);
}

inline bool list_usable(t_linklist* l)
{
    return l && l->l_lock;
}

// The dictionary's list and table as a reader without the lock loads them: a
// clear puts new ones in while such readers run (publish_containers).
inline t_linklist* list_of(t_dictionary* d)
{
    return std::atomic_ref<t_linklist*>(d->d_linklist).load(std::memory_order_acquire);
}

inline t_hashtab* table_of(t_dictionary* d)
{
    return std::atomic_ref<t_hashtab*>(d->d_hashtab).load(std::memory_order_acquire);
}

// Puts in new containers made whole before: a reader that loads the list
// finds it made.
void publish_containers(t_dictionary* d, t_linklist* l, t_hashtab* h)
{
    std::atomic_ref<t_hashtab*>(d->d_hashtab).store(h, std::memory_order_release);
    std::atomic_ref<t_linklist*>(d->d_linklist).store(l, std::memory_order_release);
}

// Inside a grace section (a clear or a load on another thread may retire the
// list and table loaded): the lock of the list d has now, for a change. A
// replacement puts its new containers in while it holds the old list's lock,
// so a list that is still d's once locked stays d's, with its table, until
// the lock goes; one replaced meanwhile is let go and the new one locked.
// Answers the list (null when d has none), *table the table that goes with
// it. A readonly list is not locked (one thread changes it). A thread with no
// reader record (memory out) gets nothing, unless `replacing` (a clear or a
// load, which must take the old containers to give them back).
t_linklist* lock_current(t_dictionary* d, std::optional<ListLock>& lock, t_hashtab** table, bool replacing = false)
{
    *table = nullptr;
    if (!replacing && !qor::grace::reads_protected())
        return nullptr;   // no record for a section (memory out): nothing is changed
    for (;;) {
        t_linklist* l = list_of(d);
        if (!l || !list_usable(l)) {
            *table = table_of(d);
            return l;
        }
        lock.emplace(l);
        if (!lock->held() || list_of(d) == l) {
            *table = table_of(d);
            return l;
        }
        lock.reset();
    }
}

inline KeyIndex* index_current(t_linklist* l)
{
    return qor::symbolindex::current(l);
}

// With the list held: the slot of the key's entry, or null.
KeySlot* index_find(KeyIndex* idx, t_symbol* key)
{
    KeySlot* s = qor::symbolindex::slots<KeySlot>(idx);
    const t_uint64 mask = static_cast<t_uint64>(idx->capacity) - 1;
    for (t_uint64 i = key_home(key, mask);; i = (i + 1) & mask) {
        t_symbol* k = s[i].key;
        if (!k)
            return nullptr;
        if (k == key)
            return &s[i];
    }
}

// With the list held: adds an entry whose key is not indexed yet (the caller
// checked there is room).
void index_put(KeyIndex* idx, t_dictionary_entry* e)
{
    KeySlot* s = qor::symbolindex::slots<KeySlot>(idx);
    const t_uint64 mask = static_cast<t_uint64>(idx->capacity) - 1;
    t_uint64 i = key_home(e->de_key, mask);
    while (s[i].key)
        i = (i + 1) & mask;
    slot_store(s[i], e->de_key, e);
    ++idx->used;
}

// With the list held: removes a slot, moving later slots of its probe run back
// so no search stops short.
void index_erase(KeyIndex* idx, KeySlot* gone)
{
    KeySlot* s = qor::symbolindex::slots<KeySlot>(idx);
    const t_uint64 mask = static_cast<t_uint64>(idx->capacity) - 1;
    t_uint64 hole = static_cast<t_uint64>(gone - s);
    for (t_uint64 j = (hole + 1) & mask; s[j].key; j = (j + 1) & mask) {
        const t_uint64 h = key_home(s[j].key, mask);
        // slot j may move into the hole when its home is not cyclically in (hole, j]
        const bool stays = hole < j ? (h > hole && h <= j) : (h > hole || h <= j);
        if (!stays) {
            slot_store(s[hole], s[j].key, s[j].entry);
            hole = j;
        }
    }
    qor::symbolindex::store_shared(s[hole].key, static_cast<t_symbol*>(nullptr));
    qor::symbolindex::store_shared(s[hole].entry, static_cast<t_dictionary_entry*>(nullptr));
    --idx->used;
}

// With the list held: marks a change to the list or index (odd sequence word)
// for its lifetime. Nested sections add nothing.
class WriteSection {
public:
    explicit WriteSection(t_linklist* l) : m_seq(list_side(l)->seq), m_active(!(m_seq & 1))
    {
        if (!m_active)
            return;
        // the changes that follow are stored with release: a reader that sees
        // one of them sees this odd word too
        std::atomic_ref<t_uint64>(m_seq).store(m_seq + 1, std::memory_order_relaxed);
    }
    ~WriteSection()
    {
        if (m_active)
            std::atomic_ref<t_uint64>(m_seq).store(m_seq + 1, std::memory_order_release);
    }
    WriteSection(const WriteSection&) = delete;
    WriteSection& operator=(const WriteSection&) = delete;

private:
    t_uint64& m_seq;
    bool m_active;
};

// Without the lock, inside a grace section: the key's entry through a current
// index, or null when the probe reached a free slot. False when the index
// cannot answer now (missing, stale, being changed, or changed during a probe
// that went round the index twice). *seq is the list's sequence word the probe
// began at: what it answers is only known true once still_whole says so after
// it was read. Reading the entry before that is safe, as an entry a slot ever
// held is given back only once the sections that may have seen it have ended.
// The side block is loaded once: a list keeps its sync record while it lives.
[[gnu::always_inline]] inline bool probe_unlocked(ListSide* side, t_symbol* key, t_uint64* seq,
                                                  t_dictionary_entry** out);

// After reading what a probe found (and the values read with it): whether no
// change of the list or index overlapped the whole read. Every change of a
// dictionary's list, index or entries' values in place marks the sequence
// word (WriteSection) before its first store, and each such store, or a fence
// before it, is a release: a read that saw one of them sees the mark here. A
// change made through the list calls moves the word on as well.
[[gnu::always_inline]] inline bool still_whole(ListSide* side, t_uint64 seq)
{
    std::atomic_thread_fence(std::memory_order_acquire);
    return std::atomic_ref<t_uint64>(side->seq).load(std::memory_order_relaxed) == seq;
}

[[gnu::always_inline]] inline bool probe_unlocked(ListSide* side, t_symbol* key, t_uint64* seq,
                                                  t_dictionary_entry** out)
{
    using qor::symbolindex::load_shared;
    const t_uint64 s1 = std::atomic_ref<t_uint64>(side->seq).load(std::memory_order_acquire);
    if (s1 & 1) [[unlikely]]
        return false;
    auto* idx = static_cast<KeyIndex*>(std::atomic_ref<void*>(side->index).load(std::memory_order_acquire));
    if (!idx) [[unlikely]]
        return false;
    if (load_shared(idx->seen) != std::atomic_ref<t_atom_long>(side->changes).load(std::memory_order_acquire))
        [[unlikely]]
        return false;
    *seq = s1;
    // slots are reached by their offset in bytes, which a load takes as is
    const char* const base = reinterpret_cast<const char*>(qor::symbolindex::slots<KeySlot>(idx));
    const auto mask = static_cast<t_uint64>(idx->slot_mask);
    static_assert(sizeof(KeySlot) == 16);
    // key_home in bytes (the mask's low bits are clear)
    t_uint64 j = ((reinterpret_cast<t_uint64>(key) * 0x9E3779B97F4A7C15ull) >> 28) & mask;
    // 1: found the key (its entry in *out, none while the slot is being
    // changed); 2: found a free slot; 0: went round to the first slot
    const auto round = [&]() __attribute__((always_inline)) {
        do {
            const auto* slot = reinterpret_cast<const KeySlot*>(base + j);
            t_symbol* const k = load_shared(slot->key);
            if (k == key) [[likely]] {
                *out = load_shared(slot->entry);
                return 1;
            }
            if (!k) {
                *out = nullptr;
                return 2;
            }
            j = (j + sizeof(KeySlot)) & mask;
        } while (j);
        return 0;
    };
    // twice round at most: an index read whole has a free slot, so a probe
    // only comes round a second time after a change (which still_whole sees)
    int found = round();
    if (!found) [[unlikely]]
        found = round();
    return found == 2 || (found == 1 && *out);
}

// Without the lock: the key's entry through a current index (null: not there).
// False when the index cannot answer now.
[[gnu::always_inline]] inline bool find_unlocked(ListSide* side, t_symbol* key, t_dictionary_entry** out)
{
    t_uint64 seq;
    return probe_unlocked(side, key, &seq, out) && still_whole(side, seq);
}

// With the list held for a change: builds the index from the list (the first
// entry of a key wins, as the hash table finds it), or drops it when the list is
// short. Null when there is none. `spare`: room for that many more keys.
KeyIndex* index_build(t_linklist* l, bool short_too = false, t_atom_long spare = 0)
{
    WriteSection ws(l);
    KeyIndex* idx = qor::symbolindex::clear_for<KeySlot>(l, true, short_too, spare);
    if (!idx)
        return nullptr;
    for (t_llelem* n = l->l_head; n; n = n->next) {
        auto* e = static_cast<t_dictionary_entry*>(n->thing);
        if (e && !index_find(idx, e->de_key))
            index_put(idx, e);
    }
    qor::symbolindex::mark_current(idx, l);
    return idx;
}

// With the list held: the entry of the key by walking the list.
t_dictionary_entry* scan_list(t_linklist* l, t_symbol* key)
{
    for (t_llelem* n = l->l_head; n; n = n->next) {
        auto* e = static_cast<t_dictionary_entry*>(n->thing);
        if (e && e->de_key == key)
            return e;
    }
    return nullptr;
}

enum class Found { Yes, No, Unknown };

// A short list gets its index after this many lookups walked it under the
// lock: one read again and again (a box's dictionary, a class's defaults) is
// then read without the lock, while one read a few times and freed (most of a
// loaded document) keeps no index and costs no memory for one.
constexpr t_atom_long kWalkedReadsForIndex = 32;

// Counts a lookup that walked l for want of an index: true (and the count
// starts again) when l has now been walked often enough to be given one. Readers
// of a readonly list count without its lock, so the count is atomic.
bool walked_once_more(t_linklist* l)
{
    std::atomic_ref<t_uint8> walked(qor::containers::walked_reads(l));
    if (walked.fetch_add(1, std::memory_order_relaxed) + 1 < kWalkedReadsForIndex)
        return false;
    walked.store(0, std::memory_order_relaxed);
    return true;
}

// With the list held: the key's entry through the index or a short walk.
// Unknown when a readonly dictionary's index is stale (the caller asks the table).
// `reading`: a lookup (counted towards a short list's index), not a store.
Found find_held(t_linklist* l, t_symbol* key, t_dictionary_entry** out, bool may_build, bool reading = false)
{
    KeyIndex* idx = index_current(l);
    if (!idx && l->l_count >= kIndexFrom) {
        if (!may_build)
            return Found::Unknown;
        idx = index_build(l);
    } else if (!idx && reading && may_build && l->l_count > 0 && walked_once_more(l)) {
        idx = index_build(l, true);
    }
    if (idx) {
        KeySlot* sl = index_find(idx, key);
        if (!sl)
            return Found::No;
        *out = sl->entry;
        return Found::Yes;
    }
    *out = scan_list(l, key);
    return *out ? Found::Yes : Found::No;
}

// A readonly list's lookup that found no current index: its readers take no
// lock, so they walk the list, as many threads at once as read it. One read
// often enough (a short dictionary made by the JSON reader, say) is given an
// index as a locked list is, built by one of its readers under the list's
// mutex (readers build it one at a time; the one thread that changes a
// readonly list never changes it while others read it) and marked as a change
// for readers without the lock; later reads probe it without the lock.
t_dictionary_entry* find_readonly(t_linklist* l, t_symbol* key)
{
    if (!walked_once_more(l))
        return scan_list(l, key);
    ListLock lock(l, true);
    // another reader may have built it meanwhile
    if (!index_current(l) && l->l_count > 0 && !index_build(l, true))
        return scan_list(l, key);   // no memory for one: walked, and counted again
    t_dictionary_entry* e = nullptr;
    return find_held(l, key, &e, false) == Found::Yes ? e : nullptr;
}

// Inside a grace section (the probe reads entries, and the caller reads what
// it found): a caller that only asks whether the key is there holds one too.
t_dictionary_entry* find(t_dictionary* d, t_symbol* key)
{
    if (!d || !qor::grace::reads_protected() || !table_of(d))
        return nullptr;   // no record for a section (memory out): nothing is read
    t_linklist* l = list_of(d);
    if (!l)
        return nullptr;
    if (!list_usable(l))
        return scan_list(l, key);
    t_dictionary_entry* e = nullptr;
    if (find_unlocked(list_side(l), key, &e))
        return e;
    if (l->l_readonly)
        return find_readonly(l, key);
    ListLock lock(l);
    const Found f = find_held(l, key, &e, lock.held(), true);
    if (f == Found::Yes)
        return e;
    if (f == Found::No)
        return nullptr;
    return scan_list(l, key);   // readonly with a stale index: the list is walked
}

// --- class defaults answered from shared storage ---------------------------
//
// A dictionary made for a box takes its class's defaults at its end. Instead of
// an entry each, it may point at a block of them shared by every dictionary
// that took the same keys and values, and answer them from there as if they
// were its last entries, in the block's order. Its own keys and the block's
// are disjoint. Before anything that would make the two differ (a key added,
// a default written or removed, a caller asking for an entry or an object
// value) the dictionary copies the block's defaults into entries of its own
// (materialise_defaults) and goes on as before.
//
// The word its list keeps for it (ListSide::owner_word) holds the block: 0
// for none, the block's address while the dictionary answers from it, the
// address with the low bit set once its defaults were copied in (the block is
// still referenced, so atoms read from it stay readable as long as the list:
// until the dictionary is cleared or freed). The word changes under the list's
// lock; readers without the lock read it before they look the key up in the
// list, so a reader that overlaps the copy finds the key in one place or the
// other. While it answers from a block, its list is marked for settling
// (mark_settle): list calls made on it directly copy the defaults in first.

}  // namespace

namespace qor::dictionaries {
struct DefaultItem {
    t_symbol* key;
    t_atom value;               // a plain value; for a list, A_OBJ with no object
    t_atom_long listflags;      // a list's atomarray flags
    long ac;                    // the atoms read: 1 (the value) or the list's
    t_atom* av;
    bool is_list() const { return value.a_type == A_OBJ; }
};

struct Defaults {
    std::atomic<t_atom_long> refs;
    long n;
    DefaultItem* items;   // n items, then the lists' atoms, in this block

    const DefaultItem* item_of(t_symbol* key) const
    {
        for (long i = 0; i < n; ++i)
            if (items[i].key == key)
                return &items[i];
        return nullptr;
    }
};
}  // namespace qor::dictionaries

namespace {

using qor::dictionaries::Defaults;
using qor::dictionaries::DefaultItem;

constexpr long kMaxDefaults = 64;

// Where a dictionary's own list lies after its record (the same for every
// dictionary of this file's making): a marked list finds its dictionary there.
std::atomic<t_ptr_int> s_list_offset{0};

// The word of d's shared defaults, kept with its list (which the defaults
// belong to); d has a list with its sync record.
inline std::atomic_ref<t_uint64> defaults_word(t_dictionary* d)
{
    return std::atomic_ref<t_uint64>(list_side(d->d_linklist)->owner_word);
}

inline Defaults* active_of(t_uint64 w)
{
    return (w & 1) ? nullptr : reinterpret_cast<Defaults*>(w);
}

// The block d answers defaults from now, or null.
inline Defaults* active_defaults(t_dictionary* d)
{
    return d && d->d_linklist && d->d_linklist->l_lock ? active_of(defaults_word(d).load(std::memory_order_acquire))
                                                        : nullptr;
}

// With l held: the block its dictionary answers defaults from, or null (l is
// the list the caller loaded, which a clear may have replaced since).
inline Defaults* held_defaults(t_linklist* l)
{
    return l && l->l_lock ? active_of(std::atomic_ref<t_uint64>(list_side(l)->owner_word).load(std::memory_order_relaxed))
                          : nullptr;
}

// The same for a reader without the lock, which a clear may overlap.
inline Defaults* active_defaults_read(t_dictionary* d)
{
    t_linklist* l = d ? list_of(d) : nullptr;
    return l && l->l_lock
               ? active_of(std::atomic_ref<t_uint64>(list_side(l)->owner_word).load(std::memory_order_acquire))
               : nullptr;
}

bool plain_atom(const t_atom& a)
{
    return a.a_type == A_LONG || a.a_type == A_FLOAT || a.a_type == A_SYM;
}

// A value a block can hold: a plain atom, or a non-empty list of plain atoms.
bool shareable(const t_atom& a)
{
    if (plain_atom(a))
        return true;
    if (a.a_type != A_OBJ || !is_class(a.a_w.w_obj, dsyms().atomarray))
        return false;
    auto* aa = reinterpret_cast<t_atomarray*>(a.a_w.w_obj);
    if (aa->ac <= 0 || aa->ac > kMaxDefaults * 4 || !aa->av)
        return false;
    for (t_atom_long i = 0; i < aa->ac; ++i)
        if (!plain_atom(aa->av[i]))
            return false;
    return true;
}

bool same_atom(const t_atom& a, const t_atom& b)
{
    if (a.a_type != b.a_type)
        return false;
    if (a.a_type == A_FLOAT)
        return std::memcmp(&a.a_w.w_float, &b.a_w.w_float, sizeof(a.a_w.w_float)) == 0;
    return a.a_w.w_long == b.a_w.w_long;
}

// Whether the block holds exactly these keys and values, in this order.
bool same_defaults(const Defaults* s, long n, t_symbol* const* keys, const t_atom* const* values)
{
    if (!s || s->n != n)
        return false;
    for (long i = 0; i < n; ++i) {
        const DefaultItem& it = s->items[i];
        const t_atom& v = *values[i];
        if (it.key != keys[i])
            return false;
        if (!it.is_list()) {
            if (!same_atom(it.value, v))
                return false;
            continue;
        }
        if (v.a_type != A_OBJ || !is_class(v.a_w.w_obj, dsyms().atomarray))
            return false;
        auto* aa = reinterpret_cast<t_atomarray*>(v.a_w.w_obj);
        if (aa->ac != it.ac || aa->flags != it.listflags)
            return false;
        for (long k = 0; k < it.ac; ++k)
            if (!same_atom(it.av[k], aa->av[k]))
                return false;
    }
    return true;
}

// Whether the block holds just these keys, in this order.
bool same_keys(const Defaults* s, long n, t_symbol* const* keys)
{
    if (!s || s->n != n)
        return false;
    for (long i = 0; i < n; ++i)
        if (s->items[i].key != keys[i])
            return false;
    return true;
}

// A new block (one reference) of shareable values; null when memory is out.
// Plain memory: a block may outlive the kernel's allocators in a thread's cache.
Defaults* make_defaults(long n, t_symbol* const* keys, const t_atom* const* values)
{
    size_t list_atoms = 0;
    for (long i = 0; i < n; ++i)
        if (values[i]->a_type == A_OBJ)
            list_atoms += static_cast<size_t>(reinterpret_cast<t_atomarray*>(values[i]->a_w.w_obj)->ac);
    const size_t bytes = sizeof(Defaults) + static_cast<size_t>(n) * sizeof(DefaultItem) + list_atoms * sizeof(t_atom);
    void* mem = std::malloc(bytes);
    if (!mem)
        return nullptr;
    auto* s = new (mem) Defaults{};
    s->refs.store(1, std::memory_order_relaxed);
    s->n = n;
    s->items = reinterpret_cast<DefaultItem*>(s + 1);
    auto* atoms = reinterpret_cast<t_atom*>(s->items + n);
    for (long i = 0; i < n; ++i) {
        DefaultItem& it = s->items[i];
        it.key = keys[i];
        it.value = *values[i];
        it.listflags = 0;
        if (values[i]->a_type == A_OBJ) {
            auto* aa = reinterpret_cast<t_atomarray*>(values[i]->a_w.w_obj);
            it.value.a_w.w_obj = nullptr;
            it.listflags = aa->flags;
            it.ac = static_cast<long>(aa->ac);
            it.av = atoms;
            std::memcpy(atoms, aa->av, static_cast<size_t>(aa->ac) * sizeof(t_atom));
            atoms += aa->ac;
        } else {
            it.ac = 1;
            it.av = &it.value;
        }
    }
    return s;
}

// The value a dictionary's own entry for the item takes: the atom, or a new
// atomarray of the list's atoms with its flags (as a clone of the class's
// list would be). False when memory is out.
bool item_value(const DefaultItem& it, t_atom* out)
{
    if (!it.is_list()) {
        *out = it.value;
        return true;
    }
    t_atomarray* aa = atomarray_new(it.ac, it.av);
    if (!aa)
        return false;
    aa->flags = it.listflags;
    atom_setobj(out, aa);
    return true;
}

// What a read of a key finds: the dictionary's own entry, or the default it
// answers from its block (then e is null).
struct Lookup {
    t_dictionary_entry* e = nullptr;
    const DefaultItem* item = nullptr;
    explicit operator bool() const { return e || item; }
    t_atom* atom() const { return e ? &e->de_value : const_cast<t_atom*>(&item->value); }
};

using qor::dictionaries::ReadScope;

// The innermost read scope of this thread (see ReadScope), or null.
thread_local ReadScope* t_read_scope = nullptr;

// A listing is taken again at most this often in one scope: a caller that
// changes the dictionary between its reads then goes the usual way.
constexpr int kMostTakes = 4;

// The scope answering reads of d now (its listing current, or taken again),
// else null.
ReadScope* scope_for(t_dictionary* d)
{
    ReadScope* v = t_read_scope;
    if (!v || !d || v->m_d != d) [[likely]]
        return nullptr;
    return (v->m_valid && v->current()) || v->take() ? v : nullptr;
}

Lookup lookup(t_dictionary* d, t_symbol* key)
{
    if (!qor::grace::reads_protected()) [[unlikely]]
        return {};   // no record for a section (memory out): nothing is read
    if (ReadScope* v = scope_for(d); v && key) {
        Lookup f;
        if (const long i = v->slot_of(key); i >= 0) {
            f.e = v->m_entries[i];
            f.item = v->m_items[i];
        }
        return f;
    }
    Defaults* s = active_defaults_read(d);   // before the list: see the comment above
    Lookup f;
    f.e = find(d, key);
    if (!f.e && s)
        f.item = s->item_of(key);
    return f;
}

// The same, a list default first copied into the dictionary's own entry (a
// caller is given its object).
Lookup lookup_own_objects(t_dictionary* d, t_symbol* key)
{
    Lookup f = lookup(d, key);
    if (f.item && f.item->is_list()) {
        qor::dictionaries::materialise_defaults(d);
        f = Lookup{};
        f.e = find(d, key);
    }
    return f;
}

// The same, any default first copied into the dictionary's own entries (a
// caller is given a pointer into them).
Lookup lookup_own_atoms(t_dictionary* d, t_symbol* key)
{
    Lookup f = lookup(d, key);
    if (f.item) {
        qor::dictionaries::materialise_defaults(d);
        f = Lookup{};
        f.e = find(d, key);
    }
    return f;
}

// The hook of marked lists: the dictionary the list was made with copies its
// defaults in.
void settle_dictionary_list(t_linklist* l)
{
    auto* d = reinterpret_cast<t_dictionary*>(reinterpret_cast<char*>(l) - s_list_offset.load(std::memory_order_relaxed));
    if (d->d_linklist == l)
        qor::dictionaries::materialise_defaults(d);
}

// Before a store of key: a new key goes after the defaults, and a default
// written is written in the dictionary's own entry, so both copy them in.
void materialise_for_store(t_dictionary* d, t_symbol* key)
{
    const qor::grace::Section section;   // a clear on another thread retires the list read
    if (!active_defaults_read(d))
        return;
    if (!find(d, key))
        qor::dictionaries::materialise_defaults(d);
}

// Before a key is removed: a default is copied in first.
void materialise_for_removal(t_dictionary* d, t_symbol* key)
{
    const qor::grace::Section section;   // a clear on another thread retires the list and its block
    if (Defaults* s = active_defaults_read(d); s && s->item_of(key))
        qor::dictionaries::materialise_defaults(d);
}

// Room an index built while a dictionary grows keeps for further keys: a
// document's object dictionary, indexed as it is read, takes its class's
// defaults next, and they then fit without building the index again (a
// replaced index also stays allocated as long as the dictionary).
constexpr t_atom_long kGrowSpare = 8;

// With the list held: appends a new entry's node and keeps the index true.
void list_append_held(t_linklist* l, t_llelem* node, t_dictionary_entry* e)
{
    KeyIndex* idx = index_current(l);
    qor::containers::append_nolock(l, node);
    if (idx && qor::symbolindex::has_room(idx)) {
        index_put(idx, e);
        qor::symbolindex::mark_current(idx, l);
    } else if (l->l_count >= kIndexFrom) {
        index_build(l, false, kGrowSpare);
    }
}

// With l held: unlinks the entry's node from the list and the index (null
// when it is not there). *filled: the table referenced it (decided under the
// lock: a table filled later never sees the entry).
t_llelem* unlink_held(t_linklist* l, t_dictionary_entry* e, t_hashtab* table, bool* filled)
{
    WriteSection ws(l);
    t_llelem* node = nullptr;
    for (t_llelem* n = l->l_head; n; n = n->next)
        if (n->thing == e) {
            node = n;
            break;
        }
    if (!node)
        return nullptr;
    KeyIndex* idx = index_current(l);
    qor::containers::unlink_nolock(l, node);
    *filled = table && !qor::containers::table_pending(table);
    if (idx) {
        KeySlot* sl = index_find(idx, e->de_key);
        if (sl && sl->entry == e) {
            index_erase(idx, sl);
            qor::symbolindex::mark_current(idx, l);
        }
    }
    return node;
}

// After unlink_held, the lock let go: frees the node (not the entry) and
// tells the table.
void unlinked(t_llelem* node, t_dictionary_entry* e, t_hashtab* table, bool filled)
{
    qor::containers::free_chain(0, node, false);
    if (filled)   // only while it holds this entry: the key may have been stored again meanwhile
        hashtab_chuckkey_if(table, e->de_key, reinterpret_cast<t_object*>(e));
    else if (table)
        qor::containers::table_notify_entry(table, e->de_key, false);
}

// Inside a grace section: unlinks the entry's node from the list d has now
// (see lock_current) and its index under one hold of the list's lock, then
// frees the node (not the entry) and tells the table. False when the entry
// is not in it.
bool list_remove_current(t_dictionary* d, t_dictionary_entry* e)
{
    t_llelem* node = nullptr;
    bool filled = false;
    t_hashtab* table = nullptr;
    {
        std::optional<ListLock> lock;
        t_linklist* l = lock_current(d, lock, &table);
        if (!l)
            return false;
        node = unlink_held(l, e, table, &filled);
    }
    if (!node)
        return false;
    unlinked(node, e, table, filled);
    return true;
}

// A new dictionary with its list and table: one grouped block (see
// sysmem_internal.h) whose head is the dictionary and whose parts are the list
// and the table, so a dictionary is one allocation to make and one stretch of
// memory to free. Each part stays an object of its own: a list or table swapped
// into another dictionary, or taken out and freed elsewhere, is freed there as
// a part, and the block goes when the dictionary and both parts are gone.
t_dictionary* dictionary_make()
{
    if (!s_dictionary_class)
        dictionary_initclass();
    const t_ptr_int sizes[2] = {qor::containers::list_bytes(), qor::containers::table_bytes()};
    if (!s_dictionary_class || sizes[0] <= 0 || sizes[1] <= 0)
        return nullptr;
    void* parts[2] = {};
    auto* d = static_cast<t_dictionary*>(qor::sysmem::group_new(s_dictionary_class->c_size, sizes, 2, parts));
    if (!d)
        return nullptr;
    qor::objectlayer::header_init(&d->d_obj, s_dictionary_class);
    d->d_linklist = qor::containers::list_make_at(parts[0]);
    if (s_list_offset.load(std::memory_order_relaxed) == 0)
        s_list_offset.store(static_cast<char*>(parts[0]) - reinterpret_cast<char*>(d), std::memory_order_relaxed);
    d->d_hashtab = qor::containers::table_make_pending_at(parts[1], d->d_linklist);
    hashtab_flags(d->d_hashtab, OBJ_FLAG_REF);
    qor::containers::mark_retire(d->d_linklist, d->d_hashtab);
    return d;
}

// Freeing a parsed tree reads records scattered over memory, and each one read
// cold is a full memory round trip. So a dictionary's entries are freed a batch
// at a time, and before a batch is freed what freeing it will read is asked for
// level by level for the whole batch (the entries, their value objects, then
// what each value's free reads first), so that the misses of a level overlap.
// These are hints only; the freeing itself is the list's own (free_chain).
constexpr int kFreeBatch = 32;

void warm_value(t_object* o)
{
    if (!qor::is_object(o) || !o->o_messlist)
        return;
    const t_symbol* cn = qor::header_class(o)->c_sym;
    if (cn == s_syms.dictionary) {
        if (t_linklist* l = reinterpret_cast<t_dictionary*>(o)->d_linklist)
            __builtin_prefetch(l);
        if (t_hashtab* h = reinterpret_cast<t_dictionary*>(o)->d_hashtab)
            __builtin_prefetch(h);
    } else if (cn == s_syms.atomarray) {
        if (t_atom* av = reinterpret_cast<t_atomarray*>(o)->av)
            __builtin_prefetch(av);
    } else if (cn == s_syms.string) {
        if (char* text = reinterpret_cast<t_string*>(o)->s_text)
            __builtin_prefetch(text);
    }
}

// Frees one node of an owned entry list and its item, as free_chain would. An
// entry of the kernel's own class living with its node, with no store, inlets
// or outlets, is freed here directly (its value let go, then its block given
// back): that is all the generic free would do for it. Any other item, and a
// node kept apart from its item, go through free_chain.
void give_entry_node(t_atom_long listflags, t_llelem* node)
{
    auto* e = static_cast<t_dictionary_entry*>(node->thing);
    auto* eo = reinterpret_cast<t_object*>(e);
    if (e && (node->flags & qor::containers::kNodeInItem) && !(node->flags & (OBJ_FLAG_REF | OBJ_FLAG_DATA)) &&
        qor::is_object(e) && eo->o_messlist && qor::header_class(eo) == s_entry_class && !eo->o_inlet &&
        !eo->o_outlet) {
        release_value(e);
        eo->o_magic = 0;
        qor::blockcache::give(e);   // the node goes with it
        return;
    }
    node->next = nullptr;
    qor::containers::free_chain(listflags, node, true);
}

void free_entry_chain(t_atom_long listflags, t_llelem* chain)
{
    const bool owned = !(listflags & (OBJ_FLAG_REF | OBJ_FLAG_DATA | OBJ_FLAG_MEMORY));
    // looked up once per list: whether the entry class may be freed directly
    const bool direct = owned && s_entry_class && qor::blockcache::class_gives_directly(s_entry_class);
    while (chain) {
        t_llelem* nodes[kFreeBatch];
        int n = 0;
        for (t_llelem* e = chain; e && n < kFreeBatch; e = e->next) {
            if (e->next)
                __builtin_prefetch(e->next);
            if (e->thing)
                __builtin_prefetch(e->thing);
            nodes[n++] = e;
        }
        t_llelem* rest = nodes[n - 1]->next;
        nodes[n - 1]->next = nullptr;
        if (owned) {
            t_object* values[kFreeBatch];
            int nv = 0;
            for (int i = 0; i < n; ++i) {
                auto* e = static_cast<t_dictionary_entry*>(nodes[i]->thing);
                if (!e || (nodes[i]->flags & (OBJ_FLAG_REF | OBJ_FLAG_DATA)) || !qor::is_object(e) ||
                    !reinterpret_cast<t_object*>(e)->o_messlist ||
                    qor::header_class(reinterpret_cast<t_object*>(e)) != s_entry_class || !owns_value(e) || !e->de_value.a_w.w_obj)
                    continue;
                __builtin_prefetch(e->de_value.a_w.w_obj);
                values[nv++] = e->de_value.a_w.w_obj;
            }
            for (int i = 0; i < nv; ++i)
                warm_value(values[i]);
        }
        if (direct) {
            for (int i = 0; i < n; ++i)
                give_entry_node(listflags, nodes[i]);
        } else {
            qor::containers::free_chain(listflags, chain, true);
        }
        chain = rest;
    }
}

// Frees a list's entries, batch by batch, leaving the list empty.
void free_entries_of(t_linklist* l)
{
    t_llelem* chain;
    t_atom_long flags;
    {
        ListLock lock(l);
        chain = qor::containers::take_all_nolock(l);
        flags = l->l_flags;
    }
    free_entry_chain(flags, chain);
}

// Gives back a list a dictionary no longer has, with its entries, as the
// dictionary's free would: the entries, then the list.
void give_entry_list(t_linklist* l)
{
    free_entries_of(l);
    qor::containers::list_give_emptied(l);
}

// The value atom of an entry for a copy: plain values as they are, shared
// objects shared, owned objects cloned. `where` names the caller in the log line.
void copy_entry_into(t_dictionary* dst, t_dictionary_entry* e, const char* where)
{
    t_atom v;
    atom_load(&v, &e->de_value);
    if (v.a_type != A_OBJ) {
        dictionary_appendatom_flags(dst, e->de_key, &v, 0);
        return;
    }
    if (e->de_flags & (OBJ_FLAG_REF | OBJ_FLAG_DATA)) {
        dictionary_appendatom_flags(dst, e->de_key, &v, static_cast<long>(e->de_flags));
        return;
    }
    void* o = v.a_w.w_obj;
    void* c = o ? object_clone(o) : nullptr;
    if (!c) {
        t_symbol* cn = o ? object_classname(o) : nullptr;
        cpost("%s: non-clonable entity for key %s; class is %s\n", where, e->de_key ? e->de_key->s_name : "",
              cn ? cn->s_name : "<NULL>");
    }
    t_atom a;
    atom_setobj(&a, c);
    dictionary_appendatom_flags(dst, e->de_key, &a, 0);
}

// The same for what a lookup found: an entry, or a default (its own copy).
void copy_found_into(t_dictionary* dst, const Lookup& f, const char* where)
{
    if (f.e) {
        copy_entry_into(dst, f.e, where);
        return;
    }
    t_atom v;
    if (!f.item || !item_value(*f.item, &v))
        return;
    if (dictionary_appendatom_flags(dst, f.item->key, &v, 0) != QOR_ERR_NONE && v.a_type == A_OBJ)
        object_free(v.a_w.w_obj);
}

void dump_atom_line(const char* fmt_console, const char* fmt_log, long tosyslog, const char* a, long b, const char* c)
{
    if (tosyslog)
        cpost(fmt_log, a, b, c);
    else
        post(fmt_console, a, b, c);
}

void dump_plain(long tosyslog, const char* text)
{
    if (tosyslog)
        cpost("%s\n", text);
    else
        post("%s", text);
}

std::string atom_text_cut(const t_atom* a)
{
    std::string t = atom_string(a);
    if (t.size() > 2047)
        t.resize(2047);
    return t;
}

void dump_dictionary(t_dictionary* d, long recurse, long tosyslog);

void dump_begin_end(t_dictionary* d, long recurse, long tosyslog)
{
    dump_plain(tosyslog, "--begin--");
    dump_dictionary(d, recurse, tosyslog);
    dump_plain(tosyslog, "--end--");
}

void dump_dictionary(t_dictionary* d, long recurse, long tosyslog)
{
    long n = 0;
    t_symbol** keys = nullptr;
    if (dictionary_getkeys_ordered(d, &n, &keys) != 0)
        return;
    for (long i = 0; i < n; ++i) {
        const qor::grace::Section section;   // the entry stays until written out
        const Lookup f = lookup_own_objects(d, keys[i]);
        if (!f)
            continue;
        t_atom v;
        atom_load(&v, f.atom());
        std::string text = atom_text_cut(&v);
        dump_atom_line("key: %s, type %ld, value %s", "key: %s, type %ld, value %s\n", tosyslog, keys[i]->s_name,
                       static_cast<long>(v.a_type), text.c_str());
        if (!recurse || v.a_type != A_OBJ)
            continue;
        if (is_class(v.a_w.w_obj, dsyms().dictionary)) {
            dump_begin_end(reinterpret_cast<t_dictionary*>(v.a_w.w_obj), recurse, tosyslog);
        } else if (is_class(v.a_w.w_obj, dsyms().atomarray)) {
            auto* aa = reinterpret_cast<t_atomarray*>(v.a_w.w_obj);
            if (tosyslog)
                cpost("-> atomarray (%ld items)\n", static_cast<long>(aa->ac));
            else
                post("-> atomarray (%ld items)", static_cast<long>(aa->ac));
            for (t_atom_long k = 0; k < aa->ac; ++k) {
                std::string et = atom_text_cut(&aa->av[k]);
                if (tosyslog)
                    cpost("%ld: %s\n", static_cast<long>(k), et.c_str());
                else
                    post("%ld: %s", static_cast<long>(k), et.c_str());
                if (aa->av[k].a_type == A_OBJ && is_class(aa->av[k].a_w.w_obj, dsyms().dictionary))
                    dump_begin_end(reinterpret_cast<t_dictionary*>(aa->av[k].a_w.w_obj), recurse, tosyslog);
            }
        }
    }
    dictionary_freekeys(d, n, keys);
}

// The read most callers make, answered without a call: d has no read scope of
// this thread, answers no shared defaults, and its index is current. False
// when the usual lookup must answer; else *out is the key's entry, or null
// when d has none. Inside a grace section, with a reader record.
[[gnu::always_inline]] inline bool quick_find(t_dictionary* d, t_symbol* key, t_dictionary_entry** out)
{
    if (!d || t_read_scope) [[unlikely]]
        return false;
    t_linklist* l = list_of(d);
    if (!l || !table_of(d)) [[unlikely]]
        return false;
    if (!l->l_lock) [[unlikely]]
        return false;
    ListSide* const side = list_side(l);   // loaded once: it stays while the list lives
    // the defaults word before the index, as lookup reads them
    if (active_of(std::atomic_ref<t_uint64>(side->owner_word).load(std::memory_order_acquire)))
        return false;
    return find_unlocked(side, key, out);
}

// A number read as T: a long as a long and a float as a float straight, other
// pairs through conv.
template <typename T, typename Conv>
inline T convert_number(const t_atom& a, Conv conv)
{
    if constexpr (std::is_same_v<T, t_atom_long>) {
        if (a.a_type == A_LONG)
            return a.a_w.w_long;
    } else if constexpr (std::is_same_v<T, double>) {
        if (a.a_type == A_FLOAT)
            return a.a_w.w_float;
    }
    return conv(&a);
}

// Whether a read must fail because its section holds nothing back (the thread
// could get no reader record); the out value is then cleared. The section stays
// the caller's: it must live until the value is read.
template <typename T>
inline bool read_refused(const qor::grace::Section& section, T* value)
{
    if (section.held()) [[likely]]
        return false;
    if (value)
        *value = T{};
    return true;
}

// The value under key read through conv (a string value becomes its symbol
// first). Out of line: readers come here only when quick_number cannot answer.
template <typename T, typename Conv>
[[gnu::noinline, gnu::cold]] t_errorcode get_converted(t_dictionary* d, t_symbol* key, T* value, Conv conv)
{
    const qor::grace::Section section;   // the entry and its value stay until read
    if (read_refused(section, value)) [[unlikely]]
        return QOR_ERR_OUT_OF_MEM;
    t_dictionary_entry* e = nullptr;
    if (!quick_find(d, key, &e)) {
        const Lookup f = lookup_own_objects(d, key);
        if (!f)
            return QOR_ERR_GENERIC;
        if (!f.e) {
            if (value)
                *value = conv(&f.item->value);
            return QOR_ERR_NONE;
        }
        e = f.e;
    } else if (!e) {
        return QOR_ERR_GENERIC;
    }
    // a number needs neither the string conversion nor the atom's lock
    {
        t_atom a;
        atom_load(&a, &e->de_value);   // whole, even while the value is replaced
        if (a.a_type == A_LONG || a.a_type == A_FLOAT) {
            if (value)
                *value = convert_number<T>(a, conv);
            return QOR_ERR_NONE;
        }
    }
    atom_string_convert(&e->de_value);
    t_atom a;
    atom_load(&a, &e->de_value);
    if (value)
        *value = conv(&a);
    return QOR_ERR_NONE;
}

// A number the quick read found, of the other type than the reader's: out of
// the reader's way (a call from its fast path would have it save registers).
template <typename T, typename Conv>
[[gnu::noinline]] t_errorcode number_read_as(int16_t type, t_atom_long word, T* value, Conv conv)
{
    if (value) {
        t_atom a;
        a.a_type = type;
        a.a_w.w_long = word;
        *value = conv(&a);
    }
    return QOR_ERR_NONE;
}

// The read of a number most callers make, with nothing but loads and two
// stores to this thread's own reader record: a section of its own (not nested
// in one), a probe of d's index, and a long or float value read whole without
// its lock. 1: *type and *word hold the number; 0: d has no such key; -1: the
// usual read (get_converted) must answer, after this section has ended.
//
// It needs no check of this thread's read scopes: a scope is a section, so
// while one is open this is a nested section and goes the usual way. Nor of
// d's table: the only list put in without one (a clear that found no memory
// for a table) is left empty, with no index to probe. Shared
// defaults are only asked about when the key is not d's own (its own keys
// and the defaults' are disjoint), and the defaults word is read before the
// read is checked whole: copying the defaults in marks the sequence word
// before it stores the word. The value is read as its type, its word and its
// type again, all checked by the sequence word with the probe: a value is
// only replaced in place inside a marked change, and a store that is not
// (an entry being dropped after it left the list) is a single one, which the
// second type read catches.
[[gnu::always_inline]] inline int quick_number(t_dictionary* d, t_symbol* key, int16_t* type, t_atom_long* word)
{
    qor::grace::Reader* const r = qor::grace::t_reader;
    if (!r) [[unlikely]]
        return -1;
    // the section, as qor::grace::Section opens and closes it
    const t_uint64 s = r->seq.load(std::memory_order_relaxed);
    if (s & 1) [[unlikely]]
        return -1;
    r->seq.store(s + 1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    int answer = -1;
    t_linklist* l = d ? list_of(d) : nullptr;
    if (l && l->l_lock) [[likely]] {
        ListSide* const side = list_side(l);
        t_uint64 seq;
        t_dictionary_entry* e = nullptr;
        if (probe_unlocked(side, key, &seq, &e)) [[likely]] {
            if (e) [[likely]] {
                const t_atom* v = &e->de_value;
                std::atomic_ref<int16_t> t(const_cast<int16_t&>(v->a_type));
                const int16_t t1 = t.load(std::memory_order_acquire);
                const t_atom_long w =
                    std::atomic_ref<t_atom_long>(const_cast<t_atom_long&>(v->a_w.w_long)).load(std::memory_order_relaxed);
                if ((t1 == A_LONG || t1 == A_FLOAT) && still_whole(side, seq) &&
                    t.load(std::memory_order_relaxed) == t1) [[likely]] {
                    *type = t1;
                    *word = w;
                    answer = 1;
                }
            } else if (!active_of(std::atomic_ref<t_uint64>(side->owner_word).load(std::memory_order_acquire)) &&
                       still_whole(side, seq)) {
                answer = 0;
            }
        }
    }
    r->seq.store(r->seq.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    return answer;
}

// Puts l and h (made whole before, in d's locking mode) in place of d's list
// and table while other threads may be reading or changing them: the new ones
// go in while the old list's lock is held and before the old ones are
// retired, so a reader that begins after the retirement finds the new list, a
// change on another thread (which locks the list d has, see lock_current)
// lands wholly before the replacement or in the new list, and the old list
// (with its entries and index), its table and the shared defaults d answered
// are given back once the reads and changes that may hold them have ended.
// Two replacements at once each replace the list the other put in. This
// thread's read scopes of d take their listing again at their next read.
void replace_containers(t_dictionary* d, t_linklist* l, t_hashtab* h)
{
    t_linklist* old_list = nullptr;
    t_hashtab* old_table = nullptr;
    t_uint64 shared = 0;
    {
        const qor::grace::Section section;   // a replacement on another thread retires the list locked
        std::optional<ListLock> lock;
        old_list = lock_current(d, lock, &old_table, true);
        // the defaults go with the entries
        if (old_list && list_usable(old_list)) {
            shared =
                std::atomic_ref<t_uint64>(list_side(old_list)->owner_word).exchange(0, std::memory_order_acq_rel);
            qor::containers::mark_settle(old_list, false);
        }
        publish_containers(d, l, h);
    }
    for (ReadScope* v = t_read_scope; v; v = v->m_outer)
        if (v->m_d == d)
            v->m_valid = false;   // the listing is of the old list: taken again at the next read
    if (shared)   // readers may be reading a default from it
        retire({reinterpret_cast<Defaults*>(shared & ~t_uint64(1)), Retire::Defaults});
    if (old_table)   // a change that loaded it may still store into it
        retire({old_table, Retire::Table});
    if (old_list)
        retire({old_list, Retire::Entries}, true);   // with its entries and index, which readers may hold
}

}  // namespace

QOR_BEGIN_C

t_atom_long dictionary_instancecount(void)
{
    return count_instances();
}

t_errorcode dictionary_initclass(void)
{
    if (s_dictionary_class)
        return QOR_ERR_NONE;
    dsyms();
    gensym("dictionary_instances");
    gensym("prototype");
    gensym("getptr");
    gensym("attr_offset_array");
    t_class* c = class_new("dictionary", as_method(dictionary_new), as_method(dictionary_free), sizeof(t_dictionary),
                           nullptr, A_CANT, 0);
    t_class* ce = class_new("dictionary_entry", as_method(dictionary_entry_new), as_method(dictionary_entry_free),
                            sizeof(t_dictionary_entry), nullptr, A_CANT, 0);
    if (!c || !ce)
        return QOR_ERR_GENERIC;
    add_private_methods(c, {
        {"appendlong", as_method(dictionary_appendlong)},
        {"appendfloat", as_method(dictionary_appendfloat)},
        {"appendsym", as_method(dictionary_appendsym)},
        {"appendatom", as_method(dictionary_appendatom)},
        {"appendatoms", as_method(dictionary_appendatoms)},
        {"appendatomarray", as_method(dictionary_appendatomarray)},
        {"appenddictionary", as_method(dictionary_appenddictionary)},
        {"getlong", as_method(dictionary_getlong)},
        {"getfloat", as_method(dictionary_getfloat)},
        {"getsym", as_method(dictionary_getsym)},
        {"getatom", as_method(dictionary_getatom)},
        {"getatoms", as_method(dictionary_getatoms)},
        {"copyatoms", as_method(dictionary_copyatoms)},
        {"getatomarray", as_method(dictionary_getatomarray)},
        {"getdictionary", as_method(dictionary_getdictionary)},
        {"get_ex", as_method(dictionary_get_ex)},
        {"getentrycount", as_method(dictionary_getentrycount)},
        {"getkeys", as_method(dictionary_getkeys)},
        {"getorderedkeys", as_method(dictionary_getkeys_ordered)},
        {"freekeys", as_method(dictionary_freekeys)},
        {"deleteentry", as_method(dictionary_deleteentry)},
        {"clear", as_method(dictionary_clear)},
        {"funall", as_method(dictionary_funall)},
        {"object_clone", as_method(dictionary_clone)},
        {"newcopy", as_method(dictionary_clone)},
        {"copyunique", as_method(dictionary_copyunique)},
        {"readonly", as_method(dictionary_readonly)},
        {"serializeblob", as_method(dictionary_serializeblob)},
        {"deserializeblob", as_method(dictionary_deserializeblob)},
    });
    qor::add_messages(ce, {
        {"getkey", as_method(dictionary_entry_getkey), {A_CANT}},
        {"getvalue", as_method(dictionary_entry_getvalue), {A_CANT}},
        {"getvalues", as_method(dictionary_entry_getvalues), {A_CANT}},
    });
    t_symbol* nobox = QOR_CSYM(nobox);
    class_register(nobox, c);
    class_register(nobox, ce);
    qor::blockcache::register_class(c, reinterpret_cast<void (*)(void*)>(dictionary_free));
    qor::blockcache::register_class(ce, reinterpret_cast<void (*)(void*)>(dictionary_entry_free));
    s_entry_class = ce;
    s_dictionary_class = c;
    qor::containers::set_settle_hook(settle_dictionary_list);
    qor::containers::set_retire_hook(retire_removed);
    return QOR_ERR_NONE;
}

// ---------------------------------------------------------------------------
// Creation and teardown

t_dictionary* dictionary_new_readonly(void)
{
    t_dictionary* d = dictionary_make();
    if (!d)
        return nullptr;
    d->d_hashtab->readonly = 1;   // no buckets yet: they are made read-only
    d->d_linklist->l_readonly = 1;
    count_instance(1);
    return d;
}

t_dictionary* dictionary_new(void)
{
    poll_retired();
    t_dictionary* d = dictionary_make();
    if (!d)
        return nullptr;
    count_instance(1);
    return d;
}

void dictionary_free(t_dictionary* d)
{
    if (!d)
        return;
    poll_retired();
    for (ReadScope* v = t_read_scope; v; v = v->m_outer)
        if (v->m_d == d) {
            v->m_d = nullptr;   // the scope answers no more reads
            v->m_valid = false;
        }
    const bool counted = d->d_hashtab && d->d_linklist;
    if (d->d_linklist)
        qor::containers::mark_settle(d->d_linklist, false);   // its shared defaults go with it
    if (d->d_hashtab && !qor::containers::table_drop_quiet(d->d_hashtab))
        hashtab_chuck(d->d_hashtab);
    if (t_linklist* l = d->d_linklist) {
        // the entries first; then the list, empty by now
        free_entries_of(l);
        if (l->l_lock)
            if (const t_uint64 w = defaults_word(d).exchange(0, std::memory_order_acq_rel))
                qor::dictionaries::release_defaults(reinterpret_cast<Defaults*>(w & ~t_uint64(1)));
        qor::containers::list_give_emptied(l);
    }
    d->d_hashtab = nullptr;
    d->d_linklist = nullptr;
    if (counted)
        count_instance(-1);
}

t_dictionary_entry* dictionary_entry_new(t_symbol* key, t_atom* value)
{
    if (!s_entry_class)
        dictionary_initclass();
    auto* e = static_cast<t_dictionary_entry*>(object_alloc(s_entry_class));
    if (!e)
        return nullptr;
    e->de_key = key;
    if (value) {
        e->de_value = *value;
    } else {
        e->de_value.a_type = A_NOTHING;
        e->de_value.a_w.w_long = 0;
    }
    e->de_flags = 0;
    return e;
}

void dictionary_entry_free(t_dictionary_entry* x)
{
    if (!x)
        return;
    release_value(x);
    x->de_value.a_type = A_NOTHING;
    x->de_value.a_w.w_long = 0;
}

// ---------------------------------------------------------------------------
// Storing

// A new entry and the list node that will hold it, as one block where the
// entry class allows it (one allocation and one record to read instead of
// two); the node is then freed with the entry. Null *node when out of memory.
static t_dictionary_entry* entry_take(t_llelem** node)
{
    constexpr t_ptr_int kNodeAt = sizeof(t_dictionary_entry);
    static_assert(kNodeAt % alignof(t_llelem) == 0);
    if (auto* e = reinterpret_cast<t_dictionary_entry*>(
            qor::blockcache::object_take(s_entry_class, t_ptr_int(sizeof(t_llelem))))) {
        *node = qor::containers::node_in_item(reinterpret_cast<t_llelem*>(reinterpret_cast<char*>(e) + kNodeAt), e);
        return e;
    }
    auto* e = reinterpret_cast<t_dictionary_entry*>(qor::blockcache::object_take(s_entry_class));
    *node = e ? qor::containers::node_new(e) : nullptr;
    return e;
}

// Stores through the table and the list calls (a list without its sync record).
static t_errorcode append_slow(t_dictionary* d, t_symbol* key, t_atom* value, long flags)
{
    if (t_dictionary_entry* e = find(d, key)) {   // a list without its lock: no reader probes it
        t_atom old;
        const t_atom_long old_flags = e->de_flags;
        atom_exchange(&e->de_value, value, &old);
        e->de_flags = flags;
        retire_replaced(old, old_flags, *value);
        return QOR_ERR_NONE;
    }
    auto* e = reinterpret_cast<t_dictionary_entry*>(qor::blockcache::object_take(s_entry_class));
    if (!e)
        return QOR_ERR_GENERIC;
    e->de_key = key;
    e->de_value = *value;
    e->de_flags = flags;
    t_errorcode err = hashtab_storeflags(d->d_hashtab, key, reinterpret_cast<t_object*>(e), OBJ_FLAG_REF);
    if (err) {
        e->de_value.a_type = A_NOTHING;
        qor::blockcache::object_give(e);
        return err;
    }
    if (linklist_append(d->d_linklist, e) < 0) {
        hashtab_chuckkey(d->d_hashtab, key);
        e->de_value.a_type = A_NOTHING;
        qor::blockcache::object_give(e);
        return QOR_ERR_GENERIC;
    }
    return QOR_ERR_NONE;
}

t_errorcode dictionary_appendatom_flags(t_dictionary* d, t_symbol* key, t_atom* value, long flags)
{
    if (!d || !value)
        return QOR_ERR_GENERIC;
    {
        const qor::grace::Section section;   // a clear on another thread retires the list read
        if (!section.held())
            return QOR_ERR_OUT_OF_MEM;
        t_linklist* l = list_of(d);
        if (!l || !table_of(d))
            return QOR_ERR_GENERIC;
        if (!list_usable(l))
            return append_slow(d, key, value, flags);
    }
    t_dictionary_entry* e = nullptr;
    t_atom old{};
    t_atom_long old_flags = 0;
    bool replaced = false;
    bool added = false;
    t_errorcode table_err = QOR_ERR_NONE;
    t_llelem* dropped = nullptr;
    t_linklist* l = nullptr;
    t_hashtab* h = nullptr;
    {
        // a clear or a load on another thread may retire the list and table
        // this change holds until its end
        const qor::grace::Section section;
        materialise_for_store(d, key);
        // Find and change, or add, under one hold of the lock of the list d
        // has: two threads storing one new key never add it twice.
        std::optional<ListLock> lock;
        l = lock_current(d, lock, &h);
        if (!l || !h)
            return QOR_ERR_GENERIC;   // a clear that found no memory left d without containers
        {
            WriteSection ws(l);
            const Found f = find_held(l, key, &e, true);
            if (f == Found::Yes) {
                // lock-free readers see the old value or the new one; the old one is
                // taken in the same hold of the atom's lock, so a string a reader
                // turned into its symbol meanwhile is not freed again here
                atom_exchange(&e->de_value, value, &old);
                old_flags = e->de_flags;
                e->de_flags = flags;
                replaced = true;
            } else {
                t_llelem* node = nullptr;
                e = entry_take(&node);
                if (!node) {
                    lock->unlock();
                    if (e) {
                        e->de_value.a_type = A_NOTHING;
                        qor::blockcache::object_give(e);
                    }
                    return QOR_ERR_GENERIC;
                }
                e->de_key = key;
                e->de_value = *value;
                e->de_flags = flags;
                list_append_held(l, node, e);
                added = true;
                // A filled table references the new entry too, stored under this
                // same hold: a removal on another thread (a list call, whose hook
                // takes the entry out of the table after the lock) comes after
                // it and finds it there. A table filled later holds it already.
                if (!qor::containers::table_pending(h)) {
                    table_err = qor::containers::table_store_untold(h, key, reinterpret_cast<t_object*>(e));
                    if (table_err != QOR_ERR_NONE) {
                        bool unused = false;
                        dropped = unlink_held(l, e, nullptr, &unused);
                    }
                }
            }
        }
        lock.reset();
        if (table_err != QOR_ERR_NONE) {
            // readers may have found it meanwhile; the caller's value stays the caller's
            unlinked(dropped, e, nullptr, false);
            retire({e, Retire::Chucked});
            return table_err;
        }
        if (added)
            qor::containers::table_notify_entry(h, key, true);   // its clients hear of it
    }
    if (replaced)
        retire_replaced(old, old_flags, *value);
    return QOR_ERR_NONE;
}

t_errorcode dictionary_appendlong(t_dictionary* d, t_symbol* key, t_atom_long value)
{
    t_atom a;
    atom_setlong(&a, value);
    return dictionary_appendatom_flags(d, key, &a, 0);
}

t_errorcode dictionary_appendfloat(t_dictionary* d, t_symbol* key, double value)
{
    t_atom a;
    atom_setfloat(&a, value);
    return dictionary_appendatom_flags(d, key, &a, 0);
}

t_errorcode dictionary_appendsym(t_dictionary* d, t_symbol* key, t_symbol* value)
{
    t_atom a;
    atom_setsym(&a, value);
    return dictionary_appendatom_flags(d, key, &a, 0);
}

t_errorcode dictionary_appendatom(t_dictionary* d, t_symbol* key, t_atom* value)
{
    return dictionary_appendatom_flags(d, key, value, 0);
}

t_errorcode dictionary_appendobject(t_dictionary* d, t_symbol* key, t_object* value)
{
    return dictionary_appendobject_flags(d, key, value, 0);
}

t_errorcode dictionary_appendobject_flags(t_dictionary* d, t_symbol* key, t_object* value, long flags)
{
    t_atom a;
    atom_setobj(&a, value);
    return dictionary_appendatom_flags(d, key, &a, flags);
}

t_errorcode dictionary_appendatomarray(t_dictionary* d, t_symbol* key, t_object* value)
{
    if (!is_class(value, dsyms().atomarray))
        return QOR_ERR_GENERIC;
    return dictionary_appendobject_flags(d, key, value, 0);
}

t_errorcode dictionary_appenddictionary(t_dictionary* d, t_symbol* key, t_object* value)
{
    if (!is_class(value, dsyms().dictionary))
        return QOR_ERR_GENERIC;
    return dictionary_appendobject_flags(d, key, value, 0);
}

t_errorcode dictionary_appendatoms_flags(t_dictionary* d, t_symbol* key, long argc, t_atom* argv, long flags)
{
    if (!d)
        return QOR_ERR_GENERIC;
    t_atomarray* aa = atomarray_new(argc, argv);
    if (!aa)
        return QOR_ERR_GENERIC;
    if (!(flags & (OBJ_FLAG_REF | OBJ_FLAG_DATA)))
        atomarray_flags(aa, ATOMARRAY_FLAG_FREECHILDREN);
    t_errorcode err = dictionary_appendatomarray(d, key, reinterpret_cast<t_object*>(aa));
    if (err) {
        atomarray_flags(aa, 0);   // the caller still owns the objects
        object_free(aa);
    }
    return err;
}

t_errorcode dictionary_appendatoms(t_dictionary* d, t_symbol* key, long argc, t_atom* argv)
{
    return dictionary_appendatoms_flags(d, key, argc, argv, 0);
}

t_errorcode dictionary_appendstring(t_dictionary* d, t_symbol* key, const char* value)
{
    if (!d)
        return QOR_ERR_GENERIC;
    t_string* s = string_new(value);
    if (!s)
        return QOR_ERR_GENERIC;
    t_errorcode err = dictionary_appendobject_flags(d, key, reinterpret_cast<t_object*>(s), 0);
    if (err)
        object_free(s);
    return err;
}

t_errorcode dictionary_appendbinbuf(t_dictionary* d, t_symbol* key, void* value)
{
    if (!d || !value)
        return QOR_ERR_GENERIC;
    long n = binbuf_countatoms(value);
    if (n <= 0)
        return QOR_ERR_GENERIC;
    auto* atoms = reinterpret_cast<t_atom*>(sysmem_newptrclear(static_cast<t_ptr_int>(n * sizeof(t_atom))));
    if (!atoms)
        return QOR_ERR_GENERIC;
    long p1 = 0, p2 = 0, k = 0;
    while (k < n && binbuf_getatom(value, &p1, &p2, &atoms[k]) == 0)
        ++k;
    t_errorcode err = dictionary_appendatoms_flags(d, key, k, atoms, 0);
    sysmem_freeptr(atoms);
    return err;
}

// ---------------------------------------------------------------------------
// Reading single values

void string_toatom(t_atom* a)
{
    atom_string_convert(a);
}

t_dictionary_entry* dictionary_findentry(t_dictionary* d, t_symbol* key)
{
    // the caller may change the entry: a default becomes the dictionary's own first
    materialise_for_removal(d, key);
    const qor::grace::Section section;
    return find(d, key);
}

t_errorcode dictionary_getatom(t_dictionary* d, t_symbol* key, t_atom* value)
{
    const qor::grace::Section section;   // the entry and its value stay until read
    if (read_refused(section, value)) [[unlikely]]
        return QOR_ERR_OUT_OF_MEM;
    const Lookup f = lookup_own_objects(d, key);
    if (!f)
        return QOR_ERR_GENERIC;
    if (!f.e) {
        if (value)
            *value = f.item->value;
        return QOR_ERR_NONE;
    }
    t_dictionary_entry* e = f.e;
    atom_string_convert(&e->de_value);
    if (value)
        atom_load(value, &e->de_value);
    return QOR_ERR_NONE;
}

long dictionary_hasentry(t_dictionary* d, t_symbol* key)
{
    // only asks: a text entry is not turned into a symbol on the way
    const qor::grace::Section section;
    return lookup(d, key) ? 1 : 0;
}

// Hot readers start on a cache line of their own, so where the linker puts them
// does not change how their loop is fetched.
__attribute__((aligned(64))) t_errorcode dictionary_getlong(t_dictionary* d, t_symbol* key, t_atom_long* value)
{
    int16_t type;
    t_atom_long word;
    if (const int q = quick_number(d, key, &type, &word); q >= 0) [[likely]] {
        if (!q)
            return QOR_ERR_GENERIC;
        if (type == A_LONG) [[likely]] {
            if (value)
                *value = word;
            return QOR_ERR_NONE;
        }
        return number_read_as(type, word, value, atom_getlong);
    }
    return get_converted(d, key, value, atom_getlong);
}

__attribute__((aligned(64))) t_errorcode dictionary_getfloat(t_dictionary* d, t_symbol* key, double* value)
{
    int16_t type;
    t_atom_long word;
    if (const int q = quick_number(d, key, &type, &word); q >= 0) [[likely]] {
        if (!q)
            return QOR_ERR_GENERIC;
        if (type == A_FLOAT) [[likely]] {
            if (value)
                *value = std::bit_cast<double>(word);
            return QOR_ERR_NONE;
        }
        return number_read_as(type, word, value, atom_getfloat);
    }
    return get_converted(d, key, value, atom_getfloat);
}

t_errorcode dictionary_getsym(t_dictionary* d, t_symbol* key, t_symbol** value)
{
    t_atom a;
    t_errorcode err = dictionary_getatom(d, key, &a);
    if (err)
        return err;
    if (a.a_type != A_SYM) {
        if (value)
            *value = dsyms().empty;
        return QOR_ERR_GENERIC;
    }
    if (value)
        *value = a.a_w.w_sym;
    return QOR_ERR_NONE;
}

t_errorcode dictionary_getobject(t_dictionary* d, t_symbol* key, t_object** value)
{
    const qor::grace::Section section;   // the entry and its value stay until read
    if (read_refused(section, value)) [[unlikely]]
        return QOR_ERR_OUT_OF_MEM;
    const Lookup f = lookup_own_objects(d, key);
    t_atom* const v = f ? f.atom() : nullptr;
    if (!v)
        return QOR_ERR_GENERIC;
    t_atom a;
    atom_load(&a, v);
    if (value)
        *value = a.a_w.w_obj;
    return a.a_type == A_OBJ ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

t_errorcode dictionary_getdictionary(t_dictionary* d, t_symbol* key, t_object** value)
{
    const qor::grace::Section section;   // the entry and its value stay until read
    if (read_refused(section, value)) [[unlikely]]
        return QOR_ERR_OUT_OF_MEM;
    const Lookup f = lookup_own_objects(d, key);
    t_atom* const v = f ? f.atom() : nullptr;
    if (!v)
        return QOR_ERR_GENERIC;
    t_atom a;
    t_symbol* cn = atom_load_class(&a, v);
    if (a.a_type != A_OBJ)
        return QOR_ERR_GENERIC;
    if (value)
        *value = a.a_w.w_obj;
    return cn == dsyms().dictionary ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

t_errorcode dictionary_getatomarray(t_dictionary* d, t_symbol* key, t_object** value)
{
    const qor::grace::Section section;   // the entry and its value stay until read
    if (read_refused(section, value)) [[unlikely]]
        return QOR_ERR_OUT_OF_MEM;
    const Lookup f = lookup_own_objects(d, key);
    t_atom* const v = f ? f.atom() : nullptr;
    if (!v)
        return QOR_ERR_GENERIC;
    t_atom a;
    t_symbol* cn = atom_load_class(&a, v);
    if (value)
        *value = a.a_w.w_obj;
    return (a.a_type == A_OBJ && cn == dsyms().atomarray) ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

// 1 when the value under key is a live object of the class named classname.
static long entry_is(t_dictionary* d, t_symbol* key, t_symbol* classname)
{
    const qor::grace::Section section;   // the entry and its value stay until read
    const Lookup f = lookup_own_objects(d, key);
    t_atom* const v = f ? f.atom() : nullptr;
    if (!v)
        return 0;
    t_atom a;
    return atom_load_class(&a, v) == classname ? 1 : 0;
}

long dictionary_entryisdictionary(t_dictionary* d, t_symbol* key)
{
    return entry_is(d, key, dsyms().dictionary);
}

long dictionary_entryisatomarray(t_dictionary* d, t_symbol* key)
{
    return entry_is(d, key, dsyms().atomarray);
}

long dictionary_entryisstring(t_dictionary* d, t_symbol* key)
{
    const qor::grace::Section section;   // the entry and its value stay until read
    const Lookup f = lookup(d, key);
    return f.e ? atom_holds_string(&f.e->de_value) : 0;   // a default holds no string
}

t_errorcode dictionary_getstring(t_dictionary* d, t_symbol* key, const char** value)
{
    const qor::grace::Section section;   // the entry and its value stay until read
    const Lookup f = lookup_own_objects(d, key);
    t_atom* const v = f ? f.atom() : nullptr;
    if (!v)
        return QOR_ERR_GENERIC;
    if (!value)
        return QOR_ERR_NONE;
    if (const char* t = atom_string_text(v)) {
        *value = t;
        return QOR_ERR_NONE;
    }
    t_atom a;
    atom_load(&a, v);
    switch (a.a_type) {
    case A_SYM: *value = a.a_w.w_sym ? a.a_w.w_sym->s_name : ""; break;
    case A_SEMI: *value = ";"; break;
    case A_COMMA: *value = ","; break;
    case A_DOLLAR: {
        static const char* const dollars[] = {"$0", "$1", "$2", "$3", "$4", "$5", "$6", "$7", "$8", "$9"};
        t_atom_long n = a.a_w.w_long;
        *value = dollars[(n >= 0 && n <= 9) ? n : 0];
        break;
    }
    case A_DOLLSYM: {
        std::string t = "$";
        if (a.a_w.w_sym)
            t += a.a_w.w_sym->s_name;
        *value = gensym(t.c_str())->s_name;
        break;
    }
    default: *value = dsyms().empty->s_name; break;
    }
    return QOR_ERR_NONE;
}

t_errorcode dictionary_getdeflong(t_dictionary* d, t_symbol* key, t_atom_long* value, t_atom_long def)
{
    t_errorcode err = dictionary_getlong(d, key, value);
    if (err && value)
        *value = def;
    return err;
}

t_errorcode dictionary_getdeffloat(t_dictionary* d, t_symbol* key, double* value, double def)
{
    t_errorcode err = dictionary_getfloat(d, key, value);
    if (err && value)
        *value = def;
    return err;
}

t_errorcode dictionary_getdefsym(t_dictionary* d, t_symbol* key, t_symbol** value, t_symbol* def)
{
    t_errorcode err = dictionary_getsym(d, key, value);
    if (err && value)
        *value = def;
    return err;
}

t_errorcode dictionary_getdefatom(t_dictionary* d, t_symbol* key, t_atom* value, t_atom* def)
{
    t_errorcode err = dictionary_getatom(d, key, value);
    if (err && value && def)
        *value = *def;
    return err;
}

t_errorcode dictionary_getdefstring(t_dictionary* d, t_symbol* key, const char** value, char* def)
{
    t_errorcode err = dictionary_getstring(d, key, value);
    if (err && value)
        *value = def;
    return err;
}

// ---------------------------------------------------------------------------
// Reading lists of values

namespace {

// An array value's atoms, string atoms turned into symbols when asked. The
// array may grow on another thread meanwhile (append_atoms): a conversion made
// after its storage moved is made again in the new storage.
void array_getatoms(t_atomarray* aa, long convert, long* argc, t_atom** argv)
{
    for (;;) {
        long count = 0;
        t_atom* atoms = nullptr;
        atomarray_getatoms(aa, &count, &atoms);
        bool moved = false;
        for (long i = 0; convert && i < count && !moved; ++i)
            moved = qor::valuekit::atom_string_convert_at(&atoms[i], &aa->av, atoms) < 0;
        if (!moved) {
            *argc = count;
            *argv = atoms;
            return;
        }
    }
}

t_errorcode entry_getatoms(t_dictionary_entry* e, long convert, long* argc, t_atom** argv)
{
    t_atom v;
    t_symbol* cn = atom_load_class(&v, &e->de_value);
    if (cn == dsyms().atomarray) {
        array_getatoms(reinterpret_cast<t_atomarray*>(v.a_w.w_obj), convert, argc, argv);
        return QOR_ERR_NONE;
    }
    if (convert)
        atom_string_convert(&e->de_value);
    *argc = 1;
    *argv = &e->de_value;
    return QOR_ERR_NONE;
}

}  // namespace

t_errorcode dictionary_getatoms_ext(t_dictionary* d, t_symbol* key, long convert, long* argc, t_atom** argv)
{
    if (!argc || !argv)
        return QOR_ERR_GENERIC;
    // the caller may write the atoms: a default becomes the dictionary's own first
    const qor::grace::Section section;   // the entry and its value stay until read
    const Lookup f = lookup_own_atoms(d, key);
    if (!f)
        return QOR_ERR_GENERIC;
    return entry_getatoms(f.e, convert, argc, argv);
}

t_errorcode dictionary_getatoms(t_dictionary* d, t_symbol* key, long* argc, t_atom** argv)
{
    return dictionary_getatoms_ext(d, key, 1, argc, argv);
}

t_errorcode dictionary_getdefatoms(t_dictionary* d, t_symbol* key, long* argc, t_atom** argv, t_atom* def)
{
    t_errorcode err = dictionary_getatoms(d, key, argc, argv);
    if (err && argv)
        *argv = def;
    return err;
}

t_errorcode dictionary_copydefatoms(t_dictionary* d, t_symbol* key, long* argc, t_atom** argv, t_atom* def)
{
    return dictionary_getdefatoms(d, key, argc, argv, def);
}

t_errorcode dictionary_copyatoms(t_dictionary* d, t_symbol* key, long* argc, t_atom** argv)
{
    if (!argc || !argv)
        return QOR_ERR_GENERIC;
    long n = 0;
    t_atom* src = nullptr;
    const qor::grace::Section section;   // the atoms stay until copied
    t_errorcode err = dictionary_getatoms(d, key, &n, &src);
    if (err)
        return err;
    if (*argc && *argv) {
        long k = *argc < n ? *argc : n;
        for (long i = 0; i < k; ++i)
            atom_load(&(*argv)[i], &src[i]);
        *argc = k;
        return QOR_ERR_NONE;
    }
    auto* fresh = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>((n ? n : 1) * sizeof(t_atom))));
    if (!fresh) {
        *argc = 0;
        return QOR_ERR_GENERIC;
    }
    for (long i = 0; i < n; ++i)
        atom_load(&fresh[i], &src[i]);
    *argv = fresh;
    *argc = n;
    return QOR_ERR_NONE;
}

t_symbol* dictionary_entry_getkey(t_dictionary_entry* x)
{
    return x ? x->de_key : nullptr;
}

void dictionary_entry_getvalue(t_dictionary_entry* x, t_atom* value)
{
    if (x && value)
        atom_load(value, &x->de_value);
}

void dictionary_entry_getvalues(t_dictionary_entry* x, long* argc, t_atom** argv)
{
    if (x && argc && argv)
        entry_getatoms(x, 1, argc, argv);
}

// ---------------------------------------------------------------------------
// Key paths

t_errorcode dictionary_get_ex(t_dictionary* d, t_symbol* key, long* argc, t_atom** argv, char* errstr)
{
    if (!d || !key || !argc || !argv)
        return QOR_ERR_GENERIC;
    std::string name = key->s_name;
    if (name.size() > 2047)
        name.resize(2047);
    t_dictionary* target = d;
    size_t sep = name.find("::");
    if (sep != std::string::npos) {
        size_t start = 0;
        while ((sep = name.find("::", start)) != std::string::npos) {
            std::string component = name.substr(start, sep - start);
            t_object* sub = nullptr;
            if (dictionary_getdictionary(target, gensym(component.c_str()), &sub) != 0) {
                if (errstr)
                    std::snprintf(errstr, 256, "no dictionary named %s, cannot get value", component.c_str());
                return QOR_ERR_GENERIC;
            }
            target = reinterpret_cast<t_dictionary*>(sub);
            start = sep + 2;
        }
        name = name.substr(start);
    }
    long index = -1;
    if (!name.empty() && name.back() == ']') {
        size_t open = name.find('[');
        if (open != std::string::npos) {
            const char* digits = name.c_str() + open + 1;
            char* end = nullptr;
            long v = std::strtol(digits, &end, 10);
            if (end != digits)
                index = v;
            name.resize(open);
        }
    }
    long n = *argc;
    t_atom* p = *argv;
    if (dictionary_getatoms(target, gensym(name.c_str()), &n, &p) == 0) {
        *argc = n;
        *argv = p;
    }
    if (*argc == 0 || !*argv)
        return QOR_ERR_NONE;
    if (index >= 0) {
        if (index < *argc) {
            *argv = *argv + index;
            *argc = 1;
        } else {
            *argc = 0;
            *argv = nullptr;
        }
    }
    return QOR_ERR_NONE;
}

// ---------------------------------------------------------------------------
// Keys and walking

t_atom_long dictionary_getentrycount(t_dictionary* d)
{
    if (!d)
        return 0;
    const qor::grace::Section section;   // a clear on another thread retires the list counted
    t_linklist* l = section.held() ? list_of(d) : nullptr;
    if (!l)
        return 0;
    if (!list_usable(l) || !active_defaults_read(d))
        return linklist_getsize(l);
    // counted under the lock that copies defaults in: never both or neither
    ListLock lock(l);
    const Defaults* s = held_defaults(l);
    return l->l_count + (s ? s->n : 0);
}

t_errorcode dictionary_getkeys(t_dictionary* d, long* numkeys, t_symbol*** keys)
{
    if (!numkeys || !keys || !d)
        return QOR_ERR_GENERIC;
    const qor::grace::Section section;   // a clear on another thread retires the table listed
    // a filled table lists its own entries only: the defaults join them first
    if (active_defaults_read(d) && !qor::containers::table_pending(table_of(d)))
        qor::dictionaries::materialise_defaults(d);
    *numkeys = static_cast<long>(dictionary_getentrycount(d));
    *keys = nullptr;
    if (*numkeys == 0)
        return QOR_ERR_NONE;
    long n = 0;
    t_symbol** kv = nullptr;
    t_hashtab* h = table_of(d);
    if (!h) {
        *numkeys = 0;
        return QOR_ERR_GENERIC;
    }
    if (qor::containers::table_pending(h)) {
        // the order the filled table would give: by slot, then as stored
        if (dictionary_getkeys_ordered(d, &n, &kv) != 0 || !kv) {
            *numkeys = 0;
            return QOR_ERR_GENERIC;
        }
        const auto slots = static_cast<t_uint64>(h->slotcount);
        std::stable_sort(kv, kv + n, [slots](t_symbol* a, t_symbol* b) {
            return reinterpret_cast<t_uint64>(a) % slots < reinterpret_cast<t_uint64>(b) % slots;
        });
        *numkeys = n;
        *keys = kv;
        return QOR_ERR_NONE;
    }
    if (hashtab_getkeys(h, &n, &kv) != 0 || !kv) {
        *numkeys = 0;
        return QOR_ERR_GENERIC;
    }
    *numkeys = n;
    *keys = kv;
    return QOR_ERR_NONE;
}

t_errorcode dictionary_getkeys_ordered(t_dictionary* d, long* numkeys, t_symbol*** keys)
{
    if (!numkeys || !keys || !d)
        return QOR_ERR_GENERIC;
    *numkeys = 0;
    *keys = nullptr;
    const qor::grace::Section section;   // a clear on another thread retires the list walked
    if (!section.held()) [[unlikely]]
        return QOR_ERR_OUT_OF_MEM;
    t_linklist* l = list_of(d);
    if (!l)
        return QOR_ERR_NONE;
    // counted and copied under one hold: a key added meanwhile on another
    // thread is either listed whole or not at all, never cut off
    ListLock lock(l);
    const Defaults* s = held_defaults(l);
    const t_atom_long own = l->l_count;
    const t_atom_long count = own + (s ? s->n : 0);
    if (count <= 0)
        return QOR_ERR_NONE;
    auto** kv = reinterpret_cast<t_symbol**>(sysmem_newptr(static_cast<t_ptr_int>(count * sizeof(t_symbol*))));
    if (!kv)
        return QOR_ERR_GENERIC;
    t_atom_long n = 0;
    for (t_llelem* e = l->l_head; e && n < own; e = e->next)
        if (auto* de = static_cast<t_dictionary_entry*>(e->thing))
            kv[n++] = de->de_key;
    for (long i = 0; s && i < s->n; ++i)
        kv[n++] = s->items[i].key;
    *numkeys = static_cast<long>(n);
    *keys = kv;
    return QOR_ERR_NONE;
}

void dictionary_freekeys(t_dictionary*, long, t_symbol** keys)
{
    if (keys)
        sysmem_freeptr(keys);
}

// Walks inside a grace section, as lock-free readers read: a clear or a load
// on another thread puts a new list in meanwhile, and the list walked (with
// the entries handed to fun) is given back only once the walk has ended.
void dictionary_funall(t_dictionary* d, method fun, void* arg)
{
    if (!d || !fun)
        return;
    const qor::grace::Section section;
    if (!section.held()) [[unlikely]]
        return;
    // the function is handed entries
    qor::dictionaries::materialise_defaults(d);
    if (t_linklist* l = list_of(d))
        linklist_funall(l, fun, arg);
}

// ---------------------------------------------------------------------------
// Removing

namespace {

// Removes the key's entry (a default copied in first) and retires it as
// `kind`. Beside a clear or a load on another thread: an entry found in a list
// replaced before it could be unlinked is looked for again in the new one.
t_errorcode remove_entry(t_dictionary* d, t_symbol* key, Retire kind)
{
    if (!d)
        return QOR_ERR_GENERIC;
    t_dictionary_entry* e = nullptr;
    {
        const qor::grace::Section section;   // a clear on another thread retires the list and table
        materialise_for_removal(d, key);
        t_linklist* l = list_of(d);
        if (!l || !list_usable(l)) {
            // a list without its sync record: one thread changes it
            if (!(e = find(d, key)))
                return QOR_ERR_GENERIC;
            hashtab_chuckkey(d->d_hashtab, key);
            linklist_chuckobject(l, e);
        } else {
            for (;;) {
                l = list_of(d);
                if (!(e = find(d, key)))
                    return QOR_ERR_GENERIC;
                // another thread removing the key at once gives the entry back: not here too
                if (list_remove_current(d, e))
                    break;
                if (list_of(d) == l)
                    return QOR_ERR_GENERIC;   // removed by another thread
            }
        }
    }
    retire({e, kind});   // readers may still read it (and, chucked, its value) meanwhile
    return QOR_ERR_NONE;
}

}  // namespace

t_errorcode dictionary_deleteentry(t_dictionary* d, t_symbol* key)
{
    return remove_entry(d, key, Retire::Object);
}

t_errorcode dictionary_chuckentry(t_dictionary* d, t_symbol* key)
{
    return remove_entry(d, key, Retire::Chucked);
}

t_errorcode dictionary_clear(t_dictionary* d)
{
    if (!d)
        return QOR_ERR_GENERIC;
    bool ro;
    {
        const qor::grace::Section section;   // a clear on another thread retires the list read
        const t_linklist* old = list_of(d);
        ro = old && old->l_readonly;
    }
    t_linklist* l = qor::containers::list_make();
    t_hashtab* h = l ? qor::containers::table_make_pending(l) : nullptr;
    if (h) {
        // without a table (memory out) nobody finds the list's entries: list calls may free them at once
        qor::containers::mark_retire(l, h);
        hashtab_flags(h, OBJ_FLAG_REF);
        if (ro) {
            hashtab_readonly(h, 1);
            linklist_readonly(l, 1);
        }
    }
    replace_containers(d, l, h);
    return h ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

// ---------------------------------------------------------------------------
// Copies

t_dictionary* dictionary_clone(t_dictionary* d)
{
    if (!d)
        return nullptr;
    t_dictionary* copy = dictionary_new();
    if (copy)
        dictionary_clone_to_existing(d, copy);
    return copy;
}

t_errorcode dictionary_clone_to_existing(t_dictionary* src, t_dictionary* dst)
{
    if (!src || !dst || src == dst)
        return QOR_ERR_GENERIC;
    dictionary_clear(dst);
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys_ordered(src, &n, &keys);
    for (long i = 0; i < n; ++i) {
        const qor::grace::Section section;   // the entry stays until copied
        copy_found_into(dst, lookup(src, keys[i]), "dictionary_clone_cb");
    }
    dictionary_freekeys(src, n, keys);
    return QOR_ERR_NONE;
}

t_errorcode dictionary_copyunique(t_dictionary* d, t_dictionary* other)
{
    if (!d || !other)
        return QOR_ERR_GENERIC;
    if (d == other)
        return QOR_ERR_NONE;
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys_ordered(other, &n, &keys);
    for (long i = 0; i < n; ++i) {
        const qor::grace::Section section;   // the entry stays until copied
        if (lookup(d, keys[i]))
            continue;
        copy_found_into(d, lookup(other, keys[i]), "dictionary_copyunique_cb");
    }
    dictionary_freekeys(other, n, keys);
    return QOR_ERR_NONE;
}

t_errorcode dictionary_copyentries(t_dictionary* src, t_dictionary* dst, t_symbol** keys)
{
    if (!src || !dst || !keys)
        return QOR_ERR_GENERIC;
    if (src == dst)
        return QOR_ERR_NONE;
    long n = 0;
    t_symbol** order = nullptr;
    dictionary_getkeys_ordered(src, &n, &order);
    for (long i = 0; i < n; ++i) {
        bool wanted = false;
        for (t_symbol** k = keys; *k; ++k)
            if (*k == order[i]) {
                wanted = true;
                break;
            }
        if (!wanted)
            continue;
        const qor::grace::Section section;   // the entry stays until copied
        copy_found_into(dst, lookup(src, order[i]), "dictionary_clone_cb");
    }
    dictionary_freekeys(src, n, order);
    return QOR_ERR_NONE;
}

// ---------------------------------------------------------------------------
// Mode and inspection

t_errorcode dictionary_readonly(t_dictionary* d, long onoff)
{
    if (!d)
        return QOR_ERR_GENERIC;
    qor::dictionaries::materialise_defaults(d);   // the locking mode changes: the defaults become entries first
    if (d->d_hashtab)
        hashtab_readonly(d->d_hashtab, onoff);
    if (d->d_linklist)
        linklist_readonly(d->d_linklist, onoff);
    return QOR_ERR_NONE;
}

void dictionary_dump(t_dictionary* d, long recurse, long tosyslog)
{
    if (d)
        dump_dictionary(d, recurse, tosyslog);
}

QOR_END_C

namespace qor::dictionaries {

t_errorcode take_entries(t_dictionary* d, t_dictionary* from)
{
    if (!d || !from || d == from || !from->d_linklist || !from->d_hashtab)
        return QOR_ERR_GENERIC;
    // d keeps its own locking mode: the new containers take it before they go in
    long ro;
    {
        const qor::grace::Section section;   // a clear on another thread retires the list read
        const t_linklist* old = list_of(d);
        ro = old ? static_cast<long>(old->l_readonly) : 0;
    }
    dictionary_readonly(from, ro);
    t_linklist* l = from->d_linklist;
    t_hashtab* h = from->d_hashtab;
    from->d_linklist = nullptr;
    from->d_hashtab = nullptr;
    count_instance(-1);   // from is a dictionary no more: its free finds no containers to count
    replace_containers(d, l, h);
    return QOR_ERR_NONE;
}

t_errorcode append_unseen(t_dictionary* d, t_symbol* key, const t_atom& value)
{
    t_linklist* l = d ? d->d_linklist : nullptr;
    if (!l || !d->d_hashtab || !list_usable(l) || !l->l_readonly || !qor::containers::table_pending(d->d_hashtab) ||
        active_defaults(d))
        return dictionary_appendatom(d, key, const_cast<t_atom*>(&value));
    WriteSection ws(l);
    t_dictionary_entry* e = nullptr;
    if (find_held(l, key, &e, true) == Found::Yes) {
        // a key read twice: the later value replaces the earlier one
        const t_atom old = e->de_value;
        const bool free_old = owns_value(e) && old.a_w.w_obj &&
                              !(value.a_type == A_OBJ && value.a_w.w_obj == old.a_w.w_obj);
        e->de_value = value;
        e->de_flags = 0;
        if (free_old)
            qor::blockcache::object_give(old.a_w.w_obj);
        return QOR_ERR_NONE;
    }
    t_llelem* node = nullptr;
    e = entry_take(&node);
    if (!node) {
        if (e) {
            e->de_value.a_type = A_NOTHING;
            qor::blockcache::object_give(e);
        }
        return QOR_ERR_GENERIC;
    }
    e->de_key = key;
    e->de_value = value;
    e->de_flags = 0;
    list_append_held(l, node, e);
    return QOR_ERR_NONE;
}

long append_unseen_members(t_dictionary* d, long n, const t_atom* pairs)
{
    t_linklist* l = d ? d->d_linklist : nullptr;
    if (!l || !d->d_hashtab || !list_usable(l) || !l->l_readonly || !qor::containers::table_pending(d->d_hashtab) ||
        active_defaults(d) || l->l_count != 0) {
        for (long i = 0; i < n; ++i)
            if (append_unseen(d, pairs[2 * i].a_w.w_sym, pairs[2 * i + 1]) != QOR_ERR_NONE)
                return i;
        return n;
    }
    WriteSection ws(l);
    long stored = 0;
    for (; stored < n; ++stored) {
        QOR_DEBUG_ASSERT(!scan_list(l, pairs[2 * stored].a_w.w_sym));
        t_llelem* node = nullptr;
        t_dictionary_entry* e = entry_take(&node);
        if (!node) {
            if (e) {
                e->de_value.a_type = A_NOTHING;
                qor::blockcache::object_give(e);
            }
            break;
        }
        e->de_key = pairs[2 * stored].a_w.w_sym;
        e->de_value = pairs[2 * stored + 1];
        e->de_flags = 0;
        qor::containers::append_nolock(l, node);
    }
    if (l->l_count >= kIndexFrom)
        index_build(l, false, kGrowSpare);
    return stored;
}

long append_each(t_dictionary* d, long n, t_symbol* const* keys, t_atom* values, bool keep_existing)
{
    if (n <= 0 || !keys || !values)
        return 0;
    // a clear or a load on another thread may retire the list and table this
    // change holds until its end
    const qor::grace::Section section;
    if (active_defaults_read(d))
        for (long i = 0; i < n; ++i)
            if (const qor::grace::Section section; !lookup(d, keys[i]).e) {
                // a new key, or a default (written, or kept: either way in order)
                materialise_defaults(d);
                break;
            }
    // room for the entries added under the lock, told to the table after it
    constexpr long kBatch = 16;
    t_linklist* l = d ? list_of(d) : nullptr;
    if (!l || !table_of(d) || !list_usable(l) || n > kBatch) {
        long missed = 0;
        for (long i = 0; i < n; ++i) {
            if (keep_existing) {
                const qor::grace::Section section;
                if (find(d, keys[i])) {
                    ++missed;
                    continue;
                }
            }
            if (dictionary_appendatom_flags(d, keys[i], &values[i], 0) == QOR_ERR_NONE) {
                values[i].a_type = A_NOTHING;
                values[i].a_w.w_long = 0;
            } else {
                ++missed;
            }
        }
        return missed;
    }
    t_dictionary_entry* added[kBatch];
    long nadded = 0;
    t_object* old_values[kBatch];
    long nold = 0;
    t_dictionary_entry* spare[kBatch];   // an entry taken without its node, given back after the lock
    long nspare = 0;
    long missed = 0;
    t_dictionary_entry* dropped[kBatch];   // added, then taken out again: the table had no room
    t_llelem* dropped_nodes[kBatch];
    long ndropped = 0;
    t_hashtab* h = nullptr;
    {
        std::optional<ListLock> lock;
        l = lock_current(d, lock, &h);
        if (!l || !h || !list_usable(l))
            return n;   // a clear that found no memory left d without containers
        WriteSection ws(l);
        for (long i = 0; i < n; ++i) {
            const t_atom v = values[i];
            t_dictionary_entry* e = nullptr;
            if (find_held(l, keys[i], &e, true) == Found::Yes) {
                if (keep_existing) {
                    ++missed;   // the key keeps its value; the new one stays with the caller
                    continue;
                }
                // the same object stored again under its key must not be freed
                t_atom old;
                const t_atom_long old_flags = e->de_flags;
                atom_exchange(&e->de_value, &v, &old);
                e->de_flags = 0;
                if (old.a_type == A_OBJ && old.a_w.w_obj && !(old_flags & (OBJ_FLAG_REF | OBJ_FLAG_DATA)) &&
                    !(v.a_type == A_OBJ && v.a_w.w_obj == old.a_w.w_obj))
                    old_values[nold++] = old.a_w.w_obj;
            } else {
                t_llelem* node = nullptr;
                e = entry_take(&node);
                if (!node) {
                    if (e)
                        spare[nspare++] = e;
                    ++missed;
                    continue;
                }
                e->de_key = keys[i];
                e->de_value = v;
                e->de_flags = 0;
                list_append_held(l, node, e);
                added[nadded++] = e;
            }
            values[i].a_type = A_NOTHING;
            values[i].a_w.w_long = 0;
        }
        // A filled table references the new entries too, stored under this same
        // hold (see dictionary_appendatom_flags); a table filled later holds them already.
        if (!qor::containers::table_pending(h)) {
            long kept = 0;
            for (long i = 0; i < nadded; ++i) {
                t_dictionary_entry* e = added[i];
                if (qor::containers::table_store_untold(h, e->de_key, reinterpret_cast<t_object*>(e)) ==
                    QOR_ERR_NONE) {
                    added[kept++] = e;
                    continue;
                }
                // the value goes back to the caller's atom: the entry must not free it
                for (long j = n - 1; j >= 0; --j)   // a key given twice holds its last value
                    if (keys[j] == e->de_key) {
                        values[j] = e->de_value;
                        break;
                    }
                bool unused = false;
                dropped_nodes[ndropped] = unlink_held(l, e, nullptr, &unused);
                dropped[ndropped++] = e;
                ++missed;
            }
            nadded = kept;
        }
    }
    for (long i = 0; i < nspare; ++i) {
        spare[i]->de_value.a_type = A_NOTHING;
        qor::blockcache::object_give(spare[i]);
    }
    for (long i = 0; i < nold; ++i)
        retire({old_values[i], Retire::Object});
    for (long i = 0; i < ndropped; ++i) {
        unlinked(dropped_nodes[i], dropped[i], nullptr, false);
        retire({dropped[i], Retire::Chucked});   // readers may have found it meanwhile
    }
    t_symbol* added_keys[kBatch];
    for (long i = 0; i < nadded; ++i)
        added_keys[i] = added[i]->de_key;
    qor::containers::table_notify_added(h, nadded, added_keys);   // its clients hear of them
    return missed;
}

namespace {

// attach_defaults, values null when the caller knows *shared holds exactly the
// n keys' current values (then they are not compared again).
bool attach_defaults_of(t_dictionary* d, long n, t_symbol* const* keys, const t_atom* values, Defaults** shared,
                        bool* whole)
{
    if (whole)
        *whole = false;
    if (!d || n <= 0 || n > kMaxDefaults || !keys || !shared || (!values && !*shared))
        return false;
    const qor::grace::Section section;   // a clear on another thread retires the list locked
    t_symbol* taken[kMaxDefaults];
    const t_atom* taken_values[kMaxDefaults];
    long m = 0;
    t_hashtab* h = nullptr;
    {
        std::optional<ListLock> lock;
        t_linklist* l = lock_current(d, lock, &h);
        if (!l || !h || !list_usable(l) ||
            reinterpret_cast<char*>(l) - reinterpret_cast<char*>(d) != s_list_offset.load(std::memory_order_relaxed))
            return false;   // a list not made with d: its calls could not find d to settle it
        std::atomic_ref<t_uint64> w(list_side(l)->owner_word);
        if (w.load(std::memory_order_relaxed) != 0 || !qor::containers::table_pending(h))
            return false;
        for (long i = 0; i < n; ++i) {
            t_dictionary_entry* e = nullptr;
            if (!keys[i])
                return false;
            if (find_held(l, keys[i], &e, true) == Found::Yes)
                continue;   // the dictionary's own value stays
            if (std::find(taken, taken + m, keys[i]) != taken + m)
                continue;   // a key given twice: the first is kept
            taken[m] = keys[i];
            taken_values[m] = values ? &values[i] : nullptr;
            ++m;
        }
        if (m == 0)
            return true;
        Defaults* s = *shared;
        // the known block serves a dictionary that lacks just its keys
        if (!values && !same_keys(s, m, taken))
            return false;
        // values equal to the block's can be shared; others are checked first
        if (values && !same_defaults(s, m, taken, taken_values)) {
            for (long i = 0; i < m; ++i)
                if (!shareable(*taken_values[i]))
                    return false;
            Defaults* made = make_defaults(m, taken, taken_values);
            if (!made)
                return false;
            if (s)
                release_defaults(s);
            *shared = s = made;
        }
        s->refs.fetch_add(1, std::memory_order_relaxed);
        w.store(reinterpret_cast<t_uint64>(s), std::memory_order_release);
        qor::containers::mark_settle(l, true);
        if (whole)
            *whole = true;
    }
    // the table's clients hear of the keys as of entries added
    qor::containers::table_notify_added(h, m, taken);
    return true;
}

}  // namespace

bool attach_defaults(t_dictionary* d, long n, t_symbol* const* keys, const t_atom* values, Defaults** shared,
                     bool* whole)
{
    if (whole)
        *whole = false;
    return values && attach_defaults_of(d, n, keys, values, shared, whole);
}

bool attach_known_defaults(t_dictionary* d, long n, t_symbol* const* keys, Defaults* shared)
{
    return shared && attach_defaults_of(d, n, keys, nullptr, &shared, nullptr);
}

void release_defaults(Defaults* s)
{
    if (s && s->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        s->~Defaults();
        std::free(s);
    }
}

bool has_defaults(t_dictionary* d)
{
    const qor::grace::Section section;   // a clear on another thread retires the list read
    return active_defaults_read(d) != nullptr;
}

void materialise_defaults(t_dictionary* d)
{
    // a walk or a change beside a clear on another thread calls this: the
    // list is loaded as readers load it, and a clear meanwhile has taken the
    // block from it
    const qor::grace::Section section;
    if (!active_defaults_read(d))
        return;
    t_dictionary_entry* added[kMaxDefaults];
    long nadded = 0;
    bool filled = false;
    t_hashtab* h = nullptr;
    {
        std::optional<ListLock> held;
        t_linklist* l = lock_current(d, held, &h);
        if (!l || !list_usable(l))
            return;
        ListLock& lock = *held;
        std::atomic_ref<t_uint64> w(list_side(l)->owner_word);
        const t_uint64 v = w.load(std::memory_order_relaxed);
        Defaults* s = active_of(v);
        if (!s)
            return;   // another thread copied them in meanwhile
        // every entry made before any is linked: out of memory, the dictionary
        // keeps answering from the block and nothing is half done
        t_llelem* nodes[kMaxDefaults];
        for (; nadded < s->n; ++nadded) {
            t_llelem* node = nullptr;
            t_dictionary_entry* e = entry_take(&node);
            t_atom value;
            if (!node || !item_value(s->items[nadded], &value)) {
                lock.unlock();
                if (node)
                    qor::containers::free_chain(0, node, false);
                if (e) {
                    e->de_value.a_type = A_NOTHING;
                    qor::blockcache::object_give(e);
                }
                for (long i = 0; i < nadded; ++i) {
                    qor::containers::free_chain(0, nodes[i], false);
                    if (added[i]->de_value.a_type == A_OBJ)
                        object_free(added[i]->de_value.a_w.w_obj);
                    added[i]->de_value.a_type = A_NOTHING;
                    qor::blockcache::object_give(added[i]);
                }
                lock.relock();
                cpost("dictionary: out of memory copying %ld defaults in\n", static_cast<long>(s->n));
                return;
            }
            e->de_key = s->items[nadded].key;
            e->de_value = value;
            e->de_flags = 0;
            added[nadded] = e;
            nodes[nadded] = node;
        }
        WriteSection ws(l);
        for (long i = 0; i < nadded; ++i)
            list_append_held(l, nodes[i], added[i]);
        // a filled table references them too, stored under this same hold (see
        // dictionary_appendatom_flags)
        filled = !qor::containers::table_pending(h);
        for (long i = 0; filled && i < nadded; ++i)
            qor::containers::table_store_untold(h, added[i]->de_key, reinterpret_cast<t_object*>(added[i]));
        w.store(v | 1, std::memory_order_release);
        qor::containers::mark_settle(l, false);
    }
    if (!filled)
        return;   // a table filled later finds them in the list; its clients heard of them already
    t_symbol* keys[kMaxDefaults];
    for (long i = 0; i < nadded; ++i)
        keys[i] = added[i]->de_key;
    qor::containers::table_notify_added(h, nadded, keys);
}

t_errorcode getatom_number_first(t_dictionary* d, t_symbol* key, t_atom* value)
{
    int16_t type;
    t_atom_long word;
    if (const int q = quick_number(d, key, &type, &word); q >= 0) [[likely]] {
        if (!q)
            return QOR_ERR_GENERIC;
        if (value) {
            value->a_type = type;
            value->a_w.w_long = word;
        }
        return QOR_ERR_NONE;
    }
    return dictionary_getatom(d, key, value);
}

t_errorcode getatoms_read(t_dictionary* d, t_symbol* key, long convert, long* argc, t_atom** argv, bool* shared)
{
    if (shared)
        *shared = false;
    if (!argc || !argv)
        return QOR_ERR_GENERIC;
    const qor::grace::Section section;   // the entry and its value stay until read
    const Lookup f = lookup(d, key);
    if (!f)
        return QOR_ERR_GENERIC;
    if (!f.e) {
        // the shared atoms: plain values need no conversion
        *argc = f.item->ac;
        *argv = f.item->av;
        if (shared)
            *shared = true;
        return QOR_ERR_NONE;
    }
    return entry_getatoms(f.e, convert, argc, argv);
}

t_errorcode append_atoms(t_dictionary* d, t_symbol* key, long n, const t_atom* av)
{
    if (!d || !key || n < 0 || (n > 0 && !av))
        return QOR_ERR_GENERIC;
    t_atom* old = nullptr;
    t_errorcode err = QOR_ERR_GENERIC;
    {
        // a clear or a load on another thread may retire the list and entry read
        const qor::grace::Section section;
        if (!section.held())
            return QOR_ERR_OUT_OF_MEM;
        // Defaults become entries first (a list default becomes an array of
        // d's own). The array may grow holding d's lock and every atom's lock;
        // a JSON write holding every atom's lock takes d's lock only to copy
        // defaults in, which d then has none of.
        materialise_defaults(d);
        // under the lock of d's list: no other change replaces the value while it grows
        std::optional<ListLock> lock;
        t_hashtab* table = nullptr;
        t_linklist* l = lock_current(d, lock, &table);
        t_dictionary_entry* e = nullptr;
        if (!l || find_held(l, key, &e, true) != Found::Yes)
            return QOR_ERR_GENERIC;
        t_atom v;
        if (atom_load_class(&v, &e->de_value) != dsyms().atomarray)
            return QOR_ERR_GENERIC;
        err = atomarray_append_shared(reinterpret_cast<t_atomarray*>(v.a_w.w_obj), n, av, &old);
    }
    if (old)   // readers may still read the atoms it held
        retire({old, Retire::Atoms});
    return err;
}

ReadScope::ReadScope(t_dictionary* d)
{
    ReadScope* outer = t_read_scope;
    if (!d || (outer && outer->m_d == d))
        return;
    m_d = d;
    if (!take()) {
        m_d = nullptr;
        return;
    }
    m_outer = outer;
    m_installed = true;
    t_read_scope = this;
}

ReadScope::~ReadScope()
{
    if (m_installed)
        t_read_scope = m_outer;
}

inline size_t read_slot_home(t_symbol* key)
{
    return static_cast<size_t>((reinterpret_cast<t_uint64>(key) * 0x9E3779B97F4A7C15ull) >> 57);
}
static_assert(ReadScope::kSlots == 128 && ReadScope::kRoom < 255);

long ReadScope::slot_of(t_symbol* key) const
{
    for (size_t at = read_slot_home(key);; at = (at + 1) & (kSlots - 1)) {
        const unsigned char p = m_slots[at];
        if (!p)
            return -1;
        if (m_keys[p - 1] == key)
            return p - 1;
    }
}

bool ReadScope::current() const
{
    t_linklist* l = list_of(m_d);
    if (l != m_list)
        return false;   // cleared: the listing is of the list it had
    const t_uint64 seq = std::atomic_ref<t_uint64>(list_side(l)->seq).load(std::memory_order_acquire);
    return seq == m_seq && qor::symbolindex::changes_now(l) == m_changes &&
           std::atomic_ref<t_uint64>(list_side(l)->owner_word).load(std::memory_order_acquire) == m_word;
}

bool ReadScope::take()
{
    m_valid = false;
    if (m_takes >= kMostTakes)
        return false;
    ++m_takes;
    t_dictionary* d = m_d;
    if (!m_section.held())
        return false;   // no record for a section (memory out): nothing is listed
    t_linklist* l = list_of(d);
    if (!table_of(d) || !list_usable(l))
        return false;
    ListLock lock(l);
    ListSide* side = list_side(l);
    const t_uint64 seq = std::atomic_ref<t_uint64>(side->seq).load(std::memory_order_acquire);
    if (seq & 1)
        return false;   // a change is under way
    const t_uint64 word = std::atomic_ref<t_uint64>(side->owner_word).load(std::memory_order_acquire);
    const Defaults* s = active_of(word);
    const t_atom_long own = l->l_count;
    if (own + (s ? s->n : 0) > kRoom)
        return false;
    std::memset(m_slots, 0, sizeof m_slots);
    long n = 0;
    const auto add = [this, &n](t_symbol* key, t_dictionary_entry* e, const DefaultItem* item) {
        m_keys[n] = key;
        m_entries[n] = e;
        m_items[n] = item;
        ++n;
        size_t at = read_slot_home(key);
        for (; m_slots[at]; at = (at + 1) & (kSlots - 1))
            if (m_keys[m_slots[at] - 1] == key)
                return;   // a key listed twice: lookups find its first entry
        m_slots[at] = static_cast<unsigned char>(n);
    };
    for (t_llelem* e = l->l_head; e && n < own; e = e->next)
        if (auto* de = static_cast<t_dictionary_entry*>(e->thing))
            add(de->de_key, de, nullptr);
    for (long i = 0; s && i < s->n; ++i)
        add(s->items[i].key, nullptr, &s->items[i]);
    m_n = n;
    m_seq = seq;
    m_changes = std::atomic_ref<t_atom_long>(side->changes).load(std::memory_order_relaxed);
    m_word = word;
    m_list = l;
    m_valid = true;
    return true;
}

long keys_ordered_into(t_dictionary* d, t_symbol** room, long cap)
{
    if (ReadScope* v = scope_for(d)) {
        if (!room || v->m_n > cap)
            return v->m_n ? -1 : 0;
        std::copy(v->m_keys, v->m_keys + v->m_n, room);
        return v->m_n;
    }
    const qor::grace::Section section;   // a clear on another thread retires the list walked
    t_linklist* l = d && section.held() ? list_of(d) : nullptr;
    if (!l)
        return 0;
    ListLock lock(l);
    const Defaults* s = held_defaults(l);
    const t_atom_long own = l->l_count;
    const t_atom_long count = own + (s ? s->n : 0);
    if (count <= 0)
        return 0;
    if (!room || count > cap)
        return -1;
    long n = 0;
    for (t_llelem* e = l->l_head; e && n < own; e = e->next)
        if (auto* de = static_cast<t_dictionary_entry*>(e->thing))
            room[n++] = de->de_key;
    for (long i = 0; s && i < s->n; ++i)
        room[n++] = s->items[i].key;
    return n;
}

}  // namespace qor::dictionaries
