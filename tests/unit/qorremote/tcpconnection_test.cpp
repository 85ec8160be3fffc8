// Stream connections: URL splitting, local socket paths and the refusals of
// their folder, the socket file's mode, stale sockets, the TCP listener's
// loopback address, buffered lines, and accepted clients handed to a handler.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include <juce_core/juce_core.h>

#include "qor/qor.h"
#include "qorremote/qorremote_internal.h"
#include "qorremote/tcpconnection.h"
#include "remote_support.h"
#include "method_cast.h"

namespace {

using qortest::SocketFolder;

// A null host or socket means that the call must leave that result null. In each case exactly one
// of the two is set.
struct GrokCase {
    const char* url;
    const char* host;
    long port;
    const char* socket;
};

TEST(TcpConnection, SplitsUrls)
{
    const GrokCase cases[] = {
        {"qorremote://127.0.0.1:7401", "127.0.0.1", 7401, nullptr},
        {"qorremote://xov64_619_LS", nullptr, 0, "xov64_619_LS"},
        {"xov64_619_LS", nullptr, 0, "xov64_619_LS"},
        {"localhost:80", "localhost", 80, nullptr},
        {"a://b://c", "b", 0, nullptr},
    };
    for (const GrokCase& c : cases) {
        t_symbol* host = nullptr;
        t_symbol* sock = nullptr;
        // Starts at -1 so that an expected 0 proves the call wrote the port.
        long port = -1;
        ASSERT_EQ(tcpconnection_grokurl(gensym(c.url), &host, &port, &sock), 0) << c.url;
        // gensym gives the same pointer for the same text, so comparing pointers compares the
        // names.
        EXPECT_EQ(host, c.host ? gensym(c.host) : nullptr) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
        EXPECT_EQ(sock, c.socket ? gensym(c.socket) : nullptr) << c.url;
    }
    t_symbol* h;
    long p;
    // A socket name cannot be delivered when the caller passes no place for it, and the call
    // fails.
    EXPECT_EQ(tcpconnection_grokurl(gensym("x"), &h, &p, nullptr), -1);
}

TEST(TcpConnection, SocketPathIsTheUsersFolderAndAtMost103Bytes)
{
    char path[256];
    ASSERT_TRUE(tcpconnection_getsocketpath("xov64_619", path, sizeof path));
    EXPECT_EQ(std::string(path), "/tmp/com.yutbek." + std::to_string(::geteuid()) + "/xov64_619");
    // The length of the folder part with its slash. For user id 0 it is 18, so a name of 85
    // characters makes a path of 103 bytes and is accepted, while 86 characters are one too many.
    const size_t head = std::strlen(path) - std::strlen("xov64_619");
    EXPECT_TRUE(tcpconnection_getsocketpath(std::string(103 - head, 'n').c_str(), path, sizeof path));
    EXPECT_FALSE(tcpconnection_getsocketpath(std::string(104 - head, 'n').c_str(), path, sizeof path));
}

// A handler that counts the clients handed to it and answers each line with "ok".
struct t_counting_handler {
    // Has to stay the first member, since the object functions treat a pointer to this struct as a
    // t_object pointer.
    t_object ob;
    // Belongs to the test and must outlive the handler. It is atomic because the test polls it
    // while a connection may be handled on another thread.
    std::atomic<long>* count;
};

// Takes over the connection: it reads one line, replies if that worked, waits for the client to
// leave, counts it and frees the connection.
long counting_handle(t_counting_handler* x, t_object* conn)
{
    char* line = nullptr;
    long n = 0;
    const long r = reinterpret_cast<t_ptr_int>(object_method(conn, gensym("readline"), &line, &n));
    if (r == 0)
        object_method(conn, gensym("write"), "ok\n", reinterpret_cast<void*>(3));
    // A failed read can still hand out a partial line, so the pointer decides about freeing and
    // not the result.
    if (line)
        sysmem_freeptr(line);
    // The count rises only after the client has gone, so a test must close its end before it waits
    // for the count.
    object_method(conn, gensym("waitforclientdisconnect"));
    ++*x->count;
    object_free(conn);
    return 0;
}

t_object* counting_handler(std::atomic<long>* count)
{
    // The static initializer registers the class on the first call only; later calls reuse it.
    static t_class* c = [] {
        t_class* k = class_new("remotetest_counting_handler", nullptr, nullptr, sizeof(t_counting_handler), nullptr, 0);
        // A_CANT marks a method that takes its C arguments as they are, here the connection
        // pointer, instead of a list of atoms.
        class_addmethod(k, as_method(counting_handle), "handleconnection", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    auto* x = static_cast<t_counting_handler*>(object_alloc(c));
    x->count = count;
    return &x->ob;
}

// Packs the place to listen and the handler into the two atoms that "startlistening" takes. The
// place is a port number or a name; the result is 0 on success and -1 on refusal.
long listen_on(t_object* listener, const t_atom& where, t_object* handler)
{
    t_atom a[2] = {where};
    atom_setobj(a + 1, handler);
    return reinterpret_cast<t_ptr_int>(
        object_method(listener, gensym("startlistening"), nullptr, reinterpret_cast<void*>(2), a));
}

t_object* new_connection()
{
    // Every test may run alone, so the classes are registered here before the lookup by name.
    // Repeated calls are expected.
    qorremote_init();
    return static_cast<t_object*>(object_new(gensym("nobox"), gensym("tcpconnection")));
}

TEST(TcpConnection, LocalListenerRefusesABadFolderAndALongPath)
{
    SocketFolder f;
    std::atomic<long> count{0};
    t_object* handler = counting_handler(&count);
    t_object* l = new_connection();
    t_atom name;
    atom_setsym(&name, gensym("refusals"));

    std::filesystem::create_directories(f.folder());
    ::chmod(f.folder().c_str(), 0777);
    EXPECT_EQ(listen_on(l, name, handler), -1) << "a folder of mode 0777";
    ::chmod(f.folder().c_str(), 0755);
    // Mode 0755 is restored first, so the owner is the only reason left for a refusal. Giving a
    // folder to another user needs root rights, so the test stops here without them.
    ASSERT_EQ(::chown(f.folder().c_str(), 12345, 12345), 0);
    EXPECT_EQ(listen_on(l, name, handler), -1) << "a folder of another owner";
    ASSERT_EQ(::chown(f.folder().c_str(), ::geteuid(), ::getegid()), 0);

    // The path of an empty name is the folder with its slash, which leaves 104 - head characters
    // for a name that is just one byte too long.
    const size_t head = f.path("").size();
    t_atom longname;
    atom_setsym(&longname, gensym(std::string(104 - head, 'n').c_str()));
    EXPECT_EQ(listen_on(l, longname, handler), -1) << "a path of 104 bytes";
    // The connecting side applies the same limit as the listening side.
    t_object* c = new_connection();
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(c, gensym("connect"), atom_getsym(&longname))), -1);

    t_atom fits;
    // The listener that was refused three times is used again, so a refusal must leave it able to
    // start.
    atom_setsym(&fits, gensym(std::string(103 - head, 'n').c_str()));
    EXPECT_EQ(listen_on(l, fits, handler), 0) << "a path of 103 bytes";
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(c, gensym("connect"), atom_getsym(&fits))), 0);
    object_free(c);
    // The listener goes before the handler it was given.
    object_free(l);
    object_free(handler);
}

