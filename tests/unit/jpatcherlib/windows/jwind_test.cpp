// The window object with no display: its toolkit windows stay off the
// desktop (no peer). The close protocol and its save advice, quitting through
// "closeall", retained windows, the window list, the untitled names and the
// attributes that need no peer. The owner is a test stand-in for a view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/object/alerts.h"
#include "core/app/windowlist.h"
#include "jpatcherlib/commands/jmenu.h"
#include "jpatcherlib/patcher/jpatcher_fileid.h"
#include "jpatcherlib/patcher/jpatcher_views.h"
#include "jpatcherlib/windows/QorTopLevelWindow.h"
#include "jpatcherlib/windows/jwind.h"
#include "qor/qor_application.h"
#include "qor/qor_attr.h"
#include "qor/qor_create.h"
#include "qor/qor_registry.h"
#include "console_capture.h"
#include "patcher_test_support.h"
#include "window_owner_double.h"
#include "method_cast.h"

using namespace windowtest;

namespace {

class WindowObject : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        startToolkit();
        jwind_allowwithoutdisplay(1);
        jwind_initclass();
        alerts_setplatform(respond);
    }
    // later tests of this program draw their windows' views headless again
    static void TearDownTestSuite() { jwind_allowwithoutdisplay(0); }
    void SetUp() override
    {
        log().clear();
        adviceAnswer() = 3;
    }
    void TearDown() override
    {
        // Whatever a test left open closes without advice.
        for (long i = jwind_getcount() - 1; i >= 0; --i)
            if (auto* w = reinterpret_cast<t_jwind*>(jwind_getat(i))) {
                object_attr_setlong(w->owner, gensym("dirty"), 0);
                w->refcount = 0;
                jwind_close(w);
            }
        log().clear();
    }
    static t_jwind* wind(Owner* o) { return reinterpret_cast<t_jwind*>(o->wind); }
};

TEST_F(WindowObject, CreationNeedsAnObjectOwner)
{
    t_atom none[1];
    atom_setlong(none, 3);
    t_atom nullobj[1];
    atom_setobj(nullobj, nullptr);
    struct Case { const char* name; long ac; t_atom* av; };
    for (auto c : {Case{"no atoms", 0, nullptr}, Case{"an integer", 1, none}, Case{"a null object", 1, nullobj}})
        EXPECT_EQ(object_new_typed(gensym("nobox"), gensym("jwind"), c.ac, c.av), nullptr) << c.name;
    EXPECT_EQ(jwind_getcount(), 0);
}

TEST_F(WindowObject, TakesTitleBackgroundAndContentFromItsOwner)
{
    Owner* o = openWindow("doc.qorpat");
    ASSERT_NE(o->wind, nullptr);
    QorTopLevelWindow* w = wind(o)->window;
    EXPECT_EQ(w->getName(), "doc.qorpat");
    EXPECT_EQ(object_attr_getobj(o->wind, gensym("assoc")), &o->header);
    EXPECT_EQ(w->getWidth(), 800);
    EXPECT_EQ(w->getHeight(), 600);
    object_method(o->wind, gensym("vis"));
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->getContentComponent(), o->content);
    // the content stands below the window's 22 px menu bar, there from the start
    EXPECT_EQ(o->content->getBounds(), juce::Rectangle<int>(0, 22, 800, 578));

    // The command target's background.
    EXPECT_EQ(w->getOwnerBackgroundColor(), juce::Colour::fromFloatRGBA(0.9f, 0.2f, 0.1f, 1.0f));

    // A new title reaches the window through the owner's notice.
    o->title = gensym("renamed");
    object_notify(o, gensym("attr_modified"), object_attr_get(o, gensym("title")));
    EXPECT_EQ(w->getName(), "renamed");

    object_method(o->wind, gensym("invis"), nullptr);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->getContentComponent(), nullptr);   // detached, not deleted
}

