// The transport class "itm": transports found by name, one per name and
// scheduler, the transport an object uses, references, attributes (tempo,
// sample rate, clock source), notifications from clock-source providers, and
// the global transport "internal" made at start-up.
#include <cstddef>
#include <cstring>

#include "core/object/internal_linkage.h"
#include "core/object/prelude.h"
#include "itmlib/itm.h"
#include "itmlib/itm_timesig.h"
#include "core/sched/sched_internal.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_obex.h"
#include "qor/qor_object.h"
#include "qor/qor_registry.h"
#include "qor/qor_symbol.h"

namespace {

// Maps each name to one transport in a table; that transport's siblings list, shared by pointer,
// leads to the others of the same name on other schedulers. Creation, source switching and release
// keep the table entry, the shared list and the attachment to the clock source in step. Through
// that attachment a source's messages reach itm_notify, which turns them into syncs, seeks and
// tempo or signature changes. The start-up step must come first: without it creation and lookup
// return null. Finding a transport takes no reference, so a caller that keeps one counts it with
// itm_reference.
t_class* s_itm_class = nullptr;
t_hashtab* s_itm_table = nullptr;   // first transport made under each name
t_itm* s_itm_global = nullptr;
// Used with the name below when no source is asked for, and by itm_new also when the one asked for
// is not found.
t_itm_clocksource* s_itm_clocksource_default = nullptr;
t_symbol* s_itm_clockname_default = nullptr;

struct Syms {
    t_symbol* internal;
    t_symbol* empty;
    t_symbol* deflt;
    t_symbol* defaultname;
    t_symbol* nobox;
    t_symbol* S;
    t_symbol* P;
    t_symbol* pluginterface;
    t_symbol* plugcontext;
    t_symbol* owner;
    t_symbol* defaultclocksourcename;
    t_symbol* updatestate;
    t_symbol* tempo;
    t_symbol* seek;
    t_symbol* timesigchanged;
};

const Syms& syms()
{
    // Values go to the fields by position. All have the same type, so the compiler would accept
    // two that are swapped.
    static const Syms s{gensym("internal"),
                        QOR_CSYM(empty),
                        QOR_CSYM(angle_default),
                        QOR_CSYM(default),
                        QOR_CSYM(nobox),
                        gensym("#S"),
                        QOR_CSYM(hash_P),
                        gensym("##pluginterface##"),
                        gensym("plugcontext"),
                        QOR_CSYM(owner),
                        gensym("##defaultclocksourcename##"),
                        gensym("updatestate"),
                        QOR_CSYM(tempo),
                        gensym("seek"),
                        QOR_CSYM(timesigchanged)};
    return s;
}

using qor::as_method;

// Creation and lookup both pass through here, so null and the global scheduler count as the same
// one when siblings are compared.
t_scheduler* resolve(void* s)
{
    return s ? static_cast<t_scheduler*>(s) : scheduler_getglobal(0);
}

// False for null too. Each attach and detach in this file tests this first, so the internal source
// is never attached to.
bool is_internal_source(t_itm_clocksource* s)
{
    return s && s == itm_clocksource_internal();
}

// Leaves the shared list and the table first, so that no lookup by name can reach the transport
// while its clocks and records are taken down.
void itm_free(t_itm* x)
{
    if (x->siblings) {
        linklist_chuckobject(x->siblings, x);
        t_linklist* sib = x->siblings;
        t_object* stored = nullptr;
        // The table is touched only when it points at x. With A and B under one name and A stored,
        // freeing A puts B in its place, while freeing B leaves the entry alone.
        if (x->name && hashtab_lookup(s_itm_table, x->name, &stored) == QOR_ERR_NONE &&
            stored == reinterpret_cast<t_object*>(x)) {
            hashtab_chuckkey(s_itm_table, x->name);
            if (linklist_getsize(sib) > 0)
                hashtab_store(s_itm_table, x->name, static_cast<t_object*>(linklist_getindex(sib, 0)));
        }
        // The other transports of the name hold this same pointer, so only the last one to leave
        // may free the list.
        if (linklist_getsize(sib) == 0)
            object_free(sib);
        x->siblings = nullptr;
    }
    if (x->clocksource && !is_internal_source(x->clocksource))
        object_detach_byptr(x, x->clocksource);
    itm_events_free(x);
    object_unregister(x);
    itm_plugsync_free(x->plugsync);
    x->plugsync = nullptr;
}

t_errorcode attr_get_double(long* ac, t_atom** av, double v)
{
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_OUT_OF_MEM;
    atom_setfloat(*av, v);
    return QOR_ERR_NONE;
}

t_errorcode itm_attr_gettempo(t_itm* x, void*, long* ac, t_atom** av)
{
    return attr_get_double(ac, av, itm_gettempo(x));
}

t_errorcode itm_attr_getsr(t_itm* x, void*, long* ac, t_atom** av)
{
    return attr_get_double(ac, av, itm_getsr(x));
}

// Only a missing argument is caught here; itm_settempo judges the value, and its error goes back
// to the caller.
t_errorcode itm_attr_settempo(t_itm* x, void*, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return QOR_ERR_GENERIC;
    return itm_settempo(x, atom_getfloat(av));
}

t_errorcode itm_attr_setsr(t_itm*, void*, long, t_atom*)
{
    return QOR_ERR_GENERIC;   // the rate comes from the source
}

t_errorcode itm_attr_getclocksource(t_itm* x, void*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_OUT_OF_MEM;
    atom_setsym(*av, x->clocksourcename ? x->clocksourcename : syms().internal);
    return QOR_ERR_NONE;
}

// An argument that is missing or not a symbol becomes the empty symbol, which
// itm_clocksource_assign takes as a request for the default source.
t_errorcode itm_attr_setclocksource(t_itm* x, void*, long ac, t_atom* av)
{
    t_symbol* name = ac > 0 && av && atom_gettype(av) == A_SYM ? atom_getsym(av) : syms().empty;
    return itm_clocksource_assign(x, name);
}

t_errorcode itm_attr_getexternalsync(t_itm* x, void*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_OUT_OF_MEM;
    atom_setlong(*av, x->clocksource && !is_internal_source(x->clocksource) ? 1 : 0);
    return QOR_ERR_NONE;
}

// A source's provider tells its transports of changes; each transport reacts
// only while its own scheduler is current.
void* itm_notify(t_itm* x, t_symbol*, t_symbol* msg, void*, void* data)
{
    if (!x || !msg || scheduler_get() != x->scheduler)
        return nullptr;
    const Syms& s = syms();
    if (msg == s.updatestate) {
        itm_sync(x);
        // For this message data is the state itself, not a pointer: zero stops, anything else
        // runs. The branches below read data as an address and so require it to be non-null.
        if (reinterpret_cast<t_ptr_int>(data) != 0) {
            itm_recomputerates(x);
            x->running = 1;
            const double t = itm_getticks(x);
            itm_seek(x, t, t, 0);
        } else {
            x->running = 0;
            // Only the one-shot clock is unset. A permanent clock still pending may fire, and
            // itm_permtick then returns at once if itm_getstate gives 0.
            clock_unset(x->tickclock);
        }
    } else if (msg == s.tempo && data) {
        t_atom a;
        atom_setfloat(&a, *static_cast<double*>(data));
        // Going through the attribute brings the value to itm_attr_settempo, so a provider's tempo
        // meets the same check as one set from elsewhere.
        object_attr_setvalueof(x, s.tempo, 1, &a);
    } else if (msg == s.seek && data) {
        // Two doubles in a row: the old tick, then the new one.
        const double* t = static_cast<double*>(data);
        itm_seek(x, t[0], t[1], 0);
    } else if (msg == s.timesigchanged && data) {
        // numerator, denominator (64-bit), origin ticks (double), origin bar (64-bit)
        const auto* p = static_cast<const unsigned char*>(data);
        t_int64 num = 0, den = 0, bar = 0;
        double origin = 0.0;
        // The fields lie at offsets 0, 8, 16 and 24 of a 32-byte record. Copying bytes makes no
        // demand on the alignment of data. The origin comes before the bar in the record but after
        // it in the call below.
        std::memcpy(&num, p, 8);
        std::memcpy(&den, p + 8, 8);
        std::memcpy(&origin, p + 16, 8);
        std::memcpy(&bar, p + 24, 8);
        itm_settimesignature_base(x, num, den, bar, origin);
    }
    return nullptr;
}

// The scheduler an object's transport runs on: its own only inside a plug-in
// context that says so, otherwise the global one.
t_scheduler* scheduler_for(t_object* o)
{
    t_scheduler* s = scheduler_fromobject(o);
    t_object* owner = s && s != scheduler_getglobal(0) ? s->s_owner : nullptr;
    if (owner) {
        t_object* iface = nullptr;
        // Each condition that fails (no scheduler, no owner, no interface object, plugcontext
        // other than 1) ends at the global scheduler.
        if (object_obex_lookup(owner, syms().pluginterface, &iface) == QOR_ERR_NONE && iface &&
            object_attr_getlong(iface, syms().plugcontext) == 1)
            return s;
    }
    return scheduler_getglobal(0);
}

}  // namespace

