// Change notification: the notices a recording view receives (kind, order,
// thread), notices raised on another thread and delivered later on the main
// one, a box freed on another thread (its queued "free" notice must not read
// the freed box), the redraw queue, and bulk updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/app/defaults_internal.h"
#include "core/files/xpcoll.h"
#include "jpatcherlib/patcher/jpatcher_messages.h"
#include "jpatcherlib/patcher/jpatcher_views.h"
#include "jpatcherlib/patcher/project.h"
#include "patcher_test_support.h"
#include "qor/qor_defaults.h"
#include "core/sched/sched_internal.h"
#include "method_cast.h"

using namespace ptest;

namespace {

class Notify : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        p = newPatcher();
        v = newView(p);
    }
    void TearDown() override
    {
        object_free(p);
        object_free(v);
    }
    // runs what other threads queued for the main thread
    static void runMainQueue() { sched_dequeue(); }

    t_jpatcher* p = nullptr;
    View* v = nullptr;
};

TEST_F(Notify, ChangesReachTheViewInOrderOnTheMainThread)
{
    t_jbox* a = newBox(p, "ptest_ui", {10, 10, 50, 20, 1, 1, nullptr, "first"});
    t_jbox* b = newBox(p, "ptest_ui", {10, 100, 50, 20, 1, 1});
    t_jpatchline* cord = connect(p, a, 0, b, 0);
    jbox_setrect(a, gensym("patching_rect"), 20, 10, 50, 20);
    jpatcher_set_title(&p->p_ob, gensym("Title"));
    const std::vector<Notice> all = seen(v);
    std::vector<std::string> got;
    for (const Notice& n : all) {
        got.push_back(n.kind + " " + n.notice);
        EXPECT_TRUE(n.mainthread) << n.kind << " " << n.notice;
    }
    const std::vector<std::string> want = {
        "boxnotify varname_set",   "boxnotify newobject",      "boxnotify newobject",
        "linenotify linechanged",  "linenotify newobject",     "boxnotify patching_rect",
        "linenotify linechanged",  "patchernotify title",
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(all[4].object, cord);
    EXPECT_EQ(all[0].object, a);
    EXPECT_EQ(all[7].object, p);
}

// The change notices under their own names, called as a plug-in calls them.
TEST_F(Notify, NoticeCallsByNameReachTheViewsAndClients)
{
    clearSeen(v);
    jpatcher_snaptogrid_notify(p);
    object_method(p, gensym("snaptogrid_notify"));
    jpatcher_snaptogrid_notify(nullptr);
    runMainQueue();
    std::vector<std::string> got;
    for (const Notice& n : seen(v))
        got.push_back(n.kind + " " + n.notice);
    EXPECT_EQ(got, (std::vector<std::string>{"patchernotify snaptogrid", "patchernotify snaptogrid"}));
    // no defaults record, no box: nothing to follow, nothing breaks
    jpatcher_box_updatedefaultvalue(nullptr, &p->p_ob);
    jpatcher_box_updatedefaultvalue(nullptr, nullptr);
    jpatcher_boxnotify_varname_set(nullptr, gensym("x"));
}

TEST_F(Notify, NoticesFromAnotherThreadWaitForTheMainThread)
{
    t_jbox* a = newBox(p, "ptest_ui", {10, 10, 50, 20});
    clearSeen(v);
    std::thread([&] {
        jbox_sethidden(a, 1);
        jpatcher_patchernotify(p, gensym("snaptogrid"));
    }).join();
    EXPECT_TRUE(seen(v).empty()) << "nothing is handed over off the main thread";
    runMainQueue();
    const std::vector<Notice> all = seen(v);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].kind, "boxnotify");
    EXPECT_EQ(all[0].notice, "hidden");
    EXPECT_EQ(all[1].notice, "snaptogrid");
    EXPECT_TRUE(all[0].mainthread && all[1].mainthread);
}