TEST_F(WindowObject, WindowRectOfTheOwnerPlacesTheWindow)
{
    defineOwnerClass();
    auto* o = static_cast<Owner*>(object_new(gensym("nobox"), gensym("testwindowowner")));
    o->title = gensym("placed");
    o->windowrect[0] = 40.4, o->windowrect[1] = 60.6, o->windowrect[2] = 300, o->windowrect[3] = 200;
    t_atom a;
    atom_setobj(&a, o);
    o->wind = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jwind"), 1, &a));
    ASSERT_NE(o->wind, nullptr);
    EXPECT_EQ(wind(o)->window->getBounds(), juce::Rectangle<int>(40, 61, 300, 200));
    double r[4] = {};
    EXPECT_EQ(object_attr_getdouble_array(o->wind, gensym("rect"), 4, r), 4);
    EXPECT_EQ(r[2], 300);
    t_atom size[2];
    atom_setfloat(size, 410.6);
    atom_setfloat(size + 1, 99);
    EXPECT_EQ(object_attr_setvalueof(o->wind, gensym("size"), 1, size), QOR_ERR_GENERIC);   // needs two values
    EXPECT_EQ(object_attr_setvalueof(o->wind, gensym("size"), 2, size), QOR_ERR_NONE);
    EXPECT_EQ(wind(o)->window->getBounds(), juce::Rectangle<int>(40, 61, 411, 99));
}

// Owner state, the "okclose" code it gives and the answer to the advice;
// what the protocol answers, whether the owner was closed, whether it is
// still dirty and what was asked.
struct CloseCase {
    const char* name;
    long dirty, okclose, advice, forbid;
    long result;
    bool closed;
    long dirtyAfter;
    const char* asked;   // the first log line, or "" when nothing was asked
};

TEST_F(WindowObject, CloseProtocolAsksADirtyOwner)
{
    const char* advice = "advice Save changes to doc before closing? [Save|Cancel|Don't Save]";
    const CloseCase cases[] = {
        {"clean", 0, -1, 3, 0, 0, true, 0, ""},
        {"dirty, Cancel", 1, -1, 3, 0, -1, false, 1, advice},
        {"dirty, Don't Save", 1, -1, 2, 0, 0, true, 0, advice},
        {"dirty, Save without a place to save", 1, -1, 1, 0, -1, false, 1, advice},
        {"dirty, advice dismissed", 1, -1, 0, 0, 0, true, 1, advice},
        {"okclose 3 closes without advice", 1, 3, 3, 0, 0, true, 1, "okclose Save changes to doc before closing?"},
        {"okclose 2 clears dirty", 1, 2, 3, 0, 0, true, 0, "okclose Save changes to doc before closing?"},
        {"okclose 4 refuses", 1, 4, 2, 0, -1, false, 1, "okclose Save changes to doc before closing?"},
        {"forbidclose", 0, -1, 3, 1, -1, false, 0, ""},
    };
    for (const CloseCase& c : cases) {
        log().clear();
        Owner* o = openWindow("doc", c.dirty);
        o->okclosecode = c.okclose;
        o->forbid = c.forbid;
        adviceAnswer() = c.advice;
        t_jwind* w = wind(o);
        long dirtyAfter = -1;
        // Record the dirty flag as "close" sees it: the owner is gone after.
        const long result = jwind_close(w);
        const bool closed = std::find(log().begin(), log().end(), "close doc") != log().end();
        if (!closed)
            dirtyAfter = o->dirty;
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(closed, c.closed) << c.name;
        if (!closed) {
            EXPECT_EQ(dirtyAfter, c.dirtyAfter) << c.name;
        }
        EXPECT_EQ(log().empty() ? std::string() : log().front(), c.closed && !*c.asked ? "close doc" : c.asked)
            << c.name;
        if (!closed) {
            o->dirty = 0;
            o->forbid = 0;
            jwind_close(w);
        }
    }
}

TEST_F(WindowObject, RetainedWindowHidesInsteadOfClosing)
{
    Owner* o = openWindow("held");
    object_method(o->wind, gensym("vis"));
    object_method(o->wind, gensym("retain"));
    EXPECT_EQ(object_attr_getlong(o->wind, gensym("refcount")), 1);
    // on a display the window shown may also be activated: only the
    // owner's close calls matter here
    const auto closes = [] {
        std::vector<std::string> out;
        for (const std::string& l : log())
            if (l.rfind("activate ", 0) != 0)
                out.push_back(l);
        return out;
    };
    EXPECT_EQ(jwind_close(wind(o)), 0);
    EXPECT_TRUE(closes().empty());
    EXPECT_FALSE(wind(o)->window->isVisible());

    o->refcountoverride = 1;   // the owner may close it anyway
    EXPECT_EQ(jwind_close(wind(o)), 0);
    EXPECT_EQ(closes(), std::vector<std::string>{"close held"});
}

