// The remote-object protocol and its client (see qorremote_internal.h and
// qor/qor_remote.h): the message writer and reader, the trace switched by the
// qor object's "debugipc", the class "remoteobject" and the ten client calls.
//
// A message: "remote ", ["flags N "], ["content-length N "], "message SEL",
// [" ARGS" NUL], CR LF, [BODY CR LF]. Bodies longer than kMaxBodyBytes, lines
// longer than kMaxLineBytes and a negative or unreadable length are refused
// (-1), and a body cut short is -1; every body handed out is NUL-ended.
//
// Threads: any. A read made on the main thread runs on a second thread while
// the main thread serves queued requests of this process's server, sleeping
// on the server's hand-over condition while there is nothing to serve.
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/time.h>
#include <thread>

#include "core/object/class_methods.h"
#include "core/object/objectlayer.h"
#include "core/object/prelude.h"
#include "core/app/qorobject.h"
#include "core/files/path_internal.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_create.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_systhread.h"
#include "qorremote/qorremote_internal.h"
#include "qorremote/qorserver_internal.h"
#include "qorremote/tcpconnection.h"

using namespace qor;

// Plug-ins read handles (qor/qor_remote.h).
static_assert(offsetof(t_remoteobject, url) == sizeof(t_object));
static_assert(offsetof(t_remoteobject, remote_id) == sizeof(t_object) + sizeof(void*));
static_assert(sizeof(t_remoteobject) == sizeof(t_object) + 16);

namespace {

std::atomic<long> s_debug{0};
t_class* s_remoteobject_class = nullptr;

struct Syms {
    t_symbol* write;
    t_symbol* read;
    t_symbol* readline;
    t_symbol* connect;
    t_symbol* deserializeblob;
    t_symbol* nobox;
    t_symbol* empty;
    t_symbol* tcpconnection;
    t_symbol* requests[6];
    t_symbol* responses[6];   // each request's reply selector, "<request>_response"
};
Syms S = {};

// The reply selector of a request.
bool is_response(t_symbol* request, t_symbol* reply)
{
    for (int i = 0; i < 6; ++i)
        if (S.requests[i] == request)
            return S.responses[i] == reply;
    return std::string(request->s_name) + "_response" == reply->s_name;
}

long conn_write(t_object* c, const char* bytes, long n)
{
    return reinterpret_cast<t_ptr_int>(object_method(c, S.write, bytes, reinterpret_cast<void*>(n)));
}

long conn_read(t_object* c, char* bytes, long n)
{
    return reinterpret_cast<t_ptr_int>(object_method(c, S.read, bytes, reinterpret_cast<void*>(n)));
}

long conn_readline(t_object* c, char** line, long* n)
{
    return reinterpret_cast<t_ptr_int>(object_method(c, S.readline, line, n));
}

// Reads a decimal number at p (optional sign): true with *end behind it.
bool read_number(const char* p, long long* value, const char** end)
{
    errno = 0;
    char* e = nullptr;
    const long long v = std::strtoll(p, &e, 10);
    if (e == p || errno == ERANGE)
        return false;
    *value = v;
    *end = e;
    return true;
}

// The fields of a header line in front of "message ": the flags and the
// announced body length (0 without one). -1 for a line without "remote " or a
// length that is negative, unreadable or over kMaxBodyBytes (its body is then
// not read); *bad when flags are given but do not read as a number. *rest
// points behind the fields.
long parse_fields(const char* line, t_atom_long* flags, long long* announced, const char** rest, bool* bad)
{
    *flags = 0;
    *announced = 0;
    *bad = false;
    const char* p = std::strstr(line, "remote ");
    if (!p)
        return -1;
    p += 7;
    if (std::strncmp(p, "flags ", 6) == 0) {
        long long f = 0;
        const char* e = nullptr;
        if (read_number(p + 6, &f, &e)) {
            *flags = static_cast<t_atom_long>(f);
            p = e;
        } else {
            p += 6;
            *bad = true;
        }
        if (const char* sp = std::strchr(p, ' '))
            p = sp + 1;
    }
    if (std::strncmp(p, "content-length ", 15) == 0) {
        const char* e = nullptr;
        if (!read_number(p + 15, announced, &e) || *announced < 0 || *announced > qor::remote::kMaxBodyBytes)
            return -1;
        p = e;
    }
    *rest = p;
    return 0;
}

void free_outputs(long* ac, t_atom** av, long* bodylength, char** body)
{
    if (av && *av) {
        sysmem_freeptr(*av);
        *av = nullptr;
    }
    if (ac)
        *ac = 0;
    if (body && *body) {
        sysmem_freeptr(*body);
        *body = nullptr;
    }
    if (bodylength)
        *bodylength = 0;
}

// --- the main-thread read --------------------------------------------------------------------

struct ClientRead {
    t_object* connection;
    t_symbol** selector;
    long* ac;
    t_atom** av;
    t_atom_long* flags;
    long* bodylength;
    char** body;
    long result = -1;
    bool done = false;   // under the hand-over lock
};

// On a socket: the main thread gathers the reply's bytes as they come,
// without blocking, and serves the server's queue whenever a request is
// queued (the server's wake descriptor) or, for a listener without a thread,
// reads the requests itself; then it reads the reply it holds.
long gather_on_main_thread(ClientRead& r, int fd)
{
    const int wake = qorserver_wakehandle();
    size_t scan = 0;
    qorserver_wakewatch(1);
    for (;;) {
        // a message already here whole (a request the listener read) is read
        // at once: the queue is not served from within its hand-over
        if (tcpconnection_bufferedmessage(r.connection, &scan) != 0)
            break;   // whole, or never a message: the reader says which
        qorserver_serviceconnections(1);
        // a listener without a thread is this thread's to run meanwhile
        const int requests = static_cast<int>(qorserver_pollhandle());
        pollfd p[3] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}, {requests, POLLIN, 0}};
        const int n = ::poll(p, 3, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        if (wake >= 0 && (p[1].revents & POLLIN))
            qorserver_drainwake();
        if (requests >= 0 && (p[2].revents & POLLIN))
            qorserver_pollrequests(0);   // served at the top of the loop
        if (p[0].revents) {
            const long got = tcpconnection_readavailable(r.connection);
            if (got == 0 || got == -1)
                break;   // the reply ends here; the reader finds it short
        }
    }
    qorserver_wakewatch(0);
    return qorremote_doreadmessage(r.connection, r.selector, r.ac, r.av, r.flags, r.bodylength, r.body);
}

