// The remote-object server: the singleton "qorserver", its request contexts
// ("qorservercontext") and its table of handed-out objects ("serverobject").
//
// Threads: the listener's own thread accepts every client and reads its whole
// request (the client is dropped when it has not arrived within the request
// deadline of its connect), then queues it here, on that thread; the main
// thread serves the queue in order (woken at once through the queue element),
// writes every reply and gives the connection back to the listener, which
// waits (bounded) for the client to close. Where the main loop watches
// descriptors (qorserver_setwatcher), the listener has no thread: the main
// thread accepts, reads and answers each request itself when the listener's
// handle turns readable, with no hand-over. No thread per client: the
// listener holds at most kMaxRequestClients clients at once. `pending` and
// the singleton pointer are guarded by the hand-over lock, which a
// main-thread client read also sleeps on.
//
// Sound rules: an unknown selector is answered with -1; "object_get" hands out
// only objects registered under the name; a method's object result is freed
// only when it was made for the caller (not the target, not registered, not in
// the table); freeing the server fails the queued requests and wakes every
// handler thread before the server goes.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

#include "core/object/class_methods.h"
#include "core/object/plugin_call.h"
#include "core/object/prelude.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_create.h"
#include "qor/qor_legacy.h"
#include "qor/qor_legacycalls.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_registry.h"
#include "qor/qor_sched.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_systhread.h"
#include "core/object/debug_check.h"
#include "qorremote/qorremote_internal.h"
#include "qorremote/qorserver_internal.h"
#include "qorremote/tcpconnection.h"

using namespace qor;

