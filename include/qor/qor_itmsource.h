// Transport clock sources, the host-sync record, and transport unit
// conversions (ticks, ms, samples).
#ifndef QOR_ITMSOURCE_H
#define QOR_ITMSOURCE_H

#include "qor/qor_export.h"
#include "qor/qor_itm.h"
#include "qor/qor_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// A clock source. Outside providers fill the function fields of a source they
// obtain by name, so the order and widths are fixed.
typedef struct t_itm_clocksource {
    t_object ob;
    void (*getticks)(struct t_itm_clocksource* s, t_itm* x, double* ticks);
    t_int64 (*getstate)(struct t_itm_clocksource* s, t_itm* x);
    t_symbol* name;
    void* reserved;
    void (*gettempo)(struct t_itm_clocksource* s, t_itm* x, double* tempo);
    void (*gettimesignature)(struct t_itm_clocksource* s, t_itm* x, t_int64* num, t_int64* den);
    void (*getsr)(struct t_itm_clocksource* s, t_itm* x, double* sr);
} t_itm_clocksource;

// The 128-byte record a host bridge reads after calling its sync procedure.
typedef struct t_itm_plugsync {
    t_int64 zero0;
    t_int64 zero8;
    t_int64 zero16;
    double quarters;          // position in quarter notes
    t_int64 tsnum;
    t_int64 tsden;
    float beatlength;         // 4 / denominator, in quarter notes
    char pad52[4];
    t_int64 beat;             // counted from 1, relative to the signature origin
    t_int64 bar;
    double units;             // units of the position / resolution
    double sampsperquarter;   // 2646000 / tempo
    t_int64 state;
    t_int64 flags;
    void (*syncproc)(struct t_itm_plugsync* p);
    t_itm* transport;
    double tempo;
} t_itm_plugsync;

QOR_API t_itm_clocksource* itm_clocksource_getnamed(t_symbol* name, long create);
QOR_API void itm_getclocksources(long* count, t_symbol*** names);

QOR_API double itm_tickstoms(t_itm* x, double ticks);
QOR_API double itm_mstoticks(t_itm* x, double ms);
QOR_API double itm_mstosamps(t_itm* x, double ms);
QOR_API double itm_sampstoms(t_itm* x, double samps);

#ifdef __cplusplus
}
#endif

#endif
