// Time values behind time-valued attributes: a length held in ticks (tempo
// relative units) or ms (fixed units), parsed and formatted through the time
// units code, that can schedule its owner's callback on a scheduler clock or
// as a tempo-based event, with optional quantisation. Each owner keeps its
// time values in a table stored under "time" in its extension store; the
// table names the transport they follow. Used on the owner's scheduler thread.
#include <cmath>
#include <cstring>

#include "core/object/internal_linkage.h"
#include "core/object/prelude.h"
#include "core/object/plugin_call.h"
#include "itmlib/itm.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_obex.h"
#include "qor/qor_object.h"
#include "qor/qor_registry.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

// Holds a parsed time length for an owner's attribute and runs the owner's callback after it.
// Values in fixed units are timed in ms on a scheduler clock; the others are timed in ticks by an
// event on the transport, and the fixed flag set during parsing picks the path in nearly every
// operation. The owner's interface object, stored under "time", maps attribute names to values and
// holds their shared transport, so each operation looks the transport up afresh. Setting a value
// parses it, may schedule it, then writes its ms to a listening attribute.
struct t_timeobject {
    t_object ob;
    double ticks;
    double ms;
    double samples;
    double lookahead;        // stored negated
    t_symbol* unit;
    // The attribute name, which is also the key in the interface's table.
    t_symbol* name;
    t_int64 flags;
    t_object* owner;
    t_clock* clock;
    t_itmclock* event;
    method callback;
    t_symbol* eventlist;
    t_symbol* listener;
    // Earliest moment at which time_schedule_limit may call back again: ms for fixed units,
    // transport ticks otherwise.
    double next;
    // The quantising value from the last tempo-based time_schedule_limit call, kept for time_tick;
    // not owned.
    t_timeobject* quantize;
    char defer;
    char attached;
    // Set while a call held back by time_schedule_limit waits on the clock or event; further calls
    // return at once.
    char pending;
    // Bars, beats and units as parsed, kept so the ticks can be worked out again when the time
    // signature changes.
    t_itm_bbu bbu;
    t_symbol* setclock;
};

struct t_itm_interface {
    t_object ob;
    t_hashtab* table;   // attribute name -> time value; does not own them
    t_itm* transport;   // one reference held
};

