// The value path of a parameter: the owner-facing value calls, the owner's
// "valueof" attribute, the per-thread setting states, and the tick that
// advances ramps, applies modulation, paces outputs and pushes the value.
#pragma once

#include "parameter/param_object.h"
#include "qor/qor_obex.h"

// Setting states, kept as event contexts of this class on the calling thread.
enum {
    PARAM_EVENTCONTEXT_CLASS = 9,
    PARAM_SETTING_FROM_OWNER = 2305,   // state 1: an owner's value becomes the automation value
    PARAM_SETTING_PUSHING = 2306,      // state 2: the output step pushes the real value
    PARAM_SETTING_TELLING = 2307,      // state 3: the owner's own value setter runs
    PARAM_SETTING_END_RESTORE = 2308,
    PARAM_SETTING_FILEREF = 2309,
};

QOR_BEGIN_C
// 1, 2 or 3 when the calling thread's current event context is that setting
// state of `p`, else 0.
QOR_INTERNAL long param_get_setting_state(t_param_object* p);

// The record of an owner's "valueof" attribute (through its "parameter_owner"
// entry), or null.
QOR_INTERNAL t_param_object* object_parameter_getparameter(t_object* valueof_attr);
// The owner's "valueof" attribute and its record, or null for both.
QOR_INTERNAL t_param_object* param_value_find(t_object* owner, t_object** attr);

// The "valueof" attribute's accessors.
QOR_INTERNAL t_errorcode object_valueof_get(t_object* owner, t_object* attr, long* ac, t_atom** av);
QOR_INTERNAL t_errorcode object_valueof_set(t_object* owner, t_object* attr, long ac, t_atom* av);

// The output path.
QOR_INTERNAL void param_object_tick(t_param_object* p, long force, double now);
QOR_INTERNAL void param_object_tick_finish(t_param_object* p, double now);
QOR_INTERNAL void param_object_slclock(t_param_object* p);
QOR_INTERNAL void param_object_deferq(t_param_object* p);
QOR_INTERNAL void param_object_parameter_lval_setter(t_param_object* p, double lval);
// A restored linear value made the automation value (no ramp) and set, under
// the record's lock; the hub writes no host automation record for it.
QOR_INTERNAL void param_object_apply_restored(t_param_object* p, double lval);
// The record's logical time (its owner's scheduler), in milliseconds.
QOR_INTERNAL double param_object_now(t_param_object* p);
// Makes a linear value (snapped to the grid) the automation value and ticks.
QOR_INTERNAL void param_object_set_automation_value(t_param_object* p, double lval);
// The modulated output of an automation value (before it is stored).
QOR_INTERNAL double param_object_modulate(const t_param_object* p, double automation);
QOR_END_C

// The record's lock (a recursive critical region), held for a scope: the value
// path of one record runs on one thread at a time, whichever threads set it.
// Every holder takes it through this: a thread that holds a record's lock
// already does not enter it again, and a record without a lock of its own is
// not locked (never the global region its missing lock would stand for).
class ParamRecordLock {
public:
    explicit ParamRecordLock(t_param_object* p);
    ~ParamRecordLock();
    ParamRecordLock(const ParamRecordLock&) = delete;
    ParamRecordLock& operator=(const ParamRecordLock&) = delete;

    // Holds the record the calling thread has locked until its outermost
    // hold has left the lock: an owner's setter run under the lock may free
    // the record, which then goes there, not under the code still using it.
    // Without a hold on this thread, nothing is done and false is returned.
    static bool keepHeld(t_param_object* p);

private:
    t_param_object* record;
    t_param_object* previous;
    ParamRecordLock* previousHolder = nullptr;
    bool kept = false;
    bool entered = false;
};
