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
};

// Fills the fields after the object header with a new transport's values.
QOR_INTERNAL void itm_standin_init(t_itm* x);

QOR_INTERNAL double itm_getticks(t_itm* x);
QOR_INTERNAL double itm_gettempo(t_itm* x);     // a value <= 0 gives 120
QOR_INTERNAL double itm_getsr(t_itm* x);        // a value <= 0 gives 44100
QOR_INTERNAL double itm_getresolution(void);   // ticks per quarter note; 480

#endif
