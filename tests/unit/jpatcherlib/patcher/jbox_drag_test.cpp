// Drops onto boxes: what a box offers for each kind of drag in locked and
// unlocked views, a colour dropped on a box as one undoable step, a file read
// with the box's message, a connected message box made above the box, and
// the hover flag of enter and exit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpatcherlib/patcher/jbox_drag.h"
#include "drag_item_support.h"
#include "jpatcherlib/patcher/jdrag.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "patcher_test_support.h"
#include "prototype_folder.h"

using namespace ptest;

namespace {

// Drives drag and drop onto a box through the messages the box itself answers. A small box class
// supplies file handlers, colour attributes and a log of what it hears, and the BoxDrop fixture
// gives a test a new patcher, a view, one such box and an empty undo history. A test makes a drag
// item, calls accepts to fill its list of actions, and then calls drop on the same item to run one
// of them. The log is emptied before a test, while the registered classes and the count of boxes
// made last for the whole run.
struct DropBox {
    t_jbox b;
    double bgcolor[4];
    double color[4];
    double level;
    std::vector<std::string>* heard;
    long made;   // which box this is, in the order boxes were made
};

t_class* s_dropbox = nullptr;
// Filled by dropbox_read and emptied in SetUp, so a test can compare the whole list with what its
// own drop should send.
std::vector<std::string> s_heard;
// Not set back between tests, so two boxes in one run cannot share a number even when the second
// gets the address of a freed one.
long s_made = 0;

// Nothing here gives bgcolor, color or level a start value, so the checks that expect 0 rely on
// object_alloc handing out zeroed memory.
void* dropbox_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<DropBox*>(object_alloc(s_dropbox));
    if (jbox_new(&x->b, 0, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->made = ++s_made;
    // The box holds no other object, so b_object points back at the box itself.
    x->b.b_object = &x->b.b_ob;
    inlet_new(x, nullptr);
    outlet_new(x, nullptr);
    // its own attributes from the box dictionary (the atoms after the patcher)
    for (long i = 0; i < argc; ++i)
        if (t_dictionary* d = object_dictionaryarg(1, argv + i)) {
            // Saved values go in before jbox_ready. A prototype's level of 0.75 reaches the
            // replacement box by this call.
            attr_dictionary_process(x, d);
            break;
        }
    jbox_ready(&x->b);
    return x;
}

// A stand-in "message" box with one inlet and one outlet, when the program
// has none of its own.
t_class* s_msgbox = nullptr;

void* msgbox_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<DropBox*>(object_alloc(s_msgbox));
    if (jbox_new(&x->b, 0, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    outlet_new(x, nullptr);
    jbox_ready(&x->b);
    return x;
}

// Also the free method of the message and jbdtest_files classes. It touches just the leading
// t_jbox, and both of those classes are sized as DropBox too.
void dropbox_free(DropBox* x)
{
    jbox_free(&x->b);
}

// Serves both read and bang, told apart by the selector in s. A read of notes.txt is logged as
// "read notes.txt"; without arguments the entry is the selector and a trailing space.
void dropbox_read(DropBox*, t_symbol* s, long argc, t_atom* argv)
{
    s_heard.push_back(std::string(s->s_name) + " " + (argc > 0 ? atom_getsym(argv)->s_name : ""));
}

// A return of 0 says that this class adds nothing, not that the box refuses: an attribute or
// colour drag gets 0 here and is still accepted in an unlocked view, from offers made elsewhere in
// the box code.
t_atom_long dropbox_unlocked(DropBox* x, t_object* drag, t_object*)
{
    if (!jdrag_matchdragrole(drag, gensym("file"), 0))
        return 0;
    jdrag_box_add(drag, &x->b.b_ob, gensym("read"));
    return 1;
}

// Gives jdrag_add the label outright, so the locked list shows the bare word Read and not the
// longer sentences seen when unlocked.
t_atom_long dropbox_locked(DropBox* x, t_object* drag, t_object*)
{
    if (!jdrag_matchdragrole(drag, gensym("file"), 0))
        return 0;
    jdrag_add(drag, &x->b.b_ob, gensym("drag_jbox_message"), "Read", gensym("read"));
    return 1;
}

void setupClasses2()
{
    // Classes stay registered after a test ends, so they are made once for the whole run.
    if (s_dropbox)
        return;
    t_class* c = class_new("jbdtest_box", as_method(dropbox_new), as_method(dropbox_free), sizeof(DropBox), nullptr,
                           A_GIMME, 0);
    jbox_initclass(c, 0);
    for (const char* name : {"bgcolor", "color"}) {
        // The offset is picked by the first letter of the name: b gives bgcolor, anything else
        // gives color. A further name in the list would need a case of its own.
        class_addattr(c, attr_offset_array_new(name, gensym("float64"), 4, 0, nullptr, nullptr, 0,
                                               name[0] == 'b' ? offsetof(DropBox, bgcolor) : offsetof(DropBox, color)));
        class_attr_addattr_parse(c, name, "style", gensym("symbol"), 0, "rgba");
    }
    // The colour test finds this label in the text of the offered action, "Set Background Color".
    class_attr_addattr_parse(c, "bgcolor", "label", gensym("symbol"), 0, "\"Background Color\"");
    class_addattr(c, attr_offset_new("level", gensym("float64"), 0, nullptr, nullptr, offsetof(DropBox, level)));
    class_addmethod(c, as_method(dropbox_read), "read", A_GIMME, 0);
    // Lets a dragged "bang" name a message the box really has, in contrast to "frobnicate" in the
    // table of offers.
    class_addmethod(c, as_method(dropbox_read), "bang", A_GIMME, 0);
    class_addmethod(c, as_method(dropbox_unlocked), "acceptsdrag_unlocked", A_CANT, 0);
    class_addmethod(c, as_method(dropbox_locked), "acceptsdrag_locked", A_CANT, 0);
    class_register(gensym("box"), c);
    s_dropbox = c;
    // The connect action builds a box of this class, so one must be registered; a class already
    // there is left alone.
    if (!class_findbyname(gensym("box"), gensym("message"))) {
        s_msgbox = class_new("message", as_method(msgbox_new), as_method(dropbox_free), sizeof(DropBox), nullptr,
                             A_GIMME, 0);
        jbox_initclass(s_msgbox, 0);
        class_register(gensym("box"), s_msgbox);
    }

}

class BoxDrop : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        setupClasses2();
        s_heard.clear();
        p = newPatcher();
        v = newView(p);
        t_dictionary* d = dictionary_fromjson(
            R"({"patcher":{"boxes":[{"box":{"qorclass":"jbdtest_box","patching_rect":[100.0,100.0,60.0,30.0],"id":"obj-1"}}]}})");
        jpatcher_pastefromdictionary(p, d);
        object_free(d);
        box = jpatcher_getboxfromid(p, gensym("obj-1"));
        // Leaves nothing to undo, so a later canundo is true just for what the test did. One undo
        // followed by a false canundo then proves a single step.
        while (jpatchercontroller_canundo(ctl()))
            jpatchercontroller_undo(ctl());
    }
    // The view is detached before it is freed so that the patcher is not left pointing at it.
    // Boxes are not freed here, because they belong to the patcher and a test may have replaced
    // the one in box.
    void TearDown() override
    {
        for (t_object* o : made)
            object_free(o);
        jpatcher_removeview(p, &v->ob);
        object_free(v);
        object_free(p);
    }
    t_jpatchercontroller* ctl()
    {
        return reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&p->p_ob));
    }
    t_object* drag(const char* role, const char* name)
    {
        return dragtest::newDrag(role, name, made);
    }
    // Old offers are cleared first, since asking twice about the same item would otherwise pile
    // them up. The handler's number comes back through a pointer-sized result and is cast to an
    // integer.
    long accepts(t_object* d)
    {
        jdrag_clearactions(d);
        return reinterpret_cast<t_ptr_int>(object_method(box, gensym("acceptsdrag"), d, &v->ob));
    }
    std::vector<std::string> actions(t_object* d)
    {
        std::vector<std::string> out;
        for (long i = 0; i < jdrag_actioncount(d); ++i)
            out.push_back(jdrag_actiondescription(d, i));
        return out;
    }
    // The action run is one of those already in d, so accepts has to come first. The tests pass
    // 110, 110, which lies inside the 60 by 30 box at 100, 100.
    void drop(t_object* d, double x, double y)
    {
        double xy[2] = {x, y};
        object_method(box, gensym("dragdrop"), d, &v->ob, xy);
    }
    t_jpatcher* p = nullptr;
    View* v = nullptr;
    t_jbox* box = nullptr;
    std::vector<t_object*> made;
};

