// The class "tcpconnection" (see tcpconnection.h): TCP through the toolkit's
// StreamingSocket, local sockets through our own LocalSocket, a buffered
// line and byte reader, the listening thread and one detached handler thread
// per accepted client (at most kMaxHandlerThreads at once; the listening
// thread waits for a free one), or, in request mode, no thread per client: the
// listening thread reads whole requests and keeps clients after their reply
// itself (at most kMaxRequestClients). A TCP listener is bound to 127.0.0.1 only.
//
// Threads: the owner's thread uses the connection; the listening thread only
// accepts and starts handler threads; the record of accepted clients shared by
// a listener and its clients has its own mutex.
#include "qorremote/tcpconnection.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <fcntl.h>
#include <map>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <juce_core/juce_core.h>

#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "qor/qor_atom.h"
#include "qor/qor_class.h"
#include "qor/qor_create.h"
#include "qor/qor_object.h"
#include "qor/qor_sched.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "qorremote/localsocket.h"
#include "qorremote/qorremote_internal.h"

using namespace qor;
using namespace qor::remote;

namespace {

// --- byte streams ------------------------------------------------------------------------

// Socket streams: close (owner's thread) and shutdownNow (any thread) take the
// stream's lock, so a descriptor number is never shut down after it was closed
// (and perhaps reused by another open).
class TcpStream final : public ByteStream
{
public:
    explicit TcpStream(std::unique_ptr<juce::StreamingSocket> s) : sock(std::move(s)) {}
    ~TcpStream() override { close(); }
    int readSome(void* buf, int n, int timeoutMs) override { return fdReadSome(fd(), buf, n, timeoutMs); }
    int writeAll(const void* buf, int n) override { return fdWriteAll(fd(), buf, n); }
    bool isConnected() const override { return sock && sock->isConnected(); }
    int handle() const override { return fd(); }
    void close() override
    {
        std::lock_guard<std::mutex> g(lock);
        if (sock)
            sock->close();
    }
    void shutdownNow() override
    {
        std::lock_guard<std::mutex> g(lock);
        if (fd() >= 0)
            ::shutdown(fd(), SHUT_RDWR);
    }

private:
    int fd() const { return sock && sock->isConnected() ? sock->getRawSocketHandle() : -1; }
    std::unique_ptr<juce::StreamingSocket> sock;
    std::mutex lock;
};

// A connected descriptor of either family (local sockets, TCP connections
// made by connect, and TCP clients accepted by a listener in request mode).
class LocalStream final : public ByteStream
{
public:
    explicit LocalStream(std::unique_ptr<LocalSocket> s) : sock(std::move(s)) {}
    ~LocalStream() override { close(); }
    int readSome(void* buf, int n, int timeoutMs) override { return fdReadSome(sock->handle(), buf, n, timeoutMs); }
    int writeAll(const void* buf, int n) override { return fdWriteAll(sock->handle(), buf, n); }
    bool isConnected() const override { return sock->isConnected(); }
    int handle() const override { return sock->handle(); }
    void close() override
    {
        std::lock_guard<std::mutex> g(lock);
        sock->close();
    }
    void shutdownNow() override
    {
        std::lock_guard<std::mutex> g(lock);
        sock->shutdownNow();
    }

private:
    std::unique_ptr<LocalSocket> sock;
    std::mutex lock;
};

class MemoryStream final : public ByteStream
{
public:
    MemoryStream(const void* data, size_t size, size_t chunk)
        : in(static_cast<const char*>(data), static_cast<const char*>(data) + size), chunk(chunk)
    {
    }
    int readSome(void* buf, int n, int) override
    {
        if (!open || n <= 0)
            return -1;
        size_t take = std::min(in.size() - pos, static_cast<size_t>(n));
        if (chunk)
            take = std::min(take, chunk);
        if (take)
            std::memcpy(buf, in.data() + pos, take);
        pos += take;
        return static_cast<int>(take);
    }
    int writeAll(const void* buf, int n) override
    {
        if (!open || n < 0)
            return -1;
        out.append(static_cast<const char*>(buf), static_cast<size_t>(n));
        return n;
    }
    bool isConnected() const override { return open; }
    void close() override { open = false; }
    std::string out;

private:
    std::vector<char> in;
    size_t pos = 0;
    size_t chunk;
    bool open = true;
};

// --- handler threads ----------------------------------------------------------------------------
//
// Each accepted connection is handled on a thread of its own; a thread whose
// connection is done waits (idle) for the next one instead of ending, and ends
// after kIdleSeconds without work. Starting and ending a thread per
// connection costs more than the exchange itself (the thread's block cache is
// filled and flushed each time).

constexpr int kIdleSeconds = 30;

static_assert(kListenBacklog >= kMaxRequestClients, "a listener's backlog holds every client it admits");

struct WorkerPool {
    std::mutex lock;
    std::condition_variable work;
    std::deque<std::function<void()>> jobs;
    int threads = 0;
    int idle = 0;
};

WorkerPool& pool()
{
    static WorkerPool* p = new WorkerPool();   // never destroyed: detached threads may outlive main
    return *p;
}

void worker_loop()
{
    WorkerPool& p = pool();
    std::unique_lock<std::mutex> g(p.lock);
    for (;;) {
        if (p.jobs.empty()) {
            ++p.idle;
            const bool got = p.work.wait_for(g, std::chrono::seconds(kIdleSeconds), [&p] { return !p.jobs.empty(); });
            --p.idle;
            if (!got) {
                --p.threads;
                return;
            }
        }
        std::function<void()> job = std::move(p.jobs.front());
        p.jobs.pop_front();
        g.unlock();
        job();
        g.lock();
    }
}

// --- listeners and their clients ------------------------------------------------------------

std::atomic<long> s_handler_threads{0};

// Shared by a listener and the clients it accepted: the clients still
// attached (to wake them), and the handler threads not yet left.
struct ClientsRecord {
    std::mutex lock;
    std::condition_variable changed;
    std::set<ByteStream*> clients;
    int active = 0;
};

// --- request mode ---------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

// A client held by the listening thread: reading its request, or lingering
// after its reply until it closes.
struct Held {
    std::unique_ptr<ByteStream> stream;
    std::string bytes;
    size_t scan = 0;
    MessageHead head;   // the request's header line, once it is whole
    Clock::time_point since;
    Clock::time_point deadline;
    bool lingering = false;
    bool registered = false;   // in the listener's epoll set
};

// What a request-mode listener shares with the connections it handed over.
struct RequestPoller {
    std::mutex lock;                                  // guards back, handed, closed
    std::vector<std::unique_ptr<ByteStream>> back;    // given back after their reply
    int handed = 0;
    bool closed = false;
    std::atomic<long> requestMs{10000};
    std::atomic<long> lingerMs{10000};
    std::atomic<long> heldCount{0};
    std::atomic<long> most{0};
    int epfd = -1;
    int wakefd = -1;
    int lfd = -1;
    // driven by its owner's thread (no listening thread): a timer in the set
    // wakes it for the earliest deadline; timerAt is when it fires (max: not armed)
    int timerfd = -1;
    Clock::time_point timerAt = Clock::time_point::max();
    bool inRound = false;
    // clients come one at a time: a round takes one and leaves the next to the
    // listener's readiness (level-triggered) instead of asking again in vain;
    // `leftSome`: the last round with the listener ready stopped so
    bool oneAtATime = false;
    bool leftSome = false;
    std::map<int, Held> held;   // the listening thread's own (or the owner's)
    ~RequestPoller()
    {
        if (epfd >= 0)
            ::close(epfd);
        if (wakefd >= 0)
            ::close(wakefd);
        if (timerfd >= 0)
            ::close(timerfd);
    }
    void wake() const
    {
        if (wakefd < 0)
            return;   // owner-driven: nobody sleeps apart from the owner
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t w = ::write(wakefd, &one, sizeof one);
    }
    void noteCount(long handedNow, long backNow)
    {
        const long now = static_cast<long>(held.size()) + handedNow + backNow;
        heldCount.store(now);
        long seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
    }
};

struct ConnState {
    std::unique_ptr<ByteStream> stream;
    // as a listener
    std::unique_ptr<juce::StreamingSocket> tcpListener;
    std::unique_ptr<LocalSocket> localListener;
    std::thread listenThread;
    std::atomic<bool> stop{false};
    t_object* handler = nullptr;
    std::shared_ptr<ClientsRecord> record;   // a listener's own; an accepted client's listener's
    std::shared_ptr<std::atomic<bool>> left; // an accepted client: has left the count
    // request mode: a listener's own poller, or the listener's of a client it
    // handed over (counted: not yet given back)
    std::shared_ptr<RequestPoller> poller;
    bool counted = false;
    bool watched = false;   // its descriptor is in the poller's set
    long requestMs = -1;   // a listener in request mode: > 0
    bool ownerDriven = false;   // request mode without a listening thread (set before listening)
    bool driving = false;       // listening so now
    long lingerMs = 10000;
    // reading
    std::vector<char> buf;
    size_t pos = 0;
    size_t end = 0;
    long readTimeout = -1;
    // written to since the last read: the answer is not here yet, so the next
    // read waits first instead of trying the descriptor in vain
    bool answerDue = false;
    // the header line of the whole message at pos, parsed where it was found
    // (positions in buf); dropped by any read that moves pos
    std::unique_ptr<MessageHead> head;
};

struct t_tcpconnection {
    t_object ob;
    ConnState* st;
};

t_class* s_tcpconnection_class = nullptr;
std::string* s_socket_prefix = nullptr;   // null: "/tmp/com.yutbek."

// One "left" for an accepted client: drops it from the listener's count once.
void leave_count(const std::shared_ptr<ClientsRecord>& rec, const std::shared_ptr<std::atomic<bool>>& left)
{
    if (!rec || !left || left->exchange(true))
        return;
    std::lock_guard<std::mutex> g(rec->lock);
    --rec->active;
    rec->changed.notify_all();
}

void detach_client(ConnState* st)
{
    if (!st->record || !st->left)
        return;
    std::lock_guard<std::mutex> g(st->record->lock);
    st->record->clients.erase(st->stream.get());
}

// Wakes the clients still reading and waits for the handler threads that have
// not left; how many are left after timeoutMs.
long drain(ConnState* st, long timeoutMs)
{
    if (!st->record)
        return 0;
    ClientsRecord& rec = *st->record;
    std::unique_lock<std::mutex> g(rec.lock);
    for (ByteStream* s : rec.clients)
        s->shutdownNow();
    rec.changed.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return rec.active <= 0; });
    return rec.active;
}

