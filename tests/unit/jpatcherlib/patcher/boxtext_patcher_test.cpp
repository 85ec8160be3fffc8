// Patchers built from box text (newobject_fromboxtext, newobject_sprintf):
// the named objects and their cords, the refusals of "connect" with their
// texts, names and ids, and placeholders that keep their text and cords
// through a save of the patcher.
#include <gtest/gtest.h>

#include <string>

#include "console_capture.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// Test object that adds its stored addend to each int it gets and sends the sum on. The sum is
// also left in the file-level s_last, so a test can read the end of a chain without a receiving
// box.
struct Add {
    t_object ob;
    t_atom_long addend;
    void* out;
};
t_class* s_add = nullptr;
t_atom_long s_last = 0;

void* add_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<Add*>(object_alloc(s_add));
    // Box text without an argument gives an addend of 0, so the int passes through unchanged.
    x->addend = argc ? atom_getlong(argv) : 0;
    inlet_new(x, nullptr);
    x->out = outlet_new(x, nullptr);
    return x;
}
void add_int(Add* x, t_atom_long n)
{
    // s_last is written before the outlet call. In a chain the objects further down run inside
    // outlet_int and overwrite it, so the last object's sum is what remains.
    s_last = n + x->addend;
    outlet_int(x->out, n + x->addend);
}

class BoxTextPatcher : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        // The class is registered once and kept in a static pointer, because the fixture is set up
        // anew for every test while the registered class stays.
        if (!s_add) {
            s_add = class_new("bt_add", as_method(add_new), nullptr, sizeof(Add), nullptr, A_GIMME, 0);
            class_addmethod(s_add, as_method(add_int), "int", A_LONG, 0);
            class_register(gensym("box"), s_add);
        }
        p = newPatcher();
    }
    void TearDown() override { object_free(p); }
    // Packs a cord as the four atoms that "connect" takes: source box, outlet, destination box,
    // inlet. Ports count from 0, and a result of 0 means the cord was made.
    t_errorcode connect(t_object* a, long outlet, t_object* b, long inlet)
    {
        t_atom av[4];
        atom_setobj(av, a);
        atom_setlong(av + 1, outlet);
        atom_setobj(av + 2, b);
        atom_setlong(av + 3, inlet);
        return jpatcher_connect(p, gensym("connect"), 4, av);
    }
    t_jpatcher* p = nullptr;
};

TEST_F(BoxTextPatcher, ObjectsAndCordsFromText)
{
    t_object* a = newobject_fromboxtext(&p->p_ob, "bt_add 1");
    t_object* b = newobject_sprintf(&p->p_ob, "@qorclass newobj @text \"bt_add 10\" @patching_rect 10 60 60 22 @varname ten");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(jbox_get_id(a), gensym("obj-1"));
    EXPECT_EQ(jbox_get_id(b), gensym("obj-2"));
    EXPECT_EQ(jpatcher_getboxfromid(p, gensym("obj-2")), reinterpret_cast<t_jbox*>(b));
    EXPECT_EQ(jpatcher_getnamedbox(p, gensym("ten")), reinterpret_cast<t_jbox*>(b));
    ASSERT_EQ(connect(a, 0, b, 0), 0);
    EXPECT_NE(connect(a, 0, b, 0), 0) << "a duplicate cord is refused";
    EXPECT_EQ(jpatcher_list_items(p->p_lines).size(), 1u);
    // The int goes to the object inside the box, not to the box. 5 + 1 leaves the first object as
    // 6, and 6 + 10 leaves the second as 16.
    object_method(jbox_get_object(a), gensym("int"), t_atom_long(5));
    EXPECT_EQ(s_last, 16);

    qortest::ConsoleCapture capture;
    t_atom bad[4];
    // The first atom is a symbol where a box is expected, so the full four-atom call fails on its
    // source. The second call passes just two of the same atoms and fails on their number.
    atom_setsym(bad, gensym("nobody"));
    atom_setlong(bad + 1, 0);
    atom_setobj(bad + 2, b);
    atom_setlong(bad + 3, 0);
    EXPECT_NE(jpatcher_connect(p, gensym("connect"), 4, bad), 0);
    EXPECT_NE(jpatcher_connect(p, gensym("connect"), 2, bad), 0);
    // The two levels are added together, so the message may come at either one, but there must be
    // exactly one for each refused call.
    EXPECT_EQ(capture.countContaining(POSTLEVEL_POST, "patcher: connect: invalid arguments") +
                  capture.countContaining(POSTLEVEL_ERROR, "patcher: connect: invalid arguments"),
              2u);
}

TEST_F(BoxTextPatcher, PlaceholderKeepsTextAndCordsThroughASave)
{
    qortest::ConsoleCapture capture;
    t_object* src = newobject_fromboxtext(&p->p_ob, "bt_add 1");
    t_object* ph = newobject_sprintf(&p->p_ob, "@qorclass newobj @text \"bt_nosuch 1 2\" @patching_rect 10 60 80 22");
    ASSERT_TRUE(src && ph);
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "bt_nosuch: No such object"));
    EXPECT_EQ(jbox_get_bogus(reinterpret_cast<t_jbox*>(ph)), 1);
    // Inlets count from 0, so a cord to inlet 2 needs the placeholder to have three.
    ASSERT_EQ(connect(src, 0, ph, 2), 0) << "the placeholder grows the inlet the cord needs";

    // Saves into a dictionary and builds a second patcher from it. The dictionary is freed before
    // the checks, so the new patcher must not depend on it.
    t_dictionary* d = dictionary_new();
    jpatcher_appendtodictionary(p, d);
    t_atom a;
    atom_setobj(&a, d);
    auto* again = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
    object_free(d);
    ASSERT_TRUE(again);
    // The box is looked up by the id it had in the first patcher, which shows that ids survive the
    // save as well.
    t_jbox* kept = jpatcher_getboxfromid(again, jbox_get_id(ph));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->b_bogus, 1);
    char* text = nullptr;
    long size = 0;
    // The text buffer starts as null with size 0, so atom_gettext allocates it and the test has to
    // free it.
    atom_gettext(atombuf_count(kept->b_text), kept->b_text->a_argv, &size, &text, 0);
    EXPECT_STREQ(text, "bt_nosuch 1 2");
    sysmem_freeptr(text);
    ASSERT_EQ(jpatcher_list_items(again->p_lines).size(), 1u);
    auto* l = static_cast<t_jpatchline*>(linklist_getindex(again->p_lines, 0));
    EXPECT_EQ(l->box2, kept);
    EXPECT_EQ(l->inletnum, 2);
    object_free(again);
}

TEST_F(BoxTextPatcher, LegacyCreatorMakesTheBoxTextsObjects)
{
    // the object box text goes to the object bound to "#N"
    t_object* creator = static_cast<t_object*>(gensym("#N")->s_thing);
    ASSERT_TRUE(creator);
    EXPECT_EQ(object_classname(creator), gensym("#N"));
    t_object* b = newobject_fromboxtext(&p->p_ob, "bt_add 4");
    ASSERT_TRUE(b);
    EXPECT_EQ(object_classname(jbox_get_object(b)), gensym("bt_add"));
}

}  // namespace
