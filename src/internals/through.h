// Named buses: a name's bound value holds one bus record; send, receive,
// value, grab and the MIDI input objects reach each other through it.
// Receivers are kept per scheduler, so that a message sent on one
// scheduler's thread reaches receivers of another at the sender's logical
// time, from a clock on their own scheduler.
#pragma once

#include <atomic>

#include "core/object/internal_linkage.h"
#include "qor/qor_inletoutlet.h"
#include "qor/qor_sched.h"
#include "qor/qor_systhread.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

typedef struct through {
    t_object t_ob;
    void* t_outlet;               // receivers are connected here
    t_symbol* t_name;
    t_int32 t_refcount;           // atomic adds only; a group also counts sends delivering through it
    t_atom* t_value;              // value storage (value objects)
    long t_valuecount;
    t_scheduler* t_sched;         // the group's scheduler; null in the main record
    void* t_groups;               // main record: the groups in order of first attachment (reference only)
    void* t_pending;              // deliveries waiting for this group's clock
    t_clock* t_clock;
    t_systhread_rwlock t_lock;    // guards the groups list
    t_int32 t_sweep;              // main record: an emptied group waits for removal
} t_through;

typedef void (*t_through_done)(void* arg);

// The main record of a name, made and bound on first use, with one more
// reference; null (and "%s: already exists") when the name is bound to
// something else.
QOR_INTERNAL t_through* through_new(t_symbol* name);
// One reference less; the record is freed at the last.
QOR_INTERNAL void through_detach(t_through* x);
QOR_INTERNAL void through_add(t_through* x, t_scheduler* s, void* receiver);
QOR_INTERNAL void through_rm(t_through* x, t_scheduler* s, void* receiver);
QOR_INTERNAL t_through* through_findpeer(t_through* x, t_scheduler* s);
// Flags bit 0: receivers on other schedulers are skipped.
QOR_INTERNAL void through_scheduler_sendit(t_through* x, t_scheduler* s, t_object* handler, long flags,
                                           t_symbol* msg, long ac, t_atom* av);
QOR_INTERNAL void through_scheduler_sendit_extended(t_through* x, t_scheduler* s, t_object* handler, long flags,
                                                    t_symbol* msg, long ac, t_atom* av, t_through_done done,
                                                    void* arg);
QOR_INTERNAL void through_scheduler_bang(t_through* x, t_scheduler* s, t_object* handler, long flags);
QOR_INTERNAL void through_scheduler_int(t_through* x, t_scheduler* s, t_object* handler, long flags, t_atom_long n);
QOR_INTERNAL void through_scheduler_float(t_through* x, t_scheduler* s, t_object* handler, long flags, double f);
QOR_INTERNAL void through_scheduler_list(t_through* x, t_scheduler* s, t_object* handler, long flags, long ac,
                                         t_atom* av);
QOR_INTERNAL void through_scheduler_anything(t_through* x, t_scheduler* s, t_object* handler, long flags,
                                             t_symbol* msg, long ac, t_atom* av);
// Replaces the value storage by n atoms (left for the caller to fill).
QOR_INTERNAL void through_newdata(t_through* x, long n);
// The class of bus records.
QOR_INTERNAL t_class* through_class(void);

QOR_END_C
