// The hub's side of a host sequencer: the queries by index, automation and
// modulation values, host gestures, the device state, the focus, the
// automapping indices and the remote objects, and the helpers the rest of the
// parameter system asks about the host. Host messages arrive on the threads
// the bridge uses; values take the record's lock, device calls that touch the
// interface go to the main thread.
#include <cmath>
#include <cstring>

#include "parameter/param_class.h"
#include "parameter/param_hub.h"
#include "parameter/param_hub_host.h"
#include "parameter/param_hub_save.h"
#include "parameter/param_mode.h"
#include "parameter/param_value.h"
#include "qor/qor_atom.h"
#include "qor/qor_atomarray.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_eventcontext.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_obex.h"
#include "qor/qor_object.h"
#include "qor/qor_parameter.h"
#include "qor/qor_post.h"
#include "qor/qor_registry.h"
#include "qor/qor_sched.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace qor_param_host {

// through a function type without parameters, which any function pointer
// converts to without a warning
template <typename F> method as_method(F f)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)()>(f));
}

// The record at a valid index, else null.
t_param_object* at(t_param_hub* x, t_atom_long i)
{
    // Takes no hold, unlike HeldRecord. In this code the result serves only for an identity check
    // after a tick; a record whose fields are to be read should come through HeldRecord.
    return param_hub_get_param_by_index(x, i);
}

// The record at a valid index held for a scope (null: none). The host asks
// on its own threads while the main thread may free a record: the hold is
// taken under the set lock, where the record is still in the set, and a free
// meanwhile waits on its own thread for the scope's end before it goes on.
class HeldRecord {
public:
    HeldRecord(t_param_hub* x, t_atom_long i) : hub(x), record(param_hub_hold_param_by_index(x, i, &hold)) {}
    ~HeldRecord() { param_hub_unhold(hub, &hold); }
    // A copy would give back the same hold a second time when it is destroyed, so copying is ruled
    // out here and in HeldList.
    HeldRecord(const HeldRecord&) = delete;
    HeldRecord& operator=(const HeldRecord&) = delete;
    t_param_object* get() const { return record; }

private:
    t_param_hub* hub;
    // This member must stay declared before record. Members are initialised in declaration order,
    // and the call that sets record writes through &hold; with the order reversed, the {} would
    // wipe the hold just taken and the destructor would release an empty one.
    t_param_hub_hold hold{};
    t_param_object* record;
};

// The records of the current set held for a scope, in list order.
class HeldList {
public:
    // The list is filled in the constructor body, when hold and records are both already built, so
    // the order of the members does not matter here as it does in HeldRecord.
    explicit HeldList(t_param_hub* x) : hub(x) { param_hub_hold_current_list(x, records, &hold); }
    ~HeldList() { param_hub_unhold(hub, &hold); }
    HeldList(const HeldList&) = delete;
    HeldList& operator=(const HeldList&) = delete;
    const std::vector<t_param_object*>& get() const { return records; }

private:
    t_param_hub* hub;
    t_param_hub_hold hold{};
    std::vector<t_param_object*> records;
};

t_object* patcherOf(t_object* o)
{
    // Starts as null so that a null object and a failed lookup both come back as "no patcher",
    // which callers test for.
    t_object* p = nullptr;
    if (o)
        object_obex_lookup(o, gensym("#P"), &p);
    return p;
}

t_param_object* companionOf(t_object* x)
{
    t_object* c = nullptr;
    if (!x || object_obex_lookup(x, gensym("_parameter"), &c) != 0)
        return nullptr;
    return reinterpret_cast<t_param_object*>(c);
}

// The symbol, count and atoms are there only to fit the signature that defer calls; the device is
// the one argument used.
void beginGestureDeferred(t_object* device, t_symbol*, short, t_atom*)
{
    object_method(device, gensym("begingesture"));
}

