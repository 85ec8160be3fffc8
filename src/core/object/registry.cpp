// The object registry: (namespace, name) -> registered object, the reverse
// pointer map, clients attached to registered objects, subscriptions that wait
// for a name, and notification delivery.
//
// Registration, unregistration, attaching, detaching and the registration's
// reference count change inside the global critical region (recursive, so
// records can be freed inside it). Lookups outside the region read a record
// only under its bucket's lock, as unregistering frees it only after taking
// it out of its table. object_notify holds no lock while delivering: it walks
// a snapshot of the clients table and checks each client is still attached
// before delivering, so a receiver may detach itself or others, attach
// clients, notify again or free the sender, on its own thread.
//
// Clients freed on another thread: each thread notes, in a record of its own,
// the clients it is telling right now (nested notices stack up), before it
// checks the client is still attached. A client's free waits until no OTHER
// thread is telling it: as it begins, when the client was detached before;
// when its free functions detach it (object_detach of a client whose free
// runs on this thread); and when its store goes, if it was attached since
// its last such wait. So once the free's detach returns, no other thread
// calls the client. A delivery on the freeing thread itself is not waited
// for: a receiver may free itself or others, and a client freed inside a
// notice to it is still told (its free is further out). The wait never runs
// a free elsewhere; it only yields while another thread is inside the
// client's notify method. Rule for receivers: a notify method that may run
// on a thread other than the one freeing its object must not wait for a
// lock the freeing thread may hold across the free (the detach leaves the
// global region before it waits, but a caller further out may hold it, or
// its own locks: the parameter hub's set lock, a box's scheduler run lock
// while its free functions run). Noting costs a store and a compiler fence
// per client; a waiting free pays a process-wide barrier (membarrier; where
// the system has none, each delivery pays a full fence instead) and a scan
// of the threads' records, and nothing while no other thread ever notified.
// Object reference counts change with atomic adds (object layer).
#include <atomic>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <linux/membarrier.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/object/blockcache.h"
#include "core/object/class_methods.h"
#include "core/sched/critical_region.h"
#include "core/object/globals.h"
#include "core/object/readgrace.h"
#include "core/object/objectlayer.h"
#include "core/object/registry_internal.h"
#include "core/object/symbol.h"
#include "core/values/hashtab_internal.h"
#include "core/values/symbolindex.h"
#include "qor/qor_post.h"
#include "qor/qor_registry.h"
#include "qor/qor_sysmem.h"
#include "core/object/prelude.h"
#include "core/object/plugin_call.h"

using namespace qor::objectlayer;

