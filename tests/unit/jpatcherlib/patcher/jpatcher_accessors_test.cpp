// Accessor functions: rounding of rectangle setters through single precision,
// fixed-size getters that refuse other counts, the legacy box palette, colour
// atoms and the dictionary helpers.
#include <gtest/gtest.h>

#include "patcher_test_support.h"

using namespace ptest;

namespace {

class Accessors : public PatcherTest {};

// An object whose "patching_rect" has 3 values.
struct Odd {
    t_object ob;
    double r[3];
};

t_class* oddClass()
{
    static t_class* c = [] {
        t_class* k = class_new("ptest_odd", nullptr, nullptr, sizeof(Odd), nullptr, 0);
        class_addattr(k, attr_offset_array_new("patching_rect", gensym("float64"), 3, 0, nullptr, nullptr, 0,
                                               offsetof(Odd, r)));
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

TEST_F(Accessors, RectanglesRoundThroughSinglePrecisionSizesDoNot)
{
    t_jpatcher* p = newPatcher();
    t_jbox* b = newBox(p, "ptest_ui", {10, 10, 50, 20});
    t_rect r{0.1, 2, 30, 40};
    EXPECT_EQ(jbox_set_patching_rect(&b->b_ob, &r), 0);
    EXPECT_EQ(b->b_patching_rect.x, static_cast<double>(0.1f));
    EXPECT_NE(b->b_patching_rect.x, 0.1);
    t_size s{0.1, 20};
    EXPECT_EQ(jbox_set_patching_size(&b->b_ob, &s), 0);
    EXPECT_EQ(b->b_patching_rect.width, 0.1);
    t_rect got{};
    EXPECT_EQ(jbox_get_patching_rect(&b->b_ob, &got), 0);
    EXPECT_EQ(got.width, 0.1);
    t_pt pos{};
    EXPECT_EQ(jbox_get_patching_position(&b->b_ob, &pos), 0);
    EXPECT_EQ(pos.y, 2);
    EXPECT_EQ(jbox_get_rect_for_view(&b->b_ob, nullptr, &got), 0);
    EXPECT_EQ(got.y, 2);
    EXPECT_EQ(jbox_set_patching_rect(nullptr, &r), -1);
    object_free(p);
}

TEST_F(Accessors, GettersRefuseOtherCounts)
{
    auto* o = static_cast<Odd*>(object_alloc(oddClass()));
    t_rect r{1, 2, 3, 4};
    EXPECT_EQ(jbox_get_patching_rect(&o->ob, &r), -1);
    EXPECT_EQ(r.x, 1);
    EXPECT_EQ(r.height, 4);
    object_free(o);
}

TEST_F(Accessors, PatcherAndCordAccessors)
{
    t_jpatcher* p = newPatcher();
    t_jbox* a = newBox(p, "ptest_ui", {10, 10, 50, 20, 1, 1});
    t_jbox* b = newBox(p, "ptest_ui", {10, 100, 50, 20, 1, 1});
    t_jpatchline* l = connect(p, a, 0, b, 0);
    EXPECT_EQ(jpatcher_get_count(&p->p_ob), 2);
    EXPECT_EQ(jpatcher_get_qorclass(&p->p_ob), gensym("jpatcher"));
    EXPECT_EQ(jpatcher_get_parentpatcher(&p->p_ob), nullptr);
    EXPECT_EQ(jpatcher_get_toppatcher(&p->p_ob), &p->p_ob);
    EXPECT_EQ(jpatcher_get_currentfileversion(), 1);
    double gx = 0, gy = 0;
    EXPECT_EQ(jpatcher_get_gridsize(&p->p_ob, &gx, &gy), 0);
    EXPECT_EQ(gx, 15);
    EXPECT_EQ(jpatcher_get_default_fontsize(&p->p_ob), 12.0f);
    EXPECT_EQ(jpatchline_get_box2(&l->l_ob), &b->b_ob);
    EXPECT_EQ(jpatchline_get_nextline(&l->l_ob), nullptr);
    EXPECT_EQ(jpatchline_get_straightthresh(&l->l_ob), 6.0);
    EXPECT_EQ(jpatchline_set_hidden(&l->l_ob, 1), 0);
    EXPECT_EQ(jpatchline_get_hidden(&l->l_ob), 1);
    jpatcher_set_title(&p->p_ob, gensym("t"));
    EXPECT_EQ(object_attr_getsym(p, gensym("filename")), gensym("t")) << "the file name falls back to the title";
    object_free(p);
}

TEST_F(Accessors, LegacyPalette)
{
    t_jrgba c{};
    for (long index : {0L, 17L, 1L}) {
        set_jrgba_from_boxcolor_index(index, &c);
        EXPECT_EQ(c.red, 1) << index;
        EXPECT_EQ(c.blue, 1) << index;
    }
    set_jrgba_from_boxcolor_index(6, &c);
    EXPECT_DOUBLE_EQ(c.green, 227 / 255.0);
    EXPECT_DOUBLE_EQ(c.blue, 23 / 255.0);
    set_jrgba_from_boxcolor_index(10, &c);
    EXPECT_EQ(get_boxcolor_index_from_jrgba(&c), 9);
    t_jrgba odd{0.3, 0.3, 0.3, 1};
    EXPECT_EQ(get_boxcolor_index_from_jrgba(&odd), -1);
}

TEST_F(Accessors, ColourAtomsAndDictionaryHelpers)
{
    t_atom av[3];
    atom_setfloat(av, 0.1);
    atom_setfloat(av + 1, 0.2);
    atom_setfloat(av + 2, 0.3);
    t_jrgba c{};
    atomstojrgba(3, av, &c);
    EXPECT_EQ(c.alpha, 1);
    atomstojrgba(0, nullptr, &c);
    EXPECT_EQ(c.red, 0);
    EXPECT_EQ(c.alpha, 1);
    EXPECT_EQ(jrgba_attr_set(&c, 3, av), -1);

    t_dictionary* d = dictionary_new();
    dictionary_appendtrect(d, gensym("r"), t_rect{1, 2, 3, 4});
    dictionary_appendtpt(d, gensym("p"), t_pt{5, 6});
    t_atom three[3];
    for (int i = 0; i < 3; ++i)
        atom_setlong(three + i, i);
    dictionary_appendatoms(d, gensym("short"), 3, three);
    t_rect r{9, 9, 9, 9};
    EXPECT_EQ(dictionary_gettrect(d, gensym("r"), &r), 0);
    EXPECT_EQ(r.height, 4);
    r = t_rect{9, 9, 9, 9};
    EXPECT_NE(dictionary_gettrect(d, gensym("short"), &r), 0);
    EXPECT_EQ(r.x, 9) << "fewer than 4 values are refused";
    t_pt pt{};
    EXPECT_EQ(dictionary_gettpt(d, gensym("p"), &pt), 0);
    EXPECT_EQ(pt.y, 6);
    t_jrgba def{0.5, 0.5, 0.5, 0.5};
    EXPECT_NE(dictionary_getdefjrgba(d, gensym("nothere"), &c, &def), 0);
    EXPECT_EQ(c.alpha, 0.5);
    object_free(d);
}

}  // namespace