// A value from the host on one of the two ramps of a record.
void rampTo(t_param_object* r, double& value, double& step, double& time, double& left, double v, double t,
            double d)
{
    // Sets up a ramp without moving the value itself; a later tick does that. From 0.2 to 0.8 with
    // d = 3 the difference 0.6 becomes a step of 0.2 with 3 left. With d = 0 nothing is divided,
    // so the step stays the whole 0.6 and left is 0, which is the immediate jump the callers then
    // tick at once.
    double s = v - value;
    if (s != 0 && d != 0)
        s = s / d;
    left = d;
    step = s;
    time = t;
    (void)r;
}

void notifyEvent(t_param_object* r, const char* which, double t, t_atom_long i, double v, double d, double e)
{
    // Without clients the event is not even built. It lives on this stack frame, so its address is
    // good only until this function returns, and a client that wants the data later has to copy
    // it.
    if (r->autoclient_count == 0)
        return;
    t_param_automation_event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.time = t;
    ev.index = i;
    ev.value = static_cast<float>(v);
    ev.ramp = d;
    ev.extra = e;
    object_notify(r, gensym(which), &ev);
}

}   // namespace qor_param_host

using namespace qor_param_host;

QOR_BEGIN_C

// --- queries by index ---------------------------------------------------------------------

t_errorcode param_hub_get_param_name(t_param_hub* x, t_atom_long i, char** name)
{
    // The output is cleared before the lookup, so a bad index or a record without a long name
    // leaves null and not an old pointer. On success the caller gets the symbol's own text, not a
    // copy, and must neither change nor free it.
    if (!name)
        return -1;
    *name = nullptr;
    const HeldRecord held(x, i);
    t_param_object* r = held.get();
    if (!r || !r->parameter_longname)
        return -1;
    *name = const_cast<char*>(r->parameter_longname->s_name);
    return 0;
}

t_errorcode param_hub_get_param_shortname(t_param_hub* x, t_atom_long i, char** name)
{
    if (!name)
        return -1;
    *name = nullptr;
    const HeldRecord held(x, i);
    t_param_object* r = held.get();
    if (!r || !r->parameter_shortname)
        return -1;
    *name = const_cast<char*>(r->parameter_shortname->s_name);
    return 0;
}

t_errorcode param_hub_get_param_type(t_param_hub* x, t_atom_long i, t_int32* type)
{
    // The output is -1 whenever the index has no record, so a caller that ignores the return code
    // still does not mistake the result for a real type.
    if (!type)
        return -1;
    *type = -1;
    const HeldRecord held(x, i);
    t_param_object* r = held.get();
    if (!r)
        return -1;
    *type = r->parameter_type;
    return 0;
}

t_errorcode param_hub_get_param_value_range(t_param_hub* x, t_atom_long i, float* lo, float* hi)
{
    if (!lo || !hi)
        return -1;
    *lo = *hi = 0;
    const HeldRecord held(x, i);
    t_param_object* r = held.get();
    if (!r)
        return -1;
    // An enum is ranged over its item positions and not over mmin and mmax: 4 items give 0 to 3.
    // The other types report their stored limits, narrowed to float.
    if (r->parameter_type == PARAM_TYPE_ENUM) {
        *lo = 0;
        *hi = static_cast<float>(r->enum_count - 1);
    } else {
        *lo = static_cast<float>(r->parameter_mmin);
        *hi = static_cast<float>(r->parameter_mmax);
    }
    return 0;
}

t_errorcode param_hub_get_param_modmode(t_param_hub* x, t_atom_long i, t_int32* mode)
{
    if (!mode)
        return -1;
    *mode = 0;
    const HeldRecord held(x, i);
    t_param_object* r = held.get();
    if (!r)
        return -1;
    // A float record reports whatever mode it has. An int record reports its mode only when that
    // is absolute; with another mode, and for the remaining types, the answer stays 0 and the call
    // still succeeds.
    if (r->parameter_type == PARAM_TYPE_FLOAT)
        *mode = r->parameter_modmode;
    else if (r->parameter_type == PARAM_TYPE_INT && r->parameter_modmode == PARAM_MOD_ABSOLUTE)
        *mode = PARAM_MOD_ABSOLUTE;
    return 0;
}