namespace {

struct Registry {
    t_hashtab* name_spaces;    // namespace -> (name -> t_reg_object)
    t_hashtab* pointermap;     // object -> t_reg_object_pmap
    t_hashtab* subscriptions;  // namespace -> (name -> t_reg_object_subscription_entry); made on first use
    t_class* c_regob;
    t_class* c_pmap;
    t_class* c_subentry;
    t_class* c_subscriber;
    t_symbol* nobox;
    t_symbol* box;
    t_symbol* zobrin;
    t_symbol* empty;
    t_symbol* free;
    t_symbol* subscribe_attach;
    t_symbol* notify;
    t_symbol* newcopy;
    // The "box" and "nobox" tables once made: namespace tables are never
    // removed, so these are read without the lookup in name_spaces.
    std::atomic<t_hashtab*> box_table{nullptr};
    std::atomic<t_hashtab*> nobox_table{nullptr};
};

Registry g_reg = {};
std::atomic<bool> g_reg_ready{false};
// Pointer map entries ever made (only objects without a store get one): while
// none, an object whose store says unregistered is known not to be registered.
std::atomic<long> g_reg_pmap_count{0};
std::once_flag g_reg_once;
// Set (inside the critical region) when the first subscription entry is made.
std::atomic<bool> g_reg_subscribed{false};

constexpr t_atom_long k_big_namespace_slots = 1999;
constexpr t_atom_long k_pointermap_slots = 3499;
constexpr t_atom_long k_clients_slots = 13;

// A copy of a record's client keys in the order a walk of its clients table
// gives them, kept for notifiers so that a notice to an object with a few
// clients reads them without walking the table's buckets. Written only inside
// the global region, right after the table changes; read as a sequence lock
// (an odd or changed count: read the table). It belongs to the registered
// object's store (made with its first client, freed with the store), so a
// notifier, which holds the object, reads it without the registry's locks;
// the record points at it too. Unregistering empties it. Aligned to a cache
// line: a notice to a few clients reads one line of it.
constexpr int k_mirror_keys = 16;
struct alignas(64) ClientMirror {
    std::atomic<unsigned> seq{0};
    std::atomic<int> count{0};   // -1: more clients than fit, read the table
    std::atomic<t_symbol*> keys[k_mirror_keys] = {};
};

// The registry's record as allocated: the public record, then its mirror
// (its object's, set with the clients table).
struct RegRecord {
    t_reg_object ro;
    ClientMirror* mirror;
};

inline ClientMirror* mirror_of(t_reg_object* ro)
{
    return reinterpret_cast<RegRecord*>(ro)->mirror;
}

// The mirror kept in an object's store: null before its first client.
inline ClientMirror* store_mirror(t_obex_info* info)
{
    void** slot = obex_info_clients_slot(info);
    return slot ? static_cast<ClientMirror*>(std::atomic_ref<void*>(*slot).load(std::memory_order_acquire)) : nullptr;
}

// The store's mirror, made when missing (inside the global region).
ClientMirror* store_mirror_make(t_object* server)
{
    t_obex_info* info = obex_info_get(object_obex_get(server));
    void** slot = obex_info_clients_slot(info);
    if (!slot)
        return nullptr;
    if (ClientMirror* m = store_mirror(info))
        return m;
    auto* m = new (std::nothrow) ClientMirror;
    if (m)
        std::atomic_ref<void*>(*slot).store(m, std::memory_order_release);
    return m;
}

// Every change of any clients table, or removal of a record, counts here,
// after the change. A notifier that sees the count unchanged since it copied
// the clients knows each copied client is still attached.
std::atomic<unsigned long long> g_client_changes{0};

// Deliveries in progress, per thread (see the header comment). A thread's
// record lists the clients it is telling, innermost last; only the thread
// writes its slots, freeing threads read them. Records are never freed: a
// thread's end hands its record to the next thread that needs one.
constexpr int k_delivery_slots = 16;
struct Deliverer {
    std::atomic<void*> to[k_delivery_slots] = {};
    std::atomic<bool> taken{false};
    int depth = 0;   // the owner's nesting (deeper ones are counted in g_unrecorded)
    Deliverer* next = nullptr;   // fixed once on the list
};

std::atomic<Deliverer*> g_deliverers{nullptr};
// Deliveries no record shows (nested deeper than its slots, or no memory for
// a record): a freeing thread waits while any other thread has one.
std::atomic<long> g_unrecorded{0};
// Set once when the system has no process-wide barrier: each delivery then
// pays a full fence after noting its client.
std::atomic<bool> g_delivery_fenced{false};

constinit thread_local Deliverer* t_deliverer __attribute__((tls_model("initial-exec"))) = nullptr;
thread_local long t_unrecorded = 0;   // this thread's share of g_unrecorded

void deliverer_release(void* p)
{
    t_deliverer = nullptr;
    static_cast<Deliverer*>(p)->taken.store(false, std::memory_order_release);
}

long membarrier_call(int cmd)
{
    return syscall(__NR_membarrier, cmd, 0, 0);
}

[[gnu::noinline]] Deliverer* deliverer_take()
{
    static const bool key_made = [] {
        if (!qor::grace::barrier_available())
            g_delivery_fenced.store(true, std::memory_order_seq_cst);
        return true;
    }();
    static pthread_key_t key;
    static const bool have_key = key_made && pthread_key_create(&key, &deliverer_release) == 0;
    Deliverer* r = qor::grace::take_pooled(g_deliverers);
    if (!r)
        return nullptr;
    // without a key the record is kept for good
    if (have_key)
        (void)pthread_setspecific(key, r);
    t_deliverer = r;
    return r;
}

// Notes, for its lifetime, which client this thread is telling (one slot of
// its record, each client in turn). Noted before the check that the client
// is still attached: a free that detached it either sees the note and waits,
// or the check sees the detach.
class Delivering {
public:
    Delivering()
    {
        Deliverer* d = t_deliverer;
        if (!d) [[unlikely]]
            d = deliverer_take();
        m_d = d;
        if (d && d->depth < k_delivery_slots) [[likely]] {
            m_slot = &d->to[d->depth++];
            m_fenced = g_delivery_fenced.load(std::memory_order_relaxed);
            return;
        }
        if (d)
            ++d->depth;
        ++t_unrecorded;
        g_unrecorded.fetch_add(1, std::memory_order_seq_cst);
    }
    // Before the check for client c (the previous one is told by now).
    void note(void* c)
    {
        if (!m_slot) [[unlikely]]
            return;
        // release: a freeing thread that reads this sees the previous
        // client's notice done
        m_slot->store(c, std::memory_order_release);
        if (m_fenced) [[unlikely]]
            std::atomic_thread_fence(std::memory_order_seq_cst);
        else
            std::atomic_signal_fence(std::memory_order_seq_cst);   // the freeing thread's barrier orders it
    }
    ~Delivering()
    {
        if (m_slot) {
            m_slot->store(nullptr, std::memory_order_release);
            --m_d->depth;
            return;
        }
        g_unrecorded.fetch_sub(1, std::memory_order_release);
        --t_unrecorded;
        if (m_d)
            --m_d->depth;
    }
    Delivering(const Delivering&) = delete;
    Delivering& operator=(const Delivering&) = delete;

private:
    Deliverer* m_d = nullptr;
    std::atomic<void*>* m_slot = nullptr;
    bool m_fenced = false;
};

// The senders whose notice this thread is telling, innermost last: an
// object freed on this thread meanwhile (by a receiver) is marked gone, so
// its notice reads nothing of it afterwards.
struct Sender {
    const void* x;
    bool gone;
};
constexpr int k_sender_marks = 16;
thread_local Sender t_senders[k_sender_marks];
thread_local int t_sender_depth = 0;

class SenderMark {
public:
    explicit SenderMark(const void* x)
    {
        if (t_sender_depth < k_sender_marks) {
            m_at = t_sender_depth;
            t_senders[m_at] = {x, false};
        }
        ++t_sender_depth;
    }
    ~SenderMark() { --t_sender_depth; }
    // whether the sender was freed on this thread since (false when not marked)
    bool gone() const { return m_at >= 0 && t_senders[m_at].gone; }
    bool marked() const { return m_at >= 0; }
    SenderMark(const SenderMark&) = delete;
    SenderMark& operator=(const SenderMark&) = delete;

private:
    int m_at = -1;
};

// Waits until no thread other than this one is telling client c. Called
// after c was detached (its change counted in g_client_changes): a delivery
// noted after the barrier sees the detach and does not tell c.
void deliveries_wait(void* c)
{
    Deliverer* const mine = t_deliverer;
    // no other thread has ever told a client (a first record is pushed with
    // a full barrier before its first check, which then sees the detach)
    Deliverer* head = g_deliverers.load(std::memory_order_seq_cst);
    if ((!head || (head == mine && !head->next)) && g_unrecorded.load(std::memory_order_seq_cst) <= t_unrecorded)
        return;
    if (g_delivery_fenced.load(std::memory_order_relaxed) || membarrier_call(MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0)
        std::atomic_thread_fence(std::memory_order_seq_cst);
    for (;;) {
        bool busy = g_unrecorded.load(std::memory_order_acquire) > t_unrecorded;
        for (Deliverer* d = g_deliverers.load(std::memory_order_acquire); d && !busy; d = d->next) {
            if (d == mine)
                continue;
            for (const std::atomic<void*>& slot : d->to)
                if (slot.load(std::memory_order_acquire) == c) {
                    busy = true;
                    break;
                }
        }
        if (!busy)
            return;
        std::this_thread::yield();
    }
}

using qor::as_method;

inline t_symbol* key_of(const void* p)
{
    return reinterpret_cast<t_symbol*>(const_cast<void*>(p));
}

// A store's flags word, read while other threads may set or clear its bits
// (each bit is changed with one atomic step).
inline t_atom_long flags_now(const t_obex_info* info)
{
    return std::atomic_ref<t_atom_long>(const_cast<t_atom_long&>(info->flags)).load(std::memory_order_acquire);
}

// Fields that change inside the global region but are read outside it too
// (a store's name fields, a record's clients table, a store's notify method):
// written and read with atomic steps.
using qor::symbolindex::load_shared;
using qor::symbolindex::store_shared;

t_obex_info* info_of(void* x)
{
    t_obex* store = object_obex_get(x);
    return store ? obex_info_get(store) : nullptr;
}

// Copies a registration's count into its object's store, where releases that
// take no lock read it (inside the global region). A raised count is copied
// before the reference it counts is taken, a lowered one after: a release
// that reads the copy never finds fewer than the registration holds of the
// references it sees.
void holds_publish_to(t_obex_info* info, const t_reg_object* ro)
{
    if (t_int32* slot = obex_info_holds_slot(info))
        std::atomic_ref<t_int32>(*slot).store(static_cast<t_int32>(ro->refcount), std::memory_order_release);
}

void holds_publish(t_reg_object* ro)
{
    holds_publish_to(info_of(ro->object), ro);
}

// Whether a name has the generated form ("u" and a digit first): only such
// names go back to the unique-name pool.
inline bool generated_form(const t_symbol* name)
{
    const char* s = name->s_name;
    return s && s[0] == 'u' && s[1] >= '0' && s[1] <= '9';
}

// Each namespace table with the number of generated names it holds, in the
// order the tables were made (changed and read inside the global region). A
// generated name registered in several namespaces goes back to the pool only
// when the last of them lets it go: unregistering looks for it only in the
// other namespaces that hold generated names at all.
struct NsGenerated {
    t_hashtab* table;
    long generated;
    NsGenerated* next;
};

NsGenerated* g_ns_generated = nullptr;

NsGenerated* ns_generated_of(const t_hashtab* table)
{
    QOR_DEBUG_ASSERT(qor::region_held(nullptr));
    for (NsGenerated* n = g_ns_generated; n; n = n->next)
        if (n->table == table)
            return n;
    return nullptr;
}

// Registrations of generated names in all namespaces, by a key of the name
// (changed and read inside the global region). A key's count falling to
// nothing as a name leaves its table tells that no other namespace holds the
// name, without looking for it in their tables, whose buckets are cold by
// then. Names share keys, so a count left above nothing only means "look".
// The key is the symbol's address in words, wrapped to the table: symbols are
// laid out one after another in the order they are made, so names handed out
// together (a patcher's boxes) have neighbouring keys and their counts share
// a few lines of the table instead of a line each, and names closer than the
// table's span never share a key. A count that reaches the top stays there
// (always "look").
constexpr int k_generated_key_bits = 16;
t_uint16 g_generated_held[size_t(1) << k_generated_key_bits];

inline size_t generated_key(const t_symbol* name)
{
    return static_cast<size_t>(reinterpret_cast<uintptr_t>(name) >> 3) & ((size_t(1) << k_generated_key_bits) - 1);
}

// Counts a generated name registered in table.
void generated_added(t_hashtab* table, t_symbol* name)
{
    if (!generated_form(name))
        return;
    if (NsGenerated* n = ns_generated_of(table))
        n->generated++;
    t_uint16& held = g_generated_held[generated_key(name)];
    if (held != UINT16_MAX)
        ++held;
}

// Uncounts a generated name unregistered from table; true when another
// namespace still holds it.
bool generated_removed_held_elsewhere(t_hashtab* table, t_symbol* name)
{
    QOR_DEBUG_ASSERT(qor::region_held(nullptr));
    if (!generated_form(name))
        return false;
    t_uint16& registrations = g_generated_held[generated_key(name)];
    if (registrations != UINT16_MAX && registrations > 0)
        --registrations;
    // none left under the name's key: no other namespace holds it
    const bool look = registrations != 0;
    bool held = false;
    for (NsGenerated* n = g_ns_generated; n; n = n->next) {
        if (n->table == table) {
            if (n->generated > 0)
                n->generated--;
            continue;
        }
        t_object* v = nullptr;
        if (look && !held && n->generated > 0 && hashtab_lookup_serialised(n->table, name, &v) == QOR_ERR_NONE &&
            v)
            held = true;
    }
    return held;
}

void regob_free(t_reg_object* x)
{
    // a record out of its table gains no clients: without any there is nothing to lock for
    if (!x->clients)
        return;
    qor::GlobalRegion region;
    if (x->clients) {
        object_free(x->clients);
        x->clients = nullptr;
    }
    // the mirror is the object's store's
    reinterpret_cast<RegRecord*>(x)->mirror = nullptr;
}

// Copies the clients table into the record's mirror (inside the global
// region, after each change of the table).
void mirror_refresh(t_reg_object* ro)
{
    ClientMirror* m = mirror_of(ro);
    if (!m || !ro->clients)
        return;
    t_symbol* keys[k_mirror_keys];
    const t_atom_long n = hashtab_copykeys(ro->clients, keys, k_mirror_keys);
    m->seq.fetch_add(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    m->count.store(n <= k_mirror_keys ? static_cast<int>(n) : -1, std::memory_order_relaxed);
    for (t_atom_long i = 0; i < n && i < k_mirror_keys; ++i)
        m->keys[i].store(keys[i], std::memory_order_relaxed);
    m->seq.fetch_add(1, std::memory_order_release);
}

// Empties a mirror (its object is no longer registered); inside the global region.
void mirror_clear(ClientMirror* m)
{
    if (!m)
        return;
    m->seq.fetch_add(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    m->count.store(0, std::memory_order_relaxed);
    m->seq.fetch_add(1, std::memory_order_release);
}

// Reads the mirror into keys (room for k_mirror_keys): the count, or -1 when
// the table must be read instead (too many clients, or a writer meanwhile).
long mirror_read(const ClientMirror* m, t_symbol** keys)
{
    const unsigned before = m->seq.load(std::memory_order_acquire);
    if (before & 1)
        return -1;
    const int n = m->count.load(std::memory_order_relaxed);
    for (int i = 0; i < n && i < k_mirror_keys; ++i)
        keys[i] = m->keys[i].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (m->seq.load(std::memory_order_relaxed) != before)
        return -1;
    return n;
}

void subentry_free(t_reg_object_subscription_entry* x)
{
    if (x->subscribers) {
        object_free(x->subscribers);
        x->subscribers = nullptr;
    }
}

t_class* make_class(const char* name, method freefn, long size)
{
    t_class* c = class_new(name, nullptr, freefn, size, nullptr, 0);
    if (c)
        class_register(QOR_CSYM(nobox), c);
    return c;
}

void make_registry()
{
    Registry& r = g_reg;
    r.nobox = QOR_CSYM(nobox);
    r.box = QOR_CSYM(box);
    r.zobrin = gensym("zobrin");
    r.empty = QOR_CSYM(empty);
    r.free = QOR_CSYM(free);
    r.subscribe_attach = gensym("subscribe_attach");
    ps_subscribe_attach = r.subscribe_attach;
    r.notify = QOR_CSYM(notify);
    r.newcopy = QOR_CSYM(newcopy);
    r.c_regob = make_class("reg_object", as_method(regob_free), sizeof(RegRecord));
    // records without a store are freed straight back to the block cache
    if (r.c_regob)
        qor::blockcache::register_class(r.c_regob, reinterpret_cast<void (*)(void*)>(regob_free));
    r.c_pmap = make_class("reg_object_pmap", nullptr, sizeof(t_reg_object_pmap));
    r.c_subentry =
        make_class("reg_object_subscription_entry", as_method(subentry_free), sizeof(t_reg_object_subscription_entry));
    r.c_subscriber = make_class("reg_object_subscriber", nullptr, sizeof(t_reg_object_subscriber));
    r.name_spaces = hashtab_new(0);
    r.pointermap = hashtab_new(k_pointermap_slots);
    if (r.name_spaces)
        hashtab_flags(r.name_spaces, OBJ_FLAG_SILENT);
    if (r.pointermap)
        hashtab_flags(r.pointermap, OBJ_FLAG_SILENT);
    g_reg_ready.store(true, std::memory_order_release);
}

inline Registry& reg()
{
    if (!g_reg_ready.load(std::memory_order_acquire)) [[unlikely]]
        std::call_once(g_reg_once, make_registry);
    return g_reg;
}

t_hashtab* lookup_table(t_hashtab* outer, t_symbol* key)
{
    t_object* v = nullptr;
    if (!outer || hashtab_lookup(outer, key, &v) != 0)
        return nullptr;
    return reinterpret_cast<t_hashtab*>(v);
}

// The namespace's table; made on first use when `make` is set.
t_hashtab* namespace_table(t_symbol* ns, bool make)
{
    Registry& r = reg();
    if (!ns || ns == r.empty || !r.name_spaces)
        return nullptr;
    std::atomic<t_hashtab*>* cached = ns == r.box ? &r.box_table : ns == r.nobox ? &r.nobox_table : nullptr;
    if (cached)
        if (t_hashtab* t = cached->load(std::memory_order_acquire))
            return t;
    t_hashtab* t = lookup_table(r.name_spaces, ns);
    if (!t && make) {
        qor::GlobalRegion region;
        t = lookup_table(r.name_spaces, ns);
        if (!t) {
            const bool big = ns == r.box || ns == r.nobox || ns == r.zobrin;
            t = hashtab_new(big ? k_big_namespace_slots : 0);
            if (!t)
                return nullptr;
            auto* counted = new (std::nothrow) NsGenerated{t, 0, nullptr};
            if (!counted) {
                object_free(t);
                return nullptr;
            }
            hashtab_flags(t, OBJ_FLAG_SILENT);
            hashtab_store(r.name_spaces, ns, &t->ob);
            NsGenerated** last = &g_ns_generated;
            while (*last)
                last = &(*last)->next;
            *last = counted;
        }
    }
    if (t && cached)
        cached->store(t, std::memory_order_release);
    return t;
}

// Starts bringing the bucket of a name's entry into the cache, in the two
// namespaces whose tables are kept at hand (another's would cost a lookup).
// The table warmed (null for none) and, in *slot, the name's slot in it.
t_hashtab* warm_entry(t_symbol* ns, t_symbol* name, t_atom_long* slot = nullptr)
{
    Registry& r = reg();
    std::atomic<t_hashtab*>* const cached = ns == r.box ? &r.box_table : ns == r.nobox ? &r.nobox_table : nullptr;
    if (!cached || !name)
        return nullptr;
    t_hashtab* table = cached->load(std::memory_order_acquire);
    const t_atom_long at = hashtab_slot(table, name);
    hashtab_warm_slot(table, at);
    if (slot)
        *slot = at;
    return table;
}

t_reg_object* find_regob(t_symbol* ns, t_symbol* name)
{
    t_hashtab* table = namespace_table(ns, false);
    t_object* v = nullptr;
    if (!table || !name || hashtab_lookup(table, name, &v) != 0)
        return nullptr;
    return reinterpret_cast<t_reg_object*>(v);
}

bool table_has(t_hashtab* t, const void* key)
{
    t_object* v = nullptr;
    return t && hashtab_lookup(t, key_of(key), &v) == 0;
}

// The object registered under (namespace, name), or null. The record is read
// under its bucket's lock: unregistering (on any thread) frees a record only
// once it has left the table, so the lookup never reads a freed one.
t_object* find_object(t_symbol* ns, t_symbol* name)
{
    t_hashtab* table = namespace_table(ns, false);
    t_object* obj = nullptr;
    if (table && name)
        hashtab_lookup_with(
            table, name,
            [](t_object* v, void* arg) {
                *static_cast<t_object**>(arg) = v ? reinterpret_cast<t_reg_object*>(v)->object : nullptr;
            },
            &obj);
    return obj;
}

// What a notifier asks of the record of (namespace, name), read under its
// bucket's lock as find_object reads it: is it still x's, and (with `client`)
// is that client still attached; with `keys`, a copy of the clients' keys.
struct ClientQuery {
    const void* x;
    t_symbol* client;
    long* count;
    t_symbol*** keys;
    bool answer;
};

bool ask_record(t_symbol* ns, t_symbol* name, ClientQuery& q)
{
    t_hashtab* table = namespace_table(ns, false);
    q.answer = false;
    if (!table || !name)
        return false;
    hashtab_lookup_with(
        table, name,
        [](t_object* v, void* arg) {
            auto& q = *static_cast<ClientQuery*>(arg);
            auto* ro = reinterpret_cast<t_reg_object*>(v);
            t_hashtab* clients = ro ? load_shared(ro->clients) : nullptr;
            if (!clients || ro->object != q.x)
                return;
            if (q.keys) {
                // from the mirror when it holds them all and the caller has room
                if (const ClientMirror* m = mirror_of(ro); m && *q.keys && *q.count >= k_mirror_keys) {
                    const long n = mirror_read(m, *q.keys);
                    if (n >= 0) {
                        *q.count = n;
                        q.answer = !q.client || table_has(clients, q.client);
                        return;
                    }
                }
                // into the caller's array when the keys fit, else a new one
                const t_atom_long n = *q.count > 0 && *q.keys ? hashtab_copykeys(clients, *q.keys, *q.count) : -1;
                if (n >= 0 && n <= *q.count) {
                    *q.count = static_cast<long>(n);
                } else {
                    *q.count = 0;
                    *q.keys = nullptr;
                    hashtab_getkeys(clients, q.count, q.keys);
                }
            }
            q.answer = !q.client || table_has(clients, q.client);
        },
        &q);
    return q.answer;
}

// The same inside the global region: every writer of the namespace tables
// holds it, so the bucket is read without its lock.
t_reg_object* find_regob_held(t_symbol* ns, t_symbol* name)
{
    QOR_DEBUG_ASSERT(qor::region_held(nullptr));
    t_hashtab* table = namespace_table(ns, false);
    t_object* v = nullptr;
    if (!table || !name || hashtab_lookup_serialised(table, name, &v) != 0)
        return nullptr;
    return reinterpret_cast<t_reg_object*>(v);
}

// The subscription entry of (namespace, name); made when `make` is set.
// Called inside the critical region.
t_reg_object_subscription_entry* sub_entry(t_symbol* ns, t_symbol* name, bool make)
{
    Registry& r = reg();
    if (!ns)
        ns = r.nobox;
    if (!name)
        return nullptr;
    if (!r.subscriptions) {
        if (!make)
            return nullptr;
        r.subscriptions = hashtab_new(0);
        if (!r.subscriptions)
            return nullptr;
        hashtab_flags(r.subscriptions, OBJ_FLAG_SILENT);
        g_reg_subscribed.store(true, std::memory_order_release);
    }
    t_hashtab* names = lookup_table(r.subscriptions, ns);
    if (!names) {
        if (!make)
            return nullptr;
        names = hashtab_new(0);
        if (!names)
            return nullptr;
        hashtab_flags(names, OBJ_FLAG_SILENT);
        hashtab_store(r.subscriptions, ns, &names->ob);
    }
    t_object* v = nullptr;
    if (hashtab_lookup(names, name, &v) == 0 && v)
        return reinterpret_cast<t_reg_object_subscription_entry*>(v);
    if (!make)
        return nullptr;
    auto* e = static_cast<t_reg_object_subscription_entry*>(object_alloc(r.c_subentry));
    if (!e)
        return nullptr;
    e->name_space = ns;
    e->name = name;
    e->subscribers = hashtab_new(k_clients_slots);
    if (!e->subscribers) {
        object_free(e);
        return nullptr;
    }
    hashtab_flags(e->subscribers, OBJ_FLAG_SILENT);
    hashtab_store(names, name, &e->ob);
    return e;
}

void delete_sub_entry(t_symbol* ns, t_symbol* name)
{
    Registry& r = reg();
    if (t_hashtab* names = lookup_table(r.subscriptions, ns ? ns : r.nobox))
        hashtab_delete(names, name);
}

// After a registration: attach every waiting subscriber whose class filter
// accepts the object, then tell the object's clients.
void attach_subscribers(t_symbol* ns, t_symbol* name, t_object* x)
{
    struct Waiting {
        t_symbol* ns;
        t_symbol* name;
        t_symbol* classname;
        t_object* client;
    };
    // no subscription was ever made: nobody waits (one is made inside the
    // region before its subscriber looks the name up, so a registration it
    // misses here is found by that lookup)
    if (!g_reg_subscribed.load(std::memory_order_acquire))
        return;
    std::vector<Waiting> waiting;
    {
        qor::GlobalRegion region;
        t_reg_object_subscription_entry* e = sub_entry(ns, name, false);
        if (!e)
            return;
        long n = 0;
        t_symbol** keys = nullptr;
        hashtab_getkeys(e->subscribers, &n, &keys);
        for (long i = 0; i < n; ++i) {
            t_object* v = nullptr;
            if (hashtab_lookup(e->subscribers, keys[i], &v) == 0 && v) {
                auto* s = reinterpret_cast<t_reg_object_subscriber*>(v);
                waiting.push_back({s->name_space, s->name, s->classname, s->client});
            }
        }
        if (keys)
            sysmem_freeptr(keys);
    }
    if (waiting.empty())
        return;
    t_symbol* cls = object_classname(x);
    for (const Waiting& w : waiting)
        if (!w.classname || w.classname == reg().empty || w.classname == cls)
            object_attach(w.ns, w.name, w.client);
    object_notify(x, reg().subscribe_attach, x);
}

}  // namespace

QOR_BEGIN_C

void registry_store_freed(t_obex_info* info)
{
    void** slot = obex_info_clients_slot(info);
    if (!slot || !*slot)
        return;
    qor::GlobalRegion region;
    auto* m = static_cast<ClientMirror*>(*slot);
    // a store freed while still registered: its record forgets the copy
    if ((flags_now(info) & OBEX_FLAG_REGISTERED) && info->name_space && info->name)
        if (t_reg_object* ro = find_regob_held(info->name_space, info->name); ro && mirror_of(ro) == m)
            reinterpret_cast<RegRecord*>(ro)->mirror = nullptr;
    std::atomic_ref<void*>(*slot).store(nullptr, std::memory_order_release);
    delete m;
}

void registry_warm(t_obex_info* info)
{
    if (info && (flags_now(info) & OBEX_FLAG_REGISTERED))
        warm_entry(load_shared(info->name_space), load_shared(info->name));
}

t_errorcode registry_init(void)
{
    Registry& r = reg();
    return (r.name_spaces && r.pointermap && r.c_regob) ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

t_symbol* ps_subscribe_attach = nullptr;

long reg_object_init(void)
{
    gensym("subscribe_detach");
    return registry_init() == QOR_ERR_NONE ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Registration

void* object_register(t_symbol* name_space, t_symbol* s, void* x)
{
    if (!x)
        return nullptr;
    Registry& r = reg();
    // the entry is stored once the store is made and the region entered, in
    // the slot found here
    t_hashtab* warmed = nullptr;
    t_atom_long warmed_slot = -1;
    if (s && s != r.empty)
        warmed = warm_entry(name_space ? name_space : r.nobox, s, &warmed_slot);
    t_obex* xstore = object_obex_enforce(x);
    if (!xstore)
        hate("trying to register object, but no obex pointer\n");
    if (s == r.empty) {
        object_unregister(x);
        return x;
    }
    if (!s)
        s = symbol_unique();
    if (!name_space)
        name_space = r.nobox;
    if (g_qor_debug)
        post("registering: %s in %p", s->s_name, x);
    t_hashtab* table = namespace_table(name_space, true);
    if (!table)
        return nullptr;

    t_object* result = nullptr;
    bool attach = false;
    {
        qor::GlobalRegion region;
        bool held = false;
        t_symbol* old_ns = nullptr;
        t_symbol* old_name = nullptr;
        // an object whose store says it is not registered has no pointer map entry
        t_obex_info* xinfo = xstore ? obex_info_get(xstore) : nullptr;
        const bool maybe_held = !xinfo || (flags_now(xinfo) & OBEX_FLAG_REGISTERED);
        if (maybe_held && object_findregisteredbyptr(&old_ns, &old_name, x) == 0) {
            if (old_ns != name_space) {
                qor_error("object_register: object already registered in %s, cannot reregister in %s",
                          old_ns ? old_ns->s_name : "", name_space->s_name);
                return nullptr;
            }
            if (old_name == s) {
                if (t_reg_object* ro = find_regob_held(name_space, s)) {
                    ro->refcount++;
                    holds_publish(ro);
                }
                object_retain(x);
                return x;
            }
            held = object_unregister(x) == QOR_ERR_GENERIC;
        }
        // The name taken already: the registered object is answered (and x
        // freed unless it is the one held).
        auto existing = [&](t_reg_object* ro) -> void* {
            if (object_classname(ro->object) != object_classname(x)) {
                freeobject(static_cast<t_object*>(x));
                return nullptr;
            }
            if (ro->object != x && !held)
                freeobject(static_cast<t_object*>(x));
            ro->refcount++;
            holds_publish(ro);
            object_retain(ro->object);
            return ro->object;
        };
        if (held) {
            if (t_reg_object* ro = find_regob_held(name_space, s))
                return existing(ro);
            x = object_method(x, r.newcopy);
            if (!x)
                return nullptr;
            xstore = object_obex_enforce(x);
            if (!xstore)
                hate("trying to register object, but no obex pointer\n");
            xinfo = xstore ? obex_info_get(xstore) : nullptr;
        }
        auto* ro = reinterpret_cast<t_reg_object*>(qor::blockcache::object_take(r.c_regob));
        if (!ro) {
            if (t_reg_object* found = find_regob_held(name_space, s))
                return existing(found);
            return x;
        }
        ro->name = s;
        ro->object = static_cast<t_object*>(x);
        ro->refcount = 1;
        ro->clients = nullptr;
        reinterpret_cast<RegRecord*>(ro)->mirror = nullptr;
        // finding the name taken and taking it are one step of the table
        t_object* found = nullptr;
        if (hashtab_store_absent_at(table, table == warmed ? warmed_slot : -1, s, &ro->ob, &found) ==
            QOR_ERR_DUPLICATE) {
            object_free(ro);
            if (!found)
                return nullptr;
            return existing(reinterpret_cast<t_reg_object*>(found));
        }
        generated_added(table, s);
        if (xinfo) {
            std::atomic_ref<t_atom_long>(xinfo->flags).fetch_or(OBEX_FLAG_REGISTERED, std::memory_order_acq_rel);
            holds_publish_to(xinfo, ro);
            // lookups by pointer read the store's name fields
            store_shared(xinfo->name_space, name_space);
            store_shared(xinfo->name, s);
        } else if (auto* pmap = static_cast<t_reg_object_pmap*>(object_alloc(r.c_pmap))) {
            // an object without a store is found by pointer through the map
            pmap->object = static_cast<t_object*>(x);
            pmap->name = s;
            pmap->name_space = name_space;
            g_reg_pmap_count.fetch_add(1, std::memory_order_acq_rel);
            hashtab_store(r.pointermap, key_of(x), &pmap->ob);
        } else {
            qor_error("object_register: could not create pointer map object for %s", s->s_name);
        }
        result = static_cast<t_object*>(x);
        attach = true;
    }
    if (attach)
        attach_subscribers(name_space, s, result);
    return result;
}

t_errorcode object_unregister(void* x)
{
    return object_unregister_stored(x, info_of(x));
}

t_errorcode object_unregister_stored(void* x, t_obex_info* info)
{
    Registry& r = reg();
    if (!info)
        return QOR_ERR_NONE;   // registered objects have a store
    const long canfree = std::atomic_ref<t_int32>(info->refcount).load(std::memory_order_acquire) <= 0 ? 1 : 0;
    if (info && (flags_now(info) & OBEX_FLAG_REGISTERED) && load_shared(info->name_space) && load_shared(info->name)) {
        qor::GlobalRegion region;
        t_symbol* ns = info->name_space;
        t_symbol* name = info->name;
        t_hashtab* table = namespace_table(ns, false);
        // the name's slot, found once for the lookup and the removal
        const t_atom_long slot = hashtab_slot(table, name);
        t_object* found = nullptr;
        t_reg_object* ro = table && hashtab_lookup_serialised_at(table, slot, name, &found) == QOR_ERR_NONE
                               ? reinterpret_cast<t_reg_object*>(found)
                               : nullptr;
        if (table && ro && ro->object == x) {
            if (ro->refcount >= 2) {
                object_release_canfree(x);
            } else {
                ro->refcount--;
                holds_publish_to(info, ro);
            }
            if (g_qor_debug)
                post("unregistering: %s in %p. ref count now %d", name->s_name, x, static_cast<int>(ro->refcount));
            if (ro->refcount > 0)
                return QOR_ERR_GENERIC;
            object_notify_stored(x, info, r.free, nullptr);
            if (ro->clients) {
                long n = 0;
                t_symbol** keys = nullptr;
                hashtab_getkeys(ro->clients, &n, &keys);
                for (long i = 0; i < n; ++i)
                    object_detach_removeserver(keys[i], x);
                if (keys)
                    sysmem_freeptr(keys);
            }
            // notifiers reading the store's copy find no client from here
            mirror_clear(store_mirror(info));
            std::atomic_ref<t_atom_long>(info->flags)
                .fetch_and(~t_atom_long(OBEX_FLAG_REGISTERED | OBEX_FLAG_HAS_CLIENTS), std::memory_order_acq_rel);
            store_shared(info->name_space, static_cast<t_symbol*>(nullptr));
            store_shared(info->name, static_cast<t_symbol*>(nullptr));
            if (g_reg_pmap_count.load(std::memory_order_acquire))
                hashtab_delete(r.pointermap, key_of(x));
            hashtab_delete_at(table, slot, name);
            g_client_changes.fetch_add(1, std::memory_order_seq_cst);
            // the pool takes the generated forms only (the longer one too, which
            // symbol_is_unique does not count)
            if (!generated_removed_held_elsewhere(table, name)) {
                if (g_qor_debug && symbol_is_unique(name))
                    post("object_unregister: slating unique sym %s for reuse", name->s_name);
                symbol_unique_release(name);
            }
            return QOR_ERR_NONE;
        }
    }
    if (canfree && info && (flags_now(info) & OBEX_FLAG_AUTOSTIMULATE))
        object_notify(x, r.free, nullptr);
    return QOR_ERR_NONE;
}

void object_decrement_registered(void* x)
{
    t_obex_info* info = info_of(x);
    if (!info || !(flags_now(info) & OBEX_FLAG_REGISTERED))
        return;
    qor::GlobalRegion region;
    object_decrement_registered_held(x, info, 0);
}

void object_decrement_registered_held(void* x, t_obex_info* info, t_int32 left)
{
    QOR_DEBUG_ASSERT(qor::region_held(nullptr));
    if (!info || !(flags_now(info) & OBEX_FLAG_REGISTERED))
        return;
    t_reg_object* ro = find_regob_held(info->name_space, info->name);
    // each registration holds one of the object's references: the
    // registration loses one only when fewer references are left than it
    // holds, so a retain and its release leave it as it was
    if (!ro || ro->object != x || ro->refcount <= 1 || ro->refcount <= left)
        return;
    ro->refcount--;
    holds_publish(ro);
    if (g_qor_debug)
        post("decrementing: %s in %p. ref count now %d", info->name->s_name, x, static_cast<int>(ro->refcount));
}

void* object_findregistered(t_symbol* name_space, t_symbol* s)
{
    if (s == reg().empty)
        return nullptr;
    return find_object(name_space, s);
}

t_reg_object* object_findregistered_regob(t_symbol* name_space, t_symbol* s)
{
    return find_regob(name_space, s);
}

t_errorcode object_findregisteredbyptr(t_symbol** name_space, t_symbol** s, void* x)
{
    if (!s || !x)
        return QOR_ERR_GENERIC;
    Registry& r = reg();
    if (const t_obex_info* info = info_of(x)) {
        t_symbol* ns = load_shared(info->name_space);
        t_symbol* name = load_shared(info->name);
        if ((flags_now(info) & OBEX_FLAG_REGISTERED) && ns && name) {
            if (name_space)
                *name_space = ns;
            *s = name;
            return QOR_ERR_NONE;
        }
        if (!g_reg_pmap_count.load(std::memory_order_acquire))
            return QOR_ERR_GENERIC;
    }
    t_object* v = nullptr;
    if (hashtab_lookup(r.pointermap, key_of(x), &v) != 0 || !v)
        return QOR_ERR_GENERIC;
    auto* pmap = reinterpret_cast<t_reg_object_pmap*>(v);
    if (name_space)
        *name_space = pmap->name_space;
    *s = pmap->name;
    return QOR_ERR_NONE;
}

t_errorcode object_register_getnames(t_symbol* name_space, long* namecount, t_symbol*** names)
{
    if (!namecount || !names)
        return QOR_ERR_GENERIC;
    t_hashtab* table = namespace_table(name_space, false);
    if (!table)
        return QOR_ERR_GENERIC;
    *namecount = 0;
    *names = nullptr;
    hashtab_getkeys(table, namecount, names);
    return QOR_ERR_NONE;
}

t_hashtab* reg_object_namespace_lookup(t_symbol* name_space)
{
    return namespace_table(name_space, false);
}

// ---------------------------------------------------------------------------
// Attachment

void object_attach_addserver(void* client, void* server)
{
    t_obex_info* info = obex_info_get(object_obex_enforce(client));
    if (!info)
        return;
    // its free waits for other threads' notices to it (registry_client_store_freed)
    if (t_int32* listened = obex_info_listened_slot(info))
        std::atomic_ref<t_int32>(*listened).store(1, std::memory_order_relaxed);
    if (info->nservers <= 0) {
        info->servers = server;
        info->nservers = 1;
    } else if (info->nservers == 1) {
        t_linklist* list = linklist_new();
        if (!list)
            return;
        linklist_flags(list, OBJ_FLAG_REF);
        linklist_append(list, info->servers);
        linklist_append(list, server);
        info->servers = list;
        info->nservers = 2;
    } else {
        linklist_append(static_cast<t_linklist*>(info->servers), server);
        info->nservers++;
    }
}

void object_detach_removeserver(void* client, void* server)
{
    t_obex_info* info = info_of(client);
    if (!info || info->nservers <= 0)
        return;
    if (info->nservers == 1) {
        if (info->servers == server) {
            info->servers = nullptr;
            info->nservers = 0;
        }
        return;
    }
    auto* list = static_cast<t_linklist*>(info->servers);
    if (linklist_objptr2index(list, server) < 0)
        return;
    linklist_chuckobject(list, server);
    info->nservers--;
    if (info->nservers == 1) {
        void* single = linklist_getindex(list, 0);
        linklist_chuck(list);
        info->servers = single;
    }
}

void* object_attach(t_symbol* name_space, t_symbol* s, void* x)
{
    if (!x)
        return nullptr;
    qor::GlobalRegion region;
    t_reg_object* ro = find_regob_held(name_space, s);
    if (!ro)
        return nullptr;
    t_object* server = ro->object;
    if (x == server) {
        object_obex_autostimulate_set(server, 1);
        return server;
    }
    object_obex_has_clients_set(server, 1);
    bool present = false;
    if (!ro->clients) {
        t_hashtab* clients = hashtab_new(k_clients_slots);
        if (!clients)
            return server;
        hashtab_flags(clients, OBJ_FLAG_REF | OBJ_FLAG_SILENT);
        // the mirror is in place before notifiers can see the table
        reinterpret_cast<RegRecord*>(ro)->mirror = store_mirror_make(server);
        store_shared(ro->clients, clients);   // notifiers read it under the bucket's lock only
    } else if (table_has(ro->clients, x)) {
        present = true;
        if (g_qor_debug)
            post("object_attach: object %p is already attached to object %p", x, server);
    }
    if (!present) {
        hashtab_store(ro->clients, key_of(x), static_cast<t_object*>(x));
        mirror_refresh(ro);
        g_client_changes.fetch_add(1, std::memory_order_seq_cst);
        object_attach_addserver(x, server);
    }
    return server;
}

namespace {

// object_detach inside the global region: sets *wait when x's free runs on
// this thread (the caller then waits for other threads' notices to x).
t_errorcode detach_held(t_symbol* name_space, t_symbol* s, void* x, bool* wait)
{
    t_reg_object* ro = find_regob_held(name_space, s);
    if (!ro)
        return QOR_ERR_GENERIC;
    t_object* server = ro->object;
    if (x == server) {
        object_obex_autostimulate_set(server, 0);
        return QOR_ERR_NONE;
    }
    if (!ro->clients) {
        object_obex_has_clients_set(server, 0);
        return QOR_ERR_GENERIC;
    }
    const bool present = table_has(ro->clients, x);
    hashtab_chuckkey(ro->clients, key_of(x));
    mirror_refresh(ro);
    g_client_changes.fetch_add(1, std::memory_order_seq_cst);
    if (hashtab_getsize(ro->clients) == 0)
        object_obex_has_clients_set(server, 0);
    if (present)
        object_detach_removeserver(x, server);
    else if (g_qor_debug)
        post("object_detach: object %p wasn't attached to object %p", x, server);
    if (present && object_isbeingfreed(x)) {
        *wait = true;
        // attached nowhere now: the wait here covers its store's going too
        t_obex_info* info = info_of(x);
        if (info && info->nservers <= 0)
            if (t_int32* listened = obex_info_listened_slot(info))
                std::atomic_ref<t_int32>(*listened).store(0, std::memory_order_relaxed);
    }
    return QOR_ERR_NONE;
}

}  // namespace

t_errorcode object_detach(t_symbol* name_space, t_symbol* s, void* x)
{
    if (!x)
        return QOR_ERR_GENERIC;
    bool wait = false;
    t_errorcode err;
    {
        qor::GlobalRegion region;
        err = detach_held(name_space, s, x, &wait);
    }
    // a client whose free runs here: other threads' notices to it end before
    // its free goes on (waited for outside the region, which their receivers
    // may want)
    if (wait)
        deliveries_wait(x);
    return err;
}

void registry_object_freeing(void* x)
{
    const int depth = t_sender_depth < k_sender_marks ? t_sender_depth : k_sender_marks;
    for (int i = 0; i < depth; ++i)
        if (t_senders[i].x == x)
            t_senders[i].gone = true;
}

void registry_client_freeing(void* x, t_obex_info* info)
{
    t_int32* listened = obex_info_listened_slot(info);
    if (!listened || !std::atomic_ref<t_int32>(*listened).load(std::memory_order_relaxed) || info->nservers > 0)
        return;
    deliveries_wait(x);
    std::atomic_ref<t_int32>(*listened).store(0, std::memory_order_relaxed);
}

void registry_client_store_freed(void* client, t_obex_info* info)
{
    t_int32* listened = obex_info_listened_slot(info);
    if (listened && std::atomic_ref<t_int32>(*listened).load(std::memory_order_relaxed))
        deliveries_wait(client);
}

t_errorcode object_attach_byptr(void* x, void* registered)
{
    t_symbol* ns = nullptr;
    t_symbol* name = nullptr;
    if (object_findregisteredbyptr(&ns, &name, registered) != 0) {
        qor_error("object_attach_byptr: %s is not registered. trying to attach %s",
                  object_classname(registered)->s_name, object_classname(x)->s_name);
        return QOR_ERR_GENERIC;
    }
    object_attach(ns, name, x);
    return QOR_ERR_NONE;
}

t_errorcode object_detach_byptr(void* x, void* registered)
{
    t_symbol* ns = nullptr;
    t_symbol* name = nullptr;
    if (object_findregisteredbyptr(&ns, &name, registered) != 0)
        return QOR_ERR_GENERIC;
    return object_detach(ns, name, x);
}

t_errorcode object_attach_byptr_register(void* x, void* object, t_symbol* name_space)
{
    t_symbol* ns = nullptr;
    t_symbol* name = nullptr;
    if (object_findregisteredbyptr(&ns, &name, object) == 0) {
        object_attach(ns, name, x);
        return QOR_ERR_NONE;
    }
    name = symbol_unique();
    ns = name_space ? name_space : reg().nobox;
    object_register(ns, name, object);
    object_attach(ns, name, x);
    return QOR_ERR_NONE;
}

// ---------------------------------------------------------------------------
// Subscriptions

void* object_subscribe(t_symbol* name_space, t_symbol* s, t_symbol* classname, void* x)
{
    if (!x)
        return nullptr;
    Registry& r = reg();
    {
        qor::GlobalRegion region;
        t_reg_object_subscription_entry* e = sub_entry(name_space, s, true);
        if (!e || table_has(e->subscribers, x))
            return nullptr;
        auto* sub = static_cast<t_reg_object_subscriber*>(object_alloc(r.c_subscriber));
        if (!sub)
            return nullptr;
        sub->name_space = name_space ? name_space : r.nobox;
        sub->name = s;
        sub->classname = classname;
        sub->client = static_cast<t_object*>(x);
        hashtab_store(e->subscribers, key_of(x), &sub->ob);
    }
    void* registered = object_attach(name_space ? name_space : r.nobox, s, x);
    if (registered)
        object_notify_specific(registered, r.subscribe_attach, registered, x);
    return registered;
}

t_errorcode object_unsubscribe(t_symbol* name_space, t_symbol* s, t_symbol* classname, void* x)
{
    (void)classname;
    if (!x)
        return QOR_ERR_GENERIC;
    Registry& r = reg();
    t_symbol* ns = name_space ? name_space : r.nobox;
    qor::GlobalRegion region;
    t_reg_object_subscription_entry* e = sub_entry(ns, s, true);
    if (!e || !table_has(e->subscribers, x))
        return QOR_ERR_GENERIC;
    hashtab_delete(e->subscribers, key_of(x));
    object_detach(ns, s, x);
    if (hashtab_getsize(e->subscribers) == 0)
        delete_sub_entry(ns, s);
    return QOR_ERR_NONE;
}

// ---------------------------------------------------------------------------
// Notification

QOR_END_C

namespace {

using notify_fn = void* (*)(void*, t_symbol*, t_symbol*, void*, void*);

// The receiver's notify method, or null when it has none; info is the
// receiver's store's info record (null without a store), where the method
// found is kept: found once for the object's life. Notifiers on several
// threads may find and keep it at once (the same method).
notify_fn notify_method_of(void* receiver, t_obex_info* info)
{
    method fn = info ? std::atomic_ref<method>(info->notifyfn).load(std::memory_order_relaxed)
                     : OBEX_NOTIFYFN_UNKNOWN;
    if (fn == OBEX_NOTIFYFN_UNKNOWN) [[unlikely]] {
        fn = object_getmethod(receiver, reg().notify);
        if (fn == fn_cast<method>(method_false))
            fn = nullptr;
        if (info)
            std::atomic_ref<method>(info->notifyfn).store(fn, std::memory_order_relaxed);
    }
    return fn_cast<notify_fn>(fn);
}

QOR_CALLS_PLUGIN inline void* notify_with(notify_fn fn, void* receiver, const t_notification* n)
{
    return fn ? fn(receiver, n->sender_name, n->msg, n->sender, n->data) : nullptr;
}

// Delivers n to receiver's notify method (see notify_method_of).
QOR_CALLS_PLUGIN void* notify_receiver_with(void* receiver, t_obex_info* info, t_notification* n)
{
    return notify_with(notify_method_of(receiver, info), receiver, n);
}

// A client told a notice: its store as made now, never making one (a client
// without one finds its method at each notice; one that is no object hears
// nothing).
QOR_CALLS_PLUGIN inline void notify_client(void* receiver, t_notification* n)
{
    if (is_object(receiver))
        notify_receiver_with(receiver, obex_info_made(receiver), n);
}

}  // namespace

QOR_BEGIN_C

QOR_CALLS_PLUGIN void* object_obex_notify_fn(void* receiver, t_notification* n)
{
    if (!is_object(receiver) || !n)
        return nullptr;
    return notify_receiver_with(receiver, info_of(receiver), n);
}

t_errorcode object_notify_specific(void* x, t_symbol* s, void* data, void* receiver)
{
    if (!is_object(x))
        return QOR_ERR_GENERIC;
    t_obex_info* info = info_of(x);
    t_notification n = {s, info ? load_shared(info->name) : nullptr, static_cast<t_object*>(x), data};
    object_obex_notify_fn(receiver, &n);
    return QOR_ERR_NONE;
}

t_errorcode object_notify(void* x, t_symbol* s, void* data)
{
    if (!is_object(x))
        return QOR_ERR_GENERIC;
    return object_notify_stored(x, info_of(x), s, data);
}

t_errorcode object_notify_stored(void* x, t_obex_info* info, t_symbol* s, void* data)
{
    if (!info)
        return QOR_ERR_NONE;
    // a box passes the notice on to its box, read after its clients were told
    t_class* const c = object_class(x);
    const bool passes = c && (c->c_flags & CLASS_FLAG_BOX) && !(c->c_flags & CLASS_FLAG_UIOBJECT);
    // a receiver on this thread may free x: nothing of it is read after that
    const SenderMark sender(x);
    t_notification n = {s, load_shared(info->name), static_cast<t_object*>(x), data};
    if (flags_now(info) & OBEX_FLAG_AUTOSTIMULATE) {
        notify_receiver_with(x, info, &n);
        if (sender.gone())
            return QOR_ERR_NONE;
    }
    t_symbol* ns = nullptr;
    t_symbol* name = nullptr;
    if ((flags_now(info) & OBEX_FLAG_HAS_CLIENTS) && (ns = load_shared(info->name_space)) &&
        (name = load_shared(info->name))) {
        // most objects have a few clients: their keys are copied to the stack
        t_symbol* local[k_mirror_keys];
        long count = k_mirror_keys;
        t_symbol** keys = local;
        // read before the copy: unchanged later, no client was detached since
        const unsigned long long changes = g_client_changes.load(std::memory_order_seq_cst);
        // from the store's copy when it holds them all (no registry lock);
        // else from the record, under its bucket's lock
        bool known = false;
        if (const ClientMirror* m = store_mirror(info)) {
            const long n = mirror_read(m, local);
            if (n >= 0) {
                count = n;
                known = true;
            }
        }
        ClientQuery snapshot{x, nullptr, &count, &keys, false};
        if (known || ask_record(ns, name, snapshot)) {
            Delivering noted;
            for (long i = 0; i < count; ++i) {
                // noted first, then checked: a receiver may detach clients or
                // unregister the sender, another thread free a client
                noted.note(keys[i]);
                if (g_client_changes.load(std::memory_order_seq_cst) != changes) {
                    ClientQuery still{x, keys[i], nullptr, nullptr, false};
                    if (!ask_record(ns, name, still))
                        continue;
                }
                notify_client(keys[i], &n);
            }
        }
        if (keys && keys != local)
            sysmem_freeptr(keys);
        // nested too deep to be marked: once registrations changed, x is read
        // again only while still registered under its name
        if (passes && !sender.marked() && g_client_changes.load(std::memory_order_seq_cst) != changes &&
            object_findregistered(ns, name) != x)
            return QOR_ERR_NONE;
    }
    if (!passes || sender.gone() || !is_object(x))
        return QOR_ERR_NONE;
    // the store read again (a receiver may have changed it)
    info = info_of(x);
    if (info && info->box && info->box != x)
        object_notify(info->box, s, data);
    return QOR_ERR_NONE;
}

t_errorcode object_notify_series(void* x, t_symbol* s, long count, void* const* data)
{
    if (count <= 0)
        return QOR_ERR_NONE;
    if (!is_object(x))
        return QOR_ERR_GENERIC;
    // the clients read once from the store's copy: for a sender that tells
    // no one else (no notice to itself, no box to pass it on to)
    t_class* c = object_class(x);
    // a store made now (a sender without one has no clients: the plain
    // notices below make it when they need it)
    t_obex_info* info = obex_info_made(x);
    // a receiver on this thread may free x: the rest of the series goes then
    const SenderMark sender(x);
    const bool plain = c && !((c->c_flags & CLASS_FLAG_BOX) && !(c->c_flags & CLASS_FLAG_UIOBJECT)) && info;
    const t_atom_long flags = plain ? flags_now(info) : 0;
    const unsigned long long changes = g_client_changes.load(std::memory_order_seq_cst);
    t_symbol* keys[k_mirror_keys];
    notify_fn fns[k_mirror_keys];
    long clients = -1;
    t_symbol* const ns = plain ? load_shared(info->name_space) : nullptr;
    t_symbol* const name = plain ? load_shared(info->name) : nullptr;
    if (plain && !(flags & OBEX_FLAG_AUTOSTIMULATE) && (flags & OBEX_FLAG_HAS_CLIENTS) && ns && name)
        if (const ClientMirror* m = store_mirror(info))
            clients = mirror_read(m, keys);
    long k = 0;
    if (clients >= 0) {
        // each client's notify method (kept in its store; a client that is
        // no object hears nothing, as in object_obex_notify_fn), read with
        // the first notice while the client is noted and attached
        Delivering noted;
        for (; k < count; ++k) {
            if (k > 0 && sender.gone())
                return QOR_ERR_NONE;
            // a listener changed who listens, or what x tells itself: the
            // rest go as plain notices
            if (k > 0 && (g_client_changes.load(std::memory_order_seq_cst) != changes || !is_object(x) ||
                          flags_now(info) != flags))
                break;
            t_notification n = {s, name, static_cast<t_object*>(x), data[k]};
            for (long i = 0; i < clients; ++i) {
                noted.note(keys[i]);
                // unchanged now: unchanged for every earlier notice too, so
                // the client's store was read with the first
                if (g_client_changes.load(std::memory_order_seq_cst) == changes) {
                    if (k == 0)
                        fns[i] = is_object(keys[i]) ? notify_method_of(keys[i], obex_info_made(keys[i])) : nullptr;
                    notify_with(fns[i], keys[i], &n);
                    continue;
                }
                // as object_notify: a client still attached hears it
                ClientQuery still{x, keys[i], nullptr, nullptr, false};
                if (ask_record(ns, name, still))
                    notify_client(keys[i], &n);
            }
        }
    }
    for (; k < count && !sender.gone(); ++k)
        object_notify(x, s, data[k]);
    return QOR_ERR_NONE;
}

QOR_END_C
