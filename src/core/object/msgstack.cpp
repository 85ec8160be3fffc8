// The message stack and debugger (see msgstack.h).
//
// Stacks are made per thread on first use and kept for the rest of the run
// (the table keeps them; a thread finds its own through a thread-local
// pointer). Push, pop and the top read take the stack's mutex. The debugger
// flags and the trace loop belong to the main thread.
#include "core/object/msgstack.h"
#include "core/object/class_methods.h"
#include "core/object/prelude.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "core/object/alerts.h"
#include "core/sched/critical_region.h"
#include "core/sched/sched_internal.h"
#include "qor/qor.h"

// Keeps, per thread, a linked stack of the messages now being delivered and lets the debugger halt
// between deliveries. An outlet send pushes an entry without a receiver,
// message_debug_outlet_target fills the receiver in before a delivery and may enter
// msg_stack_traceloop, and message_debug_pop_outlet removes the entry. When the last entry goes,
// the per-message debugger state is reset. The msg_debug_ controls work by changing shared flags
// and waking the wait; g_msg_debug_intraceloop tells them whether a stop is waiting. The classes
// must be defined before a stack can be made, so msg_stack_current runs msg_stack_init if the
// table is not there yet.
QOR_BEGIN_C
t_uint8 g_msg_debug_intraceloop = 0;
QOR_END_C