// A patcher without views leaves out notices only where nobody could see
// them: those raised on another thread wait for the main thread (a view may be
// added meanwhile), and the ones that change the patcher itself (names, a freed
// box's cords) still do their work.
TEST_F(Notify, PatcherWithoutViewsKeepsTheNoticesThatCanStillBeSeen)
{
    t_jpatcher* q = newPatcher();
    t_jbox* a = newBox(q, "ptest_ui", {10, 10, 50, 20, 1, 1, nullptr, "named"});
    t_jbox* b = newBox(q, "ptest_ui", {10, 100, 50, 20, 1, 1});
    EXPECT_EQ(jpatcher_getnamedbox(q, gensym("named")), a) << "the name is kept with no view to tell";
    ASSERT_TRUE(connect(q, a, 0, b, 0));
    std::thread([&] { jbox_sethidden(b, 1); }).join();
    View* late = newView(q);
    runMainQueue();
    EXPECT_EQ(noticesFor(late, "boxnotify", b), std::vector<std::string>{"hidden"})
        << "a notice raised off the main thread reaches the view added before it ran";
    clearSeen(late);
    jbox_sethidden(b, 0);
    EXPECT_EQ(noticesFor(late, "boxnotify", b), std::vector<std::string>{"hidden"});
    jpatcher_removeview(q, &late->ob);
    clearSeen(late);
    object_free(a);
    EXPECT_EQ(jpatcher_getnamedbox(q, gensym("named")), nullptr) << "a freed box's name goes without views too";
    EXPECT_EQ(jpatcher_get_firstline(&q->p_ob), nullptr) << "and so do its cords";
    jbox_sethidden(b, 1);
    EXPECT_TRUE(seen(late).empty()) << "a view taken away hears nothing more";
    object_free(q);
    object_free(late);
}

TEST_F(Notify, BoxFreedOnAnotherThreadIsForgottenWhenTheMainThreadRuns)
{
    t_jbox* a = newBox(p, "ptest_ui", {10, 10, 50, 20, 1, 1, nullptr, "gone"});
    t_jbox* b = newBox(p, "ptest_ui", {10, 100, 50, 20, 1, 1});
    ASSERT_TRUE(connect(p, a, 0, b, 0));
    ASSERT_TRUE(connect(p, b, 0, a, 0));
    clearSeen(v);
    std::thread([&] { object_free(a); }).join();
    EXPECT_EQ(jpatcher_getcount(p), 1) << "the box left the list at once";
    EXPECT_EQ(jpatcher_getnamedbox(p, gensym("gone")), a) << "the name goes on the main thread";
    runMainQueue();   // reads only what the notice captured: a freed box is never touched
    EXPECT_EQ(jpatcher_getnamedbox(p, gensym("gone")), nullptr);
    EXPECT_EQ(jpatcher_get_firstline(&p->p_ob), nullptr) << "its cords are gone";
    std::vector<std::string> got;
    for (const Notice& n : seen(v))
        got.push_back(n.kind + " " + n.notice);
    const std::vector<std::string> want = {"boxnotify free", "linenotify free", "linenotify free"};
    EXPECT_EQ(got, want) << "the views see the box go before its cords";
    events().clear();
    outlet_int(jbox_getoutlet(b, 0), 3);
    EXPECT_TRUE(events().empty()) << "no connection to the freed box is left";
}

TEST_F(Notify, RedrawRequestsAreBatched)
{
    t_jbox* a = newBox(p, "ptest_ui", {10, 10, 50, 20});
    t_jbox* b = newBox(p, "ptest_ui", {10, 100, 50, 20});
    clearSeen(v);
    jbox_redraw(a);
    jbox_redraw(a);
    jbox_redrawcontents(b);
    jbox_redraw(b);
    EXPECT_TRUE(seen(v).empty());
    jpatcher_redrawqfn(p);
    EXPECT_EQ(noticesFor(v, "boxnotify", a), std::vector<std::string>{"redraw"});
    EXPECT_EQ(noticesFor(v, "boxnotify", b), std::vector<std::string>{"redrawcontents"});
    clearSeen(v);
    jpatcher_redrawpendingnow(p);
    EXPECT_TRUE(seen(v).empty()) << "each request yields one notice";
}