TEST(TcpConnection, SocketFileIs0600AndAStaleOneIsReplaced)
{
    SocketFolder f;
    std::atomic<long> count{0};
    t_object* handler = counting_handler(&count);
    // a socket left behind by a process that died
    std::filesystem::create_directories(f.folder());
    ::chmod(f.folder().c_str(), 0755);
    {
        // Closing a bound local socket does not remove its file. A plain bind to the same path
        // would then fail because the address is in use.
        int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a = {};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, f.path("stale").c_str());
        ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::close(s);
    }
    // Under this mask a socket file would normally get mode 0755, so the 0600 checked below has to
    // come from the listener itself.
    const mode_t old = ::umask(022);
    t_object* l = new_connection();
    t_atom name;
    atom_setsym(&name, gensym("stale"));
    ASSERT_EQ(listen_on(l, name, handler), 0);
    // umask returns the mask it replaces, so this one call checks that the listener put 022 back
    // and restores the test's original mask.
    EXPECT_EQ(::umask(old), 022) << "the umask is kept";
    struct stat st = {};
    // lstat does not follow a link, so the checks concern the entry at this path itself.
    ASSERT_EQ(::lstat(f.path("stale").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::lstat(f.folder().c_str(), &st), 0);
    // The wider mask also takes in the set-id and sticky bits, which must be clear.
    EXPECT_EQ(st.st_mode & 07777, 0755u);

    // a client is accepted, handed over and answered
    int fd = qortest::rawLocal(f.path("stale"));
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(qortest::rawWrite(fd, "hello\r\n"));
    EXPECT_EQ(qortest::rawReadLine(fd), "ok\n");
    ::close(fd);
    EXPECT_TRUE(qortest::pumpUntil([&] { return count.load() == 1; }));
    object_free(l);   // stops listening and removes the socket
    EXPECT_NE(::lstat(f.path("stale").c_str(), &st), 0);
    object_free(handler);
}

