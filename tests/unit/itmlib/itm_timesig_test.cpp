// Time signatures and bars.beats.units: durations, positions relative to the
// signature origin, origin moves on signature changes, notifications.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "itmlib/itm.h"
#include "itmlib/itm_timesig.h"
#include "qor/qor.h"

namespace {

// Covers three layers of conversion between ticks and bars.beats.units: functions given a
// signature, functions that take signature and origin from a transport, and the changes that move
// that origin. The origin pairs a tick with a bar, beat and units, and positions after a signature
// change are counted from it. The Transport fixture gives a test its own stopped transport in 4/4,
// whose fields are written and read directly. toBbu and toTicks wrap the two conversions, and
// t_listener counts the messages an attached transport sends.
struct t_listener {
    t_object ob;
    int timesigchanges;
};

void* listener_notify(t_listener* x, t_symbol* s, t_symbol* msg, void* sender, void* data)
{
    (void)s, (void)sender, (void)data;
    // Other notifications are ignored, so the count reflects signature changes alone.
    if (msg == gensym("timesigchanged"))
        x->timesigchanges++;
    return nullptr;
}

t_class* listenerClass()
{
    // The static initialiser builds and registers the class on first use only; later calls get the
    // same pointer.
    static t_class* c = [] {
        t_class* k = class_new("itmtest_listener", (method)nullptr, (method)nullptr, sizeof(t_listener), nullptr, 0, 0);
        // A_CANT marks a method called with plain C arguments instead of atoms.
        class_addmethod(k, (method)listener_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

struct Transport : ::testing::Test {
    t_itm* x = nullptr;
    void SetUp() override
    {
        static int n = 0;
        // A running number keeps the names apart, so no test picks up the state of another's
        // transport.
        const std::string name = "itmtimesigtest_" + std::to_string(n++);
        x = itm_new(gensym(name.c_str()), nullptr, nullptr);   // stopped on the internal source
        ASSERT_NE(x, nullptr);
    }
    void TearDown() override { object_free(x); }
};

struct Triple {
    t_atom_long bars, beats;
    double units;
};

// A nonzero position counts bars and beats from 1 and honours the origin; 0 gives a duration
// counted from 0. In 4/4, 1920 ticks are 2.1.0 as a position and 1.0.0 as a duration.
Triple toBbu(t_itm* x, double ticks, char position)
{
    Triple t{};
    itm_tickstobarbeatunits(x, ticks, &t.bars, &t.beats, &t.units, position);
    return t;
}

double toTicks(t_itm* x, Triple t, char position)
{
    // An unlikely starting value, so a conversion that leaves its output unwritten fails the
    // comparison.
    double ticks = -12345.0;
    itm_barbeatunitstoticks(x, t.bars, t.beats, t.units, &ticks, position);
    return ticks;
}

TEST(TimeSignature, DurationsUnderASignature)
{
    struct Case {
        double ticks;
        t_atom_long num, den;
        char onebased;
        Triple want;
    };
    // The row for -100 lies 1820 ticks into the bar before bar 1. As 1820 = 3 * 480 + 380, that is
    // the fourth beat with 380 units, in the bar numbered -1.
    for (const Case& c : std::initializer_list<Case>{
             {1920, 4, 4, 0, {1, 0, 0}},
             {1700, 6, 8, 0, {1, 1, 20}},     // beat 240, bar 1440
             {3120, 4, 4, 0, {1, 2, 240}},
             {-100, 4, 4, 1, {-1, 4, 380}},   // no bar 0 when counting from 1
             {-480, 4, 4, 1, {-1, 4, 0}},
             {0, 4, 4, 1, {1, 1, 0}},
         }) {
        Triple got{};
        itm_tickstobarbeatunits_timesig(c.ticks, c.num, c.den, &got.bars, &got.beats, &got.units, c.onebased);
        EXPECT_EQ(got.bars, c.want.bars) << c.ticks;
        EXPECT_EQ(got.beats, c.want.beats) << c.ticks;
        EXPECT_DOUBLE_EQ(got.units, c.want.units) << c.ticks;
        // The triple just produced goes back through the inverse, which must skip the absent bar 0
        // in the same way.
        EXPECT_DOUBLE_EQ(itm_barbeatunitstoticks_timesig(got.bars, got.beats, got.units, c.num, c.den, c.onebased),
                         c.ticks)
            << c.ticks;
    }
}

TEST(TimeSignature, HostileValuesNeverCrash)
{
    // A beat shorter than one tick, non-finite ticks and extreme triples.
    Triple t{};
    // A beat here is 1920 / 4096, about 0.47 ticks, so a beat length cut down to a whole number
    // would be a zero divisor.
    itm_tickstobarbeatunits_timesig(1000, 4, 4096, &t.bars, &t.beats, &t.units, 1);
    itm_tickstobarbeatunits_timesig(1.0 / 0.0, 0, 0, &t.bars, &t.beats, &t.units, 1);
    // Infinite ticks under a 0/0 signature must still give bar 1. The other calls only have to
    // return.
    EXPECT_EQ(t.bars, 1);
    itm_tickstobarbeatunits_timesig(-1e300, 4, 4, &t.bars, &t.beats, &t.units, 1);
    (void)itm_barbeatunitstoticks_timesig(INT64_MIN, INT64_MIN, 0, 4, 4, 1);
    (void)itm_barbeatunitstoticks_relative(nullptr, INT64_MIN, INT64_MAX, -1e300);
    itm_tickstobarbeatunits(nullptr, 1e300, &t.bars, &t.beats, &t.units, 1);
}

TEST_F(Transport, PositionsWithTheDefaultOrigin)
{
    Triple p = toBbu(x, 1920, 1);
    EXPECT_EQ(p.bars, 2);
    EXPECT_EQ(p.beats, 1);
    EXPECT_DOUBLE_EQ(p.units, 0);
    EXPECT_DOUBLE_EQ(toTicks(x, {2, 1, 0}, 1), 1920);
    // Position 1.2.240 is no full bar, one full beat and 240 units: 480 + 240 = 720.
    EXPECT_DOUBLE_EQ(toTicks(x, {1, 2, 240}, 1), 720);
    Triple d = toBbu(x, 1920, 0);
    EXPECT_EQ(d.bars, 1);
    EXPECT_EQ(d.beats, 0);
    // Fractions of a tick are kept in the units of a position.
    EXPECT_DOUBLE_EQ(toBbu(x, 480.5, 1).units, 0.5);
}

TEST_F(Transport, ChangingTheSignatureMovesTheOriginToThePosition)
{
    // The transport is stopped, so the field is written directly to stand at tick 1000. In the old
    // 4/4 that is two full beats and 40 ticks, hence the origin 1.3.40 below.
    x->syncticks = 1000;
    itm_settimesignature(x, 3, 4, 0);
    EXPECT_DOUBLE_EQ(x->originticks, 1000);
    EXPECT_EQ(x->originbar, 1);
    EXPECT_EQ(x->originbeat, 3);
    EXPECT_DOUBLE_EQ(x->originunits, 40);
    EXPECT_EQ(x->tschanged, 1);
    // Three beats a bar from the origin: bar 1 beat 3 units 40 plus 440 ticks is bar 2 beat 1.
    Triple p = toBbu(x, 1440, 1);
    EXPECT_EQ(p.bars, 2);
    EXPECT_EQ(p.beats, 1);
    EXPECT_DOUBLE_EQ(p.units, 0);
    EXPECT_DOUBLE_EQ(toTicks(x, {2, 1, 0}, 1), 1440);
    // Before the origin a position falls back to counting from tick 0.
    EXPECT_DOUBLE_EQ(toTicks(x, {1, 2, 0}, 1), 480);
}

TEST_F(Transport, ResetBarCountStartsANewBarAtTheOrigin)
{
    // With this set, a change in the middle of a bar cuts that bar short: tick 1000 becomes 2.1.0,
    // and bar 3 follows one 3/4 bar of 1440 ticks later, at 2440.
    x->resetbarcount = 1;
    x->syncticks = 1000;
    itm_settimesignature(x, 3, 4, 0);
    EXPECT_EQ(x->originbar, 2);
    EXPECT_EQ(x->originbeat, 1);
    EXPECT_DOUBLE_EQ(x->originunits, 0);
    Triple p = toBbu(x, 1000, 1);
    EXPECT_EQ(p.bars, 2);
    EXPECT_EQ(p.beats, 1);
    EXPECT_DOUBLE_EQ(toTicks(x, {3, 1, 0}, 1), 2440);
}

TEST_F(Transport, OriginOnlyForTheInternalSourceAndNonNegativeTicks)
{
    // A negative position stores the new signature but leaves the origin at 0.
    x->syncticks = -5;
    itm_settimesignature(x, 3, 4, 0);
    EXPECT_DOUBLE_EQ(x->originticks, 0);
    EXPECT_EQ(x->tsnum, 3);
    // Another source, at tick 2000: the origin stays.
    t_itm_clocksource* other = itm_clocksource_getnamed(gensym("itmtimesigtest_other"), 1);
    other->getticks = [](t_itm_clocksource*, t_itm*, double* t) { *t = 2000; };
    // Hands the transport its own signature back, so this source does not change it.
    other->gettimesignature = [](t_itm_clocksource*, t_itm* t, t_int64* n, t_int64* d) {
        *n = t->tsnum;
        *d = t->tsden;
    };
    ASSERT_EQ(itm_clocksource_assign(x, gensym("itmtimesigtest_other")), QOR_ERR_NONE);
    EXPECT_DOUBLE_EQ(itm_getticks(x), 2000);
    itm_settimesignature(x, 5, 4, 0);
    EXPECT_DOUBLE_EQ(x->originticks, 0);
    // Explicit origin.
    itm_settimesignature_base(x, 7, 8, 9, 5000);
    EXPECT_DOUBLE_EQ(x->originticks, 5000);
    EXPECT_EQ(x->originbar, 9);
    EXPECT_EQ(x->originbeat, 1);
}

TEST_F(Transport, ZeroOrNegativeSignatureIsStoredAsOne)
{
    itm_settimesignature(x, 0, 0, 0);
    EXPECT_EQ(x->tsnum, 1);
    EXPECT_EQ(x->tsden, 1);
    itm_settimesignature(x, -3, -8, 0);
    EXPECT_EQ(x->tsnum, 1);
    EXPECT_EQ(x->tsden, 1);
    Triple d = toBbu(x, 1920 * 2 + 100, 0);   // a bar of one whole note: 1920 ticks
    EXPECT_EQ(d.bars, 2);
    EXPECT_DOUBLE_EQ(d.units, 100);
}

TEST_F(Transport, NotifiesOnlyWhenTheSignatureChanges)
{
    auto* l = static_cast<t_listener*>(object_alloc(listenerClass()));
    ASSERT_NE(l, nullptr);
    l->timesigchanges = 0;
    ASSERT_EQ(object_attach_byptr(l, x), 0);
    itm_settimesignature(x, 4, 4, 0);
    // Setting the 4/4 already in force sends nothing and leaves tschanged at 0.
    EXPECT_EQ(l->timesigchanges, 0);
    EXPECT_EQ(x->tschanged, 0);
    itm_settimesignature(x, 6, 8, 0);
    EXPECT_EQ(l->timesigchanges, 1);
    itm_settimesignature(x, 6, 8, 0);
    EXPECT_EQ(l->timesigchanges, 1);
    // Detached before being freed, so the transport is not left with a pointer to a dead listener.
    object_detach_byptr(l, x);
    object_free(l);
}

}  // namespace