// Pending redraws sent only for boxes some view has drawn: the others have
// their request cleared without a notice; the drawn ones keep their kind.
TEST_F(Notify, PendingRedrawsReachOnlyTheBoxesTheViewsDraw)
{
    struct Case {
        const char* name;
        void (*request)(t_jbox*);
        bool drawn;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"drawn, whole", jbox_redraw, true, {"redraw"}},
        {"drawn, contents", jbox_redrawcontents, true, {"redrawcontents"}},
        {"not drawn, whole", jbox_redraw, false, {}},
        {"not drawn, contents", jbox_redrawcontents, false, {}},
    };
    std::vector<t_jbox*> boxes;
    std::vector<t_object*> drawn;
    for (const Case& c : cases) {
        boxes.push_back(newBox(p, "ptest_ui", {10, 30.0 * static_cast<double>(boxes.size()), 50, 20}));
        if (c.drawn)
            drawn.push_back(&boxes.back()->b_ob);
    }
    t_jbox* quiet = newBox(p, "ptest_ui", {100, 10, 50, 20});   // drawn, nothing asked
    drawn.push_back(&quiet->b_ob);
    clearSeen(v);
    for (size_t i = 0; i < boxes.size(); ++i)
        cases[i].request(boxes[i]);
    auto isDrawn = [](void* ctx, t_object* box) -> long {
        const auto& d = *static_cast<std::vector<t_object*>*>(ctx);
        return std::find(d.begin(), d.end(), box) != d.end() ? 1 : 0;
    };
    jpatcher_redrawpendingnow_drawn(p, isDrawn, &drawn);
    for (size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(noticesFor(v, "boxnotify", boxes[i]), cases[i].want) << cases[i].name;
        EXPECT_EQ(boxes[i]->b_redrawmode, 0) << cases[i].name << ": the request is spent either way";
    }
    EXPECT_TRUE(noticesFor(v, "boxnotify", quiet).empty());
    clearSeen(v);
    jpatcher_redrawpendingnow(p);
    EXPECT_TRUE(seen(v).empty()) << "a request cleared unsent does not come back";
}

TEST_F(Notify, BulkUpdateHoldsCordRefreshesUntilItEnds)
{
    std::vector<t_jbox*> boxes;
    for (int i = 0; i < 10; ++i)
        boxes.push_back(newBox(p, "ptest_ui", {10.0 * i, 10, 50, 20, 1, 1}));
    int cords = 0;
    for (int i = 0; i + 1 < 10; ++i)
        cords += connect(p, boxes[i], 0, boxes[i + 1], 0) ? 1 : 0;
    t_jbox* loose = newBox(p, "ptest_ui", {500, 500, 50, 20, 1, 1});
    clearSeen(v);
    jpatcher_beginbulkupdate(p);
    for (t_jbox* b : boxes)
        jbox_setrect(b, gensym("patching_rect"), b->b_patching_rect.x + 5, 40, 50, 20);
    jbox_setrect(loose, gensym("patching_rect"), 510, 500, 50, 20);
    EXPECT_TRUE(noticesFor(v, "linenotify").empty());
    EXPECT_EQ(noticesFor(v, "boxnotify").size(), 11u);
    jpatcher_finishbulkupdate(p);
    EXPECT_EQ(static_cast<int>(noticesFor(v, "linenotify").size()), cords) << "one refresh per cord";
    EXPECT_EQ(p->p_bulkupdate, 0);

    clearSeen(v);
    jbox_setrect(boxes[0], gensym("patching_rect"), 0, 80, 50, 20);
    EXPECT_EQ(noticesFor(v, "linenotify").size(), 1u) << "outside a bulk update cords follow at once";
}

