// Clock sources by name, the host-sync record, and ticks/ms/samples
// conversions at a transport's tempo and sample rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "itm_fake_source.h"
#include "itmlib/itm.h"
#include "qor/qor.h"

namespace {

using itmtest::fake;

// A transport on the fake source: the test chooses its tempo, rate and position.
struct SourceTransport : ::testing::Test {
    t_itm* x = nullptr;
    void SetUp() override
    {
        // The fake's readings are shared by the whole process; making the transport this way also
        // resets them, so values set by an earlier test do not leak in.
        x = itmtest::newOnFake("itmsourcetest_transport");
        ASSERT_NE(x, nullptr);
    }
    void TearDown() override { object_free(x); }
};

TEST(ItmClockSource, MadeByNameAnswersWithZeroFunctionsUntilFilled)
{
    t_symbol* name = gensym("itmsourcetest_host");
    EXPECT_EQ(itm_clocksource_getnamed(name, 0), nullptr);
    t_itm_clocksource* s = itm_clocksource_getnamed(name, 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(itm_clocksource_getnamed(name, 0), s);
    EXPECT_EQ(itm_clocksource_getnamed(name, 1), s);   // one source per name
    EXPECT_EQ(s->name, name);
    EXPECT_EQ(s->reserved, nullptr);
    // Unlike the other functions, the rate function stays null until someone fills it in, so
    // callers have to check it before calling.
    EXPECT_EQ(s->getsr, nullptr);

    // The starting values differ from the expected answers, so a function that writes nothing
    // would be noticed.
    double ticks = -1, tempo = -1;
    t_int64 num = 0, den = 0;
    s->getticks(s, nullptr, &ticks);
    s->gettempo(s, nullptr, &tempo);
    s->gettimesignature(s, nullptr, &num, &den);
    EXPECT_EQ(ticks, 0.0);
    EXPECT_EQ(s->getstate(s, nullptr), 0);
    EXPECT_EQ(tempo, 127.0);
    EXPECT_EQ(num, 4);
    EXPECT_EQ(den, 4);

    EXPECT_EQ(itm_clocksource_getnamed(nullptr, 1), nullptr);
}

TEST(ItmClockSource, ListsEveryNameAndSurvivesBadPointers)
{
    t_symbol* a = gensym("itmsourcetest_list_a");
    t_symbol* b = gensym("itmsourcetest_list_b");
    ASSERT_NE(itm_clocksource_getnamed(a, 1), nullptr);
    ASSERT_NE(itm_clocksource_getnamed(b, 1), nullptr);
    long n = 0;
    t_symbol** names = nullptr;
    itm_getclocksources(&n, &names);
    // Sources made by other tests may be listed too, so the two names are searched for and neither
    // count nor order is checked.
    ASSERT_NE(names, nullptr);
    EXPECT_NE(std::find(names, names + n, a), names + n);
    EXPECT_NE(std::find(names, names + n, b), names + n);
    // The array of names belongs to the caller, who has to free it.
    sysmem_freeptr(names);

    // When one output is missing the other is still cleared: names held a freed pointer until this
    // call, and n the earlier count.
    itm_getclocksources(nullptr, &names);
    EXPECT_EQ(names, nullptr);
    itm_getclocksources(&n, nullptr);
    EXPECT_EQ(n, 0);
}

TEST_F(SourceTransport, ConversionsFollowTempoAndSampleRate)
{
    struct Case {
        double tempo, sr, ticks, ms, samps;
    } cases[] = {
        {120, 44100, 480, 500, 22050},   // one quarter note at 120 is 500 ms
        {60, 48000, 480, 1000, 48000},
        {0, 0, 960, 1000, 44100},        // tempo <= 0 reads 120, sr <= 0 reads 44100
        {-7, -1, -480, -500, -22050},
    };
    for (const Case& c : cases) {
        // The conversions ask the source for tempo and rate on each call, so changing the fake is
        // enough and the transport needs no notice.
        fake().tempo = c.tempo;
        fake().sr = c.sr;
        EXPECT_DOUBLE_EQ(itm_tickstoms(x, c.ticks), c.ms) << c.tempo;
        EXPECT_DOUBLE_EQ(itm_mstoticks(x, c.ms), c.ticks) << c.tempo;
        EXPECT_DOUBLE_EQ(itm_mstosamps(x, c.ms), c.samps) << c.tempo;
        EXPECT_DOUBLE_EQ(itm_sampstoms(x, c.samps), c.ms) << c.tempo;
        EXPECT_EQ(itm_tickstosamps(x, c.ticks), (t_int64)c.samps) << c.tempo;
    }
    // a null transport answers as a new one
    EXPECT_DOUBLE_EQ(itm_tickstoms(nullptr, 480), 500);
    // Without a transport the defaults of tempo 120 and rate 44100 apply, so 1000 ms is 44100
    // samples.
    EXPECT_DOUBLE_EQ(itm_mstosamps(nullptr, 1000), 44100);
}

TEST_F(SourceTransport, TicksToSamplesTruncatesRateAndClampsOverflow)
{
    fake().tempo = 120;
    fake().sr = 44100.9;   // the integer part of the rate is used
    EXPECT_EQ(itm_tickstosamps(x, 480), 22050);
    EXPECT_EQ(itm_tickstosamps(x, 0), 0);
    EXPECT_EQ(itm_tickstosamps(x, 1), 45);   // 45.9375 truncated
    // Converting a double outside the range of a 64-bit integer is undefined in C++, so results
    // too large are held at the limits and NaN becomes 0.
    EXPECT_EQ(itm_tickstosamps(x, 1e300), INT64_MAX);
    EXPECT_EQ(itm_tickstosamps(x, -1e300), INT64_MIN);
    EXPECT_EQ(itm_tickstosamps(x, INFINITY), INT64_MAX);
    EXPECT_EQ(itm_tickstosamps(x, NAN), 0);
}

TEST_F(SourceTransport, HostSyncRecordStartsWithCreationValues)
{
    t_itm_plugsync* p = itm_plugsync_new(x);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->tsnum, 4);
    EXPECT_EQ(p->tsden, 4);
    EXPECT_EQ(p->beatlength, 1.0f);
    EXPECT_EQ(p->transport, x);
    EXPECT_EQ(p->syncproc, &itm_syncproc);
    // Creation only links the record to its transport and procedure; flags and tempo stay 0 until
    // the first sync.
    EXPECT_EQ(p->zero0, 0);
    EXPECT_EQ(p->flags, 0);
    EXPECT_EQ(p->tempo, 0.0);
    // The record points at the transport, so it is freed here, before TearDown frees x.
    itm_plugsync_free(p);
}

TEST_F(SourceTransport, HostSyncFillsPositionSignatureAndTempo)
{
    t_itm_plugsync* p = itm_plugsync_new(x);
    ASSERT_NE(p, nullptr);
    // Stale values are put in first to show that a sync overwrites these fields and replaces flags
    // as a whole.
    p->zero8 = 11;
    p->zero16 = 12;
    p->flags = 1;
    itm_settimesignature(x, 3, 8, 0);
    fake().tempo = 90;
    // 3/8 from tick 0: a bar is 720 ticks, a beat 240; tick 1000 is bar 2, beat 2, 40 units
    fake().ticks = 1000;
    p->syncproc(p);
    EXPECT_EQ(p->zero8, 0);
    EXPECT_EQ(p->zero16, 0);
    EXPECT_EQ(p->flags, 30);
    EXPECT_EQ(p->tsnum, 3);
    EXPECT_EQ(p->tsden, 8);
    // The beat length is in quarters, 4 divided by the denominator: 4 / 8 = 0.5.
    EXPECT_FLOAT_EQ(p->beatlength, 0.5f);
    EXPECT_EQ(p->bar, 2);
    EXPECT_EQ(p->beat, 2);
    // The 40 ticks left after bar and beat are given as a fraction of a quarter, not of the
    // 240-tick beat.
    EXPECT_DOUBLE_EQ(p->units, 40.0 / 480.0);
    EXPECT_DOUBLE_EQ(p->quarters, 1000.0 / 480.0);
    EXPECT_DOUBLE_EQ(p->tempo, 90);
    // The fake's rate of 0 reads as 44100, and 44100 * 60 = 2646000 samples per minute; at tempo
    // 90 that is 29400 per quarter.
    EXPECT_DOUBLE_EQ(p->sampsperquarter, 2646000.0 / 90);

    x->tsden = 0;   // a corrupted denominator must not divide by zero
    fake().tempo = 0;
    p->syncproc(p);
    // A denominator of 0 is taken as 1, which makes the beat 4 quarters long.
    EXPECT_EQ(p->tsden, 1);
    EXPECT_FLOAT_EQ(p->beatlength, 4.0f);
    EXPECT_DOUBLE_EQ(p->tempo, 120);
    itm_plugsync_free(p);
    // A null record is accepted and does nothing.
    itm_syncproc(nullptr);
}

}  // namespace
