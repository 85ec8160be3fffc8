// Placeholders: the help a placeholder opens is that of the class the patch
// asked for, and a placeholder object box is filled with the placeholder
// colour that all patchers share.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console_capture.h"
#include "core/files/nametab_internal.h"
#include "jpatcherlib/patcher/jbogus.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// Checks what a box reveals when its class cannot be found: the name used for help, the class it
// was meant to be and its fill colour, and also the description that ordinary boxes and
// subpatchers give. Boxes are made from JSON in the fixture's patcher p, with the console
// captured, and are then questioned directly or through the object they hold. The placeholder
// colour and the registered names and classes outlive a single test, so the colour is put back and
// the test class is registered once.
class Placeholder : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        p = newPatcher();
    }
    void TearDown() override { object_free(p); }
    t_jbox* make(const char* json)
    {
        // Lives until the function returns, so messages are captured while the box is made and not
        // during the rest of the test.
        qortest::ConsoleCapture quiet;   // "no such object" is expected
        return ptest::boxFromJson(p, json);
    }
    std::string helpname(t_object* o)
    {
        char buf[256];
        // Filled with 'x' so that a method that writes nothing cannot pass for one that wrote an
        // empty name. The last byte is set to 0 after the call, so building the string stops
        // inside the buffer.
        std::memset(buf, 'x', sizeof buf);
        object_method(o, gensym("helpname"), buf);
        buf[255] = 0;
        return buf;
    }
    t_jpatcher* p = nullptr;
};

TEST_F(Placeholder, HelpIsThatOfTheClassThePatchAskedFor)
{
    // Gives the name a file and a third name but no class, so the box still becomes a placeholder.
    // Its help is then the third name, bogustest_family, not the text typed in the box.
    nametab_add(gensym("bogustest_multi"), gensym("bogustest_file"), gensym("bogustest_family"));
    struct Case {
        const char* json;
        const char* help;
    };
    // The first case also shows that arguments are dropped: "bogustest_missing 1 2" asks for help
    // on bogustest_missing.
    for (Case c : {Case{R"({"box":{"qorclass":"newobj","text":"bogustest_missing 1 2","patching_rect":[10,10,80,20]}})",
                        "bogustest_missing"},
                   Case{R"({"box":{"qorclass":"newobj","text":"bogustest_multi","patching_rect":[10,40,80,20]}})",
                        "bogustest_family"},
                   Case{R"({"box":{"qorclass":"bogustest_uiclass","patching_rect":[10,70,80,20]}})",
                        "bogustest_uiclass"}}) {
        t_jbox* b = make(c.json);
        ASSERT_TRUE(b && b->b_bogus) << c.json;
        EXPECT_EQ(helpname(b->b_object), c.help) << c.json;
    }
    // an object placeholder outside any box
    t_object* loose = jbogus_new();
    ASSERT_TRUE(loose);
    // With no box around it there is no asked-for class to report, so it answers with jbogus.
    EXPECT_EQ(helpname(loose), "jbogus");
    object_free(loose);
    t_jbox* ui = make(R"({"box":{"qorclass":"bogustest_uiclass2","patching_rect":[10,100,80,20]}})");
    ASSERT_TRUE(ui);
    // An interface placeholder remembers the class named in "qorclass". A placeholder inside an
    // object box gives null instead, since there the missing name is in the box text.
    EXPECT_EQ(juibogus_getrealclass(ui), gensym("bogustest_uiclass2"));
    EXPECT_EQ(juibogus_getrealclass(reinterpret_cast<t_jbox*>(make(
                  R"({"box":{"qorclass":"newobj","text":"bogustest_missing","patching_rect":[10,130,80,20]}})"))),
              nullptr)
        << "an object box is not an interface placeholder";
}