TEST_F(Notify, BulkUpdateMarksEachMovedBoxOnceAndForgetsFreedOnes)
{
    std::vector<t_jbox*> boxes;
    for (int i = 0; i < 4; ++i)
        boxes.push_back(newBox(p, "ptest_ui", {60.0 * i, 10, 50, 20, 1, 1}));
    for (int i = 0; i + 1 < 4; ++i)
        ASSERT_TRUE(connect(p, boxes[i], 0, boxes[i + 1], 0));
    clearSeen(v);
    jpatcher_beginbulkupdate(p);
    for (int k = 0; k < 5; ++k)   // moved again and again: still one mark
        jbox_setrect(boxes[0], gensym("patching_rect"), 5.0 * k, 40, 50, 20);
    jbox_setrect(boxes[2], gensym("patching_rect"), 120, 40, 50, 20);
    jbox_setrect(boxes[3], gensym("patching_rect"), 180, 40, 50, 20);
    object_free(boxes[3]);   // marked, then freed inside the update: its mark goes with it
    clearSeen(v);
    jpatcher_finishbulkupdate(p);
    std::vector<void*> refreshed;
    for (const Notice& n : seen(v))
        if (n.kind == "linenotify")
            refreshed.push_back(n.object);
    ASSERT_EQ(refreshed.size(), 2u) << "the cords 0-1 and 1-2, each once; the freed box's cord is gone";
    EXPECT_NE(refreshed[0], refreshed[1]);

    clearSeen(v);
    jpatcher_beginbulkupdate(p);
    jpatcher_finishbulkupdate(p);
    EXPECT_TRUE(noticesFor(v, "linenotify").empty()) << "marks do not outlive their update";
}

TEST_F(Notify, BoxListenersAndTransactions)
{
    auto* other = static_cast<View*>(object_new_typed(gensym("nobox"), gensym("ptest_view"), 0, nullptr));
    jpatcher_addboxlistener(p, &other->ob);
    EXPECT_TRUE(p->p_boxlisteners);
    jpatcher_removeboxlistener(p, &v->ob);   // not in the list: nothing changes
    EXPECT_EQ(linklist_getsize(p->p_boxlisteners), 1);
    jpatcher_removeboxlistener(p, &other->ob);
    EXPECT_EQ(p->p_boxlisteners, nullptr);
    jpatcher_notifybegintransaction(p, nullptr);
    jpatcher_notifyendtransaction(p, &v->ob);
    object_free(other);
}

struct DvBox {
    t_jbox b;
    t_atom_long size;
};

t_class* dv_class()
{
    static t_class* c = [] {
        t_class* k = class_new(
            "dvtest_box",
            as_method(+[](t_symbol*, long argc, t_atom* argv) -> void* {
                auto* x = static_cast<DvBox*>(object_alloc(class_findbyname(gensym("box"), gensym("dvtest_box"))));
                if (!x || jbox_new(&x->b, 0, argc, argv) != QOR_ERR_NONE)
                    return nullptr;
                x->b.b_object = &x->b.b_ob;
                x->size = 12;
                jbox_ready(&x->b);
                return x;
            }),
            as_method(+[](DvBox* x) { jbox_free(&x->b); }), sizeof(DvBox), nullptr, A_GIMME, 0);
        jbox_initclass(k, 0);
        class_addattr(k, attr_offset_new("size", gensym("long"), 0, nullptr, nullptr, offsetof(DvBox, size)));
        t_atom twelve;
        atom_setlong(&twelve, 12);
        class_attr_addattr_atoms(k, "size", "defaultname", gensym("long"), 0, 1, &twelve);
        defaults_register(k, class_attr_get(k, gensym("size")));
        class_register(gensym("box"), k);
        return k;
    }();
    return c;
}

void set_default_size(t_atom_long n)
{
    t_atom a;
    atom_setlong(&a, n);
    object_attr_setvalueof(defaults_getinstance(), gensym("dvtest_box_size"), 1, &a);
}

// A changed default reaches every patcher: its boxes of that class that still
// hold the old default follow, boxes with a value of their own keep it, and a
// box in a subpatcher follows through its own patcher; a freed patcher is no
// longer told.
TEST_F(Notify, ChangedDefaultsReachTheBoxesThatHoldTheOldOne)
{
    dv_class();
    auto* same = reinterpret_cast<DvBox*>(newBox(p, "dvtest_box", {0, 0, 20, 20}));
    auto* own = reinterpret_cast<DvBox*>(newBox(p, "dvtest_box", {0, 40, 20, 20}));
    t_jpatcher* other = newPatcher();
    auto* elsewhere = reinterpret_cast<DvBox*>(newBox(other, "dvtest_box", {0, 0, 20, 20}));
    t_jpatcher* gone = newPatcher();
    newBox(gone, "dvtest_box", {0, 0, 20, 20});
    object_free(gone);
    ASSERT_TRUE(same && own && elsewhere);
    own->size = 30;

    set_default_size(14);
    EXPECT_EQ(same->size, 14) << "held the old default: follows";
    EXPECT_EQ(own->size, 30) << "held its own value: stays";
    EXPECT_EQ(elsewhere->size, 14) << "every patcher is told";
    set_default_size(12);
    EXPECT_EQ(same->size, 12);
    object_free(other);
}