long read_on_main_thread(ClientRead& r)
{
    std::mutex& lock = qorserver_handoverlock();
    std::condition_variable& signal = qorserver_handoversignal();
    if (!qorserver_getinstance())   // nothing to serve meanwhile: read here
        return qorremote_doreadmessage(r.connection, r.selector, r.ac, r.av, r.flags, r.bodylength, r.body);
    if (const long fd = tcpconnection_handle(r.connection); fd >= 0)
        return gather_on_main_thread(r, static_cast<int>(fd));
    // any other stream: read on a second thread while this one serves
    const bool started = qorremote_runonworker([&r, &lock, &signal] {
        const long result =
            qorremote_doreadmessage(r.connection, r.selector, r.ac, r.av, r.flags, r.bodylength, r.body);
        std::lock_guard<std::mutex> g(lock);
        r.result = result;
        r.done = true;
        signal.notify_all();
    });
    if (!started)
        return -1;
    for (;;) {
        qorserver_serviceconnections(1);
        std::unique_lock<std::mutex> g(lock);
        if (r.done)
            break;
        // sleep while nothing can be served; a new request or the reply wakes us
        signal.wait(g, [&r] { return r.done || qorserver_servablepending_locked() > 0; });
        if (r.done)
            break;
    }
    return r.result;
}

// --- the client --------------------------------------------------------------------------------

t_object* create_connection(t_symbol* url)
{
    auto* c = static_cast<t_object*>(object_new(S.nobox, S.tcpconnection));
    if (!c)
        return nullptr;
    if (reinterpret_cast<t_ptr_int>(object_method(c, S.connect, url)) != 0) {
        object_free(c);
        return nullptr;
    }
    return c;
}

struct Reply {
    t_symbol* selector = nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    t_atom_long flags = 0;
    long bodylength = 0;
    char* body = nullptr;
    ~Reply() { free_outputs(&ac, &av, &bodylength, &body); }
};

