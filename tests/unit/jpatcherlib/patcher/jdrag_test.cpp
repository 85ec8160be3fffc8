// Drags onto patchers: the roles a locked and an unlocked patcher accept and
// the actions they offer, drag texts that name only live drags, quoting of
// item names, and a colour dropped on a patcher as one undoable step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpatcherlib/patcher/jdrag.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// A dragged item: its role and its name.
struct JdragItem {
    // Kept as the first member, so that a pointer to the item and a pointer to its object header
    // are the same address.
    t_object ob;
    t_symbol* dragrole;
    t_symbol* name;
};

// Filled by the first newItem() call and kept for later tests, so the class is registered once per
// process.
t_class* s_jdrag_item = nullptr;

// The name is not an attribute, so this method is how an item gives it out. A_CANT marks it as
// called with C arguments rather than atoms.
t_symbol* jdrag_item_getname(JdragItem* x)
{
    return x->name;
}

t_object* newItem(const char* role, const char* name)
{
    if (!s_jdrag_item) {
        s_jdrag_item = class_new("jdrag_test_item", nullptr, nullptr, sizeof(JdragItem), nullptr, 0, 0);
        // Exposes the role as an attribute read straight from the struct; the property tests below
        // look it up by this name.
        class_addattr(s_jdrag_item, attr_offset_new("dragrole", gensym("symbol"), 0, nullptr, nullptr, offsetof(JdragItem, dragrole)));
        class_addmethod(s_jdrag_item, as_method(jdrag_item_getname), "getname", A_CANT, 0);
        class_register(gensym("nobox"), s_jdrag_item);
    }
    auto* x = static_cast<JdragItem*>(object_alloc(s_jdrag_item));
    x->dragrole = gensym(role);
    x->name = gensym(name);
    return &x->ob;
}

// A patcher with one view, and a list of drags and items that are freed when the test ends. A drag
// enters the list ahead of its items, so it goes first and its items are still valid at that
// moment.
class Drop : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        p = newPatcher();
        v = newView(p);
    }
    void TearDown() override
    {
        for (t_object* o : made)
            object_free(o);
        // The view is detached before it is freed, so the patcher, freed last, is not left holding
        // a dead view.
        jpatcher_removeview(p, &v->ob);
        object_free(v);
        object_free(p);
    }
    // Builds a drag with a single source item. Both stay owned by the fixture, so a test must not
    // free what it gets here.
    t_object* drag(const char* role, const char* name)
    {
        t_object* d = jdrag_new();
        t_object* item = newItem(role, name);
        jdrag_addsource(d, item, nullptr);
        made.push_back(d);
        made.push_back(item);
        return d;
    }
    long accepts(t_object* d)
    {
        // Actions left from an earlier query are dropped, so a count read afterwards belongs to
        // this query alone.
        jdrag_clearactions(d);
        return reinterpret_cast<t_ptr_int>(object_method(p, gensym("acceptsdrag"), d, &v->ob));
    }
    t_jpatcher* p = nullptr;
    View* v = nullptr;
    std::vector<t_object*> made;
};

TEST_F(Drop, LockedPatchersTakeOnlyModules)
{
    struct Case {
        const char* role;
        char locked;
        long accepted;
        long actions;
    };
    // The audiofile role appears both locked and unlocked, which shows that the lock decides: 0
    // actions against 3. The last row is refused although the view is unlocked, because of its
    // role.
    for (Case k : {Case{"audiofile", 1, 0, 0}, Case{"module", 1, 1, 1}, Case{"audiofile", 0, 1, 3},
                   Case{"patcher", 0, 1, 5}, Case{"nothing", 0, 0, 0}}) {
        // The lock is a state of the view, not of the patcher, which is why accepts() passes the
        // view along.
        v->locked = k.locked;
        t_object* d = drag(k.role, "some file.aif");
        EXPECT_EQ(accepts(d), k.accepted) << k.role << " locked " << int(k.locked);
        EXPECT_EQ(jdrag_actioncount(d), k.actions) << k.role << " locked " << int(k.locked);
    }
    v->locked = 0;
    t_object* d = drag("audiofile", "some file.aif");
    // Called for its effect: the query fills the action list, and the description at index 0 is
    // read from it.
    accepts(d);
    EXPECT_STREQ(jdrag_actiondescription(d, 0), "Create an sfplay~ object with some file.aif");
}

