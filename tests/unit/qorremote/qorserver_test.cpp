// The remote-object server and client in one process: the server listens on a
// local socket in a private folder and names itself as its peer, client calls
// run on a thread of their own (or on the main thread, which then serves while
// it waits), and raw clients misbehave.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/app/qorobject.h"
#include "qor/qor.h"
#include "qorremote/qorremote_internal.h"
#include "qorremote/qorserver_internal.h"
#include "qorremote/tcpconnection.h"
#include "qorserver_support.h"
#include "remote_support.h"
#include "remote_testclass.h"
#include "console_capture.h"

namespace {

using namespace std::string_literals;
using qortest::pumpUntil;

// The server handles requests on the main thread, so a blocking client call needs a second thread
// while this one pumps. The result is false when fn had not ended within pumpUntil's bound, but
// the thread is joined even then, so an fn that does not return holds the test here.
bool onClientThread(const std::function<void()>& fn)
{
    // The thread holds done and fn by reference, so the join has to come before this function
    // returns. The flag is atomic because the pumping thread polls it while the other one sets it.
    std::atomic<bool> done{false};
    std::thread t([&] {
        fn();
        done = true;
    });
    const bool ok = pumpUntil([&] { return done.load(); });
    t.join();
    return ok;
}

// The reply line a raw client gets for its bytes ("" when the server closed);
// the client stops writing after them unless it stays silent.
std::string rawExchange(const std::string& path, const std::string& bytes, bool silent = false)
{
    // Stays empty when the connect fails as well as when the server closes without a reply. The
    // result of onClientThread is not passed on either, so callers judge by this text alone.
    std::string reply;
    onClientThread([&] {
        int fd = qortest::rawLocal(path);
        if (fd < 0)
            return;
        qortest::rawWrite(fd, bytes);
        // Closing just the sending half lets the server see the end of the input after these bytes
        // while the reply can still come back. A silent client skips this, so the server sees
        // neither more bytes nor an end and its read time-out has to finish the exchange.
        if (!silent)
            ::shutdown(fd, SHUT_WR);
        reply = qortest::rawReadLine(fd);
        ::close(fd);
    });
    return reply;
}

// Both counts must be zero in the same check. Pumping matters here, since queued requests are
// served by the thread that calls this.
bool threadsIdle()
{
    return pumpUntil([] { return tcpconnection_handlerthreads() == 0 && qorserver_connectionspending() == 0; });
}

// Each test of this fixture gets a fresh server named "srv" in its own socket folder, and runs
// once for each listener mode in the list below. The folder is a member, so it outlasts TearDown,
// where the server stops.
class RemoteServer : public ::testing::TestWithParam<qortest::ListenerMode> {
protected:
    void SetUp() override
    {
        qorremote_init();
        qortest::remotetestClass();
        // The mode has to be set before the server starts, because the listener comes up inside
        // startServerNamed.
        qortest::useListenerMode(GetParam());
        // A failed assertion in SetUp skips the test body, but TearDown still runs and stops
        // whatever was started.
        ASSERT_TRUE(qortest::startServerNamed("srv", folder, path));
    }
    void TearDown() override
    {
        // PendingRequestsFailWhenTheServerGoes has stopped its server by the time it gets here, so
        // this call also has to cope with no server running. The mode goes back to thread
        // afterwards for tests that do not choose one.
        qorserver_stopcommand();
        qortest::useListenerMode(qortest::ListenerMode::thread);
        EXPECT_EQ(qorserver_getinstance(), nullptr);
        EXPECT_TRUE(threadsIdle());
    }
    const char* url = "srv";
    qortest::SocketFolder folder;
    std::string path;
};

INSTANTIATE_TEST_SUITE_P(Listener, RemoteServer,
                         ::testing::Values(qortest::ListenerMode::thread, qortest::ListenerMode::mainLoop),
                         qortest::listenerModeName);

TEST_P(RemoteServer, CreateCallSetReadFreeFromAnotherThread)
{
    // The count of live test objects is shared by the whole process, so the checks compare with
    // this starting value and not with zero.
    const long live = qortest::remotetestLive().load();
    ASSERT_TRUE(onClientThread([&] {
        t_atom arg;
        atom_setlong(&arg, 5);
        t_remoteobject* h = remote_object_new_typed(url, gensym("nobox"), gensym("remotetest_obj"), 1, &arg, 0, nullptr);
        // An assertion that fails inside the lambda leaves the lambda and not the test. The client
        // thread then ends normally, done is set, and the checks after onClientThread still run.
        ASSERT_NE(h, nullptr);
        EXPECT_GT(h->remote_id, 0);

        t_atom v;
        atom_setlong(&v, 42);
        EXPECT_EQ(remote_object_attr_setvalueof(h, gensym("value"), 1, &v, 0, nullptr), 0);
        long n = 0;
        t_atom* values = nullptr;
        EXPECT_EQ(remote_object_attr_getvalueof(h, gensym("value"), &n, &values, 0, nullptr), 0);
        ASSERT_EQ(n, 1);
        EXPECT_EQ(atom_getlong(values), 42);
        // The call hands over the array it made, so the caller frees it.
        sysmem_freeptr(values);

        // a dictionary result arrives as a copy
        t_atom rv;
        EXPECT_EQ(remote_object_method_typed(h, gensym("makedict"), 0, nullptr, &rv, 0, nullptr), 0);
        ASSERT_EQ(atom_gettype(&rv), A_OBJ);
        auto* d = static_cast<t_dictionary*>(atom_getobj(&rv));
        EXPECT_EQ(object_classname(d), gensym("dictionary"));
        t_atom_long answer = 0, value = 0;
        t_symbol* text = nullptr;
        EXPECT_EQ(dictionary_getlong(d, gensym("answer"), &answer), 0);
        EXPECT_EQ(dictionary_getlong(d, gensym("value"), &value), 0);
        EXPECT_EQ(dictionary_getsym(d, gensym("text"), &text), 0);
        EXPECT_EQ(answer, 42);
        EXPECT_EQ(value, 42);
        EXPECT_EQ(text, gensym("hi there"));
        // The dictionary is the client's own copy. Freeing it leaves the remote object alone, as
        // the calls on h below rely on.
        object_free(d);

        // no result: "<unknown>"; an object without "serializeblob": the long 0 (and the target lives on)
        EXPECT_EQ(remote_object_method_typed(h, gensym("echo"), 0, nullptr, &rv, 0, nullptr), 0);
        EXPECT_EQ(atom_getsym(&rv), gensym("<unknown>"));
        EXPECT_EQ(remote_object_method_typed(h, gensym("self"), 0, nullptr, &rv, 0, nullptr), 0);
        EXPECT_EQ(atom_gettype(&rv), A_LONG);
        EXPECT_EQ(atom_getlong(&rv), 0);
        EXPECT_EQ(remote_object_method_typed(h, gensym("live"), 0, nullptr, &rv, 0, nullptr), 0);
        // The one extra object is the target of h itself, which shows that returning it from
        // "self" did not free it.
        EXPECT_EQ(atom_getlong(&rv), live + 1);
        // a new object without "serializeblob": the long 0, and the server frees it
        EXPECT_EQ(remote_object_method_typed(h, gensym("makeobj"), 0, nullptr, &rv, 0, nullptr), 0);
        EXPECT_EQ(atom_gettype(&rv), A_LONG);
        EXPECT_EQ(atom_getlong(&rv), 0);
        EXPECT_EQ(remote_object_method_typed(h, gensym("live"), 0, nullptr, &rv, 0, nullptr), 0);
        // Still one above the start: the object "makeobj" created is gone and the target of h is
        // not.
        EXPECT_EQ(atom_getlong(&rv), live + 1);

        // a body reaches the method, NUL-ended
        EXPECT_EQ(remote_object_method_typed(h, gensym("bodylen"), 0, nullptr, &rv, -3, "abc"), -1)
            << "a negative length is refused";
        EXPECT_EQ(remote_object_method_typed(h, gensym("bodylen"), 0, nullptr, &rv, 3, "abc"), 0);
        EXPECT_EQ(atom_getlong(&rv), 3);
        // a body many times a socket's buffer: the writer waits for room, the reader for the rest
        const std::string big(8L << 20, 'q');
        EXPECT_EQ(remote_object_method_typed(h, gensym("bodylen"), 0, nullptr, &rv, static_cast<long>(big.size()),
                                             big.data()),
                  0);
        // 8 << 20 is 8388608 bytes. The length comes from the method on the server's side, so an
        // equal number means the whole body got through.
        EXPECT_EQ(atom_getlong(&rv), static_cast<long>(big.size()));

        // Freed while the main thread is still pumping, since the free is itself a request that
        // has to be served.
        object_free(h);   // frees the remote object
    }));
    EXPECT_EQ(qortest::remotetestLive().load(), live);
    // Both outputs start with values that are neither zero nor null, so the checks below prove
    // that the call clears them. No request is being served at this point, hence the -1.
    long n = 1;
    char* body = reinterpret_cast<char*>(1);
    EXPECT_EQ(qorserver_getcontent(&n, &body), -1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(body, nullptr);
}

TEST_P(RemoteServer, MainThreadCallServesItsOwnServerWhileItWaits)
{
    // Called without a helper thread on purpose. The request goes to a server that runs on this
    // same thread, so the call must serve it during its own wait or it would be waiting for
    // itself.
    t_remoteobject* h = remote_object_new_typed(url, gensym("nobox"), gensym("remotetest_obj"), 0, nullptr, 0, nullptr);
    ASSERT_NE(h, nullptr);
    t_atom rv;
    t_atom arg;
    // A symbol made of digits is the awkward case for a text protocol: it has to come back as the
    // symbol "123" and not as the number 123.
    atom_setsym(&arg, gensym("123"));
    EXPECT_EQ(remote_object_method_typed(h, gensym("echo"), 1, &arg, &rv, 0, nullptr), 0);
    EXPECT_EQ(atom_gettype(&rv), A_SYM);
    EXPECT_EQ(atom_getsym(&rv), gensym("123"));
    object_free(h);
}

TEST_P(RemoteServer, GetHandsOutRegisteredObjectsOnly)
{
    t_dictionary* d = dictionary_new();
    object_register(gensym("nobox"), gensym("remotetest_named"), d);
    // Sets the symbol's value directly, without object_register. The name now leads to an object
    // that the registry does not know under it, which is the difference this test is about.
    gensym("remotetest_bound_only")->s_thing = d;
    t_remoteobject* a = nullptr;
    t_remoteobject* b = nullptr;
    // Starts as a pointer that is not null, so a null afterwards must have come from the call. The
    // same goes for fn.
    t_remoteobject* bogus = reinterpret_cast<t_remoteobject*>(1);
    t_remoteobject* fn = reinterpret_cast<t_remoteobject*>(1);
    ASSERT_TRUE(onClientThread([&] {
        a = remote_object_get(url, gensym("remotetest_named"), 0, nullptr);
        b = remote_object_get(url, gensym("remotetest_named"), 0, nullptr);
        bogus = remote_object_get(url, gensym("remotetest_bound_only"), 0, nullptr);
        fn = remote_object_get(url, gensym("sched_start"), 0, nullptr);
    }));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Two gets of one name yield two ids, so each handle has an entry of its own and freeing a
    // does not take away what b refers to.
    EXPECT_NE(a->remote_id, b->remote_id);
    EXPECT_EQ(bogus, nullptr) << "a symbol's bound value is not a registered object";
    EXPECT_EQ(fn, nullptr);
    ASSERT_TRUE(onClientThread([&] { object_free(a); }));
    // the named object lives on
    ASSERT_TRUE(onClientThread([&] { object_free(b); }));
    EXPECT_TRUE(object_classname(d) == gensym("dictionary"));
    // Cleared before the dictionary is freed, so the symbol does not go on pointing at freed
    // memory. The registration is taken back first for the same reason.
    gensym("remotetest_bound_only")->s_thing = nullptr;
    object_unregister(d);
    object_free(d);
}

TEST_P(RemoteServer, FreeAnswersMinusOneTheSecondTime)
{
    const std::string created = rawExchange(path, "remote message object_new_typed \"nobox\" \"remotetest_obj\"\0\r\n"s);
    // rfind with position 0 can match at the very start and nowhere else, so this is a test for
    // the prefix.
    ASSERT_EQ(created.rfind("remote message object_new_typed_response 0 ", 0), 0u) << created;
    // atol starts right after the prefix and stops at the first character that is not a digit,
    // here the NUL that ends the reply's text.
    const long id = std::atol(created.c_str() + std::strlen("remote message object_new_typed_response 0 "));
    // The length 3 is needed: built from the bare literal, the string would stop at the leading
    // NUL and add nothing. The expected replies give their lengths for the same reason, 37
    // characters of text plus these 3 bytes making 40, and 41 with "-1".
    const std::string req = "remote message object_free " + std::to_string(id) + std::string("\0\r\n", 3);
    EXPECT_EQ(rawExchange(path, req), std::string("remote message object_free_response 0\0\r\n", 40));
    EXPECT_EQ(rawExchange(path, req), std::string("remote message object_free_response -1\0\r\n", 41));
}

// An entry made by "object_new_typed" whose name was rebound meanwhile does
// not free what the name no longer holds.
TEST_P(RemoteServer, FreeLeavesAnObjectItsNameNoLongerHolds)
{
    const long live = qortest::remotetestLive().load();
    const std::string created = rawExchange(path, "remote message object_new_typed \"nobox\" \"remotetest_obj\"\0\r\n"s);
    ASSERT_EQ(created.rfind("remote message object_new_typed_response 0 ", 0), 0u) << created;
    const long id = std::atol(created.c_str() + std::strlen("remote message object_new_typed_response 0 "));
    // The symbol under which the server keeps the new object. The test uses it to reach the object
    // from outside and to put something else in its place.
    t_symbol* name = qorserver_entryname(id);
    ASSERT_NE(name, nullptr);
    auto* made = static_cast<t_object*>(name->s_thing);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(qortest::remotetestLive().load(), live + 1);
    t_dictionary* other = dictionary_new();
    name->s_thing = other;
    const std::string req = "remote message object_free " + std::to_string(id) + std::string("\0\r\n", 3);
    // The answer is 0 although nothing is freed: the entry existed and is given up, and that is
    // what the reply reports.
    EXPECT_EQ(rawExchange(path, req), std::string("remote message object_free_response 0\0\r\n", 40));
    EXPECT_EQ(qortest::remotetestLive().load(), live + 1) << "the object the name no longer holds stays";
    EXPECT_EQ(name->s_thing, other) << "and the name keeps what it holds now";
    // The server has let go of both objects, so the test frees them itself. The name is cleared
    // first so that it does not keep a pointer to the freed dictionary.
    name->s_thing = nullptr;
    object_free(made);
    object_free(other);
    EXPECT_EQ(qortest::remotetestLive().load(), live);
}

// With the trace on, the server's steps of serving a request are in the
// system log, each line with the trace's time prefix.
TEST_P(RemoteServer, TraceShowsTheServingSteps)
{
    // Made before the trace is switched on, so the first steps are captured too. The trace goes
    // off again before the checks, so a failing check cannot leave it on.
    qortest::ConsoleCapture capture;
    qorremote_setdebug(1);
    const std::string reply = rawExchange(path, "remote message object_free 12345\0\r\n"s);
    qorremote_setdebug(0);
    EXPECT_EQ(reply, std::string("remote message object_free_response -1\0\r\n", 41));
    std::string log;
    // The lines are run together because each step is looked for as a piece of text, whichever
    // line holds it.
    for (const std::string& l : capture.syslog())
        log += l;
    for (const char* step : {"tcpconnection: accepted a client", "tcpconnection: handing over a request",
                             "qorserver: queued object_free", "qorserver: serving object_free, 1 atoms",
                             "qorremote_sendmessage: object_free_response", "qorserver: served object_free"})
        EXPECT_NE(log.find(step), std::string::npos) << step << "\n" << log;
    // Position 0 of the joined text, so this looks at the prefix of the first captured line.
    EXPECT_EQ(log.find("QOR ("), 0u);
}

TEST_P(RemoteServer, CallsOnHandlesWithoutAnIdFailAtOnce)
{
    qorremote_init();
    t_atom where;
    atom_setsym(&where, gensym("nowhere"));
    // Made directly as a local object and not by a create or a get, so no server has given it an
    // id. The calls below must fail on that alone, and must still reset their outputs.
    auto* h = static_cast<t_remoteobject*>(object_new_typed(gensym("nobox"), gensym("remoteobject"), 1, &where));
    ASSERT_NE(h, nullptr);
    t_atom rv;
    EXPECT_EQ(remote_object_method_typed(h, gensym("x"), 0, nullptr, &rv, 0, nullptr), -1);
    EXPECT_EQ(atom_gettype(&rv), A_NOTHING);
    long n = 5;
    t_atom* av = reinterpret_cast<t_atom*>(1);
    EXPECT_EQ(remote_object_attr_getvalueof(h, gensym("x"), &n, &av, 0, nullptr), -1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(av, nullptr);
    EXPECT_EQ(remote_object_method_typed(nullptr, gensym("x"), 0, nullptr, &rv, 0, nullptr), -1);
    EXPECT_EQ(remote_object_get("no_such_server", gensym("x"), 0, nullptr), nullptr);
    object_free(h);
}

TEST_P(RemoteServer, SurvivesMisbehavingClients)
{
    // An empty reply means that the server closed the connection without answering; name appears
    // in the failure message.
    struct Case {
        const char* name;
        std::string bytes;
        std::string reply;
    };
    // Two kinds of failure are kept apart. Requests that cannot be read as a whole, the first
    // seven, are closed unanswered, while a readable line with a bad selector, id or argument gets
    // its "_response" with -1. Literals that contain a NUL carry the s suffix, without which the
    // string would end there and lose its line end.
    const std::vector<Case> cases = {
        {"leaves mid-header", "remote mess", ""},
        {"leaves mid-body", "remote content-length 100 message object_get \"x\"\0\r\nabc"s, ""},
        {"no remote", "hello there\r\n", ""},
        {"no message", "remote object_get\r\n", ""},
        {"huge length", "remote content-length 999999999999 message object_get\r\n", ""},
        {"negative length", "remote content-length -8 message object_get\r\n", ""},
        {"endless line", "remote message " + std::string(qor::remote::kMaxLineBytes + 100, 'z'), ""},
        {"unknown selector", "remote message frobnicate 1\0\r\n"s, "remote message frobnicate_response -1\0\r\n"s},
        {"bad id", "remote message object_method_typed 99999 \"x\"\0\r\n"s,
         "remote message object_method_typed_response -1 <unknown>\0\r\n"s},
        {"new of nothing", "remote message object_new_typed 1\0\r\n"s, "remote message object_new_typed_response -1 0\0\r\n"s},
        {"new of an unknown class", "remote message object_new_typed \"nobox\" \"remotetest_nosuchclass\"\0\r\n"s,
         "remote message object_new_typed_response -1 0\0\r\n"s},
        {"get of an empty name", "remote message object_get \"\"\0\r\n"s, "remote message object_get_response -1 0\0\r\n"s},
        {"free without an id", "remote message object_free \"x\"\0\r\n"s, "remote message object_free_response -1\0\r\n"s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rawExchange(path, c.bytes), c.reply) << c.name;
    EXPECT_TRUE(threadsIdle());
    // a client that stays silent mid-header is dropped after the read time-out
    qorserver_setreadtimeout(200);
    EXPECT_EQ(rawExchange(path, "remote mess", true), "");
    // TearDown of this fixture leaves the time-out alone, so the test has to put it back.
    qorserver_setreadtimeout(0);
    // still serving
    EXPECT_EQ(rawExchange(path, "remote message frobnicate 1\0\r\n"s), "remote message frobnicate_response -1\0\r\n"s);
}

// Requests as a peer may write them, each read once where the listener found
// it whole: every reply names its own request, and what does not read is
// closed unanswered.
TEST_P(RemoteServer, RequestsOfEveryShapeAreAnsweredAsWritten)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string reply;
    };
    // The reply's selector is the request's with "_response" added, whatever the request was:
    // "object_get_response" is answered as "object_get_response_response". A lone carriage return
    // is dropped, so "object_g\ret" is served as object_get, but flags that do not read as a
    // number close the connection.
    const std::vector<Case> cases = {
        {"empty lines first", "\r\n\n\r\nremote message object_free \"x\"\0\r\n"s,
         "remote message object_free_response -1\0\r\n"s},
        {"cr inside the line", "remote message object_g\ret \"\"\0\r\n"s,
         "remote message object_get_response -1 0\0\r\n"s},
        {"flags", "remote flags 0 message object_get \"\"\0\r\n"s, "remote message object_get_response -1 0\0\r\n"s},
        {"flags that are no number", "remote flags x message object_get \"\"\0\r\n"s, ""},
        {"a body", "remote content-length 3 message object_attr_setvalueof 99999 \"x\"\0\r\nabc\r\n"s,
         "remote message object_attr_setvalueof_response -1\0\r\n"s},
        {"every request of the six", "remote message object_attr_getvalueof 99999 \"x\"\0\r\n"s,
         "remote message object_attr_getvalueof_response -1\0\r\n"s},
        {"a selector with _response", "remote message object_get_response 1\0\r\n"s,
         "remote message object_get_response_response -1\0\r\n"s},
        {"without arguments", "remote message object_new_typed\r\n"s,
         "remote message object_new_typed_response -1 0\0\r\n"s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rawExchange(path, c.bytes), c.reply) << c.name;
    EXPECT_TRUE(threadsIdle());
}

// A thousand clients, sixteen at a time, at whatever pace: every one is
// answered, no thread is started per client, and the listener never holds
// more clients than its bound.
TEST_P(RemoteServer, AThousandConnectsAllAnsweredWithinTheListenersBound)
{
    std::atomic<long> answered{0};
    std::atomic<long> threads{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> clients;
    std::atomic<int> next{0};
    for (int t = 0; t < 16; ++t) {
        clients.emplace_back([&] {
            // One counter is shared by the sixteen threads. Each number from 0 to 999 is drawn
            // exactly once, which makes a thousand attempts in all, and a thread ends when it
            // draws 1000 or more.
            while (next.fetch_add(1) < 1000) {
                int fd = qortest::rawLocal(path);
                // A failed connect has used up its number and is not tried again, so it shows as a
                // missing answer in the total.
                if (fd < 0)
                    continue;
                qortest::rawWrite(fd, "remote message object_free 0\0\r\n"s);
                if (qortest::rawReadLine(fd) == "remote message object_free_response -1\0\r\n"s)
                    ++answered;
                ::close(fd);
                long now = tcpconnection_handlerthreads();
                long seen = threads.load();
                // Keeps the highest count seen by any client. A failed exchange reloads seen: with
                // now at 3 and another thread having just stored 5, seen becomes 5 and the loop
                // ends without overwriting it.
                while (now > seen && !threads.compare_exchange_weak(seen, now)) {
                }
            }
        });
    }
    // Joining on the main thread would stop it from serving the very clients it waits for, so
    // another thread joins them and reports through done.
    std::thread joiner([&] {
        for (auto& c : clients)
            c.join();
        done = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return done.load(); }, 200000));
    joiner.join();
    EXPECT_EQ(answered.load(), 1000);
    EXPECT_EQ(threads.load(), 0) << "the listener reads every request itself";
    long most = 0;
    tcpconnection_requestclients(qorserver_getlistener(), &most);
    // A most of zero would pass the upper bound without proving anything, so the count must have
    // moved.
    EXPECT_GE(most, 1);
    EXPECT_LE(most, qor::remote::kMaxRequestClients);
    EXPECT_TRUE(threadsIdle());
}

// Every place held by a client given back after its reply that the listener
// has not yet taken in (it sleeps until a client acts or a deadline nears):
// a new client still finds room, made by closing one that has its reply, and
// is not refused as if every place were owed a reply.
TEST_P(RemoteServer, ClientsGivenBackAfterTheirReplyMakeRoomForANewOne)
{
    const std::string request = "remote message object_free 0\0\r\n"s;
    const std::string answer = "remote message object_free_response -1\0\r\n"s;
    const int n = qor::remote::kMaxRequestClients;
    std::vector<int> fds;
    // Closes the clients and restores the time-outs on every way out, including an assertion that
    // returns early. It refers to fds, which is declared before it and so is destroyed after it.
    struct PutBack {
        std::vector<int>& fds;
        ~PutBack()
        {
            for (int fd : fds)
                ::close(fd);
            qorserver_setreadtimeout(0, 0);
        }
    } putBack{fds};
    qorserver_setreadtimeout(0, 60000);   // they linger past the test
    // the clients connect from a thread of their own: a listener run by the
    // main loop takes them in only while this thread reads (the socket's
    // backlog is shorter than the number of clients)
    std::atomic<bool> connected{false};
    // The index of the first client that could not connect, or -1. Like opened, it is written by
    // the connector thread and read after the join, so it needs no lock.
    int refused = -1;
    std::vector<int> opened;
    std::thread connector([&] {
        for (int i = 0; i < n; ++i) {
            const int fd = qortest::rawLocal(path);
            if (fd < 0) {
                refused = i;
                break;
            }
            qortest::rawWrite(fd, request);
            opened.push_back(fd);
        }
        connected = true;
    });
    // every request handed over, none served yet: the main thread only reads them
    for (int i = 0; i < 200000 && (!connected.load() || qorserver_connectionspending() < n); ++i) {
        // Takes requests in without serving them, so the pending count can climb to n; pumpUntil
        // would serve them as they came. The loop's 200000 rounds of 50 microseconds give it at
        // least 10 seconds.
        qortest::readRequests();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    connector.join();
    // Handed over before the first assertion, so that putBack closes these descriptors even if
    // that assertion fails.
    fds = opened;
    ASSERT_EQ(refused, -1) << "a client could not connect";
    ASSERT_EQ(qorserver_connectionspending(), n);
    // served: each client is given back to wait for its close
    ASSERT_TRUE(pumpUntil([] { return qorserver_connectionspending() == 0; }));
    long answered = 0;
    for (int fd : fds)
        answered += qortest::rawReadLine(fd) == answer ? 1 : 0;
    EXPECT_EQ(answered, n);

    EXPECT_EQ(rawExchange(path, request), answer) << "the new client was refused";
    long closed = 0;
    for (int fd : fds) {
        char c;
        const ssize_t r = ::recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
        // A peek that gives 0 is an orderly close, and an error other than "would block" is a
        // reset. EAGAIN means the connection is still open with nothing to read, which is expected
        // of the clients that linger.
        closed += r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ? 1 : 0;
    }
    // Exactly one: all n places were taken and a single new client came, so closing more than one
    // would drop clients without need.
    EXPECT_EQ(closed, 1) << "one client that had its reply made room";
    long most = 0;
    tcpconnection_requestclients(qorserver_getlistener(), &most);
    EXPECT_LE(most, n);
}

TEST_P(RemoteServer, FlaggedRequestWaitsUntilTheMainThreadsCallReturns)
{
    // a request flagged with bit 0 is queued first, and not served by a tick
    std::string flaggedReply;
    std::thread peer([&] {
        int fd = qortest::rawLocal(path);
        qortest::rawWrite(fd, "remote flags 1 message frobnicate 1\0\r\n"s);
        flaggedReply = qortest::rawReadLine(fd);
        ::close(fd);
    });
    for (int i = 0; i < 200000 && qorserver_connectionspending() == 0; ++i) {
        // Reading without serving brings the flagged request into the queue before the main thread
        // makes its own call.
        qortest::readRequests();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    ASSERT_EQ(qorserver_connectionspending(), 1);
    // the main thread's own call is served inside its wait; the flagged one is not
    t_remoteobject* h = remote_object_new_typed(url, gensym("nobox"), gensym("remotetest_obj"), 0, nullptr, 0, nullptr);
    EXPECT_NE(h, nullptr);
    // The call above was queued later and is already served, while the flagged request is still
    // the one pending.
    EXPECT_EQ(qorserver_connectionspending(), 1);
    EXPECT_TRUE(flaggedReply.empty());
    // Back outside any remote call, ordinary pumping does serve the flagged request.
    EXPECT_TRUE(pumpUntil([&] { return qorserver_connectionspending() == 0; }));
    peer.join();
    EXPECT_EQ(flaggedReply, "remote message frobnicate_response -1\0\r\n"s);
    object_free(h);
}

TEST_P(RemoteServer, PendingRequestsFailWhenTheServerGoes)
{
    // Starts as a marker, so the empty string checked below must come from the read and not from a
    // thread that did nothing.
    std::string reply = "unset";
    std::thread peer([&] {
        int fd = qortest::rawLocal(path);
        qortest::rawWrite(fd, "remote message frobnicate 1\0\r\n"s);
        reply = qortest::rawReadLine(fd);
        ::close(fd);
    });
    for (int i = 0; i < 200000 && qorserver_connectionspending() == 0; ++i) {
        qortest::readRequests();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    ASSERT_EQ(qorserver_connectionspending(), 1);
    // Stopping closes the connection of the request still in the queue. That is what ends the
    // peer's read, so the join has to come after it.
    qorserver_stopcommand();
    peer.join();
    EXPECT_EQ(reply, "") << "closed without an answer";
    EXPECT_TRUE(threadsIdle());
}

TEST(RemoteServerStart, PortOrDefaultSocketAndPeerUrl)
{
    qortest::SocketFolder folder;
    m_obj_init();
    t_object* qor = qor_object();
    ASSERT_NE(qor, nullptr);
    // a free port
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at 0, so the system picks a free one, which getsockname then reports in
    // network byte order. The probe is closed before the server starts, so that the server can
    // bind the same port.
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    ::close(probe);

    t_atom p;
    atom_setlong(&p, port);
    object_method_typed(qor, gensym("startqorserver"), 1, &p, nullptr);
    t_object* first = qorserver_getinstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(qorserver_getremoteurl(), gensym(("qorremote://127.0.0.1:" + std::to_string(port + 1)).c_str()));
    EXPECT_TRUE(pumpUntil([&] {
        int fd = qortest::rawTcp(port);
        if (fd >= 0)
            ::close(fd);
        return fd >= 0;
    }));
    t_atom other;
    atom_setlong(&other, port + 7);
    object_method_typed(qor, gensym("startqorserver"), 1, &other, nullptr);
    EXPECT_EQ(qorserver_getinstance(), first) << "a server that exists is left alone";
    object_method_typed(qor, gensym("stopqorserver"), 0, nullptr, nullptr);
    EXPECT_EQ(qorserver_getinstance(), nullptr);

    t_atom sym;
    atom_setsym(&sym, gensym("ignored"));
    // A symbol is not taken as a name for the server: it selects the default local socket. The
    // server listens on "xov64_619" and names its peer with "_LS" added.
    object_method_typed(qor, gensym("startqorserver"), 1, &sym, nullptr);
    EXPECT_EQ(qorserver_getremoteurl(), gensym("xov64_619_LS"));
    EXPECT_TRUE(pumpUntil([&] {
        int fd = qortest::rawLocal(folder.path("xov64_619"));
        if (fd >= 0)
            ::close(fd);
        return fd >= 0;
    }));
    object_method_typed(qor, gensym("stopqorserver"), 0, nullptr, nullptr);
    EXPECT_TRUE(threadsIdle());
}

TEST(RemoteServerStart, CommandLineSmsStartsTheServerForItsPeer)
{
    qortest::SocketFolder folder;
    m_obj_init();
    // the source reads a line of the test's own; it starts empty on every run
    // (a repeat of the test too) and the source is put back before the end
    static std::string line;
    line.clear();
    // A lambda without captures can be passed as a plain function pointer, and it can read line
    // because line is static.
    qorserver_setcommandlinesource([]() -> const char* { return line.empty() ? nullptr : line.c_str(); });
    EXPECT_EQ(qorserver_getremoteurl(), nullptr) << "no command line";
    line = "/usr/bin/qor song.qorpat";
    EXPECT_EQ(qorserver_getremoteurl(), nullptr) << "no /sms";
    EXPECT_EQ(qorserver_getinstance(), nullptr);
    line = "/usr/bin/qor /sms 0 xov_3";
    // Asking for the peer's address is what starts the server here, as the next check shows. The 0
    // after /sms gives port 1, the same step of one as for a server started on a port.
    EXPECT_EQ(qorserver_getremoteurl(), gensym("qorremote://127.0.0.1:1"));
    EXPECT_NE(qorserver_getinstance(), nullptr);
    qorserver_stopcommand();
    qorserver_setcommandlinesource(nullptr);
    line.clear();
    EXPECT_TRUE(threadsIdle());
}

// Where the application cannot keep its command line, asking for the peer
// starts the server on the default local socket.
TEST(RemoteServerStart, WithoutACommandLineTheDefaultSocketStarts)
{
    qortest::SocketFolder folder;
    m_obj_init();
    qorserver_setcommandlinesource([]() -> const char* { return nullptr; });
    EXPECT_EQ(qorserver_getremoteurl(), nullptr) << "a command line that is merely empty starts nothing";
    EXPECT_EQ(qorserver_getinstance(), nullptr);
    // The source still returns null. This setting alone turns "empty command line" into "no
    // command line to be had", and so changes the outcome from no server to the default one.
    qorserver_setcommandlinemissing(1);
    EXPECT_EQ(qorserver_getremoteurl(), gensym("xov64_619_LS"));
    EXPECT_NE(qorserver_getinstance(), nullptr);
    EXPECT_TRUE(pumpUntil([&] {
        int fd = qortest::rawLocal(folder.path("xov64_619"));
        if (fd >= 0)
            ::close(fd);
        return fd >= 0;
    }));
    qorserver_stopcommand();
    // Both settings belong to the process and not to the server, so stopping the server does not
    // stand in for putting them back.
    qorserver_setcommandlinemissing(0);
    qorserver_setcommandlinesource(nullptr);
    EXPECT_TRUE(threadsIdle());
}

TEST(RemoteServerStart, DebugIpcTracesToTheSystemLog)
{
    m_obj_init();
    t_object* qor = qor_object();
    ASSERT_NE(qor, nullptr);
    t_atom on;
    atom_setlong(&on, 1);
    object_method_typed(qor, gensym("debugipc"), 1, &on, nullptr);
    EXPECT_EQ(qorremote_getdebug(), 1);
    // Switched off through the same message, which checks the other direction and leaves no
    // tracing on for later tests.
    atom_setlong(&on, 0);
    object_method_typed(qor, gensym("debugipc"), 1, &on, nullptr);
    EXPECT_EQ(qorremote_getdebug(), 0);
}

}  // namespace