namespace {

// A request must arrive whole within this of its client's connect; a client
// that stays connected after its reply is closed after this.
std::atomic<long> s_read_timeout_ms{10000};
std::atomic<long> s_linger_ms{10000};

struct t_serverobject {
    t_object ob;
    t_symbol* name;        // bound to the object (made objects), or its registered name
    t_symbol* name_space;  // the namespace it was found in (null for made objects)
    t_atom_long id;
    long owned;
    t_object* object;
};

struct t_qorservercontext {
    t_object ob;
    t_object* server;
    t_object* connection;
    t_symbol* selector;
    long ac;
    t_atom* av;
    t_atom_long flags;
    long bodylength;
    char* body;
};

struct ServerState {
    std::map<t_atom_long, t_serverobject*> objects;
    std::deque<t_qorservercontext*> pending;   // under the hand-over lock
    bool closing = false;
};

struct t_qorserver {
    t_object ob;
    ServerState* st;
    t_object* listener;
    t_atom_long next_id;
    t_atom startparam;
    t_symbol* remote_url;
    t_qelem* service_qelem;
    int watched;                            // the listener's poll handle given to the watcher, or -1
    t_qorserver_watcher watcher;            // the watcher it was given to
};

t_class* s_server_class = nullptr;
t_class* s_context_class = nullptr;
t_class* s_serverobject_class = nullptr;
t_qorserver* s_server = nullptr;              // under the hand-over lock for other threads
t_qorservercontext* s_current = nullptr;     // main thread
t_qorserver_commandline s_commandline = nullptr;
t_qorserver_watcher s_watcher = nullptr;   // main thread
long s_commandline_missing = 0;
std::atomic<long> s_served{0};
t_symbol* s_handlers[6] = {};
t_symbol* s_responses[6] = {};   // each request's reply selector, "<request>_response"

std::mutex& handover_lock()
{
    static std::mutex* m = new std::mutex();
    return *m;
}

std::condition_variable& handover_signal()
{
    static std::condition_variable* c = new std::condition_variable();
    return *c;
}

// Main-thread client reads polling the wake descriptor now.
std::atomic<int> s_main_readers{0};

int wake_fd()
{
    static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

// --- the table of handed-out objects -------------------------------------------------------

t_serverobject* serverobject_make(t_symbol* name, t_symbol* ns, t_atom_long id, long owned, t_object* object)
{
    auto* e = static_cast<t_serverobject*>(object_alloc(s_serverobject_class));
    if (!e)
        return nullptr;
    e->name = name;
    e->name_space = ns;
    e->id = id;
    e->owned = owned;
    e->object = object;
    return e;
}

// An owned entry frees its object only while its name still holds it: when
// the name was rebound, the object went (or passed to another owner) meanwhile.
void serverobject_free(t_serverobject* e)
{
    if (e->owned && e->object && e->name && e->name->s_thing == e->object) {
        e->name->s_thing = nullptr;
        if (is_object(e->object))
            object_free(e->object);
    }
    e->object = nullptr;
}

// A live object registered under the name: "nobox", then "box".
t_object* find_registered(t_symbol* name, t_symbol** ns)
{
    for (t_symbol* space : {gensym("nobox"), gensym("box")}) {
        if (auto* o = static_cast<t_object*>(object_findregistered(space, name))) {
            *ns = space;
            return o;
        }
    }
    return nullptr;
}

t_object* qorserver_getobjectfromid(t_qorserver* x, t_atom_long id)
{
    auto it = x->st->objects.find(id);
    if (it == x->st->objects.end())
        return nullptr;
    t_serverobject* e = it->second;
    if (e->owned)
        return e->name && e->name->s_thing == e->object && is_object(e->object) ? e->object : nullptr;
    t_symbol* ns = nullptr;
    t_object* now = e->name_space ? static_cast<t_object*>(object_findregistered(e->name_space, e->name)) : nullptr;
    (void)ns;
    return now;
}

bool in_table(t_qorserver* x, t_object* o)
{
    for (auto& [id, e] : x->st->objects)
        if (e->object == o)
            return true;
    return false;
}

t_atom_long add_entry(t_qorserver* x, t_symbol* name, t_symbol* ns, long owned, t_object* o)
{
    const t_atom_long id = x->next_id++;
    t_serverobject* e = serverobject_make(name, ns, id, owned, o);
    if (!e)
        return 0;
    x->st->objects[id] = e;
    return id;
}

// --- replies --------------------------------------------------------------------------------

t_qorserver* server_of(t_qorservercontext* c)
{
    return reinterpret_cast<t_qorserver*>(c->server);
}

long reply(t_qorservercontext* c, const char* request, long ac, t_atom* av, long bodylength = 0,
           const char* body = nullptr)
{
    t_symbol* s = nullptr;
    for (int i = 0; i < 6 && !s; ++i)
        if (std::strcmp(s_handlers[i]->s_name, request) == 0)
            s = s_responses[i];
    if (!s)
        s = gensym((std::string(request) + "_response").c_str());
    if (qorremote_sendmessage(c->connection, s, ac, av, 0, bodylength, body) == 0)
        return 0;
    // a reply over the message limits (the writer logged why) becomes the
    // error code alone, so the client is not left without an answer; after a
    // failed write this fails too
    if (ac > 1 || bodylength > 0) {
        t_atom err;
        atom_setlong(&err, -1);
        qorremote_sendmessage(c->connection, s, 1, &err, 0, 0, nullptr);
    }
    return -1;
}

long reply_code(t_qorservercontext* c, const char* request, long err)
{
    t_atom a;
    atom_setlong(&a, err);
    return reply(c, request, 1, &a);
}

long reply_code_id(t_qorservercontext* c, const char* request, long err, t_atom_long id)
{
    t_atom a[2];
    atom_setlong(a, err);
    atom_setlong(a + 1, id);
    return reply(c, request, 2, a);
}

bool nonempty_sym(const t_atom* a)
{
    return atom_gettype(a) == A_SYM && atom_getsym(a) && atom_getsym(a)->s_name[0];
}

// --- the six handlers ---------------------------------------------------------------------------

t_errorcode ctx_object_new_typed(t_qorservercontext* c, t_symbol*, long ac, t_atom* av, t_atom*)
{
    t_qorserver* x = server_of(c);
    if (ac < 2 || !nonempty_sym(av) || !nonempty_sym(av + 1)) {
        reply_code_id(c, "object_new_typed", -1, 0);
        return -1;
    }
    t_symbol* ns = atom_getsym(av);
    t_symbol* cls = atom_getsym(av + 1);
    auto* o = static_cast<t_object*>(object_new_typed(ns, cls, ac - 2, av + 2));
    if (!o) {
        cpost("loading audio lib!\n");
        if (!gensym("dsp")->s_thing) {
            if (void* cycle = newinstance(gensym("cycle~"), 0, nullptr))
                object_free(cycle);
        }
        o = static_cast<t_object*>(object_new_typed(ns, cls, ac - 2, av + 2));
    }
    if (!o) {
        reply_code_id(c, "object_new_typed", -1, 0);
        return -1;
    }
    t_symbol* name = symbol_unique();
    name->s_thing = o;
    const t_atom_long id = add_entry(x, name, nullptr, 1, o);
    if (!id) {
        name->s_thing = nullptr;
        object_free(o);
    }
    reply_code_id(c, "object_new_typed", id ? 0 : -1, id);
    return id ? 0 : -1;
}

t_errorcode ctx_object_get(t_qorservercontext* c, t_symbol*, long ac, t_atom* av, t_atom*)
{
    t_qorserver* x = server_of(c);
    t_symbol* ns = nullptr;
    t_object* o = ac >= 1 && nonempty_sym(av) ? find_registered(atom_getsym(av), &ns) : nullptr;
    const t_atom_long id = o ? add_entry(x, atom_getsym(av), ns, 0, o) : 0;
    reply_code_id(c, "object_get", id ? 0 : -1, id);
    return id ? 0 : -1;
}

t_errorcode ctx_object_free(t_qorservercontext* c, t_symbol*, long ac, t_atom* av, t_atom*)
{
    t_qorserver* x = server_of(c);
    long err = -1;
    if (ac >= 1 && atom_gettype(av) == A_LONG) {
        auto it = x->st->objects.find(atom_getlong(av));
        if (it != x->st->objects.end()) {
            t_serverobject* e = it->second;
            x->st->objects.erase(it);
            object_free(e);
            err = 0;
        }
    }
    reply_code(c, "object_free", err);
    return err;
}

// An object result: the class name and its "serializeblob" bytes (handle);
// the object is freed when it was made for this call.
QOR_CALLS_PLUGIN void object_result(t_qorserver* x, t_object* target, t_atom* rv, t_handle* bytes)
{
    auto* o = static_cast<t_object*>(atom_getobj(rv));
    if (!o || !is_object(o)) {
        atom_setlong(rv, 0);
        return;
    }
    if (method m = zgetfn(o, gensym("serializeblob"))) {
        fn_cast<t_errorcode (*)(t_object*, t_handle*)>(m)(o, bytes);
        atom_setsym(rv, object_classname(o));
    } else {
        cpost("qorservercontext_object_method_typed: object atom but no serializeblob\n");
        atom_setlong(rv, 0);
    }
    t_symbol* ns = nullptr;
    t_symbol* name = nullptr;
    const bool made_for_caller =
        o != target && !in_table(x, o) && object_findregisteredbyptr(&ns, &name, o) != QOR_ERR_NONE;
    if (made_for_caller)
        object_free(o);
}

t_errorcode ctx_object_method_typed(t_qorservercontext* c, t_symbol*, long ac, t_atom* av, t_atom*)
{
    t_qorserver* x = server_of(c);
    t_atom rv = {};
    rv.a_type = A_NOTHING;
    long err = -1;
    t_handle bytes = nullptr;
    if (ac >= 2 && atom_gettype(av) == A_LONG && nonempty_sym(av + 1)) {
        if (t_object* o = qorserver_getobjectfromid(x, atom_getlong(av))) {
            err = object_method_typed(o, atom_getsym(av + 1), ac - 2, av + 2, &rv);
            if (atom_gettype(&rv) == A_OBJ)
                object_result(x, o, &rv, &bytes);
        }
    }
    t_atom out[2];
    atom_setlong(out, err);
    out[1] = rv;
    const long n = bytes && *bytes ? static_cast<long>(sysmem_handlesize(bytes)) : 0;
    reply(c, "object_method_typed", 2, out, n, n ? *bytes : nullptr);
    if (bytes)
        sysmem_freehandle(bytes);
    return err;
}

t_errorcode ctx_object_attr_setvalueof(t_qorservercontext* c, t_symbol*, long ac, t_atom* av, t_atom*)
{
    t_qorserver* x = server_of(c);
    long err = -1;
    if (ac >= 2 && atom_gettype(av) == A_LONG && nonempty_sym(av + 1))
        if (t_object* o = qorserver_getobjectfromid(x, atom_getlong(av)))
            err = object_attr_setvalueof(o, atom_getsym(av + 1), ac - 2, av + 2);
    reply_code(c, "object_attr_setvalueof", err);
    return err;
}

t_errorcode ctx_object_attr_getvalueof(t_qorservercontext* c, t_symbol*, long ac, t_atom* av, t_atom*)
{
    t_qorserver* x = server_of(c);
    long err = -1;
    long n = 0;
    t_atom* values = nullptr;
    if (ac >= 2 && atom_gettype(av) == A_LONG && nonempty_sym(av + 1))
        if (t_object* o = qorserver_getobjectfromid(x, atom_getlong(av)))
            err = object_attr_getvalueof(o, atom_getsym(av + 1), &n, &values);
    if (err != 0 || !values)
        n = 0;
    auto* out = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(sizeof(t_atom) * (n + 1))));
    if (out) {
        atom_setlong(out, err);
        if (n)
            std::memcpy(out + 1, values, sizeof(t_atom) * static_cast<size_t>(n));
        reply(c, "object_attr_getvalueof", n + 1, out);
        sysmem_freeptr(out);
    } else {
        reply_code(c, "object_attr_getvalueof", -1);
    }
    if (values)
        sysmem_freeptr(values);
    return err;
}