TEST_F(Drop, TextsNameOnlyLiveDragsAndNamesWithSpacesAreQuoted)
{
    t_object* d = drag("file", "my file.js");
    const std::string text = jdrag_tostring(d);
    EXPECT_EQ(jdrag_fromstring(text.c_str()), d);
    // Well formed as an address but belonging to no live drag, so the lookup has to give null
    // instead of trusting the number.
    EXPECT_EQ(jdrag_fromstring("0x10"), nullptr);
    EXPECT_EQ(jdrag_fromstring("not an address"), nullptr);
    // The third argument asks for quoting: with 1 the name comes back in quotes because of its
    // space, with 0 it comes back bare.
    EXPECT_STREQ(jdrag_getitemstring(d, 0, 1, nullptr), "\"my file.js\"");
    EXPECT_STREQ(jdrag_getitemstring(d, 0, 0, nullptr), "my file.js");
    // The drag holds one item, so index 5 is out of range and yields an empty string, not null.
    EXPECT_STREQ(jdrag_getitemstring(d, 5, 1, nullptr), "");
    // The symbol form drops the extension: "my file.js" becomes "my file".
    EXPECT_EQ(jdrag_getitemsymbol(d, 0), gensym("my file"));
    t_object* gone = jdrag_new();
    // Copied into a string while the drag is alive, so the lookup after the free works on valid
    // text and tests only whether the drag is still known.
    const std::string stale = jdrag_tostring(gone);
    object_free(gone);
    EXPECT_EQ(jdrag_fromstring(stale.c_str()), nullptr);
}

TEST_F(Drop, AColourDropSetsTheBackgroundAsOneStep)
{
    const std::string a = jdrag_color_tostring(0.5, 0.25, 1, 1);
    EXPECT_EQ(a, std::string(jdrag_color_tostring(0.5, 0.25, 1, 1))) << "one drag per colour";
    t_object* d = jdrag_fromstring(a.c_str());
    ASSERT_NE(d, nullptr);
    v->locked = 0;
    ASSERT_EQ(accepts(d), 1);
    ASSERT_EQ(jdrag_actioncount(d), 2);
    // A copy by value, taken before the drop, to compare with after the undo.
    const t_jrgba before = p->p_bgcolor;
    double xy[2] = {10, 10};
    object_method(p, gensym("dragdrop"), d, &v->ob, xy);
    // Exact comparison works because 0.5 and 0.25 have exact binary forms.
    EXPECT_EQ(p->p_bgcolor.red, 0.5);
    EXPECT_EQ(p->p_bgcolor.green, 0.25);
    auto* c = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&p->p_ob));
    jpatchercontroller_undo(c);
    EXPECT_EQ(p->p_bgcolor.red, before.red);
    EXPECT_EQ(p->p_bgcolor.green, before.green);
    // Nothing is left after a single undo, so the drop made exactly one step.
    EXPECT_EQ(jpatchercontroller_canundo(c), 0);
}

// A file dropped on a locked view: an ordinary file makes nothing and leaves no
// step; a patcher file offered as a module becomes a bpatcher in module mode
// at the drop point, one undoable step.
TEST_F(Drop, AFileDroppedOnALockedView)
{
    v->locked = 1;
    auto* c = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&p->p_ob));
    double xy[2] = {30, 50};
    t_object* plain = drag("file", "notes.txt");
    EXPECT_EQ(accepts(plain), 0);
    // The drop is sent although the query refused it: the drop itself must also leave the patcher
    // unchanged.
    object_method(p, gensym("dragdrop"), plain, &v->ob, xy);
    EXPECT_EQ(jpatcher_getcount(p), 0) << "nothing is made";
    EXPECT_EQ(jpatchercontroller_canundo(c), 0) << "and no step is left";

    t_object* module = drag("patchermodule", "qor_no_such_module.json");
    ASSERT_EQ(accepts(module), 1);
    object_method(p, gensym("dragdrop"), module, &v->ob, xy);
    ASSERT_EQ(jpatcher_getcount(p), 1);
    t_object* box = jpatcher_get_firstobject(&p->p_ob);
    EXPECT_EQ(object_classname(box), gensym("bpatcher"));
    EXPECT_EQ(object_attr_getlong(box, gensym("modulemode")), 1);
    t_rect r{};
    jbox_get_patching_rect(box, &r);
    EXPECT_EQ(r.x, 30);
    EXPECT_EQ(r.y, 50);
    ASSERT_EQ(jpatchercontroller_canundo(c), 1);
    jpatchercontroller_undo(c);
    EXPECT_EQ(jpatcher_getcount(p), 0);
    v->locked = 0;
}

