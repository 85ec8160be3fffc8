// Patcher attributes and messages: the clamps and refusals of the setters,
// unique global patcher names, the grid, background colour messages, font
// scaling and the edit flags of a patcher tree.
#include <gtest/gtest.h>

#include <string>

#include "fresh_process.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "jpatcherlib/patcher/jpatcher_messages.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// Frees p and the patchers in more after each test. A patcher put into more must therefore not be
// freed by the test as well.
class PatcherAttrs : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        p = newPatcher();
    }
    void TearDown() override
    {
        object_free(p);
        for (t_jpatcher* q : more)
            object_free(q);
    }

    // Builds a patcher from JSON by passing the dictionary to the class's constructor, as loading
    // a document does. The dictionary is freed here and the result belongs to more. EXPECT is used
    // because ASSERT cannot return from a function that gives a value.
    t_jpatcher* load(const std::string& json)
    {
        t_dictionary* d = dictionary_fromjson(json.c_str());
        EXPECT_TRUE(d);
        t_atom a;
        atom_setobj(&a, d);
        auto* q = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
        object_free(d);
        if (q)
            more.push_back(q);
        return q;
    }

    t_jpatcher* p = nullptr;
    std::vector<t_jpatcher*> more;
};

// Out-of-range values are treated differently by attribute: boxanimatetime goes to the nearer
// limit (20000 to 10000, -5 to 0), statusbarvisible falls back to 0 (5 to 0, not 2), and
// toolbarvisible turns other non-zero values into 1. locked still reads 1 after 0 is written.
TEST_F(PatcherAttrs, SettersClampAndRefuse)
{
    struct Case {
        const char* attr;
        t_atom_long value;
        t_atom_long stored;
    };
    const Case cases[] = {
        {"statusbarvisible", 5, 0}, {"statusbarvisible", 2, 2}, {"statusbarvisible", 1, 1},
        {"toolbarvisible", 7, 1},   {"toolbarvisible", 0, 0},   {"boxanimatetime", 20000, 10000},
        {"boxanimatetime", -5, 0},  {"boxanimatetime", 300, 300}, {"enablehscroll", 9, 1},
        {"enablevscroll", 0, 0},    {"locked", 0, 1},            {"openinpresentation", 1, 1},
    };
    // The cases run in order on the same patcher, so each starts from what the one before it left.
    for (const Case& c : cases) {
        object_attr_setlong(p, gensym(c.attr), c.value);
        EXPECT_EQ(object_attr_getlong(p, gensym(c.attr)), c.stored) << c.attr << " " << c.value;
    }
}

// Writing 0 to the attribute is an error even when it is already 0, and changes nothing. The way
// back is the "allowedit" message, and only with the symbol "please": with "pretty" the flag stays
// 1.
TEST_F(PatcherAttrs, NoeditOnlyComesOffWithPlease)
{
    EXPECT_NE(object_attr_setlong(p, gensym("noedit"), 0), QOR_ERR_NONE);
    EXPECT_EQ(object_attr_getlong(p, gensym("noedit")), 0);
    EXPECT_EQ(object_attr_setlong(p, gensym("noedit"), 1), QOR_ERR_NONE);
    EXPECT_EQ(object_attr_getlong(p, gensym("noedit")), 1);
    EXPECT_NE(object_attr_setlong(p, gensym("noedit"), 0), QOR_ERR_NONE);
    EXPECT_EQ(object_attr_getlong(p, gensym("noedit")), 1);
    object_method(p, gensym("allowedit"), gensym("pretty"));
    EXPECT_EQ(object_attr_getlong(p, gensym("noedit")), 1);
    object_method(p, gensym("allowedit"), gensym("please"));
    EXPECT_EQ(object_attr_getlong(p, gensym("noedit")), 0);
}

// The messages go to the outer patcher q, but the flags are read from the patcher inside its box,
// which shows that they travel down the tree.
TEST_F(PatcherAttrs, NoeditReachesSubpatchers)
{
    t_jpatcher* q = load(R"({"patcher":{"boxes":[{"box":{"qorclass":"newobj","text":"p inner",
        "patching_rect":[1.0,1.0,40.0,20.0],"patcher":{"boxes":[]}}}]}})");
    ASSERT_TRUE(q);
    auto* b = static_cast<t_jbox*>(linklist_getindex(q->p_boxes, 0));
    t_object* sub = jbox_getobject(b);
    // Checked before the casts below, which would read the wrong fields if the box held something
    // other than a patcher.
    ASSERT_TRUE(sub && jpatcher_is_patcher(sub));
    object_method(q, gensym("noedit"));
    EXPECT_EQ(reinterpret_cast<t_jpatcher*>(sub)->p_noedit, 1);
    object_method(q, gensym("allowedit"), gensym("please"));
    EXPECT_EQ(reinterpret_cast<t_jpatcher*>(sub)->p_noedit, 0);
    // setclass and clearclass travel down in the same way, but switch p_abstraction instead of the
    // edit flag.
    object_method(q, gensym("setclass"));
    EXPECT_EQ(reinterpret_cast<t_jpatcher*>(sub)->p_abstraction, 1);
    object_method(q, gensym("clearclass"));
    EXPECT_EQ(reinterpret_cast<t_jpatcher*>(sub)->p_abstraction, 0);
}