t_errorcode param_hub_get_param_modrange(t_param_hub* x, t_atom_long i, float* lo, float* hi)
{
    if (!lo || !hi)
        return -1;
    *lo = *hi = 0;
    const HeldRecord held(x, i);
    t_param_object* r = held.get();
    if (!r)
        return -1;
    *lo = static_cast<float>(r->parameter_modmin);
    *hi = static_cast<float>(r->parameter_modmax);
    // The limits are given as stored, whatever the type or modulation mode; a caller that needs to
    // know whether they apply asks for the mode separately.
    return 0;
}

// Without an initial value the default is the current linear value as it is
// (it is already on the linear scale).
t_errorcode param_hub_get_param_default(t_param_hub* x, t_atom_long i, float* value, t_int32* has)
{
    if (!value || !has)
        return -1;
    *value = 0;
    *has = 0;
    const HeldRecord held(x, i);
    t_param_object* r = held.get();
    if (!r)
        return -1;
    *has = r->parameter_initial_enable;
    // The stored initial value is on the real scale, so it is converted to linear before it goes
    // out. Only the first atom counts, and an enabled but missing or empty array is converted as
    // 0. The other branch sets has to 1 as well, so has is 0 only when the index has no record.
    if (*has) {
        double initial = 0;
        long n = 0;
        t_atom* av = nullptr;
        if (r->initial_value && atomarray_getatoms(r->initial_value, &n, &av) == 0 && n > 0)
            initial = atom_getfloat(av);
        *value = static_cast<float>(param_object_real2linear(r, initial));
    } else {
        *has = 1;
        *value = static_cast<float>(r->parameter_lval);
    }
    return 0;
}

t_errorcode param_hub_get_param_value_string(t_param_hub* x, t_atom_long i, char** text, double value)
{
    if (!text)
        return -1;
    // Gives the caller a readable empty string on the failure paths below, in place of a null or
    // stale pointer. It is one shared byte, so callers must not write to it.
    static char empty[1] = {0};
    *text = empty;
    const HeldRecord held(x, i);
    t_param_object* r = held.get();
    if (!r)
        return -1;
    // the text is the calling thread's own copy: the record's buffer is
    // shared with other threads asking, and goes with the record
    static thread_local char copy[sizeof r->value_text];
    char* made = nullptr;
    param_object_parameter_string_get(r, &made, value);
    if (!made)
        return -1;
    // strncpy adds no terminator when it has to cut the text, so the last byte is set by hand on
    // the next line. The buffer made for this call is freed here once copied; the caller gets the
    // thread's copy, which the next call on the same thread overwrites, so it must be used or
    // copied before then.
    std::strncpy(copy, made, sizeof copy - 1);
    copy[sizeof copy - 1] = 0;
    sysmem_freeptr(made);
    *text = copy;
    return 0;
}

t_errorcode param_hub_get_string_param_value(t_param_hub* x, t_atom_long i, float* value, const char* text)
{
    if (!value)
        return -1;
    *value = 0;
    const HeldRecord held(x, i);
    t_param_object* r = held.get();
    if (!r)
        return -1;
    *value = static_cast<float>(param_object_parameter_value_get(r, text ? text : ""));
    return 0;
}

t_errorcode param_hub_get_param_value(t_param_hub* x, t_atom_long i, float* value)
{
    const HeldRecord held(x, i);
    t_param_object* r = held.get();
    if (!r)
        return -1;
    // A record without an owner still returns 0 but leaves the output as it was, and so does a bad
    // index, which returns -1. A caller should set its variable beforehand.
    if (value && r->owner)
        *value = static_cast<float>(r->parameter_automation_value);
    return 0;
}

t_errorcode param_hub_param_automation_state(t_param_hub* x, t_atom_long i, t_atom_long bits, t_atom_long set)
{
    const HeldRecord held(x, i);
    t_param_object* r = held.get();
    if (!r)
        return 0;
    // Changes only the named bits and keeps the rest: state 1 with bits 2 set becomes 3, and
    // clearing bits 2 again gives 1. The result goes through the attribute and not straight into
    // the field. An index without a record is ignored and reported as success.
    t_atom_long s = r->parameter_automation_state;
    s = set ? (s | bits) : (s & ~bits);
    object_attr_setlong(r, gensym("parameter_automation_state"), s);
    return 0;
}