TEST_F(WindowObject, QuittingWithThreeWindowsClosesAllThreeInOrder)
{
    openWindow("first");
    openWindow("second");
    openWindow("third");
    ASSERT_EQ(jwind_getcount(), 3);
    EXPECT_EQ(jwind_closeall(0), 0);
    EXPECT_EQ(log(), (std::vector<std::string>{"close third", "close second", "close first"}));
    EXPECT_EQ(jwind_getcount(), 0);
}

TEST_F(WindowObject, OneRefusalCancelsTheQuit)
{
    openWindow("first");
    openWindow("dirty", 1);
    openWindow("third");
    adviceAnswer() = 3;   // Cancel
    void* qor = gensym("qor")->s_thing;
    wind_quit();
    // "third" closed before the refusal; "dirty" refused; "first" was never asked.
    EXPECT_EQ(log(), (std::vector<std::string>{"close third",
                                               "advice Save changes to dirty before closing? [Save|Cancel|Don't Save]"}));
    EXPECT_EQ(jwind_getcount(), 2);
    if (qor) {
        EXPECT_EQ(object_attr_getlong(qor, gensym("quitting")), 0);
    }
}

TEST_F(WindowObject, CloseAllAsksWindowsWithCloseButtonsFirst)
{
    Owner* palette = openWindow("palette");
    object_attr_setlong(palette->wind, gensym("hasclose"), 0);
    EXPECT_EQ(object_attr_getlong(palette->wind, gensym("hasclose")), 0);
    openWindow("document");
    openWindow("other");
    EXPECT_EQ(jwind_closeall(0), 0);
    EXPECT_EQ(log(), (std::vector<std::string>{"close other", "close document", "close palette"}));
}

// "canclose" answers from the window object's own flags, also before the
// window was first shown (its native window is made then).
TEST_F(WindowObject, CanCloseFollowsTheCloseButtonBeforeTheFirstShow)
{
    struct CloseCase {
        const char* name;
        long hasclose, hastitlebar;
        t_ptr_int answer;
    };
    for (const CloseCase& c : {CloseCase{"close button", 1, 1, 128}, CloseCase{"no close button", 0, 1, 0},
                               CloseCase{"no title bar", 1, 0, 0}, CloseCase{"neither", 0, 0, 0}}) {
        Owner* o = openWindow(c.name);
        object_attr_setlong(o->wind, gensym("hasclose"), c.hasclose);
        object_attr_setlong(o->wind, gensym("hastitlebar"), c.hastitlebar);
        EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(o->wind, gensym("canclose"))), c.answer) << c.name;
    }
}

// The window's public messages, sent as a patch sends them (typed), are
// understood and report no bad or missing arguments.
TEST_F(WindowObject, PublicMessagesTakeTheirArgumentsFromAPatch)
{
    Owner* a = openWindow("first");
    openWindow("second");
    struct PublicCase {
        const char* selector;
        std::vector<long> args;
    };
    qortest::ConsoleCapture console;
    for (const PublicCase& c : {PublicCase{"sendwindowtoback", {}}, PublicCase{"sendwindowtoback", {3}},
                                PublicCase{"previouswindow", {}}, PublicCase{"nextwindow", {}}}) {
        console.clear();
        std::vector<t_atom> av(c.args.size());
        for (size_t i = 0; i < c.args.size(); ++i)
            atom_setlong(&av[i], c.args[i]);
        typedmess(a->wind, gensym(c.selector), static_cast<short>(av.size()), av.data());
        EXPECT_EQ(console.countContaining(POSTLEVEL_ERROR, "arguments for message"), 0u) << c.selector;
        EXPECT_EQ(console.countContaining(POSTLEVEL_ERROR, "doesn't understand"), 0u) << c.selector;
    }
}