// A stand-in project: counts the "vis" it is sent.
struct VisCounter {
    t_object ob;
    long shown;
};

void viscounter_vis(VisCounter* x)
{
    ++x->shown;
}

t_class* viscounterClass()
{
    static t_class* c = [] {
        t_class* k = class_new("ptest_viscounter", nullptr, nullptr, sizeof(VisCounter), nullptr, 0);
        class_addmethod(k, as_method(viscounter_vis), "vis", 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// "showproject" brings the patcher's project up, and does nothing for a
// patcher in no project.
TEST_F(Notify, ShowProjectShowsTheProjectOfThePatcher)
{
    auto* project = static_cast<VisCounter*>(object_alloc(viscounterClass()));
    ASSERT_TRUE(project);
    project->shown = 0;
    object_method(p, gensym("showproject"));   // no project: nothing
    p->p_project = &project->ob;
    object_method(p, gensym("showproject"));
    object_method(p, gensym("showproject"));
    EXPECT_EQ(project->shown, 2);
    p->p_project = nullptr;
    object_method(p, gensym("showproject"));
    EXPECT_EQ(project->shown, 2);
    object_free(project);
}

// "setcoll" holds one reference to a collective, however often it is set, and
// releases it when another collective or none is set; the "collective"
// attribute reads what it holds.
TEST_F(Notify, SetCollHoldsOneReferenceToTheCollective)
{
    t_xpcoll* a = xpcoll_new(gensym("setcoll-a.qzf"), 0, nullptr, 0);
    t_xpcoll* b = xpcoll_new(gensym("setcoll-b.qzf"), 0, nullptr, 0);
    ASSERT_TRUE(a && b);
    xpcoll_reference(a);   // the test's own references keep both alive
    xpcoll_reference(b);
    const t_atom_long a0 = xpcoll_refcount(a), b0 = xpcoll_refcount(b);
    auto* ao = reinterpret_cast<t_object*>(a);
    auto* bo = reinterpret_cast<t_object*>(b);
    struct Step {
        t_object* set;
        t_atom_long aRefs, bRefs;
    } const steps[] = {
        {ao, a0 + 1, b0}, {ao, a0 + 1, b0},   // set twice: one reference
        {bo, a0, b0 + 1},                     // another: the first is released
        {nullptr, a0, b0},                    // none: released
    };
    for (const Step& k : steps) {
        object_method(p, gensym("setcoll"), k.set);
        EXPECT_EQ(object_attr_getobj(p, gensym("collective")), k.set);
        EXPECT_EQ(xpcoll_refcount(a), k.aRefs);
        EXPECT_EQ(xpcoll_refcount(b), k.bRefs);
    }
    object_method(p, gensym("setcoll"), ao);
    t_jpatcher* held = newPatcher();
    object_method(held, gensym("setcoll"), ao);
    EXPECT_EQ(xpcoll_refcount(a), a0 + 2);
    object_free(held);
    EXPECT_EQ(xpcoll_refcount(a), a0 + 1) << "a freed patcher releases its collective";
    object_method(p, gensym("setcoll"), nullptr);
    xpcoll_dereference(a);
    xpcoll_dereference(b);
}

// A patcher whose project goes forgets it, so freeing the patcher later does
// not reach the freed project.
TEST_F(Notify, APatcherForgetsItsProjectWhenTheProjectGoes)
{
    t_object* project = reinterpret_cast<t_object*>(project_new(gensym("notifytest"), PROJECT_EMBEDDED_PATH, 1));
    ASSERT_TRUE(project);
    jpatcher_setproject(p, project);
    ASSERT_EQ(p->p_project, project);
    object_free(project);
    EXPECT_EQ(p->p_project, nullptr);
}

}  // namespace