// The listener's address in /proc/net/tcp: 127.0.0.1 only, never every address.
TEST(TcpConnection, TcpListenerIsBoundToLoopback)
{
    std::atomic<long> count{0};
    t_object* handler = counting_handler(&count);
    t_object* l = new_connection();
    t_atom port;
    // Port 0 lets the system choose a free one, which is read back from the listener afterwards.
    atom_setlong(&port, 0);
    ASSERT_EQ(listen_on(l, port, handler), 0);
    const long p = tcpconnection_getboundport(l);
    ASSERT_GT(p, 0);
    std::ifstream net("/proc/net/tcp");
    std::string line;
    char want[32];
    std::snprintf(want, sizeof want, "0100007F:%04lX", p);
    bool found = false;
    while (std::getline(net, line))
        found = found || line.find(want) != std::string::npos;
    EXPECT_TRUE(found) << want;
    int fd = qortest::rawTcp(static_cast<int>(p));
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(qortest::rawWrite(fd, "x\n"));
    EXPECT_EQ(qortest::rawReadLine(fd), "ok\n");
    ::close(fd);
    EXPECT_TRUE(qortest::pumpUntil([&] { return count.load() == 1; }));
    // a second "startlistening" stops the first listener first
    t_atom name;
    atom_setsym(&name, gensym("second"));
    {
        // The folder lives only in this block, so the listener is freed inside it, while its
        // socket's folder still exists.
        SocketFolder f;
        EXPECT_EQ(listen_on(l, name, handler), 0);
        // A negative descriptor means that the old port no longer accepts connections.
        EXPECT_LT(qortest::rawTcp(static_cast<int>(p)), 0);
        object_free(l);
    }
    object_free(handler);
}

TEST(TcpConnection, LinesDropCrAndGrow)
{
    qorremote_init();
    struct Case {
        const char* name;
        std::string input;
        long result;
        std::string line;
    };
    // A CR is dropped wherever it stands, so "ab\rc\r\n" gives "abc". A stream that ends without a
    // newline fails but still hands out what it had, and a line one byte over kMaxLineBytes fails
    // as well.
    const std::vector<Case> cases = {
        {"cr inside", "ab\rc\r\n", 0, "abc"},
        {"300 characters", std::string(300, 'a') + "\n", 0, std::string(300, 'a')},
        {"exactly 256", std::string(256, 'b') + "\n", 0, std::string(256, 'b')},
        {"peer closes mid-line", "partial", -1, "partial"},
        {"endless", std::string(qor::remote::kMaxLineBytes + 1, 'e'), -1, ""},
    };
    for (const Case& c : cases) {
        t_object* conn = tcpconnection_newwithstream(qor::remote::makeMemoryStream(c.input.data(), c.input.size(), 3));
        char* line = nullptr;
        long n = 0;
        EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(conn, gensym("readline"), &line, &n)), c.result) << c.name;
        // An empty expected line means that the content is not checked, which is the endless case.
        if (!c.line.empty()) {
            ASSERT_NE(line, nullptr) << c.name;
            EXPECT_EQ(std::string(line, static_cast<size_t>(n)), c.line) << c.name;
        }
        if (line)
            sysmem_freeptr(line);
        // After a disconnect a read has to fail and leave the caller's pointer null, even if bytes
        // had been buffered.
        object_method(conn, gensym("disconnect"));
        line = nullptr;
        EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(conn, gensym("readline"), &line, &n)), -1) << c.name;
        EXPECT_EQ(line, nullptr) << c.name;
        object_free(conn);
    }
}

