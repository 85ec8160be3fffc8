// Time values in units: parsing atoms into ticks or ms and formatting back,
// with no transport (tempo 120, 480 ticks per quarter note, 4/4, sr 44100).
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "itm_fake_source.h"
#include "qor/qor.h"

namespace {

// An atom list written as text: numbers become floats or longs, the rest symbols.
std::vector<t_atom> atoms(std::initializer_list<const char*> items)
{
    std::vector<t_atom> v;
    for (const char* s : items) {
        t_atom a{};
        char* end = nullptr;
        // The whole string must be used up to count as a number: "500" becomes a long, while "4n"
        // stops at the n and moves on. The test of *s keeps an empty string from passing as 0.
        long long l = std::strtoll(s, &end, 10);
        if (*s && *end == '\0') {
            atom_setlong(&a, l);
        } else {
            double d = std::strtod(s, &end);
            // A float needs exactly one dot. "1.9" qualifies; "1.2.240" stays a symbol, as does
            // text such as "1e3", which strtod would accept but which has no dot.
            if (*s && *end == '\0' && std::string(s).find('.') != std::string::npos &&
                std::string(s).find('.') == std::string(s).rfind('.'))
                atom_setfloat(&a, d);
            else
                atom_setsym(&a, gensym(s));
        }
        v.push_back(a);
    }
    return v;
}

struct Parsed {
    t_errorcode err;
    double ticks, ms;
    std::string unit;
    t_itm_bbu bbu;
    char bbusource;
};

Parsed parse(std::vector<t_atom> av, t_uint32 flags, t_itm* x = nullptr)
{
    Parsed p{};
    // These starting values, with the 7 and "entry" below, differ from the results the tests
    // expect of a successful write, so an output that itm_parse left alone can be told from one it
    // set.
    p.ticks = p.ms = -99;
    p.bbusource = 7;
    t_symbol* unit = gensym("entry");
    p.err = itm_parse(x, long(av.size()), av.data(), flags, &p.ticks, &p.ms, &unit, &p.bbu, &p.bbusource);
    p.unit = unit ? unit->s_name : "";
    return p;
}

std::string text(long ac, const t_atom* av)
{
    std::string s;
    for (long i = 0; i < ac; ++i) {
        if (i)
            s += ' ';
        if (av[i].a_type == A_SYM)
            s += av[i].a_w.w_sym->s_name;
        else if (av[i].a_type == A_LONG)
            s += std::to_string(av[i].a_w.w_long);
        else {
            char buf[64];
            // With %g, 12.5 prints as "12.5" and 3.0 as "3", so a whole float and a long look the
            // same in the expected texts.
            snprintf(buf, sizeof buf, "%g", av[i].a_w.w_float);
            s += buf;
        }
    }
    return s;
}

std::string format(t_symbol* unit, t_uint32 flags, double ms, double ticks, t_itm* x = nullptr)
{
    // A zero count and a null pointer ask itm_format to allocate the atoms; they are freed once
    // turned into text.
    long ac = 0;
    t_atom* av = nullptr;
    if (itm_format(x, flags, unit, &ac, &av, ms, ticks) != 0)
        return "<error>";
    std::string s = text(ac, av);
    sysmem_freeptr(av);
    return s;
}

}  // namespace

