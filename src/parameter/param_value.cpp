// The value path of a parameter: values from the owner become the automation
// value in the linear coordinate; a per-record tick advances ramps, applies
// modulation, honours the speed limit and the defer setting, and pushes the
// real value into the owner through its "valueof" attribute. Setting states
// (event contexts on the calling thread) keep the path from feeding back into
// itself. Nothing here allocates on the path of a number value.
#include <atomic>
#include <cmath>

#include "parameter/param_value.h"
#include "core/sched/eventcontext_internal.h"
#include "parameter/param_hub.h"
#include "parameter/param_hub_host.h"
#include "core/object/objectlayer.h"
#include "core/object/plugin_call.h"
#include "core/object/registry_internal.h"
#include "parameter/param_class.h"
#include "qor/qor_parameter.h"

#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_eventcontext.h"
#include "qor/qor_obex.h"
#include "qor/qor_object.h"
#include "qor/qor_registry.h"
#include "qor/qor_sched.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_systhread.h"

namespace {

struct ValueSyms {
    t_symbol* valueof = gensym("valueof");
    t_symbol* parameter_owner = gensym("parameter_owner");
    t_symbol* parameter = gensym("_parameter");
    t_symbol* attr_modified = gensym("attr_modified");
    t_symbol* parameter_lval = gensym("parameter_lval");
    t_symbol* parameter_mval = gensym("parameter_mval");
    t_symbol* getvalueof_ext = gensym("getvalueof_ext");
    t_symbol* getvalueof = gensym("getvalueof");
    t_symbol* setvalueof_ext = gensym("setvalueof_ext");
    t_symbol* setvalueof = gensym("setvalueof");
};

const ValueSyms& vs()
{
    static const ValueSyms s;
    return s;
}

bool isNumberType(const t_param_object* p)
{
    return p->parameter_type == PARAM_TYPE_FLOAT || p->parameter_type == PARAM_TYPE_INT ||
           p->parameter_type == PARAM_TYPE_ENUM;
}

int32_t atomicAdd(int32_t* field, int32_t delta)
{
    return __atomic_add_fetch(field, delta, __ATOMIC_ACQ_REL);
}

int32_t atomicLoad(const int32_t* field)
{
    return __atomic_load_n(field, __ATOMIC_ACQUIRE);
}

// The record whose lock the calling thread holds through ParamRecordLock, and
// the outermost hold that entered it.
thread_local t_param_object* tl_held = nullptr;
thread_local ParamRecordLock* tl_holder = nullptr;

using RecordLock = ParamRecordLock;

// A reference to a record for the length of a call that runs its owner's
// setter: a free meanwhile waits for the hold to end, and the hold's release
// frees what waited (a release that leaves the record alive takes no lock).
// True when the reference was taken. A record whose free is already under
// way on another thread is not taken: a reference raised from none would
// free it a second time when released (that free waits for the hub's tick
// through the hub, which is what keeps its memory meanwhile).
bool keepTake(t_param_object* p)
{
    return object_retain_ifalive(p) == QOR_ERR_NONE;
}

void keepGive(t_param_object* p, bool kept)
{
    if (kept)
        object_release(p);
}

class RecordKeep {
public:
    explicit RecordKeep(t_param_object* p) : record(p), kept(keepTake(p)) {}
    ~RecordKeep() { keepGive(record, kept); }
    RecordKeep(const RecordKeep&) = delete;
    RecordKeep& operator=(const RecordKeep&) = delete;

private:
    t_param_object* record;
    bool kept;
};

// Raises or lowers a record's `busy`. Every change is made under the record's
// lock: where this thread holds it, no other changes it meanwhile and a plain
// atomic store does (readers without the lock see either value); without the
// lock (a record without one), an atomic addition.
void changeBusy(t_param_object* p, int32_t delta)
{
    if (tl_held == p)
        __atomic_store_n(&p->busy, __atomic_load_n(&p->busy, __ATOMIC_RELAXED) + delta, __ATOMIC_RELEASE);
    else
        atomicAdd(&p->busy, delta);
}

// The calling thread's setting state `variant` of `p` for the length of a
// scope, in a record on the stack (no claim from the shared pool, which every
// value pushed would otherwise pay). An end of the context inside the scope
// (the setter ending its own state) unlinks it early; whatever the owner
// leaves open on top of it, it is unlinked when the scope ends.
class SettingState {
public:
    SettingState(t_param_object* p, long variant)
    {
        eventcontext_push(&record, PARAM_EVENTCONTEXT_CLASS, variant, nullptr, reinterpret_cast<t_object*>(p));
    }
    ~SettingState() { eventcontext_unlink(&record); }
    SettingState(const SettingState&) = delete;
    SettingState& operator=(const SettingState&) = delete;

private:
    t_eventcontext record;
};

// Ends the calling thread's current context when it is `variant` of `p`.
void endState(t_param_object* p, long variant)
{
    t_eventcontext* c = eventcontext_get();
    if (c && c->ec_class == PARAM_EVENTCONTEXT_CLASS && c->ec_variant == variant &&
        c->ec_object == reinterpret_cast<t_object*>(p))
        eventcontext_end();
}

// (linear − lo) / (hi − lo); a zero-width range reads as its low end.
double normalisedOfLval(const t_param_object* p)
{
    double lo, hi;
    param_object_range(p, &lo, &hi);
    const double width = hi - lo;
    if (!(width != 0.0) || std::isnan(width))
        return 0.0;
    const double n = (p->parameter_lval - lo) / width;
    return std::isnan(n) ? 0.0 : n;
}

typedef t_errorcode (*t_getvalueof_ext)(t_object*, long*, t_atom**, void*);
typedef t_errorcode (*t_getvalueof)(t_object*, long*, t_atom**);
typedef t_errorcode (*t_setvalueof_ext)(t_object*, long, t_atom*, void*);
typedef t_errorcode (*t_setvalueof)(t_object*, long, t_atom*);

// The owner's own value through its value-getter ("getvalueof_ext" with the
// record, else "getvalueof"), called directly.
QOR_CALLS_PLUGIN t_errorcode ownerGet(t_param_object* p, t_object* owner, long* ac, t_atom** av)
{
    if (method m = zgetfn(owner, vs().getvalueof_ext))
        return reinterpret_cast<t_getvalueof_ext>(reinterpret_cast<void*>(m))(owner, ac, av, p);
    if (method m = zgetfn(owner, vs().getvalueof))
        return reinterpret_cast<t_getvalueof>(reinterpret_cast<void*>(m))(owner, ac, av);
    return object_getvalueof_ext(owner, ac, av, p);
}

// The owner is told a value ("setvalueof_ext" with the record, else "setvalueof").
QOR_CALLS_PLUGIN t_errorcode ownerSet(t_param_object* p, t_object* owner, long ac, t_atom* av)
{
    if (method m = zgetfn(owner, vs().setvalueof_ext))
        return reinterpret_cast<t_setvalueof_ext>(reinterpret_cast<void*>(m))(owner, ac, av, p);
    if (method m = zgetfn(owner, vs().setvalueof))
        return reinterpret_cast<t_setvalueof>(reinterpret_cast<void*>(m))(owner, ac, av);
    return object_setvalueof_ext(owner, ac, av, p);
}

// The first atom of the owner's own value into `out`.
bool ownerValue(t_param_object* p, t_object* owner, t_atom* out)
{
    t_atom a;
    long ac = 1;
    t_atom* av = &a;
    atom_setlong(&a, 0);
    ownerGet(p, owner, &ac, &av);
    bool got = ac > 0 && av;
    if (got)
        *out = av[0];
    if (av && av != &a)
        sysmem_freeptr(av);
    return got;
}

// The "valueof" of a number parameter as a float: the pending value while
// quiet, else the owner's own; Int and Enum round down.
double numberValueof(t_param_object* p, t_object* owner)
{
    double v = p->pending_value;
    if (!p->quiet) {
        t_atom own;
        v = ownerValue(p, owner, &own) ? atom_getfloat(&own) : 0.0;
    }
    return p->parameter_type != PARAM_TYPE_FLOAT ? std::floor(v) : v;
}

// The notices of a changed value, from the record (its class's attributes).
void touchValues(t_param_object* p)
{
    static t_object* const lval = class_attr_get(object_class(p), vs().parameter_lval);
    static t_object* const mval = class_attr_get(object_class(p), vs().parameter_mval);
    void* const attrs[2] = {lval, mval};
    object_notify_series(p, vs().attr_modified, 2, attrs);
}

t_errorcode valueofSet(t_param_object* p, t_object* owner, t_object* attr, long ac, t_atom* av);
void tickHeld(t_param_object* p, long force, double now);
void finishHeld(t_param_object* p, double now);
void setAutomationHeld(t_param_object* p, double lval);

// Begins a gesture of the host's user on the owner's device, when it has one.
void beginHostGesture(t_object* owner)
{
    t_object* device = nullptr;
    object_parameter_getplugdevice(owner, &device);
    if (device)
        object_parameter_live_gesture_begin(device);
}

void advanceRamp(double& value, double& step, double& time, double& left, double now)
{
    const double e = now - time;
    const double h = e > 0 ? (e < left ? e : left) : 0.0;
    value += h != 0.0 ? step * h : step;
    left -= h;
    time = now;
    if (left <= 0)
        step = 0;
}

}   // namespace