TEST_F(BoxDrop, WhatABoxOffersForEachKindOfDrag)
{
    using A = std::vector<std::string>;
    struct Case {
        const char* role;
        const char* name;
        char locked;
        long accepted;
        A offered;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"file", "notes.txt", 0, 1,
              A{"Read notes.txt into this object (using message read)",
                "Connect a message box containing read notes.txt to this object"}},
             {"file", "notes.txt", 1, 1, A{"Read"}},
             {"attribute", "level", 0, 1, A{"Connect a message box to this object"}},
             {"message", "bang", 0, 1, A{"Connect a message box to this object"}},
             {"message", "frobnicate", 0, 0, A{}},
             {"attribute", "level", 1, 0, A{}},
             {"prototype", "big", 0, 0, A{}},
             {"audiofile", "a.wav", 0, 0, A{}}}) {
        SCOPED_TRACE(std::string(c.role) + " " + c.name + (c.locked ? " locked" : ""));
        // View and patcher get the same lock state, so a row tests one clear case: notes.txt gives
        // two offers with 0 and the single "Read" with 1.
        v->locked = p->p_locked = c.locked;
        t_object* d = drag(c.role, c.name);
        EXPECT_EQ(accepts(d), c.accepted);
        EXPECT_EQ(actions(d), c.offered);
    }
}