// Makes a transport without looking for an existing one; itm_getnamed searches first. The count
// starts at 0, so a first itm_dereference with no itm_reference before it frees the transport.
t_itm* itm_new(t_symbol* name, t_scheduler* scheduler, t_symbol* sourcename)
{
    if (!s_itm_class || !name)
        return nullptr;
    auto* x = static_cast<t_itm*>(object_alloc(s_itm_class));
    if (!x)
        return nullptr;
    x->name = name;
    x->scheduler = resolve(scheduler);
    // Stored as plain data, so that freeing the transport does not free the scheduler with it.
    object_obex_storeflags(x, syms().S, reinterpret_cast<t_object*>(x->scheduler), OBJ_FLAG_DATA);
    x->synctime = 0.0;
    x->syncticks = 0.0;
    x->currenttick = 0.0;
    x->running = 0;
    x->maxevents = 300;
    x->lastperm = nullptr;
    x->tempo = 120.0;
    x->tsnum = 4;
    x->tsden = 4;
    x->eventlistchanged = 0;
    x->seeking = 0;
    x->refcount = 0;
    // A negative value tells itm_permtick that no tick was set yet, and it starts from the current
    // one.
    x->nextperm = -1.0;
    x->originticks = 0.0;
    x->originbar = 1;
    x->originbeat = 1;
    x->resetbarcount = 0;
    x->lasttempo = 120.0;
    x->tschanged = 0;
    x->originunits = 0.0;
    x->plugsync = itm_plugsync_new(x);
    // Needs x->scheduler already set, as both clocks are made on it.
    itm_events_init(x);
    t_itm_clocksource* src = nullptr;
    if (sourcename && sourcename != syms().empty)
        src = itm_clocksource_getnamed(sourcename, 1);
    // The name is replaced together with the source, so that the clocksource attribute reports the
    // source really in use.
    if (!src) {
        src = s_itm_clocksource_default ? s_itm_clocksource_default : itm_clocksource_internal();
        sourcename = s_itm_clockname_default ? s_itm_clockname_default : syms().internal;
    }
    x->clocksource = src;
    x->clocksourcename = sourcename;
    itm_recomputerates(x);

    t_object* first = nullptr;
    // The first transport of a name enters the table and makes the list; later ones take over its
    // list pointer and leave the table as it is.
    if (hashtab_lookup(s_itm_table, name, &first) != QOR_ERR_NONE || !first) {
        hashtab_store(s_itm_table, name, reinterpret_cast<t_object*>(x));
        x->siblings = linklist_new();
        if (x->siblings)
            linklist_flags(x->siblings, OBJ_FLAG_REF);
    } else {
        x->siblings = reinterpret_cast<t_itm*>(first)->siblings;
    }
    if (x->siblings)
        linklist_append(x->siblings, x);
    // Registered under a unique symbol because several transports may share a name.
    object_register(syms().nobox, symbol_unique(), x);
    if (src && !is_internal_source(src))
        object_attach_byptr(x, src);
    return x;
}