ParamRecordLock::ParamRecordLock(t_param_object* p) : record(p), previous(tl_held)
{
    if (!p || !p->lock || tl_held == p)
        return;
    critical_enter(p->lock);
    entered = true;
    tl_held = p;
    previousHolder = tl_holder;
    tl_holder = this;
}

ParamRecordLock::~ParamRecordLock()
{
    if (!entered)
        return;
    tl_held = previous;
    tl_holder = previousHolder;
    critical_exit(record->lock);
    // a free that waited on the hold happens here, once the lock is left
    keepGive(record, kept);
}

bool ParamRecordLock::keepHeld(t_param_object* p)
{
    // the outermost hold that entered the record's lock (holds of other
    // records, and the record's again inside those, come later)
    ParamRecordLock* h = nullptr;
    for (ParamRecordLock* f = tl_holder; f; f = f->previousHolder)
        if (f->record == p)
            h = f;
    if (!h)
        return false;
    if (!h->kept)
        h->kept = keepTake(p);
    return true;
}

QOR_BEGIN_C

long param_get_setting_state(t_param_object* p)
{
    t_eventcontext* c = eventcontext_get();
    if (!p || !c || c->ec_class != PARAM_EVENTCONTEXT_CLASS || c->ec_object != reinterpret_cast<t_object*>(p))
        return 0;
    switch (c->ec_variant) {
    case PARAM_SETTING_FROM_OWNER: return 1;
    case PARAM_SETTING_PUSHING: return 2;
    case PARAM_SETTING_TELLING: return 3;
    default: return 0;
    }
}

