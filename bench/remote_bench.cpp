// One remote method call round trip (connect, request, reply, close) to a
// server in a second process, against a bare socket echo of the same request
// bytes on a fresh connection, over loopback TCP and over a local socket.
//
// The second process is this program again, running BM_RemoteServeForever
// only: its main thread sleeps in poll between ticks, woken by the tick's
// wake descriptor or by the server's listener, which it watches as the
// application's event loop does; it reads and answers each request itself. The echo
// server is a thread of this process that reads a request line and writes the
// same bytes back, then waits for the client to close, as the server does.
// The remote call runs on this process's main thread, as a call made by the
// application would (this process has no server, so it reads the reply itself).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/app/main.h"
#include "qor/qor.h"
#include "qorremote/localsocket.h"
#include "qorremote/qorremote_internal.h"
#include "qorremote/qorserver_internal.h"
#include "qorremote/tcpconnection.h"

extern char** environ;

namespace {

using namespace qor::remote;

// --- the server process --------------------------------------------------------------------

struct t_echo_obj {
    t_object ob;
};

t_errorcode echo_obj_echo(t_echo_obj*, t_symbol*, long ac, t_atom* av, t_atom* rv)
{
    if (ac > 0)
        *rv = *av;
    return 0;
}

void register_echo_class()
{
    t_class* c = class_new("remotebench_obj", nullptr, nullptr, sizeof(t_echo_obj), nullptr, 0);
    class_addmethod(c, reinterpret_cast<method>(reinterpret_cast<void (*)()>(echo_obj_echo)), "echo", A_GIMMEBACK, 0);
    class_register(gensym("nobox"), c);
    object_register(gensym("nobox"), gensym("remotebench_target"), object_alloc(c));
}

// The main loop, as the application's event loop on Linux: it sleeps in
// poll on its wake descriptor (written by the tick's wake hook) and on the
// descriptors it was asked to watch, here the server's.
int s_wake_fd = -1;
int s_watched_fd = -1;

void wake_main()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(s_wake_fd, &one, sizeof one);
}

void watch(int fd, long on)
{
    s_watched_fd = on ? fd : -1;
}

void serve_forever(const char* mode)
{
    tcpconnection_setsocketprefix(std::getenv("QOR_REMOTE_BENCH_PREFIX"));
    qorremote_init();
    register_echo_class();
    s_wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    qor_settickwakehook(wake_main);
    qorserver_setwatcher(watch);
    t_atom where;
    if (std::string(mode) == "tcp")
        atom_setlong(&where, 0);
    else
        atom_setsym(&where, gensym("bench_srv"));
    qorserver_startwith(&where, gensym("none"));
    bool told = false;
    for (;;) {
        qor_tick();
        t_object* l = qorserver_getlistener();
        if (!told && l && reinterpret_cast<t_ptr_int>(object_method(l, gensym("isconnected")))) {
            std::printf("READY %ld\n", tcpconnection_getboundport(l));
            std::fflush(stdout);
            told = true;
        }
        const double ms = qor_tick_sleep(20);
        pollfd p[3] = {{0, POLLIN, 0}, {s_wake_fd, POLLIN, 0}, {s_watched_fd, POLLIN, 0}};
        ::poll(p, 3, ms > 0 ? static_cast<int>(ms) + 1 : 0);
        if (p[0].revents)
            break;   // the benchmark is done
        if (p[1].revents) {
            uint64_t v = 0;
            [[maybe_unused]] const ssize_t r = ::read(s_wake_fd, &v, sizeof v);
        }
        if (p[2].revents)
            qorserver_pollrequests(1);
    }
    qorserver_stopcommand();
}

void BM_RemoteServeForever(benchmark::State& state)
{
    const char* mode = std::getenv("QOR_REMOTE_BENCH_SERVER");
    for (auto _ : state) {
        if (mode)
            serve_forever(mode);
    }
    if (!mode)
        state.SkipWithError("runs only as the server process of the other benchmarks");
}
BENCHMARK(BM_RemoteServeForever)->Iterations(1);

// --- the client side -----------------------------------------------------------------------------

struct Peer {
    pid_t pid = -1;
    int in = -1;
    std::string url;
    std::string prefix;
    ~Peer()
    {
        if (in >= 0)
            ::close(in);
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
        if (!prefix.empty()) {
            ::rmdir((prefix + std::to_string(::geteuid())).c_str());
            ::rmdir(prefix.substr(0, prefix.rfind('/')).c_str());
        }
    }
};

