// The web bridge against a fake host: the line protocol, what the host's
// events become (titles, history, errors, resources, program URLs), the
// commands it sends, the find counter of each bridge, the cached edit states,
// a host that dies or never starts, and a host that never reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "web_fakehost.h"

using webtest::FakeHosts;
using webtest::line;

namespace {

// ---- the protocol ------------------------------------------------------------------------------

TEST(WebProtocol, FieldsSurviveEncodingAndBadEscapesAreRefused)
{
    // The fields hold the characters the protocol itself uses: tab, line feed and backslash. An
    // empty last field must survive, a single empty field must come back as one field and not
    // none, and a backslash followed by t must not turn into a tab.
    const std::vector<std::vector<std::string>> cases = {
        {"load", "file:///a b.html"},
        {"title", "tab\there", "line\nfeed", "back\\slash", ""},
        {""},
        {"x", "\\t literally", "\\"},
    };
    for (const auto& fields : cases) {
        std::string enc = webhost::encode_line(fields);
        ASSERT_EQ(enc.back(), '\n');
        // The line end is taken off because decode_line works on a bare line, as LineReader hands
        // it out. Any line feed found after that would be one that was not escaped, and it would
        // split the message in two.
        enc.pop_back();
        EXPECT_EQ(enc.find('\n'), std::string::npos);
        std::vector<std::string> back;
        ASSERT_TRUE(webhost::decode_line(enc, back));
        EXPECT_EQ(back, fields);
    }
    // A backslash with nothing after it and a backslash before an unknown letter both make the
    // whole line invalid.
    std::vector<std::string> f;
    EXPECT_FALSE(webhost::decode_line("ends in \\", f));
    EXPECT_FALSE(webhost::decode_line("bad \\q escape", f));
}

TEST(WebProtocol, LinesAreGatheredAcrossChunksAndOverlongOnesDropped)
{
    // The limit is 8 characters. The first chunk ends inside "two", so the reader must keep "tw"
    // until the second chunk brings the "o". The 20-character line is counted as dropped, and
    // reading picks up again after its line end.
    webhost::LineReader r(8);
    const std::string stream = "one\ntw";
    r.feed(stream.data(), stream.size());
    std::string l;
    ASSERT_TRUE(r.next(l));
    EXPECT_EQ(l, "one");
    EXPECT_FALSE(r.next(l)) << "a partial line waits";
    const std::string rest = "o\nmuch too long a line\nok\n";
    r.feed(rest.data(), rest.size());
    ASSERT_TRUE(r.next(l));
    EXPECT_EQ(l, "two");
    ASSERT_TRUE(r.next(l));
    EXPECT_EQ(l, "ok") << "the overlong line is dropped whole, the next one kept";
    EXPECT_EQ(r.dropped(), 1u);
}

TEST(WebProtocol, LoadFailuresByMeaning)
{
    // Domain and code have to match together: 302 is ignored as a network error but reported under
    // another domain, and 399 in the network domain is reported too.
    struct Case {
        const char* domain;
        long code;
        webhost::LoadFailure want;
    } cases[] = {
        {"WebKitNetworkError", 302, webhost::LoadFailure::ignore},     // cancelled
        {"WebKitPolicyError", 102, webhost::LoadFailure::ignore},      // interrupted by policy
        {"WebKitPluginError", 204, webhost::LoadFailure::finished},    // a plug-in takes over
        {"WebKitNetworkError", 399, webhost::LoadFailure::report},
        {"WebKitPluginError", 299, webhost::LoadFailure::report},
        {"g-io-error-quark", 302, webhost::LoadFailure::report},
        {"WebKitPolicyError", 101, webhost::LoadFailure::report},
    };
    for (const Case& c : cases)
        EXPECT_EQ(webhost::classify_load_failure(c.domain, c.code), c.want) << c.domain << " " << c.code;
}

TEST(WebProtocol, ProgramUrlsKeepAnEscapedSlash)
{
    // Kind 1 stands for qormessage and 0 for qor, with the scheme matched in either case. Escapes
    // are decoded except that of the slash, which stays as written, so a%2Fb can still be told
    // from a/b. A non-hex or cut-off escape, or bytes that are not UTF-8 once decoded, refuses the
    // whole URL.
    struct Case {
        const char* url;
        bool ok;
        long kind;
        const char* text;
    } cases[] = {
        {"qormessage:set%20volume/0.5", true, 1, "set volume/0.5"},
        {"qor:a%2Fb", true, 0, "a%2Fb"},
        {"qor:a%2fb", true, 0, "a%2fb"},
        {"QOR:open", true, 0, "open"},
        {"qormessage:", true, 1, ""},
        {"qor:caf%C3%A9", true, 0, "caf\xC3\xA9"},
        {"qor:%zz", false, 0, ""},
        {"qor:cut%4", false, 0, ""},
        {"qor:%C3", false, 0, ""},        // not UTF-8 once decoded
        {"qor:%C3%28", false, 0, ""},
        {"http://qor:x", false, 0, ""},
        {"qorx:y", false, 0, ""},
    };
    for (const Case& c : cases) {
        long kind = -1;
        std::string text = "unchanged";
        EXPECT_EQ(webhost::program_url(c.url, &kind, &text), c.ok) << c.url;
        if (c.ok) {
            EXPECT_EQ(kind, c.kind) << c.url;
            EXPECT_EQ(text, c.text) << c.url;
        }
    }
}

// ---- the bridge --------------------------------------------------------------------------------

struct Log {
    // Texts are kept in the order the callbacks ran, so a test can check that the title comes
    // before the history entry. Finished loads are counted apart and do not show up in those
    // lists.
    std::vector<std::string> got;
    int finished = 0;
};

// The context pointer is the one given to NewQorWebInstance, which in this fixture is the Log.
void onTitle(void* c, const char* t) { static_cast<Log*>(c)->got.push_back(std::string("title ") + t); }
void onHistory(void* c, const char* t) { static_cast<Log*>(c)->got.push_back(std::string("history ") + t); }
void onError(void* c, const char* t) { static_cast<Log*>(c)->got.push_back(std::string("error ") + t); }
void onResource(void* c, int r, int f, int x)
{
    static_cast<Log*>(c)->got.push_back("resource " + std::to_string(r) + " " + std::to_string(f) + " " +
                                        std::to_string(x));
}
void onQorUrl(void* c, long kind, const char* t)
{
    static_cast<Log*>(c)->got.push_back("qorurl " + std::to_string(kind) + " " + t);
}
void onFinish(void* c) { ++static_cast<Log*>(c)->finished; }

// Hosts are numbered in the order in which the bridges are made, so a test's first bridge talks to
// host 0 and its second to host 1. The fixture does not free bridges; each test has to free what
// it makes.
struct Bridge : ::testing::Test {
    FakeHosts hosts;
    Log log;
    // The callbacks are set only after the bridge exists, so whatever the host reports must reach
    // them through a later delivery and not from inside NewQorWebInstance.
    QorWeb* make()
    {
        QorWeb* w = NewQorWebInstance(&log);
        SetTitleCallback(w, onTitle);
        SetHistoryCallback(w, onHistory);
        SetErrorCallback(w, onError);
        SetResourceCallback(w, onResource);
        SetQorUrlCallback(w, onQorUrl);
        w->finishLoadCallback = onFinish;
        return w;
    }
    // Sends events from host 0 and delivers them; answers what the callbacks saw.
    std::vector<std::string> events(QorWeb* w, std::vector<std::vector<std::string>> lines)
    {
        // Each call answers only for its own events. The finished count is not cleared and adds up
        // over the whole test.
        log.got.clear();
        for (auto& l : lines)
            hosts.send(0, l);
        EXPECT_TRUE(webtest::deliver(w, lines.size()));
        return log.got;
    }
};

TEST_F(Bridge, TitlesAndHistoryFollowTheLoads)
{
    QorWeb* w = make();
    using V = std::vector<std::string>;
    EXPECT_EQ(events(w, {{"started"}, {"title", "Page", "file:///p.html"}, {"finished", "file:///p.html"}}),
              (V{"title Page", "history file:///p.html"}))
        << "a page with a title reports it once";
    EXPECT_EQ(log.finished, 1);
    EXPECT_EQ(events(w, {{"started"}, {"finished", "file:///untitled.html"}}),
              (V{"title file:///untitled.html", "history file:///untitled.html"}))
        << "no title: the URL stands in";
    // With neither a title nor a URL the title becomes "Untitled", and no history entry is made.
    EXPECT_EQ(events(w, {{"started"}, {"finished", ""}}), (V{"title Untitled"}));
    EXPECT_EQ(events(w, {{"anchor", "file:///p.html#two", "Page"}}), (V{"title Page", "history file:///p.html#two"}));
    EXPECT_EQ(events(w, {{"anchor", "file:///p.html#three", ""}}),
              (V{"title file:///p.html#three", "history file:///p.html#three"}));
    // Three finished pages and two anchor jumps: a jump within a page counts as a finished load as
    // well.
    EXPECT_EQ(log.finished, 5);
    FreeQorWebInstance(w);
}

TEST_F(Bridge, LoadErrorsAreIgnoredFinishedOrReported)
{
    QorWeb* w = make();
    using V = std::vector<std::string>;
    // A cancelled load calls none of the logged callbacks, not even with an error.
    EXPECT_EQ(events(w, {{"started"}, {"loadfailed", "WebKitNetworkError", "302", "Load cancelled", "http://x/"}}), V{});
    // A plug-in taking over counts as a normal finish, so the URL stands in for the missing title
    // and enters the history.
    EXPECT_EQ(events(w, {{"started"}, {"loadfailed", "WebKitPluginError", "204", "Plug-in handles", "http://x/m.mov"}}),
              (V{"title http://x/m.mov", "history http://x/m.mov"}));
    EXPECT_EQ(events(w, {{"started"}, {"loadfailed", "WebKitNetworkError", "399", "Host not found", "http://nohost/"}}),
              (V{"error Host not found"}));
    FreeQorWebInstance(w);
}

TEST_F(Bridge, ResourceCountsRestartWithEachPage)
{
    QorWeb* w = make();
    using V = std::vector<std::string>;
    // The three numbers are requested, finished and failed, each a running total for the page. The
    // unknown word changes no count and makes no call, so five messages give four reports.
    EXPECT_EQ(events(w, {{"started"}, {"res", "requested"}, {"res", "requested"}, {"res", "finished"}, {"res", "failed"},
                         {"res", "bogus"}}),
              (V{"resource 1 0 0", "resource 2 0 0", "resource 2 1 0", "resource 2 1 1"}));
    // The new "started" sets the totals back, so this request is number 1 again and not number 3.
    EXPECT_EQ(events(w, {{"started"}, {"res", "requested"}}), (V{"resource 1 0 0"}));
    FreeQorWebInstance(w);
}

TEST_F(Bridge, ProgramUrlsReachTheBoxDecoded)
{
    QorWeb* w = make();
    using V = std::vector<std::string>;
    // The last two are refused by the URL check and dropped without an error, so four events give
    // two calls.
    EXPECT_EQ(events(w, {{"program", "qormessage:set%20volume/0.5"}, {"program", "qor:a%2Fb"}, {"program", "qor:%zz"},
                         {"program", "http://not/ours"}}),
              (V{"qorurl 1 set volume/0.5", "qorurl 0 a%2Fb"}));
    FreeQorWebInstance(w);
}

TEST_F(Bridge, CommandsGoToTheHostAndEditStatesAreCached)
{
    QorWeb* w = make();
    unsigned long ready = 0;
    w->onWindowReady = [&ready](unsigned long id) { ready = id; };
    // The tab in the URL must arrive as part of the field and not split it in two.
    w->load("file:///a\tb.html");
    w->reload();
    CopySelected(w);
    CutSelected(w);
    PasteSelected(w);
    SelectAll(w);
    // The commands are read back in the order they were given.
    EXPECT_EQ(hosts.next(0), line({"load", "file:///a\tb.html"}));
    EXPECT_EQ(hosts.next(0), "reload");
    for (const char* c : {"copy", "cut", "paste", "selectall"})
        EXPECT_EQ(hosts.next(0), line({"exec", c}));

    // The answers come from the last "can" message and not from a question to the host, so before
    // the first message they are all no. Select all does not depend on that message.
    EXPECT_FALSE(CanCut(w) || CanCopy(w) || CanPaste(w)) << "nothing known yet";
    EXPECT_TRUE(CanSelectAll(w));
    // The fields are cut, copy and paste in that order, so 1, 0, 1 allows cut and paste but not
    // copy.
    events(w, {{"can", "1", "0", "1"}, {"ready", "4242"}});
    EXPECT_TRUE(CanCut(w));
    EXPECT_FALSE(CanCopy(w));
    EXPECT_TRUE(CanPaste(w));
    // The window id is both passed to onWindowReady and kept for windowId().
    EXPECT_EQ(ready, 4242u);
    EXPECT_EQ(w->windowId(), 4242u);
    FreeQorWebInstance(w);
}

TEST_F(Bridge, EachBridgeCountsItsOwnFindMatches)
{
    QorWeb* a = make();
    QorWeb* b = make();
    // The last argument set to 1 starts a new search, and 0 goes on with the current one. The
    // counter holds the number of the match to ask for next, so it is 2 after this call.
    SearchForward(a, "word", 1);
    EXPECT_EQ(hosts.next(0), line({"find", "word", "1"}));
    SearchForward(a, "word", 0);
    EXPECT_EQ(hosts.next(0), line({"find", "word", "2"}));
    SearchForward(a, "word", 0);
    EXPECT_EQ(hosts.next(0), line({"find", "word", "3"}));
    // another box's search starts its own count and leaves this one alone
    SearchForward(b, "word", 1);
    EXPECT_EQ(hosts.next(1), line({"find", "word", "1"}));
    // Going back asks for the counter less two. After match 3 the counter is 4, so this asks for
    // match 2 and leaves the counter at 3.
    SearchBackward(a, "word", 0);
    EXPECT_EQ(hosts.next(0), line({"find", "word", "2"}));
    SearchBackward(a, "word", 0);
    EXPECT_EQ(hosts.next(0), line({"find", "word", "1"}));
    // before the first match: to the last one, counted by the host
    SearchBackward(a, "word", 0);
    // The counter is 2 here, and going back would ask for match 0. The bridge does not know how
    // many matches there are, so it leaves finding the last one to the host.
    EXPECT_EQ(hosts.next(0), line({"findlast", "word"}));
    hosts.send(0, {"matches", "other", "9"});   // an answer to an older search: ignored
    hosts.send(0, {"matches", "word", "5"});
    ASSERT_TRUE(webtest::deliver(a, 2));
    // The host stands on match 5 of 5, so the counter is one past it, just as after a forward
    // search. The next step back then asks for 6 - 2 = 4.
    EXPECT_EQ(a->findCounter(), 6);
    SearchBackward(a, "word", 0);
    EXPECT_EQ(hosts.next(0), line({"find", "word", "4"}));
    // a new text starts again at the first match
    SearchForward(a, "other", 0);
    // The last argument is 0, but a changed text alone is enough to start over.
    EXPECT_EQ(hosts.next(0), line({"find", "other", "1"}));
    // Still 2 from its single search, whatever the other bridge did in between.
    EXPECT_EQ(b->findCounter(), 2);
    FreeQorWebInstance(a);
    FreeQorWebInstance(b);
}

// Numbers from the host are read whole: a match count at the edge of a
// 32-bit number counts on without overflowing, counts no page can have are
// ignored, and an error code past 32 bits is not cut down to a code that is
// ignored (2^32 + 302 is not "cancelled").
TEST_F(Bridge, NumbersFromTheHostAreReadWhole)
{
    QorWeb* w = make();
    // A new backward search begins at the last match, and the counts sent below answer it.
    SearchBackward(w, "word", 1);
    EXPECT_EQ(hosts.next(0), line({"findlast", "word"}));
    struct Case {
        const char* count;
        long counter;   // the find counter after it
    };
    // The rows build on each other. An accepted count sets the counter to count + 1, and an
    // ignored one leaves the value of the row before, which is why 2147483648 is repeated. The
    // largest 64-bit number is ignored because adding one to it would overflow.
    const Case cases[] = {
        {"3", 4},
        {"2147483647", 2147483648L},
        {"-5", 2147483648L},
        {"9223372036854775807", 2147483648L},
        {"99999999999999999999999", 2147483648L},
        {"0", 1},
    };
    for (const Case& c : cases) {
        hosts.send(0, {"matches", "word", c.count});
        ASSERT_TRUE(webtest::deliver(w, 1)) << c.count;
        EXPECT_EQ(w->findCounter(), c.counter) << c.count;
    }
    using V = std::vector<std::string>;
    EXPECT_EQ(events(w, {{"started"}, {"loadfailed", "WebKitNetworkError", "4294967598", "Strange code", "http://x/"}}),
              (V{"error Strange code"}));
    // -4294967092 is 204 - 2^32. Cut down to 32 bits it would be 204, and the failure would pass
    // for a plug-in taking over.
    EXPECT_EQ(events(w, {{"started"}, {"loadfailed", "WebKitPluginError", "-4294967092", "Odd", "http://x/m"}}),
              (V{"error Odd"}));
    FreeQorWebInstance(w);
}

TEST_F(Bridge, AHostThatDiesIsReportedOnceAndLeavesTheBridgeUsable)
{
    QorWeb* w = make();
    // All edit states are switched on first, so that the no from CanCopy after the crash shows
    // that the cached states no longer count.
    events(w, {{"can", "1", "1", "1"}});
    log.got.clear();
    hosts.crash(0);
    ASSERT_TRUE(webtest::until([&] { return !log.got.empty(); }));
    EXPECT_EQ(log.got, std::vector<std::string>{"error the web host stopped"});
    EXPECT_FALSE(w->hostRunning());
    EXPECT_FALSE(CanCopy(w)) << "no host, nothing to copy";
    w->load("file:///after.html");   // dropped, not a crash
    SearchForward(w, "x", 1);
    // Runs whatever the dropped commands might have queued, so a second error would show in the
    // count below.
    sched_dequeue();
    EXPECT_EQ(log.got.size(), 1u);
    FreeQorWebInstance(w);
}

TEST_F(Bridge, AHostThatCannotStartIsReported)
{
    hosts.refuse = true;
    QorWeb* w = make();
    // The failure comes through the main queue after make() has returned, so the test has to wait
    // for it.
    ASSERT_TRUE(webtest::until([&] { return !log.got.empty(); }));
    EXPECT_EQ(log.got, std::vector<std::string>{"error the web host could not be started"});
    FreeQorWebInstance(w);

    // Without a connector the bridge starts a real program, whose path it takes from QOR_WEBHOST.
    // The variable must be set before the bridge is made.
    QorWeb::setConnectorForTests(nullptr);
    setenv("QOR_WEBHOST", "/nonexistent/qor-webhost", 1);
    log.got.clear();
    w = make();
    ASSERT_TRUE(webtest::until([&] { return !log.got.empty(); }));
    EXPECT_EQ(log.got, std::vector<std::string>{"error the web host was not found: /nonexistent/qor-webhost"});
    FreeQorWebInstance(w);
    // The environment belongs to the whole process, so the variable is removed before other tests
    // run.
    unsetenv("QOR_WEBHOST");
}

TEST_F(Bridge, FreeingDropsEventsNotYetDelivered)
{
    QorWeb* w = make();
    hosts.send(0, {"title", "late", "file:///late.html"});
    // Waits up to about two seconds for the event to arrive, without running the main queue, so
    // that it is received but not delivered when the bridge is freed.
    for (int i = 0; i < 1000 && w->pendingEvents() == 0; ++i)
        ::usleep(2000);
    ASSERT_EQ(w->pendingEvents(), 1u);
    FreeQorWebInstance(w);
    // A delivery queued before the free may still run here, and it must neither use the freed
    // bridge nor call back.
    sched_dequeue();
    EXPECT_TRUE(log.got.empty());
}

// A box may free itself from a callback's output (its bridge with it): the
// delivery stops there, running no later callback and touching nothing of
// the freed bridge, for each kind of event whose callback can do it.
struct Freeing {
    // Set to null once a callback has freed the bridge, which is also how the test sees that the
    // callback ran.
    QorWeb* web = nullptr;
    std::vector<std::string> got;
};

// The text is copied before the bridge that passed it is freed. The pointer is cleared before the
// free, so a further call would only add to the list and not free the bridge twice.
void freeOnCall(void* c, const char* t)
{
    auto* f = static_cast<Freeing*>(c);
    f->got.push_back(t);
    QorWeb* w = f->web;
    f->web = nullptr;
    if (w != nullptr)
        FreeQorWebInstance(w);
}
void freeOnResource(void* c, int, int, int) { freeOnCall(c, "resource"); }
void freeOnQorUrl(void* c, long, const char* t) { freeOnCall(c, t); }
void freeOnFinish(void* c) { freeOnCall(c, "finished"); }

TEST_F(Bridge, ACallbackThatFreesTheBridgeEndsTheDelivery)
{
    // Each list of wanted texts has a single entry, although events such as title or anchor
    // normally make several calls. For a finished page without a title, that entry is the URL
    // given as the title.
    struct Case {
        const char* name;
        std::vector<std::string> event;
        std::vector<std::string> want;
    } cases[] = {
        {"title", {"title", "T", "file:///t.html"}, {"T"}},
        {"finished", {"finished", "file:///f.html"}, {"file:///f.html"}},
        {"anchor", {"anchor", "file:///a.html#x", "A"}, {"A"}},
        {"error", {"loadfailed", "WebKitNetworkError", "399", "gone", "http://x/"}, {"gone"}},
        {"resource", {"res", "requested"}, {"resource"}},
        {"program", {"program", "qor:hello"}, {"hello"}},
    };
    for (const Case& c : cases) {
        Freeing f;
        f.web = NewQorWebInstance(&f);
        SetTitleCallback(f.web, freeOnCall);
        SetHistoryCallback(f.web, freeOnCall);
        SetErrorCallback(f.web, freeOnCall);
        SetResourceCallback(f.web, freeOnResource);
        SetQorUrlCallback(f.web, freeOnQorUrl);
        f.web->finishLoadCallback = freeOnFinish;
        QorWeb* w = f.web;
        // Each row makes exactly one bridge, so the row's index is also the number of its host.
        hosts.send(static_cast<size_t>(&c - cases), c.event);
        hosts.send(static_cast<size_t>(&c - cases), {"title", "after", "file:///after.html"});
        // Both events must be waiting before the first delivery. Otherwise "after" might arrive
        // once the bridge is gone and the test would prove nothing about events left in the queue.
        for (int i = 0; i < 1000 && w->pendingEvents() < 2; ++i)
            ::usleep(2000);
        ASSERT_EQ(w->pendingEvents(), 2u) << c.name;
        for (int i = 0; i < 1000 && f.web != nullptr; ++i) {
            sched_dequeue();
            // Sleeps only while the callback has yet to run. After it has run, w points to a freed
            // bridge and must not be used.
            if (f.web != nullptr)
                ::usleep(2000);
        }
        EXPECT_EQ(f.web, nullptr) << c.name << ": the callback ran";
        EXPECT_EQ(f.got, c.want) << c.name << ": nothing after the bridge was freed";
        // Runs any leftover delivery while f still exists, before the next row begins.
        sched_dequeue();
    }
}

TEST_F(Bridge, AHostThatNeverReadsNeverBlocksTheCaller)
{
    QorWeb* w = make();
    // far more than any socket buffer holds; the host end reads nothing
    const std::string big(64 * 1024, 'x');
    // About 12.5 MiB in all. If load() wrote to the socket itself, it would hang here, so reaching
    // the end of the loop is the check.
    for (int i = 0; i < 200; ++i)
        w->load("file:///" + big);
    SUCCEED() << "the commands are queued for the I/O thread";
    // Freeing must also return while commands are still unsent.
    FreeQorWebInstance(w);
}

TEST_F(Bridge, StartsARealProcessAndStopsIt)
{
    QorWeb::setConnectorForTests(nullptr);
    // mkdtemp writes the final name into this array, so it cannot be a string constant.
    char dir[] = "/tmp/webhostXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string script = std::string(dir) + "/host.sh";
    {
        // The inner block closes the file before it is made executable and started.
        std::ofstream out(script);
        // The script sends one title line on its output, then turns into a cat that swallows the
        // commands. It lives until its input ends, which keeps hostRunning() true below.
        out << "#!/bin/sh\nprintf 'title\\tFrom the host\\tfile:///h.html\\n'\nexec cat >/dev/null\n";
    }
    ::chmod(script.c_str(), 0755);
    setenv("QOR_WEBHOST", script.c_str(), 1);
    QorWeb* w = make();
    // One title event makes two calls, title and history, so the wait is for both.
    ASSERT_TRUE(webtest::until([&] { return log.got.size() >= 2; }));
    EXPECT_EQ(log.got, (std::vector<std::string>{"title From the host", "history file:///h.html"}));
    EXPECT_TRUE(w->hostRunning());
    FreeQorWebInstance(w);
    unsetenv("QOR_WEBHOST");
    ::unlink(script.c_str());
    ::rmdir(dir);
}

}  // namespace