// One exchange: connect, send the request (the two leading atoms, then the
// caller's), read the reply. The reply's error code (first atom), or -1 when
// anything failed or the reply is not the expected one.
long exchange(t_symbol* url, t_symbol* request, const t_atom* lead, long nlead, long ac, const t_atom* av,
              t_atom_long flags, long bodylength, const char* body, long minatoms, Reply& reply)
{
    if (ac < 0 || (ac > 0 && !av) || bodylength < 0 || (bodylength > 0 && !body))
        return -1;
    t_object* c = create_connection(url);
    if (!c)
        return -1;
    const long n = nlead + ac;
    t_atom* atoms = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(sizeof(t_atom) * (n ? n : 1))));
    long sent = -1;
    if (atoms) {
        for (long i = 0; i < nlead; ++i)
            atoms[i] = lead[i];
        for (long i = 0; i < ac; ++i)
            atoms[nlead + i] = av[i];
        sent = qorremote_sendmessage(c, request, n, atoms, flags, bodylength, body);
        sysmem_freeptr(atoms);
    }
    long read = -1;
    if (sent == 0)
        read = qorremote_readmessage(c, &reply.selector, &reply.ac, &reply.av, &reply.flags, &reply.bodylength,
                                     &reply.body);
    object_free(c);
    if (read != 0 || reply.ac < minatoms || !reply.selector)
        return -1;
    if (!is_response(request, reply.selector))
        return -1;
    return static_cast<long>(atom_getlong(reply.av));
}

t_remoteobject* remoteobject_make(const char* url)
{
    qorremote_init();
    auto* x = static_cast<t_remoteobject*>(object_alloc(s_remoteobject_class));
    if (!x)
        return nullptr;
    x->url = gensym(url ? url : "");
    x->remote_id = 0;
    return x;
}

void* remoteobject_new(t_symbol*, long ac, t_atom* av)
{
    return remoteobject_make(ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av)->s_name : "");
}

void remoteobject_free(t_remoteobject* x)
{
    if (!x->remote_id)
        return;
    t_atom id;
    atom_setlong(&id, x->remote_id);
    Reply reply;
    exchange(x->url, gensym("object_free"), &id, 1, 0, nullptr, 0, 0, nullptr, 1, reply);
    x->remote_id = 0;
}

t_remoteobject* make_handle(const char* url, t_symbol* request, const t_atom* lead, long nlead, long ac,
                            const t_atom* av, t_atom_long flags, long bodylength, const char* body)
{
    if (!url)
        return nullptr;
    t_remoteobject* x = remoteobject_make(url);
    if (!x)
        return nullptr;
    Reply reply;
    const long err = exchange(x->url, request, lead, nlead, ac, av, flags, bodylength, body, 2, reply);
    const t_atom_long id = err == 0 ? atom_getlong(reply.av + 1) : 0;
    if (err != 0 || id <= 0) {
        object_free(x);
        return nullptr;
    }
    x->remote_id = id;
    return x;
}

bool usable(t_remoteobject* x)
{
    return x && is_object(x) && object_classname(x) == gensym("remoteobject") && x->remote_id > 0;
}

// The result of "object_method_typed": with a body, an object of the class the
// reply names, given the body through "deserializeblob"; else a copy of the atom.
t_errorcode method_result(long err, Reply& reply, t_atom* rv)
{
    if (!rv || reply.ac < 2)
        return err;
    if (reply.body) {
        t_symbol* cls = atom_gettype(reply.av + 1) == A_SYM ? atom_getsym(reply.av + 1) : nullptr;
        if (!cls || cls == S.empty)
            return err;
        // only a class that can take the bytes is made: a peer's reply may
        // name any class
        t_class* k = class_findbyname(S.nobox, cls);
        if (!k || !class_fastmess(k, S.deserializeblob)) {
            qorremote_cpost(1, "remote_object_method_typed: class %s has no deserializeblob", cls->s_name);
            return -1;
        }
        // no arguments: zero words, whatever the constructor's prototype
        t_object* o = static_cast<t_object*>(object_new(S.nobox, cls, 0L, nullptr, nullptr));
        if (!o)
            return err;
        const long r = reinterpret_cast<t_ptr_int>(
            object_method(o, S.deserializeblob, reinterpret_cast<void*>(reply.bodylength), reply.body));
        if (r != 0) {
            object_free(o);
            return r;
        }
        atom_setobj(rv, o);
        return err;
    }
    *rv = reply.av[1];
    return err;
}

}  // namespace

QOR_BEGIN_C

// --- trace -----------------------------------------------------------------------------------

void qorremote_setdebug(long on)
{
    s_debug.store(on ? 1 : 0);
}

long qorremote_getdebug(void)
{
    return s_debug.load();
}

