// Time values as object attributes: declaring them on a class, values that
// round-trip through the attribute in every unit, scheduling on the global
// transport at its tempo, quantisation, limited scheduling, listening, the
// companion attributes and the transport attribute. The global scheduler is
// polled explicitly at times the tests choose (virtual time base).
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "console_capture.h"
#include "itmlib/itm.h"
#include "qor/qor.h"
#include "timing/systimer.h"
#include "core/sched/sched_internal.h"
#include "core/object/attr_internal.h"
#include "method_cast.h"

namespace {

// Text goes in through the "interval" attribute, a time value made by time_new takes it over, and
// the callbacks record the logical time at which they ran. timerClass declares the attributes,
// Timer ties one owner to one value, and the TimeValues fixture holds the clock, so timed
// callbacks wait until runFor polls. The global transport is shared by the tests, which is why the
// fixture pauses it and sets the tempo to 120 both before and after a test. A value in
// tempo-relative units needs the transport resumed before it can fire; a fixed unit needs only the
// polling.
struct t_timer {
    t_object ob;
    double mirror;                 // kept equal to the value in ms by listening
    // Points at the vector inside Timer. The object's memory comes from object_alloc, which runs
    // no C++ constructor, so a vector held here by value would never be constructed.
    std::vector<double>* fired;    // logical times of the callbacks
    // Written only by tick_deferred, so it means nothing for an owner whose value was made without
    // TIME_FLAGS_TASKSTYLE.
    long lastdefer;
};

void tick(t_timer* x)
{
    double now = 0;
    // Reads the scheduler's logical time, the one runFor advances, so entries can be compared with
    // the fixture's now.
    clock_getftime(&now);
    x->fired->push_back(now);
}

// Timer registers this two-argument form when the flags hold TIME_FLAGS_TASKSTYLE and tick
// otherwise. as_method hides the signature, so the flag and the function must be kept in step by
// hand.
void tick_deferred(t_timer* x, long defer)
{
    tick(x);
    x->lastdefer = defer;
}

// Keeps one class per flags value for the whole run, because the flags are given to the class and
// cannot differ between its instances. The name carries them in decimal: flags 0 registers
// "itmtimetest_timer_0".
t_class* timerClass(long flags)
{
    static std::vector<std::pair<long, t_class*>> made;
    for (auto& [f, c] : made)
        if (f == flags)
            return c;
    const std::string name = "itmtimetest_timer_" + std::to_string(flags);
    t_class* c = class_new(name.c_str(), nullptr, nullptr, sizeof(t_timer), nullptr, 0, 0);
    class_time_addattr(c, "interval", "Interval", flags);
    // Bound to the field's offset, so time_listen can write it by attribute name while a test
    // reads ob->mirror directly.
    class_addattr(c, attr_offset_new("mirror", gensym("float64"), 0, nullptr, nullptr, offsetof(t_timer, mirror)));
    // Shares its storage with "mirror", so setting one changes the other. The tests look only at
    // whether "quantize" is disabled, not at its value.
    class_addattr(c, attr_offset_new("quantize", gensym("float64"), 0, nullptr, nullptr, offsetof(t_timer, mirror)));
    class_register(gensym("nobox"), c);
    made.emplace_back(flags, c);
    return c;
}

// One owner with one time value "interval", on the global transport.
struct Timer {
    t_timer* ob = nullptr;
    t_object* value = nullptr;
    std::vector<double> fired;
    // classflags choose which attributes the owner's class carries, while flags choose how this
    // value schedules. The two are independent: Timer(TIME_FLAGS_TRANSPORT, 0) has a transport
    // attribute but no scheduling flags.
    Timer(long classflags, long flags)
    {
        ob = static_cast<t_timer*>(object_alloc(timerClass(classflags)));
        // Filled in before the value exists, since tick follows this pointer without a check.
        ob->fired = &fired;
        value = time_new(&ob->ob, gensym("interval"), (flags & TIME_FLAGS_TASKSTYLE) ? as_method(tick_deferred) : as_method(tick),
                         flags);
    }
    ~Timer()
    {
        // The value was created with a pointer to the owner, so it goes first. Both are gone
        // before the fired vector is destroyed, because members outlive the destructor's body.
        object_free(value);
        object_free(ob);
    }
    void set(const char* text)
    {
        // A null pointer and a zero count make atom_setparse allocate the atoms, which are then
        // this function's to free.
        t_atom* av = nullptr;
        long ac = 0;
        atom_setparse(&ac, &av, text);
        object_attr_setvalueof(ob, gensym("interval"), ac, av);
        sysmem_freeptr(av);
    }
    // Returns the attribute as one line of text, or an empty string if there is none. The atoms
    // and the text are two separate allocations, both freed after the text has been copied.
    std::string get()
    {
        long ac = 0;
        t_atom* av = nullptr;
        object_attr_getvalueof(ob, gensym("interval"), &ac, &av);
        char* text = nullptr;
        long size = 0;
        atom_gettext(ac, av, &size, &text, 0);
        std::string out = text ? text : "";
        if (text)
            sysmem_freeptr(text);
        if (av)
            sysmem_freeptr(av);
        return out;
    }
};

// The global transport running from tick 0 at a chosen logical time, and
// explicit polls of the global scheduler.
struct TimeValues : ::testing::Test {
    double now = 0;
    t_itm* g = nullptr;
    void SetUp() override
    {
        // The real clock is read only here; afterwards runFor alone moves now, and the tests
        // compare differences from it rather than absolute times.
        now = systimer_currenttime() + 100000;
        scheduler_settime(nullptr, now);
        g = itm_getglobal();
        ASSERT_NE(g, nullptr);
        object_attr_setfloat(g, gensym("tempo"), 120);
        itm_pause(g);
        // The second argument is the position being left and the third the one to reach, so this
        // rewinds to tick 0 from wherever an earlier test stopped.
        itm_seek(g, itm_getticks(g), 0, 0);
    }
    void TearDown() override
    {
        itm_pause(g);
        object_attr_setfloat(g, gensym("tempo"), 120);
    }
    // Polls in steps of 1 ms and clips the last one, so now ends exactly on the requested time and
    // the next call carries on from there. runFor(10) makes ten polls; runFor(0) makes none.
    void runFor(double ms)
    {
        const double end = now + ms;
        while (now < end) {
            now = std::min(end, now + 1);
            sched_takepoll(1, now);
        }
    }
};

TEST_F(TimeValues, DeclaredAttributesListTheirUnitsAndCompanions)
{
    struct Case {
        long flags;
        const char* units;
    };
    // In the second case both flags are set and the tempo-relative units are expected, so
    // TIME_FLAGS_TICKSONLY decides over TIME_FLAGS_FIXEDONLY.
    for (const Case& c : {Case{TIME_FLAGS_FIXEDONLY, "ms hh:mm:ss hz samples"},
                          Case{TIME_FLAGS_TICKSONLY | TIME_FLAGS_FIXEDONLY, "ticks bars.beats.units notevalues"},
                          Case{0, "ms hh:mm:ss ticks bars.beats.units notevalues hz samples"}}) {
        t_class* k = timerClass(c.flags);
        long ac = 0;
        t_atom* av = nullptr;
        // The units are asked of the class, as an attribute of the attribute, so no instance is
        // needed.
        ASSERT_EQ(class_attr_attr_getvalueof(k, gensym("interval"), gensym("units"), &ac, &av), 0);
        char* text = nullptr;
        long size = 0;
        atom_gettext(ac, av, &size, &text, 0);
        EXPECT_STREQ(text, c.units) << c.flags;
        sysmem_freeptr(text);
        sysmem_freeptr(av);
        EXPECT_EQ(class_attr_attr_get(k, gensym("interval"), gensym("style")) != nullptr, true);
    }
    t_class* all = timerClass(TIME_FLAGS_LOOKAHEAD | TIME_FLAGS_TASKSTYLE | TIME_FLAGS_TRANSPORT | TIME_FLAGS_EVENTLIST);
    for (const char* companion : {"lookahead", "defer", "transport", "eventlist"})
        EXPECT_NE(class_attr_get(all, gensym(companion)), nullptr) << companion;
    // Companions come only with their flags: a class declared with 0 has no "lookahead".
    EXPECT_EQ(class_attr_get(timerClass(0), gensym("lookahead")), nullptr);
}

TEST_F(TimeValues, EveryUnitRoundTripsThroughTheAttribute)
{
    struct Case {
        const char* text;
        const char* unit;
        bool fixed;
        double ms;
    };
    // At 120 a quarter note is 480 ticks or 500 ms. The bars.beats.units row is a duration, so it
    // counts whole bars and beats: 1920 + 2 * 480 + 240 = 3120 ticks, or 3250 ms. A dotted eighth
    // is 360 ticks, or 375 ms.
    for (const Case& c : std::initializer_list<Case>{
             {"250 ms", "ms", true, 250},
             {"0 1 30 hh:mm:ss", "hh:mm:ss", true, 90000},
             {"960 ticks", "ticks", false, 1000},
             {"1 2 240 bars.beats.units", "bars.beats.units", false, 3250},
             {"4n", "notevalues", false, 500},
             {"8nd", "notevalues", false, 375},
             {"4 hz", "hz", true, 250},
             {"22050 samples", "samples", true, 500},
         }) {
        Timer t(0, 0);
        t.set(c.text);
        const std::string first = t.get();
        // Only the unit's name is looked for, which leaves the way the numbers are written open.
        EXPECT_NE(first.find(c.unit), std::string::npos) << c.text << " -> " << first;
        EXPECT_EQ(time_isfixedunit(t.value) != 0, c.fixed) << c.text;
        EXPECT_DOUBLE_EQ(time_getms(t.value), c.ms) << c.text;
        // What the attribute gives back reads back to the same value and text.
        t.set(first.c_str());
        EXPECT_EQ(t.get(), first) << c.text;
        EXPECT_DOUBLE_EQ(time_getms(t.value), c.ms) << c.text;
    }
}

TEST_F(TimeValues, UnreadableTextLeavesTheValue)
{
    Timer t(0, 0);
    t.set("480 ticks");
    t.set("bogus");
    // The failed set neither clears the value nor changes its unit; the 480 ticks from before
    // still stand.
    EXPECT_DOUBLE_EQ(time_getticks(t.value), 480);
}

TEST_F(TimeValues, QuarterNoteFiresAfter500MsAt120And1000MsAt60)
{
    for (double tempo : {120.0, 60.0}) {
        // Made anew for each tempo, so fired starts empty and the count of 1 belongs to this pass
        // alone.
        Timer t(0, TIME_FLAGS_USECLOCK);
        object_attr_setfloat(g, gensym("tempo"), tempo);
        // Resumed before scheduling, because a value in ticks comes due only as the transport
        // moves.
        itm_resume(g);
        const double start = now;
        t.set("4n");
        time_schedule(t.value, nullptr);
        // Long enough for the slower case, 1000 ms at tempo 60, and for a wrongly repeated
        // callback at 120 to show up as a second entry.
        runFor(1500);
        ASSERT_EQ(t.fired.size(), 1u) << tempo;
        EXPECT_NEAR(t.fired[0] - start, 60000.0 / tempo, 1e-6) << tempo;
        itm_pause(g);
    }
}

TEST_F(TimeValues, FixedUnitsUseTheSchedulerClock)
{
    Timer t(0, TIME_FLAGS_USECLOCK);
    t.set("250 ms");
    EXPECT_TRUE(time_isfixedunit(t.value));
    const double start = now;
    time_schedule(t.value, nullptr);   // the transport is stopped: ms still pass
    runFor(300);
    ASSERT_EQ(t.fired.size(), 1u);
    EXPECT_DOUBLE_EQ(t.fired[0] - start, 250);
    // Stopped before any poll, so the 300 ms that follow must add nothing to the single entry
    // above.
    time_schedule(t.value, nullptr);
    time_stop(t.value);
    runFor(300);
    EXPECT_EQ(t.fired.size(), 1u);
}

TEST_F(TimeValues, FixedUnitDisablesQuantizeAndTransport)
{
    Timer t(TIME_FLAGS_TRANSPORT, 0);
    t.set("250 ms");
    // Called after each change of unit: this is the step that brings the disabled state of the
    // companions in line with the unit now set.
    time_enable_attributes(t.value);
    EXPECT_EQ(object_attr_getdisabled(t.ob, gensym("quantize")), 1);
    EXPECT_EQ(object_attr_getdisabled(t.ob, gensym("transport")), 1);
    t.set("4n");
    time_enable_attributes(t.value);
    EXPECT_EQ(object_attr_getdisabled(t.ob, gensym("quantize")), 0);
    EXPECT_EQ(object_attr_getdisabled(t.ob, gensym("transport")), 0);
}

TEST_F(TimeValues, QuantisationLandsOnTheGrid)
{
    Timer v(0, 0);
    Timer q(0, 0);
    v.set("480 ticks");
    q.set("1920 ticks");
    itm_seek(g, 0, 1000, 0);
    // From tick 1000, 480 ticks ahead is 1480; the next multiple of 1920 is 1920 itself, which is
    // 920 ticks away.
    EXPECT_DOUBLE_EQ(time_calcquantize(v.value, g, q.value), 920);
    itm_seek(g, 1000, 100, 0);
    // From tick 100 the target 580 moves up to 1920, which leaves 1820 ticks.
    EXPECT_DOUBLE_EQ(time_calcquantize(v.value, g, q.value), 1820);
    q.set("0 ticks");
    // A grid of 0 means no quantisation, so the plain 480 comes back.
    EXPECT_DOUBLE_EQ(time_calcquantize(v.value, g, q.value), 480);
}

TEST_F(TimeValues, LimitedSchedulingCallsBackAtMostOncePerLength)
{
    Timer t(0, TIME_FLAGS_USECLOCK | TIME_FLAGS_TASKSTYLE);
    t.set("100 ms");
    for (int i = 0; i < 30; ++i) {   // asked every 10 ms for 300 ms
        time_schedule_limit(t.value, nullptr);
        runFor(10);
    }
    // With 100 ms between callbacks, 300 ms hold those at about 0, 100 and 200; one at the very
    // end may or may not fall inside, hence three or four.
    ASSERT_GE(t.fired.size(), 3u);
    ASSERT_LE(t.fired.size(), 4u);
    for (size_t i = 1; i < t.fired.size(); ++i)
        EXPECT_GE(t.fired[i] - t.fired[i - 1], 100 - 1e-6);
    // Polling without new requests lets a pending callback out and the 100 ms run down, so the
    // next request is free to run at once.
    runFor(150);   // silence
    const size_t before = t.fired.size();
    time_schedule_limit(t.value, nullptr);
    // No poll comes in between, so the callback must have run inside time_schedule_limit.
    EXPECT_EQ(t.fired.size(), before + 1);   // at once
    EXPECT_EQ(t.ob->lastdefer, 0);
}

TEST_F(TimeValues, ListenerFollowsTheTempo)
{
    Timer t(0, 0);
    t.set("4n");
    time_listen(t.value, gensym("mirror"), 0);
    // Listening writes the present value straight away, without waiting for a change.
    EXPECT_DOUBLE_EQ(t.ob->mirror, 500);
    object_attr_setfloat(g, gensym("tempo"), 60);
    EXPECT_DOUBLE_EQ(t.ob->mirror, 1000);
    t.set("8n");
    // The tempo is still 60 here, so an eighth note lasts 500 ms, as the quarter did at 120.
    EXPECT_DOUBLE_EQ(t.ob->mirror, 500);
}

TEST_F(TimeValues, CompanionAttributesAndTheTransportAttribute)
{
    Timer t(TIME_FLAGS_LOOKAHEAD | TIME_FLAGS_TASKSTYLE | TIME_FLAGS_TRANSPORT | TIME_FLAGS_EVENTLIST, 0);
    object_attr_setfloat(t.ob, gensym("lookahead"), 5);
    EXPECT_DOUBLE_EQ(object_attr_getfloat(t.ob, gensym("lookahead")), 5);
    object_attr_setlong(t.ob, gensym("defer"), 1);
    EXPECT_EQ(object_attr_getlong(t.ob, gensym("defer")), 1);
    object_attr_setsym(t.ob, gensym("eventlist"), gensym("verse"));
    EXPECT_EQ(object_attr_getsym(t.ob, gensym("eventlist")), gensym("verse"));

    // Before it is set, the attribute reads "internal", and the value runs on the global
    // transport.
    EXPECT_EQ(object_attr_getsym(t.ob, gensym("transport")), gensym("internal"));
    EXPECT_EQ(time_getitm(t.value), g);
    object_attr_setsym(t.ob, gensym("transport"), gensym("itmtimetest_other"));
    t_itm* other = time_getitm(t.value);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(itm_getname(other), gensym("itmtimetest_other"));
    // Naming the transport already in use must not take a second reference, or the count would
    // grow with each repeated set.
    const t_int64 refs = other->refcount;
    object_attr_setsym(t.ob, gensym("transport"), gensym("itmtimetest_other"));   // the same again
    EXPECT_EQ(other->refcount, refs);

    t_itm* master = itm_getnamed(gensym("__masterclock__"), nullptr, nullptr, 1);
    itm_reference(master);
    object_attr_setsym(t.ob, gensym("transport"), gensym("__masterclock__"));
    // This clock reads back as "<default>", not as the name it was set by.
    EXPECT_EQ(object_attr_getsym(t.ob, gensym("transport")), gensym("<default>"));
}

TEST_F(TimeValues, PermanentValuesAtPositionsFollowTheSignature)
{
    Timer t(0, TIME_FLAGS_USECLOCK | TIME_FLAGS_PERMANENT | TIME_FLAGS_LOCATION);
    t.set("2 1 0 bars.beats.units");
    time_listen(t.value, gensym("mirror"), 0);
    // TIME_FLAGS_LOCATION makes the text a position counted from 1, so bar 2 beat 1 lies one 4/4
    // bar in: 4 * 480 = 1920.
    EXPECT_DOUBLE_EQ(time_getticks(t.value), 1920);
    itm_settimesignature(g, 3, 4, 0);   // at tick 0: bar 2 now starts at 1440
    EXPECT_DOUBLE_EQ(time_getticks(t.value), 1440);
    // The signature belongs to the shared global transport and TearDown does not restore it, so
    // the test puts 4/4 back itself.
    itm_settimesignature(g, 4, 4, 0);
}

}  // namespace