t_errorcode param_hub_param_assignment_changed(t_param_hub* x, t_atom_long i, t_atom_long kind, const char* text)
{
    const HeldRecord held(x, i);
    t_param_object* r = held.get();
    if (!r)
        return 0;
    static const char* const attrs[] = {"parameter_assignment_text_midi", "parameter_assignment_text_key",
                                        "parameter_assignment_text_macro"};
    // kind counts from 1, so 2 picks attrs[1], the key text. Other kinds fall through without
    // effect, and a null text clears the assignment to the empty symbol.
    if (kind >= 1 && kind <= 3)
        object_attr_setsym(r, gensym(attrs[kind - 1]), gensym(text ? text : ""));
    return 0;
}

// --- device state -------------------------------------------------------------------------

t_errorcode param_hub_device_state(t_param_hub* x, t_atom_long bits, t_atom_long set)
{
    const auto c = static_cast<uint32_t>(x->device_state);
    const auto b = static_cast<uint32_t>(bits);
    const uint32_t n = set ? (c | b) : (c & ~b);
    // Repeating a state the hub already has must not notify the records again. With state 5,
    // clearing bit 4 gives 1 and goes on; clearing it once more gives 1 from 1 and stops here.
    if (n == c)
        return 0;
    x->device_state = static_cast<int32_t>(n);
    // told with the records held, outside the set lock (their clients may
    // call back into the hub)
    const HeldList held(x);
    // The state travels inside the pointer argument itself, not behind it. A client casts it back
    // to an integer and must not dereference it.
    for (t_param_object* r : held.get())
        object_notify(r, gensym("devicestatechanged"),
                      reinterpret_cast<void*>(static_cast<t_ptr_int>(static_cast<int32_t>(n))));
    return 0;
}

t_atom_long param_hub_get_device_state(t_param_hub* x)
{
    const ParamHubDevice device(x);
    // The device's own answer wins and replaces the stored state, without notifying the records.
    // The atom is zeroed first so that it holds a defined value even if the method writes nothing.
    // With no device, the last stored state is returned.
    if (device.get()) {
        t_atom result;
        std::memset(&result, 0, sizeof result);
        object_method_typed(device.get(), gensym("getdevicestate"), 0, nullptr, &result);
        x->device_state = static_cast<int32_t>(atom_getlong(&result));
    }
    return x->device_state;
}

// --- automapping --------------------------------------------------------------------------

t_errorcode param_hub_get_max_automapping_index(t_param_hub* x, long* max)
{
    if (!max)
        return 0;
    *max = 0;
    // The search starts from 0, so an empty mapping list and one whose highest mapping is 0 give
    // the same answer.
    for (const t_param_hub_mapping& m : param_hub_current_mappings(x))
        if (m.mapping > *max)
            *max = static_cast<long>(m.mapping);
    return 0;
}

t_errorcode param_hub_get_automapping_indices(t_param_hub* x, t_atom_long first, t_atom_long n, t_int32 fill,
                                              t_int32* out)
{
    if (!out || n <= 0)
        return 0;
    for (t_atom_long k = 0; k < n; ++k)
        out[k] = fill;
    // The output is indexed by mapping relative to first, and holds parameter indices. With first
    // = 8 and n = 4, a mapping of 10 for parameter 5 puts 5 in out[2]; slots nobody maps to keep
    // fill. If two records share a mapping, the later one in the list stays.
    for (const t_param_hub_mapping& m : param_hub_current_mappings(x))
        if (m.mapping >= first && m.mapping < first + n)
            out[m.mapping - first] = static_cast<t_int32>(m.index);
    return 0;
}

t_errorcode param_hub_automapping_index_exists(t_param_hub* x, t_atom_long index, long* exists)
{
    if (!exists)
        return 0;
    *exists = 0;
    for (const t_param_hub_mapping& m : param_hub_current_mappings(x))
        if (m.mapping == index) {
            *exists = 1;
            break;
        }
    return 0;
}

