// The remote-object server among many clients at once (slow senders, clients
// that stay connected after their reply), its deadlines, and the client's
// refusal of result classes a peer names but that cannot take the bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "qor/qor.h"
#include "qorremote/qorremote_internal.h"
#include "qorremote/qorserver_internal.h"
#include "qorremote/tcpconnection.h"
#include "qorserver_support.h"
#include "remote_support.h"
#include "remote_testclass.h"

namespace {

using namespace std::string_literals;
using qortest::pumpUntil;

long entriesOf(const char* dir)
{
    long n = 0;
    if (DIR* d = ::opendir(dir)) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        ::closedir(d);
    }
    return n;
}

// Raises the soft limit of open files for the test, and puts it back.
struct OpenFileLimit {
    rlimit old = {};
    explicit OpenFileLimit(rlim_t want)
    {
        ::getrlimit(RLIMIT_NOFILE, &old);
        rlimit now = old;
        now.rlim_cur = std::min(std::max(old.rlim_cur, want), old.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &now);
    }
    ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &old); }
};

// Runs fn on a thread while the main thread serves; false when it did not end
// within the bound.
bool whileServing(const std::function<void()>& fn, int rounds = 20000)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        fn();
        done = true;
    });
    const bool ok = pumpUntil([&] { return done.load(); }, rounds);
    t.join();
    return ok;
}

