// Hover text of inlets and outlets: the object's own "assist" words after
// the description and name, and the default texts.
#include <gtest/gtest.h>

#include <cstring>

#include "jpatcherlib/patcher/jassist.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

class Assist : public PatcherTest {};

struct Talker {
    t_jbox b;
};

void talker_assist(t_object*, t_jbox*, long kind, long n, char* s)
{
    snprintf(s, 64, "%s %ld", kind == ASSIST_INLET ? "in" : "out", n);
}

void talker_inletinfo(t_object*, t_jbox*, long n, char* info)
{
    info[0] = n ? 1 : 0;
}

TEST_F(Assist, DefaultTexts)
{
    t_jpatcher* p = newPatcher();
    t_jbox* b = newBox(p, "ptest_hold", {0, 0, 80, 20, 3, 2});
    char text[ASSIST_STRING_MAXSIZE];
    char info[4] = {'x', 0, 0, 0};
    assist_getstring(b, ASSIST_INLET, 1, text, info);
    EXPECT_STREQ(text, "ptest_inner inlet 2 ");
    EXPECT_EQ(info[0], 0);
    assist_getstring(b, ASSIST_OUTLET, 1, text, info);
    EXPECT_STREQ(text, "ptest_inner outlet 2 ");
    assist_getstring(b, ASSIST_INLET, 0, text, info);
    EXPECT_STREQ(text, "ptest_inner inlet 1 (int)");
    object_attr_setsym(b, gensym("varname"), gensym("foo"));
    assist_getstring(b, ASSIST_INLET, 1, text, info);
    EXPECT_STREQ(text, "ptest_inner (foo) inlet 2 ");
    object_free(p);
}

TEST_F(Assist, ObjectWordsFollowTheDescriptionAndName)
{
    static t_class* c = [] {
        t_class* k = class_new("ptest_talker", as_method(ui_new), as_method(ui_free), sizeof(UiBox), nullptr, A_GIMME, 0);
        jbox_initclass(k, BOXFLAG_DRAWFIRSTIN);
        class_addmethod(k, as_method(talker_assist), "assist", A_CANT, 0);
        class_addmethod(k, as_method(talker_inletinfo), "inletinfo", A_CANT, 0);
        class_register(gensym("box"), k);
        return k;
    }();
    ASSERT_TRUE(c);
    // ui_new allocates from uiClass(): make this class's box by hand through the same steps
    t_jpatcher* p = newPatcher();
    auto* x = static_cast<UiBox*>(object_alloc(c));
    t_atom av;
    atom_setobj(&av, p);
    ASSERT_EQ(jbox_new(&x->b, BOXFLAG_DRAWFIRSTIN, 1, &av), 0);
    x->b.b_object = &x->b.b_ob;
    inlet_new(x, nullptr);
    jbox_ready(&x->b);
    char text[ASSIST_STRING_MAXSIZE];
    char info[4] = {0};
    assist_getstring(&x->b, ASSIST_INLET, 1, text, info);
    EXPECT_STREQ(text, "ptest_talker: in 1");
    EXPECT_EQ(info[0], 1) << "the object marks the inlet";
    object_attr_setsym(x, gensym("varname"), gensym("t"));
    assist_getstring(&x->b, ASSIST_OUTLET, 0, text, info);
    EXPECT_STREQ(text, "ptest_talker (t): out 0");
    object_free(p);
}

}  // namespace