t_tcpconnection* make_connection(std::unique_ptr<ByteStream> stream)
{
    tcpconnection_initclass();
    auto* x = static_cast<t_tcpconnection*>(object_alloc(s_tcpconnection_class));
    if (!x)
        return nullptr;
    x->st = new ConnState();
    x->st->stream = std::move(stream);
    return x;
}

void* tcpconnection_new(void)
{
    return make_connection(nullptr);
}

long tcpconnection_stoplistening(t_tcpconnection* x);

void tcpconnection_free(t_tcpconnection* x)
{
    if (!x->st)
        return;
    const bool listened = x->st->listenThread.joinable();
    tcpconnection_stoplistening(x);
    if (listened)   // its handlers have returned (or left it) before it goes
        drain(x->st, 2000);
    detach_client(x->st);
    if (x->st->stream)
        x->st->stream->close();
    if (x->st->counted) {   // handed over in request mode and never given back
        std::lock_guard<std::mutex> g(x->st->poller->lock);
        --x->st->poller->handed;
    }
    delete x->st;
    x->st = nullptr;
}

// Fills the read buffer: the count now held, 0 at the end, -1 on an error.
int fill(ConnState* st)
{
    if (st->pos < st->end)
        return static_cast<int>(st->end - st->pos);
    if (!st->stream)
        return -1;
    if (st->buf.size() < 4096)
        st->buf.resize(4096);
    if (st->answerDue) {
        st->answerDue = false;
        const int fd = st->stream->handle();
        if (fd >= 0 && !fdWaitReadable(fd, static_cast<int>(st->readTimeout))) {
            st->pos = st->end = 0;
            return -1;
        }
    }
    const int got = st->stream->readSome(st->buf.data(), static_cast<int>(st->buf.size()), static_cast<int>(st->readTimeout));
    st->pos = 0;
    st->end = got > 0 ? static_cast<size_t>(got) : 0;
    return got;
}