// --- request contexts ---------------------------------------------------------------------------

void context_free(t_qorservercontext* c)
{
    if (c->connection)
        object_free(c->connection);
    if (c->av)
        sysmem_freeptr(c->av);
    if (c->body)
        sysmem_freeptr(c->body);
}

using t_handler = t_errorcode (*)(t_qorservercontext*, t_symbol*, long, t_atom*, t_atom*);
const t_handler s_handler_fns[6] = {ctx_object_new_typed, ctx_object_get, ctx_object_free,
                                     ctx_object_method_typed, ctx_object_attr_setvalueof,
                                     ctx_object_attr_getvalueof};

// The handler of a request's selector, or null for an unknown one.
t_handler handler_of(t_symbol* s)
{
    for (int i = 0; i < 6; ++i)
        if (s_handlers[i] == s)
            return s_handler_fns[i];
    return nullptr;
}

// Serves one request on the main thread, gives its connection back to the
// listener (to wait for the client to close) and frees the context.
void qorservercontext_processconnection(t_qorservercontext* c)
{
    t_qorservercontext* previous = s_current;
    s_current = c;
    qorremote_cpost(1, "qorserver: serving %s, %ld atoms, flags %lld, body %ld",
                    c->selector ? c->selector->s_name : "(none)", c->ac, static_cast<long long>(c->flags),
                    c->bodylength);
    if (const t_handler h = c->selector ? handler_of(c->selector) : nullptr) {
        t_atom rv = {};
        h(c, c->selector, c->ac, c->av, &rv);
    } else {
        // unknown requests are answered, so neither side waits for ever
        reply_code(c, c->selector ? c->selector->s_name : "", -1);
    }
    s_current = previous;
    if (c->av)
        sysmem_freeptr(c->av);
    c->av = nullptr;
    c->ac = 0;
    if (c->body)
        sysmem_freeptr(c->body);
    c->body = nullptr;
    c->bodylength = 0;
    ++s_served;
    qorremote_cpost(1, "qorserver: served %s", c->selector ? c->selector->s_name : "(none)");
    tcpconnection_linger(c->connection);
    object_free(c);
}