TEST_F(BoxDrop, AColourSetsTheChosenColourAttributeAsOneStep)
{
    // 0.25, 0.5 and 0.75 have exact binary values and short decimal forms, so they survive the
    // trip through text and can be compared with EXPECT_EQ.
    t_object* d = jdrag_fromstring(jdrag_color_tostring(0.25, 0.5, 0.75, 1));
    ASSERT_NE(d, nullptr);
    v->locked = 0;
    ASSERT_EQ(accepts(d), 1);
    EXPECT_EQ(actions(d), std::vector<std::string>{"Set Background Color"}) << "every colour but \"color\"";
    drop(d, 110, 110);
    // The cast holds because the t_jbox is the first member of DropBox. The same pointer is read
    // after the undo, so the undo must restore the value in this very box.
    auto* x = reinterpret_cast<DropBox*>(box);
    EXPECT_EQ(x->bgcolor[0], 0.25);
    EXPECT_EQ(x->bgcolor[2], 0.75);
    ASSERT_TRUE(jpatchercontroller_canundo(ctl()));
    jpatchercontroller_undo(ctl());
    EXPECT_EQ(x->bgcolor[0], 0);
    EXPECT_FALSE(jpatchercontroller_canundo(ctl()));
}

TEST_F(BoxDrop, AFileIsReadWithTheBoxsMessageAndTheHoverFollowsEnterAndExit)
{
    v->locked = 0;
    t_object* d = drag("file", "notes.txt");
    object_method(box, gensym("dragenter"), d, &v->ob);
    EXPECT_EQ(box->b_draghover, 1);
    ASSERT_EQ(accepts(d), 1);
    drop(d, 110, 110);
    // No Option hook is set, so the first offer, the read, is the one that runs. Comparing the
    // whole list also rules out a second message.
    EXPECT_EQ(s_heard, std::vector<std::string>{"read notes.txt"});
    EXPECT_EQ(box->b_draghover, 0) << "the drop ends the hover";
    EXPECT_EQ(box->b_dropview, nullptr);
    // The second round has no drop, which shows that leaving the box is enough to end the hover.
    object_method(box, gensym("dragenter"), d, &v->ob);
    object_method(box, gensym("dragexit"), d, &v->ob);
    EXPECT_EQ(box->b_draghover, 0);
}