namespace {

t_msg_debug_overdrivelock s_overdrive_lock = nullptr;
t_msg_debug_overdrivelock s_overdrive_unlock = nullptr;

using qor::as_method;

// Longest argument list an entry records, and the declared size of the "arguments" attribute.
constexpr long k_maxargs = 256;
constexpr t_uint32 k_autostep_ms = 2000;

// Debugger state (main thread).
std::atomic<t_uint8> s_tracing{0};   // read by sends on any thread
// While 1, message_debug_outlet_target stops at each delivery, with or without a break on the
// cord. A stop sets it itself, so it stays on until a continue, an abort or an empty stack clears
// it.
t_uint8 s_stepping = 0;
t_uint8 s_abort = 0;
// Set by msg_debug_autocontinue: cord breaks are passed over until the stack empties, and tracing
// is then turned off.
t_uint8 s_ignorebreaks = 0;
t_uint8 s_autostep = 0;
// Clock value at which a waiting stop steps by itself; compared by signed difference because the
// counter wraps.
t_uint32 s_nextstep = 0;
t_msg_debug_waithook s_wait = nullptr;
t_msg_debug_wakehook s_wake = nullptr;
t_msg_debug_clock s_clock = nullptr;

t_class* s_stack_class = nullptr;
t_class* s_node_class = nullptr;
std::mutex s_table_mutex;
// Keyed by the value of systhread_self; read and written under s_table_mutex, apart from the first
// null check in msg_stack_current.
std::unordered_map<void*, t_msg_stack*>* s_table = nullptr;
thread_local t_msg_stack* t_stack = nullptr;

// Must run after a change to s_tracing, s_abort or the trace loop flag, or sends keep using the
// frame chosen for the old state. Stepping is left out, as it does not raise attention by itself.
void update_attention()
{
    outlet_setdebugattention((s_tracing || g_msg_debug_intraceloop || s_abort) ? 1 : 0);
}

t_uint32 now_ms()
{
    return s_clock ? s_clock() : systime_ms();
}

// The message stack's mutex.
qor::PlainMutex lock_of(t_msg_stack* x)
{
    return {static_cast<t_systhread_mutex>(x->lock)};
}

// The owner an inlet or outlet stands for; any other object is itself.
t_object* owner_of(void* r)
{
    if (!r)
        return nullptr;
    t_symbol* cn = object_classname(r);
    if (cn == gensym("inlet"))
        return static_cast<t_inlet*>(r)->i_owner;
    if (cn == gensym("outlet"))
        return static_cast<t_outlet*>(r)->o_owner;
    return static_cast<t_object*>(r);
}

// Counts along the owner's outlet chain, so the third outlet gives 2. The result is also 0 for a
// null outlet, one without an owner, or one not found in the chain.
long outlet_position(t_outlet* o)
{
    if (!o || !o->o_owner)
        return 0;
    long i = 0;
    for (t_outlet* p = outlet_nth(o->o_owner, 0); p; p = p->o_next, ++i)
        if (p == o)
            return i;
    return 0;
}

t_object* patcher_of(t_object* x)
{
    if (!x)
        return nullptr;
    t_object* p = nullptr;
    // The stored "#P" link is tried first; the "patcher" attribute is the fallback for objects
    // without it.
    object_obex_lookup(x, gensym("#P"), &p);
    if (!p)
        p = object_attr_getobj(x, gensym("patcher"));
    return p;
}

void notify_modified(t_msg_stack* x)
{
    if (x->clients > 0)
        object_notify(x, gensym("modified"), nullptr);
}

// --- classes ----------------------------------------------------------------------

void node_free(t_msg_stack_node* n)
{
    // The entry owns this copy, made in msg_stack_push; object_free in msg_stack_pop leads here.
    sysmem_freeptr(n->argv);
    n->argv = nullptr;
}

// Walks toward the top: from the base, index 0 is the base itself and 2 is the entry two
// deliveries deeper. Past the top the result is null; a negative index gives n back.
t_msg_stack_node* node_getindex(t_msg_stack_node* n, long i)
{
    while (n && i-- > 0)
        n = n->above;
    return n;
}

// Counts n and the entries above it, so it gives the full depth only when asked of the base.
long node_getsize(t_msg_stack_node* n)
{
    long k = 0;
    for (; n; n = n->above)
        ++k;
    return k;
}

t_object* node_getsrc(t_msg_stack_node* n)
{
    return n->sender;
}

t_object* node_getdst(t_msg_stack_node* n)
{
    return n->receiver;
}

t_errorcode one_atom(long* ac, t_atom** av)
{
    char alloc = 0;
    return atom_alloc(ac, av, &alloc);
}

t_errorcode node_get_classsym(t_msg_stack_node* n, t_object*, long* ac, t_atom** av)
{
    if (one_atom(ac, av) != QOR_ERR_NONE)
        return QOR_ERR_OUT_OF_MEM;
    atom_setsym(*av, n->receiver ? object_classname(n->receiver) : gensym("<none>"));
    return QOR_ERR_NONE;
}

t_errorcode node_get_messagesym(t_msg_stack_node* n, t_object*, long* ac, t_atom** av)
{
    if (one_atom(ac, av) != QOR_ERR_NONE)
        return QOR_ERR_OUT_OF_MEM;
    atom_setsym(*av, n->selector);
    return QOR_ERR_NONE;
}

t_errorcode node_get_arguments(t_msg_stack_node* n, t_object*, long* ac, t_atom** av)
{
    // A caller with its own buffer passes its capacity in *ac and gets back the number copied:
    // with room for 4 and a message of 6 atoms, 4 are copied; with room for 8, 6. Otherwise a new
    // block is allocated and handed to the caller.
    if (*ac && *av) {
        const long k = std::min(*ac, n->argc);
        std::memcpy(*av, n->argv, sizeof(t_atom) * static_cast<size_t>(k));
        *ac = k;
        return QOR_ERR_NONE;
    }
    *ac = n->argc;
    *av = nullptr;
    // A message without arguments succeeds with count 0 and a null pointer, and nothing is
    // allocated.
    if (n->argc == 0)
        return QOR_ERR_NONE;
    *av = reinterpret_cast<t_atom*>(sysmem_newptr(sizeof(t_atom) * n->argc));
    if (!*av) {
        *ac = 0;
        return QOR_ERR_OUT_OF_MEM;
    }
    std::memcpy(*av, n->argv, sizeof(t_atom) * static_cast<size_t>(n->argc));
    return QOR_ERR_NONE;
}

t_errorcode node_get_patchersym(t_msg_stack_node* n, t_object*, long* ac, t_atom** av)
{
    if (one_atom(ac, av) != QOR_ERR_NONE)
        return QOR_ERR_OUT_OF_MEM;
    t_object* p = patcher_of(n->receiver);
    t_symbol* name = p ? object_attr_getsym(p, gensym("name")) : nullptr;
    atom_setsym(*av, name ? name : gensym("<none>"));
    return QOR_ERR_NONE;
}

t_errorcode node_get_breakpoint(t_msg_stack_node* n, t_object*, long* ac, t_atom** av)
{
    if (one_atom(ac, av) != QOR_ERR_NONE)
        return QOR_ERR_OUT_OF_MEM;
    // The number is filled in by msg_stack_node_hilite, so it is 0 until a stop has highlighted a
    // cord with a watchpoint. The value is then a long although the attribute is declared as a
    // symbol; without one it is the empty symbol.
    if (n->watchpoint)
        atom_setlong(*av, n->watchpoint);
    else
        atom_setsym(*av, gensym(""));
    return QOR_ERR_NONE;
}

t_errorcode node_get_senderclasssym(t_msg_stack_node* n, t_object*, long* ac, t_atom** av)
{
    if (one_atom(ac, av) != QOR_ERR_NONE)
        return QOR_ERR_OUT_OF_MEM;
    atom_setsym(*av, n->sender ? object_classname(n->sender) : gensym("<none>"));
    return QOR_ERR_NONE;
}

t_msg_stack_node* stack_getstackbase(t_msg_stack* x)
{
    qor::CriticalScope l(lock_of(x));
    return x->base;
}

t_msg_stack_node* stack_getstacktop(t_msg_stack* x)
{
    return msg_stack_top(x);
}

// Entries are registered as they are pushed, so those already on the stack when the first viewer
// attaches stay unregistered.
long stack_addclient(t_msg_stack* x)
{
    ++x->clients;
    return 0;
}

long stack_removeclient(t_msg_stack* x)
{
    --x->clients;
    return 0;
}

void add_node_attr(t_class* c, const char* name, const char* type, method get, const char* label)
{
    class_addattr(c, attribute_new(name, gensym(type), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, get, nullptr));
    class_attr_addattr_parse(c, name, "label", gensym("symbol"), 0, label);
}

void define_classes()
{
    t_class* n = class_new("msg_stack_node", nullptr, as_method(node_free), sizeof(t_msg_stack_node), nullptr, 0, 0);
    qor::add_messages(n, {
        {"getsize", as_method(node_getsize), {A_CANT}},
        {"getindex", as_method(node_getindex), {A_CANT}},
        {"getsrc", as_method(node_getsrc), {A_CANT}},
        {"getdst", as_method(node_getdst), {A_CANT}},
    });
    // (labels go through interface translation once there is one)
    add_node_attr(n, "classsym", "symbol", as_method(node_get_classsym), "\"Target Class\"");
    add_node_attr(n, "messagesym", "symbol", as_method(node_get_messagesym), "\"Message Name\"");
    // The atoms live in a separate block rather than inside the node, so reading goes through
    // node_get_arguments.
    class_addattr(n, attr_offset_array_new("arguments", gensym("atom"), k_maxargs,
                                           ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, as_method(node_get_arguments), nullptr,
                                           0, 0));
    class_attr_addattr_parse(n, "arguments", "label", gensym("symbol"), 0, "\"Message Arguments\"");
    add_node_attr(n, "patchersym", "symbol", as_method(node_get_patchersym), "\"Patcher Name\"");
    add_node_attr(n, "breakpoint", "symbol", as_method(node_get_breakpoint), "\"Watchpoint Number\"");
    add_node_attr(n, "senderclasssym", "symbol", as_method(node_get_senderclasssym), "\"Sender Class\"");
    class_register(gensym("nobox"), n);
    s_node_class = n;

    t_class* s = class_new("msg_stack", nullptr, nullptr, sizeof(t_msg_stack), nullptr, 0, 0);
    qor::add_messages(s, {
        {"getstackbase", as_method(stack_getstackbase), {A_CANT}},
        {"getstacktop", as_method(stack_getstacktop), {A_CANT}},
        {"addclient", as_method(stack_addclient), {A_CANT}},
        {"removeclient", as_method(stack_removeclient), {A_CANT}},
    });
    class_register(gensym("nobox"), s);
    s_stack_class = s;
}

// Stops tracing after a run to the end of the message.
void leave_tracing()
{
    s_ignorebreaks = 0;
    trace_enable(0);
    if (void* wt = gensym("#wiretap_redraw")->s_thing)   // the watchpoint markers, once they exist
        reinterpret_cast<void (*)(void)>(wt)();
}

// A stop waits in the application's nested event loop: "run" to the object
// bound to "qorapplication", which returns when a step, continue or abort
// sends it "quit" with flag 0. With nothing bound there is no loop to wait in
// and the stop goes on at once. Tests stand in for the application through
// the wait hooks.
void wait_at_stop()
{
    if (s_wait) {
        s_wait();
        return;
    }
    if (void* app = gensym("qorapplication")->s_thing)
        object_method(app, gensym("run"));
}

// Mirrors wait_at_stop and picks hook or application in the same order; the two hooks have to be
// set as a pair, or the wake would go to a loop that is not the one waiting.
void end_wait()
{
    if (s_wake) {
        s_wake();
        return;
    }
    if (void* app = gensym("qorapplication")->s_thing)
        object_method(app, gensym("quit"), nullptr);
}

}  // namespace

