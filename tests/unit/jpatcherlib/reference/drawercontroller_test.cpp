// The sidebar controller through its messages: the built-in tabs and an
// associated object's own, tab clicks making each view once and asking the
// owner to show it, the reference sidebar's name from the patcher's file, the
// class-wide drawer width and its preference, and the shown view going away.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../view/view_test_support.h"
#include "core/app/qorobject.h"
#include "prefs_support.h"
#include "jpatcherlib/browser/explorer.h"
#include "jpatcherlib/browser/uiboxes.h"
#include "jpatcherlib/reference/drawercontroller.h"
#include "jpatcherlib/reference/markup.h"
#include "jpatcherlib/reference/refbar.h"
#include "jpatcherlib/reference/refbarwindow.h"
#include "jpatcherlib/windows/jclue_comment.h"
#include "qor/qor_create.h"
#include "qor/qor_preferences.h"
#include "qor/qor_sysmem.h"

using namespace vtest;

namespace {

// A stand-in owner view: its patcher, its current tab's view, and what it was
// asked to show in the drawer.
struct t_dctest_owner {
    t_object ob;
    t_object* patcher;
    t_object* current;
    // Set by the fixture after the controller is made, since the controller needs the owner first.
    // dctest_open needs it.
    t_drawercontroller* controller;
    // Belongs to the fixture. The owner and the associated object write to the same log, so it
    // shows the order of their calls.
    std::vector<std::string>* log;
};

// An associated object that decides the tabs and handles clicks itself.
struct t_dctest_assoc {
    t_object ob;
    t_symbol* tabs[2];
    // Nonzero makes the object claim the click in dctest_clicked.
    long handle;
    std::vector<std::string>* log;
};

t_class* s_dctest_ownerclass = nullptr;
t_class* s_dctest_assocclass = nullptr;

void dctest_currenttab(t_dctest_owner* x, t_object** out)
{
    *out = x->current;
}

// Completes the round trip of a tab click: the controller asks its owner to show a view, and the
// owner answers by setting "activeview" on the controller. Without that step the tests could not
// see activeview change.
void dctest_open(t_dctest_owner* x, t_object* view)
{
    x->log->push_back("open");
    object_attr_setobj(x->controller, gensym("activeview"), view);
}

void dctest_deactivate(t_dctest_owner* x)
{
    x->log->push_back("deactivate");
}

// Logs the click in either case. The output is written only when the click is claimed; left alone,
// it tells the controller to carry on with its own tabs.
void dctest_clicked(t_dctest_assoc* x, t_object*, t_symbol* tab, void** handled)
{
    x->log->push_back(std::string("assoc ") + tab->s_name);
    if (x->handle)
        *handled = x;
}

// Getter for "drawertabs". The atoms go into the caller's array or, if it passed none, into a new
// one that the caller has to free.
t_errorcode dctest_tabs_get(t_dctest_assoc* x, void*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc_array(2, ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    *ac = 2;
    atom_setsym(*av, x->tabs[0]);
    atom_setsym(*av + 1, x->tabs[1]);
    return QOR_ERR_NONE;
}

void dctest_classes()
{
    // Comes first, so that the preferences root is set up before the object that serves the
    // preferences is made.
    prefstest::configRoot();
    m_obj_init();   // the qor object: preferences and the active window
    setup();
    markup_initclass();
    refbar_initclass();
    uiboxes_initclasses();
    jclue_comment_initclass();
    refbarwindow_initclass();
    explorer_initclass();
    drawercontroller_initclass();
    if (s_dctest_ownerclass)
        return;
    t_class* c = class_new("dctest_owner", nullptr, nullptr, sizeof(t_dctest_owner), nullptr, 0);
    class_addattr(c, attr_offset_new("patcher", gensym("object"), 0, nullptr, nullptr,
                                     offsetof(t_dctest_owner, patcher)));
    class_addmethod(c, as_method(dctest_currenttab), "currenttabpatcherview", A_CANT, 0);
    class_addmethod(c, as_method(dctest_open), "opendrawerwithpatcherview", A_CANT, 0);
    class_addmethod(c, as_method(dctest_deactivate), "deactivatedrawerview", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_dctest_ownerclass = c;
    c = class_new("dctest_assoc", nullptr, nullptr, sizeof(t_dctest_assoc), nullptr, 0);
    class_addmethod(c, as_method(dctest_clicked), "drawertabclicked", A_CANT, 0);
    // The getter supplies the value, so the offset of 0 does not refer to a field. There is no
    // custom setter.
    class_addattr(c, attr_offset_new("drawertabs", gensym("symbol"), 0, as_method(dctest_tabs_get), nullptr, 0));
    class_register(gensym("nobox"), c);
    s_dctest_assocclass = c;
}

class DrawerControllerTest : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        dctest_classes();
        p = ptest::newPatcher();
        // Allocated without a constructor, so its patcher, log and current view are filled in
        // before the controller is made for it.
        owner = static_cast<t_dctest_owner*>(object_alloc(s_dctest_ownerclass));
        owner->patcher = reinterpret_cast<t_object*>(p);
        owner->log = &log;
        current = newView(p, 300, 300);
        owner->current = current;
        x = drawercontroller_new(&owner->ob);
        owner->controller = x;
    }
    void TearDown() override
    {
        // The controller goes first, while the owner, the patcher and the views it refers to still
        // exist.
        object_free(x);
        if (assoc) {
            // The patcher must let go of the associated object before that is freed, or it would
            // keep a pointer to freed memory.
            object_method(p, gensym("setassoc"), nullptr);
            object_free(assoc);
        }
        object_free(current);
        object_free(p);
        object_free(owner);
        // Runs what is still queued for the main thread, so that nothing left over reaches the
        // next test.
        runMainQueue();
    }
    // Returns the tab names joined by single spaces, in the order the attribute gives them.
    std::string tabs()
    {
        // A count of 0 and a null pointer ask the getter to allocate the atoms; they are freed
        // below once the names are copied.
        long ac = 0;
        t_atom* av = nullptr;
        std::string s;
        object_attr_getvalueof(x, gensym("tabs"), &ac, &av);
        for (long i = 0; i < ac; ++i)
            s += (s.empty() ? "" : " ") + std::string(atom_getsym(av + i)->s_name);
        sysmem_freeptr(av);
        return s;
    }
    // The sidebar's view is what the controller holds; the window object behind it is reached
    // through the view's "owner" attribute. Null while no sidebar has been made.
    t_refbarwindow* referenceWindow()
    {
        return x->referenceview ? reinterpret_cast<t_refbarwindow*>(object_attr_getobj(x->referenceview, gensym("owner")))
                                : nullptr;
    }
    // The tab names are filled in before the object is attached, because its getter reads them as
    // soon as somebody asks.
    void associate()
    {
        assoc = static_cast<t_dctest_assoc*>(object_alloc(s_dctest_assocclass));
        assoc->log = &log;
        assoc->tabs[0] = gensym("One");
        assoc->tabs[1] = gensym("Two");
        object_method(p, gensym("setassoc"), assoc);
    }

    t_jpatcher* p = nullptr;
    t_dctest_owner* owner = nullptr;
    t_object* current = nullptr;
    t_drawercontroller* x = nullptr;
    t_dctest_assoc* assoc = nullptr;
    std::vector<std::string> log;
};

TEST_F(DrawerControllerTest, BuiltInTabsCannotBeSetAndAnAssociatedObjectMayReplaceThem)
{
    ASSERT_TRUE(x);
    EXPECT_EQ(tabs(), "Explorer Inspector Reference Qor");
    EXPECT_EQ(drawercontroller_defaulttab(x), gensym("Explorer"));
    t_atom a;
    atom_setsym(&a, gensym("Mine"));
    object_attr_setvalueof(x, gensym("tabs"), 1, &a);
    EXPECT_EQ(tabs(), "Explorer Inspector Reference Qor") << "not settable";

    associate();
    EXPECT_EQ(tabs(), "One Two");
    // The default tab is the first of the current list, so it changes from "Explorer" with the
    // association.
    EXPECT_EQ(drawercontroller_defaulttab(x), gensym("One"));
    assoc->handle = 1;
    // "Reference" is not among the object's tabs One and Two, but the object is still asked first.
    drawercontroller_clicked(x, gensym("Reference"));
    EXPECT_EQ(log, std::vector<std::string> {"assoc Reference"}) << "handled: nothing built in runs";
    // The name is recorded even though the object took the click, while no view is made.
    EXPECT_EQ(x->activeviewname, gensym("Reference"));
    EXPECT_EQ(x->referenceview, nullptr);
}

// Each tab: the name it leaves and what the owner was asked. Unknown names do nothing.
TEST_F(DrawerControllerTest, ClicksMakeEachViewOnceAndAskTheOwnerToShowIt)
{
    // An unknown name leaves no trace: the owner is not asked and the active name stays null.
    drawercontroller_clicked(x, gensym("Nothing"));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(x->activeviewname, nullptr);

    drawercontroller_clicked(x, gensym("Explorer"));
    ASSERT_TRUE(x->explorerview) << "an explorer made for the drawer";
    t_object* explorer = object_attr_getobj(x->explorerview, gensym("owner"));
    ASSERT_TRUE(explorer);
    EXPECT_EQ(object_attr_getobj(explorer, gensym("ownerpatcherview")), &owner->ob);
    t_object* first = x->explorerview;
    drawercontroller_clicked(x, gensym("Explorer"));
    // Comparing the view alone could miss a replaced explorer, so its owner is compared as well
    // below.
    EXPECT_EQ(x->explorerview, first) << "the second click shows the same view";
    EXPECT_EQ(object_attr_getobj(x->explorerview, gensym("owner")), explorer);
    // The view is made once, but the owner is asked at both clicks, so a click can show the drawer
    // again.
    EXPECT_EQ(log, (std::vector<std::string> {"open", "open"}));
    EXPECT_EQ(x->activeview, first);
    EXPECT_EQ(x->activeviewname, gensym("Explorer"));

    log.clear();
    drawercontroller_clicked(x, gensym("Reference"));
    ASSERT_TRUE(x->referenceview);
    EXPECT_EQ(x->activeview, x->referenceview);
    EXPECT_EQ(x->activeviewname, gensym("Reference"));
    t_object* ref = x->referenceview;
    drawercontroller_clicked(x, gensym("Reference"));
    EXPECT_EQ(x->referenceview, ref) << "no name: the existing sidebar stays";
    EXPECT_EQ(log, (std::vector<std::string> {"open", "open"}));

    // A selected box: the name stays empty here, the sidebar is shown again.
    t_object* box = reinterpret_cast<t_object*>(ptest::newBox(p, "ptest_ui", {10, 10, 40, 20}));
    t_atom sel;
    atom_setobj(&sel, box);
    // Selected in the view that the owner reports as its current tab, which is where the
    // controller can find the selection.
    object_attr_setvalueof(current, gensym("selectedboxes"), 1, &sel);
    drawercontroller_reference(x, 1);
    EXPECT_EQ(x->referenceview, ref);
}

// The patcher's file name less a registered patcher suffix names the class
// the sidebar is made for; each new name makes a new sidebar.
TEST_F(DrawerControllerTest, ReferenceNameComesFromThePatchersFile)
{
    struct Case {
        const char* file;
        const char* name;
    };
    for (const Case& c : {Case {"dctest_foo.qorpat", "dctest_foo"}, Case {"dctest_bar.qorhelp", "dctest_bar"},
                          Case {"dctest_baz.wav", "dctest_baz.wav"}}) {
        // For "dctest_foo.qorpat" the sidebar is made for "dctest_foo". The ending ".wav" is no
        // patcher suffix, so that name stays whole.
        object_method(p, gensym("filename"), gensym(c.file), (void*) 0, (void*) 0);
        // the sidebar there now is marked in its store: a new one (which may
        // reuse the old one's memory) comes without the mark
        t_symbol* mark = gensym("dctest_old_sidebar");
        // In the first case there is no sidebar yet and nothing to mark.
        if (x->referenceview) {
            ASSERT_EQ(object_obex_storeflags(x->referenceview, mark, reinterpret_cast<t_object*>(mark), OBJ_FLAG_DATA), 0);
        }
        drawercontroller_reference(x, 1);
        ASSERT_TRUE(referenceWindow()) << c.file;
        ASSERT_TRUE(x->referenceview) << c.file;
        t_object* marked = nullptr;
        // A nonzero result means the mark was not found, so this is a new sidebar. Comparing
        // addresses could not prove that.
        EXPECT_NE(object_obex_lookup(x->referenceview, mark, &marked), 0) << c.file;
        EXPECT_STREQ(referenceWindow()->objectname ? referenceWindow()->objectname->s_name : "(none)", c.name) << c.file;
        EXPECT_EQ(x->activeview, x->referenceview);
    }
}

TEST_F(DrawerControllerTest, DrawerWidthIsOneValueForEveryWindowAndAPreference)
{
    // A second controller reads the value that is set through the first, which shows that the
    // width is shared and not kept per object.
    t_drawercontroller* other = drawercontroller_new(&owner->ob);
    ASSERT_TRUE(other);
    // The preference outlives this test, so the old value is kept here and put back at the end.
    const t_atom_long before = drawercontroller_width();
    struct Case {
        long count;
        t_atom_long value;
        t_atom_long expect;
    };
    // Set to 520, then a call with no atoms, which must leave 520 although the atom holds 999,
    // then 300.
    for (const Case& c : {Case {1, 520, 520}, Case {0, 999, 520}, Case {1, 300, 300}}) {
        t_atom a;
        atom_setlong(&a, c.value);
        object_attr_setvalueof(x, gensym("drawerwidth"), c.count, &a);
        EXPECT_EQ(object_attr_getlong(other, gensym("drawerwidth")), c.expect);
        EXPECT_EQ(preferences_getlong("drawerwidth"), c.expect);
    }
    // The other direction: a change to the preference shows up in the attribute without a call to
    // the controller.
    preferences_setlong("drawerwidth", 410);
    EXPECT_EQ(object_attr_getlong(x, gensym("drawerwidth")), 410);
    preferences_setlong("drawerwidth", before);
    EXPECT_EQ(preferences_getlong("newpatchershowsdrawer"), 1);
    EXPECT_EQ(preferences_getlong("helppatchershowsdrawer"), 1);
    object_free(other);
}

TEST_F(DrawerControllerTest, TheShownViewGoingAwayIsForgotten)
{
    t_object* v = newView(p, 100, 100);
    drawercontroller_openview(x, v);
    EXPECT_EQ(x->activeview, v);
    // Frees the view while the controller still shows it. The controller has to notice and clear
    // its pointer, or activeview would point to freed memory.
    object_free(v);
    EXPECT_EQ(x->activeview, nullptr);
    EXPECT_TRUE(drawercontroller_shouldopenindrawer(2));
    EXPECT_FALSE(drawercontroller_shouldopenindrawer(0));
}

} // namespace