// The placeholder colour is one for all patchers: an object placeholder is
// filled with it, and a changed colour shows in every placeholder.
TEST_F(Placeholder, ObjectPlaceholdersAreFilledWithTheSharedColour)
{
    t_jbox* b = make(R"({"box":{"qorclass":"newobj","text":"bogustest_missing","patching_rect":[10,10,80,20]}})");
    ASSERT_TRUE(b && b->b_bogus);
    t_jrgba c {};
    // Read once from the box and once from the draw parameters below; the two must agree because
    // the fill is taken from the shared colour.
    jbox_get_boguscolor(b, &c);
    EXPECT_DOUBLE_EQ(c.red, 0.73);
    EXPECT_DOUBLE_EQ(c.green, 0.62);
    EXPECT_DOUBLE_EQ(c.blue, 0.52);
    EXPECT_DOUBLE_EQ(c.alpha, 0.35);
    t_jboxdrawparams params {};
    ASSERT_EQ(jbox_getdrawparams(b, nullptr, &params), 0);
    EXPECT_DOUBLE_EQ(params.d_boxfillcolor.red, 0.73);
    EXPECT_DOUBLE_EQ(params.d_boxfillcolor.alpha, 0.35);

    // Kept so the end of the test can restore it: the colour belongs to no single patcher, and a
    // changed one would carry over into later tests.
    const t_jrgba saved = c;
    // set through any patcher's "boguscolor", read back everywhere
    t_atom four[4];
    atom_setfloat(four, 0.1);
    atom_setfloat(four + 1, 0.2);
    atom_setfloat(four + 2, 0.3);
    atom_setfloat(four + 3, 0.4);
    ASSERT_EQ(object_attr_setvalueof(p, gensym("boguscolor"), 4, four), 0);
    EXPECT_NE(object_attr_setvalueof(p, gensym("boguscolor"), 2, four), 0) << "too few values";
    // Created after the change and never given a colour itself, so reading 0.3 here shows that the
    // value does not live in p.
    t_jpatcher* second = newPatcher();
    t_jrgba seen {};
    jpatcher_get_boguscolor(second, &seen);
    EXPECT_DOUBLE_EQ(seen.blue, 0.3) << "every patcher shares it";
    long ac = 0;
    t_atom* av = nullptr;
    // A zero count and a null pointer leave the allocation to the getter, so the caller has to
    // free the atoms with sysmem_freeptr.
    ASSERT_EQ(object_attr_getvalueof(second, gensym("boguscolor"), &ac, &av), 0);
    ASSERT_EQ(ac, 4);
    EXPECT_DOUBLE_EQ(atom_getfloat(av + 3), 0.4);
    sysmem_freeptr(av);
    // b was made before the colour changed. Asking again must give the new green, 0.2, so a
    // placeholder may not keep the colour it was created with.
    ASSERT_EQ(jbox_getdrawparams(b, nullptr, &params), 0);
    EXPECT_DOUBLE_EQ(params.d_boxfillcolor.green, 0.2);
    jpatcher_set_boguscolor(&saved);
    object_free(second);
}

// Looks the class up by its own name, so an object made through the alias desctest_b is still of
// class desctest_a.
void* desc_new(t_symbol*, long, t_atom*)
{
    return object_alloc(class_findbyname(gensym("box"), gensym("desctest_a")));
}

// What a box is called in help and hover texts (read-only attribute
// "description"): its object's class, the object name the box used when the
// class's file defines several, "patcher - " and the name for a held
// patcher, and the asked-for class for a placeholder.
TEST_F(Placeholder, DescriptionNamesWhatTheBoxStandsFor)
{
    // Classes and aliases stay registered for the life of the process, so a repeated run has to
    // skip this block.
    if (!class_findbyname(gensym("box"), gensym("desctest_a"))) {
        t_class* c = class_new("desctest_a", as_method(desc_new), nullptr, sizeof(t_object), nullptr, A_GIMME, 0);
        // The class and both table entries share one file name, which makes it a file that defines
        // several objects. That is why "desctest_b 5" is described as desctest_b although the
        // object's class is desctest_a.
        c->c_filename = gensym("desctest_file");
        class_register(gensym("box"), c);
        class_alias(c, gensym("desctest_b"));
        nametab_add(gensym("desctest_a"), gensym("desctest_file"), gensym("desctest_a"));
        nametab_add(gensym("desctest_b"), gensym("desctest_file"), gensym("desctest_a"));
    }
    struct Case {
        const char* json;
        const char* description;
    };
    for (Case c : {Case{R"({"box":{"qorclass":"newobj","text":"desctest_b 5","patching_rect":[10,10,80,20]}})",
                        "desctest_b"},
                   Case{R"({"box":{"qorclass":"newobj","text":"desctest_a","patching_rect":[10,40,80,20]}})",
                        "desctest_a"},
                   Case{R"({"box":{"qorclass":"newobj","text":"bogustest_missing 1 2","patching_rect":[10,70,80,20]}})",
                        "bogustest_missing"},
                   Case{R"({"box":{"qorclass":"ptest_ui","patching_rect":[10,100,80,20]}})", "ptest_ui"}}) {
        t_jbox* b = make(c.json);
        ASSERT_TRUE(b) << c.json;
        // The same answer is required from the function and from the attribute, and comparing
        // symbols by pointer is enough because gensym returns one symbol per text.
        EXPECT_EQ(jbox_getdescription(b), gensym(c.description)) << c.json;
        EXPECT_EQ(object_attr_getsym(b, gensym("description")), gensym(c.description)) << c.json;
    }
    t_jbox* sub = make(R"({"box":{"qorclass":"newobj","text":"p mixer","patching_rect":[10,130,80,20]}})");
    ASSERT_TRUE(sub && jpatcher_is_patcher(sub->b_object));
    const std::string d = jbox_getdescription(sub)->s_name;
    EXPECT_EQ(d.rfind("patcher - ", 0), 0u) << d;
    // Compared with the name the patcher itself reports, so the test does not depend on how that
    // name is derived from "p mixer".
    EXPECT_EQ(d, std::string("patcher - ") + jpatcher_get_name(sub->b_object)->s_name);
    t_atom any;
    atom_setsym(&any, gensym("x"));
    EXPECT_NE(object_attr_setvalueof(sub, gensym("description"), 1, &any), 0) << "read-only";
}

}  // namespace
