// Two processes over loopback TCP and over a local socket: this program runs
// a second copy of itself (the test RemotePeerChild.Serve, which only works
// when started so) as the peer. The parent creates, gets, calls, sets, reads
// and frees the child's objects, and a folder added to the parent's search
// list appears in the child's and is not sent back.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "core/files/path_internal.h"
#include "qor/qor.h"
#include "qorremote/qorremote_internal.h"
#include "qorremote/qorserver_internal.h"
#include "qorremote/tcpconnection.h"
#include "path_tree_support.h"
#include "remote_support.h"
#include "remote_testclass.h"

extern char** environ;

namespace {

using qortest::pumpUntil;

// Runs the function on a second thread while this one stays in pumpUntil, so this process goes on
// being pumped while the function waits for the peer. The answer is false when the function
// outlasted the wait of 100000.
bool client_thread(const std::function<void()>& fn)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        fn();
        // A failed ASSERT inside the function only returns from it, so this line is still reached.
        // A true answer means that the function ended, not that its checks passed.
        done = true;
    });
    const bool ok = pumpUntil([&] { return done.load(); }, 100000);
    // The thread's lambda uses done and fn by reference, so it has to end before they go out of
    // scope, after a timeout too.
    t.join();
    return ok;
}

// Starts this process's server (port 0 or the socket name) and answers its URL.
std::string start_server(bool tcp, const char* name, const char* peer)
{
    // The atom's type selects the transport: a number is a TCP port, and a symbol is the name of a
    // local socket.
    t_atom where;
    if (tcp)
        atom_setlong(&where, 0);
    else
        atom_setsym(&where, gensym(name));
    qorserver_startwith(&where, gensym(peer));
    std::string url;
    pumpUntil([&] {
        // The listener is fetched again on each pass, since it may still be null just after the
        // start. The URL stays empty until the listener has a bound port above 0 or reports itself
        // connected.
        t_object* l = qorserver_getlistener();
        if (tcp) {
            const long port = l ? tcpconnection_getboundport(l) : -1;
            if (port > 0)
                url = "qorremote://127.0.0.1:" + std::to_string(port);
        } else if (l && reinterpret_cast<t_ptr_int>(object_method(l, gensym("isconnected")))) {
            // A local server's URL is the bare socket name, without a scheme.
            url = name;
        }
        return !url.empty();
    });
    // Empty when the server did not come up in time, so callers must test for that.
    return url;
}

// Turns the folder into its path id and back, which gives the spelling that the path functions
// use. The test compares that text with the child's list. An unknown folder gives an empty string.
std::string text_of_folder(const std::string& folder)
{
    short id = 0;
    char name[MAX_FILENAME_CHARS] = {};
    char text[MAX_PATH_CHARS] = {};
    if (path_frompathname(folder.c_str(), &id, name) != 0)
        return "";
    path_topotentialname(id, "", text, 0);
    return text;
}

// The child: serves until its standard input closes.
TEST(RemotePeerChild, Serve)
{
    // The parent sets this variable for the child. In an ordinary run of all tests it is absent,
    // and the test skips itself.
    const char* mode = std::getenv("QOR_REMOTE_CHILD");
    if (!mode)
        GTEST_SKIP() << "runs only as the peer process of RemoteTwoProcess";
    // The parent's prefix has to be in place before the server starts, or the two processes would
    // look for local sockets in different folders.
    tcpconnection_setsocketprefix(std::getenv("QOR_REMOTE_PREFIX"));
    pathtree::boot();
    qorremote_init();
    qortest::remotetestClass();
    // Registered under a fixed name so that the parent can fetch it before it holds any other
    // object of this process.
    t_object* named = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("remotetest_obj"), 0, nullptr));
    object_register(gensym("nobox"), gensym("remotetest_child_named"), named);
    const bool tcp = std::string(mode) == "tcp";
    const std::string url = start_server(tcp, "peer_child", std::getenv("QOR_REMOTE_PARENT_URL"));
    ASSERT_FALSE(url.empty());
    t_atom parentsync;
    // The id of the parent's sync object goes in as the first argument, so this side knows its
    // partner from creation. The parent learns this side's id from the READY line.
    atom_setsym(&parentsync, gensym(std::getenv("QOR_REMOTE_PARENT_SYNC")));
    auto* sync = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("remoteqorpathsync"), 1, &parentsync));
    ASSERT_NE(sync, nullptr);
    // Standard output is a pipe here and therefore buffered, so without the flush the parent would
    // wait for this line in vain.
    std::printf("READY %s %s\n", url.c_str(), object_attr_getsym(sync, gensym("localobjid"))->s_name);
    std::fflush(stdout);
    pumpUntil([] {
        // The poll has a timeout of 0, so it returns at once and the pumping goes on. A closed
        // pipe also makes poll answer 1.
        pollfd p = {0, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;   // data or the end: the parent is done
    }, 240000);
    object_free(sync);
    qorserver_stopcommand();
    // The name is withdrawn first, so that it does not lead to a freed object.
    object_unregister(named);
    object_free(named);
}