bool start_peer(Peer& p, bool tcp)
{
    p.prefix = "/tmp/qrb." + std::to_string(::getpid()) + "/s.";
    ::mkdir(("/tmp/qrb." + std::to_string(::getpid())).c_str(), 0700);
    tcpconnection_setsocketprefix(p.prefix.c_str());
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<std::string> env = {std::string("QOR_REMOTE_BENCH_SERVER=") + (tcp ? "tcp" : "local"),
                                    "QOR_REMOTE_BENCH_PREFIX=" + p.prefix};
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    char exe[] = "/proc/self/exe";
    char filter[] = "--benchmark_filter=BM_RemoteServeForever";
    char* argv[] = {exe, filter, nullptr};
    const int r = posix_spawn(&p.pid, exe, &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    p.in = in[1];
    if (r != 0)
        return false;
    std::string line;
    char ch;
    bool ok = false;
    for (;;) {
        pollfd q = {out[0], POLLIN, 0};
        if (::poll(&q, 1, 30000) != 1 || ::read(out[0], &ch, 1) != 1)
            break;
        if (ch != '\n') {
            line += ch;
            continue;
        }
        if (line.rfind("READY ", 0) == 0) {
            const long port = std::atol(line.c_str() + 6);
            p.url = tcp ? "qorremote://127.0.0.1:" + std::to_string(port) : "bench_srv";
            ok = true;
            break;
        }
        line.clear();
    }
    ::close(out[0]);
    return ok;
}

// The bytes the remote call sends (its target has id 1).
const char kRequestBytes[] = "remote message object_method_typed 1 \"echo\" \"patches\" 1\0\r\n";
const std::string kRequest(kRequestBytes, sizeof kRequestBytes - 1);

void remote_call(benchmark::State& state, bool tcp)
{
    Peer peer;
    if (!start_peer(peer, tcp)) {
        state.SkipWithError("the server process did not start");
        return;
    }
    t_remoteobject* h = remote_object_get(peer.url.c_str(), gensym("remotebench_target"), 0, nullptr);
    if (!h) {
        state.SkipWithError("no target");
        return;
    }
    t_atom args[2];
    atom_setsym(args, gensym("patches"));
    atom_setlong(args + 1, 1);
    for (auto _ : state) {
        t_atom rv;
        if (remote_object_method_typed(h, gensym("echo"), 2, args, &rv, 0, nullptr) != 0) {
            state.SkipWithError("call failed");
            break;
        }
        benchmark::DoNotOptimize(rv);
    }
    object_free(h);
    tcpconnection_setsocketprefix(nullptr);
}

// --- the bare echo --------------------------------------------------------------------------------

struct EchoServer {
    int listener = -1;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::string path;
    int port = 0;

    explicit EchoServer(bool tcp)
    {
        if (tcp) {
            listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a = {};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
            socklen_t len = sizeof a;
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
            port = ntohs(a.sin_port);
        } else {
            path = "/tmp/qrb_echo." + std::to_string(::getpid());
            ::unlink(path.c_str());
            listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un a = {};
            a.sun_family = AF_UNIX;
            std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
            ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
        ::listen(listener, 128);
        thread = std::thread([this] { run(); });
    }
    ~EchoServer()
    {
        stop = true;
        ::shutdown(listener, SHUT_RDWR);
        thread.join();
        ::close(listener);
        if (!path.empty())
            ::unlink(path.c_str());
    }
    // One client at a time: read to the end of the request line, write the
    // same bytes back, wait for the client to close.
    void run()
    {
        std::vector<char> buf(4096);
        while (!stop) {
            const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            std::string got;
            while (got.find("\r\n") == std::string::npos) {
                const int n = fdReadSome(c, buf.data(), static_cast<int>(buf.size()), 5000);
                if (n <= 0)
                    break;
                got.append(buf.data(), static_cast<size_t>(n));
            }
            fdWriteAll(c, got.data(), static_cast<int>(got.size()));
            while (fdReadSome(c, buf.data(), static_cast<int>(buf.size()), 5000) > 0) {
            }
            ::close(c);
        }
    }
};

void echo_call(benchmark::State& state, bool tcp)
{
    EchoServer server(tcp);
    std::vector<char> buf(4096);
    for (auto _ : state) {
        int fd;
        if (tcp) {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            sockaddr_in a = {};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(server.port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        } else {
            fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un a = {};
            a.sun_family = AF_UNIX;
            std::strncpy(a.sun_path, server.path.c_str(), sizeof a.sun_path - 1);
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
        fdWriteAll(fd, kRequest.data(), static_cast<int>(kRequest.size()));
        size_t got = 0;
        while (got < kRequest.size()) {
            const int n = fdReadSome(fd, buf.data(), static_cast<int>(buf.size()), 5000);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        ::close(fd);
        benchmark::DoNotOptimize(got);
    }
}

void BM_RemoteCall_Tcp(benchmark::State& state)
{
    remote_call(state, true);
}
void BM_BareEcho_Tcp(benchmark::State& state)
{
    echo_call(state, true);
}
void BM_RemoteCall_LocalSocket(benchmark::State& state)
{
    remote_call(state, false);
}
void BM_BareEcho_LocalSocket(benchmark::State& state)
{
    echo_call(state, false);
}
BENCHMARK(BM_RemoteCall_Tcp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareEcho_Tcp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RemoteCall_LocalSocket)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareEcho_LocalSocket)->Unit(benchmark::kMicrosecond);

}  // namespace
