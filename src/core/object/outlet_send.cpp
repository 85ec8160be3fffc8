// Sending on outlets: the frame every send runs (per-thread depth and stack
// limit that stop runaway recursion), delivery to each connection in list
// order, substitution sends, and the recovery from a stack overflow, which
// disables message passing in the affected top-level patcher until its error
// is dismissed.
//
// Threads. A send runs on the calling thread and takes no lock. Its state is a
// thread_local record (no allocation after a thread's first send; a thread's
// end or outlet_thread_destroy forgets only that thread's record, and one
// called inside a send leaves it to the outermost send's return). The
// overflow count is an atomic word, read plainly on every send; while it is 0
// a send looks at nothing else shared.
//
// Connection lists may change on another thread while a send walks them
// (inletoutlet.cpp changes them inside the global critical region). Removed
// connection nodes are reclaimed by epochs: the outermost send of a thread
// announces the global epoch it started in and clears it when it returns;
// nested sends pay nothing. Removing a node tags it with the current epoch and
// advances the epoch; the node is freed only when every thread is either
// outside any send or announced a later epoch, so no running send can still
// hold it. A removed node keeps its next link, so a send standing on it
// finishes the list.
//
// The announcement must be visible before the send reads the list. Where the
// system offers a process-wide barrier (membarrier), the rare reclaim pays for
// it and an outermost send only stores its epoch; elsewhere every outermost
// send issues a full fence after the store (tests force that path with
// outlet_forcefence).
#include <linux/membarrier.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/object/prelude.h"
#include "core/object/blockcache.h"
#include "core/sched/critical_region.h"
#include "core/object/inletoutlet_internal.h"
#include "core/object/msgstack.h"
#include "core/object/kernel_hooks.h"
#include "core/sched/systhread.h"
#include "qor/qor_atom.h"
#include "qor/qor_post.h"
#include "qor/qor_sched.h"
#include "qor/qor_symbol.h"
#include "core/object/plugin_call.h"
#include "core/object/objectlayer.h"

using namespace qor::objectlayer;
using namespace qor::wires;

namespace {

// t_outlet_threadstate: one per thread that has sent on an outlet. It starts a
// cache line of its own, so that the words a send reads and writes (nesting,
// stack limit, unwind flags, announced epoch) lie on one line wherever the
// other thread-local data of the program places it.
struct alignas(64) ThreadState {
    // Sends in progress on this thread, less one: -1 outside any send, so that
    // entering and leaving the outermost send is told by the sign of one add.
    t_int64 nesting = -1;
    // Lowest stack address at which a send may proceed. Until the thread's
    // record is made it is the highest address, so the stack test of its first
    // send fails and makes the record (a send tests nothing else for it).
    std::uintptr_t stacklimit = UINTPTR_MAX;
    t_object* overflow_owner = nullptr;   // owner of the outlet whose send hit the limit
    // What the outermost send's return has to finish, both read as one word.
    struct Unwind {
        char overflow = 0;   // 1 while unwinding after hitting the limit
        char forget = 0;     // 1: forget the record when the outermost send returns
    } unwind;
    bool made = false;
    // The epoch announced by the outermost send, 0 outside sends. Read by
    // reclaimers on other threads: only through announced_load and
    // announced_store.
    t_uint64 active = 0;
    ThreadState* next = nullptr;          // registered thread states
};

// Where the hardware makes an aligned word store single-copy atomic and keeps
// stores in order after earlier loads, the announcement is a plain store the
// compiler does not move (it then reaches the thread's record at its fixed
// offset, which an atomic store does not). The thread checker wants the
// atomic form, which is the same order.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QOR_THREAD_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QOR_THREAD_CHECKED 1
#endif
#if defined(__x86_64__) && !defined(QOR_THREAD_CHECKED)
#define QOR_PLAIN_ANNOUNCE 1
#else
#define QOR_PLAIN_ANNOUNCE 0
#endif

[[gnu::always_inline]] inline void announced_store(t_uint64& slot, t_uint64 v)
{
#if QOR_PLAIN_ANNOUNCE
    std::atomic_signal_fence(std::memory_order_release);
    *const_cast<volatile t_uint64*>(&slot) = v;
#else
    __atomic_store_n(&slot, v, __ATOMIC_RELEASE);
#endif
}

inline t_uint64 announced_load(const t_uint64& slot)
{
    return __atomic_load_n(&slot, __ATOMIC_ACQUIRE);
}

// The kernel is linked into executables, never into a shared object: the
// local-exec model reaches the record at a fixed offset from the thread
// pointer, with no call and no register to set up.
constinit thread_local ThreadState t_state __attribute__((tls_model("local-exec")));

// Forgets the thread's record when the thread ends (touched at its first send).
struct Reaper {
    ~Reaper();
};
thread_local Reaper t_reaper;

constexpr size_t k_stack_margin = 64 * 1024;
constexpr int k_subst_max = 60;
// Removed nodes are freed in batches: each reclaim pass may cost a
// process-wide barrier.
constexpr size_t k_reclaim_batch = 32;

// The overflow count, plus k_debug_bias while the debugger wants every send
// to take the slow frame: a send reads this one word to know that it may
// take the fast one.
std::atomic<t_int32> g_overflow_count{0};
constexpr t_int32 k_debug_bias = 1 << 24;
// Added for good where the system offers no process-wide barrier: every send
// then takes the slow frame, whose outermost send issues a full fence.
constexpr t_int32 k_fence_bias = 1 << 25;
std::atomic<t_uint64> g_epoch{1};

// True once reclaim passes issue a process-wide barrier; decided at the first
// record made, before any thread can send, and changed after only by
// outlet_forcefence.
std::atomic<bool> g_reclaim_barrier{false};
bool g_barrier_decided = false;   // under g_threads_mutex
bool g_barrier_available = false;  // under g_threads_mutex: the system offers it
bool g_fence_forced = false;       // under g_threads_mutex

struct Retired {
    t_dll* node;
    t_uint64 epoch;
};

// Guards the list of thread states.
constinit std::mutex g_threads_mutex;
ThreadState* g_threads = nullptr;
// The retired nodes: retired and reclaimed inside the global critical region
// (where connection lists change), so they need no lock of their own.
std::vector<Retired>* g_retired = nullptr;
size_t g_reclaim_at = k_reclaim_batch;   // retired count that starts the next pass
// Whether the retired nodes have reached g_reclaim_at.
std::atomic<bool> g_reclaim_due{false};

long membarrier_call(int cmd)
{
    return syscall(__NR_membarrier, cmd, 0, 0);
}

void decide_barrier()
{
    if (g_barrier_decided)
        return;
    g_barrier_decided = true;
    const long cmds = membarrier_call(MEMBARRIER_CMD_QUERY);
    if (cmds > 0 && (cmds & MEMBARRIER_CMD_PRIVATE_EXPEDITED) &&
        membarrier_call(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0) {
        g_barrier_available = true;
        g_reclaim_barrier.store(true, std::memory_order_relaxed);
    } else
        g_overflow_count.fetch_add(k_fence_bias, std::memory_order_relaxed);
}

// The current stack address of the calling frame.
inline const char* stack_here()
{
#if defined(__x86_64__)
    const char* sp;
    asm("mov %%rsp, %0" : "=r"(sp));
    return sp;
#elif defined(__aarch64__)
    const char* sp;
    asm("mov %0, sp" : "=r"(sp));
    return sp;
#else
    return static_cast<const char*>(__builtin_frame_address(0));
#endif
}

// The lowest frame address a send may use: one stack size below the first
// send's frame plus the margin, and never below the thread's real stack end
// plus the margin.
const char* stack_limit()
{
    auto* limit = static_cast<const char*>(systhread_getstackbase());
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* base = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &base, &size) == 0 && base) {
            const char* floor = static_cast<const char*>(base) + k_stack_margin;
            if (floor > limit)
                limit = floor;
        }
        pthread_attr_destroy(&attr);
    }
    return limit;
}