// The peer has closed (or reset) the connection.
bool closedByPeer(int fd)
{
    char c;
    const ssize_t r = ::recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
    return r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

const std::string kRequest = "remote message object_free 0\0\r\n"s;
const std::string kReply = "remote message object_free_response -1\0\r\n"s;

class RemoteServerLoad : public ::testing::TestWithParam<qortest::ListenerMode> {
protected:
    void SetUp() override
    {
        qorremote_init();
        qortest::remotetestClass();
        qortest::useListenerMode(GetParam());
        threads0 = entriesOf("/proc/self/task");
        fds0 = entriesOf("/proc/self/fd");
        ASSERT_TRUE(qortest::startServerNamed("load", folder, path));
    }
    void TearDown() override
    {
        qorserver_setreadtimeout(0, 0);
        qorserver_stopcommand();
        qortest::useListenerMode(qortest::ListenerMode::thread);
        EXPECT_EQ(qorserver_getinstance(), nullptr);
    }
    qortest::SocketFolder folder;
    std::string path;
    long threads0 = 0;
    long fds0 = 0;
};

INSTANTIATE_TEST_SUITE_P(Listener, RemoteServerLoad,
                         ::testing::Values(qortest::ListenerMode::thread, qortest::ListenerMode::mainLoop),
                         qortest::listenerModeName);

TEST_P(RemoteServerLoad, SlowAndLingeringClientsLeaveRoomForAWellFormedRequest)
{
    OpenFileLimit limit(8192);
    // 100 clients that have begun a request and add one byte now and then
    std::vector<int> slow;
    for (int i = 0; i < 100; ++i) {
        const int fd = qortest::rawLocal(path);
        ASSERT_GE(fd, 0);
        qortest::rawWrite(fd, "remote message object_get \"");
        slow.push_back(fd);
    }
    std::atomic<bool> stop{false};
    std::thread dribbler([&] {
        while (!stop.load()) {
            for (int fd : slow)
                ::send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // 1,000 clients that stay connected after their reply
    std::vector<int> lingering;
    long answered = 0;
    EXPECT_TRUE(whileServing([&] {
        for (int i = 0; i < 1000; ++i) {
            const int fd = qortest::rawLocal(path);
            if (fd < 0)
                continue;
            qortest::rawWrite(fd, kRequest);
            lingering.push_back(fd);
            if (qortest::rawReadLine(fd) != kReply)
                break;   // not served: the rest would not be either
            ++answered;
        }
    }));
    EXPECT_EQ(answered, 1000);

    // threads and open files of the process beside the test's own
    const long threads = entriesOf("/proc/self/task") - threads0 - 1;   // the dribbler
    const long files = entriesOf("/proc/self/fd") - fds0 - static_cast<long>(slow.size() + lingering.size());
    long most = 0;
    const long held = tcpconnection_requestclients(qorserver_getlistener(), &most);

    // a well-formed request is still answered
    std::string reply;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(whileServing(
        [&] {
            const int fd = qortest::rawLocal(path);
            qortest::rawWrite(fd, "remote message object_get \"nothing\"\0\r\n"s);
            reply = qortest::rawReadLine(fd);
            ::close(fd);
        },
        10000));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(reply, "remote message object_get_response -1 0\0\r\n"s);
    // the listener's thread, or none when the main loop runs the listener
    const long threadBound = GetParam() == qortest::ListenerMode::mainLoop ? 0 : 1;
    std::printf("server threads %ld (bound %ld), server files %ld, clients held %ld (most %ld, bound %d), "
                "request answered in %lld ms\n",
                threads, threadBound, files, held, most, qor::remote::kMaxRequestClients, static_cast<long long>(ms));
    EXPECT_LE(threads, threadBound) << "no thread per client";
    EXPECT_LE(files, qor::remote::kMaxRequestClients + 4);
    EXPECT_LE(most, qor::remote::kMaxRequestClients);

    stop = true;
    dribbler.join();
    for (int fd : slow)
        ::close(fd);
    for (int fd : lingering)
        ::close(fd);
}

TEST_P(RemoteServerLoad, ARequestMustArriveWholeWithinOneDeadline)
{
    qorserver_setreadtimeout(300, 0);
    const int fd = qortest::rawLocal(path);
    ASSERT_GE(fd, 0);
    qortest::rawWrite(fd, "remote message object_get \"");
    std::atomic<bool> stop{false};
    std::thread dribbler([&] {
        // each byte well within the deadline of the one before
        while (!stop.load() && ::send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    EXPECT_TRUE(pumpUntil([&] { return closedByPeer(fd); }, 10000)) << "the slow client is dropped";
    stop = true;
    dribbler.join();
    ::close(fd);
    // and the server goes on
    std::string reply;
    EXPECT_TRUE(whileServing([&] {
        const int c = qortest::rawLocal(path);
        qortest::rawWrite(c, kRequest);
        reply = qortest::rawReadLine(c);
        ::close(c);
    }));
    EXPECT_EQ(reply, kReply);
}

TEST_P(RemoteServerLoad, AClientThatStaysAfterItsReplyIsClosed)
{
    qorserver_setreadtimeout(0, 300);
    int fd = -1;
    std::string reply;
    ASSERT_TRUE(whileServing([&] {
        fd = qortest::rawLocal(path);
        qortest::rawWrite(fd, kRequest);
        reply = qortest::rawReadLine(fd);
    }));
    EXPECT_EQ(reply, kReply);
    EXPECT_TRUE(pumpUntil([&] { return closedByPeer(fd); }, 10000));
    ::close(fd);
}

// A peer whose reply names a class: the client makes an object of it only
// when the class can take the bytes ("deserializeblob").
TEST(RemoteClientResult, ClassesThatCannotTakeTheBytesAreRefused)
{
    qorremote_init();
    qortest::remotetestClass();
    qortest::SocketFolder folder;
    const std::string path = folder.path("fake");
    std::filesystem::create_directories(folder.folder());
    ::chmod(folder.folder().c_str(), 0755);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    const std::vector<std::string> classes = {"remotetest_obj", "tcpconnection", "remotetest_nosuchclass"};
    std::thread peer([&] {
        for (const std::string& cls : classes) {
            const int c = ::accept(listener, nullptr, nullptr);
            if (c < 0)
                return;
            qortest::rawReadLine(c);
            qortest::rawWrite(c, "remote content-length 3 message object_method_typed_response 0 \"" + cls + "\"\0\r\nabc\r\n"s);
            char b;
            while (qor::remote::fdReadSome(c, &b, 1, 10000) > 0) {
            }
            ::close(c);
        }
    });
    t_atom where;
    atom_setsym(&where, gensym("fake"));
    auto* h = static_cast<t_remoteobject*>(object_new_typed(gensym("nobox"), gensym("remoteobject"), 1, &where));
    ASSERT_NE(h, nullptr);
    h->remote_id = 7;
    const long live = qortest::remotetestLive().load();
    for (const std::string& cls : classes) {
        t_atom rv;
        EXPECT_EQ(remote_object_method_typed(h, gensym("get"), 0, nullptr, &rv, 0, nullptr), -1) << cls;
        EXPECT_EQ(atom_gettype(&rv), A_NOTHING) << cls;
        if (atom_gettype(&rv) == A_OBJ)
            object_free(atom_getobj(&rv));
    }
    EXPECT_EQ(qortest::remotetestLive().load(), live) << "nothing was made";
    peer.join();
    ::close(listener);
    h->remote_id = 0;
    object_free(h);
}

// A listener freed while its handler threads close and free their clients:
// each descriptor has one owner (a client closed by its handler is never shut
// down by the listener afterwards; the thread sanitizer stage checks the
// order).
struct t_closing_handler {
    t_object ob;
    std::atomic<long>* served;
};

long closing_handle(t_closing_handler* x, t_object* conn)
{
    char* line = nullptr;
    long n = 0;
    if (reinterpret_cast<t_ptr_int>(object_method(conn, gensym("readline"), &line, &n)) == 0)
        object_method(conn, gensym("write"), "ok\n", reinterpret_cast<void*>(3));
    if (line)
        sysmem_freeptr(line);
    object_method(conn, gensym("disconnect"));
    object_free(conn);
    ++*x->served;
    return 0;
}

TEST(TcpConnectionThreads, FreeingAListenerWhileItsHandlersCloseTheirClients)
{
    qorremote_init();
    static t_class* k = [] {
        t_class* c = class_new("remotetest_closing_handler", nullptr, nullptr, sizeof(t_closing_handler), nullptr, 0);
        class_addmethod(c, reinterpret_cast<method>(reinterpret_cast<void (*)()>(closing_handle)), "handleconnection",
                        A_CANT, 0);
        class_register(gensym("nobox"), c);
        return c;
    }();
    std::atomic<long> served{0};
    auto* handler = static_cast<t_closing_handler*>(object_alloc(k));
    handler->served = &served;
    qortest::SocketFolder folder;
    t_object* l = static_cast<t_object*>(object_new(gensym("nobox"), gensym("tcpconnection")));
    t_atom a[2];
    atom_setsym(a, gensym("closing"));
    atom_setobj(a + 1, handler);
    ASSERT_EQ(reinterpret_cast<t_ptr_int>(object_method(l, gensym("startlistening"), nullptr, reinterpret_cast<void*>(2), a)), 0);
    const std::string path = folder.path("closing");
    std::vector<std::thread> clients;
    std::atomic<long> answered{0};
    for (int i = 0; i < 40; ++i) {
        clients.emplace_back([&] {
            const int fd = qortest::rawLocal(path);
            if (fd < 0)
                return;
            qortest::rawWrite(fd, "hi\n");
            if (qortest::rawReadLine(fd) == "ok\n")
                ++answered;
            ::close(fd);
        });
    }
    EXPECT_TRUE(pumpUntil([&] { return served.load() >= 20; }));
    object_free(l);   // while the rest are being handled
    for (auto& t : clients)
        t.join();
    EXPECT_TRUE(pumpUntil([&] { return tcpconnection_handlerthreads() == 0; }));
    EXPECT_GE(answered.load(), 20);
    EXPECT_LE(served.load(), 40);
    object_free(handler);
}

}  // namespace