TEST(TimeUnits, ParseTable)
{
    struct Case {
        std::vector<t_atom> av;
        t_uint32 flags;
        double ticks, ms;
        const char* unit;
    };
    // Flag 2 puts the result in ticks and flag 4 in ms, with 0 in the other output; without them
    // the unit decides, and "0:01:30" fills both. A triple without flag 1 is a duration, so 1 2
    // 240 is 1920 + 960 + 240 = 3120 ticks. A triplet takes two thirds: "8nt" is 240 * 2 / 3 =
    // 160. "64nt" is accepted but gives 0. Four numbers before "ms" are read as hours, minutes,
    // seconds and ms.
    const std::vector<Case> cases = {
        {atoms({"4n"}), 0, 480, 0, "notevalues"},
        {atoms({"4nd"}), 0, 720, 0, "notevalues"},
        {atoms({"8nt"}), 0, 160, 0, "notevalues"},
        {atoms({"64nt"}), 0, 0, 0, "notevalues"},
        {atoms({"4n"}), 4, 0, 500, "ms"},
        {atoms({"500"}), 0, 0, 500, "ms"},
        {atoms({"500"}), 2, 500, 0, "ticks"},
        {atoms({"2", "hz"}), 0, 0, 500, "hz"},
        {atoms({"2", "hz"}), 2, 480, 0, "ticks"},
        {atoms({"0", "hz"}), 0, 0, 0, "hz"},   // no division by zero
        {atoms({"0", "hz"}), 2, 0, 0, "ticks"},
        {atoms({"0:01:30"}), 0, 86400, 90000, "hh:mm:ss"},
        {atoms({"1:30"}), 4, 0, 5400000, "hh:mm:ss"},   // hours and minutes
        {atoms({"0:00:01.250"}), 4, 0, 1250, "hh:mm:ss"},
        {atoms({"1", "30", "hh:mm:ss"}), 0, 0, 90000, "hh:mm:ss"},
        {atoms({"960", "ticks"}), 4, 0, 1000, "ms"},
        {atoms({"1000", "ms"}), 2, 960, 0, "ticks"},
        {atoms({"44100", "samples"}), 0, 0, 1000, "samples"},
        {atoms({"5", "bbu"}), 0, 0, 0, "bbu"},
        {atoms({"5", "bbu"}), 2, 5, 0, "bbu"},
        {atoms({"5", "notevalues"}), 4, 0, 0, "ms"},
        {atoms({"4n", "ms"}), 0, 0, 500, "ms"},
        {atoms({"4n", "ticks"}), 0, 480, 0, "ticks"},
        {atoms({"1", "2", "240"}), 0, 3120, 0, "bars.beats.units"},
        {atoms({"1", "2", "240", "ticks"}), 0, 3120, 0, "ticks"},
        {atoms({"2", "240"}), 0, 1200, 0, "bars.beats.units"},
        {atoms({"1", "2", "3", "4", "ms"}), 0, 0, 3600000 + 120000 + 3000 + 4, "ms"},
        {atoms({"1.9", "2", "0"}), 4, 0, 3600000 + 120000, "hh:mm:ss"},   // truncated
        {atoms({"-5", "ms"}), 16384, 0, 0, "ms"},
        {atoms({"-1.0.0"}), 16384, 0, 0, "bbu"},
    };
    for (const Case& c : cases) {
        // The flags are part of the message because the same atoms appear in several rows under
        // different flags.
        const std::string what = text(long(c.av.size()), c.av.data()) + " flags " + std::to_string(c.flags);
        Parsed p = parse(c.av, c.flags);
        EXPECT_EQ(p.err, 0) << what;
        EXPECT_DOUBLE_EQ(p.ticks, c.ticks) << what;
        EXPECT_DOUBLE_EQ(p.ms, c.ms) << what;
        EXPECT_EQ(p.unit, c.unit) << what;
    }
}

TEST(TimeUnits, BarsBeatsUnitsTextFillsTheTriple)
{
    Parsed d = parse(atoms({"1.2.240"}), 0);
    EXPECT_DOUBLE_EQ(d.ticks, 3120);
    EXPECT_EQ(d.unit, "bbu");
    // Set to 1 when the triple came from dotted text and to 0 for plain numbers; parse starts it
    // at 7, so both results show a real write.
    EXPECT_EQ(d.bbusource, 1);
    EXPECT_EQ(d.bbu.bars, 1);
    EXPECT_EQ(d.bbu.beats, 2);
    EXPECT_EQ(d.bbu.units, 240);
    // Flag 1 reads the same text as a position counted from 1: no full bar, one beat and 240 units
    // make 720 ticks, not 3120.
    Parsed p = parse(atoms({"1.2.240"}), 1);
    EXPECT_DOUBLE_EQ(p.ticks, 720);
    // Plain numbers do not count as bars.beats.units.
    EXPECT_EQ(parse(atoms({"500"}), 0).bbusource, 0);
}