// A name that is taken gets the next free number in brackets: p holds "gname", q asks for the same
// and becomes "gname[1]", and r, loaded later, becomes "gname[2]".
TEST_F(PatcherAttrs, GlobalNamesAreUnique)
{
    t_jpatcher* q = newPatcher();
    more.push_back(q);
    object_attr_setsym(p, gensym("globalpatchername"), gensym("gname"));
    object_attr_setsym(q, gensym("globalpatchername"), gensym("gname"));
    EXPECT_EQ(p->p_globalpatchername, gensym("gname"));
    EXPECT_EQ(q->p_globalpatchername, gensym("gname[1]"));
    // setting its own name again keeps it
    object_attr_setsym(p, gensym("globalpatchername"), gensym("gname"));
    EXPECT_EQ(p->p_globalpatchername, gensym("gname"));
    // a loaded document goes through the same rule
    t_jpatcher* r = load(R"({"patcher":{"globalpatchername":"gname"}})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->p_globalpatchername, gensym("gname[2]"));
    // a freed patcher gives its name back
    object_free(p);
    // p needs a new patcher because TearDown frees it. q and r still hold the numbered names, so
    // the plain one is free again.
    p = newPatcher();
    object_attr_setsym(p, gensym("globalpatchername"), gensym("gname"));
    EXPECT_EQ(p->p_globalpatchername, gensym("gname"));
    // an empty name leaves the patcher without one
    object_attr_setsym(q, gensym("globalpatchername"), gensym(""));
    EXPECT_EQ(q->p_globalpatchername, gensym(""));
}

// At quit the table of global names is freed and unregistered; names set
// afterwards, and patchers freed afterwards with their names, touch no table.
TEST_F(PatcherAttrs, TheQuitTaskFreesTheGlobalNames)
{
    // The quit task cannot be undone: no table is made again afterwards. In a shared process,
    // later tests would have to do without unique names.
    QORTEST_IN_FRESH_PROCESS();
    t_symbol* table = gensym("__pattr_marker_tab");
    t_jpatcher* q = newPatcher();
    object_attr_setsym(p, gensym("globalpatchername"), gensym("quitname"));
    object_attr_setsym(q, gensym("globalpatchername"), gensym("quitname"));
    EXPECT_EQ(q->p_globalpatchername, gensym("quitname[1]"));
    // The table has to be there before the quit task runs, or finding none afterwards would prove
    // nothing.
    EXPECT_NE(object_findregistered(gensym("nobox"), table), nullptr);
    jpatcher_quittask();
    EXPECT_EQ(object_findregistered(gensym("nobox"), table), nullptr);
    jpatcher_quittask();   // a second call finds nothing to free
    // q was not put into more, so this is its only free.
    object_free(q);        // gives its name back to no table
    object_attr_setsym(p, gensym("globalpatchername"), gensym("later"));
    EXPECT_EQ(p->p_globalpatchername, gensym("later"));
    EXPECT_EQ(object_findregistered(gensym("nobox"), table), nullptr) << "no table is made again after quit";
}

// The older locking calls leave the patcher as it was.
TEST_F(PatcherAttrs, OlderLockingCallsChangeNothing)
{
    // The call below asks for the opposite of this value, so a call that did work would show.
    const t_atom_long before = object_attr_getlong(p, gensym("locked"));
    jpatcher_setlocked(p, before ? 0 : 1);
    jpatcher_updatelocked(p);
    EXPECT_EQ(object_attr_getlong(p, gensym("locked")), before);
}

// Two values set one axis each, a single value sets both. 20 and 0.5 give 20 and the unchanged 15,
// and then a lone 8 gives 8 and 8.
TEST_F(PatcherAttrs, GridSizeAndColours)
{
    t_atom two[2];
    atom_setfloat(two, 20);
    atom_setfloat(two + 1, 0.5);   // too small: that axis stays
    object_attr_setvalueof(p, gensym("gridsize"), 2, two);
    EXPECT_EQ(p->p_gridsize[0], 20.0);
    EXPECT_EQ(p->p_gridsize[1], 15.0);
    t_atom one;
    atom_setfloat(&one, 8);
    object_attr_setvalueof(p, gensym("gridsize"), 1, &one);
    EXPECT_EQ(p->p_gridsize[0], 8.0);
    EXPECT_EQ(p->p_gridsize[1], 8.0);

    t_atom rgb[3];
    // Components run from 0 to 255 and are stored from 0 to 1: 255 becomes 1.0 and 51 becomes 51 /
    // 255 = 0.2. No alpha is sent, and it reads 1.
    atom_setlong(rgb, 255);
    atom_setlong(rgb + 1, 0);
    atom_setlong(rgb + 2, 51);
    object_method_typed(p, gensym("brgb"), 3, rgb, nullptr);
    EXPECT_EQ(p->p_bgcolor.red, 1.0);
    EXPECT_DOUBLE_EQ(p->p_bgcolor.blue, 0.2);
    EXPECT_EQ(p->p_bgcolor.alpha, 1.0);
    t_atom half;
    atom_setfloat(&half, 0.5);
    // A single value for bgcolor changes red; green stays 0 and alpha stays 1, as the brgb message
    // left them.
    object_attr_setvalueof(p, gensym("bgcolor"), 1, &half);
    EXPECT_EQ(p->p_bgcolor.red, 0.5);
    EXPECT_EQ(p->p_bgcolor.green, 0.0);
    EXPECT_EQ(p->p_bgcolor.alpha, 1.0);
}

TEST_F(PatcherAttrs, NameAndFontScaling)
{
    t_atom av[2];
    atom_setsym(av, gensym("my"));
    atom_setsym(av + 1, gensym("patch"));
    // The two atoms are joined with a space into one name.
    object_method_typed(p, gensym("patcher"), 2, av, nullptr);
    EXPECT_EQ(p->p_name, gensym("my patch"));

    // a box font size in the oldest format is in points: 9 points are 12 pixels
    t_jpatcher* old = load(R"({"patcher":{"boxes":[{"box":{"qorclass":"newobj","text":"p x",
        "patching_rect":[1.0,1.0,40.0,20.0],"fontsize":9.0,"patcher":{"boxes":[]}}}]}})");
    ASSERT_TRUE(old);
    EXPECT_NEAR(static_cast<t_jbox*>(linklist_getindex(old->p_boxes, 0))->b_fontsize, 12.0, 1e-9);

    // With a fileversion of 1 the size is taken as it stands, so 10 stays 10. The document above
    // has no fileversion, and its 9 is scaled by 96 / 72.
    t_jpatcher* q = load(R"({"patcher":{"fileversion":1,"boxes":[{"box":{"qorclass":"newobj","text":"p x",
        "patching_rect":[1.0,1.0,40.0,20.0],"fontsize":10.0,"patcher":{"boxes":[]}}}]}})");
    ASSERT_TRUE(q);
    auto* b = static_cast<t_jbox*>(linklist_getindex(q->p_boxes, 0));
    EXPECT_EQ(b->b_fontsize, 10.0);
    // The factor applies to the original size, not to the current one: 2 gives 20, and 1 then
    // brings back 10, where a factor on the current size would leave 20. 50 is cut to 10, which
    // gives 100.
    object_method_float(q, gensym("scalefonts"), 2.0f, nullptr);
    EXPECT_EQ(b->b_fontsize, 20.0);
    object_method_float(q, gensym("scalefonts"), 1.0f, nullptr);
    EXPECT_EQ(b->b_fontsize, 10.0);
    object_method_float(q, gensym("scalefonts"), 50.0f, nullptr);   // at most 10
    EXPECT_EQ(b->b_fontsize, 100.0);
}

