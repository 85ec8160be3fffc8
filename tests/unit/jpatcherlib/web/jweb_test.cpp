// The web box in patcher views without a display, each view's page driven by
// a fake host: reading before and after a view exists, titles, URLs and the
// history, errors that restore the previous page, back and forward, program
// messages, resource reports, a dying host, and freeing in either order.
#include <gtest/gtest.h>

#include "../view/view_test_support.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/web/jweb.h"
#include "qor/qor_create.h"
#include "qor/qor_inletoutlet.h"
#include "qor_support.h"
#include "web_fakehost.h"

using namespace vtest;
using webtest::line;

namespace {

// The atoms of a program message, as text.
std::vector<std::string> atomsOf(const char* text)
{
    t_atom a[16];
    const long n = jweb_programatoms(text, a, 16);
    std::vector<std::string> out;
    for (long i = 0; i < n; ++i) {
        // The prefix keeps the types apart in the comparison: the integer 1 gives "i:1" and the
        // float 1 gives "f:1".
        const char* kind = a[i].a_type == A_LONG ? "i:" : a[i].a_type == A_FLOAT ? "f:" : "s:";
        out.push_back(kind + qortest::atom_text(a[i]));
    }
    return out;
}

TEST(WebProgramMessage, PartsAreSplitDecodedAndTyped)
{
    using V = std::vector<std::string>;
    // The cases fix the order of work: split at slashes, decode, then choose a type. "a%2Fb"
    // therefore stays one part and becomes "a/b", and "%31" decodes to "1" and becomes an integer.
    // An escaped slash does not split and keeps its backslash. A leading slash stays with the
    // first part, an empty part in the middle is kept, and a trailing slash adds none. Text that
    // is not wholly a number, such as "1-2", "4-" or "1.2.3", stays a symbol.
    struct Case {
        const char* text;
        V atoms;
    } cases[] = {
        {"play/1/2.5/abc", {"s:play", "i:1", "f:2.5", "s:abc"}},
        {"a/-/1-2/-3/1./.", {"s:a", "s:-", "s:1-2", "i:-3", "f:1", "s:."}},
        {"set/1.2.3/--4/4-", {"s:set", "s:1.2.3", "s:--4", "s:4-"}},
        {"trailing/", {"s:trailing"}},
        {"/lead/x", {"s:/lead", "s:x"}},
        {"a//b", {"s:a", "s:", "s:b"}},
        {"keep\\/slash/x", {"s:keep\\/slash", "s:x"}},
        {"a%2Fb/c", {"s:a/b", "s:c"}},
        {"hello+world/%31", {"s:hello world", "i:1"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(atomsOf(c.text), c.atoms) << c.text;
    t_atom few[2];
    EXPECT_EQ(jweb_programatoms("a/b/c/d", few, 2), 2) << "never more than the room given";
}

// A stand-in for the global receiver "qor" while a test runs.
struct QorStandIn {
    // Members are initialised in the order they are declared, so the symbol must come before the
    // receiver that is saved from it.
    t_symbol* s = gensym("qor");
    t_object* old = static_cast<t_object*>(s->s_thing);
    t_object* rx = static_cast<t_object*>(object_alloc(qortest::qrx_class()));
    std::vector<std::string> got;
    QorStandIn()
    {
        reinterpret_cast<qortest::t_qrx*>(rx)->got = new std::vector<std::string>();
        s->s_thing = rx;
    }
    ~QorStandIn()
    {
        s->s_thing = old;
        object_free(rx);
    }
    const std::vector<std::string>& lines() { return *reinterpret_cast<qortest::t_qrx*>(rx)->got; }
};

// Each test builds a box in a fresh patcher, opens views on it and plays the host for each view's
// page. The `hosts` member exists before SetUp and outlives TearDown, so the fake connector is in
// place whenever a bridge starts or goes away. Hosts are numbered in the order their bridges
// started, which the tests match by the order they open views.
class WebBox : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        jweb_initclass();
        p = ptest::newPatcher();
        rx = static_cast<t_object*>(object_alloc(qortest::qrx_class()));
        reinterpret_cast<qortest::t_qrx*>(rx)->got = new std::vector<std::string>();
    }
    void TearDown() override
    {
        // The views go first, then the patcher with its boxes, then the receiver their outlets are
        // connected to. The last run of the main queue takes whatever the freeing left there.
        for (t_object* v : views)
            object_free(v);
        object_free(p);
        object_free(rx);
        runMainQueue();
    }
    t_object* make(const char* extra = "")
    {
        char text[512];
        snprintf(text, sizeof text, "@qorclass jweb @patching_rect 10 10 300 200 %s", extra);
        t_object* box = newobject_sprintf(reinterpret_cast<t_object*>(p), "%s", text);
        if (box)
            outlet_add(outlet_nth(box, 0), rx);
        return box;
    }
    t_object* view(bool locked = true)
    {
        // The view is recorded here so that TearDown frees it. A test that frees a view itself
        // must take it out of the vector.
        views.push_back(newView(p, 600, 400));
        object_attr_setlong(views.back(), gensym("locked"), locked ? 1 : 0);
        return views.back();
    }
    std::vector<std::string>& out() { return *reinterpret_cast<qortest::t_qrx*>(rx)->got; }
    // Each pair of box and view has a component and a bridge of its own.
    QorWeb* bridge(t_object* box, t_object* v) { return jweb_getcomponent(box, v)->bridge; }
    // Host events for the page of one view, delivered.
    void host(t_object* box, t_object* v, size_t h, std::vector<std::vector<std::string>> lines)
    {
        for (auto& l : lines)
            hosts.send(h, l);
        // The wait counts one event per line sent, so `h` must be the host that belongs to `v`, or
        // the events never reach this bridge.
        ASSERT_TRUE(webtest::deliver(bridge(box, v), lines.size()));
    }
    // A page visit as the host reports it.
    void visit(t_object* box, t_object* v, const char* url, const char* title)
    {
        host(box, v, 0, {{"started"}, {"title", title, url}, {"finished", url}});
    }
    void runClocks()
    {
        double now = 0;
        scheduler_gettime(nullptr, &now);
        // Polls with a time 501 past the scheduler's own, so that clocks due by then fire without
        // a real wait.
        sched_takepoll(1, now + 501);
    }
    std::string url(t_object* box) { return object_attr_getsym(box, gensym("url"))->s_name; }

    webtest::FakeHosts hosts;
    t_jpatcher* p = nullptr;
    t_object* rx = nullptr;
    std::vector<t_object*> views;
};

TEST_F(WebBox, AUrlReadBeforeAnyViewWaitsForTheFirstView)
{
    t_object* box = make("@url file:///start.html");
    ASSERT_NE(box, nullptr);
    // The queue runs while there is still no view, so the URL has to be kept by the box until one
    // opens.
    runMainQueue();
    t_object* v = view();
    ASSERT_NE(jweb_getcomponent(box, v), nullptr);
    EXPECT_TRUE(jweb_getcomponent(box, v)->isVisible()) << "a locked view shows the page";
    runClocks();
    EXPECT_EQ(hosts.next(0), line({"load", "file:///start.html"}));
    // reading with a view goes at once
    t_atom a;
    atom_setsym(&a, gensym("file:///second.html"));
    object_method_typed(box, gensym("read"), 1, &a, nullptr);
    // No clocks are run this time: with a view open, the command goes out during the read itself.
    EXPECT_EQ(hosts.next(0), line({"load", "file:///second.html"}));
    EXPECT_EQ(url(box), "file:///second.html");
}

TEST_F(WebBox, TitlesUrlsAndHistoryLeaveTheOutlet)
{
    t_object* box = make("@patcher_title 1 @patcher_title_prefix Docs");
    t_object* v = view();
    visit(box, v, "file:///one.html", "One");
    // One title event gives both messages, the title before the URL. The started and finished
    // events add nothing.
    EXPECT_EQ(out(), (std::vector<std::string>{"title One", "url file:///one.html"}));
    EXPECT_EQ(url(box), "file:///one.html");
    // The prefix and the page title are joined with a colon and a space.
    EXPECT_STREQ(jpatcher_get_title(reinterpret_cast<t_object*>(p))->s_name, "Docs: One");
    out().clear();
    object_method(box, gensym("gethistory"));
    ASSERT_EQ(out().size(), 2u);
    EXPECT_EQ(out()[0].rfind("history file:///one.html One 1 ", 0), 0u) << out()[0];
    EXPECT_EQ(out()[1], "history done");
}

TEST_F(WebBox, AFailedLoadRestoresTheUrlAndTitleBeforeIt)
{
    t_object* box = make();
    t_object* v = view();
    visit(box, v, "file:///good.html", "Good");
    t_atom a;
    atom_setsym(&a, gensym("http://nohost/"));
    object_method_typed(box, gensym("read"), 1, &a, nullptr);
    // The attribute changes as soon as the read is asked for, before the host has answered.
    EXPECT_EQ(url(box), "http://nohost/");
    out().clear();
    host(box, v, 0, {{"started"}, {"loadfailed", "WebKitNetworkError", "399", "Cannot resolve", "http://nohost/"}});
    // Of the failure's fields only the readable text leaves the outlet, not the error's domain or
    // number.
    EXPECT_EQ(out(), std::vector<std::string>{"error Cannot resolve"});
    EXPECT_EQ(url(box), "file:///good.html");
}

TEST_F(WebBox, BackAndForwardWalkTheBoxsOwnStack)
{
    t_object* box = make();
    t_object* v = view();
    auto can = [box](const char* what) {
        // Starts at false, so a query that goes unanswered cannot pass as true.
        char c = 0;
        object_method(box, gensym(what), &c);
        return c != 0;
    };
    object_method(box, gensym("back"));   // nothing visited: nothing happens
    visit(box, v, "file:///a.html", "A");
    visit(box, v, "file:///b.html", "B");
    EXPECT_TRUE(can("canback"));
    EXPECT_FALSE(can("canforward"));
    object_method(box, gensym("forward"));
    EXPECT_EQ(url(box), "file:///b.html") << "forward at the newest changes nothing";
    object_method(box, gensym("back"));
    EXPECT_EQ(hosts.next(0), line({"load", "file:///a.html"}));
    // The box takes the new URL at once, without waiting for the host to report the page.
    EXPECT_EQ(url(box), "file:///a.html");
    // The stack is b, a with the box at a. Had this visit been pushed, b would have been cut off
    // and going back would be possible again.
    visit(box, v, "file:///a.html", "A");   // the host reports the page back: not pushed again
    EXPECT_FALSE(can("canback"));
    EXPECT_TRUE(can("canforward"));
    object_method(box, gensym("back"));
    EXPECT_EQ(url(box), "file:///a.html") << "back at the oldest changes nothing";
    object_method(box, gensym("forward"));
    EXPECT_EQ(hosts.next(0), line({"load", "file:///b.html"}));
    object_method(box, gensym("reload"));
    EXPECT_EQ(hosts.next(0), "reload");
}

TEST_F(WebBox, PagesSendProgramMessagesOutOfTheOutletAndToQor)
{
    // Made before the page speaks and destroyed at the end of the test body, so the global
    // receiver is restored before TearDown.
    QorStandIn qor;
    t_object* box = make();
    t_object* v = view();
    // The prefix picks the destination: "qormessage:" goes to the outlet with that word in front,
    // and "qor:" goes to the global receiver without it. Both results are compared whole, so
    // neither message may also turn up at the other place.
    host(box, v, 0, {{"program", "qormessage:play/1/2.5/abc"}, {"program", "qor:openfile/My%20Patch.qorpat/"}});
    EXPECT_EQ(out(), std::vector<std::string>{"qormessage play 1 2.5 abc"});
    EXPECT_EQ(qor.lines(), std::vector<std::string>{"openfile My Patch.qorpat"});
}

TEST_F(WebBox, ResourcesAreReportedOnlyWhenAskedFor)
{
    t_object* box = make();
    t_object* v = view();
    host(box, v, 0, {{"started"}, {"res", "requested"}});
    EXPECT_TRUE(out().empty());
    object_attr_setlong(box, gensym("res_report"), 1);
    host(box, v, 0, {{"res", "finished"}});
    // The request arrived while reports were off and was still counted, so the first report
    // already takes in both events.
    EXPECT_EQ(out(), std::vector<std::string>{"resource 1 1 0"});
}

TEST_F(WebBox, EditQueriesAnswerForTheFirstViewFromCachedState)
{
    t_object* box = make();
    auto can = [box](const char* what) {
        // An answer that was never written stays 9 and fails against both 0 and 1.
        char c = 9;
        object_method(box, gensym(what), &c);
        return c;
    };
    EXPECT_EQ(can("cancopy"), 0) << "no view: false";
    EXPECT_EQ(can("canselectall"), 0);
    t_object* v = view();
    // The fields are cut, copy and paste in that order. Select all is not among them: it is true
    // once there is a view.
    host(box, v, 0, {{"can", "0", "1", "0"}});
    EXPECT_EQ(can("cancut"), 0);
    EXPECT_EQ(can("cancopy"), 1);
    EXPECT_EQ(can("canpaste"), 0);
    EXPECT_EQ(can("canselectall"), 1);
    object_method(box, gensym("bcopy"));
    EXPECT_EQ(hosts.next(0), line({"exec", "copy"}));
}

TEST_F(WebBox, FindRunsOnEveryViewWithItsOwnCounter)
{
    t_object* box = make("@enablefind 1");
    t_object* v1 = view();
    t_object* v2 = view();
    long shows = 0;
    object_method(box, gensym("showfind"), &shows);
    EXPECT_EQ(shows, 1);
    // If this sent a command, it would be the first one read from a host below and the comparison
    // would fail.
    object_method(box, gensym("findnextclicked"));   // no text: nothing
    SearchForward(bridge(box, v2), "z", 1);           // the second view's bridge has its own count
    EXPECT_EQ(hosts.next(1), line({"find", "z", "1"}));
    SearchForward(bridge(box, v1), "z", 1);
    EXPECT_EQ(hosts.next(0), line({"find", "z", "1"}));
    // The counter moves on after a search: the command carried 1 and the next one would carry 2.
    EXPECT_EQ(bridge(box, v2)->findCounter(), 2);
}

TEST_F(WebBox, ADyingHostIsAnErrorNotACrash)
{
    t_object* box = make();
    t_object* v = view();
    visit(box, v, "file:///a.html", "A");
    out().clear();
    hosts.crash(0);
    // A crash sends no event line, so there is no count to wait for and the outlet is watched
    // instead.
    ASSERT_TRUE(webtest::until([&] { return !out().empty(); }));
    EXPECT_EQ(out(), std::vector<std::string>{"error the web host stopped"});
    t_atom a;
    atom_setsym(&a, gensym("file:///b.html"));
    // Reading and reloading must still be accepted with no host left, and the URL attribute
    // follows the read.
    object_method_typed(box, gensym("read"), 1, &a, nullptr);
    object_method(box, gensym("reload"));
    EXPECT_EQ(url(box), "file:///b.html");
}

TEST_F(WebBox, FreeingTheBoxFirstOrTheViewFirstIsSafe)
{
    t_object* box = make();
    t_object* v1 = view();
    t_object* v2 = view();
    hosts.send(0, {"title", "late", "file:///x.html"});   // still pending when the box goes
    // This view goes before the box, while the first view stays until TearDown and so outlives it.
    // One test covers both orders.
    object_free(v2);
    views.pop_back();
    jpatcher_deleteobj(p, reinterpret_cast<t_jbox*>(box));
    // This is where the late title would be delivered. With the box gone, nothing may reach the
    // receiver.
    runMainQueue();
    EXPECT_TRUE(out().empty());
    (void)v1;
}

}  // namespace

namespace {

TEST_F(WebBox, HidingTheBoxHidesEveryPageView)
{
    t_object* box = make();
    t_object* v1 = view();
    t_object* v2 = view();
    ASSERT_TRUE(jweb_getcomponent(box, v1)->isVisible());
    object_attr_setlong(box, gensym("hidden"), 1);
    EXPECT_FALSE(jweb_getcomponent(box, v1)->isVisible());
    EXPECT_FALSE(jweb_getcomponent(box, v2)->isVisible());
    // Drawing the view must not turn the page component visible again while the box is hidden.
    patcherview_get_component(v1)->renderToImage();   // painting a hidden box shows nothing again
    EXPECT_FALSE(jweb_getcomponent(box, v1)->isVisible());
}

}  // namespace
