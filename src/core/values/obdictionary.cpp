// Dictionaries: entries (symbol key, one atom value, ownership flags) kept in
// insertion order in a linklist that owns them, found through a key index that
// grows with them, and listed in a hash table (59 slots) that only references
// them. The table is filled from the list the first time a table call needs it;
// until then a dictionary only tells the table's clients of added and removed keys.
//
// Any thread. No lock of its own: each change is atomic under the list's lock
// (none in read-only mode), sequences are not. Lookups take no lock when the
// index answers: they check the list's sequence word instead. String
// values read as symbols are converted in place through the striped atom locks
// of string_atom.h, so concurrent readers of one dictionary never free a string
// twice nor read one after it was freed.
#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "qor/qor_dictionary.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "core/object/blockcache.h"
#include "core/object/objectlayer.h"
#include "core/object/sysmem_internal.h"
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
// dictionary changes its list or index) and change count, probe the index, and
// check both again; when either moved, or the index is stale or missing, they
// take the lock (or, readonly, walk the list). Replaced indexes stay allocated
// until the list goes, so a probe never reads freed memory. Readers of a
// readonly dictionary never write.

using qor::containers::ListLock;
using qor::containers::ListSide;
using qor::containers::list_side;

using qor::symbolindex::kIndexFrom;
using KeyIndex = qor::symbolindex::Index;

// A slot: the entry's address in the low 48 bits and a 16-bit tag of its key
// above, so a probe reads an entry only when the tags agree; 0 when free. An
// entry whose address needs more bits is never indexed (lookups then walk).
using KeySlot = t_uint64;
constexpr t_uint64 kAddressMask = (t_uint64(1) << 48) - 1;

inline t_uint64 key_tag(t_symbol* key)
{
    return ((reinterpret_cast<t_uint64>(key) * 0x9E3779B97F4A7C15ull) >> 32) & 0xFFFF;
}

inline t_dictionary_entry* slot_entry(KeySlot s)
{
    return reinterpret_cast<t_dictionary_entry*>(s & kAddressMask);
}

inline bool list_usable(t_linklist* l)
{
    return l && l->l_lock;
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
    const t_uint64 tag = key_tag(key);
    for (t_uint64 i = qor::symbolindex::home(idx, key);; i = (i + 1) & mask) {
        const KeySlot v = s[i];
        if (!v)
            return nullptr;
        if ((v >> 48) == tag && slot_entry(v)->de_key == key)
            return &s[i];
    }
}

// With the list held: adds an entry whose key is not indexed yet (the caller
// checked there is room). False when its address cannot be packed.
bool index_put(KeyIndex* idx, t_dictionary_entry* e)
{
    const auto addr = reinterpret_cast<t_uint64>(e);
    if (addr & ~kAddressMask)
        return false;
    KeySlot* s = qor::symbolindex::slots<KeySlot>(idx);
    const t_uint64 mask = static_cast<t_uint64>(idx->capacity) - 1;
    t_uint64 i = qor::symbolindex::home(idx, e->de_key);
    while (s[i])
        i = (i + 1) & mask;
    qor::symbolindex::store_shared(s[i], addr | (key_tag(e->de_key) << 48));
    ++idx->used;
    return true;
}

