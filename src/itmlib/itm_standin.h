// The part of a transport that time signatures and unit conversions read.
// The full transport (clock sources, sync, events) is not built yet: this
// record holds the time-signature fields and a plain position, tempo and
// sample rate, and the accessors below answer for it. A null transport
// answers as a new one would: 4/4, origin bar 1 beat 1 at tick 0, tempo 120,
// position 0, sample rate 44100. Kernel-internal; any thread, no locking
// (the real transport is changed on its scheduler's thread).
#ifndef QOR_ITMLIB_ITM_STANDIN_H
#define QOR_ITMLIB_ITM_STANDIN_H

#include "qor/qor_export.h"
#include "qor/qor_itm.h"
#include "qor/qor_linklist.h"
#include "qor/qor_sched.h"
#include "qor/qor_types.h"

struct t_itm {
    t_object ob;
    double ticks;             // current position
    double tempo;             // quarter notes per minute; 120
    double sr;                // sample rate; 0 means none known
    char internalsource;      // 1: the built-in source, whose origin follows signature changes
    t_int64 tsnum;            // 4
    t_int64 tsden;            // 4
    double originticks;       // tick at which the current signature took effect; 0
    t_int64 originbar;        // 1
    t_int64 originbeat;       // 1
    char resetbarcount;       // 0
    char tschanged;           // 0
    double originunits;       // 0
    // Clock source; null keeps the plain fields above (ticks, tempo, sr).
    struct t_itm_clocksource* clocksource;
    t_int64 running;          // internal source: 0 stopped, 1 running
    double synctime;          // logical time in ms at the last sync point
    double syncticks;         // position in ticks at the last sync point
    double currenttick;       // while an event callback runs, its tick; else 0
    double ticksperms;        // resolution * tempo / 60000
    double mspertick;         // 60000 / (tempo * resolution)
    double lasttempo;         // last tempo set through itm_settempo; 120
    t_symbol* name;           // transports made by itm_new: the name
    t_scheduler* scheduler;   // the scheduler whose logical time it follows
    t_linklist* siblings;     // every transport of the same name; shared
    t_int64 refcount;
    t_symbol* clocksourcename;
    struct t_itm_plugsync* plugsync;
};

// Fills the fields after the object header with a new transport's values.
QOR_INTERNAL void itm_standin_init(t_itm* x);

QOR_INTERNAL double itm_getticks(t_itm* x);
QOR_INTERNAL double itm_gettempo(t_itm* x);     // a value <= 0 gives 120
QOR_INTERNAL double itm_getsr(t_itm* x);        // a value <= 0 gives 44100
QOR_INTERNAL double itm_getresolution(void);   // ticks per quarter note; 480
QOR_INTERNAL void itm_setresolution(double res);   // ignores res <= 0

#endif