QOR_BEGIN_C

void msg_stack_init(void)
{
    // Held while the classes are defined, so two threads starting together cannot define them
    // twice; the second finds s_table set and returns.
    std::lock_guard g(s_table_mutex);
    if (s_table)
        return;
    define_classes();
    s_table = new std::unordered_map<void*, t_msg_stack*>();
    // The symbol carries a function pointer rather than an object; whoever fetches it by name must
    // cast it back before calling.
    gensym("__MSG_STACK_CURRENT__")->s_thing = reinterpret_cast<t_object*>(as_method(msg_stack_current));
}

t_msg_stack* msg_stack_current(void)
{
    if (t_stack)
        return t_stack;
    if (!s_table)
        msg_stack_init();
    void* self = reinterpret_cast<void*>(systhread_self());
    {
        std::lock_guard g(s_table_mutex);
        // Thread ids can be reused by the system, so a new thread may find the stack of an ended
        // one here and takes it over.
        auto it = s_table->find(self);
        if (it != s_table->end())
            return t_stack = it->second;
    }
    // Built outside the lock: the key is this thread's own id, so no other running thread can add
    // the same entry between the lookup and the insertion.
    auto* x = static_cast<t_msg_stack*>(object_alloc(s_stack_class));
    if (!x)
        return nullptr;
    x->thread = self;
    x->clients = 0;
    x->base = x->top = nullptr;
    x->stats[0] = x->stats[1] = x->stats[2] = nullptr;
    t_systhread_mutex m = nullptr;
    systhread_mutex_new(&m, 0);
    x->lock = m;
    {
        std::lock_guard g(s_table_mutex);
        (*s_table)[self] = x;
    }
    object_register(gensym("stack"), symbol_unique(), x);
    return t_stack = x;
}