TEST(TcpConnection, ReadTakesBufferedBytesFirstAndReportsAShortRead)
{
    qorremote_init();
    const std::string input = "head\nbody-bytes";
    t_object* conn = tcpconnection_newwithstream(qor::remote::makeMemoryStream(input.data(), input.size(), 4));
    char* line = nullptr;
    long n = 0;
    ASSERT_EQ(reinterpret_cast<t_ptr_int>(object_method(conn, gensym("readline"), &line, &n)), 0);
    sysmem_freeptr(line);
    // The line read leaves the 10 bytes "body-bytes". Asking for 4 gives "body", asking for 20
    // gives the remaining 6, and the next read finds nothing and answers -1.
    char buf[32] = {};
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(conn, gensym("read"), buf, reinterpret_cast<void*>(4))), 4);
    EXPECT_EQ(std::string(buf, 4), "body");
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(conn, gensym("read"), buf, reinterpret_cast<void*>(20))), 6);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(conn, gensym("read"), buf, reinterpret_cast<void*>(1))), -1);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(conn, gensym("waitforclientdisconnect"))), 0);
    object_free(conn);
}

TEST(NamedPipeConnection, FirstByteIsDeliveredByTheFirstRead)
{
    qorremote_init();
    std::atomic<long> count{0};
    t_object* handler = counting_handler(&count);
    t_object* l = static_cast<t_object*>(object_new(gensym("nobox"), gensym("namedpipeconnection")));
    // The process id keeps test runs at the same time from sharing a pipe.
    const std::string name = "/tmp/qrtpipe." + std::to_string(::getpid());
    t_atom where;
    atom_setsym(&where, gensym(name.c_str()));
    ASSERT_EQ(listen_on(l, where, handler), 0);
    t_object* c = static_cast<t_object*>(object_new(gensym("nobox"), gensym("namedpipeconnection")));
    // The listener may not have made its pipe yet, so the connect is repeated until it succeeds or
    // 2000 ms have passed.
    ASSERT_TRUE(qortest::pumpUntil([&] {
        return reinterpret_cast<t_ptr_int>(object_method(c, gensym("connect"), gensym(name.c_str()))) == 0;
    }, 2000));
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(c, gensym("write"), "hi\n", reinterpret_cast<void*>(3))), 3);
    char* line = nullptr;
    long n = 0;
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(c, gensym("readline"), &line, &n)), 0);
    EXPECT_EQ(std::string(line ? line : ""), "ok");
    if (line)
        sysmem_freeptr(line);
    // The handler counts only after the client has left, so this must come before the wait for the
    // count.
    object_method(c, gensym("disconnect"));
    object_free(c);
    EXPECT_TRUE(qortest::pumpUntil([&] { return count.load() == 1; }, 4000));
    object_free(l);
    object_free(handler);
    // A JUCE pipe consists of two files on this platform, one for each direction, named with these
    // suffixes.
    for (const char* suffix : {"_in", "_out"})
        ::unlink((name + suffix).c_str());
}

// Connections made around a socket or pipe opened elsewhere read and write
// through it, and delete it when freed.
TEST(Connections, MadeAroundAnOpenSocketOrPipe)
{
    qorremote_init();
    // Reads one line and frees its buffer. A failed read gives "(failed)", which keeps it apart
    // from an empty line.
    auto lineOf = [](t_object* c) {
        char* line = nullptr;
        long n = 0;
        const long r = reinterpret_cast<t_ptr_int>(object_method(c, gensym("readline"), &line, &n));
        std::string out = r == 0 && line ? std::string(line, static_cast<size_t>(n)) : "(failed)";
        if (line)
            sysmem_freeptr(line);
        return out;
    };
    // an accepted TCP socket on loopback
    juce::StreamingSocket listener;
    ASSERT_TRUE(listener.createListener(0, "127.0.0.1"));
    juce::StreamingSocket client;
    ASSERT_TRUE(client.connect("127.0.0.1", listener.getBoundPort(), 1000));
    juce::StreamingSocket* accepted = listener.waitForNextConnection();
    ASSERT_NE(accepted, nullptr);
    t_object* tcp = tcpconnection_newwithstreamingsocket(accepted);
    ASSERT_NE(tcp, nullptr);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(tcp, gensym("isconnected"))), 1);
    ASSERT_EQ(client.write("over tcp\r\n", 10), 10);
    EXPECT_EQ(lineOf(tcp), "over tcp");
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(tcp, gensym("write"), "back\n", reinterpret_cast<void*>(5))), 5);
    char got[5] = {};
    // The last argument makes the read block until all 5 bytes have arrived.
    EXPECT_EQ(client.read(got, 5, true), 5);
    EXPECT_EQ(std::string(got, 5), "back\n");
    object_free(tcp);   // closes and deletes the socket
    EXPECT_LE(client.read(got, 1, true), 0) << "the peer sees the end";

    // a named pipe made here, written from its other end
    const std::string name = "/tmp/qrtwrap." + std::to_string(::getpid());
    // Allocated with new and not deleted here, because the connection made around it takes
    // ownership.
    auto* made = new juce::NamedPipe();
    // The false lets the call succeed when files of that name already exist.
    ASSERT_TRUE(made->createNewPipe(name, false));
    t_object* pipe = namedpipeconnection_newwithnamedpipe(made);
    ASSERT_NE(pipe, nullptr);
    juce::NamedPipe other;
    ASSERT_TRUE(other.openExisting(name));
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(pipe, gensym("isconnected"))), 1);
    ASSERT_EQ(other.write("over a pipe\n", 12, 1000), 12);
    EXPECT_EQ(lineOf(pipe), "over a pipe");
    object_free(pipe);
    other.close();
    for (const char* suffix : {"_in", "_out"})
        ::unlink((name + suffix).c_str());
    // without a socket: an unconnected connection, as "tcpconnection" makes one
    t_object* empty = tcpconnection_newwithstreamingsocket(nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(empty, gensym("isconnected"))), 0);
    object_free(empty);
}

}  // namespace