t_param_object* object_parameter_getparameter(t_object* valueof_attr)
{
    if (!valueof_attr)
        return nullptr;
    t_object* owner = object_attr_getobj(valueof_attr, vs().parameter_owner);
    return owner ? companion_of(owner) : nullptr;
}

t_param_object* param_value_find(t_object* owner, t_object** attr)
{
    *attr = nullptr;
    if (!owner)
        return nullptr;
    t_param_object* p = companion_of(owner);
    if (!p || !p->valueof_attr)
        return nullptr;
    *attr = p->valueof_attr;
    return p;
}

double param_object_now(t_param_object* p)
{
    double now = 0;
    scheduler_gettime(scheduler_fromobject(reinterpret_cast<t_object*>(p)), &now);
    return now;
}

// --- the owner's "valueof" attribute ---------------------------------------------------------

t_errorcode object_valueof_get(t_object* owner, t_object* attr, long* ac, t_atom** av)
{
    if (!ac || !av)
        return -1;
    t_param_object* p = object_parameter_getparameter(attr);
    if (!p || !isNumberType(p))
        return ownerGet(p, owner, ac, av);
    if (*ac < 1 || !*av) {
        *av = reinterpret_cast<t_atom*>(sysmem_newptr(sizeof(t_atom)));
        if (!*av) {
            *ac = 0;
            return -1;
        }
    }
    *ac = 1;
    atom_setfloat(*av, numberValueof(p, owner));
    return 0;
}