TEST_F(WindowObject, WindowListMapsIndicesToWindowObjects)
{
    Owner* a = openWindow("Beta");
    Owner* b = openWindow("");
    juce::DocumentWindow plain("not a document", juce::Colours::white, 0, false);
    ASSERT_EQ(jwind_getcount(), 3);
    EXPECT_EQ(jwind_getat(0), a->wind);
    EXPECT_EQ(jwind_getat(1), b->wind);
    EXPECT_EQ(jwind_getat(2), nullptr);   // a top-level window of another kind
    EXPECT_EQ(jwind_getat(3), nullptr);
    EXPECT_EQ(jwind_getat(-1), nullptr);

    // The Window menu's items: titles, "<untitled>", byte order.
    std::vector<std::string> visited;
    windowlist_traverse(as_method(+[](t_object* owner, void* arg, t_object*) -> long {
                            static_cast<std::vector<std::string>*>(arg)->push_back(
                                reinterpret_cast<Owner*>(owner)->title->s_name);
                            return 0;
                        }),
                        &visited);
    EXPECT_EQ(visited, (std::vector<std::string>{"", "Beta"}));   // last index first
    t_windowitem* ia = windowitem_new(a->wind, nullptr);
    t_windowitem* ib = windowitem_new(b->wind, nullptr);
    t_windowitem* none = windowitem_new(nullptr, nullptr);
    char buf[512];
    EXPECT_STREQ(windowitem_makemenutitle(ia, buf), "Beta");
    EXPECT_STREQ(windowitem_makemenutitle(ib, buf), "<untitled>");
    EXPECT_STREQ(windowitem_makemenutitle(none, buf), "<untitled>");
    EXPECT_LT(windowitem_comparetitles(ib, ia), 0);   // '<' sorts before 'B'
    object_free(ia);
    object_free(ib);
    object_free(none);
}

// Finding an open document: only a top-level patcher shown in a window, not
// one held by a box nor one without a window; its file name compared exactly
// and its folder only when one is given.
TEST_F(WindowObject, AnOpenDocumentIsFoundByFileNameAndFolder)
{
    ptest::setupClasses();
    struct Doc {
        const char* filename;
        short path;
        bool inwindow;
        bool held;
        t_jpatcher* p = nullptr;
    };
    Doc docs[] = {{"a.qorpat", 5, true, false}, {"b.qorpat", 6, true, false}, {"c.qorpat", 5, false, false},
                  {"held.qorpat", 5, true, false}, {"a.qorpat", 7, false, false}};
    Owner* holder = openWindow("holder");   // stands in for the holding box
    for (Doc& d : docs) {
        d.p = ptest::newPatcher();
        ASSERT_NE(d.p, nullptr);
        d.p->p_filename = gensym(d.filename);
        d.p->p_vol = d.path;
        if (d.inwindow) {
            Owner* o = openWindow(d.filename);
            o->patcher = &d.p->p_ob;
        }
    }
    docs[3].p->p_box = &holder->header;

    struct Query {
        const char* filename;
        short path;
        t_jpatcher* found;
    };
    for (Query q : {Query{"a.qorpat", 5, docs[0].p}, Query{"a.qorpat", 0, docs[0].p}, Query{"a.qorpat", 6, nullptr},
                    Query{"a.qorpat", 7, nullptr}, Query{"b.qorpat", 6, docs[1].p}, Query{"b.qorpat", 0, docs[1].p},
                    Query{"c.qorpat", 0, nullptr}, Query{"held.qorpat", 0, nullptr}, Query{"A.qorpat", 0, nullptr},
                    Query{"a.qorpa", 0, nullptr}, Query{"", 0, nullptr}}) {
        EXPECT_EQ(jpatcher_windowalreadyopen(q.filename, q.path), q.found) << q.filename << " in " << q.path;
    }
    EXPECT_EQ(jpatcher_windowalreadyopen(nullptr, 0), nullptr);

    docs[3].p->p_box = nullptr;
    EXPECT_EQ(jpatcher_windowalreadyopen("held.qorpat", 5), docs[3].p) << "once no box holds it";

    TearDown();   // the windows close before the patchers they show
    for (Doc& d : docs)
        object_free(d.p);
}