// A connected TCP socket (no delay, non-blocking: the stream's reads and
// writes wait with poll) to one of the host's addresses within timeoutMs
// each, or -1. A numeric address is not looked up.
int tcp_connect(const char* host, long port, int timeoutMs)
{
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    sockaddr_in v4 = {};
    addrinfo numeric = {};
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::inet_pton(AF_INET, host, &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<uint16_t>(port));
        numeric.ai_family = AF_INET;
        numeric.ai_socktype = SOCK_STREAM;
        numeric.ai_addr = reinterpret_cast<sockaddr*>(&v4);
        numeric.ai_addrlen = sizeof v4;
    } else if (::getaddrinfo(host, service.c_str(), &hints, &found) != 0) {
        return -1;
    }
    int fd = -1;
    for (addrinfo* a = found ? found : &numeric; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            continue;
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        bool ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        if (!ok && errno == EINPROGRESS) {
            pollfd p = {fd, POLLOUT, 0};
            int err = 0;
            socklen_t len = sizeof err;
            ok = ::poll(&p, 1, timeoutMs) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
        if (!ok) {
            ::close(fd);
            fd = -1;
        }
    }
    if (found)
        ::freeaddrinfo(found);
    return fd;
}

long tcpconnection_connect(t_tcpconnection* x, t_symbol* url)
{
    t_symbol* host = nullptr;
    t_symbol* name = nullptr;
    long port = 0;
    if (!x->st || tcpconnection_grokurl(url, &host, &port, &name) != 0)
        return -1;
    detach_client(x->st);
    x->st->stream.reset();
    x->st->pos = x->st->end = 0;
    x->st->head.reset();
    x->st->answerDue = false;
    if (name) {
        char path[256];
        auto s = std::make_unique<LocalSocket>();
        if (!tcpconnection_getsocketpath(name->s_name, path, sizeof path) || !s->connect("localhost", path, 100)) {
            qorremote_cpost(1, "tcpconnection_connect: local socket %s failed (%s)", name->s_name, std::strerror(errno));
            return -1;
        }
        x->st->stream = std::make_unique<LocalStream>(std::move(s));
    } else {
        if (port <= 0 || port > 65535 || !host || !host->s_name[0])
            return -1;
        const int fd = tcp_connect(host->s_name, port, 100);
        if (fd < 0) {
            qorremote_cpost(1, "tcpconnection_connect: %s:%ld failed", host->s_name, port);
            return -1;
        }
        x->st->stream = std::make_unique<LocalStream>(std::make_unique<LocalSocket>(fd));
    }
    qorremote_cpost(1, "tcpconnection_connect: connected to %s", url->s_name);
    return 0;
}

long tcpconnection_disconnect(t_tcpconnection* x)
{
    if (!x->st || !x->st->stream)
        return -1;
    x->st->stream->close();
    return 0;
}

long tcpconnection_isconnected(t_tcpconnection* x)
{
    if (!x->st)
        return 0;
    if (x->st->tcpListener || x->st->localListener)
        return 1;   // a listener is connected while it listens
    return x->st->stream && x->st->stream->isConnected() ? 1 : 0;
}

long tcpconnection_write(t_tcpconnection* x, const char* bytes, long count)
{
    if (!x->st || !x->st->stream)
        return 0;
    if (count < 0 || (count > 0 && !bytes) || count > INT32_MAX)
        return -1;
    x->st->answerDue = true;
    return x->st->stream->writeAll(bytes, static_cast<int>(count));
}

// Reads count bytes: the buffered ones first, then from the stream until all
// have arrived or the stream ends. The count read, or -1 when none was.
long tcpconnection_read(t_tcpconnection* x, char* buf, long count)
{
    if (!x->st || !buf || count <= 0)
        return -1;
    ConnState* st = x->st;
    st->head.reset();
    long done = 0;
    while (done < count) {
        if (st->pos < st->end) {
            const size_t take = std::min(st->end - st->pos, static_cast<size_t>(count - done));
            std::memcpy(buf + done, st->buf.data() + st->pos, take);
            st->pos += take;
            done += static_cast<long>(take);
            continue;
        }
        if (!st->stream)
            break;
        // a large remainder goes straight into the caller's buffer
        if (count - done >= 4096) {
            const int got = st->stream->readSome(buf + done, static_cast<int>(std::min<long>(count - done, INT32_MAX)),
                                                 static_cast<int>(st->readTimeout));
            if (got <= 0)
                break;
            done += got;
            continue;
        }
        if (fill(st) <= 0)
            break;
    }
    return done > 0 ? done : -1;
}

