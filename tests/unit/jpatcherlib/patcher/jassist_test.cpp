// Hover text of inlets and outlets: the object's own "assist" words after
// the description and name, and the default texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "jpatcherlib/patcher/jassist.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// Checks the hover text that assist_getstring builds for one port of a box, and the port box
// comments that jpatcher_assist looks up for a subpatcher. The text opens with the box's
// description, adds its varname in parentheses if it has one, and ends with the object's own
// "assist" words or a default naming the port. The talker functions serve as methods of a class
// registered by one of the tests, so its boxes supply their own words.
class Assist : public PatcherTest {};

struct Talker {
    t_jbox b;
};

// Prints the port number exactly as received, which lets the test see that objects are given
// numbers counted from 0.
void talker_assist(t_object*, t_jbox*, long kind, long n, char* s)
{
    snprintf(s, 64, "%s %ld", kind == ASSIST_INLET ? "in" : "out", n);
}

// Answers through the first byte of info: 0 for the first inlet, 1 for the others.
void talker_inletinfo(t_object*, t_jbox*, long n, char* info)
{
    info[0] = n ? 1 : 0;
}

TEST_F(Assist, DefaultTexts)
{
    t_jpatcher* p = newPatcher();
    t_jbox* b = newBox(p, "ptest_hold", {0, 0, 80, 20, 3, 2});
    char text[ASSIST_STRING_MAXSIZE];
    // Starts as 'x' so that the 0 expected after the call proves the byte was written.
    char info[4] = {'x', 0, 0, 0};
    assist_getstring(b, ASSIST_INLET, 1, text, info);
    // Port 1 is shown as "inlet 2" because default texts count from 1. The text ends in a space
    // here, while inlet 0 has "(int)" in that place.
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
    // A static initialiser runs once per process, so repeating the test does not register the
    // class again.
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
    // The box is built in stages: jbox_new receives the patcher through the atom, b_object is
    // pointed at the box itself because it holds no other object, the inlet is added, and
    // jbox_ready comes last.
    ASSERT_EQ(jbox_new(&x->b, BOXFLAG_DRAWFIRSTIN, 1, &av), 0);
    x->b.b_object = &x->b.b_ob;
    inlet_new(x, nullptr);
    jbox_ready(&x->b);
    char text[ASSIST_STRING_MAXSIZE];
    char info[4] = {0};
    assist_getstring(&x->b, ASSIST_INLET, 1, text, info);
    // The object's words follow a colon and keep the number 1, where the default text would have
    // said 2.
    EXPECT_STREQ(text, "ptest_talker: in 1");
    EXPECT_EQ(info[0], 1) << "the object marks the inlet";
    object_attr_setsym(x, gensym("varname"), gensym("t"));
    assist_getstring(&x->b, ASSIST_OUTLET, 0, text, info);
    EXPECT_STREQ(text, "ptest_talker (t): out 0");
    object_free(p);
}

// A subpatcher box's inlets and outlets are explained by the comments of the
// inlet and outlet boxes inside, in their left-to-right order.
TEST_F(Assist, ASubpatchersPortsShowTheirPortBoxesComments)
{
    t_jpatcher* p = newPatcher();
    auto* pbox = reinterpret_cast<t_jbox*>(newobject_fromboxtext(&p->p_ob, "p inner"));
    ASSERT_TRUE(pbox && jpatcher_is_patcher(pbox->b_object));
    t_object* sub = pbox->b_object;
    auto port = [&](const char* cls, int x, const char* comment) {
        t_object* o = newobject_sprintf(sub, "@qorclass %s @patching_rect %d 10 25 25", cls, x);
        // Without a comment the attribute is left unset, which gives the case that falls back to
        // the default text.
        if (o && comment)
            object_attr_setsym(o, gensym("comment"), gensym(comment));
        return o;
    };
    // Made out of order on purpose: by x, inlet 0 is at 20, inlet 1 at 100 (no comment) and inlet
    // 2 at 200.
    port("inlet", 200, "right: gain");
    port("inlet", 20, "left: signal");
    port("inlet", 100, nullptr);
    port("outlet", 50, "mixed");
    ASSERT_EQ(jbox_numinlets(pbox), 3);

    struct Case {
        long kind, n;
        const char* text;
    };
    const Case cases[] = {
        {ASSIST_INLET, 0, "left: signal"}, {ASSIST_INLET, 1, "inlet 2"}, {ASSIST_INLET, 2, "right: gain"},
        {ASSIST_OUTLET, 0, "mixed"},
    };
    for (const Case& c : cases) {
        char own[ASSIST_STRING_MAXSIZE];
        // jpatcher_assist gives just the port's own words, while assist_getstring below has to
        // contain them after the description.
        jpatcher_assist(reinterpret_cast<t_jpatcher*>(sub), pbox, c.kind, c.n, own);
        EXPECT_STREQ(own, c.text) << c.kind << " " << c.n;
        // the hover text of the box: the description first
        char text[ASSIST_STRING_MAXSIZE];
        assist_getstring(pbox, c.kind, c.n, text, nullptr);
        const std::string shown = text;
        EXPECT_NE(shown.find(c.text), std::string::npos) << shown;
        // rfind with start position 0 can match at the beginning alone, so this tests for a
        // prefix.
        EXPECT_EQ(shown.rfind("patcher", 0), 0u) << shown;
    }
    // ports it does not have, and other kinds
    char own[ASSIST_STRING_MAXSIZE] = "stale";
    for (long n : {3L, -1L}) {
        jpatcher_assist(reinterpret_cast<t_jpatcher*>(sub), pbox, ASSIST_INLET, n, own);
        EXPECT_STREQ(own, "");
    }
    // Refilled because the calls above left the buffer empty; an unknown kind must empty it again.
    std::strcpy(own, "stale");
    jpatcher_assist(reinterpret_cast<t_jpatcher*>(sub), pbox, 7, 0, own);
    EXPECT_STREQ(own, "");
    // There is nothing to compare here: a null buffer has to be tolerated, and returning is the
    // result.
    jpatcher_assist(reinterpret_cast<t_jpatcher*>(sub), pbox, ASSIST_INLET, 0, nullptr);

    // a comment longer than the buffer is cut, terminated
    const std::string longer(ASSIST_STRING_MAXSIZE + 40, 'c');
    port("outlet", 300, longer.c_str());
    // x 300 lies right of the outlet at 50, so the long comment belongs to outlet 1. One byte of
    // the buffer goes to the terminator, hence the length of ASSIST_STRING_MAXSIZE - 1.
    jpatcher_assist(reinterpret_cast<t_jpatcher*>(sub), pbox, ASSIST_OUTLET, 1, own);
    EXPECT_EQ(std::strlen(own), size_t(ASSIST_STRING_MAXSIZE - 1));
    object_free(p);
}

}  // namespace