// Save and Save As of a window showing a patcher ask the patcher first: a
// refused save is told with its reason and writes nothing; an allowed one goes
// on to the owner's "saveto" (Save) or to the dialog (Save As).
TEST_F(WindowObject, APatcherThatRefusesToBeSavedIsNotWritten)
{
    ptest::setupClasses();
    const std::string file = (std::filesystem::temp_directory_path() / "jwind_save_probe.qorpat").string();
    std::ofstream(file) << "{}";
    static int dialogs = 0;
    dialogs = 0;
    jwind_setsaveasdialog([](char*, short*, t_fourcc*, t_fourcc*, long) -> long {
        ++dialogs;
        return -1;   // cancelled: the test only sees that it was reached
    });
    struct Case {
        const char* what;
        char noedit, abstraction, allowmod, oldformat;
        bool saveas;
        const char* refusal;   // null: the save goes on
    };
    const Case cases[] = {
        {"Save of an editable patcher", 0, 0, 0, 0, false, nullptr},
        {"Save of a patcher that may not be edited", 1, 0, 0, 0, false, "saved: it may not be edited"},
        {"Save of an abstraction", 0, 1, 0, 0, false, "saved: it is an abstraction not opened for editing"},
        {"Save of an abstraction opened for editing", 0, 1, 1, 0, false, nullptr},
        {"Save As of a patcher that may not be edited", 1, 0, 0, 0, true, nullptr},
        {"Save As of an old-format patcher that may not be edited", 1, 0, 0, 1, true,
         "saved under another name: it is an old-format patcher that may not be edited"},
    };
    for (const Case& c : cases) {
        log().clear();
        dialogs = 0;
        t_jpatcher* p = ptest::newPatcher();
        ASSERT_NE(p, nullptr);
        p->p_noedit = c.noedit;
        p->p_abstraction = c.abstraction;
        p->p_allowmod = c.allowmod;
        p->p_oldformat = c.oldformat;
        Owner* o = openWindow("doc");
        o->patcher = &p->p_ob;
        o->filepath = gensym(file.c_str());
        qortest::ConsoleCapture console;
        const long result = c.saveas ? jwind_saveas(wind(o)) : jwind_save(wind(o));
        const bool wrote = std::any_of(log().begin(), log().end(),
                                       [](const std::string& l) { return l.rfind("saveto", 0) == 0; });
        bool told = false;
        for (const std::string& t : console.texts())
            told = told || (c.refusal && t.find(std::string("doc cannot be ") + c.refusal) != std::string::npos);
        if (c.refusal) {
            EXPECT_EQ(result, -1) << c.what;
            EXPECT_FALSE(wrote) << c.what;
            EXPECT_EQ(dialogs, 0) << c.what << ": no dialog for a refused save";
            EXPECT_TRUE(told) << c.what << ": " << ::testing::PrintToString(console.texts());
        } else if (c.saveas) {
            EXPECT_EQ(dialogs, 1) << c.what;
        } else {
            EXPECT_EQ(result, 0) << c.what;
            EXPECT_TRUE(wrote) << c.what;
        }
        o->patcher = nullptr;
        TearDown();
        object_free(p);
    }
    jwind_setsaveasdialog(nullptr);
    std::remove(file.c_str());
}

// A box recording each "pupdate": the subpatcher's file name.
struct ReloadBox {
    t_jbox b;
    t_jpatcher* inner;
};
std::vector<std::string> g_reloads;
t_class* s_reloadbox = nullptr;

void* reloadbox_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<ReloadBox*>(object_alloc(s_reloadbox));
    if (!x || jbox_new(&x->b, 0, argc, argv) != QOR_ERR_NONE)
        return nullptr;
    x->b.b_object = &x->b.b_ob;
    x->inner = ptest::newPatcher();
    jbox_ready(&x->b);
    return x;
}

void reloadbox_free(ReloadBox* x)
{
    jbox_free(&x->b);
    object_free(x->inner);
}

void* reloadbox_subpatcher(ReloadBox* x, t_ptr_int index, void*)
{
    return index == 0 ? x->inner : nullptr;
}

void reloadbox_pupdate(ReloadBox*, t_jbox*, t_jpatcher* sub)
{
    g_reloads.push_back(sub->p_filename->s_name);
}