void thread_forget(ThreadState& S)
{
    if (!S.made)
        return;
    {
        std::lock_guard lock(g_threads_mutex);
        for (ThreadState** link = &g_threads; *link; link = &(*link)->next)
            if (*link == &S) {
                *link = S.next;
                break;
            }
    }
    announced_store(S.active, 0);
    S.next = nullptr;
    S.stacklimit = UINTPTR_MAX;
    S.made = false;
}

Reaper::~Reaper()
{
    thread_forget(t_state);
}

// Makes the calling thread's record at its first send (the nesting is left as
// it is: the send being entered already counts itself).
[[gnu::noinline]] void make_state(ThreadState& S)
{
    (void)wsyms();   // the delivery loops read the selectors plainly from here on
    S.unwind.overflow = 0;
    S.overflow_owner = nullptr;
    S.stacklimit = reinterpret_cast<std::uintptr_t>(stack_limit());
    announced_store(S.active, 0);
    {
        std::lock_guard lock(g_threads_mutex);
        decide_barrier();
        S.next = g_threads;
        g_threads = &S;
    }
    (void)&t_reaper;
    S.made = true;
}

// The outermost send of the thread announces its epoch before it reads any
// connection list. On the fast frame the reclaimer's process-wide barrier
// orders the store (without one, every send takes the slow frame).
[[gnu::always_inline]] inline void announce_fast(ThreadState& S)
{
    announced_store(S.active, g_epoch.load(std::memory_order_acquire));
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

// The depth step of the fast frame's entry, with the announcement of an
// outermost send. `outermost_first`: the announcement is laid out in line (a
// send mostly called from outside any send), else out of the way.
template <bool outermost_first = false>
[[gnu::always_inline]] inline void enter_fast(ThreadState& S)
{
    if (__builtin_expect(++S.nesting == 0, outermost_first))
        announce_fast(S);
}

// The same from the slow frame and from a thread's first send: a full fence
// where there is no barrier.
void announce_fenced(ThreadState& S)
{
    announced_store(S.active, g_epoch.load(std::memory_order_acquire));
    if (g_reclaim_barrier.load(std::memory_order_relaxed))
        std::atomic_signal_fence(std::memory_order_seq_cst);
    else
        std::atomic_thread_fence(std::memory_order_seq_cst);
}

// The outermost send returned with an overflow to finish or a record to
// forget (outlet_thread_destroy called inside a send).
[[gnu::noinline]] void finish_outermost(ThreadState& S)
{
    if (S.unwind.overflow) {
        t_object* owner = S.overflow_owner;
        S.unwind.overflow = 0;
        S.overflow_owner = nullptr;
        object_patcher_disableoutlets(owner);
        g_overflow_count.fetch_sub(1, std::memory_order_relaxed);
    }
    if (S.unwind.forget) {
        S.unwind.forget = 0;
        thread_forget(S);
    }
}

// The leave step.
inline bool unwind_pending(const ThreadState& S)
{
    static_assert(sizeof(ThreadState::Unwind) == sizeof(std::uint16_t));
    std::uint16_t both;
    std::memcpy(&both, &S.unwind, sizeof both);
    return both != 0;
}

// The outermost send stores a fresh -1 rather than the count less one: the
// next send's entry then reads a value that waits on nothing, where a
// decrement would chain the count of every outermost send through two
// round trips in memory (its entry's and its leave's) to the one before.
// `outermost_first`: the outermost leave is laid out in line (a send that is
// mostly called from outside any send), else the nested one.
template <bool outermost_first = false>
inline void frame_leave(ThreadState& S)
{
    const t_int64 depth = S.nesting;
    if (__builtin_expect(depth != 0, !outermost_first)) {
        S.nesting = depth - 1;
        return;
    }
    // a constant stored as such, kept apart from depth - 1 (the same value)
    *const_cast<volatile t_int64*>(&S.nesting) = -1;
    announced_store(S.active, 0);
    if (unwind_pending(S)) [[unlikely]]
        finish_outermost(S);
}

// The send found the stack at its limit.
[[gnu::noinline]] void overflow_hit(ThreadState& S, t_outlet* x)
{
    S.overflow_owner = x->o_owner;
    S.unwind.overflow = 1;
    g_overflow_count.fetch_add(1, std::memory_order_relaxed);
    frame_leave(S);
}

// The stack test failed: at a thread's first send, its record is made (the
// epoch announced again, now that the reclaimer sees the thread) and the send
// proceeds when the stack allows; else the send hit the limit. True when the
// send may proceed.
[[gnu::noinline]] bool stack_low(ThreadState& S, t_outlet* x)
{
    if (!S.made) {
        make_state(S);
        if (S.nesting == 0)
            announce_fenced(S);
        if (reinterpret_cast<std::uintptr_t>(stack_here()) > S.stacklimit)
            return true;
    }
    overflow_hit(S, x);
    return false;
}

[[gnu::noinline]] bool sender_stopped(const ThreadState& S, t_outlet* x)
{
    return S.unwind.overflow || object_patcher_outletsdisabled(x->o_owner) != 0;
}

inline bool overflow_pending()
{
    return g_overflow_count.load(std::memory_order_relaxed) != 0;
}

// Whether the send must take the slow frame: an overflow is being handled
// somewhere, or the debugger is on (tracing, a stop or an abort). One plain
// load while neither is the case.
[[gnu::always_inline]] inline bool attention()
{
    return overflow_pending();
}

// Enters the send frame when attention() is clear: the depth and the stack
// limit. False when the send is refused; then nothing is left to undo.
[[gnu::always_inline]] inline bool frame_enter(ThreadState& S, t_outlet* x)
{
    enter_fast(S);
    if (reinterpret_cast<std::uintptr_t>(stack_here()) <= S.stacklimit) [[unlikely]]
        return stack_low(S, x);
    return true;
}

// The frame's entry for a send that leaves its stack test to the caller: the
// depth and the epoch. False when the stack test fails; the caller then goes
// on through stack_low, which makes a thread's first record or refuses.
[[gnu::always_inline]] inline bool frame_open(ThreadState& S)
{
    enter_fast<true>(S);
    return reinterpret_cast<std::uintptr_t>(stack_here()) > S.stacklimit;
}

// Step (d): after an overflow, stop delivering.
[[gnu::always_inline]] inline bool stop_now(const ThreadState& S, t_outlet* x)
{
    return overflow_pending() && sender_stopped(S, x);
}

// The sends of bang, int and float start on a cache line of their own: their
// hot path then lies on the same lines, taken branches at the same offsets,
// whatever code the link puts before them.
#define QOR_SEND_ALIGNED __attribute__((aligned(64)))

// The debugger's hook before each delivery: none on the fast path.
struct NoHook {
    [[gnu::always_inline]] bool operator()(t_dll*) const { return true; }
};

// Tells the debugger the target (it may stop there); false when an abort was
// requested meanwhile, which ends the delivery loop.
struct TraceHook {
    t_msg_stack* stack;
    t_outlet* x;
    bool operator()(t_dll* d) const
    {
        message_debug_outlet_target(stack, x, d);
        return !msg_debug_abortrequested();
    }
};

// The message a send records on the message stack.
struct Label {
    t_symbol* s = nullptr;
    long ac = 0;
    const t_atom* av = nullptr;
    t_atom one[2];
};

// The frame with the overflow guard and the debugger: the message-stack entry,
// the refusal while stopped or aborting, the hook before each delivery.
// `label(Label&)` names the message; `deliver(S, hook)` runs the loop.
// `nostop`: the entry is pushed without the stop and abort test.
template <typename MakeLabel, typename Deliver>
[[gnu::noinline]] void* slow_frame(t_outlet* x, MakeLabel&& label, Deliver&& deliver, bool nostop = false)
{
    ThreadState& S = t_state;
    if (overflow_pending() && sender_stopped(S, x))
        return nullptr;
    t_msg_stack* st = msg_debug_tracinghere() ? msg_stack_current() : nullptr;
    if (++S.nesting == 0)
        announce_fenced(S);
    if (st) {
        if (!nostop && (msg_debug_intraceloop() || msg_debug_abortrequested())) {
            const bool aborting = msg_debug_abortrequested();
            frame_leave(S);
            if (aborting) {
                if (S.nesting < 0)
                    msg_debug_clearabort();
                message_debug_abort_pop_check(st, x);
            }
            return nullptr;
        }
        Label l;
        label(l);
        message_debug_push_outlet(st, x, l.s, l.ac, l.av);
    }
    if (reinterpret_cast<std::uintptr_t>(stack_here()) <= S.stacklimit && !stack_low(S, x)) [[unlikely]] {
        if (st)
            msg_stack_obliterate(st);
        return nullptr;
    }
    if (st)
        deliver(S, TraceHook{st, x});
    else
        deliver(S, NoHook{});
    if (st)
        message_debug_pop_outlet(st, x);
    frame_leave(S);
    return reinterpret_cast<void*>(1);
}

// Whether an outlet has no connection at all. A send on it delivers nothing
// and nests nothing, so outside the slow frame it answers as a finished send
// without entering the frame (it reads no node, so announces no epoch). A
// connection made meanwhile on another thread is one the send may miss, as a
// send that had already passed the list's head would.
[[gnu::always_inline]] inline bool unconnected(const t_outlet* x)
{
    return !conn_head(x);
}

// Runs `deliver(S, hook)` inside the send frame; answers 1 when it ran.
template <typename MakeLabel, typename Deliver>
[[gnu::always_inline]] inline void* send_frame(t_outlet* x, MakeLabel&& label, Deliver&& deliver,
                                               bool nostop = false)
{
    if (!x) [[unlikely]]
        return nullptr;
    if (attention()) [[unlikely]]
        return slow_frame(x, label, deliver, nostop);
    if (unconnected(x))
        return reinterpret_cast<void*>(1);
    ThreadState& S = t_state;
    if (!frame_enter(S, x))
        return nullptr;
    deliver(S, NoHook{});
    frame_leave(S);
    return reinterpret_cast<void*>(1);
}

// --- monitors ----------------------------------------------------------------------

[[gnu::noinline]] void tell_monitor(t_dll* d, t_symbol* s, long ac, t_atom* av)
{
    t_object* mon = nullptr;
    object_obex_lookup(d, wsyms().monitor, &mon);
    if (mon)
        object_method(mon, wsyms().monitor, s, reinterpret_cast<void*>(ac), av);
}

inline void watch(t_dll* d, t_symbol* s, long ac, t_atom* av)
{
    if (conn_flags(d) & DLL_MONITOR_WATCH) [[unlikely]]
        tell_monitor(d, s, ac, av);
}

[[gnu::noinline]] void tell_monitor_long(t_dll* d, t_symbol* s, t_atom_long n)
{
    t_atom a;
    atom_setlong(&a, n);
    tell_monitor(d, s, 1, &a);
}

// A watched bang reaches the monitor as one atom, the symbol bang.
[[gnu::noinline]] void tell_monitor_bang(t_dll* d, t_symbol* s)
{
    t_atom a;
    atom_setsym(&a, s);
    tell_monitor(d, s, 1, &a);
}

[[gnu::noinline]] void tell_monitor_float(t_dll* d, t_symbol* s, double f)
{
    t_atom a;
    atom_setfloat(&a, f);
    tell_monitor(d, s, 1, &a);
}

// The receiver's own entry for exactly this selector, or null.
inline method exact_method(void* r, t_symbol* s)
{
    if (!is_object(r))
        return nullptr;
    auto* ob = static_cast<t_object*>(r);
    t_messlist* m = header_marker(ob) == OBEX_MARKER ? class_fastmess(header_class(ob), s) : getml(ob, s);
    return m ? m->m_fun : nullptr;
}

using fn_void = void* (*)(void*);
using fn_long = void* (*)(void*, t_atom_long);
using fn_double = void* (*)(void*, double);
using fn_2long = void* (*)(void*, t_atom_long, t_atom_long);

inline t_outlet* as_outlet(void* o)
{
    return static_cast<t_outlet*>(o);
}

// --- delivery of bang, int and float ---------------------------------------------------
//
// A typed outlet calls each connection's cached method; the loop keeps only
// the connection, the value and the outlet live across the call. An outlet of
// another type (or none) scans each receiver's list in a function that the
// send jumps to once its frame is entered, and that leaves the frame itself:
// either way a send that recurses through a chain of objects nests two calls
// per hop and no more (deep call chains pay for every return the processor
// cannot predict).

// A typed send to anything but one unwatched connection: the cached method of
// each connection in list order. Jumped to with the frame entered; leaves it.
[[gnu::noinline]] QOR_CALLS_PLUGIN void* deliver_bang_typed(t_outlet* x)
{
    ThreadState& S = t_state;
    for (t_dll* d = conn_head(x); d; d = conn_next(d)) {
        if (conn_flags(d) & DLL_MONITOR_WATCH) [[unlikely]]
            tell_monitor_bang(d, g_wsyms.bang);
        fn_cast<fn_void>(d->d_method)(d->d_receiver);
        if (stop_now(S, x)) [[unlikely]]
            break;
    }
    frame_leave(S);
    return reinterpret_cast<void*>(1);
}

[[gnu::noinline]] QOR_CALLS_PLUGIN void* deliver_int_typed(t_outlet* x, t_atom_long n)
{
    ThreadState& S = t_state;
    for (t_dll* d = conn_head(x); d; d = conn_next(d)) {
        if (conn_flags(d) & DLL_MONITOR_WATCH) [[unlikely]]
            tell_monitor_long(d, g_wsyms.int_, n);
        fn_cast<fn_long>(d->d_method)(d->d_receiver, n);
        if (stop_now(S, x)) [[unlikely]]
            break;
    }
    frame_leave(S);
    return reinterpret_cast<void*>(1);
}

[[gnu::noinline]] QOR_CALLS_PLUGIN void* deliver_float_typed(t_outlet* x, double v)
{
    ThreadState& S = t_state;
    for (t_dll* d = conn_head(x); d; d = conn_next(d)) {
        if (conn_flags(d) & DLL_MONITOR_WATCH) [[unlikely]]
            tell_monitor_float(d, g_wsyms.float_, v);
        fn_cast<fn_double>(d->d_method)(d->d_receiver, v);
        if (stop_now(S, x)) [[unlikely]]
            break;
    }
    frame_leave(S);
    return reinterpret_cast<void*>(1);
}

// The lone connection of a typed send when it is not watched, else null.
// Connections are only ever added at the head of a list and a removed node
// keeps its next link, so a node that is last when the send starts stays last:
// the loop would end after its call whatever that call does (the overflow test
// after it could only end the loop too). The send then keeps nothing across
// the call but the thread's record.
[[gnu::always_inline]] inline t_dll* lone_connection(const t_outlet* x)
{
    t_dll* d = conn_head(x);
    if (!d)
        return nullptr;
    // a next node or a watch, tested as one word
    const auto other = reinterpret_cast<std::uintptr_t>(conn_next(d)) | (conn_flags(d) & DLL_MONITOR_WATCH);
    return other == 0 ? d : nullptr;
}

[[gnu::noinline]] QOR_CALLS_PLUGIN void* deliver_bang_untyped(t_outlet* x)
{
    ThreadState& S = t_state;
    t_symbol* const sel = g_wsyms.bang;
    for (t_dll* d = conn_head(x); d; d = conn_next(d)) {
        void* r = d->d_receiver;
        method f = exact_method(r, sel);
        if (!f) {
            nomess(static_cast<t_object*>(r), sel);
            continue;
        }
        if (conn_flags(d) & DLL_MONITOR_WATCH) [[unlikely]]
            tell_monitor_bang(d, sel);
        fn_cast<fn_void>(f)(r);
        if (stop_now(S, x)) [[unlikely]]
            break;
    }
    frame_leave(S);
    return reinterpret_cast<void*>(1);
}

[[gnu::noinline]] QOR_CALLS_PLUGIN void* deliver_int_untyped(t_outlet* x, t_atom_long n)
{
    ThreadState& S = t_state;
    t_symbol* const sel = g_wsyms.int_;
    for (t_dll* d = conn_head(x); d; d = conn_next(d)) {
        void* r = d->d_receiver;
        method f = exact_method(r, sel);
        if (!f) {
            nomess(static_cast<t_object*>(r), sel);
            continue;
        }
        if (conn_flags(d) & DLL_MONITOR_WATCH) [[unlikely]]
            tell_monitor_long(d, sel, n);
        fn_cast<fn_long>(f)(r, n);
        if (stop_now(S, x)) [[unlikely]]
            break;
    }
    frame_leave(S);
    return reinterpret_cast<void*>(1);
}

[[gnu::noinline]] QOR_CALLS_PLUGIN void* deliver_float_untyped(t_outlet* x, double v)
{
    ThreadState& S = t_state;
    t_symbol* const sel = g_wsyms.float_;
    for (t_dll* d = conn_head(x); d; d = conn_next(d)) {
        void* r = d->d_receiver;
        method f = exact_method(r, sel);
        if (!f) {
            nomess(static_cast<t_object*>(r), sel);
            continue;
        }
        if (conn_flags(d) & DLL_MONITOR_WATCH) [[unlikely]]
            tell_monitor_float(d, sel, v);
        fn_cast<fn_double>(f)(r, v);
        if (stop_now(S, x)) [[unlikely]]
            break;
    }
    frame_leave(S);
    return reinterpret_cast<void*>(1);
}

// The stack test of a typed send failed: on a thread's first send the record
// is made and the send goes on through its delivery loop (which leaves the
// frame), else the send is refused. Out of line so that the send itself keeps
// nothing on its stack for this path.
[[gnu::noinline]] void* bang_stack_low(t_outlet* x)
{
    if (!stack_low(t_state, x))
        return nullptr;
    return x->o_type == g_wsyms.bang ? deliver_bang_typed(x) : deliver_bang_untyped(x);
}

[[gnu::noinline]] void* int_stack_low(t_outlet* x, t_atom_long n)
{
    if (!stack_low(t_state, x))
        return nullptr;
    return x->o_type == g_wsyms.int_ ? deliver_int_typed(x, n) : deliver_int_untyped(x, n);
}

[[gnu::noinline]] void* float_stack_low(t_outlet* x, double v)
{
    if (!stack_low(t_state, x))
        return nullptr;
    return x->o_type == g_wsyms.float_ ? deliver_float_typed(x, v) : deliver_float_untyped(x, v);
}

// --- the overflow error listener ------------------------------------------------------

struct t_outlet_error_listener {
    t_object ob;
    t_object* patcher;
    t_object* object;
    t_qelem* qelem;
};

t_class* s_listener_class = nullptr;
std::once_flag s_listener_once;

void listener_show(t_outlet_error_listener* x)
{
    if (auto show = qor::kernelhooks::patcher().error_obtrusive)
        show(x->patcher, x->object, "stack overflow -- outlets are disabled until this message is cleared", &x->ob);
}

void listener_errordismissed(t_outlet_error_listener* x)
{
    object_free(x);
}

void listener_free(t_outlet_error_listener* x)
{
    if (x->patcher) {
        if (auto set = qor::kernelhooks::patcher().set_outletsdisabled)
            set(x->patcher, 0);
    }
    g_overflow_count.fetch_sub(1, std::memory_order_relaxed);
    if (x->qelem)
        qelem_free(x->qelem);
    x->qelem = nullptr;
}

t_class* listener_class()
{
    std::call_once(s_listener_once, [] {
        t_class* c = class_new("outlet_error_listener", nullptr, fn_cast<method>(listener_free),
                               sizeof(t_outlet_error_listener), nullptr, 0);
        if (!c)
            return;
        class_addmethod(c, fn_cast<method>(listener_errordismissed), "errordismissed", A_CANT, 0);
        class_register(QOR_CSYM(nobox), c);
        s_listener_class = c;
    });
    return s_listener_class;
}

t_object* first_receiver_owner(t_object* x)
{
    if (!is_object(x) || !object_class(x) || object_class(x)->c_shortheader)
        return nullptr;
    auto* o = reinterpret_cast<t_outlet*>(x->o_outlet);
    t_dll* d = o ? conn_head(o) : nullptr;
    if (!d)
        return nullptr;
    void* r = d->d_receiver;
    if (is_inlet(r))
        return static_cast<t_inlet*>(r)->i_owner;
    if (is_outlet(r))
        return static_cast<t_outlet*>(r)->o_owner;
    return static_cast<t_object*>(r);
}

}  // namespace