namespace {

t_class* s_time_class = nullptr;
t_class* s_interface_class = nullptr;

// Scheduling through a setclock object belongs to the built-in objects; they
// hand their routines over at start-up. Without them a bound setclock acts as
// none (the plain scheduler clock and time).
struct SetclockHooks {
    void (*fdelay)(t_object* sc, t_clock* c, double ms) = nullptr;
    void (*unset)(t_object* sc, t_clock* c) = nullptr;
    double (*gettime)(t_object* sc) = nullptr;
};
SetclockHooks s_setclock;

struct Syms {
    t_symbol *time, *S, *ticks, *ms, *samples, *list, *empty, *nobox, *getname, *tempo, *attr_modified,
        *timesigchanged, *canschedule, *reschedule, *quantize, *transport, *timeobj, *setclock, *masterclock,
        *deflt, *lookahead, *defer, *eventlist;
};

const Syms& syms()
{
    static const Syms s{QOR_CSYM(time),      gensym("#S"),          QOR_CSYM(ticks),        QOR_CSYM(ms),
                        QOR_CSYM(samples),   QOR_CSYM(list),        QOR_CSYM(empty),             QOR_CSYM(nobox),
                        QOR_CSYM(getname),   QOR_CSYM(tempo),       QOR_CSYM(attr_modified), QOR_CSYM(timesigchanged),
                        QOR_CSYM(canschedule), QOR_CSYM(reschedule), QOR_CSYM(quantize),    QOR_CSYM(transport),
                        QOR_CSYM(timeobj),   gensym("setclock"),    gensym("__masterclock__"), QOR_CSYM(angle_default),
                        gensym("lookahead"), gensym("defer"),       gensym("eventlist")};
    return s;
}

using qor::as_method;

t_timeobject* T(t_object* x)
{
    return reinterpret_cast<t_timeobject*>(x);
}

t_itm_interface* interface_of(t_object* owner)
{
    if (!owner)
        return nullptr;
    t_object* found = nullptr;
    if (object_obex_lookup(owner, syms().time, &found) != QOR_ERR_NONE || !found ||
        !object_classname_compare(found, gensym("itm_interface")))
        return nullptr;
    return reinterpret_cast<t_itm_interface*>(found);
}

t_itm* transport_of(t_timeobject* x)
{
    t_itm_interface* i = x ? interface_of(x->owner) : nullptr;
    return i ? i->transport : nullptr;
}

bool fixed(const t_timeobject* x)
{
    return x->flags & TIME_FLAGS_FIXED;
}

t_object* setclock_object(t_timeobject* x)
{
    if (!x->setclock || x->setclock == syms().empty)
        return nullptr;
    // Resolved from the symbol at each use, so a setclock object that appears or goes away later
    // is noticed without another time_setclock call.
    auto* o = static_cast<t_object*>(x->setclock->s_thing);
    return o && object_classname_compare(o, syms().setclock) ? o : nullptr;
}

void setclock_fdelay(t_object* sc, t_clock* c, double ms)
{
    if (sc && s_setclock.fdelay)
        s_setclock.fdelay(sc, c, ms);
    else
        clock_fdelay(c, ms);
}

void setclock_unset(t_object*, t_clock* c)
{
    clock_unset(c);
}

double setclock_gettime(t_object* sc)
{
    // With no object or no routine, time is read from the scheduler, matching the clock that
    // setclock_fdelay falls back to.
    if (sc && s_setclock.gettime)
        return s_setclock.gettime(sc);
    double t = 0.0;
    clock_getftime(&t);
    return t;
}

QOR_CALLS_PLUGIN void callback(t_timeobject* x)
{
    if (!x->callback)
        return;
    // Task-style owners take the defer setting as a second argument, so the callback must have the
    // signature that matches this flag.
    if (x->flags & TIME_FLAGS_TASKSTYLE)
        qor::fn_cast<void (*)(t_object*, long)>(x->callback)(x->owner,
                                                                                                   x->defer);
    else
        qor::fn_cast<void (*)(t_object*)>(x->callback)(x->owner);
}

double recomputed_ms(t_timeobject* x)
{
    // The sample count is the reference and ms is derived from it: 22050 samples are 500 ms at
    // 44100 but 459.375 ms at 48000.
    if (x->unit == syms().samples)
        x->ms = itm_sampstoms(transport_of(x), x->samples);
    return x->ms;
}

// Parses atoms into the value; on failure nothing changes.
void itm_object_setparse(t_itm* itm, t_timeobject* x, long ac, t_atom* av)
{
    double ticks = 0.0, ms = 0.0;
    t_symbol* unit = nullptr;
    char bbusource = 0;
    if (itm_parse(itm, ac, av, static_cast<t_uint32>(x->flags), &ticks, &ms, &unit, &x->bbu, &bbusource) !=
        QOR_ERR_NONE)
        return;
    if (!(x->flags & TIME_FLAGS_POSITIVE) || ticks >= 0.0 || ms >= 0.0) {
        x->ticks = ticks;
        x->ms = ms;
    }
    if (unit)
        x->unit = unit;
    if (unit && itm_isunitfixed(unit)) {
        x->flags |= TIME_FLAGS_FIXED;
        // Kept so that recomputed_ms can follow a later change of sample rate.
        if (unit == syms().samples)
            x->samples = itm_mstosamps(itm, ms);
    } else {
        x->flags &= ~static_cast<t_int64>(TIME_FLAGS_FIXED);
    }
    if (bbusource)
        x->flags |= TIME_FLAGS_BBUSOURCE;
    else
        x->flags &= ~static_cast<t_int64>(TIME_FLAGS_BBUSOURCE);
}

void time_mayschedule(t_timeobject* x, t_timeobject* q)
{
    // The owner may veto scheduling: it gets "canschedule" with the attribute name, and a zero
    // answer stops here.
    if (x->flags & TIME_FLAGS_CHECKSCHEDULE) {
        if (!object_method(x->owner, syms().canschedule, x->name))
            return;
    }
    time_schedule(&x->ob, q ? &q->ob : nullptr);
}

void set_listener(t_timeobject* x)
{
    // The listening attribute receives the length in ms, whatever unit the value was written in.
    if (x->listener)
        object_attr_setfloat(x->owner, x->listener, time_getms(&x->ob));
}

// 1 when the value's bars.beats.units lie after the transport's position, -1
// before it, 0 at it.
long time_comparecounter(t_timeobject* x, t_itm* itm)
{
    t_atom_long bars = 0, beats = 0;
    double units = 0.0;
    itm_tickstobarbeatunits(itm, itm_getticks(itm), &bars, &beats, &units, 1);
    // The first differing field decides, from bars down to units: 3.1.0 lies after 2.4.240
    // although its beat and units are smaller.
    if (x->bbu.bars != bars)
        return x->bbu.bars > bars ? 1 : -1;
    if (x->bbu.beats != beats)
        return x->bbu.beats > beats ? 1 : -1;
    if ((double)x->bbu.units != units)
        return (double)x->bbu.units > units ? 1 : -1;
    return 0;
}

void* time_notify(t_timeobject* x, t_symbol*, t_symbol* msg, void* sender, void* data)
{
    const Syms& s = syms();
    if (msg == s.attr_modified) {
        t_symbol* attr = data ? static_cast<t_symbol*>(object_method(data, s.getname)) : nullptr;
        // A tempo change alters the ms of a tick length, so the listening attribute is written
        // again.
        if (attr == s.tempo && sender)
            set_listener(x);
    } else if (msg == s.timesigchanged) {
        time_updatetimesignature(&x->ob);
    }
    return nullptr;
}

void time_free(t_timeobject* x)
{
    // The interface is looked up through the owner, so the owner must still be valid when its time
    // values are freed.
    if (t_itm_interface* i = interface_of(x->owner)) {
        if (i->table && x->name)
            hashtab_chuckkey(i->table, x->name);
        // Detached before the memory goes, or the transport would go on notifying a freed object.
        if (x->attached && i->transport)
            object_detach_byptr(x, i->transport);
    }
    x->attached = 0;
    if (x->clock) {
        // Taken off the scheduler before it is freed, so it cannot fire into this value
        // afterwards.
        clock_unset(x->clock);
        freeobject(reinterpret_cast<t_object*>(x->clock));
        x->clock = nullptr;
    }
    if (x->event) {
        object_free(x->event);
        x->event = nullptr;
    }
}

t_itm_interface* itm_interface_new(t_object* owner, t_symbol* name)
{
    auto* i = static_cast<t_itm_interface*>(object_alloc(s_interface_class));
    if (!i)
        return nullptr;
    i->table = hashtab_new(0);
    // With this flag, freeing the table leaves the time values in it alone.
    if (i->table)
        hashtab_flags(i->table, OBJ_FLAG_REF);
    i->transport = itm_getfromarg(owner, name ? name : syms().empty);
    // This reference is given back in itm_interface_free, or in transport_set when the owner moves
    // to another transport.
    itm_reference(i->transport);
    return i;
}

void itm_interface_free(t_itm_interface* i)
{
    if (i->table)
        object_free(i->table);
    i->table = nullptr;
    if (i->transport)
        itm_dereference(i->transport);
    i->transport = nullptr;
}

t_errorcode time_attr_setvalue(t_object* owner, t_object* attr, long ac, t_atom* av)
{
    t_itm_interface* i = interface_of(owner);
    auto* name = attr ? static_cast<t_symbol*>(object_method(attr, syms().getname)) : nullptr;
    t_object* x = nullptr;
    // An attribute with no time value behind it is ignored and still reported as success.
    if (!i || !name || hashtab_lookup(i->table, name, &x) != QOR_ERR_NONE || !x)
        return QOR_ERR_NONE;
    time_setvalue(x, nullptr, ac, av);
    return QOR_ERR_NONE;
}

t_errorcode time_attr_getvalue(t_object* owner, t_object* attr, long* ac, t_atom** av)
{
    t_itm_interface* i = interface_of(owner);
    auto* name = attr ? static_cast<t_symbol*>(object_method(attr, syms().getname)) : nullptr;
    t_object* found = nullptr;
    if (!i || !name || hashtab_lookup(i->table, name, &found) != QOR_ERR_NONE || !found)
        return QOR_ERR_NONE;
    t_timeobject* x = T(found);
    // time_getms is used instead of the stored field, so lengths in samples or ticks are shown at
    // the current sample rate and tempo.
    itm_format(i->transport, static_cast<t_uint32>(x->flags), x->unit, ac, av, time_getms(found), x->ticks);
    return QOR_ERR_NONE;
}

// The time value a companion attribute belongs to: named by the attribute's "timeobj".
t_timeobject* companion_target(t_object* owner, t_symbol* attrname)
{
    long ac = 0;
    t_atom* av = nullptr;
    t_class* c = object_class(owner);
    if (!c || class_attr_attr_getvalueof(c, attrname, syms().timeobj, &ac, &av) != QOR_ERR_NONE || ac < 1 || !av)
        return nullptr;
    t_symbol* name = atom_getsym(av);
    // The atoms were allocated by the attribute call; the symbol outlives them, so they can be
    // released before the lookup.
    sysmem_freeptr(av);
    return T(time_getnamed(owner, name));
}

t_errorcode put_float(long* ac, t_atom** av, double v)
{
    char alloc = 0;
    // atom_alloc uses the caller's atom when one is passed in and allocates one otherwise;
    // put_long and put_sym work the same way.
    if (atom_alloc(ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_OUT_OF_MEM;
    atom_setfloat(*av, v);
    return QOR_ERR_NONE;
}

t_errorcode put_long(long* ac, t_atom** av, t_atom_long v)
{
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_OUT_OF_MEM;
    atom_setlong(*av, v);
    return QOR_ERR_NONE;
}

t_errorcode put_sym(long* ac, t_atom** av, t_symbol* v)
{
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_OUT_OF_MEM;
    atom_setsym(*av, v);
    return QOR_ERR_NONE;
}

t_errorcode lookahead_get(t_object* owner, t_object*, long* ac, t_atom** av)
{
    t_timeobject* x = companion_target(owner, syms().lookahead);
    // The sign is turned back on reading: setting 10 stores -10, and this returns 10. With no time
    // value behind the attribute the answer is 0.
    return put_float(ac, av, x ? -x->lookahead : 0.0);
}

t_errorcode lookahead_set(t_object* owner, t_object*, long ac, t_atom* av)
{
    if (t_timeobject* x = companion_target(owner, syms().lookahead); x && ac > 0 && av)
        x->lookahead = -atom_getfloat(av);
    return QOR_ERR_NONE;
}

t_errorcode defer_get(t_object* owner, t_object*, long* ac, t_atom** av)
{
    t_timeobject* x = companion_target(owner, syms().defer);
    return put_long(ac, av, x ? x->defer : 0);
}

t_errorcode defer_set(t_object* owner, t_object*, long ac, t_atom* av)
{
    if (t_timeobject* x = companion_target(owner, syms().defer); x && ac > 0 && av)
        x->defer = static_cast<char>(atom_getlong(av));
    return QOR_ERR_NONE;
}

t_errorcode eventlist_get(t_object* owner, t_object*, long* ac, t_atom** av)
{
    t_timeobject* x = companion_target(owner, syms().eventlist);
    // A missing time value or event list reads as the empty symbol, so the caller gets a symbol in
    // either case.
    return put_sym(ac, av, x && x->eventlist ? x->eventlist : syms().empty);
}

t_errorcode eventlist_set(t_object* owner, t_object*, long ac, t_atom* av)
{
    if (t_timeobject* x = companion_target(owner, syms().eventlist); x && ac > 0 && av)
        x->eventlist = atom_getsym(av);
    return QOR_ERR_NONE;
}

t_errorcode transport_get(t_object* owner, t_object*, long* ac, t_atom** av)
{
    t_itm_interface* i = interface_of(owner);
    t_symbol* name = syms().empty;
    // The master clock's internal name is not shown to users; it reads as the default entry
    // instead.
    if (i && i->transport)
        name = i->transport->name == syms().masterclock ? syms().deflt : i->transport->name;
    return put_sym(ac, av, name);
}

t_errorcode transport_set(t_object* owner, t_object*, long ac, t_atom* av)
{
    t_symbol* name = ac > 0 && av ? atom_getsym(av) : syms().empty;
    t_itm_interface* i = interface_of(owner);
    // An owner with no time values yet gets its interface here, already on the named transport;
    // time_new then finds and reuses it.
    if (!i) {
        if (t_itm_interface* made = itm_interface_new(owner, name))
            object_obex_store(owner, syms().time, &made->ob);
        return QOR_ERR_NONE;
    }
    t_itm* t = itm_getfromarg(owner, name);
    // An unknown transport, or the one already in use, leaves events and references untouched.
    if (!t || t == i->transport)
        return QOR_ERR_NONE;
    // The new transport is referenced before the old one is released further down, so the
    // interface's pointer stays backed by a reference throughout.
    itm_reference(t);
    t_itm* old = i->transport;
    if (old) {
        long n = 0;
        t_symbol** keys = nullptr;
        hashtab_getkeys(i->table, &n, &keys);
        for (long k = 0; k < n; ++k) {
            t_object* v = nullptr;
            // Values without an event run on no transport timing and need no move.
            if (hashtab_lookup(i->table, keys[k], &v) != QOR_ERR_NONE || !v || !T(v)->event)
                continue;
            itmclock_unset(T(v)->event);
            // Switched before the owner is told to reschedule, because time_schedule finds the
            // transport through the interface and would otherwise put the event back on the old
            // one.
            i->transport = t;
            object_method(owner, syms().reschedule, v);
        }
        if (keys)
            sysmem_freeptr(keys);
        itm_dereference(old);
    }
    i->transport = t;
    return QOR_ERR_NONE;
}

void add_companion(t_class* c, const char* name, t_symbol* type, method get, method set, const char* label,
                   const char* attrname, bool timing)
{
    t_object* a = attribute_new(name, type, 0, get, set);
    if (!a)
        return;
    class_addattr(c, a);
    class_attr_addattr_format(c, name, "label", QOR_CSYM(symbol), 0, "s", gensym(label));
    // Links the companion to its time attribute by name; companion_target reads this back to find
    // the value to act on.
    class_attr_addattr_format(c, name, "timeobj", QOR_CSYM(atom), 0, "s", gensym(attrname));
    if (timing)
        class_attr_addattr_format(c, name, "category", QOR_CSYM(symbol), 0, "s", gensym("Timing"));
}

}  // namespace

void time_initclass(void)
{
    // Makes repeated calls harmless; time_new also calls this when the classes do not exist yet.
    if (s_time_class)
        return;
    // Fills the symbol table before the classes that use it are registered.
    syms();
    s_time_class = class_new("time", as_method(time_new), as_method(time_free), (long)sizeof(t_timeobject), nullptr, A_CANT, 0);
    class_addmethod(s_time_class, as_method(time_notify), "notify", A_CANT, 0);
    class_register(syms().nobox, s_time_class);
    s_interface_class = class_new("itm_interface", as_method(itm_interface_new), as_method(itm_interface_free),
                                  (long)sizeof(t_itm_interface), nullptr, A_CANT, 0);
    class_register(syms().nobox, s_interface_class);
}

// Hands over the built-in objects' setclock routines (see SetclockHooks).
QOR_INTERNAL void time_setclock_routines(void (*fdelay)(t_object*, t_clock*, double),
                                         void (*unset)(t_object*, t_clock*), double (*gettime)(t_object*))
{
    s_setclock.fdelay = fdelay;
    s_setclock.unset = unset;
    s_setclock.gettime = gettime;
}

void time_updatetimesignature(t_object* o)
{
    t_timeobject* x = T(o);
    // Only values written as bars.beats.units depend on the signature; a plain tick count keeps
    // its length.
    if (!x || !(x->flags & TIME_FLAGS_BBUSOURCE))
        return;
    t_itm* itm = transport_of(x);
    if (!itm)
        return;
    // A location the transport has already passed keeps its old ticks.
    if ((x->flags & TIME_FLAGS_LOCATION) && time_comparecounter(x, itm) < 0)
        return;
    double ticks = 0.0;
    // A location is converted as a position and anything else as a length, which is what the last
    // argument tells the conversion.
    itm_barbeatunitstoticks(itm, x->bbu.bars, x->bbu.beats, (double)x->bbu.units, &ticks,
                            (x->flags & TIME_FLAGS_LOCATION) ? 1 : 0);
    x->ticks = ticks;
    x->ms = itm_tickstoms(itm, ticks);
    if (fixed(x))
        set_listener(x);
    else if (x->flags & TIME_FLAGS_PERMANENT)
        time_mayschedule(x, nullptr);
}

extern "C" {

QOR_API t_errorcode class_time_addattr(t_class* c, const char* attrname, const char* attrlabel, long flags)
{
    if (!c || !attrname)
        return QOR_ERR_GENERIC;
    t_object* a = attribute_new(attrname, QOR_CSYM(atom), 0, as_method(time_attr_getvalue), as_method(time_attr_setvalue));
    if (!a)
        return QOR_ERR_GENERIC;
    class_addattr(c, a);
    t_symbol* sym = QOR_CSYM(symbol);
    class_attr_addattr_format(c, attrname, "style", sym, 0, "s", QOR_CSYM(time));
    if (attrlabel)
        class_attr_addattr_format(c, attrname, "label", sym, 0, "s", gensym(attrlabel));
    // If both restrictions are given, ticks-only wins.
    const char* units = (flags & TIME_FLAGS_TICKSONLY)   ? "ticks bars.beats.units notevalues"
                        : (flags & TIME_FLAGS_FIXEDONLY) ? "ms hh:mm:ss hz samples"
                                                         : "ms hh:mm:ss ticks bars.beats.units notevalues hz samples";
    class_attr_addattr_parse(c, attrname, "units", QOR_CSYM(atom), 0, units);
    class_attr_addattr_format(c, attrname, "category", sym, 0, "s", gensym("Timing"));
    // Each optional flag adds a companion attribute to the class, tied to this time attribute by
    // its name.
    if (flags & TIME_FLAGS_LOOKAHEAD) {
        add_companion(c, "lookahead", QOR_CSYM(float64), as_method(lookahead_get), as_method(lookahead_set), "Lookahead", attrname,
                      false);
        class_attr_addattr_parse(c, "lookahead", "invisible", QOR_CSYM(long), 0, "1");
    }
    if (flags & TIME_FLAGS_TASKSTYLE) {
        add_companion(c, "defer", QOR_CSYM(float64), as_method(defer_get), as_method(defer_set), "Defer", attrname, true);
        class_attr_addattr_format(c, "defer", "style", sym, 0, "s", QOR_CSYM(onoff));
    }
    if (flags & TIME_FLAGS_TRANSPORT)
        add_companion(c, "transport", sym, as_method(transport_get), as_method(transport_set), "Transport", attrname, true);
    if (flags & TIME_FLAGS_EVENTLIST)
        add_companion(c, "eventlist", sym, as_method(eventlist_get), as_method(eventlist_set), "Event List", attrname, true);
    return QOR_ERR_NONE;
}

QOR_API t_object* time_new(t_object* owner, t_symbol* attrname, method fn, long flags)
{
    if (!s_time_class)
        time_initclass();
    if (!owner || !attrname)
        return nullptr;
    t_itm_interface* i = interface_of(owner);
    if (!i) {
        i = itm_interface_new(owner, nullptr);
        if (!i)
            return nullptr;
        // Stored under "time" so that interface_of finds it for the owner's later time values,
        // which share this table and transport.
        object_obex_store(owner, syms().time, &i->ob);
    }
    auto* x = static_cast<t_timeobject*>(object_alloc(s_time_class));
    if (!x)
        return nullptr;
    hashtab_store(i->table, attrname, &x->ob);
    if (t_scheduler* s = scheduler_fromobject(owner))
        object_obex_storeflags(x, syms().S, reinterpret_cast<t_object*>(s), OBJ_FLAG_DATA);
    x->ticks = 0.0;
    x->ms = 0.0;
    x->samples = 0.0;
    x->lookahead = 0.0;
    // Sets a starting unit until a value is parsed; the fixed flag comes from the caller's flags
    // until then.
    x->unit = (flags & TIME_FLAGS_TICKSONLY) ? syms().ticks : syms().ms;
    x->name = attrname;
    x->flags = flags;
    x->owner = owner;
    x->callback = fn;
    x->eventlist = syms().empty;
    x->listener = nullptr;
    x->next = 0.0;
    x->quantize = nullptr;
    x->defer = 0;
    x->attached = 0;
    x->pending = 0;
    x->bbu = t_itm_bbu{};
    x->setclock = syms().empty;
    x->clock = nullptr;
    x->event = nullptr;
    if (flags & TIME_FLAGS_USECLOCK) {
        const bool task = flags & TIME_FLAGS_TASKSTYLE;
        // Task-style values are their own target, so time_tick runs first and can update the rate
        // limit before and after the owner's callback. Otherwise the owner's function is called
        // directly.
        void* target = task ? static_cast<void*>(x) : static_cast<void*>(owner);
        method f = task ? as_method(time_tick) : fn;
        x->clock = clock_new(target, f);
        x->event = itmclock_new(static_cast<t_object*>(target), &x->ob, f, nullptr, flags & TIME_FLAGS_PERMANENT);
    }
    return &x->ob;
}

QOR_API t_object* time_getnamed(t_object* owner, t_symbol* attrname)
{
    t_itm_interface* i = interface_of(owner);
    t_object* x = nullptr;
    // A null interface, a null name and an unknown name all answer null.
    if (!i || !attrname || hashtab_lookup(i->table, attrname, &x) != QOR_ERR_NONE)
        return nullptr;
    return x;
}

QOR_API t_itm* time_getitm(t_object* x)
{
    return transport_of(T(x));
}

QOR_API void time_setvalue(t_object* o, t_symbol* s, long argc, t_atom* argv)
{
    t_timeobject* x = T(o);
    t_itm_interface* i = x ? interface_of(x->owner) : nullptr;
    if (!i)
        return;
    // A negative count, or a count without atoms, is treated as no arguments.
    if (argc < 0 || (argc > 0 && !argv))
        argc = 0;
    // A message such as 4n arrives as the selector with no arguments, so the selector is put back
    // in front of the atoms before parsing. For "list" the arguments already hold the whole value.
    if (s && s != syms().list) {
        t_atom atoms[65];
        // The buffer has 65 places, one for the selector, so arguments after the 64th are dropped.
        const long n = argc > 64 ? 64 : argc;
        atom_setsym(&atoms[0], s);
        if (n)
            std::memcpy(&atoms[1], argv, sizeof(t_atom) * static_cast<size_t>(n));
        itm_object_setparse(i->transport, x, n + 1, atoms);
    } else {
        itm_object_setparse(i->transport, x, argc, argv);
    }
    // Permanent values take effect when set; others wait for the owner to call time_schedule.
    if (x->flags & TIME_FLAGS_PERMANENT)
        time_mayschedule(x, nullptr);
    set_listener(x);
}

QOR_API double time_getticks(t_object* x)
{
    return x ? T(x)->ticks : 0.0;
}

QOR_API double time_getms(t_object* o)
{
    t_timeobject* x = T(o);
    if (!x)
        return 0.0;
    if (fixed(x))
        return recomputed_ms(x);
    // Worked out at each call, so the result follows the tempo: 480 ticks are 500 ms at 120 and
    // 1000 ms at 60.
    return itm_tickstoms(transport_of(x), x->ticks);
}

QOR_API long time_isfixedunit(t_object* x)
{
    return x ? static_cast<long>(T(x)->flags & TIME_FLAGS_FIXED) : 0;
}

QOR_API void time_enable_attributes(t_object* o)
{
    t_timeobject* x = T(o);
    if (!x)
        return;
    // Quantising and the choice of transport have no effect on fixed units, so both attributes are
    // greyed out for them.
    const long off = fixed(x) ? 1 : 0;
    object_attr_setdisabled(x->owner, syms().quantize, off);
    object_attr_setdisabled(x->owner, syms().transport, off);
}

QOR_API void time_listen(t_object* o, t_symbol* attrname, long flags)
{
    t_timeobject* x = T(o);
    t_itm* itm = transport_of(x);
    if (!x || !attrname || !itm)
        return;
    x->listener = attrname;
    if (!x->attached) {
        // Such a value has no tempo to follow, so it is not attached. The listener name stays set,
        // and time_setvalue still writes to it.
        if ((flags & TIME_FLAGS_LISTENTICKS) && fixed(x))
            return;
        object_attach_byptr(x, itm);
        x->attached = 1;
    }
    set_listener(x);
}

QOR_API void time_getphase(t_object* o, double* phase, double* slope, double* ticks)
{
    t_timeobject* x = T(o);
    if (!x)
        return;
    // Fixed units have no phase on the transport: phase is set to 0, while slope and ticks are
    // left as the caller had them.
    if (fixed(x)) {
        if (phase)
            *phase = 0.0;
        return;
    }
    t_itm* itm = transport_of(x);
    const double now = itm_getticks(itm);
    if (ticks)
        *ticks = now;
    // With a length of 480 ticks at tick 1200, the remainder 240 gives phase 0.5. A zero length
    // gives 0 instead of a division by zero.
    if (phase)
        *phase = x->ticks != 0.0 ? std::fmod(now, x->ticks) / x->ticks : 0.0;
    if (slope) {
        // Slope is the phase gained per sample: 480 ticks at tempo 120 and 44100 last 22050
        // samples, so 1 / 22050. It is 0 while the transport is stopped.
        const t_int64 samps = x->ticks != 0.0 ? itm_tickstosamps(itm, x->ticks) : 0;
        *slope = itm_getstate(itm) && samps ? 1.0 / (double)samps : 0.0;
    }
}

QOR_API double time_calcquantize(t_object* o, t_itm* itm, t_object* qo)
{
    t_timeobject* x = T(o);
    t_timeobject* q = T(qo);
    if (!x)
        return 0.0;
    // Without a grid, or with a grid of zero that could not be divided by, the plain length is the
    // answer.
    if (!q || q->ticks == 0.0)
        return x->ticks;
    // The unquantised target: the transport's position plus the length. At tick 100 with a length
    // of 480 it is 580.
    const double c = itm_getticks(itm) + x->ticks;
    const double r = c / q->ticks;
    double n = std::trunc(r);
    const double f = r - n;
    // On a 480 grid target 580 has fraction 0.21 and goes down to 480, a delay of 380. On a 960
    // grid its fraction 0.60 goes up to 960, a delay of 860. A grid coarser than the length goes
    // up for any fraction, as rounding down could land before the present position.
    if (f > 0.49 || (f > 0.0 && q->ticks > x->ticks))
        n += 1.0;
    const double d = n * q->ticks - c;
    const double result = x->ticks + d;
    return result < 0.0 ? x->ticks - d : result;
}

QOR_API void time_schedule(t_object* o, t_object* qo)
{
    t_timeobject* x = T(o);
    if (!x)
        return;
    if (fixed(x)) {
        // ms is derived again at this point, so a length in samples uses the present sample rate.
        if (x->clock)
            setclock_fdelay(setclock_object(x), x->clock, recomputed_ms(x));
        return;
    }
    t_itm* itm = transport_of(x);
    if (!x->event || !itm)
        return;
    // A permanent location is an absolute place on the transport, so it is set as a position;
    // other values are delays from now and may be quantised.
    if ((x->flags & TIME_FLAGS_PERMANENT) && (x->flags & TIME_FLAGS_LOCATION)) {
        itmclock_set(x->event, itm, nullptr, x->ticks);
        return;
    }
    double delay = x->ticks;
    t_atom_long quantum = 0;
    if (T(qo)) {
        delay = time_calcquantize(o, itm, qo);
        quantum = (t_atom_long)std::trunc(T(qo)->ticks);
    }
    itmclock_delay(x->event, itm, nullptr, quantum, delay);
}

QOR_API void time_now(t_object* o, t_object* qo)
{
    t_timeobject* x = T(o);
    if (!x)
        return;
    if (fixed(x)) {
        if (x->clock)
            setclock_fdelay(setclock_object(x), x->clock, 0.0);
        return;
    }
    t_itm* itm = transport_of(x);
    if (!x->event || !itm)
        return;
    if ((x->flags & TIME_FLAGS_PERMANENT) && (x->flags & TIME_FLAGS_LOCATION)) {
        itmclock_set(x->event, itm, nullptr, 0.0);
        return;
    }
    double delay = 0.0;
    t_atom_long quantum = 0;
    // The length is set to 0 for the calculation, so the result is the distance to the next grid
    // line: at tick 1000 on a 480 grid the target is 1440 and the delay 440. The real length is
    // put back straight after.
    if (T(qo)) {
        const double keep = x->ticks;
        x->ticks = 0.0;
        delay = time_calcquantize(o, itm, qo);
        x->ticks = keep;
        quantum = (t_atom_long)std::trunc(T(qo)->ticks);
    }
    itmclock_delay(x->event, itm, nullptr, quantum, delay);
}

QOR_API void time_stop(t_object* o)
{
    t_timeobject* x = T(o);
    if (!x)
        return;
    if (fixed(x)) {
        if (x->clock)
            setclock_unset(setclock_object(x), x->clock);
    } else if (x->event) {
        itmclock_unset(x->event);
    }
}

QOR_API void time_schedule_limit(t_object* o, t_object* qo)
{
    t_timeobject* x = T(o);
    // A call is already waiting, and its callback will serve this request too.
    if (!x || x->pending)
        return;
    if (fixed(x)) {
        double now = 0.0;
        scheduler_gettime(scheduler_fromobject(&x->ob), &now);
        // With 100 ms and a first call at 1000, the callback runs at once and next becomes 1100. A
        // call at 1030 is put off by 70 ms, and others before then are absorbed.
        if (now >= x->next) {
            // Set before the callback, so a nested call from inside it meets the new limit.
            x->next = now + recomputed_ms(x);
            callback(x);
            x->pending = 0;
        } else if (x->clock) {
            clock_fdelay(x->clock, x->next - now);
            x->pending = 1;
        }
        return;
    }
    t_itm* itm = transport_of(x);
    double d = x->ticks;
    const double now = itm_getticks(itm);
    if (T(qo))
        d = time_calcquantize(o, itm, qo);
    x->quantize = T(qo);
    // If next lies more than one length ahead, the transport has probably jumped back. With next
    // at 5000, a length of 480 and the transport at 0, next becomes 0 and the callback runs now
    // instead of waiting for tick 5000.
    if (now - x->next < -d)
        x->next = now;
    if (now >= x->next) {
        callback(x);
        x->pending = 0;
        x->next = now + d;
    } else if (x->event && itm) {
        const t_atom_long quantum = T(qo) ? (t_atom_long)std::trunc(T(qo)->ticks) : 0;
        itmclock_delay(x->event, itm, nullptr, quantum, x->next - now);
        x->pending = 1;
    }
}

QOR_API void time_tick(t_object* o)
{
    t_timeobject* x = T(o);
    if (!x)
        return;
    // Read before the callback; it tells a call held back by time_schedule_limit from one started
    // by time_schedule.
    const bool was = x->pending;
    callback(x);
    x->pending = 0;
    // A plain scheduled call does not touch the rate limit.
    if (!was)
        return;
    if (fixed(x)) {
        double now = 0.0;
        clock_getftime(&now);
        x->next = now + recomputed_ms(x);
    } else {
        t_itm* itm = transport_of(x);
        // The next interval counts from the moment this held-back call ran, quantised with the
        // grid time_schedule_limit was given.
        x->next = itm_getticks(itm) +
                  (x->quantize ? time_calcquantize(o, itm, &x->quantize->ob) : x->ticks);
    }
}

QOR_API void time_setclock(t_object* o, t_symbol* name)
{
    t_timeobject* x = T(o);
    if (!x)
        return;
    // The old object must be fetched before the name is replaced, because its time is needed to
    // measure what is left on the clock.
    t_object* old = setclock_object(x);
    x->setclock = name ? name : syms().empty;
    double remaining = -1.0;
    if (x->clock) {
        // A non-null list link means the clock is waiting.
        const bool set = x->clock->c_head != nullptr;
        if (old) {
            // The remaining time is measured on the time base the clock was set with: due at 1500
            // on an old base reading 1200, it has 300 left, and those 300 are set again on the new
            // one.
            remaining = set ? x->clock->c_time - setclock_gettime(old) : -1.0;
            setclock_unset(old, x->clock);
        } else if (set) {
            double now = 0.0;
            clock_getftime(&now);
            remaining = x->clock->c_time - now;
        }
        // -1 marks a clock that was not waiting, which is left unset. An overdue clock is also
        // negative and is not set again.
        if (remaining >= 0.0) {
            if (t_object* sc = setclock_object(x))
                setclock_fdelay(sc, x->clock, remaining);
            else
                clock_fdelay(x->clock, remaining);
        }
    }
}

}  // extern "C"
