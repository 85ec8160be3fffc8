// Window messages a patcher keeps while it has no view: kept in order, run on
// the first view once the patcher is shown, passed straight on while a view
// exists, dropped with the patcher; "selectbox" likewise.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "patcher_test_support.h"
#include "console_capture.h"
#include "core/sched/sched_internal.h"
#include "jpatcherlib/patcher/jpatcher_views.h"
#include "jpatcherlib/patcher/jpatcher_vismessages.h"

namespace {

// A stand-in view that writes down the window messages it is given.
struct WindowView {
    t_object ob;
    std::vector<std::string>* got;
    t_object* owner;
};

t_class* s_viewclass = nullptr;

std::string text(t_symbol* s, long argc, t_atom* argv)
{
    std::string out = s->s_name;
    for (long i = 0; i < argc; ++i) {
        out += ' ';
        if (atom_gettype(argv + i) == A_SYM)
            out += atom_getsym(argv + i)->s_name;
        else
            out += std::to_string(atom_getlong(argv + i));
    }
    return out;
}

void wv_window(WindowView* x, t_symbol* s, long argc, t_atom* argv)
{
    x->got->push_back(text(s, argc, argv));
}

// the edit-box messages are typed, as a view has them
t_errorcode wv_begineditbox(WindowView* x, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 1 || atom_gettype(argv) != A_OBJ)
        return QOR_ERR_GENERIC;
    x->got->push_back(std::string("begineditbox ") + jbox_get_varname(static_cast<t_object*>(atom_getobj(argv)))->s_name);
    return QOR_ERR_NONE;
}

t_errorcode wv_highlight(WindowView* x, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 2)
        return QOR_ERR_GENERIC;
    x->got->push_back("seteditboxhighlightedregion " + std::to_string(atom_getlong(argv)) + " " +
                      std::to_string(atom_getlong(argv + 1)));
    return QOR_ERR_NONE;
}

void wv_boxnotify(WindowView* x, t_symbol*, long argc, t_atom* argv)
{
    if (argc >= 2 && atom_gettype(argv) == A_SYM && atom_getsym(argv) == gensym("grabfocus"))
        x->got->push_back(std::string("grabfocus ") +
                          jbox_get_varname(static_cast<t_object*>(atom_getobj(argv + 1)))->s_name);
}

// a view message that answers through a result atom: an integer one above its
// argument, or the view itself without one
t_errorcode wv_measure(WindowView* x, t_symbol* s, long argc, t_atom* argv, t_atom* rv)
{
    x->got->push_back(text(s, argc, argv));
    if (argc > 0)
        atom_setlong(rv, atom_getlong(argv) + 1);
    else
        atom_setobj(rv, x);
    return QOR_ERR_NONE;
}

// a typed view message that answers what it returns: its argument count
void* wv_count(WindowView* x, t_symbol* s, long argc, t_atom* argv)
{
    x->got->push_back(text(s, argc, argv));
    return reinterpret_cast<void*>(static_cast<t_ptr_int>(argc));
}

// "vis" asks every view to come back onto the displays
void wv_moveifoffdisplay(WindowView* x)
{
    x->got->push_back("moveifoffdisplay");
}

// the window flags a patcher passes on with itself and an integer
void wv_flag(WindowView* x, const char* what, t_object*, t_ptr_int flag)
{
    x->got->push_back(std::string(what) + " " + std::to_string(flag));
}
void wv_topmost(WindowView* x, t_object* p, t_ptr_int flag) { wv_flag(x, "topmost", p, flag); }
void wv_fullscreen(WindowView* x, t_object* p, t_ptr_int flag) { wv_flag(x, "fullscreen", p, flag); }
void wv_wclose(WindowView* x) { x->got->push_back("wclose"); }

void* wv_new()
{
    auto* x = static_cast<WindowView*>(object_alloc(s_viewclass));
    x->got = new std::vector<std::string>;
    x->owner = nullptr;
    return x;
}

void wv_free(WindowView* x)
{
    delete x->got;
}

t_atom sym(const char* s)
{
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}

t_atom num(long n)
{
    t_atom a;
    atom_setlong(&a, n);
    return a;
}