// One line: CR dropped, LF ends it (0); the end of the stream, an error or a
// line longer than kMaxLineBytes answers -1. The caller frees *line also after
// a failure.
long tcpconnection_readline(t_tcpconnection* x, char** line, long* length)
{
    if (!x->st || !x->st->stream || !x->st->stream->isConnected() || !line || !length)
        return -1;
    ConnState* st = x->st;
    st->head.reset();
    *line = nullptr;
    *length = 0;
    long cap = 256;
    char* out = sysmem_newptr(cap);
    if (!out)
        return -1;
    long n = 0;
    long result = -1;
    for (;;) {
        if (fill(st) <= 0)
            break;
        const char* p = st->buf.data() + st->pos;
        const size_t avail = st->end - st->pos;
        const void* lf = std::memchr(p, '\n', avail);
        const size_t take = lf ? static_cast<size_t>(static_cast<const char*>(lf) - p) : avail;
        if (n + static_cast<long>(take) + 1 > cap) {
            long want = cap;
            while (n + static_cast<long>(take) + 1 > want)
                want *= 2;
            if (want > kMaxLineBytes + 1) {
                st->pos += take;   // the rest of an endless line is left unread
                break;
            }
            char* grown = sysmem_resizeptr(out, want);
            if (!grown) {
                sysmem_freeptr(out);
                out = nullptr;
                break;
            }
            out = grown;
            cap = want;
        }
        for (size_t i = 0; i < take; ++i)
            if (p[i] != '\r')
                out[n++] = p[i];
        st->pos += take;
        if (lf) {
            ++st->pos;
            result = 0;
            break;
        }
    }
    if (out)
        out[n] = 0;
    *line = out;
    *length = n;
    return result;
}

long tcpconnection_waitforclientdisconnect(t_tcpconnection* x)
{
    if (!x->st || !x->st->stream)
        return -1;
    ConnState* st = x->st;
    st->head.reset();
    st->pos = st->end = 0;
    while (fill(st) > 0)
        st->pos = st->end;
    return 0;
}

void start_handler_thread(t_tcpconnection* listener, std::unique_ptr<ByteStream> stream)
{
    ConnState* ls = listener->st;
    {
        // at most kMaxHandlerThreads at once: wait for a free one
        std::unique_lock<std::mutex> g(ls->record->lock);
        while (ls->record->active >= kMaxHandlerThreads && !ls->stop.load())
            ls->record->changed.wait_for(g, std::chrono::milliseconds(50));
        if (ls->stop.load())
            return;
        ++ls->record->active;
        ls->record->clients.insert(stream.get());
    }
    ByteStream* raw = stream.get();
    t_tcpconnection* c = make_connection(std::move(stream));
    if (!c) {
        std::lock_guard<std::mutex> g(ls->record->lock);
        ls->record->clients.erase(raw);
        --ls->record->active;
        return;
    }
    c->st->handler = ls->handler;
    c->st->record = ls->record;
    c->st->left = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<ClientsRecord> rec = ls->record;
    std::shared_ptr<std::atomic<bool>> left = c->st->left;
    t_object* handler = ls->handler;
    qorremote_cpost(1, "tcpconnection: accepted a client");
    ++s_handler_threads;
    if (qorremote_runonworker([handler, c, rec, left] {
            object_method(handler, gensym("handleconnection"), c);
            leave_count(rec, left);
            --s_handler_threads;
        })) {
        qorremote_cpost(1, "tcpconnection: handler thread started");
    } else {
        --s_handler_threads;
        qorremote_cpost(1, "tcpconnection: handler thread could not start");
        leave_count(rec, left);
        object_free(c);
    }
}