// A rewritten file reaches every patcher shown in a window: each reloads its
// subpatchers saved under that name, and only those.
TEST_F(WindowObject, ARewrittenFileReloadsItsSubpatchersInEveryOpenPatcher)
{
    ptest::setupClasses();
    if (!s_reloadbox) {
        s_reloadbox = class_new("jwindtest_reloadbox", as_method(reloadbox_new), as_method(reloadbox_free),
                                sizeof(ReloadBox), nullptr, A_GIMME, 0);
        jbox_initclass(s_reloadbox, 0);
        class_addmethod(s_reloadbox, as_method(reloadbox_subpatcher), "subpatcher", A_CANT, 0);
        class_addmethod(s_reloadbox, as_method(reloadbox_pupdate), "pupdate", A_CANT, 0);
        class_register(gensym("box"), s_reloadbox);
    }
    const char* inner[] = {"lfo.qorpat", "osc.qorpat", "lfo.qorpat"};
    std::vector<t_jpatcher*> shown;
    for (int i = 0; i < 3; ++i) {
        t_jpatcher* p = ptest::newPatcher();
        auto* box = reinterpret_cast<ReloadBox*>(ptest::newBox(p, "jwindtest_reloadbox", {10, 10, 40, 20}));
        ASSERT_NE(box, nullptr);
        box->inner->p_filename = gensym(inner[i]);
        if (i < 2)   // the third has no window
            openWindow("doc")->patcher = &p->p_ob;
        shown.push_back(p);
    }
    struct Case {
        const char* filename;
        std::vector<std::string> reloads;
    };
    for (const Case& c : {Case{"lfo.qorpat", {"lfo.qorpat"}}, Case{"osc.qorpat", {"osc.qorpat"}},
                          Case{"none.qorpat", {}}, Case{"", {}}}) {
        g_reloads.clear();
        jpatcher_dopupdate(gensym(c.filename));
        EXPECT_EQ(g_reloads, c.reloads) << c.filename;
    }
    jpatcher_dopupdate(nullptr);
    TearDown();
    for (t_jpatcher* p : shown)
        object_free(p);
}

TEST_F(WindowObject, UntitledNamesCountUpFromOne)
{
    EXPECT_STREQ(jwind_nextuntitled()->s_name, "Untitled1");
    EXPECT_STREQ(jwind_nextuntitled()->s_name, "Untitled2");
}

TEST_F(WindowObject, SettersWithoutAValueChangeNothing)
{
    Owner* o = openWindow("attrs");
    for (const char* name : {"hasgrow", "hastitlebar", "haszoom", "hasclose", "hasminimize", "floating", "rect"})
        EXPECT_NE(object_attr_setvalueof(o->wind, gensym(name), 0, nullptr), QOR_ERR_NONE) << name;
    EXPECT_EQ(object_attr_getlong(o->wind, gensym("hastitlebar")), 1);
    EXPECT_EQ(object_attr_getlong(o->wind, gensym("reallyhasmenu")), 1);
    EXPECT_EQ(object_attr_getlong(o->wind, gensym("hasmenu")), 1);
}

// A window shows the menu bar while it asks for one and keeps its title bar:
// removing the title bar drops the bar at once, asking for a menu then adds
// none, and the bar comes back with the title bar.
TEST_F(WindowObject, TheMenuBarGoesAndComesBackWithTheTitleBar)
{
    Owner* o = openWindow("bars");
    ASSERT_NE(o->wind, nullptr);
    QorTopLevelWindow* window = wind(o)->window;
    ASSERT_NE(window->getMenuBarComponent(), nullptr) << "a new window shows the bar";
    struct Step {
        const char* attr;
        long value;
        bool bar;
    };
    const Step steps[] = {{"hastitlebar", 0, false}, {"hasmenu", 0, false}, {"hasmenu", 1, false},
                          {"hastitlebar", 1, true},  {"hasmenu", 0, false}, {"hastitlebar", 0, false},
                          {"hastitlebar", 1, false}, {"hasmenu", 1, true}};
    int i = 0;
    for (const Step& s : steps) {
        object_attr_setlong(o->wind, gensym(s.attr), s.value);
        EXPECT_EQ(window->getMenuBarComponent() != nullptr, s.bar) << "step " << i << ": " << s.attr << " " << s.value;
        ++i;
    }
}