// With the list held: removes a slot, moving later slots of its probe run back
// so no search stops short.
void index_erase(KeyIndex* idx, KeySlot* gone)
{
    KeySlot* s = qor::symbolindex::slots<KeySlot>(idx);
    const t_uint64 mask = static_cast<t_uint64>(idx->capacity) - 1;
    t_uint64 hole = static_cast<t_uint64>(gone - s);
    for (t_uint64 j = (hole + 1) & mask; s[j]; j = (j + 1) & mask) {
        const t_uint64 h = qor::symbolindex::home(idx, slot_entry(s[j])->de_key);
        // slot j may move into the hole when its home is not cyclically in (hole, j]
        const bool stays = hole < j ? (h > hole && h <= j) : (h > hole || h <= j);
        if (!stays) {
            qor::symbolindex::store_shared(s[hole], s[j]);
            hole = j;
        }
    }
    qor::symbolindex::store_shared(s[hole], KeySlot{0});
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

// Without the lock: the key's entry through a current index (null: not there).
// False when the index cannot answer now (missing, stale, or being changed).
// An entry is read only once the read of the index is known to be whole.
bool find_unlocked(t_linklist* l, t_symbol* key, t_dictionary_entry** out)
{
    using qor::symbolindex::load_shared;
    ListSide* side = list_side(l);
    std::atomic_ref<t_uint64> seq(side->seq);
    const t_uint64 s1 = seq.load(std::memory_order_acquire);
    if (s1 & 1)
        return false;
    auto* idx = static_cast<KeyIndex*>(std::atomic_ref<void*>(side->index).load(std::memory_order_acquire));
    if (!idx)
        return false;
    const t_atom_long ch = qor::symbolindex::changes_now(l);
    if (load_shared(idx->seen) != ch)
        return false;
    const KeySlot* s = qor::symbolindex::slots<KeySlot>(idx);
    const t_uint64 capacity = static_cast<t_uint64>(idx->capacity);
    const t_uint64 mask = capacity - 1;
    const t_uint64 tag = key_tag(key);
    t_uint64 i = qor::symbolindex::home(idx, key);
    for (t_uint64 n = 0; n < capacity; ++n, i = (i + 1) & mask) {
        const KeySlot v = load_shared(s[i]);
        if (v && (v >> 48) != tag)
            continue;
        if (seq.load(std::memory_order_relaxed) != s1 || qor::symbolindex::changes_now(l) != ch)
            return false;
        if (!v) {
            *out = nullptr;
            return true;
        }
        t_dictionary_entry* e = slot_entry(v);
        if (e->de_key == key) {
            *out = e;
            return true;
        }
    }
    return false;   // a probe longer than the index: a change overlapped it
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
        if (e && !index_find(idx, e->de_key) && !index_put(idx, e)) {
            // an address that cannot be packed: no index (lookups walk the list)
            qor::symbolindex::store_shared(idx->seen, t_atom_long{-1});
            return nullptr;
        }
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
    } else if (!idx && reading && may_build && l->l_count > 0 &&
               ++list_side(l)->walked_reads >= kWalkedReadsForIndex) {
        list_side(l)->walked_reads = 0;
        idx = index_build(l, true);
    }
    if (idx) {
        KeySlot* sl = index_find(idx, key);
        if (!sl)
            return Found::No;
        *out = slot_entry(*sl);
        return Found::Yes;
    }
    *out = scan_list(l, key);
    return *out ? Found::Yes : Found::No;
}

t_dictionary_entry* find(t_dictionary* d, t_symbol* key)
{
    if (!d || !d->d_hashtab)
        return nullptr;
    t_linklist* l = d->d_linklist;
    if (!l)
        return nullptr;
    if (!list_usable(l))
        return scan_list(l, key);
    t_dictionary_entry* e = nullptr;
    if (find_unlocked(l, key, &e))
        return e;
    ListLock lock(l);
    const Found f = find_held(l, key, &e, lock.held(), true);
    if (f == Found::Yes)
        return e;
    if (f == Found::No)
        return nullptr;
    return scan_list(l, key);   // readonly with a stale index: the list is walked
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
    if (idx && qor::symbolindex::has_room(idx) && index_put(idx, e)) {
        qor::symbolindex::mark_current(idx, l);
    } else if (l->l_count >= kIndexFrom) {
        index_build(l, false, kGrowSpare);
    }
}

// Unlinks the entry's node from the list and the index under one hold of the
// list's lock; the node is freed, the entry is not. False when it is not there.
bool list_remove(t_linklist* l, t_dictionary_entry* e, t_hashtab* table)
{
    t_llelem* node = nullptr;
    bool filled = false;
    {
        ListLock lock(l);
        WriteSection ws(l);
        for (t_llelem* n = l->l_head; n; n = n->next)
            if (n->thing == e) {
                node = n;
                break;
            }
        if (!node)
            return false;
        KeyIndex* idx = index_current(l);
        qor::containers::unlink_nolock(l, node);
        // decided under the lock: a table filled later never sees the entry
        filled = table && !qor::containers::table_pending(table);
        if (idx) {
            KeySlot* sl = index_find(idx, e->de_key);
            if (sl && slot_entry(*sl) == e) {
                index_erase(idx, sl);
                qor::symbolindex::mark_current(idx, l);
            }
        }
    }
    qor::containers::free_chain(0, node, false);
    if (filled)
        hashtab_chuckkey(table, e->de_key);
    else if (table)
        qor::containers::table_notify_entry(table, e->de_key, false);
    return true;
}