void qorremote_cpost(long indent, const char* fmt, ...)
{
    if (!s_debug.load() || !fmt)
        return;
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    timeval now = {};
    ::gettimeofday(&now, nullptr);
    std::string pad(static_cast<size_t>(indent > 0 && indent < 32 ? indent * 2 : 0), ' ');
    cpost("QOR (%d.%6d): %s%s\n", static_cast<int>(now.tv_sec), static_cast<int>(now.tv_usec), pad.c_str(), text);
}

// --- start-up ----------------------------------------------------------------------------------

void qorremote_initsyms(void)
{
    if (S.write)
        return;
    S.write = gensym("write");
    S.read = gensym("read");
    S.readline = gensym("readline");
    S.connect = gensym("connect");
    S.deserializeblob = gensym("deserializeblob");
    S.nobox = gensym("nobox");
    S.empty = gensym("");
    S.tcpconnection = gensym("tcpconnection");
    int i = 0;
    for (const char* name : {"object_new_typed", "object_get", "object_free", "object_method_typed",
                             "object_attr_setvalueof", "object_attr_getvalueof"}) {
        S.requests[i] = gensym(name);
        S.responses[i] = gensym((std::string(name) + "_response").c_str());
        ++i;
    }
}

void remoteobject_initclass(void)
{
    if (s_remoteobject_class)
        return;
    t_class* c = class_new("remoteobject", as_method(remoteobject_new), as_method(remoteobject_free),
                           sizeof(t_remoteobject), nullptr, A_GIMME, 0);
    class_register(gensym("nobox"), c);
    s_remoteobject_class = c;
}

void qorremote_init(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        qorremote_initsyms();
        qorserver_initclass();
        remoteobject_initclass();
        tcpconnection_initclass();
        namedpipeconnection_initclass();
    });
}

// --- writing -----------------------------------------------------------------------------------

long qorremote_argtext(long ac, t_atom* av, long* size, char** text)
{
    *size = 0;
    *text = nullptr;
    if (ac <= 0 || !av)
        return 0;
    return atom_gettext(ac, av, size, text, ATOM_GETTEXT_QUOTE_SYMBOLS) == 0 ? 0 : -1;
}

long qorremote_sendmessage(t_object* connection, t_symbol* selector, long ac, t_atom* av, t_atom_long flags,
                           long bodylength, const char* body)
{
    if (!connection || !selector)
        return -1;
    qorremote_initsyms();
    const bool hasBody = body && bodylength > 0;
    // what the reader on the other side refuses is not sent: it would only
    // fail there, without a word
    if (ac > qor::remote::kMaxMessageAtoms) {
        cpost("qorremote_sendmessage: %s not sent: %ld atoms, more than the %ld a message may carry\n",
              selector->s_name, ac, qor::remote::kMaxMessageAtoms);
        return -1;
    }
    if (hasBody && bodylength > qor::remote::kMaxBodyBytes) {
        cpost("qorremote_sendmessage: %s not sent: a body of %ld bytes, more than the %ld a message may carry\n",
              selector->s_name, bodylength, qor::remote::kMaxBodyBytes);
        return -1;
    }
    std::string msg = "remote ";
    if (flags != 0)
        msg += "flags " + std::to_string(flags) + " ";
    if (hasBody)
        msg += "content-length " + std::to_string(bodylength) + " ";
    msg += "message ";
    msg += selector->s_name;
    long textsize = 0;
    char* text = nullptr;
    if (qorremote_argtext(ac, av, &textsize, &text) != 0)
        return -1;
    const size_t textlen = text ? std::strlen(text) : 0;
    if (textlen)
        msg += ' ';
    if (msg.size() >= 2048) {   // the header stays under 2048 characters
        if (text)
            sysmem_freeptr(text);
        return -1;
    }
    // the line as read is the header and the text with its NUL (CR LF dropped)
    if (static_cast<long>(msg.size() + (textlen ? textlen + 1 : 0)) > qor::remote::kMaxLineBytes) {
        cpost("qorremote_sendmessage: %s not sent: a line of %ld bytes, longer than the %ld a message may have\n",
              selector->s_name, static_cast<long>(msg.size() + textlen + 1), qor::remote::kMaxLineBytes);
        if (text)
            sysmem_freeptr(text);
        return -1;
    }
    if (textlen)
        msg.append(text, textlen + 1);   // with its NUL
    if (text)
        sysmem_freeptr(text);
    msg += "\r\n";
    // the header, the text and a small body go out in one write; the bytes are
    // those of the separate writes
    long written = 0;
    if (hasBody && bodylength > 65536) {
        written = conn_write(connection, msg.data(), static_cast<long>(msg.size())) == static_cast<long>(msg.size())
                      && conn_write(connection, body, bodylength) == bodylength
                      && conn_write(connection, "\r\n", 2) == 2
                      ? 1 : -1;
    } else {
        if (hasBody) {
            msg.append(body, static_cast<size_t>(bodylength));
            msg += "\r\n";
        }
        written = conn_write(connection, msg.data(), static_cast<long>(msg.size())) == static_cast<long>(msg.size()) ? 1 : -1;
    }
    qorremote_cpost(1, "qorremote_sendmessage: %s flags %lld, %ld atoms, body %ld: %s", selector->s_name,
                    static_cast<long long>(flags), ac, hasBody ? bodylength : 0L, written > 0 ? "sent" : "failed");
    return written > 0 ? 0 : -1;
}