class VisMessages : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        if (!s_viewclass) {
            t_class* c = class_new("vmtest_view", as_method(wv_new), as_method(wv_free), sizeof(WindowView), nullptr, 0);
            class_addmethod(c, as_method(wv_window), "window", A_GIMME, 0);
            class_addmethod(c, as_method(wv_begineditbox), "begineditbox", A_GIMME, 0);
            class_addmethod(c, as_method(wv_highlight), "seteditboxhighlightedregion", A_GIMME, 0);
            class_addmethod(c, as_method(wv_boxnotify), "boxnotify", A_GIMME, 0);
            class_addmethod(c, as_method(wv_measure), "measure", A_GIMMEBACK, 0);
            class_addmethod(c, as_method(wv_count), "count", A_GIMME, 0);
            class_addmethod(c, as_method(wv_moveifoffdisplay), "moveifoffdisplay", A_CANT, 0);
            class_addmethod(c, as_method(wv_topmost), "topmost", A_CANT, 0);
            class_addmethod(c, as_method(wv_fullscreen), "fullscreen", A_CANT, 0);
            class_addmethod(c, as_method(wv_wclose), "wclose", A_CANT, 0);
            class_addattr(c, attr_offset_new("owner", gensym("object"), 0, nullptr, nullptr, offsetof(WindowView, owner)));
            class_register(gensym("nobox"), c);
            s_viewclass = c;
        }
        p = ptest::newPatcher();
    }
    void TearDown() override
    {
        if (view) {
            jpatcher_unlinkview(p, &view->ob);
            object_free(view);
        }
        object_free(p);
    }
    // The patcher's first view from now on; showing the patcher then makes none.
    WindowView* addView()
    {
        view = static_cast<WindowView*>(object_new_typed(gensym("nobox"), gensym("vmtest_view"), 0, nullptr));
        jpatcher_linkview(p, &view->ob);
        return view;
    }
    void window(std::vector<t_atom> av)
    {
        t_atom rv;
        object_method_typed(p, gensym("window"), (long)av.size(), av.data(), &rv);
    }
    t_jpatcher* p = nullptr;
    WindowView* view = nullptr;
};

TEST_F(VisMessages, KeptInOrderUntilTheFirstViewThenRunOnIt)
{
    window({sym("size"), num(10), num(20), num(300), num(400)});
    window({sym("flags"), sym("nogrow")});
    window({sym("exec")});
    EXPECT_EQ(jpatcher_getnumvismessages(p), 3);

    WindowView* v = addView();
    jpatcher_vis_imp(p, 0);
    EXPECT_EQ(*v->got, (std::vector<std::string> {"window size 10 20 300 400", "window flags nogrow", "window exec"}));
    EXPECT_EQ(jpatcher_getnumvismessages(p), 0);

    // shown again: nothing runs twice
    jpatcher_vis_imp(p, 0);
    EXPECT_EQ(v->got->size(), 3u);
}

TEST_F(VisMessages, WithAViewTheyPassStraightOn)
{
    WindowView* v = addView();
    window({sym("size"), num(1), num(2), num(3), num(4)});
    EXPECT_EQ(jpatcher_getnumvismessages(p), 0);
    EXPECT_EQ(*v->got, (std::vector<std::string> {"window size 1 2 3 4"}));
}

TEST_F(VisMessages, WhatIsNotKept)
{
    struct Case {
        const char* what;
        std::vector<t_atom> av;
    };
    t_object* stranger = reinterpret_cast<t_object*>(ptest::newPatcher());
    t_atom obj;
    atom_setobj(&obj, stranger);
    const Case cases[] = {
        {"the patcher's own subcommand linecount", {sym("linecount"), num(3)}},
        {"the patcher's own subcommand setfont", {sym("setfont"), sym("Arial"), num(12)}},
        {"getsize is answered, not kept", {sym("getsize")}},
        {"a number first is no subcommand", {num(5)}},
        {"an object the store would free is refused", {sym("size"), obj}},
    };
    qortest::ConsoleCapture capture;
    for (const Case& c : cases) {
        window(c.av);
        EXPECT_EQ(jpatcher_getnumvismessages(p), 0) << c.what;
    }
    EXPECT_EQ(p->p_linecount, 3);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "cannot wait for the window"), 1u);
    object_free(stranger);   // still ours: the refused message did not take it
}

