// The transport record and the tempo-based event record, with the
// kernel-internal operations of transports that the other itm files share.
// A transport is used on the thread that runs its scheduler's clocks; it
// takes no lock of its own (events are installed and unset on that thread).
#ifndef QOR_ITMLIB_ITM_H
#define QOR_ITMLIB_ITM_H

#include "core/object/internal_linkage.h"
#include "qor/qor_export.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_itm.h"
#include "qor/qor_itmsource.h"
#include "qor/qor_linklist.h"
#include "qor/qor_sched.h"
#include "qor/qor_types.h"

// A tempo-based event: a callback at a tick position of a transport.
struct t_itmclock {
    t_object ob;
    double time;                 // tick at which the event fires
    method fn;                   // called with the owner
    void* data;                  // kept with the event, not passed
    t_object* owner;
    t_int64 permanent;           // non-zero: fires every time the transport passes its tick
    t_int64 quantum;             // grid a one-shot event keeps across a seek; 0: none
    t_itm* itm;                  // transport it is installed in, or null
    t_object* timeobject;        // the time value it belongs to, or null
    t_int64 installedrunning;    // installed while the transport ran
    t_linklist* list;            // the list the event is on, or null
    t_llelem* node;              // its node in that list, or null
    double indexkey;             // one-shot events: the tick they are indexed under
};

struct t_itm {
    t_object ob;
    t_symbol* name;
    t_linklist* regularlist;          // pending one-shot events, ascending ticks
    t_linklist* permlist;             // permanent events, ascending ticks
    t_linklist* siblings;             // every transport of this name; shared
    t_scheduler* scheduler;           // runs this transport's clocks
    double synctime;                  // logical ms at the last sync point
    double syncticks;                 // ticks at the last sync point
    double currenttick;               // while an event callback runs: its tick; else 0
    t_clock* tickclock;               // runs itm_tick
    t_clock* permclock;               // runs itm_permtick
    t_int64 running;                  // internal source: 0 stopped, 1 running
    t_int64 maxevents;                // most one-shot events one tick runs: 300
    t_itmclock* lastperm;             // last permanent event run
    double tempo;                     // internal source's tempo; 120
    double ticksperms;                // resolution * tempo / 60000
    double mspertick;                 // 60000 / (tempo * resolution)
    t_int64 tsnum;                    // 4
    t_int64 tsden;                    // 4
    t_hashtab* eventlists;            // symbol -> linklist of permanent events
    t_linklist* currenteventlist;     // one of those lists, or permlist
    char eventlistchanged;
    char seeking;                     // set by a seek while running; runners stop at it
    t_itm_plugsync* plugsync;         // host-sync record
    t_int64 refcount;
    double nextperm;                  // tick the permanent clock was last set for; -1 at creation
    t_itm_clocksource* clocksource;
    t_symbol* clocksourcename;
    double originticks;               // tick at which the current signature took effect
    t_int64 originbar;                // 1
    t_int64 originbeat;               // 1
    char resetbarcount;
    double lasttempo;                 // last tempo set through "tempo"; 120
    char tschanged;                   // the signature changed since the last seek
    double originunits;
    void* regularindex;               // ordered index of regularlist's nodes (itm_event.cpp)
};

// ---- transports (itm_class.cpp, itm_internal.cpp) ---------------------------

// The source "internal", made and filled in on first use.
QOR_INTERNAL t_itm_clocksource* itm_clocksource_internal(void);
// 1 when the transport runs on the internal source.
QOR_INTERNAL long itm_isinternal(t_itm* x);
QOR_INTERNAL t_itm* itm_new(t_symbol* name, t_scheduler* scheduler, t_symbol* sourcename);
QOR_INTERNAL double itm_gettempo(t_itm* x);   // a value <= 0 gives 120
QOR_INTERNAL double itm_getsr(t_itm* x);      // a value <= 0 gives 44100
QOR_INTERNAL void itm_recomputerates(t_itm* x);
// Refuses a tempo <= 0 (or not finite) with an error post; re-syncs once per change.
QOR_INTERNAL t_errorcode itm_settempo(t_itm* x, double tempo);
QOR_INTERNAL t_errorcode itm_clocksource_assign(t_itm* x, t_symbol* name);
QOR_INTERNAL double itm_now(t_itm* x);        // logical time of the calling context
QOR_INTERNAL t_int64 itm_tickstosamps(t_itm* x, double ticks);

// ---- events (itm_event.cpp) -----------------------------------------------

QOR_INTERNAL void itmclock_initclass(void);
QOR_INTERNAL void itm_events_init(t_itm* x);    // lists, clocks and the event-list table
QOR_INTERNAL void itm_events_free(t_itm* x);
QOR_INTERNAL void itmclock_install(t_itmclock* e, t_itm* x, t_symbol* eventlist);
QOR_INTERNAL double itm_getfuturems(t_itm* x, double ticks);
QOR_INTERNAL void itm_poke(t_itm* x, double ticks);
QOR_INTERNAL void itm_pokeperm(t_itm* x, t_itmclock* e);
QOR_INTERNAL void itm_repoke(t_itm* x);
QOR_INTERNAL t_itmclock* itm_checkperm(t_itm* x, t_linklist* list, double ticks);
QOR_INTERNAL void itm_seekshift(t_itm* x, double oldticks, double newticks);
QOR_INTERNAL void itm_updatepermtimesignature(t_itm* x);
QOR_INTERNAL void itm_tick(t_itm* x);
QOR_INTERNAL void itm_permtick(t_itm* x);

// ---- time values (itm_time.cpp) -------------------------------------------

QOR_INTERNAL void time_initclass(void);
// Refreshes a time value given in bars.beats.units after a signature change.
QOR_INTERNAL void time_updatetimesignature(t_object* timeobject);

// ---- start-up and host sync (itm_class.cpp, itm_source.cpp) ---------------

// Start-up step: the transport classes, the source "internal" and the global transport.
QOR_INTERNAL void itm_initclass(void);
// Host-sync record: made zeroed with the creation values; freed by its owner.
QOR_INTERNAL t_itm_plugsync* itm_plugsync_new(t_itm* x);
QOR_INTERNAL void itm_plugsync_free(t_itm_plugsync* p);
QOR_INTERNAL void itm_syncproc(t_itm_plugsync* p);

#endif