// Builds the entry completely before taking the stack's mutex, then links it on top. Returns null
// without a stack, before the classes exist, or when the node cannot be allocated; a failed
// argument copy still gives an entry, with no arguments.
t_msg_stack_node* msg_stack_push(t_msg_stack* x, t_object* receiver, t_symbol* s, long ac, const t_atom* av)
{
    if (!x || !s_node_class)
        return nullptr;
    auto* n = static_cast<t_msg_stack_node*>(object_alloc(s_node_class));
    if (!n)
        return nullptr;
    // A count of 300 records the first 256 atoms and a negative count records none.
    const long k = std::clamp(ac, 0L, k_maxargs);
    n->below = n->above = nullptr;
    n->selector = s;
    n->argc = 0;
    n->argv = nullptr;
    if (k && av) {
        n->argv = reinterpret_cast<t_atom*>(sysmem_newptr(sizeof(t_atom) * static_cast<size_t>(k)));
        if (n->argv) {
            std::memcpy(n->argv, av, sizeof(t_atom) * static_cast<size_t>(k));
            // Set once the copy exists, so argc above 0 implies a valid argv for the getters.
            n->argc = k;
        }
    }
    n->sender = nullptr;
    n->receiver = owner_of(receiver);
    n->outletpos = 0;
    n->inletpos = 0;
    n->watchpoint = 0;
    qor::CriticalScope l(lock_of(x));
    if (x->clients != 0)
        object_register(gensym("stack"), symbol_unique(), n);
    // The first entry is both base and top; the base then stays put until it is itself popped.
    if (!x->base)
        x->base = n;
    n->below = x->top;
    if (x->top)
        x->top->above = n;
    x->top = n;
    return n;
}