// --- reading -----------------------------------------------------------------------------------

QOR_END_C

long qorremote_messagehead(const char* bytes, size_t size, size_t* scan, qor::remote::MessageHead* head)
{
    size_t start = scan ? *scan : 0;
    std::string local;
    std::string& line = head ? head->line : local;
    while (start < size) {
        const void* lf = std::memchr(bytes + start, '\n', size - start);
        if (!lf)
            // the line so far, its CR bytes included, is a bound of the line read
            return size - start > static_cast<size_t>(qor::remote::kMaxLineBytes) + 2 * 4096 ? -1 : 0;
        const size_t end = static_cast<size_t>(static_cast<const char*>(lf) - bytes);
        line.clear();
        if (!std::memchr(bytes + start, '\r', end - start)) {
            line.assign(bytes + start, end - start);
        } else {
            for (size_t i = start; i < end; ++i)
                if (bytes[i] != '\r')
                    line += bytes[i];
        }
        if (line.size() > static_cast<size_t>(qor::remote::kMaxLineBytes))
            return -1;
        if (line.empty() || line[0] == 0) {   // the reader drops empty lines
            start = end + 1;
            if (scan)
                *scan = start;
            continue;
        }
        t_atom_long flags = 0;
        long long announced = 0;
        const char* rest = nullptr;
        bool bad = false;
        if (parse_fields(line.c_str(), &flags, &announced, &rest, &bad) != 0)
            return -1;
        const size_t whole = end + 1 + static_cast<size_t>(announced);
        if (size < whole)
            return 0;
        if (head) {
            head->flags = flags;
            head->announced = announced;
            head->rest = static_cast<size_t>(rest - line.c_str());
            head->bad = bad;
            head->start = start;
            head->next = end + 1;
        }
        return static_cast<long>(whole);
    }
    return 0;
}

QOR_BEGIN_C

long qorremote_messagelength(const char* bytes, size_t size, size_t* scan)
{
    return qorremote_messagehead(bytes, size, scan, nullptr);
}