// --- the server ---------------------------------------------------------------------------------

void serve_task(t_qorserver*)
{
    qorserver_serviceconnections(0);
}

void* qorserver_new_instance(void)
{
    auto* x = static_cast<t_qorserver*>(object_alloc(s_server_class));
    if (!x)
        return nullptr;
    x->st = new ServerState();
    x->listener = nullptr;
    x->next_id = 1;
    atom_setlong(&x->startparam, 0);
    x->remote_url = nullptr;
    x->service_qelem = qelem_new(x, as_method(serve_task));
    x->watched = -1;
    x->watcher = nullptr;
    return x;
}

long qorserver_stop(t_qorserver* x)
{
    if (!x->listener)
        return -1;
    t_object* l = x->listener;
    x->listener = nullptr;
    if (x->watched >= 0 && x->watcher)
        x->watcher(x->watched, 0);
    x->watched = -1;
    x->watcher = nullptr;
    const long r = reinterpret_cast<t_ptr_int>(object_method(l, gensym("stoplistening")));
    tcpconnection_drainclients(l, 2000);
    object_free(l);
    return r;
}

void qorserver_deferredstart(t_qorserver* x, t_symbol*, short, t_atom*)
{
    {
        std::lock_guard<std::mutex> g(handover_lock());
        if (s_server != x)
            return;   // freed meanwhile
    }
    if (!x->listener)
        return;
    t_atom a[2];
    a[0] = x->startparam;
    atom_setobj(a + 1, x);
    // a main loop that watches descriptors reads and answers requests itself:
    // no hand-over from a listening thread
    tcpconnection_setownerdriven(x->listener, s_watcher ? 1 : 0);
    object_method(x->listener, gensym("startlistening"), nullptr, reinterpret_cast<void*>(2), a);
    // without a listening thread: the main loop watches the listener's handle
    const long fd = tcpconnection_pollhandle(x->listener);
    if (fd >= 0 && s_watcher) {
        x->watched = static_cast<int>(fd);
        x->watcher = s_watcher;
        s_watcher(x->watched, 1);
    }
}