TEST_F(Drop, AFileMessageBoxIsMadeAtTheDropPointAsOneStep)
{
    v->locked = 0;
    t_object* d = drag("file", "notes.txt");
    ASSERT_EQ(accepts(d), 1);
    // Fractions on both sides of one half show rounding to the nearest whole: 40.4 gives 40 and
    // 70.6 gives 71, where truncation would give 70.
    double xy[2] = {40.4, 70.6};
    object_method(p, gensym("dragdrop"), d, &v->ob, xy);
    ASSERT_EQ(jpatcher_getcount(p), 1);
    double x = 0, y = 0;
    // The drag still reports the rounded drop point after the drop has finished.
    jdrag_getlocation(d, &x, &y);
    EXPECT_EQ(x, 40.0);
    EXPECT_EQ(y, 71.0);
    auto* c = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&p->p_ob));
    jpatchercontroller_undo(c);
    EXPECT_EQ(jpatcher_getcount(p), 0);
}

}  // namespace

namespace {

// Objects asked which roles they accept: one tests roles through a drag in
// inquiry mode, one fills the list itself, one answers neither.
struct Asked {
    // Holds no data of its own: the three classes differ only in the method they register.
    t_object ob;
};

t_class* s_roles = nullptr;
t_class* s_files = nullptr;
t_class* s_deaf = nullptr;

// Serves both an inquiry and an ordinary drag. In an inquiry the first test must succeed, or
// "drag_open" would not be recorded. "read" goes to "text", although a repeated "audiofile" test
// stands between them, because that repeat adds no entry.
void roles_accepts(Asked*, t_object* drag, t_object*)
{
    if (jdrag_matchdragrole(drag, gensym("audiofile"), 0))
        jdrag_add(drag, nullptr, gensym("drag_open"), "Open", nullptr);
    jdrag_matchdragrole(drag, gensym("text"), 0);
    jdrag_matchdragrole(drag, gensym("audiofile"), 0);   // tested again: recorded once
    jdrag_box_add(drag, nullptr, gensym("read"));
    jdrag_matchdragrole(drag, gensym("image"), 0);        // no action follows
}

// Hands a new list to the caller, who releases it with jdrag_freeinquirylist().
void files_query(Asked*, t_linklist** list)
{
    *list = linklist_new();
    // The entries are plain memory, not objects, so the list must release them as memory and not
    // through object_free(). That is why they are allocated with sysmem.
    linklist_flags(*list, OBJ_FLAG_DATA);
    auto* e = reinterpret_cast<t_draginquiry*>(sysmem_newptrclear(sizeof(t_draginquiry)));
    e->role = gensym("patcher");
    e->selector = gensym("drag_load");
    linklist_append(*list, e);
}

// The class pointer is taken by reference so that the class made on the first call is reused.
// Name, selector and method count only on that call. The returned object belongs to the test.
t_object* asked(t_class*& c, const char* name, const char* selector, method m)
{
    if (!c) {
        c = class_new(name, nullptr, nullptr, sizeof(Asked), nullptr, 0, 0);
        // A null selector leaves the class without an answering method, which gives the object
        // that responds to no query.
        if (selector)
            class_addmethod(c, m, selector, A_CANT, 0);
        class_register(gensym("nobox"), c);
    }
    return static_cast<t_object*>(object_alloc(c));
}

// Copies the entries to strings in list order, so the result outlives the list. A null list gives
// an empty result. A role with no action needs an empty symbol as its selector, since a null one
// would be dereferenced here.
std::vector<std::pair<std::string, std::string>> entries(t_linklist* list)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (long i = 0; list && i < linklist_getsize(list); ++i) {
        auto* e = static_cast<t_draginquiry*>(linklist_getindex(list, i));
        out.emplace_back(e->role->s_name, e->selector->s_name);
    }
    return out;
}

// Globals, because the start hook receives only the drag and the view and has no argument for a
// test's own data.
t_object* s_started_drag = nullptr;
t_object* s_started_view = nullptr;

void record_start(t_object* drag, t_object* view)
{
    s_started_drag = drag;
    s_started_view = view;
}

TEST_F(Drop, AnInquiryRecordsEachTestedRoleOnceWithTheSelectorThatFollows)
{
    t_object* o = asked(s_roles, "jdrag_test_roles", "acceptsdrag_unlocked", as_method(roles_accepts));
    t_linklist* list = nullptr;
    EXPECT_EQ(jdrag_inquire(o, &list), QOR_ERR_NONE);
    using E = std::vector<std::pair<std::string, std::string>>;
    // Three entries from four role tests: the second "audiofile" is merged into the first, and
    // "image" keeps an empty selector because no action comes after it.
    EXPECT_EQ(entries(list), (E{{"audiofile", "drag_open"}, {"text", "read"}, {"image", ""}}));
    jdrag_freeinquirylist(list);

    t_object* f = asked(s_files, "jdrag_test_files", "getfilesquery", as_method(files_query));
    // The previous list was just freed, so the pointer is reset before it is used again.
    list = nullptr;
    jdrag_inquire(f, &list);
    EXPECT_EQ(entries(list), (E{{"patcher", "drag_load"}})) << "the object's own list";
    jdrag_freeinquirylist(list);

    t_object* d = asked(s_deaf, "jdrag_test_deaf", nullptr, nullptr);
    list = reinterpret_cast<t_linklist*>(d);   // cleared even when nothing answers
    EXPECT_NE(jdrag_inquire(d, &list), QOR_ERR_NONE);
    EXPECT_EQ(list, nullptr);
    for (t_object* x : {o, f, d})
        object_free(x);
}

