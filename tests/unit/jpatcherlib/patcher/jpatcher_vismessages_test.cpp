// Window messages a patcher keeps while it has no view: kept in order, run on
// the first view once the patcher is shown, passed straight on while a view
// exists, dropped with the patcher; "selectbox" likewise.
#include <gtest/gtest.h>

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

void* wv_new()
{
    auto* x = static_cast<WindowView*>(object_alloc(s_viewclass));
    x->got = new std::vector<std::string>;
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

TEST_F(VisMessages, APatcherFromACollectiveIsShownLockedAndWithoutCloseWhenAsked)
{
    struct Case {
        t_atom_long noclose;
        std::vector<std::string> window;
    } cases[] = {
        {0, {}},
        {1, {"window flags noclose", "window exec"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.noclose);
        if (view) {
            jpatcher_unlinkview(p, &view->ob);
            object_free(view);
            view = nullptr;
        }
        object_free(p);
        p = ptest::newPatcher();
        WindowView* v = addView();
        object_method(p, gensym("frontcoll"), nullptr, c.noclose);
        EXPECT_EQ(*v->got, c.window);
        EXPECT_EQ(p->p_noedit, 1) << "no longer editable";
        EXPECT_EQ(p->p_collective, nullptr);
    }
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

// "grabfocus" box: the views hear the box's notice "grabfocus"; without a box
// (no atoms, or a name that names none) it answers -1.
TEST_F(VisMessages, GrabfocusNamesTheBoxToItsViewsOrAnswersMinusOne)
{
    ptest::newBox(p, "ptest_ui", {10, 10, 40, 20, 1, 1, "first", "first"});
    WindowView* v = addView();
    t_atom rv, av[2] = {sym("first"), sym("nobody")};
    atom_setlong(&rv, 7);
    object_method_typed(p, gensym("grabfocus"), 0, nullptr, &rv);
    EXPECT_EQ(atom_getlong(&rv), -1) << "no atoms";
    atom_setlong(&rv, 7);
    object_method_typed(p, gensym("grabfocus"), 1, av + 1, &rv);
    EXPECT_EQ(atom_getlong(&rv), -1) << "no such box";
    atom_setlong(&rv, 7);
    object_method_typed(p, gensym("grabfocus"), 1, av, &rv);
    EXPECT_EQ(atom_getlong(&rv), 0);
    for (int i = 0; i < 10 && v->got->empty(); ++i)
        sched_dequeue();   // notices reach the views later, on the main thread
    EXPECT_EQ(*v->got, (std::vector<std::string>{"grabfocus first"}));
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