namespace {

// A stream over one end of a socket pair, as an accepted client's.
class PairStream final : public qor::remote::ByteStream
{
public:
    explicit PairStream(int fd) : fd(fd) {}
    // The stream owns the descriptor, so a connection that is freed closes its end of the pair.
    ~PairStream() override { close(); }
    int readSome(void* buf, int n, int timeoutMs) override { return qor::remote::fdReadSome(fd, buf, n, timeoutMs); }
    int writeAll(const void* buf, int n) override { return qor::remote::fdWriteAll(fd, buf, n); }
    bool isConnected() const override { return fd >= 0; }
    int handle() const override { return fd; }
    void close() override
    {
        if (fd >= 0)
            ::close(fd);
        // The -1 makes a second close harmless and lets isConnected answer false.
        fd = -1;
    }

private:
    int fd;
};

struct ReadResult {
    // Starts at a value other than the 0 and -1 used as results in these tests, so a result that
    // was not set stands out.
    long result = -2;
    std::string selector;
    std::string atoms;
    long long flags = 0;
    std::string body;
    std::string rest;   // what a "read" finds behind the message
    // Compares every field, so two reads are equal only if the leftover bytes match too.
    bool operator==(const ReadResult&) const = default;
};

// Lets the test library print both results in readable form when a comparison fails.
std::ostream& operator<<(std::ostream& o, const ReadResult& r)
{
    return o << r.result << " [" << r.selector << "] [" << r.atoms << "] flags " << r.flags << " body [" << r.body
             << "] rest [" << r.rest << "]";
}

// Reads one message and copies everything into plain strings, so results from different
// connections can be compared after those are freed. The atoms and the body come as separate
// buffers that the caller has to free.
ReadResult readOneMessage(t_object* c)
{
    ReadResult r;
    t_symbol* sel = nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    t_atom_long flags = 0;
    long blen = 0;
    char* body = nullptr;
    r.result = qorremote_doreadmessage(c, &sel, &ac, &av, &flags, &blen, &body);
    r.selector = sel ? sel->s_name : "(none)";
    if (ac > 0) {
        long size = 0;
        char* text = nullptr;
        atom_gettext(ac, av, &size, &text, 0);
        r.atoms = text ? text : "";
        sysmem_freeptr(text);
    }
    r.flags = flags;
    // A message without a body leaves the pointer null and the length 0, which gives an empty
    // string here.
    r.body.assign(body ? body : "", static_cast<size_t>(blen));
    if (av)
        sysmem_freeptr(av);
    if (body)
        sysmem_freeptr(body);
    char buf[64];
    // This shows that the message took only its own bytes. For the case "bytes behind it" the body
    // is "ab", and "tail" must be left over.
    const long n = reinterpret_cast<t_ptr_int>(object_method(c, gensym("read"), buf, reinterpret_cast<void*>(sizeof buf)));
    if (n > 0)
        r.rest.assign(buf, static_cast<size_t>(n));
    return r;
}

}  // namespace

