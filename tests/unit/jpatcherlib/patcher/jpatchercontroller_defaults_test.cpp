// Resetting boxes through the controller: "setdefaults" sets every attribute
// that differs from its default back to it as one undo step and leaves
// attributes without a default alone; applying a prototype that the class
// does not have changes nothing and records nothing.
#include <gtest/gtest.h>

#include "core/app/defaults_internal.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// The t_jbox has to stay first, because the test casts the t_jbox pointer found by id straight to
// Styled. The two numbers differ in one respect: "size" is given a default when the class is set
// up and "count" is not, so a reset should touch the first and pass over the second.
struct Styled {
    t_jbox b;
    t_atom_long size;
    t_atom_long count;
};

t_class* s_styled = nullptr;

void* styled_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<Styled*>(object_alloc(s_styled));
    // A new box starts at the default of "size", so it has nothing to reset until a test changes
    // it.
    x->size = 7;
    if (jbox_new(&x->b, 0, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    jbox_ready(&x->b);
    return x;
}

void styled_free(Styled* x)
{
    jbox_free(&x->b);
}

class Defaults : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        // The class is registered once and kept in the static for later tests; the patcher and its
        // box are made anew for each test.
        if (!s_styled) {
            defaults_initclass();
            t_class* c = class_new("cdtest_styled", as_method(styled_new), as_method(styled_free), sizeof(Styled),
                                   nullptr, A_GIMME, 0);
            jbox_initclass(c, 0);
            class_addattr(c, attr_offset_new("size", gensym("long"), 0, nullptr, nullptr, offsetof(Styled, size)));
            class_addattr(c, attr_offset_new("count", gensym("long"), 0, nullptr, nullptr, offsetof(Styled, count)));
            t_atom seven;
            atom_setlong(&seven, 7);
            class_attr_addattr_atoms(c, "size", "defaultname", gensym("long"), 0, 1, &seven);
            defaults_register(c, class_attr_get(c, gensym("size")));
            class_register(gensym("box"), c);
            s_styled = c;
        }
        p = newPatcher();
        // Pasting from a dictionary gives the box a known id, "obj-1", which the tests hand to the
        // controller as a symbol.
        t_dictionary* d = dictionary_fromjson(R"({"patcher":{"boxes":[
            {"box":{"qorclass":"cdtest_styled","patching_rect":[10.0,10.0,40.0,20.0],"id":"obj-1"}}]}})");
        jpatcher_pastefromdictionary(p, d);
        object_free(d);
        box = jpatcher_getboxfromid(p, gensym("obj-1"));
        // The tests read canundo as proof that an edit did or did not record a step, so the
        // history has to be empty before they begin.
        while (jpatchercontroller_canundo(ctl()))
            jpatchercontroller_undo(ctl());
    }
    void TearDown() override { object_free(p); }
    t_jpatchercontroller* ctl()
    {
        return reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&p->p_ob));
    }
    t_jpatcher* p = nullptr;
    t_jbox* box = nullptr;
};

TEST_F(Defaults, SetDefaultsResetsChangedAttributesAsOneStep)
{
    ASSERT_NE(box, nullptr);
    auto* x = reinterpret_cast<Styled*>(box);
    // Written straight into the struct, so these changes add no undo step of their own.
    x->size = 30;
    x->count = 5;
    t_atom a;
    atom_setsym(&a, gensym("obj-1"));
    EXPECT_EQ(object_method_typed(ctl(), gensym("setdefaults"), 1, &a, nullptr), QOR_ERR_NONE);
    EXPECT_EQ(x->size, 7) << "back to its default";
    EXPECT_EQ(x->count, 5) << "no default: left alone";
    ASSERT_TRUE(jpatchercontroller_canundo(ctl()));
    EXPECT_STREQ(jpatchercontroller_topundoname(ctl()), "Set to Defaults");
    // One undo brings back 30 and leaves the history empty, which shows the reset was a single
    // step.
    jpatchercontroller_undo(ctl());
    EXPECT_EQ(x->size, 30);
    EXPECT_FALSE(jpatchercontroller_canundo(ctl()));

    // Now "size" equals its default while "count" still holds 5, so an attribute without a default
    // does not count as a difference.
    x->size = 7;
    jpatchercontroller_setdefaults(ctl(), 1, &a);
    EXPECT_FALSE(jpatchercontroller_canundo(ctl())) << "nothing differed: no step";
}

TEST_F(Defaults, AnUnknownPrototypeChangesNothing)
{
    t_atom a;
    atom_setsym(&a, gensym("obj-1"));
    EXPECT_EQ(jpatchercontroller_applyboxprototype(ctl(), &a, gensym("nosuch"), 0), -1);
    // The same pointer under the same id shows that the box was not replaced.
    EXPECT_EQ(jpatcher_getboxfromid(p, gensym("obj-1")), box);
    EXPECT_FALSE(jpatchercontroller_canundo(ctl()));
    // An id that no box carries gets the same -1.
    atom_setsym(&a, gensym("obj-99"));
    EXPECT_EQ(jpatchercontroller_applyboxprototype(ctl(), &a, gensym("nosuch"), 0), -1);
}

}  // namespace