namespace qor::wires {

void connection_retire(t_dll* node, t_dll* other)
{
    if (!node && !other)
        return;
    QOR_DEBUG_ASSERT(qor::region_held(nullptr));
    if (!g_retired)
        g_retired = new std::vector<Retired>();
    for (t_dll* d : {node, other}) {
        if (!d)
            continue;
        const t_uint64 e = g_epoch.fetch_add(1, std::memory_order_acq_rel);
        g_retired->push_back({d, e});
    }
    g_reclaim_due.store(g_retired->size() >= g_reclaim_at, std::memory_order_relaxed);
}

void connection_reclaim()
{
    QOR_DEBUG_ASSERT(qor::region_held(nullptr));
    if (!g_reclaim_due.load(std::memory_order_relaxed))
        return;
    std::vector<t_dll*> freeable;
    {
        std::lock_guard lock(g_threads_mutex);
        if (!g_retired || g_retired->size() < g_reclaim_at)
            return;
        // Every send that announced an epoch before the nodes were unlinked is
        // visible from here on; a send that announces later finds them unlinked.
        // With no thread ever having sent, no send can hold a node (a thread's
        // first send records itself under this lock first).
        if (g_threads && g_reclaim_barrier.load(std::memory_order_relaxed) &&
            membarrier_call(MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0)
            return;   // cannot tell which sends still run: keep the nodes
        std::atomic_thread_fence(std::memory_order_seq_cst);
        t_uint64 oldest = UINT64_MAX;
        for (ThreadState* s = g_threads; s; s = s->next) {
            const t_uint64 a = announced_load(s->active);
            if (a && a < oldest)
                oldest = a;
        }
        auto& list = *g_retired;
        size_t keep = 0;
        freeable.reserve(list.size());
        for (const Retired& r : list) {
            if (r.epoch < oldest)
                freeable.push_back(r.node);
            else
                list[keep++] = r;
        }
        list.resize(keep);
        // nodes still held by running sends wait for a batch of new ones
        g_reclaim_at = keep + k_reclaim_batch;
        g_reclaim_due.store(false, std::memory_order_relaxed);
    }
    // a node is a plain record: its block goes straight back
    for (t_dll* d : freeable)
        qor::blockcache::object_give(d);
}

void connection_reclaim_now()
{
    QOR_DEBUG_ASSERT(qor::region_held(nullptr));
    {
        std::lock_guard lock(g_threads_mutex);
        g_reclaim_at = 0;
    }
    g_reclaim_due.store(true, std::memory_order_relaxed);
    connection_reclaim();
}

}  // namespace qor::wires

namespace {

// The slow frames of bang, int and float: typed and untyped delivery with the
// debugger's hook.
template <typename Call>
[[gnu::noinline]] QOR_CALLS_PLUGIN void* slow_simple(t_outlet* x, t_symbol* sel, const t_atom* arg, Call&& call)
{
    return slow_frame(
        x,
        [sel, arg](Label& l) {
            l.s = sel;
            if (arg) {
                l.one[0] = *arg;
                l.ac = 1;
                l.av = l.one;
            }
        },
        [x, sel, &call](ThreadState& S, auto hook) {
            const bool typed = x->o_type == sel;
            for (t_dll* d = conn_head(x); d; d = conn_next(d)) {
                void* r = d->d_receiver;
                method f = typed ? d->d_method : exact_method(r, sel);
                if (!f) {
                    nomess(static_cast<t_object*>(r), sel);
                    continue;
                }
                if (conn_flags(d) & DLL_MONITOR_WATCH) [[unlikely]]
                    call.monitor(d, sel);
                if (!hook(d))
                    break;
                call(f, r);
                if (stop_now(S, x)) [[unlikely]]
                    break;
            }
        });
}

[[gnu::noinline]] void* slow_bang(t_outlet* x)
{
    struct {
        void monitor(t_dll* d, t_symbol* s) const { tell_monitor_bang(d, s); }
        QOR_CALLS_PLUGIN void operator()(method f, void* r) const { fn_cast<fn_void>(f)(r); }
    } call;
    return slow_simple(x, wsyms().bang, nullptr, call);
}

[[gnu::noinline]] void* slow_int(t_outlet* x, t_atom_long n)
{
    struct {
        t_atom_long n;
        void monitor(t_dll* d, t_symbol* s) const { tell_monitor_long(d, s, n); }
        QOR_CALLS_PLUGIN void operator()(method f, void* r) const { fn_cast<fn_long>(f)(r, n); }
    } call{n};
    t_atom a;
    atom_setlong(&a, n);
    return slow_simple(x, wsyms().int_, &a, call);
}

[[gnu::noinline]] void* slow_float(t_outlet* x, double v)
{
    struct {
        double v;
        void monitor(t_dll* d, t_symbol* s) const { tell_monitor_float(d, s, v); }
        QOR_CALLS_PLUGIN void operator()(method f, void* r) const { fn_cast<fn_double>(f)(r, v); }
    } call{v};
    t_atom a;
    atom_setfloat(&a, v);
    return slow_simple(x, wsyms().float_, &a, call);
}

}  // namespace

QOR_BEGIN_C

// ---------------------------------------------------------------------------
// Sends

QOR_SEND_ALIGNED QOR_CALLS_PLUGIN void* outlet_bang(void* o)
{
    t_outlet* x = as_outlet(o);
    if (!x) [[unlikely]]
        return nullptr;
    if (attention()) [[unlikely]]
        return slow_bang(x);
    if (unconnected(x)) [[unlikely]]
        return reinterpret_cast<void*>(1);
    ThreadState& S = t_state;
    if (!frame_open(S)) [[unlikely]]
        return bang_stack_low(x);
    if (x->o_type != g_wsyms.bang) [[unlikely]]
        return deliver_bang_untyped(x);   // leaves the frame
    t_dll* d = lone_connection(x);
    if (!d) [[unlikely]]
        return deliver_bang_typed(x);   // leaves the frame
    fn_cast<fn_void>(d->d_method)(d->d_receiver);
    frame_leave<true>(t_state);
    return reinterpret_cast<void*>(1);
}

QOR_SEND_ALIGNED QOR_CALLS_PLUGIN void* outlet_int(void* o, t_atom_long n)
{
    t_outlet* x = as_outlet(o);
    if (!x) [[unlikely]]
        return nullptr;
    if (attention()) [[unlikely]]
        return slow_int(x, n);
    if (unconnected(x)) [[unlikely]]
        return reinterpret_cast<void*>(1);
    ThreadState& S = t_state;
    if (!frame_open(S)) [[unlikely]]
        return int_stack_low(x, n);
    if (x->o_type != g_wsyms.int_) [[unlikely]]
        return deliver_int_untyped(x, n);   // leaves the frame
    t_dll* d = lone_connection(x);
    if (!d) [[unlikely]]
        return deliver_int_typed(x, n);   // leaves the frame
    fn_cast<fn_long>(d->d_method)(d->d_receiver, n);
    frame_leave<true>(t_state);
    return reinterpret_cast<void*>(1);
}

QOR_SEND_ALIGNED QOR_CALLS_PLUGIN void* outlet_float(void* o, double f)
{
    t_outlet* x = as_outlet(o);
    if (!x) [[unlikely]]
        return nullptr;
    if (attention()) [[unlikely]]
        return slow_float(x, f);
    if (unconnected(x)) [[unlikely]]
        return reinterpret_cast<void*>(1);
    ThreadState& S = t_state;
    if (!frame_open(S)) [[unlikely]]
        return float_stack_low(x, f);
    if (x->o_type != g_wsyms.float_) [[unlikely]]
        return deliver_float_untyped(x, f);   // leaves the frame
    t_dll* d = lone_connection(x);
    if (!d) [[unlikely]]
        return deliver_float_typed(x, f);   // leaves the frame
    fn_cast<fn_double>(d->d_method)(d->d_receiver, f);
    frame_leave<true>(t_state);
    return reinterpret_cast<void*>(1);
}

void* outlet_list(void* o, t_symbol* s, short ac, t_atom* av)
{
    t_outlet* x = as_outlet(o);
    return send_frame(
        x, [s, ac, av](Label& l) { l.s = s ? s : wsyms().list, l.ac = ac, l.av = av; },
        [x, ac, av](ThreadState& S, auto hook) {
        const Syms& sy = wsyms();
        for (t_dll* d = conn_head(x); d; d = conn_next(d)) {
            watch(d, sy.list, ac, av);
            if (!hook(d))
                break;
            stdlist(static_cast<t_object*>(d->d_receiver), sy.list, ac, av);
            if (stop_now(S, x)) [[unlikely]]
                break;
        }
    });
}

static void* anything_send(t_outlet* x, t_symbol* s, short ac, t_atom* av, long exact)
{
    return send_frame(
        x, [s, ac, av](Label& l) { l.s = s, l.ac = ac, l.av = av; },
        [x, s, ac, av, exact](ThreadState& S, auto hook) {
        for (t_dll* d = conn_head(x); d; d = conn_next(d)) {
            void* r = d->d_receiver;
            t_messlist* m = typedmess_lookup(r, s, exact);
            if (!m)
                continue;
            watch(d, s, ac, av);
            if (!hook(d))
                break;
            typedmess_fun(r, m, s, ac, av);
            if (stop_now(S, x)) [[unlikely]]
                break;
        }
    });
}

void* outlet_anything(void* o, t_symbol* s, short ac, t_atom* av)
{
    return anything_send(as_outlet(o), s, ac, av, 0);
}

void* outlet_anything_exact(void* o, t_symbol* s, short ac, t_atom* av)
{
    return anything_send(as_outlet(o), s, ac, av, 1);
}

void* outlet_atoms(void* o, short ac, t_atom* av)
{
    if (ac <= 0 || !av)
        return nullptr;
    if (ac == 1) {
        switch (av[0].a_type) {
        case A_LONG:
            return outlet_int(o, av[0].a_w.w_long);
        case A_FLOAT:
            return outlet_float(o, av[0].a_w.w_float);
        case A_SYM:
            return outlet_anything(o, av[0].a_w.w_sym, 0, nullptr);
        default:
            return nullptr;
        }
    }
    switch (av[0].a_type) {
    case A_LONG:
    case A_FLOAT:
        return outlet_list(o, wsyms().list, ac, av);
    case A_SYM:
        return outlet_anything(o, av[0].a_w.w_sym, static_cast<short>(ac - 1), av + 1);
    default:
        return nullptr;
    }
}

QOR_CALLS_PLUGIN void* outlet_disint(void* o, t_atom_long n)
{
    t_outlet* x = as_outlet(o);
    return send_frame(
        x, [n](Label& l) { atom_setlong(l.one, n), l.s = wsyms().int_, l.ac = 1, l.av = l.one; },
        [x, n](ThreadState& S, auto hook) {
        const Syms& sy = wsyms();
        const bool typed = x->o_type == sy.int_;
        for (t_dll* d = conn_head(x); d; d = conn_next(d)) {
            void* r = d->d_receiver;
            if (typed) {
                if (is_outlet(r) && (static_cast<t_outlet*>(r)->o_flags & OUTLET_FLAG_DISABLED))
                    continue;
                if (!hook(d))
                    break;
                fn_cast<fn_long>(d->d_method)(r, n);
            } else if (method f = exact_method(r, sy.int_)) {
                if (!hook(d))
                    break;
                fn_cast<fn_long>(f)(r, n);
            } else {
                nomess(static_cast<t_object*>(r), sy.int_);
                continue;
            }
            if (stop_now(S, x)) [[unlikely]]
                break;
        }
    });
}

QOR_CALLS_PLUGIN void* outlet_fixfix(void* o, t_atom_long a, t_atom_long b)
{
    t_outlet* x = as_outlet(o);
    return send_frame(
        x,
        [a, b](Label& l) {
            atom_setlong(l.one, a), atom_setlong(l.one + 1, b);
            l.s = wsyms().fixfix, l.ac = 2, l.av = l.one;
        },
        [x, a, b](ThreadState& S, auto hook) {
            const Syms& sy = wsyms();
            const bool typed = x->o_type == sy.fixfix;
            for (t_dll* d = conn_head(x); d; d = conn_next(d)) {
                void* r = d->d_receiver;
                method f = typed ? d->d_method : getfn(r, sy.fixfix);
                if (!hook(d))
                    break;
                fn_cast<fn_2long>(f)(r, a, b);
                if (stop_now(S, x)) [[unlikely]]
                    break;
            }
        },
        true);
}

void* outlet_msg(void* o, t_symbol* classname, t_symbol* s, void* a, void* b)
{
    t_outlet* x = as_outlet(o);
    return send_frame(
        x, [s](Label& l) { l.s = s; },
        [x, classname, s, a, b](ThreadState& S, auto hook) {
        for (t_dll* d = conn_head(x); d; d = conn_next(d)) {
            void* r = d->d_receiver;
            if (!is_inlet(r))
                continue;
            t_object* owner = static_cast<t_inlet*>(r)->i_owner;
            if (!is_object(owner) || object_classname(owner) != classname)
                continue;
            if (!hook(d))
                break;
            object_method(owner, s, a, b);
            if (stop_now(S, x)) [[unlikely]]
                break;
        }
    });
}

void* outlet_substmess(void* o, void* subst, t_symbol* s, short ac, t_atom* av)
{
    t_outlet* x = as_outlet(o);
    return send_frame(
        x, [s, ac, av](Label& l) { l.s = s, l.ac = ac, l.av = av; },
        [x, subst, s, ac, av](ThreadState& S, auto hook) {
        for (t_dll* d = conn_head(x); d; d = conn_next(d)) {
            void* r = d->d_receiver;
            if (!hook(d))
                break;
            if (is_inlet(r)) {
                t_object* owner = static_cast<t_inlet*>(r)->i_owner;
                if (!is_object(owner)) {
                    qor_error("grab: can only connect to leftmost inlet");
                    continue;
                }
                r = owner;
            }
            substmess(static_cast<t_object*>(r), x, static_cast<t_outlet*>(subst), s, ac, av);
            if (stop_now(S, x)) [[unlikely]]
                break;
        }
    });
}

void* outlet_fanmess(void* o, void* subst, t_symbol* s, short ac, t_atom* av)
{
    t_outlet* x = as_outlet(o);
    return send_frame(
        x, [s, ac, av](Label& l) { l.s = s, l.ac = ac, l.av = av; },
        [x, subst, s, ac, av](ThreadState&, auto) {
        for (t_dll* d = conn_head(x); d; d = conn_next(d))
            if (is_outlet(d->d_receiver))
                outlet_substmess(d->d_receiver, subst, s, ac, av);
    });
}

QOR_CALLS_PLUGIN void* outlet_call(void* o, method fn, void* w)
{
    t_outlet* x = as_outlet(o);
    if (!fn)
        return nullptr;
    return send_frame(
        x, [](Label& l) { l.s = gensym("call"); },
        [x, fn, w](ThreadState& S, auto hook) {
        for (t_dll* d = conn_head(x); d; d = conn_next(d)) {
            if (!hook(d))
                break;
            fn_cast<void* (*)(void*, void*)>(fn)(w, d->d_receiver);
            if (stop_now(S, x)) [[unlikely]]
                break;
        }
    });
}

void substmess(t_object* x, t_outlet* sender, t_outlet* subst, t_symbol* s, short ac, t_atom* av)
{
    if (!is_object(x) || !object_class(x) || object_class(x)->c_shortheader)
        return;
    struct Saved {
        t_outlet* outlet;
        t_dll* connections;
        t_symbol* type;
    } saved[k_subst_max];
    int n = 0;
    auto* ro = reinterpret_cast<t_outlet*>(x->o_outlet);
    for (t_outlet* so = subst; ro && so && so != sender && n < k_subst_max; ro = ro->o_next, so = so->o_next) {
        saved[n++] = {ro, ro->o_connections, ro->o_type};
        std::atomic_ref<t_dll*>(ro->o_connections).store(conn_head(so), std::memory_order_release);
        ro->o_type = so->o_type;
    }
    typedmess(x, s, ac, av);
    for (int i = 0; i < n; ++i) {
        std::atomic_ref<t_dll*>(saved[i].outlet->o_connections).store(saved[i].connections, std::memory_order_release);
        saved[i].outlet->o_type = saved[i].type;
    }
}

// ---------------------------------------------------------------------------
// Overflow control

t_object* object_top_patcher(t_object* x)
{
    if (!is_object(x))
        return nullptr;
    t_object* p = nullptr;
    object_obex_lookup(x, wsyms().pound_P, &p);
    if (!p && object_classname(x) == wsyms().jpatcher)
        p = x;
    if (!p)
        return nullptr;
    const auto toppatcher = qor::kernelhooks::patcher().toppatcher;
    t_object* top = toppatcher ? toppatcher(p) : nullptr;
    return top ? top : p;
}

t_object* object_top_patcher_with_fallback(t_object* x)
{
    if (t_object* top = object_top_patcher(x))
        return top;
    t_object* r = first_receiver_owner(x);
    return r ? object_top_patcher(r) : nullptr;
}

long object_patcher_outletsdisabled(t_object* x)
{
    t_object* top = object_top_patcher_with_fallback(x);
    const auto get = qor::kernelhooks::patcher().get_outletsdisabled;
    return (top && get) ? get(top) : 0;
}

void object_patcher_disableoutlets(t_object* x)
{
    t_object* top = object_top_patcher_with_fallback(x);
    const t_kernel_patcher_hooks& hooks = qor::kernelhooks::patcher();
    if (!top || !hooks.get_outletsdisabled || !hooks.set_outletsdisabled || hooks.get_outletsdisabled(top))
        return;
    hooks.set_outletsdisabled(top, 1);
    g_overflow_count.fetch_add(1, std::memory_order_relaxed);
    t_class* c = listener_class();
    auto* l = c ? static_cast<t_outlet_error_listener*>(object_alloc(c)) : nullptr;
    if (!l)
        return;   // the patcher stays disabled; nothing can show the error
    l->patcher = top;
    l->object = x;
    l->qelem = qelem_new(l, fn_cast<method>(listener_show));
    if (l->qelem)
        qelem_set(l->qelem);
}

void outlet_insideoverflow_increment(void)
{
    g_overflow_count.fetch_add(1, std::memory_order_relaxed);
}

void outlet_insideoverflow_decrement(void)
{
    g_overflow_count.fetch_sub(1, std::memory_order_relaxed);
}

long outlet_overflow_count(void)
{
    return g_overflow_count.load(std::memory_order_relaxed) & (k_debug_bias - 1);
}

void outlet_setdebugattention(long on)
{
    static std::atomic<bool> s_on{false};
    if (s_on.exchange(on != 0, std::memory_order_relaxed) == (on != 0))
        return;
    if (on)
        g_overflow_count.fetch_add(k_debug_bias, std::memory_order_relaxed);
    else
        g_overflow_count.fetch_sub(k_debug_bias, std::memory_order_relaxed);
}

void outlet_thread_destroy(void)
{
    ThreadState& S = t_state;
    if (S.nesting >= 0) {
        // Called from inside a send (a receiver's code): the sends still
        // running keep the record, and with it the protection of the
        // connection nodes they stand on; the outermost one forgets it as it
        // returns, and the thread's next send makes a new one.
        S.unwind.forget = 1;
        return;
    }
    if (S.unwind.overflow) {
        S.unwind.overflow = 0;
        S.overflow_owner = nullptr;
        g_overflow_count.fetch_sub(1, std::memory_order_relaxed);
    }
    S.nesting = -1;
    thread_forget(S);
}

long outlet_forcefence(long on)
{
    std::lock_guard lock(g_threads_mutex);
    decide_barrier();
    const bool previous = g_fence_forced;
    const bool want = on != 0;
    if (want == previous)
        return previous ? 1 : 0;
    g_fence_forced = want;
    if (g_barrier_available) {
        if (want) {
            // every send takes the slow frame from here; the barrier makes the
            // announcements of sends already past their fast frame visible
            g_overflow_count.fetch_add(k_fence_bias, std::memory_order_relaxed);
            membarrier_call(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
            g_reclaim_barrier.store(false, std::memory_order_relaxed);
        } else {
            // the reclaimer issues the barrier again before sends stop fencing
            g_reclaim_barrier.store(true, std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_seq_cst);
            g_overflow_count.fetch_sub(k_fence_bias, std::memory_order_relaxed);
        }
    }
    return previous ? 1 : 0;
}

long outlet_sendsfenced(void)
{
    return (g_overflow_count.load(std::memory_order_relaxed) & k_fence_bias) != 0 &&
                   !g_reclaim_barrier.load(std::memory_order_relaxed)
               ? 1
               : 0;
}

void outlet_resume(void)
{
    ThreadState& S = t_state;
    if (S.unwind.overflow) {
        S.unwind.overflow = 0;
        S.overflow_owner = nullptr;
        g_overflow_count.fetch_sub(1, std::memory_order_relaxed);
    }
}

QOR_END_C