TEST_F(VisMessages, SelectboxWaitsForTheViewAndAFreedBoxIsSkipped)
{
    ptest::newBox(p, "ptest_ui", {10, 10, 40, 20, 1, 1, "first", "first"});
    t_jbox* b = ptest::newBox(p, "ptest_ui", {10, 60, 40, 20, 1, 1, "second", "second"});
    t_atom rv, av[2] = {sym("first"), sym("second")};
    object_method_typed(p, gensym("selectbox"), 1, av, &rv);
    object_method_typed(p, gensym("selectbox"), 1, av + 1, &rv);
    EXPECT_EQ(jpatcher_getnumvismessages(p), 2);
    object_free(b);

    WindowView* v = addView();
    jpatcher_vis_imp(p, 0);
    EXPECT_EQ(*v->got, (std::vector<std::string> {"begineditbox first", "seteditboxhighlightedregion 0 -1"}));
}

// "grabfocus" box, sent as a patch sends it (typed): the views hear the box's
// notice "grabfocus"; without a box (no atoms, or a name that names none) the
// call answers -1 and nothing reports bad or missing arguments.
TEST_F(VisMessages, GrabfocusNamesTheBoxToItsViewsOrAnswersMinusOne)
{
    ptest::newBox(p, "ptest_ui", {10, 10, 40, 20, 1, 1, "first", "first"});
    WindowView* v = addView();
    t_atom av[2] = {sym("first"), sym("nobody")};
    qortest::ConsoleCapture console;
    EXPECT_EQ(t_ptr_int(typedmess(&p->p_ob, gensym("grabfocus"), 0, nullptr)), -1) << "no atoms";
    EXPECT_EQ(t_ptr_int(typedmess(&p->p_ob, gensym("grabfocus"), 1, av + 1)), -1) << "no such box";
    EXPECT_EQ(t_ptr_int(typedmess(&p->p_ob, gensym("grabfocus"), 1, av)), 0);
    for (int i = 0; i < 10 && v->got->empty(); ++i)
        sched_dequeue();   // notices reach the views later, on the main thread
    EXPECT_EQ(*v->got, (std::vector<std::string>{"grabfocus first"}));
    EXPECT_EQ(console.countContaining(POSTLEVEL_ERROR, "arguments"), 0u);
}

// "view" [index] message, sent as a patch sends it: the view hears the message
// and the call answers the view's answer, also from a message that answers
// through a result atom.
TEST_F(VisMessages, ViewForwardingAnswersWhatTheViewAnswers)
{
    WindowView* v = addView();
    struct ViewCase {
        const char* what;
        std::vector<t_atom> av;
        t_ptr_int answer;
        std::vector<std::string> got;
    };
    const ViewCase cases[] = {
        {"a result atom's integer, to every view", {sym("measure"), num(41)}, 42, {"measure 41"}},
        {"a result atom's integer, to view 0", {num(0), sym("measure"), num(1)}, 2, {"measure 1"}},
        {"a result atom's object", {sym("measure")}, reinterpret_cast<t_ptr_int>(v), {"measure"}},
        {"what a typed message returns", {sym("count"), num(1), num(2), num(3)}, 3, {"count 1 2 3"}},
        {"a view that is not there", {num(3), sym("measure"), num(1)}, 0, {}},
        {"a message the view does not know", {sym("nosuchmessage")}, 0, {}},
        {"no message", {num(0)}, 0, {}},
    };
    qortest::ConsoleCapture console;
    for (const ViewCase& c : cases) {
        v->got->clear();
        std::vector<t_atom> av = c.av;
        void* answer = typedmess(&p->p_ob, gensym("view"), static_cast<short>(av.size()), av.data());
        EXPECT_EQ(reinterpret_cast<t_ptr_int>(answer), c.answer) << c.what;
        EXPECT_EQ(*v->got, c.got) << c.what;
    }
    // only the message no view knows is reported
    EXPECT_EQ(console.countContaining(POSTLEVEL_ERROR, ""), 1u);
    EXPECT_EQ(console.countContaining(POSTLEVEL_ERROR, "doesn't understand \"nosuchmessage\""), 1u);
}

// A patcher loaded from a collective ("frontcoll") is shown and locked; with
// the flag its window also loses its close button and runs as finished.
TEST_F(VisMessages, APatcherFromACollectiveIsShownAndLocked)
{
    struct FrontCase {
        t_ptr_int noclose;
        std::vector<std::string> got;
    };
    WindowView* v = addView();
    for (const FrontCase& c : {FrontCase{0, {"moveifoffdisplay"}},
                               FrontCase{1, {"window flags noclose", "window exec", "moveifoffdisplay"}}}) {
        v->got->clear();
        p->p_noedit = 0;
        object_method(p, gensym("frontcoll"), nullptr, reinterpret_cast<void*>(c.noclose));
        EXPECT_EQ(*v->got, c.got) << c.noclose;
        EXPECT_EQ(p->p_noedit, 1) << c.noclose;
    }
}