t_errorcode object_valueof_set(t_object* owner, t_object* attr, long ac, t_atom* av)
{
    t_param_object* p = object_parameter_getparameter(attr);
    return p ? valueofSet(p, owner, attr, ac, av) : 0;
}

QOR_END_C

namespace {

t_errorcode valueofSet(t_param_object* p, t_object* owner, t_object* attr, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return 0;
    const long state = param_get_setting_state(p);
    if (state == 3)
        return 0;
    if (isNumberType(p)) {
        const double v = atom_getfloat(av);
        if (state == 2) {
            p->pending_value = v;
            if (!p->quiet) {
                const SettingState telling(p, PARAM_SETTING_TELLING);
                t_atom a;
                atom_setfloat(&a, v);
                ownerSet(p, owner, 1, &a);
            }
            endState(p, PARAM_SETTING_PUSHING);
        } else if (state == 0) {
            const SettingState fromOwner(p, PARAM_SETTING_FROM_OWNER);
            param_object_set_automation_value(p, param_object_real2linear(p, v));
        }
        return 0;
    }
    if (!p->initialised)
        return 0;
    if (p->parameter_type == PARAM_TYPE_FILE) {
        if (av[0].a_type != A_SYM)
            return 0;
        ac = 1;
    }
    t_errorcode r = 0;
    if (!p->quiet)
        r = ownerSet(p, owner, ac, av);
    object_notify(p, vs().attr_modified, attr);
    return r;
}

}   // namespace

QOR_BEGIN_C

// --- the output step ---------------------------------------------------------------------------

void param_object_parameter_lval_setter(t_param_object* p, double lval)
{
    if (!p || !isNumberType(p) || !p->owner || !p->valueof_attr)
        return;
    const long state = param_get_setting_state(p);
    if (state == 2 || state == 3)
        return;
    // the stored values change under the record's lock, as the host's
    // automation on another thread changes them
    RecordLock hold(p);
    const double stored = param_object_parameter_do_lval_set(p, lval);
    const double real = param_object_linear2real(p, stored);
    // each atom set on its own: an atom copied whole right after it is set
    // is reloaded before its two stores can be forwarded, a stall per value
    atom_setfloat(&p->parameter_mval, real);
    t_atom a;
    atom_setfloat(&a, real);
    // ended by the setter, or else when the scope ends
    const SettingState pushing(p, PARAM_SETTING_PUSHING);
    // a typed direct call of the attribute's own setter: the double stays a double
    valueofSet(p, p->owner, p->valueof_attr, 1, &a);
}

void param_object_parameter_setlval(t_param_object* p, double lval)
{
    if (!p || !p->owner || !p->initialised)
        return;
    param_object_parameter_lval_setter(p, lval);
    touchValues(p);
}

void param_object_apply_restored(t_param_object* p, double lval)
{
    if (!p)
        return;
    // one step under the record's lock: the host's automation writes the same
    // fields under it from its own thread. The raised `busy` keeps the tick
    // from outputting meanwhile and the hub from writing a host automation
    // record for the value. The owner's setter may free the record (its owner
    // going, the hub gathering again): held, it goes once the step is done
    // and its lock left.
    const RecordKeep keep(p);
    RecordLock hold(p);
    p->parameter_automation_value = lval;
    p->automation_step = 0;
    changeBusy(p, 1);
    param_object_parameter_setlval(p, lval);
    changeBusy(p, -1);
}