int finish_child(struct Child& c);

struct Child {
    // When a failed ASSERT leaves the test early, this still ends and reaps the child. After a
    // normal finish_child the pid is -1 and nothing happens.
    ~Child()
    {
        if (pid > 0)
            finish_child(*this);
    }
    pid_t pid = -1;
    int in = -1;    // its standard input
    int out = -1;   // its standard output
    std::string url;
    std::string syncid;
};

bool spawn_child(Child& c, const std::vector<std::string>& env)
{
    int in[2], out[2];
    // With O_CLOEXEC the child does not inherit the parent's ends. If it held the write end of its
    // own standard input, it would not see the end when the parent closes it. The copies made by
    // dup2 lack the flag and survive the exec.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // The test's own entries come before the inherited ones, so a lookup that takes the first
    // match finds them.
    std::vector<std::string> envs = env;
    for (char** e = environ; *e; ++e)
        envs.emplace_back(*e);
    std::vector<char*> envp;
    // The pointers are taken only once envs is complete, because a growing vector moves its
    // strings.
    for (auto& s : envs)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    char exe[] = "/proc/self/exe";
    char filter[] = "--gtest_filter=RemotePeerChild.Serve";
    char* argv[] = {exe, filter, nullptr};
    const int r = posix_spawn(&c.pid, exe, &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    // The child's ends are closed in this process by now, so a child that dies shows up as the end
    // of its output instead of a silent wait.
    c.in = in[1];
    c.out = out[0];
    if (r != 0)
        return false;
    // its READY line, within 60 s
    std::string line;
    char ch;
    // One byte at a time, so nothing behind the READY line is consumed. Other lines, such as the
    // test runner's own output, are dropped. Each byte may take up to 60000 ms.
    for (;;) {
        pollfd p = {c.out, POLLIN, 0};
        if (::poll(&p, 1, 60000) != 1 || ::read(c.out, &ch, 1) != 1)
            break;
        if (ch != '\n') {
            line += ch;
            continue;
        }
        if (line.rfind("READY ", 0) == 0) {
            // In "READY peer_child u12" the URL starts at 6 and the next space is at 16, so the
            // URL is the 10 characters "peer_child" and the id is "u12".
            const size_t sp = line.find(' ', 6);
            c.url = line.substr(6, sp - 6);
            c.syncid = line.substr(sp + 1);
            return true;
        }
        line.clear();
    }
    return false;
}

int finish_child(Child& c)
{
    if (c.pid <= 0)
        return -1;
    // Closing its standard input is the signal that makes the child's Serve test leave its loop.
    if (c.in >= 0)
        ::close(c.in);
    int status = -1;
    // Polls about once a millisecond. After 60000 rounds the child is killed, and the status then
    // tells of a signal rather than an exit.
    for (int i = 0; i < 60000; ++i) {
        if (::waitpid(c.pid, &status, WNOHANG) == c.pid)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (i == 59999) {
            ::kill(c.pid, SIGKILL);
            ::waitpid(c.pid, &status, 0);
        }
    }
    // Closed only after the child has ended, since its closing output would otherwise hit a pipe
    // without a reader.
    if (c.out >= 0)
        ::close(c.out);
    c.pid = -1;
    c.in = c.out = -1;
    return status;
}

class RemoteTwoProcess : public ::testing::TestWithParam<const char*> {};

TEST_P(RemoteTwoProcess, DriveObjectsAndMirrorSearchPaths)
{
    const bool tcp = std::string(GetParam()) == "tcp";
    qortest::SocketFolder folder;
    pathtree::boot();
    qorremote_init();
    // Locals are destroyed in reverse order: the child ends first, then the server stops, and the
    // socket folder goes last.
    struct StopAtEnd {
        ~StopAtEnd() { qorserver_stopcommand(); }
    } stop_at_end;
    // The child's URL is not known before it runs, and the child needs this one to start. A
    // placeholder stands in until the READY line has been read.
    const std::string myurl = start_server(tcp, "peer_parent", "unknown yet");
    ASSERT_FALSE(myurl.empty());
    auto* sync = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("remoteqorpathsync"), 0, nullptr));
    ASSERT_NE(sync, nullptr);
    Child child;
    ASSERT_TRUE(spawn_child(child, {std::string("QOR_REMOTE_CHILD=") + GetParam(), "QOR_REMOTE_PREFIX=" + folder.prefix,
                                    "QOR_REMOTE_PARENT_URL=" + myurl,
                                    std::string("QOR_REMOTE_PARENT_SYNC=") +
                                        object_attr_getsym(sync, gensym("localobjid"))->s_name}));
    qorserver_setremoteurl(gensym(child.url.c_str()));
    object_attr_setsym(sync, gensym("remoteobjid"), gensym(child.syncid.c_str()));
    const char* url = child.url.c_str();

    ASSERT_TRUE(client_thread([&] {
        t_remoteobject* named = remote_object_get(url, gensym("remotetest_child_named"), 0, nullptr);
        ASSERT_NE(named, nullptr);
        t_atom rv;
        ASSERT_EQ(remote_object_method_typed(named, gensym("live"), 0, nullptr, &rv, 0, nullptr), 0);
        // The number of live objects is a baseline; the checks below compare only the change
        // against it.
        const t_atom_long live = atom_getlong(&rv);

        t_remoteobject* h = remote_object_new_typed(url, gensym("nobox"), gensym("remotetest_obj"), 0, nullptr, 0, nullptr);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(remote_object_method_typed(named, gensym("live"), 0, nullptr, &rv, 0, nullptr), 0);
        EXPECT_EQ(atom_getlong(&rv), live + 1) << "created in the child";

        t_atom v;
        atom_setlong(&v, 77);
        EXPECT_EQ(remote_object_attr_setvalueof(h, gensym("value"), 1, &v, 0, nullptr), 0);
        long n = 0;
        t_atom* values = nullptr;
        EXPECT_EQ(remote_object_attr_getvalueof(h, gensym("value"), &n, &values, 0, nullptr), 0);
        ASSERT_EQ(n, 1);
        EXPECT_EQ(atom_getlong(values), 77);
        sysmem_freeptr(values);

        EXPECT_EQ(remote_object_method_typed(h, gensym("makedict"), 0, nullptr, &rv, 0, nullptr), 0);
        ASSERT_EQ(atom_gettype(&rv), A_OBJ);
        t_atom_long got = 0;
        EXPECT_EQ(dictionary_getlong(static_cast<t_dictionary*>(atom_getobj(&rv)), gensym("value"), &got), 0);
        EXPECT_EQ(got, 77);
        object_free(atom_getobj(&rv));

        // Freeing the local handle also frees the object it stands for in the child, which the
        // count then shows.
        object_free(h);
        ASSERT_EQ(remote_object_method_typed(named, gensym("live"), 0, nullptr, &rv, 0, nullptr), 0);
        EXPECT_EQ(atom_getlong(&rv), live) << "freed in the child";
        object_free(named);
    }));

    // a folder added here appears there, and nothing comes back
    const std::string added = folder.root + "/mirrored";
    std::filesystem::create_directories(added + "/sub");
    const std::string text = text_of_folder(added);
    ASSERT_FALSE(text.empty());
    // Anything the child sent back would be a request served here, so an unchanged count shows
    // that the change did not echo.
    const long served = qorserver_servedcount();
    ASSERT_EQ(path_addnamed(1, added.c_str(), 1), 0);
    EXPECT_EQ(qorserver_servedcount(), served) << "the child sent nothing back";

    auto child_has = [&](const std::string& wanted) {
        bool found = false;
        client_thread([&] {
            t_remoteobject* csync = remote_object_get(url, gensym(child.syncid.c_str()), 0, nullptr);
            ASSERT_NE(csync, nullptr);
            t_atom rv;
            EXPECT_EQ(remote_object_method_typed(csync, gensym("getallpaths"), 0, nullptr, &rv, 0, nullptr), 0);
            if (atom_gettype(&rv) == A_OBJ) {
                auto* pairs = static_cast<t_atomarray*>(atom_getobj(&rv));
                long ac = 0;
                t_atom* av = nullptr;
                atomarray_getatoms(pairs, &ac, &av);
                // The atoms are pairs of a folder and a number, as in "/a" 1 "/b" 1, hence the
                // step of 2. The bound i + 1 < ac keeps an odd last atom from being read as a
                // pair.
                for (long i = 0; i + 1 < ac; i += 2)
                    found = found || (atom_getsym(av + i)->s_name == wanted && atom_getlong(av + i + 1) == 1);
                object_free(pairs);
            }
            object_free(csync);
        });
        return found;
    };
    EXPECT_TRUE(child_has(text));
    ASSERT_EQ(path_removenamed(1, added.c_str()), 0);
    EXPECT_EQ(qorserver_servedcount(), served);
    EXPECT_FALSE(child_has(text));

    object_free(sync);
    qorserver_stopcommand();
    const int status = finish_child(child);
    // The child is a test run of its own, so exit code 0 also says that its checks passed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

INSTANTIATE_TEST_SUITE_P(Transports, RemoteTwoProcess, ::testing::Values("tcp", "local"));

}  // namespace
