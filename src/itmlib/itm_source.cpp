// Transport clock sources by name, the host-sync record, and conversions
// between ticks, ms and samples at a transport's tempo and sample rate.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/object/prelude.h"
#include "itmlib/itm.h"
#include "itmlib/itm_timesig.h"
#include "qor/qor_class.h"
#include "qor/qor_itmsource.h"
#include "qor/qor_object.h"
#include "qor/qor_registry.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

// Keeps the table of clock sources by name, converts between ticks, ms and samples, and fills the
// host-sync record from a transport. The asserts pin the layout of that record and of the clock
// source, since both are shared as raw structures. A source is created on first request with
// placeholder functions, which a provider then overwrites in place, so holders of the pointer see
// the new functions. The conversions take tempo and sample rate through the transport's accessors,
// so they follow whichever source it uses.
static_assert(sizeof(t_itm_plugsync) == 128, "host-sync record is 128 bytes");
static_assert(offsetof(t_itm_plugsync, quarters) == 24);
static_assert(offsetof(t_itm_plugsync, tsnum) == 32);
static_assert(offsetof(t_itm_plugsync, tsden) == 40);
static_assert(offsetof(t_itm_plugsync, beatlength) == 48);
static_assert(offsetof(t_itm_plugsync, beat) == 56);
static_assert(offsetof(t_itm_plugsync, bar) == 64);
static_assert(offsetof(t_itm_plugsync, units) == 72);
static_assert(offsetof(t_itm_plugsync, sampsperquarter) == 80);
static_assert(offsetof(t_itm_plugsync, state) == 88);
static_assert(offsetof(t_itm_plugsync, flags) == 96);
static_assert(offsetof(t_itm_plugsync, syncproc) == 104);
static_assert(offsetof(t_itm_plugsync, transport) == 112);
static_assert(offsetof(t_itm_plugsync, tempo) == 120);

// The fields follow the object header in 8-byte steps, so these hold only where pointers are 8
// bytes wide; a field added in the middle breaks them.
static_assert(offsetof(t_itm_clocksource, getticks) == sizeof(t_object));
static_assert(offsetof(t_itm_clocksource, getstate) == sizeof(t_object) + 8);
static_assert(offsetof(t_itm_clocksource, name) == sizeof(t_object) + 16);
static_assert(offsetof(t_itm_clocksource, reserved) == sizeof(t_object) + 24);
static_assert(offsetof(t_itm_clocksource, gettempo) == sizeof(t_object) + 32);
static_assert(offsetof(t_itm_clocksource, gettimesignature) == sizeof(t_object) + 40);
static_assert(offsetof(t_itm_clocksource, getsr) == sizeof(t_object) + 48);
static_assert(sizeof(t_itm_clocksource) == sizeof(t_object) + 56);

namespace {

t_class* s_clocksource_class = nullptr;
t_hashtab* s_itm_clocktable = nullptr;

// Made on first use; a source made by name answers with these until its
// provider fills in its own functions.
void itm_zero_getticks(t_itm_clocksource*, t_itm*, double* ticks)
{
    if (ticks)
        *ticks = 0.0;
}

t_int64 itm_zero_getstate(t_itm_clocksource*, t_itm*)
{
    return 0;
}

void itm_zero_gettempo(t_itm_clocksource*, t_itm*, double* tempo)
{
    if (tempo)
        *tempo = 127.0;
}

void itm_zero_gettimesig(t_itm_clocksource*, t_itm*, t_int64* num, t_int64* den)
{
    if (num)
        *num = 4;
    if (den)
        *den = 4;
}

bool clocksource_setup()
{
    static bool done = false;
    if (done)
        return true;
    s_clocksource_class = class_new("itm_clocksource", (method) nullptr, (method) nullptr,
                                    (long)sizeof(t_itm_clocksource), (method) nullptr, 0, 0);
    if (!s_clocksource_class)
        return false;
    class_register(QOR_CSYM(nobox), s_clocksource_class);
    s_itm_clocktable = hashtab_new(0);
    // Setup counts as done only when the table exists, so a failed attempt is repeated by the next
    // caller.
    done = s_itm_clocktable != nullptr;
    return done;
}

// Whole samples at the truncated sample rate; out-of-range results clamp
// instead of overflowing the integer.
t_int64 clamp_to_int64(double v)
{
    // NaN fails both range tests below, and converting it to an integer is undefined in C++, as it
    // is for values out of range.
    if (std::isnan(v))
        return 0;
    if (v >= 9.2233720368547748e18)
        return INT64_MAX;
    if (v <= -9.2233720368547758e18)
        return INT64_MIN;
    return (t_int64)v;
}

}  // namespace

