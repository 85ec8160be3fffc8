// Date and time helpers: calendar time as whole seconds since 1904-01-01 00:00
// (local standard time: the zone's offset from one fixed winter date is used all
// year, the same in both directions), broken-down date-time records, the
// current date and time, display text in the user's locale, the millisecond
// counter, and a few small entry points kept for older plug-ins.
// Any thread.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// A date-time record (plug-ins read it): seven unsigned 32-bit fields.
typedef struct datetime {
    t_uint32 year;          // four digits
    t_uint32 month;         // 1 to 12
    t_uint32 day;           // 1 to 31
    t_uint32 hour;          // 0 to 23
    t_uint32 minute;
    t_uint32 second;
    t_uint32 millisecond;
} t_datetime;

// A Gregorian date in the system's calendar-record layout.
typedef struct cfgregoriandate {
    t_int32 year;
    int8_t month;
    int8_t day;
    int8_t hour;
    int8_t minute;
    double second;
} t_cfgregoriandate;

// Date flag of sysdateformat_formatdatetime: "Today "/"Yesterday " instead of the date.
#define SYSDATEFORMAT_RELATIVE 16

QOR_API t_uint64 systime_seconds(void);
QOR_API t_uint64 systime_datetoseconds(const t_datetime* d);
QOR_API void systime_secondstodate(t_uint64 seconds, t_datetime* d);
QOR_API void systime_datetime(t_datetime* d);
// Milliseconds since system start (wraps after about 49.7 days), and the same in 1/60 s.
QOR_API t_uint32 systime_ms(void);
QOR_API t_uint32 systime_ticks(void);
// Seconds the local zone is behind UTC on 31 December 2011 (positive west of Greenwich).
QOR_API t_int64 systime_seconds_behind_utc(void);

// Reads "year-month-day hour:minute:second"; fields the text lacks are 0.
QOR_API void sysdateformat_strftimetodatetime(const char* text, t_datetime* d);
// The record, read as UTC, as display text in the system zone: the locale's
// medium date and short time, or with SYSDATEFORMAT_RELATIVE "Today "/"Yesterday "
// and the time for those days. Writes at most size bytes, always terminated.
QOR_API void sysdateformat_formatdatetime(const t_datetime* d, long dateflags, long timeflags, char* buffer,
                                          long size);
QOR_API void sysdateformat_datetimetogregorian(const t_datetime* d, t_cfgregoriandate* g);
QOR_API void sysdateformat_gregoriantodatetime(const t_cfgregoriandate* g, t_datetime* d);
// Rewrites a UTC record as the same instant in the system zone (milliseconds 0).
QOR_API void sysdateformat_adjustfortimezone(t_datetime* d);

QOR_API double qor_trunc(double x);
QOR_API double qor_round(double x);

// Obsolete entry points kept for older plug-ins.
QOR_API short rescopy(t_int32 type, short id);   // -1
QOR_API void notify_free(void* x);
QOR_API void inspector_open(void* x, void* target, long flags);

QOR_END_C

#ifdef __cplusplus
static_assert(sizeof(t_datetime) == 28 && offsetof(t_datetime, millisecond) == 24);
static_assert(sizeof(t_cfgregoriandate) == 16 && offsetof(t_cfgregoriandate, second) == 8);
#endif
