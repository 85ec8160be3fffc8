// Date and time helpers: seconds since 1904 and date-time records through the
// toolkit's time class, display text through ICU's date formatter (the user's
// locale, the system time zone), the millisecond counter, and small entry
// points kept for older plug-ins.
// Any thread: the calendar calls keep no state of their own.
#include "core/documents/jsystime_internal.h"
#include "qor/qor_systime.h"

#include <juce_core/juce_core.h>
#include <unicode/udat.h>
#include <unicode/ustring.h>

#include <climits>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Seconds from 1904-01-01 to 1970-01-01.
constexpr t_int64 k_seconds_1904_to_1970 = 2082844800;

// The calendar fields of a date-time as the C library holds them.
// A record's field as the C library's int, from any value a caller or a file left in it.
int tm_field(t_uint32 value, int less)
{
    const t_int64 v = static_cast<t_int64>(value) - less;
    return static_cast<int>(v > INT_MAX ? INT_MAX : v);
}

std::tm tm_of(const t_datetime* d)
{
    std::tm tm{};
    tm.tm_year = tm_field(d->year, 1900);
    tm.tm_mon = tm_field(d->month, 1);
    tm.tm_mday = tm_field(d->day, 0);
    tm.tm_hour = tm_field(d->hour, 0);
    tm.tm_min = tm_field(d->minute, 0);
    tm.tm_sec = tm_field(d->second, 0);
    return tm;
}

// Unix seconds as far as milliseconds of them fit in 64 bits.
t_int64 within_millis(t_int64 seconds)
{
    constexpr t_int64 bound = t_int64{1} << 52;
    return seconds > bound ? bound : seconds < -bound ? -bound : seconds;
}

// Unix seconds of a local date-time, through the C library's zone rules, which
// cover every year (the toolkit's own arithmetic outside 1971-2037 disagreed
// with its reverse by seconds).
t_int64 local_unix_seconds(const t_datetime* d)
{
    std::tm tm = tm_of(d);
    tm.tm_isdst = -1;
    return static_cast<t_int64>(std::mktime(&tm));
}

juce::Time utc_time(const t_datetime* d, int milliseconds)
{
    std::tm tm = tm_of(d);
    return juce::Time(within_millis(static_cast<t_int64>(timegm(&tm))) * 1000 + milliseconds);
}

// One local-time conversion for all the fields (each of the toolkit's getters
// converts on its own, and every conversion through mktime looks at the zone
// file again).
void fill_local_seconds(t_int64 seconds, t_int64 rest, t_datetime* d, bool with_milliseconds)
{
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&when, &tm);
    d->year = static_cast<t_uint32>(tm.tm_year + 1900);
    d->month = static_cast<t_uint32>(tm.tm_mon + 1);
    d->day = static_cast<t_uint32>(tm.tm_mday);
    d->hour = static_cast<t_uint32>(tm.tm_hour);
    d->minute = static_cast<t_uint32>(tm.tm_min);
    d->second = static_cast<t_uint32>(tm.tm_sec);
    d->millisecond = with_milliseconds ? static_cast<t_uint32>(rest) : 0;
}

void fill_local(const juce::Time& t, t_datetime* d, bool with_milliseconds)
{
    const t_int64 millis = t.toMilliseconds();
    t_int64 seconds = millis / 1000;
    t_int64 rest = millis % 1000;
    if (rest < 0) {
        rest += 1000;
        --seconds;
    }
    fill_local_seconds(seconds, rest, d, with_milliseconds);
}

t_uint64 seconds_from_unix(t_int64 unix_seconds)
{
    return static_cast<t_uint64>(unix_seconds - systime_seconds_behind_utc() + k_seconds_1904_to_1970);
}

// Reads one integer as scanf's "%d" does (leading white space, a sign, digits),
// clamped to the int range instead of overflowing.
bool read_int(const char*& p, long& out)
{
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    const char* start = p;
    if (*p == '+' || *p == '-')
        ++p;
    if (*p < '0' || *p > '9') {
        p = start;
        return false;
    }
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(start, &end, 10);
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;
    out = static_cast<long>(v);
    p = end;
    return true;
}