void listen_loop(t_tcpconnection* x)
{
    ConnState* st = x->st;
    while (!st->stop.load()) {
        std::unique_ptr<ByteStream> client;
        if (st->tcpListener) {
            if (juce::StreamingSocket* s = st->tcpListener->waitForNextConnection())
                client = std::make_unique<TcpStream>(std::unique_ptr<juce::StreamingSocket>(s));
        } else if (st->localListener) {
            if (auto s = st->localListener->waitForNextConnection())
                client = std::make_unique<LocalStream>(std::move(s));
        }
        if (client && !st->stop.load()) {
            start_handler_thread(x, std::move(client));
            continue;
        }
        if (!st->stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The request-mode listening thread: accepts without blocking, reads every
// client's request as its bytes come, hands over whole requests, keeps the
// clients given back after their reply until they close, and drops whoever is
// past its deadline. It owns every descriptor it holds: nobody else closes or
// shuts them down.
// Every held descriptor is watched one event at a time (EPOLLONESHOT): it is
// armed again while it stays held, and closing it takes it out of the set. A
// new client joins the set only when its request has not come whole with it.
void arm(RequestPoller& P, int fd, Held& h)
{
    epoll_event ev = {};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.fd = fd;
    if (::epoll_ctl(P.epfd, h.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev) == 0)
        h.registered = true;
}

void drop_held(RequestPoller& P, std::map<int, Held>::iterator it, const char* why)
{
    if (!it->second.lingering)
        qorremote_cpost(1, "tcpconnection: dropped a client (%s)", why);
    P.held.erase(it);   // its stream closes the descriptor
}

long totals(RequestPoller& P)
{
    std::lock_guard<std::mutex> g(P.lock);
    const long n = static_cast<long>(P.held.size()) + P.handed + static_cast<long>(P.back.size());
    return n;
}

// Closes the client held longest after its reply, else the one sending its
// request for the longest time; false when none is held.
bool make_room(RequestPoller& P)
{
    auto pick = P.held.end();
    for (int pass = 0; pass < 2 && pick == P.held.end(); ++pass) {
        const bool lingering = pass == 0;
        for (auto it = P.held.begin(); it != P.held.end(); ++it)
            if (it->second.lingering == lingering && (pick == P.held.end() || it->second.since < pick->second.since))
                pick = it;
    }
    if (pick == P.held.end())
        return false;
    drop_held(P, pick, "no room for a new client");
    return true;
}

// `watched`: already in the set and armed (given back after a reply); else
// not yet in it (read_held arms it when it stays).
void hold(RequestPoller& P, std::unique_ptr<ByteStream> stream, bool lingering, bool watched = false)
{
    const int fd = stream ? stream->handle() : -1;
    if (fd < 0)
        return;
    Held h;
    h.stream = std::move(stream);
    h.lingering = lingering;
    h.since = Clock::now();
    h.deadline = h.since + std::chrono::milliseconds(lingering ? P.lingerMs.load() : P.requestMs.load());
    h.registered = watched;
    P.held.emplace(fd, std::move(h));
}

// Takes in the clients given back after their reply (already watched).
void take_back(RequestPoller& P)
{
    std::vector<std::unique_ptr<ByteStream>> back;
    {
        std::lock_guard<std::mutex> g(P.lock);
        back.swap(P.back);
    }
    for (auto& b : back)
        hold(P, std::move(b), true, true);
}

void hand_over(t_tcpconnection* listener, std::map<int, Held>::iterator it)
{
    ConnState* ls = listener->st;
    RequestPoller& P = *ls->poller;
    Held h = std::move(it->second);   // its descriptor stays in the set, not armed
    P.held.erase(it);
    t_tcpconnection* c = make_connection(std::move(h.stream));
    if (!c)
        return;
    c->st->buf.assign(h.bytes.begin(), h.bytes.end());
    c->st->pos = 0;
    c->st->end = h.bytes.size();
    c->st->head = std::make_unique<MessageHead>(std::move(h.head));
    c->st->readTimeout = 0;   // the whole request is here: a read never waits
    c->st->handler = ls->handler;
    c->st->poller = ls->poller;
    c->st->counted = true;
    c->st->watched = h.registered;
    {
        std::lock_guard<std::mutex> g(P.lock);
        ++P.handed;
    }
    qorremote_cpost(1, "tcpconnection: handing over a request of %ld bytes", static_cast<long>(h.bytes.size()));
    object_method(ls->handler, gensym("handleconnection"), c);
}

// Reads what has come; `armed`: the descriptor is still armed (no event
// consumed), else it is armed again when it stays held.
void read_held(t_tcpconnection* listener, std::map<int, Held>::iterator it, bool armed)
{
    RequestPoller& P = *listener->st->poller;
    Held& h = it->second;
    char chunk[65536];
    for (int round = 0; round < 16; ++round) {
        const ssize_t got = ::recv(it->first, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!armed)
                arm(P, it->first, h);
            return;
        }
        if (got <= 0) {
            drop_held(P, it, "it left before its request was whole");
            return;
        }
        if (h.lingering)
            continue;   // what a client sends after its reply is discarded
        h.bytes.append(chunk, static_cast<size_t>(got));
        const long whole = qorremote_messagehead(h.bytes.data(), h.bytes.size(), &h.scan, &h.head);
        if (whole < 0) {
            drop_held(P, it, "not a request");
            return;
        }
        if (whole > 0) {
            hand_over(listener, it);
            return;
        }
    }
    if (!armed)
        arm(P, it->first, h);   // more to read: the next round
}

void accept_all(t_tcpconnection* listener, int lfd)
{
    RequestPoller& P = *listener->st->poller;
    // ready again right after a round that stopped at one: a burst, taken whole
    const bool drain = !P.oneAtATime || P.leftSome;
    P.leftSome = false;
    int taken = 0;
    for (;;) {
        if (!drain && taken == 1) {
            P.leftSome = true;
            return;
        }
        const int c = ::accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                P.oneAtATime = taken <= 1;
            if ((errno == EMFILE || errno == ENFILE) && (take_back(P), make_room(P)))
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return;
        }
        ++taken;
        auto stream = std::make_unique<LocalStream>(std::make_unique<LocalSocket>(c));
        if (totals(P) >= kMaxRequestClients) {
            // clients given back after their reply wait to be taken in until
            // this thread next wakes: taken in now, the longest held of them
            // makes room before a client still owed its reply is refused
            take_back(P);
            if (!make_room(P))
                continue;   // every place is handed over: the new client is closed
        }
        qorremote_cpost(1, "tcpconnection: accepted a client");
        hold(P, std::move(stream), false);
        // the request often comes with the connect: read it now
        if (auto it = P.held.find(c); it != P.held.end())
            read_held(listener, it, false);
    }
}

// One round of a request-mode listener: waits at most timeoutMs for events,
// takes them in, and drops whoever is past its deadline.
void request_round(t_tcpconnection* x, int timeoutMs)
{
    ConnState* st = x->st;
    RequestPoller& P = *st->poller;
    take_back(P);
    epoll_event events[64];
    const int n = ::epoll_wait(P.epfd, events, 64, timeoutMs);
    if (st->stop.load())
        return;
    bool listenerReady = false;
    for (int i = 0; i < n && !listenerReady; ++i)
        listenerReady = events[i].data.fd == P.lfd;
    if (!listenerReady)
        P.leftSome = false;   // the listener had nothing more: one at a time still holds
    for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        if (fd == P.wakefd || fd == P.timerfd) {
            uint64_t v = 0;
            [[maybe_unused]] const ssize_t r = ::read(fd, &v, sizeof v);
            if (fd == P.timerfd)
                P.timerAt = Clock::time_point::max();
        } else if (fd == P.lfd) {
            accept_all(x, P.lfd);
        } else {
            auto it = P.held.find(fd);
            if (it == P.held.end()) {   // given back since the last look
                take_back(P);
                it = P.held.find(fd);
            }
            if (it != P.held.end())
                read_held(x, it, false);
        }
    }
    const Clock::time_point now = Clock::now();
    for (auto it = P.held.begin(); it != P.held.end();) {
        auto next = std::next(it);
        if (it->second.deadline <= now)
            drop_held(P, it, "its request did not arrive in time");
        it = next;
    }
    std::lock_guard<std::mutex> g(P.lock);
    P.noteCount(P.handed, static_cast<long>(P.back.size()));
}

// The earliest deadline of the clients held, or max.
Clock::time_point first_deadline(RequestPoller& P)
{
    Clock::time_point first = Clock::time_point::max();
    for (auto& [fd, h] : P.held)
        first = std::min(first, h.deadline);
    return first;
}