// The window messages under their own names, called as a plug-in calls them,
// and "topmost" and "fullscreen" sent as a patch sends them.
TEST_F(VisMessages, WindowCallsByNameReachTheViews)
{
    WindowView* v = addView();
    auto drain = [] {
        for (int i = 0; i < 10; ++i)
            sched_dequeue();
    };
    struct NameCase {
        const char* name;
        std::function<void()> call;
        std::vector<std::string> got;
    };
    t_atom one;
    atom_setlong(&one, 1);
    const NameCase cases[] = {
        {"jpatcher_vis", [&] { jpatcher_vis(p); }, {"moveifoffdisplay"}},
        {"jpatcher_front", [&] { jpatcher_front(p); }, {"moveifoffdisplay"}},
        {"jpatcher_frontnocheck", [&] { jpatcher_frontnocheck(p); }, {}},
        {"jpatcher_select", [&] { jpatcher_select(p); }, {}},   // no active window shows it
        {"jpatcher_doselect", [&] { jpatcher_doselect(p); }, {}},
        {"jpatcher_topmost", [&] { jpatcher_topmost(p, 1); }, {"topmost 1"}},
        {"jpatcher_fullscreen", [&] { jpatcher_fullscreen(p, 0); }, {"fullscreen 0"}},
        {"\"topmost\" typed", [&] { typedmess(&p->p_ob, gensym("topmost"), 1, &one); }, {"topmost 1"}},
        {"\"fullscreen\" typed", [&] { typedmess(&p->p_ob, gensym("fullscreen"), 1, &one); }, {"fullscreen 1"}},
        {"jpatcher_ownervis", [&] { jpatcher_ownervis(p, &p->p_ob); }, {"moveifoffdisplay"}},
        {"jpatcher_wclose", [&] { jpatcher_wclose(p); }, {"wclose"}},
    };
    for (const NameCase& c : cases) {
        v->got->clear();
        c.call();
        drain();
        EXPECT_EQ(*v->got, c.got) << c.name;
    }
    EXPECT_EQ(v->owner, &p->p_ob) << "ownervis gave the first view its owner";

    // the load-bang queue link
    t_object* next = reinterpret_cast<t_object*>(0x1);
    jpatcher_setnextloadbang(p, &v->ob);
    jpatcher_getnextloadbang(p, &next);
    EXPECT_EQ(next, &v->ob);
    jpatcher_setnextloadbang(p, nullptr);
    jpatcher_getnextloadbang(p, &next);
    EXPECT_EQ(next, nullptr);
    next = reinterpret_cast<t_object*>(0x1);
    jpatcher_getnextloadbang(nullptr, &next);
    EXPECT_EQ(next, nullptr) << "no patcher: none";
}

// "dispose" (queued) frees a patcher that is in no box: nothing is left for
// the leak check when the queue has run.
TEST_F(VisMessages, DisposeFreesTheLonePatcherWhenTheQueueRuns)
{
    t_jpatcher* lone = ptest::newPatcher();
    jpatcher_dispose(lone);
    jpatcher_dispose(nullptr);
    for (int i = 0; i < 10; ++i)
        sched_dequeue();
}

TEST_F(VisMessages, OldFormatNogrowHidesTheBarsAndIsKept)
{
    p->p_oldformat = 1;
    p->p_toolbarvisible = 1;
    p->p_statusbarvisible = 1;
    window({sym("flags"), sym("nogrow")});
    EXPECT_EQ(p->p_toolbarvisible, 0);
    EXPECT_EQ(p->p_statusbarvisible, 0);
    EXPECT_EQ(jpatcher_getnumvismessages(p), 1);
}

TEST_F(VisMessages, FreedWithThePatcher)
{
    window({sym("size"), num(1), num(2), num(3), num(4)});
    ptest::newBox(p, "ptest_ui", {10, 10, 40, 20, 1, 1, "kept", "kept"});
    t_atom av[1] = {sym("kept")};
    t_atom rv;
    object_method_typed(p, gensym("selectbox"), 1, av, &rv);
    EXPECT_EQ(jpatcher_getnumvismessages(p), 2);
    // TearDown frees the patcher with both waiting: nothing leaks (sanitizer runs)
}

}  // namespace
