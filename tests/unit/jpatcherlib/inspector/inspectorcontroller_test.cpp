// The selection inspector: its window patcher (grey, locked, at the saved
// rectangle or 200, 200, 500, 400), the inspector box over the selected
// boxes, kept when the same boxes come again in the same order and rebuilt
// otherwise; the layout of tab row, search field and inspector; following a
// view's selection, held back while boxes are dragged and until a
// transaction ends; the active-window rules; the commands' enablers.
#include <gtest/gtest.h>

#include <vector>

#include "core/app/qorobject.h"
#include "jpatcherlib/inspector/attreditor.h"
#include "jpatcherlib/inspector/inspectorcontroller.h"
#include "jpatcherlib/inspector/jinspector.h"
#include "jpatcherlib/inspector/jinspector_views.h"
#include "jpatcherlib/inspector/objectlist.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "patcher_test_support.h"
#include "qor/qor_jdataview.h"

using namespace ptest;

namespace {

// A stand-in for a patcher view: its selection, its holder, its notices.
struct FakeView {
    t_object ob;
    t_atom boxes[8];
    long count;
    t_object* holder;
};

// A stand-in window: its view.
struct FakeWindow {
    t_object ob;
    t_object* assoc;
};

t_class* s_view = nullptr;
t_class* s_window = nullptr;

t_errorcode view_getsel(FakeView* x, void*, long* ac, t_atom** av)
{
    if (!*av || *ac < x->count) {
        sysmem_freeptr(*av);
        *av = reinterpret_cast<t_atom*>(sysmem_newptr(sizeof(t_atom) * (x->count > 0 ? x->count : 1)));
    }
    for (long i = 0; i < x->count; ++i)
        (*av)[i] = x->boxes[i];
    *ac = x->count;
    return QOR_ERR_NONE;
}

t_errorcode view_setsel(FakeView* x, void*, long ac, t_atom* av)
{
    x->count = ac > 8 ? 8 : ac;
    for (long i = 0; i < x->count; ++i)
        x->boxes[i] = av[i];
    return QOR_ERR_NONE;
}

void view_getholder(FakeView* x, t_object** out)
{
    *out = x->holder;
}

void* window_getassoc(FakeWindow* x)
{
    return x->assoc;
}

void setup()
{
    setupClasses();
    jinspector_initclass();
    if (s_view)
        return;
    t_class* c = class_new("inspc_view", nullptr, nullptr, sizeof(FakeView), nullptr, 0);
    class_addattr(c, attribute_new("selectedboxes", gensym("atom"), 0, as_method(view_getsel),
                                   as_method(view_setsel)));
    class_addmethod(c, as_method(view_getholder), "getholder", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_view = c;
    c = class_new("inspc_window", nullptr, nullptr, sizeof(FakeWindow), nullptr, 0);
    class_addmethod(c, as_method(window_getassoc), "getassoc", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_window = c;
}

class SelectionInspector : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        setup();
        jinspector_recent_clear();
        p = newPatcher();
        view = static_cast<FakeView*>(object_alloc(s_view));
        object_register(gensym("nobox"), symbol_unique(), view);
        for (int i = 0; i < 3; ++i)
            boxes.push_back(newBox(p, "ptest_ui", {10, 10 + 30.0 * i, 40, 20}));
        const double zero[4] = {0, 0, 0, 0};
        inspectorcontroller_setsavedrect(zero);
        inspectorcontroller_setlasttab(-1);
    }
    void TearDown() override
    {
        inspectorcontroller_freeall();
        object_free(view);
        object_free(p);
    }
    std::vector<t_atom> atoms(std::vector<int> which)
    {
        std::vector<t_atom> a(which.size());
        for (size_t i = 0; i < which.size(); ++i)
            atom_setobj(&a[i], boxes[static_cast<size_t>(which[i])]);
        return a;
    }
    t_inspectorcontroller* setupWith(std::vector<int> which)
    {
        std::vector<t_atom> a = atoms(which);
        return inspectorcontroller_setup(&view->ob, static_cast<long>(a.size()), a.data(), 0);
    }
    void select(std::vector<int> which)
    {
        std::vector<t_atom> a = atoms(which);
        object_attr_setvalueof(view, gensym("selectedboxes"), static_cast<long>(a.size()), a.data());
    }
    FakeView* view = nullptr;
    t_jpatcher* p = nullptr;
    std::vector<t_jbox*> boxes;
};

TEST_F(SelectionInspector, WindowAndInspectorForTheBoxes)
{
    t_inspectorcontroller* x = setupWith({0, 1});
    ASSERT_TRUE(x);
    ASSERT_TRUE(x->window);
    t_rect r{};
    jpatcher_get_defrect(x->window, &r);
    EXPECT_EQ(r.x, 200);
    EXPECT_EQ(r.y, 200);
    EXPECT_EQ(r.width, 500);
    EXPECT_EQ(r.height, 400);
    EXPECT_EQ(object_attr_getlong(x->window, gensym("locked")), 1);
    long ac = 0;
    t_atom* av = nullptr;
    object_attr_getvalueof(x->window, gensym("bgcolor"), &ac, &av);
    ASSERT_GE(ac, 3);
    EXPECT_NEAR(atom_getfloat(av), 0.91328, 1e-5);
    sysmem_freeptr(av);
    ASSERT_TRUE(x->inspector);
    EXPECT_EQ(x->inspector->objects->count, 2);
    EXPECT_EQ(x->inspector->boxtarget, 1);
    EXPECT_EQ(x->inspector->savelasttab, 1);
    EXPECT_EQ(x->inspector->controller, &x->ob);
    EXPECT_EQ(object_attr_getsym(x->inspector, gensym("varname")), gensym("insp"));
    EXPECT_STREQ(object_attr_getsym(x->window, gensym("title"))->s_name, "ptest_ui inspector");
    // interface boxes hold no inner rows: the first tab is "Basic"
    EXPECT_EQ(x->viewindex, 0);
    EXPECT_GT(jdataview_getnumrows(x->inspector->dv), 0);
    // the inspector sits below the tab row, the window's size less its height
    t_rect ir{};
    jbox_get_patching_rect(reinterpret_cast<t_object*>(x->inspector), &ir);
    EXPECT_EQ(ir.y, 23);
    EXPECT_EQ(ir.width, 500);
    EXPECT_EQ(ir.height, 400 - 23);

    // Same boxes, same order: kept. Another order: rebuilt. None: emptied, titled "inspector".
    t_jinspector* first = x->inspector;
    EXPECT_EQ(setupWith({0, 1}), x);
    EXPECT_EQ(x->inspector, first);
    setupWith({1, 0});
    EXPECT_NE(x->inspector, nullptr);
    EXPECT_EQ(x->inspector->objects->objects[0], &boxes[1]->b_ob);
    inspectorcontroller_setup(&view->ob, 0, nullptr, 0);
    EXPECT_EQ(x->inspector, nullptr);
    EXPECT_EQ(object_attr_getsym(x->window, gensym("title")), gensym("inspector"));
    ASSERT_TRUE(x->objects);
    EXPECT_EQ(x->objects->count, 0);
}

TEST_F(SelectionInspector, SavedRectangleAndLastTab)
{
    const double saved[4] = {40, 50, 600, 300};
    inspectorcontroller_setsavedrect(saved);
    inspectorcontroller_setlasttab(3);
    t_inspectorcontroller* x = setupWith({2});
    ASSERT_TRUE(x && x->window);
    t_rect r{};
    jpatcher_get_defrect(x->window, &r);
    EXPECT_EQ(r.x, 40);
    EXPECT_EQ(r.width, 600);
    EXPECT_EQ(x->viewindex, 3) << "the last tab, nothing remembered for the box";
    // Once a tab was chosen for the box, it comes back for that box.
    inspectorcontroller_change_view(x, 2);
    inspectorcontroller_setup(&view->ob, 0, nullptr, 0);
    setupWith({2});
    EXPECT_EQ(x->viewindex, 2);
}

// Narrow windows park the search field; wide ones give it the rest of the row.
TEST_F(SelectionInspector, LayoutByWindowWidth)
{
    struct Case {
        double width;
        t_rect tab, search, inspector;
    } cases[] = {
        {300, {1, 1, 299, 22}, {-10, -10, 1, 1}, {0, 23, 300, 377}},
        {324, {1, 1, 323, 22}, {-10, -10, 1, 1}, {0, 23, 324, 377}},
        {325, {1, 1, 260, 22}, {266, 2, 55, 21}, {0, 23, 325, 377}},
        {500, {1, 1, 260, 22}, {266, 2, 230, 21}, {0, 23, 500, 377}},
    };
    for (const Case& k : cases) {
        const double r[4] = {0, 0, k.width, 400};
        t_object* w = inspector_makepatcher(nullptr, r, gensym("inspectorwindow"));
        ASSERT_TRUE(w);
        auto* wp = reinterpret_cast<t_jpatcher*>(w);
        t_object* tab = &newBox(wp, "ptest_ui", {0, 0, 10, 10})->b_ob;
        t_object* search = &newBox(wp, "ptest_ui", {0, 0, 10, 10})->b_ob;
        t_object* insp = &newBox(wp, "ptest_ui", {0, 0, 10, 10})->b_ob;
        inspector_resized(w, reinterpret_cast<t_jinspector*>(insp), tab, search, 23);
        const std::pair<t_object*, const t_rect*> want[] = {{tab, &k.tab}, {search, &k.search}, {insp, &k.inspector}};
        for (const auto& [box, rect] : want) {
            t_rect got{};
            jbox_get_patching_rect(box, &got);
            EXPECT_EQ(got.x, rect->x) << k.width;
            EXPECT_EQ(got.y, rect->y) << k.width;
            EXPECT_EQ(got.width, rect->width) << k.width;
            EXPECT_EQ(got.height, rect->height) << k.width;
        }
        object_free(w);
    }
    EXPECT_STREQ(inspector_tabstext(nullptr)->s_name, "Basic Layout Recent \"All \xe2\x96\xbc\"");
}

// Selection changes wait for the end of a drag and of a transaction, and
// then rebuild once.
TEST_F(SelectionInspector, FollowsTheSelectionAfterDragsAndTransactions)
{
    t_inspectorcontroller* x = setupWith({0});
    ASSERT_TRUE(x);
    x->dragging = 0;
    x->intransaction = 0;
    select({1});
    ASSERT_TRUE(x->inspector);
    EXPECT_EQ(x->inspector->objects->objects[0], &boxes[1]->b_ob);

    object_notify(view, gensym("startdrag"), nullptr);
    t_jinspector* before = x->inspector;
    select({2});
    select({0, 2});
    EXPECT_EQ(x->inspector, before) << "ignored while dragging";
    object_notify(view, gensym("enddrag"), nullptr);
    ASSERT_TRUE(x->inspector);
    EXPECT_EQ(x->inspector->objects->count, 2);

    object_notify(view, gensym("begintransaction"), nullptr);
    before = x->inspector;
    select({1});
    select({1, 2});
    select({2});
    EXPECT_EQ(x->inspector, before) << "held until the transaction ends";
    EXPECT_EQ(x->pending, 1);
    object_notify(view, gensym("endtransaction"), nullptr);
    ASSERT_TRUE(x->inspector);
    EXPECT_EQ(x->inspector->objects->count, 1);
    EXPECT_EQ(x->inspector->objects->objects[0], &boxes[2]->b_ob);
    EXPECT_EQ(x->pending, 0);

    select({});
    EXPECT_EQ(x->inspector, nullptr);
    // The followed view goes away: the shared controller sets up with nothing.
    select({1});
    ASSERT_TRUE(x->inspector);
    object_free(view);
    view = nullptr;
    EXPECT_EQ(x->followed, nullptr);
    EXPECT_EQ(x->inspector, nullptr);
    view = static_cast<FakeView*>(object_alloc(s_view));
}

// A window that is not a patcher view empties the inspector unless it is
// modal; the view already followed changes nothing.
TEST_F(SelectionInspector, ActiveWindowRules)
{
    t_inspectorcontroller* x = setupWith({0});
    ASSERT_TRUE(x && x->inspector);
    auto* other = static_cast<FakeWindow*>(object_alloc(s_window));
    auto* same = static_cast<FakeWindow*>(object_alloc(s_window));
    same->assoc = &view->ob;
    inspectorcontroller_activewindow(x, &same->ob);
    EXPECT_TRUE(x->inspector) << "the followed view";
    inspectorcontroller_activewindow(x, nullptr);
    EXPECT_TRUE(x->inspector) << "no window";
    x->inspector->modal = 1;
    inspectorcontroller_activewindow(x, &other->ob);
    EXPECT_TRUE(x->inspector) << "modal";
    x->inspector->modal = 0;
    inspectorcontroller_activewindow(x, &other->ob);
    EXPECT_EQ(x->inspector, nullptr);
    EXPECT_EQ(x->followed, nullptr);
    object_free(other);
    object_free(same);
}

// A per-holder controller (a window's side-drawer inspector) empties itself
// when a window that is not a patcher view becomes active: it keeps its
// holder, and no controller is made for no holder.
TEST_F(SelectionInspector, APerHolderControllerEmptiesItselfOnAnotherWindow)
{
    auto* holder = static_cast<FakeWindow*>(object_alloc(s_window));
    view->holder = &holder->ob;
    std::vector<t_atom> a = atoms({0});
    t_inspectorcontroller* x = inspectorcontroller_setup(&view->ob, 1, a.data(), 1);
    ASSERT_TRUE(x && x->perholder && x->inspector);
    EXPECT_EQ(inspectorcontroller_forholder(&holder->ob), x);
    auto* other = static_cast<FakeWindow*>(object_alloc(s_window));
    inspectorcontroller_activewindow(x, &other->ob);
    EXPECT_EQ(x->inspector, nullptr) << "the drawer's inspector is emptied, not left stale";
    EXPECT_EQ(x->followed, nullptr);
    EXPECT_EQ(x->holder, &holder->ob);
    EXPECT_EQ(inspectorcontroller_forholder(nullptr), nullptr) << "no controller for no holder";
    EXPECT_EQ(inspectorcontroller_forholder(&holder->ob), x);
    object_free(x);
    EXPECT_EQ(inspectorcontroller_forholder(&holder->ob), nullptr);
    view->holder = nullptr;
    object_free(other);
    object_free(holder);
}

// The enablers: commands on a row need a selected row; nothing crashes
// without an inspector.
TEST_F(SelectionInspector, CommandEnablers)
{
    t_inspectorcontroller* x = setupWith({0});
    ASSERT_TRUE(x && x->inspector);
    struct Case {
        const char* command;
        long withoutrow;
    } cases[] = {
        {"addattr", 1}, {"attr_reveal", 1}, {"showattrs", 1}, {"showattrdetails", 1},
        {"removeattr", 0}, {"freeze", 0}, {"unfreeze", 0}, {"copy", 0}, {"paste", 0},
        {"attr_ref", 0}, {"copyattribute", 0}, {"revert", 0}, {"setdefault", 0}, {"cut", 0},
    };
    for (const Case& k : cases) {
        t_atom_long handled = 0;
        auto answer = reinterpret_cast<t_ptr_int>(object_method(x, gensym("updatecommand"), gensym(k.command), &handled));
        EXPECT_EQ(answer, k.withoutrow) << k.command;
        EXPECT_EQ(handled, 1) << k.command;
    }
    // showattrs flips the attribute-name column
    t_jcolumn* col = jdataview_getnamedcolumn(x->inspector->dv, gensym("attrname"));
    EXPECT_EQ(jcolumn_getvisible(col), 0);
    object_handlecommand(x, gensym("showattrs"), 0, nullptr, nullptr);
    EXPECT_EQ(jcolumn_getvisible(col), 1);
    object_handlecommand(x, gensym("showattrs"), 0, nullptr, nullptr);
    EXPECT_EQ(jcolumn_getvisible(col), 0);
    // the common tab of the selection inspector
    EXPECT_EQ(jinspector_viewname(x->inspector, 1), gensym("Layout"));
    inspectorcontroller_setup(&view->ob, 0, nullptr, 0);
    for (const Case& k : cases) {
        t_atom_long handled = 0;
        auto answer = reinterpret_cast<t_ptr_int>(object_method(x, gensym("updatecommand"), gensym(k.command), &handled));
        EXPECT_EQ(answer, 0) << k.command << " without an inspector";
        object_handlecommand(x, gensym(k.command), 0, nullptr, nullptr);
    }
}

}  // namespace