// Owner-driven: the timer fires no later than the earliest deadline. It is
// set again only when that comes before it; firing early costs one empty round.
void arm_timer(RequestPoller& P)
{
    const Clock::time_point first = first_deadline(P);
    if (first >= P.timerAt || first == Clock::time_point::max())
        return;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(first.time_since_epoch()).count();
    itimerspec when = {};
    when.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0)
        when.it_value.tv_nsec = 1;   // zero would disarm it
    if (::timerfd_settime(P.timerfd, TFD_TIMER_ABSTIME, &when, nullptr) == 0)
        P.timerAt = first;
}

void request_loop(t_tcpconnection* x)
{
    ConnState* st = x->st;
    RequestPoller& P = *st->poller;
    while (!st->stop.load()) {
        take_back(P);
        // clients given back are seen by the next wake at the latest: wake at
        // least once a linger time so that their deadline holds
        int timeout = static_cast<int>(std::clamp<long>(P.lingerMs.load(), 1, 60000));
        if (!P.held.empty()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(first_deadline(P) - Clock::now()).count() + 1;
            timeout = std::min(timeout, static_cast<int>(std::clamp<long long>(left, 0, 60000)));
        }
        request_round(x, timeout);
    }
    std::lock_guard<std::mutex> g(P.lock);
    P.held.clear();
    P.back.clear();
    P.closed = true;
    P.noteCount(P.handed, 0);
}

// Watches the listening descriptor and the wake (and, owner-driven, the timer).
void watch_listener(RequestPoller& P)
{
    ::fcntl(P.lfd, F_SETFL, ::fcntl(P.lfd, F_GETFL) | O_NONBLOCK);
    for (const int fd : {P.lfd, P.wakefd, P.timerfd}) {
        if (fd < 0)
            continue;
        epoll_event ev = {};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        ::epoll_ctl(P.epfd, EPOLL_CTL_ADD, fd, &ev);
    }
}

long tcpconnection_startlistening(t_tcpconnection* x, t_symbol*, short ac, t_atom* av)
{
    if (!x->st || ac < 2 || !av)
        return -1;
    t_symbol* name = atom_gettype(av) == A_SYM ? atom_getsym(av) : nullptr;
    const long port = static_cast<long>(atom_getlong(av));
    t_object* handler = static_cast<t_object*>(atom_getobj(av + 1));
    tcpconnection_stoplistening(x);
    ConnState* st = x->st;
    st->stop.store(false);
    st->handler = handler;
    if (!st->record)
        st->record = std::make_shared<ClientsRecord>();
    if (name && name != gensym("")) {
        char path[256];
        auto s = std::make_unique<LocalSocket>();
        if (!tcpconnection_getsocketpath(name->s_name, path, sizeof path) || !s->createListener(path)) {
            qorremote_cpost(1, "tcpconnection_startlistening: socket %s refused (%s)", name->s_name,
                            std::strerror(errno));
            return -1;
        }
        st->localListener = std::move(s);
    } else {
        if (port < 0 || port > 65535)
            return -1;
        auto s = std::make_unique<juce::StreamingSocket>();
        if (!s->createListener(static_cast<int>(port), "127.0.0.1")) {
            qorremote_cpost(1, "tcpconnection_startlistening: port %ld refused", port);
            return -1;
        }
        st->tcpListener = std::move(s);
    }
    st->poller.reset();
    if (st->requestMs > 0) {
        auto P = std::make_shared<RequestPoller>();
        P->requestMs.store(st->requestMs);
        P->lingerMs.store(st->lingerMs);
        P->epfd = ::epoll_create1(EPOLL_CLOEXEC);
        // a listening thread sleeps on the wake; the owner, on the timer
        if (st->ownerDriven)
            P->timerfd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        else
            P->wakefd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (P->epfd < 0 || (st->ownerDriven ? P->timerfd < 0 : P->wakefd < 0)) {
            st->tcpListener.reset();
            st->localListener.reset();
            return -1;
        }
        P->lfd = st->tcpListener ? st->tcpListener->getRawSocketHandle() : st->localListener->handle();
        if (st->tcpListener) {
            // a client is taken in when its first bytes come, not at its
            // connect: one wake for the connect and the request together.
            // One that sends nothing is taken in after this (a second), to be
            // dropped at its request deadline like any other.
            const int seconds = 1;
            ::setsockopt(P->lfd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds);
        }
        watch_listener(*P);
        st->poller = std::move(P);
        if (st->ownerDriven) {
            // no thread: the owner runs a round whenever the poll handle turns readable
            st->driving = true;
            qorremote_cpost(1, "tcpconnection_startlistening: listening (rounds on the owner's thread)");
            return 0;
        }
    }
    try {
        st->listenThread = st->poller ? std::thread(request_loop, x) : std::thread(listen_loop, x);
    } catch (...) {
        st->poller.reset();
        qorremote_cpost(1, "tcpconnection_startlistening: the listening thread could not start");
        st->tcpListener.reset();
        st->localListener.reset();
        return -1;
    }
    qorremote_cpost(1, "tcpconnection_startlistening: listening");
    return 0;
}

long tcpconnection_stoplistening(t_tcpconnection* x)
{
    ConnState* st = x->st;
    if (st && st->driving) {
        st->driving = false;
        st->stop.store(true);
        RequestPoller& P = *st->poller;
        {
            std::lock_guard<std::mutex> g(P.lock);
            P.held.clear();
            P.back.clear();
            P.closed = true;
            P.noteCount(P.handed, 0);
        }
        st->tcpListener.reset();
        st->localListener.reset();
        return 0;
    }
    if (!st || !st->listenThread.joinable())
        return 0;
    st->stop.store(true);
    if (st->poller)
        st->poller->wake();
    if (st->tcpListener && st->tcpListener->getRawSocketHandle() >= 0)
        ::shutdown(st->tcpListener->getRawSocketHandle(), SHUT_RDWR);
    if (st->localListener)
        st->localListener->shutdownNow();
    if (st->record)
        st->record->changed.notify_all();
    st->listenThread.join();
    st->tcpListener.reset();
    st->localListener.reset();
    return 0;
}

}  // namespace