void msg_stack_pop(t_msg_stack* x)
{
    if (!x)
        return;
    t_msg_stack_node* n;
    {
        // The lock covers the unlinking alone. The entry is out of the stack by the time it is
        // freed, and freeing runs without the mutex held.
        qor::CriticalScope l(lock_of(x));
        n = x->top;
        if (!n)
            return;
        x->top = n->below;
        if (x->top)
            x->top->above = nullptr;
        if (x->base == n)
            x->base = nullptr;
    }
    object_free(n);
}

// Empties the stack without notifying viewers or resetting the stepping and abort flags, unlike
// message_debug_pop_outlet.
void msg_stack_obliterate(t_msg_stack* x)
{
    while (x && msg_stack_top(x))
        msg_stack_pop(x);
}

// The mutex protects the read, not the entry: the pointer is good until that entry is popped.
t_msg_stack_node* msg_stack_top(t_msg_stack* x)
{
    if (!x)
        return nullptr;
    qor::CriticalScope l(lock_of(x));
    return x->top;
}

void message_debug_push_outlet(t_msg_stack* x, t_outlet* o, t_symbol* s, long ac, const t_atom* av)
{
    // The receiver is left null here because one send may reach several objects;
    // message_debug_outlet_target names them one at a time.
    if (t_msg_stack_node* n = msg_stack_push(x, nullptr, s, ac, av)) {
        n->sender = o ? o->o_owner : nullptr;
        n->outletpos = outlet_position(o);
    }
}

void message_debug_outlet_target(t_msg_stack* x, t_outlet*, t_dll* d)
{
    t_msg_stack_node* top = msg_stack_top(x);
    // Overwrites the receiver of the previous delivery, so a single entry serves all the
    // connections of one outlet.
    if (top && d)
        top->receiver = owner_of(d->d_receiver);
    // Viewers hear of the new target before a possible stop, and again below once the stop is
    // over.
    notify_modified(x);
    const bool brk = d && (std::atomic_ref<t_uint64>(d->d_monitorflags).load(std::memory_order_relaxed) &
                           DLL_MONITOR_BREAK);
    // s_ignorebreaks masks breaks on cords but not stepping, which is why msg_debug_autocontinue
    // clears s_stepping as well.
    if ((brk && !s_ignorebreaks) || s_stepping)
        msg_stack_traceloop(x);
    notify_modified(x);
}

void message_debug_pop_outlet(t_msg_stack* x, t_outlet*)
{
    msg_stack_pop(x);
    notify_modified(x);
    // An empty stack means the outermost send is done. With A sending to B and B to C there are
    // two entries: popping the inner one keeps step mode, popping the outer one ends it.
    if (!msg_stack_top(x)) {
        s_stepping = 0;
        s_abort = 0;
        if (s_ignorebreaks && s_tracing)
            leave_tracing();
        s_ignorebreaks = 0;
        // s_abort was cleared above and feeds the attention word, so the word must be worked out
        // again.
        update_attention();
    }
}