// A message found whole among the bytes that have arrived (as a request-mode
// listener and a waiting client find it) reads as the same bytes read from the
// stream line by line; a reader that takes the line itself still gets it.
TEST(TcpConnection, AMessageFoundWholeReadsAsTheSameBytesFromTheStream)
{
    using namespace std::string_literals;
    qorremote_init();
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The s suffix keeps the zero byte inside each message; a plain literal would end there when
    // turned into a string.
    const std::vector<Case> cases = {
        {"plain", "remote message object_get \"x\" 2\0\r\n"s},
        {"empty lines first", "\r\n\n\r\nremote message object_free 7\0\r\n"s},
        {"cr inside the line", "remote mess\rage object_free 7\0\r\n"s},
        {"flags", "remote flags 5 message object_free 7\0\r\n"s},
        {"flags that are no number", "remote flags x message object_free 7\0\r\n"s},
        {"no message", "remote object_free 7\r\n"s},
        {"a body", "remote content-length 5 message object_attr_setvalueof 3 \"a\"\0\r\nhello\r\n"s},
        {"flags and an empty body", "remote flags 1 content-length 0 message x\0\r\n"s},
        {"bytes behind it", "remote content-length 2 message x 1\0\r\nab\r\ntail"s},
    };
    for (const Case& c : cases) {
        // read from the stream as it comes
        t_object* plain = tcpconnection_newwithstream(qor::remote::makeMemoryStream(c.bytes.data(), c.bytes.size(), 3));
        const ReadResult expected = readOneMessage(plain);
        object_free(plain);

        // The same bytes are run twice: once read as a message, and once with the line taken by
        // hand after the message has been found.
        for (const bool ownLine : {false, true}) {
            int sv[2];
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
            // All bytes are written before anything is read, and the shutdown then marks the end,
            // so the reader gets the remaining bytes and not a wait for more.
            ASSERT_TRUE(qortest::rawWrite(sv[1], c.bytes));
            ::shutdown(sv[1], SHUT_WR);
            t_object* conn = tcpconnection_newwithstream(std::make_unique<PairStream>(sv[0]));
            // Repeats until nothing more arrives, so the whole input is in the connection's buffer
            // before the search for a message.
            while (tcpconnection_readavailable(conn) > 0) {
            }
            size_t scan = 0;
            EXPECT_GT(tcpconnection_bufferedmessage(conn, &scan), 0) << c.name;
            EXPECT_EQ(tcpconnection_hasmessagehead(conn), 1) << c.name;
            if (!ownLine) {
                EXPECT_EQ(readOneMessage(conn), expected) << c.name;
            } else {
                // the line read by hand is the message's line, not what follows it
                char* line = nullptr;
                long n = 0;
                // The case "empty lines first" has three empty lines, so its fourth read brings
                // the message line. The other cases stop after the first read.
                for (int i = 0; i < 4 && (!line || !line[0]); ++i) {
                    if (line)
                        sysmem_freeptr(line);
                    // Cleared so that a failing read cannot leave a pointer to the buffer just
                    // freed.
                    line = nullptr;
                    ASSERT_EQ(reinterpret_cast<t_ptr_int>(object_method(conn, gensym("readline"), &line, &n)), 0)
                        << c.name;
                }
                EXPECT_EQ(std::string(line).rfind("remote ", 0), 0u) << c.name << ": " << line;
                sysmem_freeptr(line);
                // Once the line has been taken by hand, the connection must no longer report a
                // message head, or a later read would use a line that is gone.
                EXPECT_EQ(tcpconnection_hasmessagehead(conn), 0) << c.name;
            }
            object_free(conn);
            ::close(sv[1]);
        }
    }
}

// A local listener keeps, unaccepted, as many connects as a request-mode
// listener admits clients: a burst of them is never refused at the door.
TEST(TcpConnection, LocalListenerBacklogHoldsEveryAdmittedClient)
{
    SocketFolder f;
    std::filesystem::create_directories(f.folder());
    ::chmod(f.folder().c_str(), 0755);
    qor::remote::LocalSocket listener;
    // Nothing accepts from this listener, so all connects have to wait in its backlog together.
    ASSERT_TRUE(listener.createListener(f.path("burst")));
    std::vector<int> clients;
    int refused = 0;
    for (int i = 0; i < qor::remote::kMaxRequestClients; ++i) {
        // On a blocking socket a connect to a full backlog would wait; with SOCK_NONBLOCK it fails
        // at once and can be counted.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un a = {};
        a.sun_family = AF_UNIX;
        // The struct is zeroed and the last byte is left out of the copy, so the path stays
        // terminated.
        std::strncpy(a.sun_path, f.path("burst").c_str(), sizeof a.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            ++refused;
        // The descriptors stay open until the loop is over, so all clients are pending at the same
        // time.
        clients.push_back(fd);
    }
    EXPECT_EQ(refused, 0);
    for (const int fd : clients)
        ::close(fd);
}