TEST(TimeUnits, UnreadableInput)
{
    // An empty list fails, yet both outputs are cleared to 0, not left at the -99 set by parse.
    Parsed none = parse({}, 0);
    EXPECT_EQ(none.err, -1);
    EXPECT_EQ(none.ticks, 0);
    EXPECT_EQ(none.ms, 0);
    EXPECT_EQ(parse(atoms({"foo"}), 0).err, -1);
    // A unit without a number before it is an error, unlike an unreadable text followed by a unit.
    EXPECT_EQ(parse(atoms({"ms"}), 0).err, -1);
    // A text before a unit that cannot be read: success, nothing set, unit kept.
    Parsed kept = parse(atoms({"foo", "ms"}), 0);
    EXPECT_EQ(kept.err, 0);
    EXPECT_EQ(kept.ms, 0);
    EXPECT_EQ(kept.unit, "entry");
    // Huge fields saturate instead of overflowing.
    Parsed big = parse(atoms({"99999999999999999999999.99999999999999999999.1"}), 1);
    EXPECT_EQ(big.err, 0);
    // The bar field is far beyond 64 bits and stops at the largest value.
    EXPECT_EQ(big.bbu.bars, INT64_MAX);
    EXPECT_EQ(parse(atoms({"99999999999999999999:99999999999999999999"}), 0).err, 0);
    // Null out-pointers are tolerated.
    std::vector<t_atom> av = atoms({"4n"});
    EXPECT_EQ(itm_parse(nullptr, 1, av.data(), 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(TimeUnits, Units)
{
    // A fixed unit has a length in ms that does not depend on the tempo; those in the second loop
    // do depend on it.
    for (const char* u : {"ms", "hz", "hh:mm:ss", "samples"}) {
        EXPECT_TRUE(itm_isunitfixed(gensym(u))) << u;
        EXPECT_TRUE(itm_validunit(gensym(u))) << u;
    }
    for (const char* u : {"ticks", "bbu", "bars.beats.units", "notevalues"}) {
        EXPECT_FALSE(itm_isunitfixed(gensym(u))) << u;
        EXPECT_TRUE(itm_validunit(gensym(u))) << u;
    }
    EXPECT_FALSE(itm_validunit(gensym("seconds")));
    // Null counts as an invalid unit and may be passed without a check by the caller.
    EXPECT_FALSE(itm_validunit(nullptr));
}

TEST(TimeUnits, FormatTable)
{
    struct Case {
        const char* unit;
        t_uint32 flags;
        double ms, ticks;
        const char* want;
    };
    // Hours do not wrap at 24, so 25 stays 25. Flag 4096 leaves out the unit, and flag 1 counts
    // bars and beats from 1, turning 1 2 240 into 2 3 240. A note value needs a match after the
    // fraction is dropped: 360.7 counts as the 360 of "8nd", while 500 matches none and gives 0.
    for (const Case& c : std::initializer_list<Case>{
             {"hh:mm:ss", 0, 25 * 3600000.0 + 60000 + 1000 + 1, 0, "25 1 1 1 hh:mm:ss"},
             {"hh:mm:ss", 4096, 90000, 0, "0 1 30 0"},
             {"notevalues", 0, 0, 480, "4n notevalues"},
             {"notevalues", 0, 0, 500, "0 notevalues"},
             {"notevalues", 0, 0, 360.7, "8nd notevalues"},
             {"bbu", 0, 0, 3120, "1 2 240 bbu"},
             {"bars.beats.units", 1, 0, 3120, "2 3 240 bars.beats.units"},
             {"ms", 0, 12.5, 0, "12.5 ms"},
             {"ticks", 4096, 0, 960, "960"},
             {"hz", 0, 500, 0, "2 hz"},
             {"hz", 0, 0, 0, "0 hz"},   // no division by zero
             {"samples", 0, 1000, 0, "44100 samples"},
         })
        EXPECT_EQ(format(gensym(c.unit), c.flags, c.ms, c.ticks), c.want) << c.unit << " " << c.ms << " " << c.ticks;
}

TEST(TimeUnits, FormatIntoCallerAtoms)
{
    // The other way of calling itm_format: the caller lends the atoms, and ac carries their number
    // in and the number used out.
    t_atom buf[3];
    t_atom* av = buf;
    long ac = 3;
    // Too few atoms for hh:mm:ss: nothing written, failure reported.
    atom_setlong(buf, 77);
    // Four numbers and the unit need five atoms, and only three are offered.
    EXPECT_NE(itm_format(nullptr, 0, gensym("hh:mm:ss"), &ac, &av, 1000, 0), 0);
    EXPECT_EQ(buf[0].a_w.w_long, 77);
    // The pointer must still be the caller's array; an allocation made here would have no one to
    // free it.
    EXPECT_EQ(av, buf);
    EXPECT_EQ(itm_format(nullptr, 0, gensym("ms"), &ac, &av, 3, 0), 0);
    EXPECT_EQ(av, buf);
    // ac has to be 2 by now, or text would run on into the third atom.
    EXPECT_EQ(text(ac, av), "3 ms");
    EXPECT_NE(itm_format(nullptr, 0, nullptr, &ac, &av, 3, 0), 0);
}

TEST(TimeUnits, TransportTempoAndSampleRateAreUsed)
{
    t_itm* x = itmtest::newOnFake("itmunitstest_transport");
    ASSERT_NE(x, nullptr);
    // Changed after the transport was made, so the conversions must ask the source at the time of
    // use.
    itmtest::fake().tempo = 60;
    itmtest::fake().sr = 48000;
    // At tempo 60 a quarter note lasts 1000 ms, so this gives 480 ticks where the default tempo
    // gives 960.
    EXPECT_DOUBLE_EQ(parse(atoms({"1000", "ms"}), 2, x).ticks, 480);
    EXPECT_DOUBLE_EQ(parse(atoms({"48000", "samples"}), 0, x).ms, 1000);
    EXPECT_EQ(format(gensym("samples"), 0, 1000, 0, x), "48000 samples");
    x->tsnum = 3;
    // The signature comes from the transport's own field: a 3/4 bar is 1440 ticks, and two beats
    // add 960.
    EXPECT_DOUBLE_EQ(parse(atoms({"1.2.0"}), 0, x).ticks, 1440 + 960);
    object_free(x);
}
