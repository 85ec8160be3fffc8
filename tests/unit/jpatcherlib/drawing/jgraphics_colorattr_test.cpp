// Colour attributes: the colour setter stores four doubles at the attribute's
// offset, the older integer rgb setter forwards to the aliased colour attribute,
// reading three values gives alpha 1; and a box's font from its attributes.
#include <gtest/gtest.h>

#include <cstddef>

#include "jgraphics_support.h"
#include "qor/qor.h"
#include "qor/qor_jgraphics.h"

namespace {

// The attributes registered in paintedClass reach these fields by byte offset, so each field's
// type and count must match its registration: four doubles for color, three for three, three longs
// for rgb. The object header comes first because the tests cast t_painted* straight to t_object*.
struct t_painted {
    t_object ob;
    t_jrgba color;
    double three[3];
    long rgb[3];
    t_symbol* fontname;
    double fontsize;
    t_uint8 fontface;
};

t_class* paintedClass()
{
    // The class is built and registered on the first call only; each test after that gets the same
    // pointer, so registration happens once per process.
    static t_class* c = nullptr;
    if (c)
        return c;
    c = class_new("jgraphics_painted", nullptr, nullptr, sizeof(t_painted), nullptr, 0);
    class_addattr(c, attr_offset_array_new("color", gensym("float64"), 4, 0, nullptr, reinterpret_cast<method>(reinterpret_cast<void*>(jgraphics_attr_setrgba)), 0,
                                           offsetof(t_painted, color)));
    // This attribute has no custom setter. It exists so that a colour can be read from storage
    // holding three values and no alpha.
    class_addattr(c, attr_offset_array_new("three", gensym("float64"), 3, 0, nullptr, nullptr, 0,
                                           offsetof(t_painted, three)));
    class_addattr(c, attr_offset_array_new("rgb", gensym("long"), 3, 0, nullptr, reinterpret_cast<method>(reinterpret_cast<void*>(jgraphics_attr_setrgb_alias)),
                                           0, offsetof(t_painted, rgb)));
    // The alias atom holds the name of the attribute that rgb stands for. The rgb setter needs it
    // to find color, so values written to rgb land in the color field.
    t_atom alias;
    atom_setsym(&alias, gensym("color"));
    class_attr_addattr_atoms(c, "rgb", "alias", gensym("symbol"), 0, 1, &alias);
    class_addattr(c, attr_offset_new("fontname", gensym("symbol"), 0, nullptr, nullptr, offsetof(t_painted, fontname)));
    class_addattr(c, attr_offset_new("fontsize", gensym("float64"), 0, nullptr, nullptr, offsetof(t_painted, fontsize)));
    class_addattr(c, attr_offset_new("fontface", gensym("char"), 0, nullptr, nullptr, offsetof(t_painted, fontface)));
    class_register(gensym("nobox"), c);
    return c;
}

TEST(JgraphicsColorAttr, ColourSetterStoresFourDoublesWithAlphaOne)
{
    auto* x = static_cast<t_painted*>(object_alloc(paintedClass()));
    ASSERT_NE(x, nullptr);
    t_atom av[3];
    atom_setfloat(av, 0.25);
    atom_setfloat(av + 1, 0.5);
    // The last atom is an integer on purpose: the setter must turn a long 1 into 1.0 just as it
    // takes the float atoms. With three atoms given, alpha is filled in as 1.
    atom_setlong(av + 2, 1);
    object_attr_setvalueof(x, gensym("color"), 3, av);
    EXPECT_EQ(x->color.red, 0.25);
    EXPECT_EQ(x->color.blue, 1.0);
    EXPECT_EQ(x->color.alpha, 1.0);

    // The nines are outside the colour range, so a getter that reported success without writing
    // would show up in the next checks.
    t_jrgba c = {9, 9, 9, 9};
    EXPECT_EQ(object_attr_getjrgba(x, gensym("color"), &c), 0);
    EXPECT_EQ(c.green, 0.5);
    t_jrgba set = {0.1, 0.2, 0.3, 0.4};
    object_attr_setjrgba(x, gensym("color"), &set);
    EXPECT_EQ(x->color.alpha, 0.4);
    // The channels are rounded to 8 bits: 0.1 * 255 = 25.5 gives 26, 0.2 gives 51, 0.3 * 255 =
    // 76.5 gives 77, and 0.4 gives 102.
    qortest::expectColour(object_attr_juce_color((t_object*)x, gensym("color")), 26, 51, 77, 102);

    x->three[0] = 0.1;
    x->three[1] = 0.2;
    x->three[2] = 0.3;
    EXPECT_EQ(object_attr_getjrgba(x, gensym("three"), &c), 0);
    EXPECT_EQ(c.alpha, 1.0);
    EXPECT_EQ(c.blue, 0.3);
    // An unknown attribute name is reported by the return value 1, where a successful read returns
    // 0.
    EXPECT_EQ(object_attr_getjrgba(x, gensym("nosuchattr"), &c), 1);
    object_free(x);
}

TEST(JgraphicsColorAttr, RgbAliasForwardsToTheColourAttribute)
{
    auto* x = static_cast<t_painted*>(object_alloc(paintedClass()));
    t_atom av[3];
    atom_setlong(av, 255);
    atom_setlong(av + 1, 128);
    // The integer channels are divided by 255 and kept within range: 255 becomes 1.0, 128 becomes
    // 128 / 255, and -4 ends as 0.0 rather than a negative value.
    atom_setlong(av + 2, -4);
    object_attr_setvalueof(x, gensym("rgb"), 3, av);
    EXPECT_EQ(x->color.red, 1.0);
    EXPECT_DOUBLE_EQ(x->color.green, 128 / 255.0);
    EXPECT_EQ(x->color.blue, 0.0);
    EXPECT_EQ(x->color.alpha, 1.0);
    EXPECT_EQ(jgraphics_attr_setrgba(nullptr, nullptr, 0, nullptr), 0);
    object_free(x);
}

TEST(JgraphicsColorAttr, BoxFontFromItsAttributes)
{
    auto* x = static_cast<t_painted*>(object_alloc(paintedClass()));
    x->fontname = gensym("Arial");
    x->fontsize = 14;
    // The face is a set of bits: 1 is bold and 2 is italic. So 3 gives weight 1 and slant 1, while
    // 2 below gives slant 1 alone.
    x->fontface = 3;
    long weight = 0, slant = 0;
    jbox_fontface_to_weight_slant((t_object*)x, &weight, &slant);
    EXPECT_EQ(weight, 1);
    EXPECT_EQ(slant, 1);
    x->fontface = 2;
    EXPECT_EQ(jbox_get_font_weight((t_object*)x), 0);
    EXPECT_EQ(jbox_get_font_slant((t_object*)x), 1);
    t_jfont* f = jbox_createfont((t_object*)x);
    ASSERT_NE(f, nullptr);
    EXPECT_NEAR(jfont_get_font_size(f), 14, 1e-3);
    EXPECT_TRUE(f->font.isItalic());
    EXPECT_FALSE(f->font.isBold());
    // The created font belongs to the caller and is released here; a null box yields no font at
    // all.
    jfont_destroy(f);
    EXPECT_EQ(jbox_createfont(nullptr), nullptr);
    object_free(x);
}

}   // namespace