QOR_BEGIN_C

void tcpconnection_initclass(void)
{
    if (s_tcpconnection_class)
        return;
    t_class* c = class_new("tcpconnection", as_method(tcpconnection_new), as_method(tcpconnection_free),
                           sizeof(t_tcpconnection), nullptr, 0);
    add_private_methods(c, {
        {"connect", as_method(tcpconnection_connect)},
        {"disconnect", as_method(tcpconnection_disconnect)},
        {"startlistening", as_method(tcpconnection_startlistening)},
        {"stoplistening", as_method(tcpconnection_stoplistening)},
        {"isconnected", as_method(tcpconnection_isconnected)},
        {"write", as_method(tcpconnection_write)},
        {"read", as_method(tcpconnection_read)},
        {"readline", as_method(tcpconnection_readline)},
        {"waitforclientdisconnect", as_method(tcpconnection_waitforclientdisconnect)},
    });
    class_register(QOR_CSYM(nobox), c);
    s_tcpconnection_class = c;
}

long tcpconnection_grokurl(t_symbol* url, t_symbol** host, long* port, t_symbol** socketname)
{
    if (host)
        *host = nullptr;
    if (port)
        *port = 0;
    if (socketname)
        *socketname = nullptr;
    if (!url || !host || !port || !socketname)
        return -1;
    const char* text = url->s_name;
    if (const char* sep = std::strstr(text, "://"))
        text = sep + 3;
    std::string copy(text, strnlen(text, 2047));
    const size_t colon = copy.find(':');
    if (colon == std::string::npos) {
        *socketname = gensym(copy.c_str());
        return 0;
    }
    *host = gensym(copy.substr(0, colon).c_str());
    std::sscanf(copy.c_str() + colon + 1, "%ld", port);
    return 0;
}

long tcpconnection_getsocketpath(const char* name, char* path, size_t size)
{
    if (!name || !path || size == 0)
        return 0;
    const std::string prefix = s_socket_prefix ? *s_socket_prefix : std::string("/tmp/com.yutbek.");
    const std::string full = prefix + std::to_string(static_cast<unsigned long>(::geteuid())) + "/" + name;
    if (full.size() > kMaxSocketPath || full.size() >= size) {
        path[0] = 0;
        return 0;
    }
    std::memcpy(path, full.c_str(), full.size() + 1);
    return 1;
}

void tcpconnection_setsocketprefix(const char* prefix)
{
    delete s_socket_prefix;
    s_socket_prefix = prefix ? new std::string(prefix) : nullptr;
}

void tcpconnection_setreadtimeout(t_object* connection, long ms)
{
    auto* x = reinterpret_cast<t_tcpconnection*>(connection);
    if (x && object_classname(x) == gensym("tcpconnection") && x->st)
        x->st->readTimeout = ms;
}

long tcpconnection_getboundport(t_object* connection)
{
    auto* x = reinterpret_cast<t_tcpconnection*>(connection);
    if (!x || object_classname(x) != gensym("tcpconnection") || !x->st || !x->st->tcpListener)
        return -1;
    return x->st->tcpListener->getBoundPort();
}

void tcpconnection_leavelistener(t_object* connection)
{
    auto* x = reinterpret_cast<t_tcpconnection*>(connection);
    if (x && object_classname(x) == gensym("tcpconnection") && x->st)
        leave_count(x->st->record, x->st->left);
}

long tcpconnection_drainclients(t_object* listener, long timeoutMs)
{
    auto* x = reinterpret_cast<t_tcpconnection*>(listener);
    if (!x || object_classname(x) != gensym("tcpconnection") || !x->st)
        return 0;
    return drain(x->st, timeoutMs);
}

long tcpconnection_handlerthreads(void)
{
    return s_handler_threads.load();
}

void tcpconnection_setrequestmode(t_object* listener, long requestMs, long lingerMs)
{
    auto* x = reinterpret_cast<t_tcpconnection*>(listener);
    if (!x || object_classname(x) != gensym("tcpconnection") || !x->st)
        return;
    x->st->requestMs = requestMs > 0 ? requestMs : 10000;
    x->st->lingerMs = lingerMs > 0 ? lingerMs : 10000;
    if (x->st->poller) {
        x->st->poller->requestMs.store(x->st->requestMs);
        x->st->poller->lingerMs.store(x->st->lingerMs);
    }
}

void tcpconnection_linger(t_object* connection)
{
    auto* x = reinterpret_cast<t_tcpconnection*>(connection);
    if (!x || object_classname(x) != gensym("tcpconnection") || !x->st || !x->st->stream)
        return;
    ConnState* st = x->st;
    detach_client(st);
    std::unique_ptr<ByteStream> s = std::move(st->stream);
    st->pos = st->end = 0;
    st->head.reset();
    if (st->counted) {
        st->counted = false;
        RequestPoller& P = *st->poller;
        bool given = false;
        {
            std::lock_guard<std::mutex> g(P.lock);
            --P.handed;
            if (!P.closed) {
                // watched from here on; the listening thread takes it in when it
                // wakes for it (its client closing) or for anything else
                const int fd = s->handle();
                P.back.push_back(std::move(s));
                epoll_event ev = {};
                ev.events = EPOLLIN | EPOLLONESHOT;
                ev.data.fd = fd;
                if (::epoll_ctl(P.epfd, st->watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev) != 0)
                    P.wake();   // taken in and closed at its deadline
                given = true;
            }
        }
        // owner-driven, this is the owner's thread: held from now on, its
        // deadline on the timer (a round in progress takes it in itself)
        if (given && P.timerfd >= 0 && !P.inRound) {
            take_back(P);
            arm_timer(P);
        }
        if (given)
            return;
    }
    // no listener to wait with: the request was read whole, so closing now
    // loses nothing the client is owed
    if (s->handle() >= 0)
        ::shutdown(s->handle(), SHUT_WR);
    s->close();
}