long qorremote_doreadmessage(t_object* connection, t_symbol** selector, long* ac, t_atom** av, t_atom_long* flags,
                             long* bodylength, char** body)
{
    if (selector)
        *selector = nullptr;
    if (ac)
        *ac = 0;
    if (av)
        *av = nullptr;
    if (flags)
        *flags = 0;
    if (bodylength)
        *bodylength = 0;
    if (body)
        *body = nullptr;
    if (!connection)
        return -1;
    qorremote_initsyms();
    char* line = nullptr;
    long long announced = 0;
    t_atom_long f = 0;
    bool bad = false;
    const char* p = nullptr;
    // a message found whole in the connection's buffer comes with its header
    // line parsed already
    qor::remote::MessageHead head;
    if (tcpconnection_takemessagehead(connection, &head)) {
        f = static_cast<t_atom_long>(head.flags);
        announced = head.announced;
        bad = head.bad;
        p = head.line.c_str() + head.rest;
    } else {
        long length = 0;
        for (;;) {
            line = nullptr;
            length = 0;
            const long r = conn_readline(connection, &line, &length);
            if (r != 0) {
                if (line)
                    sysmem_freeptr(line);
                return r < 0 ? r : -1;
            }
            if (line && line[0])
                break;
            if (line)
                sysmem_freeptr(line);
        }
        if (parse_fields(line, &f, &announced, &p, &bad) != 0) {
            sysmem_freeptr(line);
            qorremote_cpost(1, "qorremote_readmessage: not a message, or its content-length refused");
            return -1;
        }
    }
    long result = 0;
    if (flags)
        *flags = f;
    if (bad)
        result = -1;
    const char* m = std::strstr(p, "message ");
    if (!m) {
        result = -1;
    } else {
        m += 8;
        const char* sp = std::strchr(m, ' ');
        const size_t sellen = std::min<size_t>(sp ? static_cast<size_t>(sp - m) : std::strlen(m), 2047);
        const std::string sel(m, sellen);
        if (selector)
            *selector = gensym(sel.c_str());
        if (sp && ac && av) {
            long n = 0;
            t_atom* atoms = nullptr;
            if (atom_setparse(&n, &atoms, sp + 1) == 0) {
                *ac = n;
                *av = atoms;
            } else if (atoms) {
                sysmem_freeptr(atoms);
            }
        }
    }
    if (line)
        sysmem_freeptr(line);
    if (announced > 0) {
        char* block = sysmem_newptr(static_cast<t_ptr_int>(announced + 1));
        if (!block) {
            free_outputs(ac, av, bodylength, body);
            return -1;
        }
        if (conn_read(connection, block, static_cast<long>(announced)) != announced) {
            sysmem_freeptr(block);   // a body cut short is no body
            free_outputs(ac, av, bodylength, body);
            if (selector)
                *selector = nullptr;
            return -1;
        }
        block[announced] = 0;
        if (body && bodylength) {
            *body = block;
            *bodylength = static_cast<long>(announced);
        } else {
            sysmem_freeptr(block);
        }
    }
    if (result != 0) {
        free_outputs(ac, av, bodylength, body);
        if (selector)
            *selector = nullptr;
    }
    return result;
}

long qorremote_readmessage(t_object* connection, t_symbol** selector, long* ac, t_atom** av, t_atom_long* flags,
                           long* bodylength, char** body)
{
    const bool main = systhread_ismainthread() != 0;
    qorremote_cpost(1, "qorremote_readmessage: reading on the %s thread", main ? "main" : "other");
    long result;
    t_symbol* sel = nullptr;
    long n = 0;
    t_atom_long f = 0;
    long blen = 0;
    // a message held whole is read at once, on any thread
    if (main && !tcpconnection_hasmessagehead(connection)) {
        ClientRead r{connection, &sel, ac ? ac : &n, av, &f, &blen, body};
        result = read_on_main_thread(r);
    } else {
        result = qorremote_doreadmessage(connection, &sel, ac ? ac : &n, av, &f, &blen, body);
    }
    if (selector)
        *selector = sel;
    if (flags)
        *flags = f;
    if (bodylength)
        *bodylength = blen;
    qorremote_cpost(1, "qorremote_readmessage: result %ld, %s, %ld atoms, flags %lld, body %ld", result,
                    sel ? sel->s_name : "(none)", ac ? *ac : n, static_cast<long long>(f), blen);
    return result;
}

// --- the client calls ------------------------------------------------------------------------

t_remoteobject* remote_object_new_typed_flags(const char* url, t_symbol* name_space, t_symbol* classname, long ac,
                                              t_atom* av, t_atom_long flags, long bodylength, const char* body)
{
    qorremote_init();
    if (!name_space || !classname)
        return nullptr;
    t_atom lead[2];
    atom_setsym(lead, name_space);
    atom_setsym(lead + 1, classname);
    return make_handle(url, gensym("object_new_typed"), lead, 2, ac, av, flags, bodylength, body);
}

t_remoteobject* remote_object_new_typed(const char* url, t_symbol* name_space, t_symbol* classname, long ac,
                                        t_atom* av, long bodylength, const char* body)
{
    return remote_object_new_typed_flags(url, name_space, classname, ac, av, 0, bodylength, body);
}

t_remoteobject* remote_object_get_flags(const char* url, t_symbol* name, t_atom_long flags, long bodylength,
                                        const char* body)
{
    qorremote_init();
    if (!name)
        return nullptr;
    t_atom lead;
    atom_setsym(&lead, name);
    return make_handle(url, gensym("object_get"), &lead, 1, 0, nullptr, flags, bodylength, body);
}

t_remoteobject* remote_object_get(const char* url, t_symbol* name, long bodylength, const char* body)
{
    return remote_object_get_flags(url, name, 0, bodylength, body);
}

