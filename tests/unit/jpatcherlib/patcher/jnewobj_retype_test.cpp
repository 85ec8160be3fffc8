// Retyping object boxes: another class replaces the box and keeps its id,
// place, name and the cords that fit; a retypeable class and a subpatcher take
// the new text in place; an interface class name gives an interface box.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console_capture.h"
#include "jpatcherlib/patcher/jnewobj_retype.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "patcher_test_support.h"
#include "qor/qor_preferences.h"

using namespace ptest;

namespace {

// "rtest_two": two inlets, one outlet; "rtest_one": one inlet, one outlet;
// "rtest_re": retypeable, remembers the arguments of its last retype.
struct Obj {
    t_object ob;
    t_atom_long arg;
    void* out;
};
// SetUp fills these once, and the constructors allocate from them, so no box of these classes can
// be made before the first SetUp has run.
t_class* s_two = nullptr;
t_class* s_one = nullptr;
t_class* s_re = nullptr;

void* two_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<Obj*>(object_alloc(s_two));
    x->arg = argc ? atom_getlong(argv) : 0;
    // This inlet comes on top of the one an object has by default, which makes two. The class
    // without this call has one, so a cord into inlet 1 has nowhere to go there.
    inlet_new(x, nullptr);
    x->out = outlet_new(x, nullptr);
    return x;
}
void* one_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<Obj*>(object_alloc(s_one));
    x->arg = argc ? atom_getlong(argv) : 0;
    x->out = outlet_new(x, nullptr);
    return x;
}
void* re_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<Obj*>(object_alloc(s_re));
    x->arg = argc ? atom_getlong(argv) : 0;
    x->out = outlet_new(x, nullptr);
    return x;
}
// With no arguments this stores -1 where the constructor stores 0, so the value tells a retype in
// place from a newly made object.
void re_retype(Obj* x, t_symbol*, long argc, t_atom* argv)
{
    x->arg = argc ? atom_getlong(argv) : -1;
}
void any_int(Obj*, t_atom_long) {}

class Retype : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        // SetUp runs before every test but the classes are registered once for the program. The
        // first pointer stands for all three, so they must be made together in this block.
        if (!s_two) {
            s_two = class_new("rtest_two", as_method(two_new), nullptr, sizeof(Obj), nullptr, A_GIMME, 0);
            class_addmethod(s_two, as_method(any_int), "int", A_LONG, 0);
            class_register(gensym("box"), s_two);
            s_one = class_new("rtest_one", as_method(one_new), nullptr, sizeof(Obj), nullptr, A_GIMME, 0);
            class_addmethod(s_one, as_method(any_int), "int", A_LONG, 0);
            class_register(gensym("box"), s_one);
            s_re = class_new("rtest_re", as_method(re_new), nullptr, sizeof(Obj), nullptr, A_GIMME, 0);
            class_addmethod(s_re, as_method(any_int), "int", A_LONG, 0);
            // The retype method carries the class's own name, since the first word of the text is
            // the message and the rest are its arguments: "rtest_re 5" arrives as 5.
            class_addmethod(s_re, as_method(re_retype), "rtest_re", A_GIMME, 0);
            s_re->c_flags |= CLASS_FLAG_RETYPEABLE;
            class_register(gensym("box"), s_re);
        }
        p = newPatcher();
    }
    void TearDown() override { object_free(p); }
    // The text goes between quotes so that its spaces stay inside one attribute value. A double
    // quote within the text would end that value early.
    t_jbox* box(const char* text, int x, int y)
    {
        return reinterpret_cast<t_jbox*>(
            newobject_sprintf(&p->p_ob, "@qorclass newobj @text \"%s\" @patching_rect %d %d 60 22", text, x, y));
    }
    t_jpatcher* p = nullptr;
};

TEST_F(Retype, AnotherClassReplacesTheBoxAndKeepsCordsThatFit)
{
    t_jbox* src = box("rtest_two", 10, 10);
    t_jbox* b = box("rtest_two 1", 10, 60);
    t_jbox* dst = box("rtest_two", 10, 120);
    object_attr_setsym(b, gensym("varname"), gensym("middle"));
    // Three cords surround the middle box: two from the source into its inlets 0 and 1, and one
    // from its outlet 0 into inlet 1 of the last box.
    ASSERT_EQ(jpatcher_connectobj(p, &src->b_ob, 0, &b->b_ob, 0, 1, 0, 0), 0);
    ASSERT_EQ(jpatcher_connectobj(p, &src->b_ob, 0, &b->b_ob, 1, 1, 0, 0), 0);
    ASSERT_EQ(jpatcher_connectobj(p, &b->b_ob, 0, &dst->b_ob, 1, 1, 0, 0), 0);
    // The id and the place in the list are read now because the retype replaces the box, and the
    // old pointer must not be used after it.
    t_symbol* id = b->b_id;
    const long place = linklist_objptr2index(p->p_boxes, b);

    qortest::ConsoleCapture capture;
    auto* made = reinterpret_cast<t_jbox*>(jnewobj_retype(b, "rtest_one 9"));
    ASSERT_TRUE(made);
    EXPECT_EQ(object_classname(made->b_object), gensym("rtest_one"));
    EXPECT_EQ(reinterpret_cast<Obj*>(made->b_object)->arg, 9);
    EXPECT_EQ(made->b_id, id);
    EXPECT_EQ(made->b_patching_rect.y, 60);
    EXPECT_EQ(jpatcher_getnamedbox(p, gensym("middle")), made);
    EXPECT_EQ(linklist_objptr2index(p->p_boxes, made), place) << "the same place in the z-order";
    EXPECT_EQ(jpatcher_getcount(p), 3);
    // the cord into inlet 0 and the one out of outlet 0 fit; the one into inlet 1 does not
    ASSERT_EQ(jpatcher_list_items(p->p_lines).size(), 2u);
    for (void* item : jpatcher_list_items(p->p_lines)) {
        auto* l = static_cast<t_jpatchline*>(item);
        // Two cords are left. One ends at the new box and must enter inlet 0; the other does not
        // end there, so it has to be the one that starts from it.
        if (l->box2 == made)
            EXPECT_EQ(l->inletnum, 0);
        else
            EXPECT_EQ(l->box1, made);
    }
}