TEST_F(BoxDrop, TheConnectActionMakesAMessageBoxAboveTheBoxWiredToIt)
{
    v->locked = p->p_locked = 0;   // connecting is offered only in an unlocked patcher
    t_object* d = drag("file", "notes.txt");
    ASSERT_EQ(accepts(d), 1);
    ASSERT_EQ(jdrag_actioncount(d), 2);
    // the second action, as Option would choose
    t_jdrag_hooks hooks{};
    // A lambda without captures converts to the plain function pointer the table needs. The empty
    // braces leave the other hooks null.
    hooks.optionheld = [] { return 1L; };
    jdrag_sethooks(&hooks);
    drop(d, 110, 110);
    // The table is a local variable, so it is taken out before it goes out of scope, and before
    // the next ASSERT, which could leave the test early.
    jdrag_sethooks(nullptr);
    ASSERT_EQ(jpatcher_getcount(p), 2);
    // Hides the fixture's list of drag items, also called made, for the rest of this test.
    t_jbox* made = nullptr;
    for (void* b : jpatcher_list_items(p->p_boxes))
        if (b != box)
            made = static_cast<t_jbox*>(b);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(jbox_getclassname(made), gensym("message"));
    EXPECT_LT(made->b_patching_rect.y, box->b_patching_rect.y) << "above the box";
    EXPECT_NE(jpatcher_getpatchline(p, &made->b_ob, 0, &box->b_ob, 0), nullptr);
}

// A prototype of the box's class dropped on the box replaces it by one made
// from the prototype, as one undoable step; other names are not offered.
TEST_F(BoxDrop, APrototypeOfItsClassDroppedOnABoxIsAppliedAsOneStep)
{
    PrototypeFolder folder;
    // Position 0, 0 and level 0.75 both differ from the box's own values, so the later checks can
    // tell what came from the prototype and what from the old box.
    folder.add("jbdtest_box", "Loud",
               R"({"boxes":[{"box":{"qorclass":"jbdtest_box","patching_rect":[0.0,0.0,60.0,30.0],"level":0.75}}]})");
    folder.scan();
    p->p_locked = 0;
    v->locked = 0;

    // This path and the next share a folder and differ in the file name, so the name is what
    // decides.
    EXPECT_EQ(accepts(drag("prototype", "/elsewhere/Quiet.qorproto")), 0) << "not a prototype of its class";
    t_object* d = drag("prototype", "/elsewhere/Loud.qorproto");
    ASSERT_EQ(accepts(d), 1);
    EXPECT_EQ(actions(d), std::vector<std::string>{"Apply the Loud prototype to this object"});
    // the old box is freed before the new one is made, which may then have its address
    const long old_box = reinterpret_cast<DropBox*>(box)->made;
    // After this the fixture's box points at freed memory. The checks below ask the patcher for
    // its first object again after each replacement or undo.
    drop(d, 110, 110);

    ASSERT_EQ(jpatcher_getcount(p), 1);
    auto* now = reinterpret_cast<DropBox*>(jpatcher_get_firstobject(&p->p_ob));
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now->made, old_box) << "a new box in the old one's place";
    EXPECT_EQ(now->level, 0.75) << "made from the prototype";
    EXPECT_EQ(now->b.b_patching_rect.x, 100) << "in the box's place";
    EXPECT_EQ(now->b.b_patching_rect.y, 100);
    EXPECT_EQ(jbox_get_prototypename(&now->b.b_ob), gensym("Loud")) << "the new box knows its prototype";

    ASSERT_TRUE(jpatchercontroller_canundo(ctl()));
    jpatchercontroller_undo(ctl());
    ASSERT_EQ(jpatcher_getcount(p), 1);
    auto* back = reinterpret_cast<DropBox*>(jpatcher_get_firstobject(&p->p_ob));
    EXPECT_EQ(back->level, 0.0) << "undone in one step";

    t_atom a;
    atom_setobj(&a, back);
    EXPECT_EQ(jpatchercontroller_applyboxprototype(ctl(), &a, gensym("Loud"), 0), QOR_ERR_NONE)
        << "an applied prototype is reported as applied";
    auto* again = jpatcher_get_firstobject(&p->p_ob);
    EXPECT_EQ(jbox_get_prototypename(again), gensym("Loud")) << "applied through the API as well";

    EXPECT_EQ(ctl()->c_protoname, nullptr) << "no prototype name left over for the next new box";
}

