// Transport time as plug-ins see it: time signatures, bars.beats.units
// arithmetic, and parsing and formatting of time values in units.
#ifndef QOR_ITM_H
#define QOR_ITM_H

#include "qor/qor_export.h"
#include "qor/qor_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct t_itm t_itm;             // a transport; its record is private to the kernel
typedef struct t_itmclock t_itmclock;   // a tempo-based event; private record

// A bars.beats.units triple as parsing fills it.
typedef struct t_itm_bbu {
    t_int64 bars;
    t_int64 beats;
    t_int64 units;
} t_itm_bbu;

// Flags of a time value read by parsing and formatting.
enum {
    ITM_FLAG_POSITION = 1,         // bars.beats.units count from 1, relative to the signature origin
    ITM_FLAG_TICKS = 2,            // the result is wanted in ticks
    ITM_FLAG_FIXED = 4,            // the result is wanted in ms
    ITM_FLAG_NOUNIT = 4096,        // formatting writes no unit symbol
    ITM_FLAG_POSITIVE = 16384      // negative results become 0
};

// Transports: found by name (one per name and scheduler), referenced, read and moved.
QOR_API t_itm* itm_getglobal(void);
QOR_API t_itm* itm_getnamed(t_symbol* name, void* scheduler, t_symbol* defaultclocksourcename, long create);
QOR_API t_itm* itm_getfromarg(t_object* o, t_symbol* name);
QOR_API void itm_reference(t_itm* x);
QOR_API t_atom_long itm_dereference(t_itm* x);
QOR_API t_symbol* itm_getname(t_itm* x);
QOR_API double itm_getticks(t_itm* x);
QOR_API double itm_gettime(t_itm* x);
QOR_API t_int64 itm_getstate(t_itm* x);
QOR_API void itm_gettimesignature(t_itm* x, t_int64* num, t_int64* den);
QOR_API void itm_setresolution(double res);
QOR_API double itm_getresolution(void);
QOR_API void itm_sync(t_itm* x);
QOR_API void itm_pause(t_itm* x);
QOR_API void itm_resume(t_itm* x);
QOR_API void itm_seek(t_itm* x, double oldticks, double newticks, long flag);

// Tempo-based events and named event lists.
QOR_API t_itmclock* itmclock_new(t_object* owner, t_object* timeobj, method fn, void* data, long permanent);
QOR_API void itmclock_set(t_itmclock* e, t_itm* x, t_symbol* eventlist, double ticks);
QOR_API void itmclock_delay(t_itmclock* e, t_itm* x, t_symbol* eventlist, t_atom_long quantum, double delay);
QOR_API void itmclock_unset(t_itmclock* e);
QOR_API void* itm_switcheventlist(t_itm* x, t_symbol* name);
QOR_API void itm_deleteeventlist(t_itm* x, t_symbol* name);
QOR_API void itm_geteventlistnames(t_itm* x, long* count, t_symbol*** names);
QOR_API void itm_eventlistseek(t_itm* x);
QOR_API void itm_dump(t_itm* x);

// Time values behind time-valued attributes (flag bits below).
enum {
    TIME_FLAGS_LOCATION = 1,        // bars.beats.units are positions
    TIME_FLAGS_TICKSONLY = 2,       // values held in ticks; only tempo-relative units
    TIME_FLAGS_FIXEDONLY = 4,       // values held in ms; only fixed units
    TIME_FLAGS_LOOKAHEAD = 8,       // adds the attribute "lookahead"
    TIME_FLAGS_USECLOCK = 16,       // the value gets a clock and an event
    TIME_FLAGS_TASKSTYLE = 32,      // callbacks go through time_tick; adds "defer"
    TIME_FLAGS_FIXED = 64,          // the value is in a fixed unit
    TIME_FLAGS_PERMANENT = 128,     // the event is permanent; a new value schedules it again
    TIME_FLAGS_TRANSPORT = 256,     // adds the attribute "transport"
    TIME_FLAGS_EVENTLIST = 512,     // adds the attribute "eventlist"
    TIME_FLAGS_CHECKSCHEDULE = 1024,   // asks the owner "canschedule" first
    TIME_FLAGS_LISTENTICKS = 2048,  // time_listen: not while in a fixed unit
    TIME_FLAGS_NOUNITS = 4096,      // formatting writes no unit
    TIME_FLAGS_BBUSOURCE = 8192,    // the value came as bars.beats.units
    TIME_FLAGS_POSITIVE = 16384     // negative values become 0
};

QOR_API t_errorcode class_time_addattr(t_class* c, const char* attrname, const char* attrlabel, long flags);
QOR_API t_object* time_new(t_object* owner, t_symbol* attrname, method fn, long flags);
QOR_API t_object* time_getnamed(t_object* owner, t_symbol* attrname);
QOR_API t_itm* time_getitm(t_object* x);
QOR_API void time_setvalue(t_object* x, t_symbol* s, long argc, t_atom* argv);
QOR_API double time_getticks(t_object* x);
QOR_API double time_getms(t_object* x);
QOR_API long time_isfixedunit(t_object* x);
QOR_API void time_enable_attributes(t_object* x);
QOR_API void time_listen(t_object* x, t_symbol* attrname, long flags);
QOR_API void time_getphase(t_object* x, double* phase, double* slope, double* ticks);
QOR_API void time_schedule(t_object* x, t_object* quantize);
QOR_API void time_schedule_limit(t_object* x, t_object* quantize);
QOR_API void time_now(t_object* x, t_object* quantize);
QOR_API void time_tick(t_object* x);
QOR_API void time_stop(t_object* x);
QOR_API void time_setclock(t_object* x, t_symbol* name);
QOR_API double time_calcquantize(t_object* x, t_itm* transport, t_object* quantize);

QOR_API void itm_settimesignature(t_itm* x, t_atom_long num, t_atom_long denom, t_atom_long flags);
QOR_API void itm_tickstobarbeatunits(t_itm* x, double ticks, t_atom_long* pbars, t_atom_long* pbeats,
                                     double* punits, char position);
QOR_API void itm_barbeatunitstoticks(t_itm* x, t_atom_long bars, t_atom_long beats, double units,
                                     double* pticks, char position);

QOR_API t_errorcode itm_parse(t_itm* x, long argc, t_atom* argv, t_uint32 flags, double* pticks, double* pms,
                              t_symbol** punit, t_itm_bbu* pbbu, char* pbbusource);
QOR_API t_errorcode itm_format(t_itm* x, t_uint32 flags, t_symbol* unit, long* argc, t_atom** argv, double ms,
                               double ticks);
QOR_API long itm_isunitfixed(t_symbol* u);
QOR_API long itm_validunit(t_symbol* u);

#ifdef __cplusplus
}
#endif

#endif