TEST_F(PatcherAttrs, TitlePresentationAndToolbar)
{
    t_atom av[3];
    atom_setsym(av, gensym("a"));
    atom_setlong(av + 1, 2);
    atom_setsym(av + 2, gensym("c"));
    // Symbols and numbers are joined with spaces into one title.
    object_attr_setvalueof(p, gensym("title"), 3, av);
    EXPECT_EQ(p->p_title, gensym("a 2 c"));

    object_attr_setlong(p, gensym("presentation"), 1);
    // With no view on the patcher, 1 is stored as 255, and the getter gives 255 too. The cast
    // keeps the comparison right if the field is a signed char, which would read as -1.
    EXPECT_EQ(static_cast<unsigned char>(p->p_presentation), 255);
    EXPECT_EQ(object_attr_getlong(p, gensym("presentation")), 255);
    View* v = newView(p);
    // The same call with a view present sets the view's own flag to 1, and the getter now answers
    // 1.
    object_attr_setlong(p, gensym("presentation"), 1);
    EXPECT_EQ(v->presentation, 1);
    EXPECT_EQ(object_attr_getlong(p, gensym("presentation")), 1);
    // Taken off the patcher before it is freed, so that p keeps no pointer to a freed view.
    jpatcher_removeview(p, &v->ob);
    object_free(v);

    EXPECT_EQ(p->p_statusbarvisible, 2);
    object_attr_setsym(p, gensym("toolbarid"), gensym("mine"));
    EXPECT_EQ(p->p_toolbarid, gensym("mine"));
    EXPECT_EQ(p->p_statusbarvisible, 2);
    // Emptying the toolbar id also sets statusbarvisible to 0, while giving an id leaves it at 2.
    object_attr_setsym(p, gensym("toolbarid"), gensym(""));
    EXPECT_EQ(p->p_statusbarvisible, 0);
}

// Values from a document are limited just as those set by hand: 7 becomes 0, 99999 becomes 10000
// and 3 becomes 1.
TEST_F(PatcherAttrs, LoadedValuesPassTheSetters)
{
    t_jpatcher* q = load(R"({"patcher":{"statusbarvisible":7,"boxanimatetime":99999,"toolbarvisible":3}})");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->p_statusbarvisible, 0);
    EXPECT_EQ(q->p_boxanimatetime, 10000);
    EXPECT_EQ(q->p_toolbarvisible, 1);
}

}  // namespace