// Moves a transport to another source: the position is read under the old source, the attachment
// changes hands, then tempo, position and rates are brought into line with the new one.
t_errorcode itm_clocksource_assign(t_itm* x, t_symbol* name)
{
    if (!x)
        return QOR_ERR_GENERIC;
    const Syms& s = syms();
    t_itm_clocksource* src = nullptr;
    if (!name || name == s.empty || name == s.defaultname) {
        src = s_itm_clocksource_default ? s_itm_clocksource_default : itm_clocksource_internal();
        name = s_itm_clockname_default ? s_itm_clockname_default : s.internal;
    } else {
        src = itm_clocksource_getnamed(name, 1);
    }
    // A name with no source behind it ends here without an error and the transport keeps its
    // source, unlike in itm_new, which falls back to the default.
    if (!src || src == x->clocksource)
        return QOR_ERR_NONE;
    // Must be read before the switch, since the seek below needs both positions. If the old source
    // stood at tick 960 and the new one is at 0, that is a seek from 960 to 0.
    const double oldticks = itm_getticks(x);
    if (x->clocksource && !is_internal_source(x->clocksource))
        object_detach_byptr(x, x->clocksource);
    if (!is_internal_source(src))
        object_attach_byptr(x, src);
    x->clocksource = src;
    x->clocksourcename = name;
    t_atom a;
    // x->clocksource is already the new source, so the tempo read and set again is the one that
    // holds under it.
    atom_setfloat(&a, itm_gettempo(x));
    object_attr_setvalueof(x, s.tempo, 1, &a);
    itm_seek(x, oldticks, itm_getticks(x), 0);
    itm_recomputerates(x);
    return QOR_ERR_NONE;
}