double param_object_modulate(const t_param_object* p, double a)
{
    const double L = p->parameter_lmin, H = p->parameter_lmax, m = p->parameter_modulation_value;
    auto clipped = [&](double v) { return !(v > L) ? L : (v < H ? v : H); };
    switch (p->parameter_modmode) {
    case PARAM_MOD_UNIPOLAR: return a * (0.5 + 0.5 * m) + L * (0.5 - 0.5 * m);
    case PARAM_MOD_BIPOLAR: {
        const double f = a <= (L + H) / 2 ? a - L : H - a;
        return clipped(a + f * m);
    }
    case PARAM_MOD_ADDITIVE: return clipped(a + m * (H - L) / 2);
    case PARAM_MOD_ABSOLUTE: return clipped(a + m);
    default: return a;
    }
}

void param_object_tick_finish(t_param_object* p, double now)
{
    // The owner's setter may free the record (its box going, the hub
    // gathering again): held, it goes once the outermost hold of its lock is
    // left, after every caller up to there is done with it.
    if (!ParamRecordLock::keepHeld(p)) {
        const RecordKeep keep(p);
        finishHeld(p, now);
        return;
    }
    finishHeld(p, now);
}

void param_object_tick(t_param_object* p, long force, double now)
{
    if (!p || !p->initialised || atomicLoad(&p->busy) != 0)
        return;
    RecordLock hold(p);
    tickHeld(p, force, now);
}

QOR_END_C