long tcpconnection_handle(t_object* connection)
{
    auto* x = reinterpret_cast<t_tcpconnection*>(connection);
    if (!x || object_classname(x) != gensym("tcpconnection") || !x->st || !x->st->stream)
        return -1;
    return x->st->stream->handle();
}

long tcpconnection_readavailable(t_object* connection)
{
    auto* x = reinterpret_cast<t_tcpconnection*>(connection);
    if (!x || object_classname(x) != gensym("tcpconnection") || !x->st || !x->st->stream)
        return -1;
    ConnState* st = x->st;
    const int fd = st->stream->handle();
    if (fd < 0)
        return -1;
    st->answerDue = false;   // the caller has waited for it
    if (st->pos == st->end) {
        st->pos = st->end = 0;
        st->head.reset();
    }
    if (st->buf.size() - st->end < 4096)
        st->buf.resize(std::max<size_t>(4096, st->buf.size() * 2));
    for (;;) {
        const ssize_t got = ::recv(fd, st->buf.data() + st->end, st->buf.size() - st->end, MSG_DONTWAIT);
        if (got > 0) {
            st->end += static_cast<size_t>(got);
            return static_cast<long>(got);
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return -2;
        return got == 0 ? 0 : -1;
    }
}

long tcpconnection_bufferedmessage(t_object* connection, size_t* scan)
{
    auto* x = reinterpret_cast<t_tcpconnection*>(connection);
    if (!x || object_classname(x) != gensym("tcpconnection") || !x->st)
        return -1;
    ConnState* st = x->st;
    auto head = std::make_unique<MessageHead>();
    const long whole = qorremote_messagehead(st->buf.data() + st->pos, st->end - st->pos, scan, head.get());
    if (whole > 0) {
        head->start += st->pos;
        head->next += st->pos;
        st->head = std::move(head);
    }
    return whole;
}

long tcpconnection_hasmessagehead(t_object* connection)
{
    auto* x = reinterpret_cast<t_tcpconnection*>(connection);
    static t_symbol* const name = gensym("tcpconnection");
    return x && object_classname(x) == name && x->st && x->st->head ? 1 : 0;
}

void tcpconnection_setownerdriven(t_object* listener, long on)
{
    auto* x = reinterpret_cast<t_tcpconnection*>(listener);
    if (x && object_classname(x) == gensym("tcpconnection") && x->st)
        x->st->ownerDriven = on != 0;
}

long tcpconnection_pollhandle(t_object* listener)
{
    auto* x = reinterpret_cast<t_tcpconnection*>(listener);
    if (!x || object_classname(x) != gensym("tcpconnection") || !x->st || !x->st->driving)
        return -1;
    return x->st->poller->epfd;
}

long tcpconnection_pollrequests(t_object* listener)
{
    auto* x = reinterpret_cast<t_tcpconnection*>(listener);
    if (!x || object_classname(x) != gensym("tcpconnection") || !x->st || !x->st->driving)
        return -1;
    RequestPoller& P = *x->st->poller;
    if (P.inRound)
        return 0;   // called again from a handler within the round: the round goes on
    P.inRound = true;
    request_round(x, 0);
    P.inRound = false;
    if (!x->st->driving)
        return 0;   // stopped within the round
    take_back(P);
    arm_timer(P);
    return 0;
}

long tcpconnection_requestclients(t_object* listener, long* most)
{
    auto* x = reinterpret_cast<t_tcpconnection*>(listener);
    if (most)
        *most = 0;
    if (!x || object_classname(x) != gensym("tcpconnection") || !x->st || !x->st->poller)
        return 0;
    if (most)
        *most = x->st->poller->most.load();
    return x->st->poller->heldCount.load();
}

QOR_END_C

bool qorremote_runonworker(std::function<void()> job)
{
    WorkerPool& p = pool();
    std::lock_guard<std::mutex> g(p.lock);
    p.jobs.push_back(std::move(job));
    if (p.idle > static_cast<int>(p.jobs.size()) - 1) {
        p.work.notify_one();
        return true;
    }
    try {
        std::thread(worker_loop).detach();
        ++p.threads;
        return true;
    } catch (...) {
        p.jobs.pop_back();
        return false;
    }
}

t_object* tcpconnection_newwithstreamingsocket(juce::StreamingSocket* socket)
{
    return reinterpret_cast<t_object*>(
        make_connection(socket ? std::make_unique<TcpStream>(std::unique_ptr<juce::StreamingSocket>(socket)) : nullptr));
}

t_object* tcpconnection_newwithstream(std::unique_ptr<ByteStream> stream)
{
    return reinterpret_cast<t_object*>(make_connection(std::move(stream)));
}

bool tcpconnection_takemessagehead(t_object* connection, MessageHead* head)
{
    static t_symbol* const name = gensym("tcpconnection");
    auto* x = reinterpret_cast<t_tcpconnection*>(connection);
    if (!x || object_classname(x) != name || !x->st || !x->st->head)
        return false;
    ConnState* st = x->st;
    std::unique_ptr<MessageHead> h = std::move(st->head);
    // the line still lies where it was found, nothing of it read yet
    if (st->pos > h->start || h->next > st->end)
        return false;
    st->pos = h->next;
    *head = std::move(*h);
    return true;
}

ByteStream* tcpconnection_stream(t_object* connection)
{
    auto* x = reinterpret_cast<t_tcpconnection*>(connection);
    if (!x || object_classname(x) != gensym("tcpconnection") || !x->st)
        return nullptr;
    return x->st->stream.get();
}

namespace qor::remote {

std::unique_ptr<ByteStream> makeMemoryStream(const void* data, size_t size, size_t chunk)
{
    return std::make_unique<MemoryStream>(data, size, chunk);
}

const char* memoryStreamWritten(ByteStream* s, size_t* size)
{
    auto* m = dynamic_cast<MemoryStream*>(s);
    if (size)
        *size = m ? m->out.size() : 0;
    return m ? m->out.data() : nullptr;
}

}  // namespace qor::remote