t_itm_clocksource* itm_clocksource_getnamed(t_symbol* name, long create)
{
    if (!name || !clocksource_setup())
        return nullptr;
    t_object* found = nullptr;
    // One source exists per name: later requests get the same pointer, whether or not they ask for
    // creation.
    if (hashtab_lookup(s_itm_clocktable, name, &found) == QOR_ERR_NONE && found)
        return reinterpret_cast<t_itm_clocksource*>(found);
    if (!create)
        return nullptr;
    auto* s = static_cast<t_itm_clocksource*>(object_alloc(s_clocksource_class));
    if (!s)
        return nullptr;
    s->getticks = itm_zero_getticks;
    s->getstate = itm_zero_getstate;
    s->name = name;
    s->reserved = nullptr;
    s->gettempo = itm_zero_gettempo;
    s->gettimesignature = itm_zero_gettimesig;
    // With no sample rate function, itm_getsr gives its default of 44100.
    s->getsr = nullptr;
    object_register(QOR_CSYM(nobox), symbol_unique(), s);
    hashtab_store(s_itm_clocktable, name, reinterpret_cast<t_object*>(s));
    return s;
}

void itm_getclocksources(long* count, t_symbol*** names)
{
    // Outputs are cleared first, so an early return leaves a count of 0 and a null array rather
    // than stale values.
    if (count)
        *count = 0;
    if (names)
        *names = nullptr;
    if (!count || !names || !clocksource_setup())
        return;
    hashtab_getkeys(s_itm_clocktable, count, names);
}

double itm_tickstoms(t_itm* x, double ticks)
{
    // At tempo 120 a quarter lasts 500 ms, so 240 ticks give 0.5 * 500 = 250 ms.
    return ticks / 480.0 * (60000.0 / itm_gettempo(x));
}

double itm_mstoticks(t_itm* x, double ms)
{
    return itm_gettempo(x) / 60000.0 * ms * 480.0;
}

double itm_mstosamps(t_itm* x, double ms)
{
    // 500 ms at 44100 gives 22050 samples.
    return itm_getsr(x) * ms * 0.001;
}

double itm_sampstoms(t_itm* x, double samps)
{
    return samps / (itm_getsr(x) * 0.001);
}

t_int64 itm_tickstosamps(t_itm* x, double ticks)
{
    if (ticks == 0.0)
        return 0;
    // A fractional rate loses its fraction before the multiplication: 44100.5 counts as 44100.
    double sr = std::trunc(itm_getsr(x));
    double ticksperms = itm_gettempo(x) * itm_getresolution() / 60000.0;
    // At tempo 120 and resolution 480, 960 ticks at 0.96 ticks per ms last 1000 ms, which is 44100
    // samples at that rate.
    return clamp_to_int64(std::trunc(sr * (ticks / ticksperms) / 1000.0));
}

t_itm_plugsync* itm_plugsync_new(t_itm* x)
{
    auto* p = reinterpret_cast<t_itm_plugsync*>(getbytes((t_ptr_int)sizeof(t_itm_plugsync)));
    if (!p)
        return nullptr;
    *p = t_itm_plugsync{};
    p->tsnum = 4;
    p->tsden = 4;
    p->beatlength = 1.0f;
    p->syncproc = itm_syncproc;
    // The pointer is borrowed: no reference is taken here, so the transport has to outlive the
    // record.
    p->transport = x;
    return p;
}

void itm_plugsync_free(t_itm_plugsync* p)
{
    if (p)
        freebytes(p, (t_ptr_int)sizeof(t_itm_plugsync));
}

void itm_syncproc(t_itm_plugsync* p)
{
    if (!p)
        return;
    t_itm* x = p->transport;
    // Flags are cleared before the refresh and set again once the position fields are written.
    p->flags = 0;
    p->zero8 = 0;
    p->zero16 = 0;
    p->state = itm_getstate(x);
    t_int64 num = x ? x->tsnum : 4;
    t_int64 den = x ? x->tsden : 4;
    if (den <= 0)
        den = 1;   // a zero denominator is stored as 1; never divide by it
    p->tsnum = num;
    p->tsden = den;
    // Length of one beat in quarter notes: 0.5 for a denominator of 8, 2 for a denominator of 2.
    p->beatlength = (float)(4.0 / (double)den);
    double ticks = itm_getticks(x);
    t_atom_long bars = 0, beats = 0;
    double units = 0.0;
    itm_tickstobarbeatunits_relative(x, ticks, &bars, &beats, &units);
    p->beat = beats;
    p->bar = bars;
    double res = itm_getresolution();
    p->units = units / res;
    // Ticks become quarter notes: tick 960 at resolution 480 is 2.0. The units above are scaled by
    // the same divisor.
    p->quarters = ticks / res;
    p->flags |= 30;
    double tempo = itm_gettempo(x);
    // Gives 22050 at tempo 120. itm_gettempo returns a positive value, so the division holds.
    p->sampsperquarter = 2646000.0 / tempo;
    p->tempo = tempo;
}