TEST_F(Retype, RetypeableClassAndSubpatcherTakeTheTextInPlace)
{
    t_jbox* b = box("rtest_re 1", 10, 10);
    t_object* o = b->b_object;
    // Getting the same box back is not enough to show a change in place, so the held object is
    // compared too. Its argument going from 1 to 5 shows that the new text reached it.
    EXPECT_EQ(jnewobj_retype(b, "rtest_re 5"), &b->b_ob);
    EXPECT_EQ(b->b_object, o);
    EXPECT_EQ(reinterpret_cast<Obj*>(o)->arg, 5);

    t_jbox* pb = box("p first", 10, 60);
    t_object* sub = pb->b_object;
    ASSERT_TRUE(jpatcher_is_patcher(sub));
    EXPECT_EQ(jnewobj_retype(pb, "p second"), &pb->b_ob);
    // The subpatcher object stays and takes the second word as its new name, so whatever it holds
    // need not be rebuilt.
    EXPECT_EQ(pb->b_object, sub);
    EXPECT_EQ(reinterpret_cast<t_jpatcher*>(sub)->p_name, gensym("second"));
}

TEST_F(Retype, InterfaceNameAndClearedText)
{
    t_jbox* b = box("rtest_two", 30, 40);
    // The result is itself the interface box, not an object box holding one, and it takes over the
    // position of the box it replaces.
    auto* ui = reinterpret_cast<t_jbox*>(jnewobj_retype(b, "ptest_ui"));
    ASSERT_TRUE(ui);
    EXPECT_EQ(object_classname(ui), gensym("ptest_ui"));
    EXPECT_EQ(ui->b_patching_rect.x, 30);

    t_jbox* c = box("rtest_two", 10, 100);
    auto* cleared = reinterpret_cast<t_jbox*>(jnewobj_retype(c, ""));
    ASSERT_TRUE(cleared);
    // Cleared text gives a box that holds nothing and is not marked as a placeholder, unlike text
    // that names an unknown class.
    EXPECT_EQ(cleared->b_object, nullptr) << "an empty object box";
    EXPECT_EQ(cleared->b_bogus, 0);
    EXPECT_EQ(jnewobj_retype(cleared, ""), &cleared->b_ob) << "clearing an empty box changes nothing";
}

// Without a display the box was only promised its text field: "enter" makes
// it and retypes from its text, reporting no missing field.
TEST_F(Retype, EnterWithoutADisplayMakesThePromisedFieldAndRetypes)
{
    t_jbox* b = box("rtest_two", 10, 10);
    // The case exists only while the text field has not been made, so the test is skipped when the
    // box already has one.
    if (b->b_textfield)
        GTEST_SKIP() << "a drawing layer made the text field already";
    qortest::ConsoleCapture capture;
    object_method(b, gensym("enter"));
    EXPECT_FALSE(capture.contains(POSTLEVEL_ERROR, "jnewobj_enter: no textfield!"));
    // The retype may replace the box, so the test checks the patcher's count and leaves the old
    // pointer alone.
    EXPECT_EQ(jpatcher_getcount(p), 1);
}

}  // namespace

namespace {

// Every retype puts its first word at the head of the "newobj" history, which
// orders the names completion offers later: the most recently typed first.
TEST_F(Retype, RetypedNamesLeadLaterCompletions)
{
    t_jbox* b = box("rtest_two", 10, 10);
    ASSERT_TRUE(b);
    // Reads the history entries that begin with "rtest_" in the order the search gives them, and
    // frees both returned arrays once the names are copied.
    auto order = [] {
        long n = 0;
        t_symbol** texts = nullptr;
        t_symbol** kinds = nullptr;
        userhistory_search(gensym("newobj"), gensym("rtest_"), &n, &texts, &kinds);
        std::vector<std::string> out;
        for (long i = 0; i < n; ++i) {
            out.push_back(texts[i]->s_name);
            EXPECT_EQ(kinds[i], gensym("object"));
        }
        sysmem_freeptr(texts);
        sysmem_freeptr(kinds);
        return out;
    };
    auto* now = reinterpret_cast<t_jbox*>(jnewobj_retype(b, "rtest_one 9"));
    ASSERT_TRUE(now);
    // Each retype may hand back a different box, so the next one has to start from the returned
    // pointer.
    now = reinterpret_cast<t_jbox*>(jnewobj_retype(now, "rtest_re\t3"));
    ASSERT_TRUE(now);
    std::vector<std::string> names = order();
    // The history is not cleared here and may hold names from earlier tests, so only a minimum
    // size and the leading entries are checked.
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "rtest_re") << "the word ends at a tab too";
    EXPECT_EQ(names[1], "rtest_one");
    jnewobj_retype(now, "rtest_one");
    names = order();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "rtest_one") << "typed again: moved to the front";
    EXPECT_EQ(std::count(names.begin(), names.end(), std::string("rtest_one")), 1) << "not doubled";
}

}  // namespace