void start_listening(t_qorserver* x, const t_atom* param, t_symbol* url)
{
    qorserver_stop(x);
    x->startparam = *param;
    x->remote_url = url;
    x->listener = static_cast<t_object*>(object_new(gensym("nobox"), gensym("tcpconnection")));
    tcpconnection_setrequestmode(x->listener, s_read_timeout_ms.load(), s_linger_ms.load());
    defer_low(x, as_method(qorserver_deferredstart), nullptr, 0, nullptr);
}

long qorserver_start(t_qorserver* x, t_symbol*, long ac, t_atom* av)
{
    t_atom param;
    if (ac >= 1 && av && atom_gettype(av) == A_LONG) {
        param = *av;
        const std::string url = "qorremote://127.0.0.1:" + std::to_string(atom_getlong(av) + 1);
        start_listening(x, &param, gensym(url.c_str()));
    } else {
        atom_setsym(&param, gensym("xov64_619"));
        start_listening(x, &param, gensym("xov64_619_LS"));
    }
    return -1;
}

// A client's request, read whole by the listener (or from any connection
// that holds one): queued for the main thread. Does not wait; the context owns
// the connection from here on.
long qorserver_handleconnection(t_qorserver* x, t_object* connection)
{
    t_symbol* sel = nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    t_atom_long flags = 0;
    long bodylength = 0;
    char* body = nullptr;
    if (qorremote_readmessage(connection, &sel, &ac, &av, &flags, &bodylength, &body) != 0) {
        qorremote_cpost(1, "qorserver: a request that does not read is closed");
        object_free(connection);
        return -1;
    }
    auto* c = static_cast<t_qorservercontext*>(object_alloc(s_context_class));
    if (!c) {
        if (av)
            sysmem_freeptr(av);
        if (body)
            sysmem_freeptr(body);
        object_free(connection);
        return -1;
    }
    c->server = &x->ob;
    c->connection = connection;
    c->selector = sel;
    c->ac = ac;
    c->av = av;
    c->flags = flags;
    c->bodylength = bodylength;
    c->body = body;
    tcpconnection_leavelistener(connection);
    {
        std::lock_guard<std::mutex> g(handover_lock());
        if (s_server != x || x->st->closing) {
            object_free(c);   // and its connection: closed without an answer
            return -1;
        }
        x->st->pending.push_back(c);
    }
    // from here on the context is the main thread's (it may be served and
    // freed already). The wakes come after the lock is released, so the main
    // thread they wake does not wait for it; the queue element and the
    // condition stay valid, as the server is freed only after the listening
    // thread (this one) has ended. On the main thread (a listener without a
    // thread) whoever ran the round serves the queue next, but for a request
    // that waits until a main-thread call returns: only that one needs the tick.
    qorremote_cpost(1, "qorserver: queued %s", sel ? sel->s_name : "(none)");
    if (systhread_ismainthread()) {
        if (flags & 1)
            qelem_set(x->service_qelem);
        return 0;
    }
    qelem_set(x->service_qelem);
    handover_signal().notify_all();
    if (s_main_readers.load() > 0 && wake_fd() >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t w = ::write(wake_fd(), &one, sizeof one);
    }
    return 0;
}

void quit_task(void*)
{
    qorserver_stopcommand();
}

void qorserver_free(t_qorserver* x)
{
    std::deque<t_qorservercontext*> failed;
    {
        std::lock_guard<std::mutex> g(handover_lock());
        if (s_server == x)
            s_server = nullptr;
        x->st->closing = true;
        failed.swap(x->st->pending);
    }
    for (t_qorservercontext* c : failed)
        object_free(c);   // closed without an answer
    qorserver_stop(x);
    quittask_remove(as_method(quit_task));
    if (x->service_qelem)
        qelem_free(x->service_qelem);
    // the table's records go; objects made for a peer stay alive
    for (auto& [id, e] : x->st->objects) {
        e->owned = 0;
        object_free(e);
    }
    delete x->st;
    x->st = nullptr;
}

}  // namespace