// A command run for a window whose action frees that window: the menus keep
// no target window from then on (a freed one would be asked again).
struct Closer {
    t_object header;
};
t_object* s_closing = nullptr;     // the window the command frees
t_object* s_targetafter = nullptr; // the menus' target window after it was freed

void* closer_closeit(Closer*, t_symbol*, long, t_atom*)
{
    object_free(s_closing);
    s_targetafter = jmenu_gettargetwind();
    return nullptr;
}

TEST_F(WindowObject, FreeingTheWindowOfARunningCommandClearsTheMenusTarget)
{
    static t_class* c = [] {
        t_class* k = class_new("jwindtest_closer", nullptr, nullptr, sizeof(Closer), nullptr, 0);
        class_addmethod(k, reinterpret_cast<method>(closer_closeit), "jwindtest_closeit", A_GIMME, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    auto* closer = static_cast<t_object*>(object_alloc(c));
    gensym("jwindtest_closer")->s_thing = closer;
    Owner* o = openWindow("closing");
    ASSERT_NE(o->wind, nullptr);
    s_closing = o->wind;
    o->wind = nullptr;   // the owner stays; its window goes
    t_jcommand* cmd = jcommand_new_quiet(gensym("jwindtest_closeit"), gensym("Close It"), gensym("jwindtest_closer"),
                                         gensym(""), gensym(""));
    ASSERT_NE(cmd, nullptr);
    s_targetafter = reinterpret_cast<t_object*>(1);
    EXPECT_EQ(jmenu_command_process(cmd, 0, s_closing), 0);
    EXPECT_EQ(s_targetafter, nullptr) << "the freed window is no target";
    EXPECT_EQ(jmenu_gettargetwind(), nullptr);
    gensym("jwindtest_closer")->s_thing = nullptr;
    object_free(cmd);
    object_free(closer);
    object_free(o);
}

// "fullscreen" answers the full-screen state the window was given, which the
// toolkit's maximised state ("zoomed") is not.
TEST_F(WindowObject, FullScreenReadsItsOwnStateNotTheMaximisedOne)
{
    Owner* o = openWindow("screen");
    ASSERT_NE(o->wind, nullptr);
    EXPECT_EQ(object_attr_getlong(o->wind, gensym("fullscreen")), 0);
    object_attr_setlong(o->wind, gensym("fullscreen"), 1);
    EXPECT_EQ(object_attr_getlong(o->wind, gensym("fullscreen")), 1);
    EXPECT_EQ(object_attr_getlong(o->wind, gensym("zoomed")), 0) << "full screen is not maximised";
    object_attr_setlong(o->wind, gensym("fullscreen"), 0);
    EXPECT_EQ(object_attr_getlong(o->wind, gensym("fullscreen")), 0);
}

TEST(CascadeSlots, TheFirstSlotWithTheSmallestCountIsTaken)
{
    startToolkit();
    jwind_allowwithoutdisplay(1);
    jwind_initclass();
    std::vector<int> slots;
    std::vector<Owner*> owners;
    for (int i = 0; i < 7; ++i) {
        owners.push_back(openWindow("cascade"));
        slots.push_back(reinterpret_cast<t_jwind*>(owners.back()->wind)->window->getCascadeSlot());
    }
    EXPECT_EQ(slots, (std::vector<int>{0, 1, 2, 3, 4, 5, 0}));
    // Each takes 25 pixels more than the one before.
    auto* w0 = reinterpret_cast<t_jwind*>(owners[0]->wind)->window;
    auto* w1 = reinterpret_cast<t_jwind*>(owners[1]->wind)->window;
    EXPECT_EQ(w1->getPosition() - w0->getPosition(), juce::Point<int>(25, 25));
    // A moved window gives its slot back.
    w1->setTopLeftPosition(300, 300);
    EXPECT_EQ(w1->getCascadeSlot(), 127);
    EXPECT_EQ(QorTopLevelWindow::nextCascadeSlot(), 1);
    for (Owner* o : owners)
        jwind_close(reinterpret_cast<t_jwind*>(o->wind));
    for (int s = 0; s < 6; ++s)
        EXPECT_EQ(QorTopLevelWindow::cascadeCount(s), 0) << s;
    jwind_allowwithoutdisplay(0);
}

}  // namespace