// Used while sends unwind: the top entry is popped only if its sender owns this outlet, so a frame
// whose entry is already gone does not remove one belonging to another object.
void message_debug_abort_pop_check(t_msg_stack* x, t_outlet* o)
{
    t_msg_stack_node* top = msg_stack_top(x);
    if (top && o && top->sender == o->o_owner)
        message_debug_pop_outlet(x, o);
}

void msg_stack_traceloop(t_msg_stack* x)
{
    t_atom a[2];
    atom_setlong(a, 0);
    atom_setlong(a + 1, 1);
    if (void* q = gensym("qor")->s_thing)
        typedmess(q, gensym("showdebugger"), 2, a);
    // Stepping is the default way out: a plain wake stops again at the next delivery, while
    // continue clears this flag before waking.
    s_stepping = 1;
    // Must be set before the wait, since msg_debug_step does nothing unless this flag says a stop
    // is waiting.
    g_msg_debug_intraceloop = 1;
    update_attention();
    object_notify(x, gensym("modified"), nullptr);
    t_object* cord = msg_stack_node_hilite(msg_stack_top(x));
    if (s_autostep)
        s_nextstep = now_ms() + k_autostep_ms;
    // Blocks here inside the delivery; the controls run from the nested loop and may have changed
    // the flags by the time it returns.
    wait_at_stop();
    // Quitting during a stop becomes an abort, so the pending sends unwind instead of stopping
    // again. The cord is not messaged in that case.
    if (g_qor_quitting) {
        s_stepping = 0;
        s_abort = 1;
    } else if (cord) {
        object_method(cord, gensym("pulsate"), reinterpret_cast<void*>(0));
    }
    g_msg_debug_intraceloop = 0;
    update_attention();
}

// Asks the receiver's patcher for the cord between sender and receiver, starts it pulsating and
// returns it so the stop can end the effect later. Returns null when there is no receiver, patcher
// or cord. It also records the cord's watchpoint number in the entry.
t_object* msg_stack_node_hilite(t_msg_stack_node* n)
{
    if (!n || !n->receiver)
        return nullptr;
    t_object* p = patcher_of(n->receiver);
    if (!p || !object_getmethod(p, gensym("linefromobjects")))
        return nullptr;
    auto* cord = static_cast<t_object*>(object_method(p, gensym("linefromobjects"), n->sender, n->receiver,
                                                      reinterpret_cast<void*>(n->outletpos),
                                                      reinterpret_cast<void*>(n->inletpos)));
    if (!cord)
        return nullptr;
    if (void* reveal = gensym("#object_reveal")->s_thing)   // the window layer brings the sender into view
        reinterpret_cast<void (*)(t_object*, long)>(reveal)(n->sender, 1);
    object_method(cord, gensym("pulsate"), reinterpret_cast<void*>(1));
    t_object* wt = object_attr_getobj(cord, gensym("wiretap"));
    if (wt && object_getmethod(wt, gensym("getid")))
        n->watchpoint = reinterpret_cast<long>(object_method(wt, gensym("getid")));
    return cord;
}

long msg_stack_objectcount(void)
{
    // Reads the thread-local pointer directly instead of calling msg_stack_current, so asking does
    // not create a stack.
    t_msg_stack* x = t_stack;
    if (!x)
        return 0;
    qor::CriticalScope l(lock_of(x));
    long k = 0;
    for (t_msg_stack_node* n = x->top; n; n = n->below)
        ++k;
    return k;
}

long msg_stack_contains_object(t_object* ob)
{
    t_msg_stack* x = t_stack;
    if (!x || !ob)
        return 0;
    qor::CriticalScope l(lock_of(x));
    // With A sending to B and B to C, the entries are A to B and B to C: A is found as the base's
    // sender, B and C as receivers. Senders of higher entries are not checked.
    if (x->base && x->base->sender == ob)
        return 1;
    for (t_msg_stack_node* n = x->top; n; n = n->below)
        if (n->receiver == ob)
            return 1;
    return 0;
}