t_errorcode remote_object_method_typed_flags(t_remoteobject* x, t_symbol* s, long ac, t_atom* av, t_atom* rv,
                                             t_atom_long flags, long bodylength, const char* body)
{
    if (rv)
        atom_setlong(rv, 0), rv->a_type = A_NOTHING;
    if (!usable(x) || !s)
        return -1;
    t_atom lead[2];
    atom_setlong(lead, x->remote_id);
    atom_setsym(lead + 1, s);
    Reply reply;
    const long err = exchange(x->url, gensym("object_method_typed"), lead, 2, ac, av, flags, bodylength, body, 1, reply);
    if (err == -1 && reply.ac < 1)
        return -1;
    return method_result(err, reply, rv);
}

t_errorcode remote_object_method_typed(t_remoteobject* x, t_symbol* s, long ac, t_atom* av, t_atom* rv,
                                       long bodylength, const char* body)
{
    return remote_object_method_typed_flags(x, s, ac, av, rv, 0, bodylength, body);
}

t_errorcode remote_object_attr_setvalueof_flags(t_remoteobject* x, t_symbol* attrname, long ac, t_atom* av,
                                                t_atom_long flags, long bodylength, const char* body)
{
    if (!usable(x) || !attrname)
        return -1;
    t_atom lead[2];
    atom_setlong(lead, x->remote_id);
    atom_setsym(lead + 1, attrname);
    Reply reply;
    return exchange(x->url, gensym("object_attr_setvalueof"), lead, 2, ac, av, flags, bodylength, body, 1, reply);
}

t_errorcode remote_object_attr_setvalueof(t_remoteobject* x, t_symbol* attrname, long ac, t_atom* av,
                                          long bodylength, const char* body)
{
    return remote_object_attr_setvalueof_flags(x, attrname, ac, av, 0, bodylength, body);
}

t_errorcode remote_object_attr_getvalueof_flags(t_remoteobject* x, t_symbol* attrname, long* ac, t_atom** av,
                                                t_atom_long flags, long bodylength, const char* body)
{
    if (!ac || !av)
        return -1;
    *ac = 0;
    *av = nullptr;
    if (!usable(x) || !attrname)
        return -1;
    t_atom lead[2];
    atom_setlong(lead, x->remote_id);
    atom_setsym(lead + 1, attrname);
    Reply reply;
    const long err = exchange(x->url, gensym("object_attr_getvalueof"), lead, 2, 0, nullptr, flags, bodylength, body,
                              1, reply);
    if (reply.ac > 1 && reply.selector) {
        const long n = reply.ac - 1;
        auto* out = reinterpret_cast<t_atom*>(sysmem_newptr(static_cast<t_ptr_int>(sizeof(t_atom) * n)));
        if (out) {
            std::memcpy(out, reply.av + 1, sizeof(t_atom) * n);
            *ac = n;
            *av = out;
        }
    }
    return err;
}

t_errorcode remote_object_attr_getvalueof(t_remoteobject* x, t_symbol* attrname, long* ac, t_atom** av,
                                          long bodylength, const char* body)
{
    return remote_object_attr_getvalueof_flags(x, attrname, ac, av, 0, bodylength, body);
}

// --- start-up hooks --------------------------------------------------------------------------

namespace {

void server_command(t_symbol* s, long ac, t_atom* av)
{
    if (s == gensym("startqorserver"))
        qorserver_startcommand(ac, av);
    else if (s == gensym("stopqorserver"))
        qorserver_stopcommand();
    else if (s == gensym("debugipc"))
        qorremote_setdebug(ac > 0 ? static_cast<long>(atom_getlong(av)) : 0);
}

t_object* pathsync_get(const char* url, t_symbol* name)
{
    return reinterpret_cast<t_object*>(remote_object_get(url, name, 0, nullptr));
}

t_errorcode pathsync_call(t_object* handle, t_symbol* s, long ac, t_atom* av)
{
    return remote_object_method_typed(reinterpret_cast<t_remoteobject*>(handle), s, ac, av, nullptr, 0, nullptr);
}

}  // namespace

void qorremote_connect(void)
{
    qor_setserverhook(server_command);
    t_path_remotehooks hooks = {};
    hooks.getremoteurl = qorserver_getremoteurl;
    hooks.object_get = pathsync_get;
    hooks.method_typed = pathsync_call;
    path_setremotehooks(&hooks);
}

QOR_END_C