// New containers on their own blocks (a cleared dictionary's).
bool make_containers(t_dictionary* d)
{
    d->d_linklist = qor::containers::list_make();
    d->d_hashtab = d->d_linklist ? qor::containers::table_make_pending(d->d_linklist) : nullptr;
    if (!d->d_hashtab || !d->d_linklist)
        return false;
    hashtab_flags(d->d_hashtab, OBJ_FLAG_REF);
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
    d->d_hashtab = qor::containers::table_make_pending_at(parts[1], d->d_linklist);
    hashtab_flags(d->d_hashtab, OBJ_FLAG_REF);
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
        t_dictionary_entry* e = find(d, keys[i]);
        if (!e)
            continue;
        t_atom v;
        atom_load(&v, &e->de_value);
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

// The value under key read through conv (a string value becomes its symbol first).
template <typename T, typename Conv>
t_errorcode get_converted(t_dictionary* d, t_symbol* key, T* value, Conv conv)
{
    t_dictionary_entry* e = find(d, key);
    if (!e)
        return QOR_ERR_GENERIC;
    // a number needs neither the string conversion nor the atom's lock
    {
        t_atom a;
        atom_load(&a, &e->de_value);   // whole, even while the value is replaced
        if (a.a_type == A_LONG || a.a_type == A_FLOAT) {
            if (value)
                *value = conv(&a);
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
    const bool counted = d->d_hashtab && d->d_linklist;
    if (d->d_hashtab && !qor::containers::table_drop_quiet(d->d_hashtab))
        hashtab_chuck(d->d_hashtab);
    if (t_linklist* l = d->d_linklist) {
        // the entries first, batch by batch; then the list, empty by now
        t_llelem* chain;
        t_atom_long flags;
        {
            ListLock lock(l);
            chain = qor::containers::take_all_nolock(l);
            flags = l->l_flags;
        }
        free_entry_chain(flags, chain);
        qor::blockcache::object_give(l);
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
    if (t_dictionary_entry* e = find(d, key)) {
        t_atom v = *value;
        if (!(owns_value(e) && v.a_type == A_OBJ && v.a_w.w_obj == e->de_value.a_w.w_obj))
            release_value(e);
        atom_store(&e->de_value, &v);
        e->de_flags = flags;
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
    if (!d || !value || !d->d_hashtab || !d->d_linklist)
        return QOR_ERR_GENERIC;
    t_linklist* l = d->d_linklist;
    if (!list_usable(l))
        return append_slow(d, key, value, flags);
    t_dictionary_entry* e = nullptr;
    t_atom old{};
    bool free_old = false;
    bool added = false;
    bool filled = false;
    {
        // Find and change, or add, under one hold of the list's lock: two
        // threads storing one new key never add it twice.
        ListLock lock(l);
        WriteSection ws(l);
        const Found f = find_held(l, key, &e, true);
        if (f == Found::Yes) {
            const t_atom v = *value;
            // the same object stored again under its key must not be freed first
            free_old = owns_value(e) && e->de_value.a_w.w_obj &&
                       !(v.a_type == A_OBJ && v.a_w.w_obj == e->de_value.a_w.w_obj);
            old = e->de_value;
            atom_store(&e->de_value, &v);   // lock-free readers see the old value or the new one
            e->de_flags = flags;
        } else {
            t_llelem* node = nullptr;
            e = entry_take(&node);
            if (!node) {
                lock.unlock();
                if (e) {
                    e->de_value.a_type = A_NOTHING;
                    qor::blockcache::object_give(e);
                }
                lock.relock();
                return QOR_ERR_GENERIC;
            }
            e->de_key = key;
            e->de_value = *value;
            e->de_flags = flags;
            list_append_held(l, node, e);
            added = true;
            // decided under the lock: a table filled later holds the entry already
            filled = !qor::containers::table_pending(d->d_hashtab);
        }
    }
    if (free_old)
        qor::blockcache::object_give(old.a_w.w_obj);
    if (!added)
        return QOR_ERR_NONE;
    if (!filled) {
        qor::containers::table_notify_entry(d->d_hashtab, key, true);
        return QOR_ERR_NONE;
    }
    // a new entry: the filled table references it too (its clients hear of it)
    const t_errorcode err = hashtab_storeflags(d->d_hashtab, key, reinterpret_cast<t_object*>(e), OBJ_FLAG_REF);
    if (err) {
        // the entry must not free the caller's value
        list_remove(l, e, nullptr);
        e->de_value.a_type = A_NOTHING;
        qor::blockcache::object_give(e);
        return err;
    }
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
    return find(d, key);
}

t_errorcode dictionary_getatom(t_dictionary* d, t_symbol* key, t_atom* value)
{
    t_dictionary_entry* e = find(d, key);
    if (!e)
        return QOR_ERR_GENERIC;
    atom_string_convert(&e->de_value);
    if (value)
        atom_load(value, &e->de_value);
    return QOR_ERR_NONE;
}

long dictionary_hasentry(t_dictionary* d, t_symbol* key)
{
    // only asks: a text entry is not turned into a symbol on the way
    return find(d, key) ? 1 : 0;
}

t_errorcode dictionary_getlong(t_dictionary* d, t_symbol* key, t_atom_long* value)
{
    return get_converted(d, key, value, atom_getlong);
}

t_errorcode dictionary_getfloat(t_dictionary* d, t_symbol* key, double* value)
{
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
    t_dictionary_entry* e = find(d, key);
    if (!e)
        return QOR_ERR_GENERIC;
    t_atom a;
    atom_load(&a, &e->de_value);
    if (value)
        *value = a.a_w.w_obj;
    return a.a_type == A_OBJ ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

t_errorcode dictionary_getdictionary(t_dictionary* d, t_symbol* key, t_object** value)
{
    t_dictionary_entry* e = find(d, key);
    if (!e)
        return QOR_ERR_GENERIC;
    t_atom a;
    t_symbol* cn = atom_load_class(&a, &e->de_value);
    if (a.a_type != A_OBJ)
        return QOR_ERR_GENERIC;
    if (value)
        *value = a.a_w.w_obj;
    return cn == dsyms().dictionary ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

t_errorcode dictionary_getatomarray(t_dictionary* d, t_symbol* key, t_object** value)
{
    t_dictionary_entry* e = find(d, key);
    if (!e)
        return QOR_ERR_GENERIC;
    t_atom a;
    t_symbol* cn = atom_load_class(&a, &e->de_value);
    if (value)
        *value = a.a_w.w_obj;
    return (a.a_type == A_OBJ && cn == dsyms().atomarray) ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

// 1 when the value under key is a live object of the class named classname.
static long entry_is(t_dictionary* d, t_symbol* key, t_symbol* classname)
{
    t_dictionary_entry* e = find(d, key);
    if (!e)
        return 0;
    t_atom a;
    return atom_load_class(&a, &e->de_value) == classname ? 1 : 0;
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
    t_dictionary_entry* e = find(d, key);
    return e ? atom_holds_string(&e->de_value) : 0;
}

t_errorcode dictionary_getstring(t_dictionary* d, t_symbol* key, const char** value)
{
    t_dictionary_entry* e = find(d, key);
    if (!e)
        return QOR_ERR_GENERIC;
    if (!value)
        return QOR_ERR_NONE;
    if (const char* t = atom_string_text(&e->de_value)) {
        *value = t;
        return QOR_ERR_NONE;
    }
    t_atom a;
    atom_load(&a, &e->de_value);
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

t_errorcode entry_getatoms(t_dictionary_entry* e, long convert, long* argc, t_atom** argv)
{
    t_atom v;
    t_symbol* cn = atom_load_class(&v, &e->de_value);
    t_atom* atoms = nullptr;
    long count = 0;
    if (cn == dsyms().atomarray) {
        auto* aa = reinterpret_cast<t_atomarray*>(v.a_w.w_obj);
        atoms = aa->av;
        count = static_cast<long>(aa->ac);
    } else {
        atoms = &e->de_value;
        count = 1;
    }
    if (convert)
        for (long i = 0; i < count; ++i)
            atom_string_convert(&atoms[i]);
    *argc = count;
    *argv = atoms;
    return QOR_ERR_NONE;
}

}  // namespace

t_errorcode dictionary_getatoms_ext(t_dictionary* d, t_symbol* key, long convert, long* argc, t_atom** argv)
{
    if (!argc || !argv)
        return QOR_ERR_GENERIC;
    t_dictionary_entry* e = find(d, key);
    if (!e)
        return QOR_ERR_GENERIC;
    return entry_getatoms(e, convert, argc, argv);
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
    return (d && d->d_linklist) ? linklist_getsize(d->d_linklist) : 0;
}

t_errorcode dictionary_getkeys(t_dictionary* d, long* numkeys, t_symbol*** keys)
{
    if (!numkeys || !keys || !d)
        return QOR_ERR_GENERIC;
    *numkeys = static_cast<long>(dictionary_getentrycount(d));
    *keys = nullptr;
    if (*numkeys == 0)
        return QOR_ERR_NONE;
    long n = 0;
    t_symbol** kv = nullptr;
    if (qor::containers::table_pending(d->d_hashtab)) {
        // the order the filled table would give: by slot, then as stored
        if (dictionary_getkeys_ordered(d, &n, &kv) != 0 || !kv) {
            *numkeys = 0;
            return QOR_ERR_GENERIC;
        }
        const auto slots = static_cast<t_uint64>(d->d_hashtab->slotcount);
        std::stable_sort(kv, kv + n, [slots](t_symbol* a, t_symbol* b) {
            return reinterpret_cast<t_uint64>(a) % slots < reinterpret_cast<t_uint64>(b) % slots;
        });
        *numkeys = n;
        *keys = kv;
        return QOR_ERR_NONE;
    }
    if (hashtab_getkeys(d->d_hashtab, &n, &kv) != 0 || !kv) {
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
    t_linklist* l = d->d_linklist;
    if (!l)
        return QOR_ERR_NONE;
    // counted and copied under one hold: a key added meanwhile on another
    // thread is either listed whole or not at all, never cut off
    ListLock lock(l);
    const t_atom_long count = l->l_count;
    if (count <= 0)
        return QOR_ERR_NONE;
    auto** kv = reinterpret_cast<t_symbol**>(sysmem_newptr(static_cast<t_ptr_int>(count * sizeof(t_symbol*))));
    if (!kv)
        return QOR_ERR_GENERIC;
    t_atom_long n = 0;
    for (t_llelem* e = l->l_head; e && n < count; e = e->next)
        if (auto* de = static_cast<t_dictionary_entry*>(e->thing))
            kv[n++] = de->de_key;
    *numkeys = static_cast<long>(n);
    *keys = kv;
    return QOR_ERR_NONE;
}

void dictionary_freekeys(t_dictionary*, long, t_symbol** keys)
{
    if (keys)
        sysmem_freeptr(keys);
}

void dictionary_funall(t_dictionary* d, method fun, void* arg)
{
    if (d && d->d_linklist && fun)
        linklist_funall(d->d_linklist, fun, arg);
}

// ---------------------------------------------------------------------------
// Removing

t_errorcode dictionary_deleteentry(t_dictionary* d, t_symbol* key)
{
    t_dictionary_entry* e = find(d, key);
    if (!e)
        return QOR_ERR_GENERIC;
    if (list_usable(d->d_linklist)) {
        list_remove(d->d_linklist, e, d->d_hashtab);
    } else {
        hashtab_chuckkey(d->d_hashtab, key);
        linklist_chuckobject(d->d_linklist, e);
    }
    qor::blockcache::object_give(e);
    return QOR_ERR_NONE;
}

t_errorcode dictionary_chuckentry(t_dictionary* d, t_symbol* key)
{
    t_dictionary_entry* e = find(d, key);
    if (!e)
        return QOR_ERR_GENERIC;
    if (list_usable(d->d_linklist)) {
        list_remove(d->d_linklist, e, d->d_hashtab);
    } else {
        hashtab_chuckkey(d->d_hashtab, key);
        linklist_chuckobject(d->d_linklist, e);
    }
    atom_setlong(&e->de_value, 0);
    qor::blockcache::object_give(e);
    return QOR_ERR_NONE;
}

t_errorcode dictionary_clear(t_dictionary* d)
{
    if (!d)
        return QOR_ERR_GENERIC;
    const long ro = d->d_linklist ? static_cast<long>(d->d_linklist->l_readonly) : 0;
    if (d->d_hashtab)
        hashtab_chuck(d->d_hashtab);
    if (d->d_linklist)
        qor::blockcache::object_give(d->d_linklist);
    d->d_hashtab = nullptr;
    d->d_linklist = nullptr;
    if (!make_containers(d))
        return QOR_ERR_GENERIC;
    if (ro)
        dictionary_readonly(d, 1);
    return QOR_ERR_NONE;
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
    for (long i = 0; i < n; ++i)
        if (t_dictionary_entry* e = find(src, keys[i]))
            copy_entry_into(dst, e, "dictionary_clone_cb");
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
        if (find(d, keys[i]))
            continue;
        if (t_dictionary_entry* e = find(other, keys[i]))
            copy_entry_into(d, e, "dictionary_copyunique_cb");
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
        if (t_dictionary_entry* e = find(src, order[i]))
            copy_entry_into(dst, e, "dictionary_clone_cb");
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

t_errorcode append_unseen(t_dictionary* d, t_symbol* key, const t_atom& value)
{
    t_linklist* l = d ? d->d_linklist : nullptr;
    if (!l || !d->d_hashtab || !list_usable(l) || !l->l_readonly || !qor::containers::table_pending(d->d_hashtab))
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

long append_each(t_dictionary* d, long n, t_symbol* const* keys, t_atom* values, bool keep_existing)
{
    if (n <= 0 || !keys || !values)
        return 0;
    // room for the entries added under the lock, told to the table after it
    constexpr long kBatch = 16;
    t_linklist* l = d ? d->d_linklist : nullptr;
    if (!l || !d->d_hashtab || !list_usable(l) || n > kBatch) {
        long missed = 0;
        for (long i = 0; i < n; ++i) {
            if (keep_existing && find(d, keys[i])) {
                ++missed;
                continue;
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
    bool filled = false;
    {
        ListLock lock(l);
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
                if (owns_value(e) && e->de_value.a_w.w_obj &&
                    !(v.a_type == A_OBJ && v.a_w.w_obj == e->de_value.a_w.w_obj))
                    old_values[nold++] = e->de_value.a_w.w_obj;
                atom_store(&e->de_value, &v);
                e->de_flags = 0;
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
        // decided under the lock: a table filled later holds the entries already
        filled = !qor::containers::table_pending(d->d_hashtab);
    }
    for (long i = 0; i < nspare; ++i) {
        spare[i]->de_value.a_type = A_NOTHING;
        qor::blockcache::object_give(spare[i]);
    }
    for (long i = 0; i < nold; ++i)
        qor::blockcache::object_give(old_values[i]);
    if (!filled) {
        t_symbol* added_keys[kBatch];
        for (long i = 0; i < nadded; ++i)
            added_keys[i] = added[i]->de_key;
        qor::containers::table_notify_added(d->d_hashtab, nadded, added_keys);
        return missed;
    }
    for (long i = 0; i < nadded; ++i) {
        t_dictionary_entry* e = added[i];
        // a new entry: the filled table references it too (its clients hear of it)
        if (hashtab_storeflags(d->d_hashtab, e->de_key, reinterpret_cast<t_object*>(e), OBJ_FLAG_REF) !=
            QOR_ERR_NONE) {
            // the value goes back to the caller's atom: the entry must not free it
            for (long j = n - 1; j >= 0; --j)   // a key given twice holds its last value
                if (keys[j] == e->de_key) {
                    values[j] = e->de_value;
                    break;
                }
            list_remove(l, e, nullptr);
            e->de_value.a_type = A_NOTHING;
            qor::blockcache::object_give(e);
            ++missed;
        }
    }
    return missed;
}

long keys_ordered_into(t_dictionary* d, t_symbol** room, long cap)
{
    t_linklist* l = d ? d->d_linklist : nullptr;
    if (!l)
        return 0;
    ListLock lock(l);
    const t_atom_long count = l->l_count;
    if (count <= 0)
        return 0;
    if (!room || count > cap)
        return -1;
    long n = 0;
    for (t_llelem* e = l->l_head; e && n < count; e = e->next)
        if (auto* de = static_cast<t_dictionary_entry*>(e->thing))
            room[n++] = de->de_key;
    return n;
}

}  // namespace qor::dictionaries
