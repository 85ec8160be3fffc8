// Parameter values: the exponent curve, clipping, steps and rounding between
// the real, linear and normalised coordinates, and a zero-width range.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "parameter/param_object.h"
#include "qor/qor.h"

namespace {

// A parameter with its defaults set, then the type and range the test asks for. The enum items
// live in the vector and p points into it, so a copied Record would still point at the first one's
// items.
struct Record {
    t_param_object p{};
    std::vector<t_atom> items;
    Record(int32_t type, double lo, double hi)
    {
        param_object_setdefaults(&p);
        p.parameter_type = type;
        p.parameter_mmin = lo;
        p.parameter_mmax = hi;
    }
    void setItems(std::initializer_list<const char*> names)
    {
        items.clear();
        for (const char* n : names) {
            t_atom a;
            atom_setsym(&a, gensym(n));
            items.push_back(a);
        }
        // Taken after the loop, since push_back can move the atoms and leave an earlier pointer
        // dangling.
        p.enum_items = items.data();
        p.enum_count = static_cast<t_atom_long>(items.size());
        p.parameter_type = PARAM_TYPE_ENUM;
    }
};

TEST(ParamValues, ExponentCurveBothWays)
{
    Record r(PARAM_TYPE_FLOAT, 0, 100);
    r.p.parameter_exponent = 2;
    // 50 is halfway, 0.5 squared is 0.25, and 0.25 of 0..100 is 25. The way back takes the square
    // root.
    EXPECT_DOUBLE_EQ(param_object_linear2real(&r.p, 50), 25);
    EXPECT_DOUBLE_EQ(param_object_real2linear(&r.p, 25), 50);
    EXPECT_DOUBLE_EQ(param_object_real2distance(&r.p, 25), 0.5);
    EXPECT_DOUBLE_EQ(param_object_distance2real(&r.p, 0.5), 25);
    r.p.parameter_exponent = 1;
    EXPECT_DOUBLE_EQ(param_object_linear2real(&r.p, 33.3), 33.3);
    EXPECT_DOUBLE_EQ(param_object_linear2real(&r.p, 130), 100);   // clipped
    EXPECT_DOUBLE_EQ(param_object_linear2real(&r.p, NAN), 0);     // a NaN reads as lo
}

TEST(ParamValues, StepsClipAndRoundHalfAwayFromZero)
{
    Record r(PARAM_TYPE_FLOAT, 0, 1);
    r.p.parameter_steps = 5;
    // Five steps put four gaps of 0.25 on 0..1: 0.3 is 1.2 gaps and goes to 0.25, 0.375 is 1.5
    // gaps and goes up to 0.5, 0.124 is 0.496 gaps and goes to 0.
    const struct { double in, out; } cases[] = {{0.3, 0.25}, {0.375, 0.5}, {-1, 0}, {2, 1}, {0.124, 0}};
    for (auto c : cases)
        EXPECT_DOUBLE_EQ(param_object_clip_and_step(&r.p, c.in), c.out) << c.in;
    EXPECT_DOUBLE_EQ(param_object_clip_and_step(nullptr, 7.5), 7.5);
    EXPECT_DOUBLE_EQ(param_object_round(-2.5), -3);
    EXPECT_DOUBLE_EQ(param_object_round(2.5), 3);
    // an inverted range gives hi for anything above lo
    Record inv(PARAM_TYPE_FLOAT, 10, 0);
    EXPECT_DOUBLE_EQ(param_object_clip_and_step(&inv.p, 20), 0);
    // 5 is below lo, so it reads as lo, although it lies between the two ends.
    EXPECT_DOUBLE_EQ(param_object_clip_and_step(&inv.p, 5), 10);
}

TEST(ParamValues, IntAndEnumRoundWhenStored)
{
    Record i(PARAM_TYPE_INT, 0, 127);
    EXPECT_DOUBLE_EQ(param_object_distance2real(&i.p, 0.5), 64);   // 63.5 rounded
    EXPECT_DOUBLE_EQ(param_object_parameter_do_lval_set(&i.p, 12.5), 13);
    EXPECT_DOUBLE_EQ(i.p.parameter_lval, 13);
    Record e(PARAM_TYPE_ENUM, 0, 127);
    e.setItems({"a", "b", "c"});
    e.p.parameter_steps = 10;   // ignored for Enum
    EXPECT_DOUBLE_EQ(param_object_parameter_do_lval_set(&e.p, 1.6), 2);
    // The range comes from the item count, not from parameter_mmax: three items allow 0 to 2, so 7
    // clips to 2.
    EXPECT_DOUBLE_EQ(param_object_parameter_do_lval_set(&e.p, 7), 2);
    Record b(PARAM_TYPE_BLOB, 0, 1);
    b.p.parameter_lval = 3;
    EXPECT_DOUBLE_EQ(param_object_parameter_do_lval_set(&b.p, 9), 9);
    EXPECT_DOUBLE_EQ(b.p.parameter_lval, 3);   // Blob stores nothing
}

TEST(ParamValues, ZeroWidthRangeAndOneItemEnumReadAsLo)
{
    Record z(PARAM_TYPE_FLOAT, 5, 5);
    z.p.parameter_exponent = 3;
    z.p.parameter_steps = 4;
    // Dividing by hi - lo would give NaN or infinity here; the conversions have to answer lo, and
    // the distance 0.
    for (double v : {0.0, 5.0, 9.0}) {
        EXPECT_DOUBLE_EQ(param_object_linear2real(&z.p, v), 5);
        EXPECT_DOUBLE_EQ(param_object_real2linear(&z.p, v), 5);
        EXPECT_DOUBLE_EQ(param_object_clip_and_step(&z.p, v), 5);
        EXPECT_DOUBLE_EQ(param_object_real2distance(&z.p, v), 0);
        EXPECT_DOUBLE_EQ(param_object_distance2real(&z.p, v / 9), 5);
    }
    Record one(PARAM_TYPE_FLOAT, 0, 1);
    // A single item leaves only index 0, so the range has no width although 0 and 1 were given
    // above.
    one.setItems({"only"});
    one.p.parameter_exponent = 2;
    EXPECT_DOUBLE_EQ(param_object_linear2real(&one.p, 0.7), 0);
    EXPECT_DOUBLE_EQ(param_object_real2distance(&one.p, 0.7), 0);
    EXPECT_FALSE(std::isnan(param_object_distance2real(&one.p, 0.7)));
}

}   // namespace