TEST_F(Drop, AnInquiryOffersNoActionsAndAnOrdinaryDragRecordsNoRoles)
{
    t_object* d = drag("audiofile", "a.wav");
    t_object* o = asked(s_roles, "jdrag_test_roles", "acceptsdrag_unlocked", as_method(roles_accepts));
    object_method(o, gensym("acceptsdrag_unlocked"), d, nullptr);
    // roles_accepts() calls jdrag_box_add() without checking a role, and that call must not raise
    // the count here.
    EXPECT_EQ(jdrag_actioncount(d), 1) << "the ordinary drag gets the matching role's action";
    EXPECT_STREQ(jdrag_actiondescription(d, 0), "Open");
    object_free(o);
}

TEST_F(Drop, StartingADragGoesThroughTheInterfaceHook)
{
    t_object* d = drag("audiofile", "a.wav");
    s_started_drag = s_started_view = nullptr;
    t_jdrag_hooks hooks{};
    // The other hooks stay null from the zero initialisation.
    hooks.start = record_start;
    jdrag_sethooks(&hooks);
    jdrag_start(d, &v->ob);
    EXPECT_EQ(s_started_drag, d);
    EXPECT_EQ(s_started_view, &v->ob);
    // A valid address that is not a drag. Had the hook run, s_started_drag would now hold this
    // pointer.
    jdrag_start(reinterpret_cast<t_object*>(&hooks), &v->ob);
    EXPECT_EQ(s_started_drag, d) << "a pointer that is no live drag starts nothing";
    // Removed before the test ends, so record_start() does not run for drags started later.
    jdrag_sethooks(nullptr);
    jdrag_start(d, nullptr);   // without the interface layer: nothing, no crash
}

}  // namespace

namespace {

// Matching the dragged items by any attribute: every item or any item must
// hold the value, of the same atom type.
TEST_F(Drop, ItemsMatchAPropertyByTypeAndValue)
{
    t_object* both = drag("file", "a.txt");
    t_object* second = newItem("file", "b.txt");
    // A source added by hand is not covered by drag(), so it is put in the list separately.
    jdrag_addsource(both, second, nullptr);
    made.push_back(second);
    t_object* mixed = drag("file", "a.txt");
    t_object* other = newItem("text", "c.txt");
    jdrag_addsource(mixed, other, nullptr);
    made.push_back(other);
    // A drag without items, for the case where no item can hold the value.
    t_object* empty = jdrag_new();
    made.push_back(empty);

    t_atom file, text, number;
    atom_setsym(&file, gensym("file"));
    atom_setsym(&text, gensym("text"));
    atom_setlong(&number, 1);
    struct Case {
        t_object* drag;
        const char* attr;
        t_atom* value;
        long flags;
        long expected;
    };
    // Flag 0 wants every item to match, 1 is content with one. The mixed drag holds a "file" and a
    // "text" item, so "file" gives 0 with flag 0 and 1 with flag 1. An unknown attribute, an empty
    // drag and a null value all give 0.
    const Case cases[] = {
        {both, "dragrole", &file, 0, 1},  {both, "dragrole", &file, 1, 1},   {mixed, "dragrole", &file, 0, 0},
        {mixed, "dragrole", &file, 1, 1}, {mixed, "dragrole", &text, 1, 1},  {both, "dragrole", &text, 1, 0},
        {both, "dragrole", &number, 1, 0},   // another atom type
        {both, "nosuchattr", &file, 1, 0}, {empty, "dragrole", &file, 1, 0}, {both, "dragrole", nullptr, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(jdrag_matchproperty(c.drag, gensym(c.attr), c.value, c.flags), c.expected)
            << c.attr << " flags " << c.flags;
    // the role test agrees with the property test on "dragrole"
    EXPECT_EQ(jdrag_matchdragrole(mixed, gensym("file"), 0), jdrag_matchproperty(mixed, gensym("dragrole"), &file, 0));
}

}  // namespace