int qorserver_wakehandle()
{
    return wake_fd();
}

void qorserver_wakewatch(long on)
{
    s_main_readers += on ? 1 : -1;
}

void qorserver_drainwake()
{
    uint64_t v = 0;
    [[maybe_unused]] const ssize_t r = ::read(wake_fd(), &v, sizeof v);
}

std::mutex& qorserver_handoverlock()
{
    return handover_lock();
}

std::condition_variable& qorserver_handoversignal()
{
    return handover_signal();
}

long qorserver_servablepending_locked()
{
    if (!s_server)
        return 0;
    long n = 0;
    for (t_qorservercontext* c : s_server->st->pending)
        if (!(c->flags & 1))
            ++n;
    return n;
}

void qorserver_setremoteurl(t_symbol* url)
{
    if (s_server)
        s_server->remote_url = url;
}

void qorserver_setreadtimeout(long ms, long lingerMs)
{
    s_read_timeout_ms.store(ms > 0 ? ms : 10000);
    s_linger_ms.store(lingerMs > 0 ? lingerMs : 10000);
    if (s_server && s_server->listener)
        tcpconnection_setrequestmode(s_server->listener, s_read_timeout_ms.load(), s_linger_ms.load());
}

t_symbol* qorserver_entryname(t_atom_long id)
{
    if (!s_server)
        return nullptr;
    auto it = s_server->st->objects.find(id);
    return it == s_server->st->objects.end() ? nullptr : it->second->name;
}

t_object* qorserver_startwith(const t_atom* listen, t_symbol* peerurl)
{
    auto* x = reinterpret_cast<t_qorserver*>(qorserver_new());
    if (x && listen)
        start_listening(x, listen, peerurl);
    return &x->ob;
}

void qorserver_setwatcher(t_qorserver_watcher watcher)
{
    s_watcher = watcher;
}

long qorserver_pollhandle()
{
    return s_server && s_server->listener && s_server->watched >= 0 ? s_server->watched : -1;
}

void qorserver_pollrequests(long serve)
{
    if (!s_server || !s_server->listener)
        return;
    tcpconnection_pollrequests(s_server->listener);
    if (serve)
        qorserver_serviceconnections(0);
}

QOR_BEGIN_C

void qorserver_initclass(void)
{
    if (s_server_class)
        return;
    t_class* c = class_new("qorserver", as_method(qorserver_new_instance), as_method(qorserver_free),
                           sizeof(t_qorserver), nullptr, 0);
    add_private_methods(c, {
        {"start", as_method(qorserver_start)},
        {"stop", as_method(qorserver_stop)},
        {"handleconnection", as_method(qorserver_handleconnection)},
    });
    class_addattr(c, attr_offset_new("startparam", gensym("atom"), 0, nullptr, nullptr,
                                     static_cast<long>(offsetof(t_qorserver, startparam))));
    class_register(gensym("nobox"), c);

    t_class* cc = class_new("qorservercontext", nullptr, as_method(context_free), sizeof(t_qorservercontext),
                            nullptr, 0);
    const char* names[6] = {"object_new_typed", "object_get", "object_free", "object_method_typed",
                            "object_attr_setvalueof", "object_attr_getvalueof"};
    for (int i = 0; i < 6; ++i) {
        class_addmethod(cc, as_method(s_handler_fns[i]), names[i], A_GIMMEBACK, 0);
        s_handlers[i] = gensym(names[i]);
        s_responses[i] = gensym((std::string(names[i]) + "_response").c_str());
    }
    class_register(gensym("nobox"), cc);

    t_class* sc = class_new("serverobject", nullptr, as_method(serverobject_free), sizeof(t_serverobject), nullptr, 0);
    class_register(gensym("nobox"), sc);
    s_context_class = cc;
    s_serverobject_class = sc;
    s_server_class = c;
}