// --- automation and modulation from the host ----------------------------------------------

t_errorcode param_hub_set_automation_value(t_param_hub* x, t_atom_long i, double v, double t, double d, double e)
{
    const HeldRecord held(x, i);
    t_param_object* r = held.get();
    if (!r || r->p_ob.o_magic != OBJECT_MAGIC)
        return 0;
    // Clipping comes first so that the ramp, the value offered to an open restore and the event
    // sent to clients all carry the same legal value.
    const double clipped = param_object_clip_and_step(r, v);
    if (r->parameter_longname) {
        t_atom a;
        atom_setfloat(&a, clipped);
        // A nonzero answer means the restore has taken the value under the long name; applying it
        // here too would bypass that, so no ramp, event or schedule follows.
        if (param_hub_restore_keep(x, r->parameter_longname, 1, &a))
            return 0;
    }
    // the record's own lock: the ramp fields are shared with the tick and
    // with values set on other threads
    const ParamRecordLock hold(r);
    const double now = param_object_now(r);
    rampTo(r, r->parameter_automation_value, r->automation_step, r->automation_time, r->automation_left, clipped, t,
           d);
    // A value without a ramp that is due now or later is applied at once: with now = 100, t = 100
    // and d = 0 the tick makes the full step that rampTo just stored, so rampTo has to run first.
    // Anything else, such as d = 50, is left to the scheduled change below.
    if (d == 0 && t >= now) {
        param_object_tick(r, 0, t);
        // an owner's setter that let the record go (its box freed, the hub
        // gathering again): nothing more is noted or scheduled for it
        if (at(x, i) != r)
            return 0;
    }
    notifyEvent(r, "param_automate", t, i, clipped, d, e);
    param_hub_schedule_param_change(x, r);
    return 0;
}

t_errorcode param_hub_set_modulation_value(t_param_hub* x, t_atom_long i, double v, double t, double d, double e)
{
    // While a restore is open, modulation is dropped outright, where automation is offered to the
    // restore to keep.
    if (param_hub_restore_open(x))
        return 0;
    const HeldRecord held(x, i);
    t_param_object* r = held.get();
    if (!r || r->p_ob.o_magic != OBJECT_MAGIC)
        return 0;
    const ParamRecordLock hold(r);
    const double now = param_object_now(r);
    // Unlike automation, the modulation value is used as it comes, neither clipped nor stepped,
    // and the event below carries that same raw value.
    rampTo(r, r->parameter_modulation_value, r->modulation_step, r->modulation_time, r->modulation_left, v, t, d);
    if (d == 0 && t >= now) {
        param_object_tick(r, 0, t);
        // an owner's setter that let the record go (its box freed, the hub
        // gathering again): nothing more is noted or scheduled for it
        if (at(x, i) != r)
            return 0;
    }
    notifyEvent(r, "param_modulate", t, i, v, d, e);
    param_hub_schedule_param_change(x, r);
    return 0;
}

void param_hub_param_gesture_begin(t_param_hub* x)
{
    // A gesture is sent to the host as a write to the reserved index, 1 for begin and 0 for end.
    // Both functions test the same two conditions, so begin and end are sent or skipped alike as
    // long as these do not change in between.
    if (x->plug_interface && param_host_is_live9())
        param_hub_write_param_automation(x, PARAM_GESTURE_INDEX, 1.0f);
}

void param_hub_param_gesture_end(t_param_hub* x)
{
    if (x->plug_interface && param_host_is_live9())
        param_hub_write_param_automation(x, PARAM_GESTURE_INDEX, 0.0f);
}

// --- focus --------------------------------------------------------------------------------

void param_hub_unselect_device(t_param_hub* x)
{
    // The attribute is written only if the record still has the focus, which avoids a needless
    // change. The hub's pointer is cleared in either case, and last, because the write needs it.
    if (x->focus && x->focus->parameter_focus)
        object_attr_setlong(x->focus, gensym("parameter_focus"), 0);
    x->focus = nullptr;
}