bool read_literal(const char*& p, char c)
{
    if (c == ' ') {
        while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
            ++p;
        return true;
    }
    if (*p != c)
        return false;
    ++p;
    return true;
}

bool is_leap(t_uint32 year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

t_uint32 last_day_of(t_uint32 month, t_uint32 year)
{
    switch (month) {
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    case 2:
        return is_leap(year) ? 29 : 28;
    default:
        return 31;
    }
}

// The instant formatted by ICU in the default locale and zone, as UTF-8.
std::string format_instant(double millis, bool with_date)
{
    UErrorCode status = U_ZERO_ERROR;
    UDateFormat* fmt = udat_open(UDAT_SHORT, with_date ? UDAT_MEDIUM : UDAT_NONE, nullptr, nullptr, -1, nullptr, 0,
                                 &status);
    if (U_FAILURE(status) || !fmt)
        return {};
    UChar wide[256];
    const int32_t n = udat_format(fmt, millis, wide, 256, nullptr, &status);
    udat_close(fmt);
    if (U_FAILURE(status) || n <= 0)
        return {};
    char utf8[1024];
    int32_t len = 0;
    u_strToUTF8(utf8, sizeof utf8, &len, wide, n < 256 ? n : 255, &status);
    if (U_FAILURE(status) || len < 0 || len >= static_cast<int32_t>(sizeof utf8))
        return {};
    return std::string(utf8, static_cast<size_t>(len));
}

// Copies UTF-8 text into a buffer of `size` bytes, terminated, never cutting a character.
void copy_bounded(const std::string& text, char* buffer, long size)
{
    if (!buffer || size <= 0)
        return;
    size_t n = text.size();
    if (n > static_cast<size_t>(size - 1)) {
        n = static_cast<size_t>(size - 1);
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

}  // namespace

QOR_BEGIN_C

t_int64 systime_seconds_behind_utc(void)
{
    // the zone's offset from UTC at the start of 2012, as localtime_r tells it
    // (without mktime, which reads the zone file on every call)
    const time_t start2012 = static_cast<time_t>(juce::Time(2012, 0, 0, 0, 0, 0, 0, false).toMilliseconds() / 1000);
    std::tm tm{};
    if (localtime_r(&start2012, &tm))
        return -static_cast<t_int64>(tm.tm_gmtoff);
    const juce::Time local(2012, 0, 0, 0, 0, 0, 0, true);
    const juce::Time utc(2012, 0, 0, 0, 0, 0, 0, false);
    return (local.toMilliseconds() - utc.toMilliseconds()) / 1000;
}

t_uint64 systime_seconds(void)
{
    return seconds_from_unix(juce::Time::currentTimeMillis() / 1000);
}

t_uint64 systime_datetoseconds(const t_datetime* d)
{
    if (!d)
        return 0;
    return seconds_from_unix(local_unix_seconds(d));
}

void systime_secondstodate(t_uint64 seconds, t_datetime* d)
{
    if (!d)
        return;
    // Dates read from files can hold any number: past about a billion years the
    // C library can no longer give the fields, so later seconds show that date.
    const t_uint64 latest = t_uint64{1} << 55;
    const t_int64 unix_seconds = static_cast<t_int64>(seconds < latest ? seconds : latest) -
                                 k_seconds_1904_to_1970 + systime_seconds_behind_utc();
    fill_local_seconds(unix_seconds, 0, d, false);
}

void systime_datetime(t_datetime* d)
{
    if (!d)
        return;
    fill_local(juce::Time::getCurrentTime(), d, true);
}

t_uint32 systime_ms(void)
{
    return juce::Time::getMillisecondCounter();
}

t_uint32 systime_ticks(void)
{
    return static_cast<t_uint32>(systime_ms() * 0.06);
}

void sysdateformat_strftimetodatetime(const char* text, t_datetime* d)
{
    if (!d)
        return;
    *d = t_datetime{};
    if (!text)
        return;
    t_uint32* fields[] = {&d->year, &d->month, &d->day, &d->hour, &d->minute, &d->second};
    const char separators[] = {'-', '-', ' ', ':', ':'};
    const char* p = text;
    for (size_t i = 0; i < 6; ++i) {
        long v = 0;
        if (!read_int(p, v))
            return;
        *fields[i] = static_cast<t_uint32>(v);
        if (i < 5 && !read_literal(p, separators[i]))
            return;
    }
}

void sysdateformat_adjustfortimezone(t_datetime* d)
{
    if (!d)
        return;
    fill_local(utc_time(d, 0), d, false);
}

long sysdateformat_relativeto(const t_datetime* r, const t_datetime* today)
{
    if (!r || !today)
        return 0;
    if (r->year == today->year && r->month == today->month) {
        if (r->day == today->day)
            return 1;
        if (today->day == r->day + 1)
            return -1;
    }
    if (r->year == today->year && today->month == r->month + 1 && today->day == 1 &&
        r->day == last_day_of(r->month, r->year))
        return -1;
    if (today->year == r->year + 1 && today->month == 1 && today->day == 1 && r->month == 12 && r->day == 31)
        return -1;
    return 0;
}

long sysdateformat_relative(const t_datetime* d)
{
    if (!d)
        return 0;
    t_datetime local = *d;
    sysdateformat_adjustfortimezone(&local);
    t_datetime today;
    systime_datetime(&today);
    return sysdateformat_relativeto(&local, &today);
}

void sysdateformat_formatdatetime(const t_datetime* d, long dateflags, long timeflags, char* buffer, long size)
{
    (void)timeflags;
    if (!buffer || size <= 0)
        return;
    buffer[0] = 0;
    if (!d)
        return;
    const long r = (dateflags & SYSDATEFORMAT_RELATIVE) ? sysdateformat_relative(d) : 0;
    const double millis = static_cast<double>(utc_time(d, static_cast<int>(d->millisecond)).toMilliseconds());
    std::string text = format_instant(millis, r == 0);
    if (r == -1)
        text = "Yesterday " + text;
    else if (r == 1)
        text = "Today " + text;
    copy_bounded(text, buffer, size);
}

void sysdateformat_datetimetogregorian(const t_datetime* d, t_cfgregoriandate* g)
{
    if (!d || !g)
        return;
    g->year = static_cast<t_int32>(d->year);
    g->month = static_cast<int8_t>(d->month);
    g->day = static_cast<int8_t>(d->day);
    g->hour = static_cast<int8_t>(d->hour);
    g->minute = static_cast<int8_t>(d->minute);
    g->second = d->second + d->millisecond * 0.001;
}

void sysdateformat_gregoriantodatetime(const t_cfgregoriandate* g, t_datetime* d)
{
    if (!g || !d)
        return;
    d->year = static_cast<t_uint32>(g->year);
    d->month = static_cast<t_uint32>(g->month);
    d->day = static_cast<t_uint32>(g->day);
    d->hour = static_cast<t_uint32>(g->hour);
    d->minute = static_cast<t_uint32>(g->minute);
    // Out-of-range seconds (negative, NaN, huge) become 0 rather than an undefined conversion.
    const double s = std::trunc(g->second);
    d->second = (s >= 0 && s <= 4294967295.0) ? static_cast<t_uint32>(s) : 0;
    d->millisecond = 0;
}

double qor_trunc(double x)
{
    return std::trunc(x);
}

double qor_round(double x)
{
    return std::round(x);
}

short rescopy(t_int32 type, short id)
{
    (void)type;
    (void)id;
    return -1;
}

void notify_free(void* x)
{
    (void)x;
}

void inspector_open(void* x, void* target, long flags)
{
    (void)x;
    (void)target;
    (void)flags;
}

QOR_END_C
