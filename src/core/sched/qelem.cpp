// Queue elements: the main-thread queue run by each main-thread tick, and the
// throttled system queue ("sysqelem" objects) flushed at most once per refresh
// interval.
//
// Any thread sets, unsets and frees elements; only the main thread services
// the queues. One mutex guards the main queue and every set flag, another the
// system queue; neither is held while a callback runs. Freeing an object
// removes the elements it purge-owns, and every deferred call to it, from both
// queues (see sched_purgeqelems).
#include <pthread.h>

#include <vector>

#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "core/object/debug_check.h"
#include "core/sched/sched_internal.h"
#include "qor/qor_eventcontext.h"
#include "qor/qor_obex.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "core/object/plugin_call.h"
#include "core/object/objectlayer.h"

using namespace qor::sched;

namespace {

// Not recursive: a thread that already holds it must use the *_locked helpers, since calling
// qelem_set and its like would make it wait on itself.
pthread_mutex_t s_qelem_critical = PTHREAD_MUTEX_INITIALIZER;
t_qelem* s_qstub = nullptr;          // head of the main queue
t_qelem** s_lastq = &s_qstub;        // the last element's link, or the head word
std::atomic<bool> s_sched_inqueue{false};
// Any non-null value makes sched_dequeue return at once; the system queue does not look at it.
std::atomic<void*> s_sched_disablequeue{nullptr};
std::atomic<bool> s_setowner_bound{false};

// The system queue.
struct t_sysqelem {
    // Must stay first: the code casts between t_object* and t_sysqelem* in both directions.
    t_object ob;
    method fn;
    void* owner;
    // 1 exactly while the element is linked in the system queue; changed under s_sysqelem_critical
    // once the element is built.
    t_uint8 set;
    t_sysqelem* next;   // queue link
};
t_class* s_sysqelem_class = nullptr;
pthread_mutex_t s_sysqelem_critical = PTHREAD_MUTEX_INITIALIZER;
t_sysqelem* s_sys_head = nullptr;
t_sysqelem* s_sys_tail = nullptr;
std::atomic<long> s_sysqelem_throttle{1000};
// systimer_gettime() at the end of the last flush; 0 until the first one.
double s_sysqelem_lastflush = 0;

// The queue locks are plain pthread mutexes, locked directly (the queues are
// on the scheduler's hot path); with debug checks on, their holders are kept
// as for every kernel lock.
inline void queue_lock(pthread_mutex_t& m)
{
    pthread_mutex_lock(&m);
    qor::debug::note_locked(&m);
}

inline void queue_unlock(pthread_mutex_t& m)
{
    // Noted before the release: once the mutex is open another thread may take it and note itself
    // as holder, and a late note here would clash with that.
    qor::debug::note_unlocked(&m);
    pthread_mutex_unlock(&m);
}

struct Lock {
    explicit Lock(pthread_mutex_t& m) : m_(m) { queue_lock(m_); }
    ~Lock() { queue_unlock(m_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    pthread_mutex_t& m_;
};

// Unlinks a queued element; the queue lock is held.
void unlink_locked(t_qelem* q)
{
    QOR_DEBUG_ASSERT(qor::debug::held_by_this_thread(&s_qelem_critical));
    // p walks the links rather than the elements, so the head word needs no special case.
    for (t_qelem** p = &s_qstub; *p; p = &(*p)->q_next)
        if (*p == q) {
            *p = q->q_next;
            // When q was last, the tail moves back to the link that pointed at q. For a queue of
            // one that link is s_qstub itself, which restores the empty state. Without this the
            // next append would write into an element that may already be freed.
            if (s_lastq == &q->q_next)
                s_lastq = p;
            break;
        }
    q->q_next = nullptr;
    q->q_set = 0;
}

void append_locked(t_qelem* q)
{
    q->q_next = nullptr;
    *s_lastq = q;
    // The write through s_lastq also fills the head word when the queue is empty, because s_lastq
    // then points at s_qstub.
    s_lastq = &q->q_next;
    q->q_set = 1;
}

void front_locked(t_qelem* q)
{
    q->q_next = s_qstub;
    s_qstub = q;
    // True only if the queue was empty. The tail must then leave the head word, or the next append
    // would overwrite s_qstub and lose q.
    if (s_lastq == &s_qstub)
        s_lastq = &q->q_next;
    q->q_set = 1;
}

// Recognises a deferred call by its class's free function. Callers need this answer before they
// may cast an owner to t_defer, since an owner can be any pointer given to qelem_new or
// sysqelem_new.
bool is_defer_record(void* x)
{
    t_class* c = class_of(x);
    return c && c->c_freefun == fn_cast<method>(defer_free);
}

// Unlinks a queued system element; the system queue lock is held.
void sys_unlink_locked(t_sysqelem* e)
{
    QOR_DEBUG_ASSERT(qor::debug::held_by_this_thread(&s_sysqelem_critical));
    t_sysqelem* prev = nullptr;
    for (t_sysqelem* p = s_sys_head; p; prev = p, p = p->next)
        if (p == e) {
            (prev ? prev->next : s_sys_head) = e->next;
            // Removing the last element moves the tail to its predecessor, or to null when it was
            // alone, which sysqelem_set reads as an empty queue.
            if (s_sys_tail == e)
                s_sys_tail = prev;
            break;
        }
    e->next = nullptr;
    e->set = 0;
}

void* sysqelem_ctor(void* owner, method fn)
{
    return sysqelem_new(owner, fn);
}

// Serves both as the class's free function and as the "unset" message: it unlinks the element and
// releases no memory itself.
void sysqelem_freefn(t_sysqelem* e)
{
    sysqelem_unset(&e->ob);
}

void sysqelem_set_method(t_sysqelem* e)
{
    sysqelem_set(&e->ob);
}

}  // namespace

QOR_BEGIN_C

// --- queue elements --------------------------------------------------------------

t_qelem* qelem_new(void* owner, method fn)
{
    // The exchange lets just the first caller bind the symbol, so code can reach qelem_setowner
    // through its name.
    if (!s_setowner_bound.exchange(true, std::memory_order_acq_rel))
        gensym("qelem_setowner")->s_thing = fn_cast<void*>(qelem_setowner);
    auto* q = reinterpret_cast<t_qelem*>(sysmem_newptrclear(sizeof(t_qelem)));
    if (!q)
        return nullptr;
    q->q_owner = owner;
    q->q_fn = fn;
    return q;
}

void qelem_set(t_qelem* q)
{
    if (!q)
        return;
    {
        Lock lock(s_qelem_critical);
        // Setting a queued element again changes nothing: it keeps its place, runs once and causes
        // no second wake.
        if (q->q_set)
            return;
        append_locked(q);
    }
    sched_wakemaintick();
}

void qelem_front(t_qelem* q)
{
    if (!q)
        return;
    {
        Lock lock(s_qelem_critical);
        // Unlike qelem_set, an element already queued is moved: with A, B, C queued, fronting C
        // gives C, A, B.
        if (q->q_set)
            unlink_locked(q);
        front_locked(q);
    }
    sched_wakemaintick();
}

void qelem_unset(t_qelem* q)
{
    if (!q)
        return;
    Lock lock(s_qelem_critical);
    if (q->q_set)
        unlink_locked(q);
}

void qelem_free(t_qelem* q)
{
    if (!q)
        return;
    // Must come before the memory is released, or the queue would keep a pointer to freed memory.
    qelem_unset(q);
    sysmem_freeptr(q);
}

void qelem_idleset(t_qelem* q)
{
    qelem_set(q);
}

void qelem_idlefront(t_qelem* q)
{
    qelem_front(q);
}

void qelem_idleunset(t_qelem* q)
{
    qelem_unset(q);
}

void qelem_idlefree(t_qelem* q)
{
    qelem_free(q);
}

// Sets whose purge removes this element, which is separate from q_owner, the callback's argument.
// A null owner ends the tie but leaves the former owner's purge flag as it was.
void qelem_setowner(t_qelem* q, t_object* owner)
{
    if (!q)
        return;
    {
        Lock lock(s_qelem_critical);
        q->q_purgeowner = owner;
    }
    if (owner)
        object_obex_needsqueuepurge_set(owner, 1);
}

// Keeps the main queue lock held across calls, so each enter needs one exit on the same thread,
// with no qelem_set, qelem_unset or similar call in between.
void qelem_critical_enter(void)
{
    queue_lock(s_qelem_critical);
}

void qelem_critical_exit(void)
{
    queue_unlock(s_qelem_critical);
}

// --- the main-thread queue -------------------------------------------------------

QOR_CALLS_PLUGIN void sched_dequeue(void)
{
    if (s_sched_disablequeue.load(std::memory_order_acquire))
        return;
    check_stop_chord();
    s_sched_inqueue.store(true, std::memory_order_relaxed);
    evnum_bump();
    queue_lock(s_qelem_critical);
    const long throttle = g_sched_qthrottle.load(std::memory_order_relaxed);
    long count = 0;
    // The pass length is fixed before any callback runs. With 3 queued and a throttle of 10, 3
    // run; an element that sets itself again joins the tail and waits for the next tick instead of
    // keeping this loop busy.
    for (t_qelem* q = s_qstub; q && count < throttle; q = q->q_next)
        ++count;
    // The head is tested again because callbacks and other threads can unset elements while the
    // lock is open, leaving fewer than were counted.
    for (long n = 0; n < count && s_qstub; ++n) {
        t_qelem* q = s_qstub;
        // Unlinked before the call, so q_set is already 0 and the callback can queue its own
        // element again.
        unlink_locked(q);
        // Copied while the lock is held: q is not touched after the unlock, so a callback may free
        // its own element.
        void* owner = q->q_owner;
        method fn = q->q_fn;
        queue_unlock(s_qelem_critical);
        eventcontext_begin(EVENTCONTEXT_CLASS_QUEUE, EVENTCONTEXT_VARIANT_NONE, nullptr,
                           static_cast<t_object*>(owner));
        if (fn)
            fn_cast<t_qelem_fn>(fn)(owner);
        eventcontext_end();
        queue_lock(s_qelem_critical);
    }
    queue_unlock(s_qelem_critical);
    s_sched_inqueue.store(false, std::memory_order_relaxed);
}

void sched_purgeqelems(t_object* x)
{
    if (!x)
        return;
    // Collects the deferred calls under the locks and frees them after both are released, because
    // freeobject runs a class's free function, which must be able to take these mutexes.
    std::vector<t_object*> records;
    {
        Lock lock(s_qelem_critical);
        for (t_qelem** p = &s_qstub; *p;) {
            t_qelem* q = *p;
            const bool deferred_to_x = is_defer_record(q->q_owner) &&
                                       reinterpret_cast<t_defer*>(q->q_owner)->d_object == x;
            // Purge-owned elements are only unlinked; their memory stays with whoever created
            // them.
            if (q->q_purgeowner == x || deferred_to_x) {
                unlink_locked(q);   // p now holds the next element
                if (is_defer_record(q->q_owner))
                    records.push_back(static_cast<t_object*>(q->q_owner));
            } else {
                p = &q->q_next;
            }
        }
    }
    {
        // deferred calls on the system queue have no purge owner: find them by receiver
        Lock lock(s_sysqelem_critical);
        for (t_sysqelem* e = s_sys_head; e;) {
            // Read before the unlink, which clears e->next.
            t_sysqelem* next = e->next;
            if (is_defer_record(e->owner) && reinterpret_cast<t_defer*>(e->owner)->d_object == x) {
                sys_unlink_locked(e);
                records.push_back(static_cast<t_object*>(e->owner));
            }
            e = next;
        }
    }
    for (t_object* r : records)
        freeobject(r);
}

void sched_setqueuethrottle(long n, long* old)
{
    // Stored first, so old receives the value from before the change; n of -1 only reads.
    if (old)
        *old = g_sched_qthrottle.load(std::memory_order_relaxed);
    if (n != -1)
        g_sched_qthrottle.store(n, std::memory_order_relaxed);
}

short sched_isinqueue(void)
{
    // Other threads get 0 even while a pass is running.
    return systhread_ismainthread() && s_sched_inqueue.load(std::memory_order_relaxed) ? 1 : 0;
}

void* sched_disablequeue(void* value)
{
    // Returns the previous value so a caller can put it back later.
    return s_sched_disablequeue.exchange(value, std::memory_order_acq_rel);
}

// Runs no element: it counts up to the throttle and answers 1 when fewer than 10 are waiting. With
// the default throttle, 4 queued gives 1 and 12 queued gives 0.
short sched_idledequeue(void)
{
    s_sched_inqueue.store(true, std::memory_order_relaxed);
    evnum_bump();
    long count = 0;
    {
        Lock lock(s_qelem_critical);
        const long throttle = g_sched_qthrottle.load(std::memory_order_relaxed);
        for (t_qelem* q = s_qstub; q && count < throttle; q = q->q_next)
            ++count;
    }
    s_sched_inqueue.store(false, std::memory_order_relaxed);
    return count < 10 ? 1 : 0;
}

void sched_printqueue(void)
{
    Lock lock(s_qelem_critical);
    long i = 0;
    for (t_qelem* q = s_qstub; q; q = q->q_next)
        post("%ld: %lx", i++, static_cast<unsigned long>(reinterpret_cast<t_ptr_uint>(q)));
}

// --- the system queue ------------------------------------------------------------

void sysqelem_initclass(void)
{
    if (s_sysqelem_class)
        return;
    t_class* c = class_new("sysqelem", fn_cast<method>(sysqelem_ctor), fn_cast<method>(sysqelem_freefn),
                           sizeof(t_sysqelem), nullptr, A_CANT, 0);
    if (!c)
        return;
    qor::add_messages(c, {
        {"set", fn_cast<method>(sysqelem_set_method), {A_CANT}},
        {"unset", fn_cast<method>(sysqelem_freefn), {A_CANT}},
    });
    class_register(QOR_CSYM(nobox), c);
    s_sysqelem_class = c;
}

t_object* sysqelem_new(void* owner, method fn)
{
    if (!s_sysqelem_class)
        sysqelem_initclass();
    auto* e = static_cast<t_sysqelem*>(object_alloc(s_sysqelem_class));
    if (!e)
        return nullptr;
    e->fn = fn;
    e->owner = owner;
    e->set = 0;
    e->next = nullptr;
    return &e->ob;
}

void sysqelem_set(t_object* ob)
{
    auto* e = reinterpret_cast<t_sysqelem*>(ob);
    if (!e)
        return;
    {
        Lock lock(s_sysqelem_critical);
        if (e->set)
            return;
        e->set = 1;
        e->next = nullptr;
        (s_sys_tail ? s_sys_tail->next : s_sys_head) = e;
        s_sys_tail = e;
    }
    // Wakes after the lock is released, so the woken thread does not run straight into it.
    sched_wakemaintick();
}

void sysqelem_unset(t_object* ob)
{
    auto* e = reinterpret_cast<t_sysqelem*>(ob);
    if (!e)
        return;
    Lock lock(s_sysqelem_critical);
    if (e->set)
        sys_unlink_locked(e);
}

// Time until there is work: 0 when the main queue holds anything, -1 when both queues are empty,
// otherwise what is left of the flush interval. With a rate of 50 and the last flush 30 ago, the
// answer is 20.
double sched_queuedue(void)
{
    {
        Lock lock(s_qelem_critical);
        if (s_qstub)
            return 0;
    }
    Lock lock(s_sysqelem_critical);
    if (!s_sys_head)
        return -1;
    // the system queue waits out the flush interval since its last flush
    const double wait = g_qor_flushrate - (systimer_gettime() - s_sysqelem_lastflush);
    return wait > 0 ? wait : 0;
}

QOR_CALLS_PLUGIN void sysqelem_dequeue(void)
{
    const double now = systimer_gettime();
    double since = now - s_sysqelem_lastflush;
    // If the timer has gone backwards, the size of the jump counts as elapsed time, so a large
    // step back does not hold up flushing until the clock catches up.
    if (since < 0)
        since = -since;
    if (!(since > g_qor_flushrate))
        return;
    const long throttle = s_sysqelem_throttle.load(std::memory_order_relaxed);
    // No count is taken beforehand, unlike sched_dequeue: an element that sets itself again can
    // run again in this same flush, until the throttle ends it.
    for (long n = 0; n < throttle; ++n) {
        t_sysqelem* e;
        {
            Lock lock(s_sysqelem_critical);
            e = s_sys_head;
            if (!e)
                break;
            sys_unlink_locked(e);
        }
        if (e->fn)
            fn_cast<void (*)(void*, void*)>(e->fn)(e->owner, e);
    }
    // Stamped after the callbacks, so their running time does not eat into the next interval; a
    // flush that found the queue empty restarts the interval too.
    s_sysqelem_lastflush = systimer_gettime();
}

void sysqelem_setthrottle(long n, long* old)
{
    if (old)
        *old = s_sysqelem_throttle.load(std::memory_order_relaxed);
    if (n != -1)
        s_sysqelem_throttle.store(n, std::memory_order_relaxed);
}

QOR_END_C

namespace qor::sched {
// Most elements one sched_dequeue pass runs; later ones wait for the next tick.
std::atomic<long> g_sched_qthrottle{10};
}