void param_hub_wants_focus(t_param_hub* x, t_param_object* r)
{
    // The previous record gives up the focus before the new one takes it, so the hub has at most
    // one. Passing null therefore just clears the focus.
    param_hub_unselect_device(x);
    if (!r)
        return;
    // the attribute reads only for users; the hub writes the field and tells
    r->parameter_focus = 1;
    object_attr_touch(r, gensym("parameter_focus"));
    x->focus = r;
    const ParamHubDevice device(x);
    if (!device.get())
        return;
    // A record with index -1 has no parameter the host could focus, so the device as a whole is
    // reported as selected. Otherwise the index is passed by value in the pointer argument.
    if (r->parameter_index == -1)
        object_method(device.get(), gensym("deviceselected"));
    else
        object_method(device.get(), gensym("focus"), reinterpret_cast<void*>(static_cast<t_ptr_int>(r->parameter_index)));
}

t_atom_long param_hub_box_clicked(t_param_hub* x, t_object* box)
{
    t_object* o = box ? jbox_get_object(box) : nullptr;
    if (!o) {
        param_hub_unselect_device(x);
    } else {
        const bool focusable = zgetfn(o, gensym("focusgained")) != nullptr;
        // A click on a focusable interface object that is a parameter returns 1 and leaves the
        // present focus alone. Every other click drops the focus and returns the device's answer
        // to deviceselected, or 0 without a device.
        if ((object_class(o)->c_flags & CLASS_FLAG_UIOBJECT) && focusable && object_parameter_is_parameter(o))
            return 1;
        param_hub_unselect_device(x);
        // An object that cannot take the focus hands the selection to the first view of its
        // patcher, if there is one.
        if (!focusable)
            if (t_object* p = patcherOf(o))
                if (t_object* view = jpatcher_get_firstview(p))
                    object_method(view, gensym("select"));
    }
    const ParamHubDevice device(x);
    if (!device.get())
        return 0;
    return reinterpret_cast<t_atom_long>(object_method(device.get(), gensym("deviceselected")));
}

// --- remotes ------------------------------------------------------------------------------

t_errorcode param_hub_get_remote_count(t_param_hub* x, long* n)
{
    // A count of -1 marks a set whose remotes are not gathered yet. Gathering must be followed by
    // the swap, and curdata is read again afterwards because the swap can change it. A count that
    // is still negative is reported as 0.
    if (!x->curdata || x->curdata->remote_count == -1) {
        param_hub_gather(x, 0);
        param_hub_swap_data(x);
    }
    if (n)
        *n = static_cast<long>(x->curdata->remote_count < 0 ? 0 : x->curdata->remote_count);
    return 0;
}

t_errorcode param_hub_get_remote_index(t_param_hub* x, t_symbol* path, long* index)
{
    if (!index)
        return 0;
    *index = -1;
    // The path is resolved from the hub's owner, and the result is matched by object identity
    // against the current set. This does not gather by itself; an unresolved path, no set or no
    // match all leave -1 with a return of 0.
    t_object* o = x->owner ? jpatcher_resolveobj_boxpath(reinterpret_cast<t_jpatcher*>(x->owner), path) : nullptr;
    t_param_hub_data* d = x->curdata;
    if (!o || !d)
        return 0;
    for (t_atom_long k = 0; d->remotes && k < d->remote_count; ++k)
        if (d->remotes[k] == o) {
            *index = static_cast<long>(k);
            break;
        }
    return 0;
}

void param_hub_resend_remotes(t_param_hub* x)
{
    t_param_hub_data* d = x->curdata;
    for (t_atom_long k = 0; d && d->remotes && k < d->remote_count; ++k)
        if (d->remotes[k])
            object_method(d->remotes[k], gensym("relink"));
}

t_atom_long param_hub_is_in_endrestorepreset(t_param_hub* x)
{
    const ParamHubDevice device(x);
    return object_parameter_is_in_endrestorepreset(device.get());
}