// A box that lists the files it takes itself ("getfilesquery").
t_class* s_filesbox = nullptr;

void* filesbox_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<DropBox*>(object_alloc(s_filesbox));
    if (jbox_new(&x->b, 0, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    jbox_ready(&x->b);
    return x;
}

// Hands back no list at all, yet the test expects the files bar for this class: having the method
// is what counts, not its answer.
void filesbox_query(DropBox*, t_linklist** list)
{
    *list = nullptr;
}

TEST_F(BoxDrop, TheCircularMenuBarFollowsWhatTheBoxTakes)
{
    if (!s_filesbox) {
        s_filesbox = class_new("jbdtest_files", as_method(filesbox_new), as_method(dropbox_free), sizeof(DropBox),
                               nullptr, A_GIMME, 0);
        jbox_initclass(s_filesbox, 0);
        class_addmethod(s_filesbox, as_method(filesbox_query), "getfilesquery", A_CANT, 0);
        class_register(gensym("box"), s_filesbox);
    }
    t_jbox* plain = newBox(p, "ptest_ui", {10, 200, 20, 20});
    t_jbox* lister = newBox(p, "jbdtest_files", {60, 200, 20, 20});
    ASSERT_TRUE(plain && lister && box);
    auto bar = [](t_jbox* b) { return std::string(jbox_wonderwheel_barname(b)->s_name); };
    struct Case {
        t_jbox* b;
        const char* without;   // no prototypes anywhere
        const char* with;      // its class has prototypes
    };
    // The third row is the same in both columns because no prototype is added for jbdtest_files.
    const Case cases[] = {
        {box, "_menus_wonderwheel_box_files", "_menus_wonderwheel_box_files_and_prototypes"},
        {plain, "_menus_wonderwheel_box_blank", "_menus_wonderwheel_box_prototypes"},
        {lister, "_menus_wonderwheel_box_files", "_menus_wonderwheel_box_files"},
    };
    // Has to run before the scan below, since the same boxes are expected to get other bars once
    // prototypes are known.
    for (const Case& c : cases)
        EXPECT_EQ(bar(c.b), c.without) << object_classname(c.b)->s_name;
    EXPECT_EQ(bar(nullptr), "_menus_wonderwheel_box_blank");

    PrototypeFolder folder;
    folder.add("jbdtest_box", "Big", R"({"boxes":[]})");
    folder.add("ptest_ui", "Small", R"({"boxes":[]})");
    folder.scan();
    for (const Case& c : cases)
        EXPECT_EQ(bar(c.b), c.with) << object_classname(c.b)->s_name;
}

}  // namespace