extern "C" {

QOR_INTERNAL void itm_initclass(void)
{
    static bool done = false;
    if (done)
        return;
    // Set before the work, so a call made during the steps below returns at once.
    done = true;
    syms();
    itmclock_initclass();
    time_initclass();
    s_itm_class = class_new("itm", (method) nullptr, as_method(itm_free), (long)sizeof(t_itm), (method) nullptr, 0, 0);
    class_addmethod(s_itm_class, as_method(itm_notify), "notify", A_CANT, 0);
    t_symbol* f64 = QOR_CSYM(float64);
    class_addattr(s_itm_class, attribute_new("sr", f64, 0, as_method(itm_attr_getsr), as_method(itm_attr_setsr)));
    class_addattr(s_itm_class, attribute_new("tempo", f64, 0, as_method(itm_attr_gettempo), as_method(itm_attr_settempo)));
    class_addattr(s_itm_class, attribute_new("clocksource", QOR_CSYM(symbol), 0, as_method(itm_attr_getclocksource),
                                             as_method(itm_attr_setclocksource)));
    class_addattr(s_itm_class, attr_offset_new("resetbarcount", QOR_CSYM(char), 0, nullptr, nullptr,
                                               (long)offsetof(t_itm, resetbarcount)));
    class_addattr(s_itm_class,
                  attribute_new("externalsync", QOR_CSYM(char), 514, as_method(itm_attr_getexternalsync), nullptr));
    class_register(syms().nobox, s_itm_class);
    s_itm_table = hashtab_new(0);
    // The table does not own the transports; itm_free itself removes or replaces their entries.
    hashtab_flags(s_itm_table, OBJ_FLAG_REF);
    // Comes before the first transport, whose rates depend on it: at tempo 120, 480 * 120 / 60000
    // gives 0.96 ticks per ms.
    itm_setresolution(480.0);
    s_itm_clocksource_default = itm_clocksource_internal();
    s_itm_clockname_default = syms().internal;
    s_itm_global = itm_new(syms().internal, nullptr, nullptr);
    if (s_itm_global) {
        // With a count of two, one itm_dereference without a matching reference leaves 1 and the
        // global transport lives on; a second would free it.
        itm_reference(s_itm_global);
        itm_reference(s_itm_global);
        gensym("##plugsync_host##")->s_thing = reinterpret_cast<t_object*>(s_itm_global->plugsync);
    }
}

// The source name counts only when a transport is made; one that is found keeps the source it has.
// With create 0 the answer is null when nothing matches.
QOR_API t_itm* itm_getnamed(t_symbol* name, void* scheduler, t_symbol* sourcename, long create)
{
    if (!s_itm_table)
        return nullptr;
    t_scheduler* sched = resolve(scheduler);
    if (!name || name == syms().empty || name == syms().deflt)
        name = syms().internal;
    t_object* found = nullptr;
    t_itm* x = nullptr;
    if (hashtab_lookup(s_itm_table, name, &found) == QOR_ERR_NONE && found) {
        x = reinterpret_cast<t_itm*>(found);
        // The stored transport may run on another scheduler. If "a" exists on the first scheduler
        // and is asked for on a second, no sibling matches, x becomes null, and create adds a new
        // "a" to the same list.
        if (x->scheduler != sched) {
            t_itm* match = nullptr;
            const t_atom_long n = x->siblings ? linklist_getsize(x->siblings) : 0;
            for (t_atom_long i = 0; i < n && !match; i++) {
                auto* s = static_cast<t_itm*>(linklist_getindex(x->siblings, i));
                if (s && s->scheduler == sched)
                    match = s;
            }
            x = match;
        }
    }
    if (!x && create)
        x = itm_new(name, sched, sourcename);
    return x;
}

// Creates the transport when there is none. The patcher's default source, if it has one, is passed
// along as the source for a new transport.
QOR_API t_itm* itm_getfromarg(t_object* o, t_symbol* name)
{
    t_scheduler* sched = o ? scheduler_for(o) : scheduler_getglobal(0);
    t_symbol* defsource = nullptr;
    t_object* patcher = nullptr;
    if (o && object_obex_lookup(o, syms().P, &patcher) == QOR_ERR_NONE && patcher) {
        t_symbol* stored = nullptr;
        if (object_obex_lookupsym(patcher, syms().defaultclocksourcename, &stored) == QOR_ERR_NONE && stored &&
            stored != syms().empty)
            defsource = stored;
    }
    t_itm* x = itm_getnamed(name, sched, defsource, 1);
    // An object that names no transport gets "internal" from the first call. With a default source
    // "foo" in its patcher it is moved to the transport named "foo", driven by that source; an
    // object that gave another name keeps it.
    if (defsource && x && x->name == syms().internal)
        x = itm_getnamed(defsource, sched, defsource, 1);
    return x;
}

QOR_API t_itm* itm_getglobal(void)
{
    return s_itm_global;
}

QOR_API void itm_reference(t_itm* x)
{
    if (x)
        x->refcount++;
}

// Answers the count that is left: 2 becomes 1, while 1 or 0 frees the transport and answers the
// result of object_free.
QOR_API t_atom_long itm_dereference(t_itm* x)
{
    if (!x)
        return 0;
    if (x->refcount <= 1) {
        x->refcount = 0;
        return (t_atom_long)object_free(x);
    }
    return --x->refcount;
}

QOR_API t_symbol* itm_getname(t_itm* x)
{
    return x ? x->name : nullptr;
}

}  // extern "C"