// --- helpers ------------------------------------------------------------------------------

long param_host_is_live9(void)
{
    // The symbol's s_thing is used as a flag with the pointer value 1. It is no object and may
    // only be compared, not dereferenced.
    return gensym("##is_host_Live9##")->s_thing == reinterpret_cast<t_object*>(1);
}

void object_parameter_getplugdevice(t_object* x, t_object** out)
{
    if (!out)
        return;
    t_object* o = x;
    // A companion record is not looked up itself; its owner stands in for it. If it has no owner
    // the function returns without touching out, so callers set their device variable to null
    // first, as those in this code do.
    if (x && object_classname(x) == gensym("param_object")) {
        o = reinterpret_cast<t_param_object*>(x)->owner;
        if (!o)
            return;
    }
    *out = nullptr;
    // The device is registered on the top patcher, so an object in a nested patcher finds the same
    // one as an object at the top level.
    t_object* p = patcherOf(o);
    t_object* top = p ? jpatcher_get_toppatcher(p) : nullptr;
    if (top)
        object_obex_lookup(top, gensym("##plugdevice##"), out);
}

long object_parameter_is_plugged(t_object* x)
{
    t_object* device = nullptr;
    object_parameter_getplugdevice(x, &device);
    return device != nullptr;
}

long object_parameter_is_automated(t_object* x)
{
    if (!x || !object_attr_getlong(x, gensym("parameter_enable")))
        return 0;
    t_param_object* r = companionOf(x);
    // Counts as automated only with a type up to enum, an index the host knows and visibility 0;
    // an index of -1, for example, gives 0.
    return r && r->parameter_type <= PARAM_TYPE_ENUM && r->parameter_index >= 0 && r->visibility == 0;
}

// The companion the owner's "valueof" attribute names, with the owner's
// host device; null when either is missing.
static t_param_object* contextCompanion(t_object* x, t_object** device)
{
    *device = nullptr;
    if (!x)
        return nullptr;
    object_parameter_getplugdevice(x, device);
    // Looked up only when a device was found, so a non-null record implies a non-null device and
    // callers need to test just the record. The reverse does not hold: the device can be set while
    // the result is null.
    t_object* attr = *device ? static_cast<t_object*>(object_attr_get(x, gensym("valueof"))) : nullptr;
    return attr ? object_parameter_getparameter(attr) : nullptr;
}

void object_parameter_getcontextmenuitems(t_object* x, long* count, t_symbol** items, void* second, char* flags)
{
    if (!count)
        return;
    // On entry count holds the caller's capacity, on return the number of items, so it has to be
    // read before the next line clears it. Zero or less selects the default room.
    const long room = *count > 0 ? *count : static_cast<long>(PARAM_CONTEXTMENU_ROOM);
    *count = 0;
    t_object* device = nullptr;
    t_param_object* r = contextCompanion(x, &device);
    if (!r || !object_parameter_is_automated(x) || !items || !flags)
        return;
    long n = 0;
    object_method(device, gensym("contextmenu_items"), reinterpret_cast<void*>(r->parameter_index), &n, items,
                  second, flags);
    // the device fills at most the room it was offered
    *count = n < 0 ? 0 : (n > room ? room : n);
}

void object_parameter_contextaction(t_object* x, long item)
{
    t_object* device = nullptr;
    t_param_object* r = contextCompanion(x, &device);
    if (r && item >= 0)
        object_method(device, gensym("contextmenu_action"), reinterpret_cast<void*>(r->parameter_index),
                      reinterpret_cast<void*>(item));
}

t_errorcode object_parameter_wants_focus(t_object* x)
{
    if (!x || !object_attr_getlong(x, gensym("parameter_enable")))
        return -1;
    t_object* hub = object_parameter_get_hub(x);
    t_param_object* r = companionOf(x);
    if (!hub || !r)
        return -1;
    object_method(hub, gensym("wantsfocus"), r);
    return 0;
}