void msg_debug_step(void)
{
    if (g_msg_debug_intraceloop)
        end_wait();
}

// Clears stepping before the wake, so the message runs on until a cord with a break, if any, stops
// it.
void msg_debug_continue(void)
{
    s_stepping = 0;
    msg_debug_step();
}

void msg_debug_autocontinue(void)
{
    // Accepted only during a waiting stop in step mode; at other times it would leave
    // s_ignorebreaks set with no stop to resume.
    if (!s_stepping || !g_msg_debug_intraceloop)
        return;
    s_stepping = 0;
    s_ignorebreaks = 1;
    msg_debug_step();
}

// Works without a stop too: the flag and the raised attention are in place before any wake, so the
// resumed send already sees the abort.
void msg_debug_abort(void)
{
    s_stepping = 0;
    s_abort = 1;
    update_attention();
    msg_debug_step();
}

// Does not stop by itself; it turns on stepping, and the next traced delivery enters the trace
// loop.
void msg_debug_pause(void)
{
    if (s_tracing && (systhread_ismainthread() || !scheduler_any_threads_possible()))
        s_stepping = 1;
}

long msg_debug_canstep(void)
{
    return s_stepping && g_msg_debug_intraceloop;
}

long msg_debug_canpause(void)
{
    // Looks at the calling thread's own stack, so it is true only from inside a traced message.
    return s_tracing && msg_stack_objectcount() > 0;
}

void msg_debug_setautostep(long on)
{
    s_autostep = on ? 1 : 0;
}

void msg_debug_pollautostep(void)
{
    // The signed difference copes with counter wrap. A stop at 4294967000 sets the deadline to
    // 1704; at 4294967290 the difference is -1710, not yet due, and at 1704 it is 0, so the step
    // is taken.
    if (s_autostep && g_msg_debug_intraceloop && static_cast<t_int32>(now_ms() - s_nextstep) >= 0)
        msg_debug_step();
}

long msg_debug_intraceloop(void)
{
    return g_msg_debug_intraceloop;
}

long msg_debug_abortrequested(void)
{
    return s_abort;
}

long msg_debug_stepping(void)
{
    return s_stepping;
}

void msg_debug_clearabort(void)
{
    s_abort = 0;
    update_attention();
}

void trace_enable(long on)
{
    const t_uint8 v = on ? 1 : 0;
    // Repeated calls with the same state do nothing, which keeps overdrive locks and unlocks
    // paired one to one.
    if (v == s_tracing)
        return;
    s_tracing = v;
    update_attention();
    if (v) {
        if (s_overdrive_lock)
            s_overdrive_lock(0);
    } else if (s_overdrive_unlock) {
        s_overdrive_unlock(0);
    }
    if (void* wt = gensym("#wiretap_redraw")->s_thing)   // the watchpoint badges show tracing
        reinterpret_cast<void (*)(void)>(wt)();
}

// Only stores the pair and calls neither; they need to be in place before tracing is turned on for
// the lock to be taken.
void msg_debug_setoverdrivelock(t_msg_debug_overdrivelock lock, t_msg_debug_overdrivelock unlock)
{
    s_overdrive_lock = lock;
    s_overdrive_unlock = unlock;
}

long trace_isenabled(void)
{
    return s_tracing;
}

void msg_debug_setwaithooks(t_msg_debug_waithook wait, t_msg_debug_wakehook wake)
{
    s_wait = wait;
    s_wake = wake;
}

void msg_debug_setclock(t_msg_debug_clock clock)
{
    s_clock = clock;
}

t_uint32 msg_debug_autostepinterval(void)
{
    return k_autostep_ms;
}

// The same thread test as in msg_debug_pause: off the main thread, sends are traced only when no
// scheduler thread can exist.
long msg_debug_tracinghere(void)
{
    return s_tracing && (systhread_ismainthread() || !scheduler_any_threads_possible());
}

QOR_END_C