namespace {

// Outputs the record's modulated automation value through its owner's setter.
void finishHeld(t_param_object* p, double now)
{
    p->last_output = now;
    const double out = param_object_modulate(p, p->parameter_automation_value);
    changeBusy(p, 1);
    param_object_parameter_setlval(p, out);
    changeBusy(p, -1);
    p->output_pending = 0;
}

// The tick with the record's lock held by the caller.
void tickHeld(t_param_object* p, long force, double now)
{
    if (atomicLoad(&p->busy) != 0)
        return;
    double d = now - p->last_output;
    if (d == 0 && !force)
        return;
    if (std::trunc(d) < 0) {
        // the logical time went backwards: the window starts again from 0
        p->last_output = 0;
        d = now;
    }
    if (p->speedlim_clock)
        clock_unset(p->speedlim_clock);
    bool moved = false;
    if (p->automation_step != 0) {
        advanceRamp(p->parameter_automation_value, p->automation_step, p->automation_time, p->automation_left, now);
        p->output_pending = 1;
        moved = true;
    }
    if (p->modulation_step != 0) {
        advanceRamp(p->parameter_modulation_value, p->modulation_step, p->modulation_time, p->modulation_left, now);
        p->output_pending = 1;
        moved = true;
    }
    if (!force && !moved && !p->output_pending)
        return;
    if (p->quiet) {
        param_object_tick_finish(p, now);
        return;
    }
    if (p->parameter_speedlim > d && p->speedlim_clock) {
        p->output_pending = 1;
        clock_fdelay(p->speedlim_clock, p->parameter_speedlim - d);
        return;
    }
    if (!p->parameter_defer || systhread_ismainthread()) {
        param_object_tick_finish(p, now);
        return;
    }
    int32_t expected = 0;
    if (__atomic_compare_exchange_n(&p->defer_pending, &expected, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        qelem_set(p->defer_qelem);
}

// A value made the automation value, with the record's lock held by the caller.
void setAutomationHeld(t_param_object* p, double lval)
{
    // Without a host's schedule of changes the value is taken directly (a
    // change of zero duration), and the forced tick outputs it.
    p->parameter_automation_value = param_object_clip_and_step(p, lval);
    p->automation_step = 0;
    p->automation_left = 0;
    if (p->initialised)
        tickHeld(p, 1, param_object_now(p));
}

}   // namespace

QOR_BEGIN_C

void param_object_slclock(t_param_object* p)
{
    if (p->parameter_defer && !systhread_ismainthread())
        qelem_set(p->defer_qelem);
    else
        param_object_deferq(p);
}

void param_object_deferq(t_param_object* p)
{
    RecordLock hold(p);
    param_object_tick_finish(p, param_object_now(p));
    int32_t n = atomicLoad(&p->defer_pending);
    while (n > 0 && !__atomic_compare_exchange_n(&p->defer_pending, &n, n - 1, false, __ATOMIC_ACQ_REL,
                                                 __ATOMIC_ACQUIRE)) {
    }
}

void param_object_set_automation_value(t_param_object* p, double lval)
{
    if (!p)
        return;
    auto* hub = p->owner ? reinterpret_cast<t_param_hub*>(object_parameter_get_hub(p->owner)) : nullptr;
    // while the hub restores, a parameter it has not reached yet keeps the
    // value the restore will give it
    if (hub && param_hub_is_restoring(hub) && !p->restore_done && p->visibility != 2)
        return;
    RecordLock hold(p);
    setAutomationHeld(p, lval);
    // the host hears of a value its parameter took
    if (hub)
        param_hub_create_param_automation(hub, p);
}

// --- the owner-facing value calls -------------------------------------------------------------

t_errorcode object_parameter_value_set(t_object* x, t_int32 mode, double* normalized, double* real,
                                       t_uint8 blob_notify)
{
    t_object* attr = nullptr;
    t_param_object* p = param_value_find(x, &attr);
    if (!p)
        return 0;
    RecordLock hold(p);
    const long state = param_get_setting_state(p);
    // a value from outside the value path is a gesture of the host's user
    if (state == 0)
        beginHostGesture(x);
    p->blob_notify = static_cast<char>(blob_notify);
    p->quiet = static_cast<char>(mode == 3 || mode == 4);
    t_errorcode result = 0;
    double scratch = 0;
    double* N = normalized ? normalized : &scratch;
    double* R = real ? real : &scratch;
    if (isNumberType(p)) {
        bool apply = false;
        double r = 0;
        switch (mode) {
        case 0:
        case 3:
            r = param_object_distance2real(p, *N);
            if (state == 3) {
                *R = r;
                result = -1;
            } else {
                apply = true;
            }
            break;
        case 1:
        case 4:
            if (state == 3) {
                *N = param_object_real2distance(p, *R);
                result = -1;
            } else {
                r = *R;
                apply = true;
            }
            break;
        case 2:
            *N = normalisedOfLval(p);
            *R = numberValueof(p, x);
            break;
        default: break;
        }
        if (apply) {
            // as any value from the owner: held back while a restore has not
            // reached the record, and recorded for the host
            param_object_set_automation_value(p, param_object_real2linear(p, r));
            *R = numberValueof(p, x);
            *N = normalisedOfLval(p);
        }
    } else {
        switch (mode) {
        case 1:
        case 4:
            if (state != 3) {
                t_atom a;
                atom_setfloat(&a, *R);
                valueofSet(p, x, attr, 1, &a);
            }
            *N = 0;
            break;
        case 2: {
            t_atom own;
            *R = ownerValue(p, x, &own) ? atom_getfloat(&own) : 0.0;
            *N = 0;
            break;
        }
        case 0:
        case 3: result = -1; break;
        default: break;
        }
    }
    p->blob_notify = 0;
    p->quiet = 0;
    return result;
}

t_errorcode object_parameter_value_get(t_object* x, t_int32 source, t_int32 form, double* value)
{
    if (!value)
        return 0;
    t_object* attr = nullptr;
    t_param_object* p = param_value_find(x, &attr);
    if (!p) {
        *value = 0;
        return 0;
    }
    if (source == 2)
        return 0;
    const double l = source == 1 ? p->parameter_automation_value : p->parameter_lval;
    if (form == 0) {
        double lo, hi;
        param_object_range(p, &lo, &hi);
        const double width = hi - lo;
        *value = width != 0.0 && !std::isnan(width) ? (l - lo) / width : 0.0;
    } else if (form == 2) {
        *value = param_object_linear2real(p, l);
    } else {
        *value = l;
    }
    return 0;
}

t_errorcode object_parameter_value_getvalueof(t_object* x, long* ac, t_atom** av)
{
    return object_attr_getvalueof(x, vs().valueof, ac, av);
}

t_errorcode object_parameter_current_to_initial(t_object* x)
{
    if (!x)
        return 0;
    if (!object_attr_getlong(x, gensym("parameter_enable")))
        return -1;
    t_param_object* p = companion_of(x);
    if (!p)
        return 0;
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(x, vs().valueof, &ac, &av) != 0 || ac < 1 || !av) {
        if (av)
            sysmem_freeptr(av);
        return 0;
    }
    // the number types keep one float; the others their own atoms
    t_atom first;
    atom_setfloat(&first, atom_getfloat(av));
    // through the owner's entry, as the inspector sets it
    void* to = p->valueof_attr ? static_cast<void*>(p->valueof_attr) : static_cast<void*>(p);
    if (isNumberType(p))
        object_attr_setvalueof(to, gensym("parameter_initial"), 1, &first);
    else
        object_attr_setvalueof(to, gensym("parameter_initial"), ac, av);
    sysmem_freeptr(av);
    return 0;
}

t_errorcode object_parameter_value_setvalueof(t_object* x, long ac, t_atom* av, t_uint8 blob_notify)
{
    t_object* attr = nullptr;
    t_param_object* p = param_value_find(x, &attr);
    if (!p)
        return 0;
    RecordLock hold(p);
    p->blob_notify = static_cast<char>(blob_notify);
    t_errorcode r = 0;
    if (isNumberType(p) && ac >= 1 && av) {
        double real = atom_getfloat(av), normalised = 0;
        r = object_parameter_value_set(x, p->quiet ? 4 : 1, &normalised, &real, blob_notify);
    } else {
        r = object_valueof_set(x, attr, ac, av);
    }
    p->blob_notify = 0;
    return r;
}

t_errorcode object_parameter_value_setvalueof_nonotify(t_object* x, long ac, t_atom* av, t_uint8 blob_notify)
{
    t_object* attr = nullptr;
    t_param_object* p = param_value_find(x, &attr);
    if (!p)
        return 0;
    RecordLock hold(p);
    p->quiet = 1;
    t_errorcode r = object_parameter_value_setvalueof(x, ac, av, blob_notify);
    p->quiet = 0;
    return r;
}

namespace {

t_errorcode valueChanged(t_object* x, t_uint8 blob_notify, bool quiet)
{
    t_object* attr = nullptr;
    t_param_object* p = param_value_find(x, &attr);
    if (!p)
        return 0;
    if (p->parameter_type == PARAM_TYPE_FILE) {
        p->blob_notify = static_cast<char>(blob_notify);
        object_notify(p, vs().attr_modified, attr);
        p->blob_notify = 0;
        return 0;
    }
    t_atom one;
    long ac = 1;
    t_atom* av = &one;
    if (isNumberType(p)) {
        object_valueof_get(x, attr, &ac, &av);
    } else {
        ac = 0;
        av = nullptr;
        object_valueof_get(x, attr, &ac, &av);
    }
    if (ac <= 0 || !av)
        return 0;
    if (p->initialised) {
        t_object* device = nullptr;
        object_parameter_getplugdevice(x, &device);
        if (device && !object_parameter_is_in_endrestorepreset(device))
            object_parameter_live_gesture_begin(device);
    }
    if (quiet)
        object_parameter_value_setvalueof_nonotify(x, ac, av, blob_notify);
    else
        object_parameter_value_setvalueof(x, ac, av, blob_notify);
    if (av != &one)
        sysmem_freeptr(av);
    return 0;
}

}   // namespace

t_errorcode object_parameter_value_changed(t_object* x, t_uint8 blob_notify)
{
    return valueChanged(x, blob_notify, false);
}

t_errorcode object_parameter_value_changed_nonotify(t_object* x, t_uint8 blob_notify)
{
    return valueChanged(x, blob_notify, true);
}

QOR_END_C