void object_parameter_live_gesture_begin(t_object* device)
{
    if (!device)
        return;
    // Only these two device classes get the message. It is deferred, so begingesture runs on the
    // main thread and not on the caller's.
    t_symbol* cls = object_classname(device);
    if (cls == gensym("truk_device") || cls == gensym("liveowner"))
        defer(device, as_method(beginGestureDeferred), nullptr, 0, nullptr);
}

long object_parameter_is_in_endrestorepreset(t_object* x)
{
    // Walks from the innermost event context outwards, so the answer is still 1 when other
    // contexts have been opened inside the end of the restore. Class, variant and object must
    // match in the same context.
    for (t_eventcontext* c = eventcontext_get(); c; c = c->ec_previous)
        if (c->ec_class == PARAM_EVENTCONTEXT_CLASS && c->ec_variant == PARAM_SETTING_END_RESTORE && c->ec_object == x)
            return 1;
    return 0;
}

void param_object_get_automation_state(t_param_object* r)
{
    if (!r || !r->owner || r->parameter_index < 0)
        return;
    t_object* device = nullptr;
    object_parameter_getplugdevice(r->owner, &device);
    if (!device)
        return;
    t_atom arg;
    t_atom result;
    atom_setlong(&arg, r->parameter_index);
    std::memset(&result, 0, sizeof result);
    object_method_typed(device, gensym("getparameterstate"), 1, &arg, &result);
    // Replaces the whole state, where param_hub_param_automation_state changes single bits. An
    // answer that is not a long is taken as 0.
    object_attr_setlong(r, gensym("parameter_automation_state"), result.a_type == A_LONG ? atom_getlong(&result) : 0);
}

void param_hub_host_addmethods(t_class* c)
{
    // These names are the contract with callers that send messages by name, such as wantsfocus
    // from object_parameter_wants_focus. The cast hides each signature and A_CANT means the
    // arguments are not checked, so changing a function's parameters means changing every sender
    // by hand.
    const struct {
        method fn;
        const char* name;
    } rows[] = {
        {as_method(param_hub_get_param_name), "getparamname"},
        {as_method(param_hub_get_param_shortname), "getparamshortname"},
        {as_method(param_hub_get_param_type), "getparamtype"},
        {as_method(param_hub_get_param_value_range), "getparamvaluerange"},
        {as_method(param_hub_get_param_modmode), "getparammodmode"},
        {as_method(param_hub_get_param_modrange), "getparammodrange"},
        {as_method(param_hub_get_param_default), "getparamdefault"},
        {as_method(param_hub_get_param_value_string), "getparamvaluestring"},
        {as_method(param_hub_get_string_param_value), "getstringparamvalue"},
        {as_method(param_hub_param_automation_state), "paramautomationstate"},
        {as_method(param_hub_param_assignment_changed), "assignment_changed"},
        {as_method(param_hub_device_state), "devicestate"},
        {as_method(param_hub_get_device_state), "getdevicestate"},
        {as_method(param_hub_get_max_automapping_index), "getmaxautomappingindex"},
        {as_method(param_hub_get_automapping_indices), "getautomappingindices"},
        {as_method(param_hub_automapping_index_exists), "automappingindexexists"},
        {as_method(param_hub_get_param_value), "getparamvalue"},
        {as_method(param_hub_set_automation_value), "setautomationvalue"},
        {as_method(param_hub_set_modulation_value), "setmodulationvalue"},
        {as_method(param_hub_get_remote_count), "getremotecount"},
        {as_method(param_hub_get_remote_index), "getremoteindex"},
        {as_method(param_hub_resend_remotes), "resendremotes"},
        {as_method(param_hub_unselect_device), "unselectdevice"},
        {as_method(param_hub_wants_focus), "wantsfocus"},
        {as_method(param_hub_box_clicked), "boxclicked"},
        {as_method(param_hub_param_gesture_begin), "begingesture"},
        {as_method(param_hub_param_gesture_end), "endgesture"},
        {as_method(param_hub_is_in_endrestorepreset), "is_in_endrestorepreset"},
    };
    for (const auto& row : rows)
        class_addmethod(c, row.fn, row.name, A_CANT, 0);
}

QOR_END_C