t_object* qorserver_new(void)
{
    qorremote_init();
    QOR_ASSERT_MAIN_THREAD();
    if (s_server)
        return &s_server->ob;
    auto* x = static_cast<t_qorserver*>(qorserver_new_instance());
    if (!x)
        return nullptr;
    {
        std::lock_guard<std::mutex> g(handover_lock());
        s_server = x;
    }
    gensym("s_qorserver_instance")->s_thing = x;
    quittask_install(as_method(quit_task), nullptr);
    return &x->ob;
}

t_object* qorserver_getinstance(void)
{
    return s_server ? &s_server->ob : nullptr;
}

t_object* qorserver_getlistener(void)
{
    return s_server ? s_server->listener : nullptr;
}

long qorserver_servedcount(void)
{
    return s_served.load();
}

void qorserver_startcommand(long ac, t_atom* av)
{
    if (s_server)
        return;   // a server that exists is left as it is
    auto* x = reinterpret_cast<t_qorserver*>(qorserver_new());
    if (x)
        qorserver_start(x, nullptr, ac > 0 ? 1 : 0, av);
}

void qorserver_stopcommand(void)
{
    t_qorserver* x = s_server;
    if (!x)
        return;
    if (gensym("s_qorserver_instance")->s_thing == x)
        gensym("s_qorserver_instance")->s_thing = nullptr;
    object_free(x);
}

void qorserver_setcommandlinesource(t_qorserver_commandline source)
{
    s_commandline = source;
}

void qorserver_serviceconnections(long skipdeferred)
{
    for (;;) {
        t_qorservercontext* c = nullptr;
        {
            std::lock_guard<std::mutex> g(handover_lock());
            if (!s_server)
                return;
            auto& q = s_server->st->pending;
            for (auto it = q.begin(); it != q.end(); ++it) {
                if (skipdeferred && ((*it)->flags & 1))
                    continue;
                c = *it;
                q.erase(it);
                break;
            }
        }
        if (!c)
            return;
        qorservercontext_processconnection(c);
    }
}

long qorserver_connectionspending(void)
{
    std::lock_guard<std::mutex> g(handover_lock());
    return s_server ? static_cast<long>(s_server->st->pending.size()) : 0;
}

long qorserver_readmessage_lock(void)
{
    if (!s_server)
        return -1;
    handover_lock().lock();
    return 0;
}

long qorserver_readmessage_unlock(void)
{
    if (!s_server)
        return -1;
    handover_lock().unlock();
    return 0;
}

long qorserver_readmessage_wait(void)
{
    if (!s_server)
        return -1;
    // the caller holds the lock (qorserver_readmessage_lock)
    std::unique_lock<std::mutex> g(handover_lock(), std::adopt_lock);
    handover_signal().wait_for(g, std::chrono::milliseconds(100));
    g.release();
    return 0;
}

long qorserver_readmessage_signal(void)
{
    if (!s_server)
        return -1;
    handover_signal().notify_all();
    return 0;
}

t_errorcode qorserver_getcontent(long* bodylength, char** body)
{
    if (!bodylength || !body)
        return -1;
    *bodylength = 0;
    *body = nullptr;
    if (!s_current)
        return -1;
    *bodylength = s_current->bodylength;
    *body = s_current->body;
    return 0;
}

// "startqorserver" with one atom, through the qor object when there is one.
static void start_through_qor(t_atom* a)
{
    t_object* qor = static_cast<t_object*>(gensym("qor")->s_thing);
    if (qor)
        object_method_typed(qor, gensym("startqorserver"), 1, a, nullptr);
    else
        qorserver_startcommand(1, a);
}

void qorserver_setcommandlinemissing(long missing)
{
    s_commandline_missing = missing ? 1 : 0;
}

t_symbol* qorserver_getremoteurl(void)
{
    if (s_server)
        return s_server->remote_url;
    const char* line = s_commandline ? s_commandline() : nullptr;
    if (!line) {
        // no command line kept: where the application cannot keep one, the
        // server starts on the default local socket
        if (!s_commandline_missing)
            return nullptr;
        t_atom name;
        atom_setsym(&name, gensym("xov64_619"));
        start_through_qor(&name);
        return s_server ? s_server->remote_url : nullptr;
    }
    const char* sms = std::strstr(line, "/sms ");
    if (!sms)
        return nullptr;
    long n = 0;
    t_atom* av = nullptr;
    if (atom_setparse(&n, &av, sms + 5) == 0 && n > 0)
        start_through_qor(av);
    if (av)
        sysmem_freeptr(av);
    return s_server ? s_server->remote_url : nullptr;
}

QOR_END_C
