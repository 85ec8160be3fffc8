// Date and time helpers: the zone offset taken on one winter date, seconds
// since 1904 and back, reading date text, the relative-day test, display text
// in a fixed locale and zone, Gregorian records and the small numeric helpers.
#include <gtest/gtest.h>

#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "core/documents/jsystime_internal.h"
#include "qor/qor.h"

namespace {

// Sets the process's time zone (C library and ICU) for the life of the object.
class Zone {
public:
    // The old value is copied into a string before set() runs, because setenv may replace the
    // storage that getenv points to.
    explicit Zone(const char* name)
    {
        const char* old = std::getenv("TZ");
        // Kept apart from old_ so that an unset TZ and one set to empty text are restored
        // differently.
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        set(name);
    }
    ~Zone()
    {
        if (had_)
            set(old_.c_str());
        else {
            // With TZ unset, the C library goes back to the system's zone, while ICU is put on UTC
            // explicitly.
            unsetenv("TZ");
            tzset();
            UErrorCode status = U_ZERO_ERROR;
            ucal_setDefaultTimeZone(u"UTC", &status);
        }
    }
    // A copy would restore the zone a second time when it ends, so copying is ruled out. Nested
    // objects undo each other in reverse order of creation.
    Zone(const Zone&) = delete;
    Zone& operator=(const Zone&) = delete;

private:
    static void set(const char* name)
    {
        // The two libraries keep separate defaults: tzset makes the C library read TZ again, and
        // ICU has to be told on its own. Changing one alone would let conversions and display text
        // disagree.
        setenv("TZ", name, 1);
        tzset();
        // u_uastrcpy checks no bounds, so a zone name, the restored one included, has to stay
        // below 64 characters.
        UChar wide[64];
        u_uastrcpy(wide, name);
        UErrorCode status = U_ZERO_ERROR;
        ucal_setDefaultTimeZone(wide, &status);
    }
    bool had_ = false;
    std::string old_;
};

// Omitted fields are 0, month and day too: dt(2012) is year 2012, month 0, day 0, which suits the
// parser cases but is no calendar date.
t_datetime dt(t_uint32 y, t_uint32 mo = 0, t_uint32 d = 0, t_uint32 h = 0, t_uint32 mi = 0, t_uint32 s = 0, t_uint32 ms = 0)
{
    return t_datetime{y, mo, d, h, mi, s, ms};
}

// Turns a record into text with all seven fields, so one EXPECT_EQ compares whole records and
// prints both on failure.
std::string show(const t_datetime& d)
{
    // Seven fields of at most 10 digits, six separators and the terminator make 77 bytes.
    char buf[80];
    std::snprintf(buf, sizeof buf, "%u-%u-%u %u:%u:%u.%u", d.year, d.month, d.day, d.hour, d.minute, d.second,
                  d.millisecond);
    return buf;
}

// The buffer starts full of 0x7f bytes, so a missing terminator would leave them visible in the
// result. The size counts the terminator: 5 leaves room for four bytes of text.
std::string formatted(const t_datetime& d, long dateflags, long size = 256)
{
    std::string buf(static_cast<size_t>(size), '\x7f');
    sysdateformat_formatdatetime(&d, dateflags, 0, buf.data(), size);
    return std::string(buf.c_str());
}

// The current UTC date-time, moved by a number of hours.
t_datetime utcNowPlusHours(int hours)
{
    // Hours are added to the UTC second count before it is split into fields, so -24 gives the
    // same clock time on the previous UTC day, with no summer-time shift.
    std::time_t t = std::time(nullptr) + hours * 3600;
    std::tm tm{};
    gmtime_r(&t, &tm);
    return dt(static_cast<t_uint32>(tm.tm_year + 1900), static_cast<t_uint32>(tm.tm_mon + 1),
              static_cast<t_uint32>(tm.tm_mday), static_cast<t_uint32>(tm.tm_hour),
              static_cast<t_uint32>(tm.tm_min), static_cast<t_uint32>(tm.tm_sec));
}

// ICU's short time of a UTC record in the current zone and locale.
std::string shortTime(const t_datetime& d)
{
    // Works out the expected time through ICU itself: the fields are read in a UTC calendar, then
    // printed by a formatter with null locale and zone, which takes the defaults set by the
    // fixture and by Zone. Leftover seconds or milliseconds don't matter, as the short time stops
    // at minutes.
    UErrorCode status = U_ZERO_ERROR;
    UCalendar* cal = ucal_open(u"UTC", -1, "en_US", UCAL_GREGORIAN, &status);
    // ICU counts months from 0, the record from 1.
    ucal_setDateTime(cal, static_cast<int32_t>(d.year), static_cast<int32_t>(d.month) - 1,
                     static_cast<int32_t>(d.day), static_cast<int32_t>(d.hour), static_cast<int32_t>(d.minute),
                     static_cast<int32_t>(d.second), &status);
    const UDate when = ucal_getMillis(cal, &status);
    ucal_close(cal);
    UDateFormat* f = udat_open(UDAT_SHORT, UDAT_NONE, nullptr, nullptr, -1, nullptr, 0, &status);
    UChar wide[64];
    const int32_t n = udat_format(f, when, wide, 64, nullptr, &status);
    udat_close(f);
    // 64 UTF-16 units become at most 192 bytes of UTF-8, so the terminator fits as well.
    char utf8[256];
    u_strToUTF8(utf8, sizeof utf8, nullptr, wide, n, &status);
    return utf8;
}

class DateTime : public ::testing::Test {
protected:
    // ICU's default locale is shared by the whole process and otherwise follows the environment;
    // the expected texts below are the en_US ones.
    static void SetUpTestSuite()
    {
        UErrorCode status = U_ZERO_ERROR;
        uloc_setDefault("en_US", &status);
    }
};

TEST_F(DateTime, OffsetIsTakenOnOneWinterDate)
{
    struct Case {
        const char* zone;
        // Seconds to add to local time to reach UTC, so zones west of it are positive: New York is
        // 5 * 3600 = 18000, Kolkata -5.5 * 3600 = -19800.
        t_int64 behind;
    };
    const Case cases[] = {
        {"UTC", 0},
        {"America/New_York", 18000},    // all year, summer time included
        {"Europe/Berlin", -3600},
        {"Asia/Kolkata", -19800},
        {"Australia/Sydney", -39600},   // summer time there on that date
    };
    for (const Case& c : cases) {
        Zone z(c.zone);
        EXPECT_EQ(systime_seconds_behind_utc(), c.behind) << c.zone;
    }
}

TEST_F(DateTime, SecondsSince1904AreLocalStandardTime)
{
    // The count follows the local clock, so the same date gives the same number in each zone. From
    // 1904 to 2012 there are 108 * 365 + 27 leap days = 39447 days, times 86400 = 3408220800.
    for (const char* zone : {"UTC", "America/New_York", "Europe/London"}) {
        Zone z(zone);
        const t_datetime epoch = dt(1904, 1, 1);
        EXPECT_EQ(systime_datetoseconds(&epoch), 0u) << zone;
        const t_datetime winter = dt(2012, 1, 1);
        EXPECT_EQ(systime_datetoseconds(&winter), 3408220800u) << zone;
    }
    // in summer the count runs one hour behind the local clock
    const t_datetime summer_noon = dt(2012, 7, 1, 12);
    // Noon in New York's summer is 16:00 UTC; taking off the fixed winter offset of five hours
    // gives 11:00. UTC has no summer time, so its count for 11:00 is the plain reference value.
    const t_datetime eleven = dt(2012, 7, 1, 11);
    t_uint64 utc_value = 0;
    {
        Zone z("UTC");
        utc_value = systime_datetoseconds(&eleven);
    }
    Zone z("America/New_York");
    EXPECT_EQ(systime_datetoseconds(&summer_noon), utc_value);
}

TEST_F(DateTime, SecondsAndRecordsAreInverses)
{
    Zone z("America/New_York");
    // The formulas keep each field valid in any month: days 1 to 28, hours 3 to 23, minutes 4 to
    // 48, seconds 0 to 59. For 1971 and month 1 they give 1971-1-13 21:04:51.
    for (t_uint32 year = 1971; year <= 2037; year += 3)
        for (t_uint32 month = 1; month <= 12; month += 1) {
            // hour 2 is skipped: on the spring-forward day it does not exist
            const t_datetime d = dt(year, month, (year + month) % 28 + 1, (year * month) % 21 + 3, month * 4, year % 60, 345);
            t_datetime back{};
            systime_secondstodate(systime_datetoseconds(&d), &back);
            t_datetime expected = d;
            // The count holds whole seconds, so the 345 milliseconds can't come back.
            expected.millisecond = 0;
            EXPECT_EQ(show(back), show(expected));
        }
    // both sides of the switch to summer time
    for (const t_datetime& d : {dt(2012, 3, 11, 1, 59, 59), dt(2012, 3, 11, 3), dt(2012, 11, 4, 0, 30)}) {
        // On March 11 the clock jumps from 1:59:59 to 3:00, so the first two records are one
        // second apart. 0:30 on November 4 comes before the hour that occurs twice that day.
        t_datetime back{};
        systime_secondstodate(systime_datetoseconds(&d), &back);
        EXPECT_EQ(show(back), show(d));
    }
}

TEST_F(DateTime, YearsOutsideTheUnixRangeRoundTrip)
{
    // second 0 is the first second of 1904; far years go through the same rules
    for (const char* zone : {"UTC", "America/New_York", "Europe/Berlin"}) {
        Zone z(zone);
        t_datetime first{};
        systime_secondstodate(0, &first);
        EXPECT_EQ(show(first), show(dt(1904, 1, 1))) << zone;
        // The dates include the leap day of 1904, the last second before 1970, and years past
        // 2038. The 2099 one also exceeds what a 32-bit count from 1904 can hold, which runs out
        // in February 2040.
        for (const t_datetime& d : {dt(1904, 1, 1), dt(1904, 2, 29, 23, 59, 59), dt(1950, 6, 15, 12, 30, 5),
                                    dt(1969, 12, 31, 23, 59, 59), dt(2040, 1, 1, 0, 0, 1), dt(2099, 12, 31, 18)}) {
            t_datetime back{};
            systime_secondstodate(systime_datetoseconds(&d), &back);
            EXPECT_EQ(show(back), show(d)) << zone;
        }
    }
}

TEST_F(DateTime, SecondsFarBeyondAnyCalendarGiveTheLatestDateNotAnOverflow)
{
    // project files carry dates as any integer, negative ones too
    Zone z("UTC");
    t_datetime latest{};
    // 2^55 seconds are about 1.14 billion years, which still fits the 32-bit year field.
    systime_secondstodate(t_uint64{1} << 55, &latest);
    EXPECT_GT(latest.year, 1000000000u);
    EXPECT_GE(latest.month, 1u);
    EXPECT_GE(latest.day, 1u);
    // Read as unsigned, all three values are above 2^55, the negative ones included, so each has
    // to end at the same latest date.
    for (const t_uint64 seconds : {t_uint64{3000000003000000000}, static_cast<t_uint64>(-1), static_cast<t_uint64>(INT64_MIN)}) {
        t_datetime d{};
        systime_secondstodate(seconds, &d);
        EXPECT_EQ(show(d), show(latest)) << seconds;
    }
    // and back, and records whose fields hold any number
    EXPECT_EQ(systime_datetoseconds(&latest), t_uint64{1} << 55);
    // Seen as signed 32-bit numbers these are the largest, the smallest and -1. No result is
    // compared; the calls just have to cope with such fields.
    for (const t_uint32 v : {0x7fffffffu, 0x80000000u, 0xffffffffu}) {
        t_datetime d = dt(v, v, v, v, v, v);
        (void)systime_datetoseconds(&d);
        sysdateformat_adjustfortimezone(&d);
    }
}

TEST_F(DateTime, CurrentTimeAgreesWithTheRecord)
{
    // The record is taken between two readings of the clock, so a second that ticks over in the
    // middle doesn't fail the test.
    const t_uint64 before = systime_seconds();
    t_datetime now{};
    systime_datetime(&now);
    const t_uint64 after = systime_seconds();
    EXPECT_LT(now.millisecond, 1000u);
    const t_uint64 value = systime_datetoseconds(&now);
    EXPECT_GE(value, before);
    EXPECT_LE(value, after);

    // A tick is a sixtieth of a second, hence the factor 0.06: 1000 ms are 60 ticks. The two
    // millisecond readings give the lower and upper bound.
    const t_uint32 ms1 = systime_ms();
    const t_uint32 ticks = systime_ticks();
    const t_uint32 ms2 = systime_ms();
    EXPECT_GE(ticks, static_cast<t_uint32>(ms1 * 0.06));
    EXPECT_LE(ticks, static_cast<t_uint32>(ms2 * 0.06));
}

TEST_F(DateTime, ReadsDateText)
{
    struct Case {
        const char* text;
        t_datetime expected;
    };
    const Case cases[] = {
        {"2012-3-4 5:06:07", dt(2012, 3, 4, 5, 6, 7)},
        {"2012-03-04", dt(2012, 3, 4)},                      // missing fields are 0
        {"  1999-12-31   23:59:58", dt(1999, 12, 31, 23, 59, 58)},
        {"2012/03/04 1:2:3", dt(2012)},                      // stops at the first mismatch
        {"", dt(0, 0, 0)},
        {"noon", dt(0, 0, 0)},
        {"99999999999999999999-1-2 3:4:5", dt(2147483647, 1, 2, 3, 4, 5)},   // clamped, not undefined
    };
    for (const Case& c : cases) {
        // Every field starts with a value that no case expects, so one the parser left untouched
        // would show, the milliseconds included.
        t_datetime d = dt(7, 7, 7, 7, 7, 7, 777);
        sysdateformat_strftimetodatetime(c.text, &d);
        EXPECT_EQ(show(d), show(c.expected)) << c.text;
    }
}

TEST_F(DateTime, RelativeDays)
{
    struct Case {
        t_datetime record;
        t_datetime today;
        long expected;
    };
    // The answer is 1 for the same day, -1 for the day before and 0 for anything else; the hour
    // plays no part. The month-end cases need the length of the previous month, including February
    // in leap years.
    const Case cases[] = {
        {dt(2012, 3, 4, 23), dt(2012, 3, 4), 1},
        {dt(2012, 3, 3), dt(2012, 3, 4), -1},
        {dt(2012, 3, 5), dt(2012, 3, 4), 0},     // tomorrow
        {dt(2011, 3, 3), dt(2012, 3, 4), 0},
        {dt(2012, 2, 29), dt(2012, 3, 1), -1},   // leap year
        {dt(2012, 2, 28), dt(2012, 3, 1), 0},
        {dt(2013, 2, 28), dt(2013, 3, 1), -1},
        {dt(2012, 4, 30), dt(2012, 5, 1), -1},
        {dt(2012, 4, 29), dt(2012, 5, 1), 0},
        {dt(2012, 1, 31), dt(2012, 2, 1), -1},
        {dt(2012, 12, 31), dt(2013, 1, 1), -1},
        {dt(2012, 12, 30), dt(2013, 1, 1), 0},
        {dt(2100, 2, 28), dt(2100, 3, 1), -1},   // 2100 is no leap year
        {dt(2000, 2, 29), dt(2000, 3, 1), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sysdateformat_relativeto(&c.record, &c.today), c.expected)
            << show(c.record) << " seen on " << show(c.today);
}

TEST_F(DateTime, DisplayText)
{
    {
        Zone z("UTC");
        EXPECT_EQ(formatted(dt(2012, 3, 4, 5, 6, 7), 0), "Mar 4, 2012, 5:06\u202FAM");
        EXPECT_EQ(formatted(dt(2012, 3, 4, 5, 6, 7), SYSDATEFORMAT_RELATIVE), "Mar 4, 2012, 5:06\u202FAM");
    }
    {
        Zone z("America/New_York");   // the record is UTC, the text local
        // New York is still five hours behind on March 4, so 3:00 UTC is 22:00 on the day before.
        EXPECT_EQ(formatted(dt(2012, 3, 4, 3, 0), 0), "Mar 3, 2012, 10:00\u202FPM");
    }
    // today and yesterday, in a zone where the local day differs from the UTC day
    for (const char* zone : {"UTC", "Pacific/Kiritimati", "Pacific/Pago_Pago"}) {
        // Kiritimati is 14 hours ahead of UTC and Pago Pago 11 behind. The first has another date
        // from 10:00 UTC on, the second until 11:00 UTC, so at any time of day at least one
        // differs.
        Zone z(zone);
        const t_datetime now = utcNowPlusHours(0);
        const t_datetime day_before = utcNowPlusHours(-24);
        EXPECT_EQ(formatted(now, SYSDATEFORMAT_RELATIVE), "Today " + shortTime(now)) << zone;
        EXPECT_EQ(formatted(day_before, SYSDATEFORMAT_RELATIVE), "Yesterday " + shortTime(day_before)) << zone;
        const t_datetime older = utcNowPlusHours(-24 * 3);
        // "day " occurs in both "Today " and "Yesterday ", so one search rules out both words.
        EXPECT_EQ(formatted(older, SYSDATEFORMAT_RELATIVE).find("day "), std::string::npos) << zone;
    }
}

TEST_F(DateTime, DisplayTextIsCutWithinTheBuffer)
{
    Zone z("UTC");
    const t_datetime d = dt(2012, 3, 4, 5, 6, 7);
    EXPECT_EQ(formatted(d, 0, 1), "");
    EXPECT_EQ(formatted(d, 0, 5), "Mar ");
    // the narrow space before AM takes 3 bytes: it is left out whole, never cut
    EXPECT_EQ(formatted(d, 0, 19), "Mar 4, 2012, 5:06");
    // The text up to the minutes is 17 bytes. The space brings it to 20 and the terminator to 21,
    // so sizes 19 and 20 both stop after the minutes.
    EXPECT_EQ(formatted(d, 0, 20), "Mar 4, 2012, 5:06");
    EXPECT_EQ(formatted(d, 0, 21), "Mar 4, 2012, 5:06\u202F");
    sysdateformat_formatdatetime(&d, 0, 0, nullptr, 10);   // no buffer: nothing happens
}

TEST_F(DateTime, TimeZoneAdjustmentAndGregorianRecords)
{
    Zone z("America/New_York");
    t_datetime d = dt(2012, 7, 1, 3, 30, 15, 500);
    // Display conversion uses the offset in force on the date itself, four hours in July, unlike
    // the fixed winter offset behind the second counts. The milliseconds come back as 0.
    sysdateformat_adjustfortimezone(&d);
    EXPECT_EQ(show(d), show(dt(2012, 6, 30, 23, 30, 15)));

    t_cfgregoriandate g{};
    const t_datetime src = dt(2012, 3, 4, 5, 6, 7, 250);
    sysdateformat_datetimetogregorian(&src, &g);
    EXPECT_EQ(g.year, 2012);
    EXPECT_EQ(g.month, 3);
    EXPECT_EQ(g.day, 4);
    EXPECT_EQ(g.hour, 5);
    EXPECT_EQ(g.minute, 6);
    // Seconds and milliseconds join in one number: 7 + 250 / 1000 = 7.25, which a double holds
    // exactly.
    EXPECT_DOUBLE_EQ(g.second, 7.25);

    struct Case {
        double second;
        t_uint32 expected;
    };
    // Fractions are cut, not rounded, and don't return as milliseconds. Negative, huge and NaN
    // seconds become 0. The other fields of g stay from the conversion above.
    for (const Case c : {Case{7.999, 7}, Case{0.0, 0}, Case{-3.5, 0}, Case{1e300, 0}, Case{__builtin_nan(""), 0}}) {
        g.second = c.second;
        t_datetime back = dt(1, 1, 1, 1, 1, 1, 999);
        sysdateformat_gregoriantodatetime(&g, &back);
        EXPECT_EQ(show(back), show(dt(2012, 3, 4, 5, 6, c.expected))) << c.second;
    }
}

TEST_F(DateTime, SmallHelpers)
{
    struct Case {
        double x, trunc, round;
    };
    // Truncation goes toward zero, and rounding takes halves away from zero: -2.5 gives -2 and -3.
    for (const Case c : {Case{2.5, 2, 3}, Case{-2.5, -2, -3}, Case{0.49, 0, 0}, Case{-1.7, -1, -2}})
        EXPECT_TRUE(qor_trunc(c.x) == c.trunc && qor_round(c.x) == c.round) << c.x;
    EXPECT_EQ(rescopy(0x54455854, 128), -1);
}

}  // namespace
