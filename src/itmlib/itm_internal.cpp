// The built-in clock source "internal", reading a transport through its
// source, and the operations that move a transport: sync, pause, resume,
// seek and tempo. The internal source counts ticks from the logical time of
// the calling context's scheduler. Called on the transport's scheduler thread.
#include <cmath>

#include "core/object/prelude.h"
#include "itmlib/itm.h"
#include "itmlib/itm_timesig.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"

namespace {

// Works out a transport's position on demand from a sync point (a tick and the logical time at
// which it held) and a rate in ticks per ms, so nothing counts in the background. Changes of tempo
// or running state first move the sync point to the present under the old rate or state, then let
// the new one apply; a seek sets the sync point outright. Readers go through the transport's clock
// source and fall back to defaults when it gives no usable value.
double s_itm_resolution = 480.0;

double now_ms()
{
    double t = 0.0;
    clock_getftime(&t);
    return t;
}

void itm_internal_getticks(t_itm_clocksource*, t_itm* x, double* ticks)
{
    if (!ticks)
        return;
    if (!x) {
        *ticks = 0.0;
        return;
    }
    // With a sync point of tick 480 at 1000 ms and 0.96 ticks per ms, a reading at 1500 ms gives
    // 500 * 0.96 + 480 = 960. A stopped transport stays at its sync tick.
    if (x->running)
        *ticks = x->currenttick != 0.0 ? x->currenttick : (now_ms() - x->synctime) * x->ticksperms + x->syncticks;
    else
        *ticks = x->syncticks;
}

t_int64 itm_internal_getstate(t_itm_clocksource*, t_itm* x)
{
    return x ? x->running : 0;
}

void itm_internal_gettempo(t_itm_clocksource*, t_itm* x, double* tempo)
{
    if (tempo)
        *tempo = x ? x->tempo : 120.0;
}

void itm_internal_gettimesignature(t_itm_clocksource*, t_itm* x, t_int64* num, t_int64* den)
{
    if (num)
        *num = x ? x->tsnum : 4;
    if (den)
        *den = x ? x->tsden : 4;
}

// Asks the audio engine bound to "dsp"; writes nothing when none is bound.
void itm_internal_getsr(t_itm_clocksource*, t_itm*, double* sr)
{
    t_symbol* dsp = QOR_CSYM(dsp);
    if (sr && dsp->s_thing)
        object_method(dsp->s_thing, gensym("getsr"), sr);
}

}  // namespace

t_itm_clocksource* itm_clocksource_internal(void)
{
    static t_itm_clocksource* s = nullptr;
    if (s)
        return s;
    t_itm_clocksource* c = itm_clocksource_getnamed(gensym("internal"), 1);
    if (!c)
        return nullptr;
    c->getticks = itm_internal_getticks;
    c->getstate = itm_internal_getstate;
    c->gettempo = itm_internal_gettempo;
    c->gettimesignature = itm_internal_gettimesignature;
    c->getsr = itm_internal_getsr;
    // Cached only once the functions are in place, so a failed creation is tried again on the next
    // call.
    s = c;
    return s;
}

long itm_isinternal(t_itm* x)
{
    // Identity is judged by the tempo function, not by the source's name.
    return x && x->clocksource && x->clocksource->gettempo == itm_internal_gettempo ? 1 : 0;
}

double itm_now(t_itm*)
{
    return now_ms();
}

void itm_recomputerates(t_itm* x)
{
    if (!x)
        return;
    const double tempo = itm_gettempo(x);
    const double res = itm_getresolution();
    // Tempo 120 at resolution 480 gives 0.96 ticks per ms. itm_gettempo returns a positive value,
    // so the division below cannot be by zero.
    x->ticksperms = res * tempo / 60000.0;
    x->mspertick = 60000.0 / (tempo * res);
}

double itm_gettempo(t_itm* x)
{
    double t = 0.0;
    if (x && x->clocksource && x->clocksource->gettempo)
        x->clocksource->gettempo(x->clocksource, x, &t);
    else if (!x)
        t = 120.0;
    return t > 0.0 && std::isfinite(t) ? t : 120.0;
}

double itm_getsr(t_itm* x)
{
    double sr = 0.0;
    if (x && x->clocksource && x->clocksource->getsr)
        x->clocksource->getsr(x->clocksource, x, &sr);
    return sr > 0.0 && std::isfinite(sr) ? sr : 44100.0;
}

t_errorcode itm_settempo(t_itm* x, double v)
{
    if (!x)
        return QOR_ERR_GENERIC;
    // Written as a negated comparison so that NaN is refused too.
    if (!(v > 0.0) || !std::isfinite(v)) {
        qor_error("cannot set master clock tempo negative or zero");
        return QOR_ERR_GENERIC;
    }
    if (v == x->lasttempo)
        return QOR_ERR_NONE;
    if (itm_isinternal(x))
        x->tempo = v;
    // From tick 0 at 0 ms, changing 120 to 60 at 1000 ms syncs at tick 960; new rates applied
    // first would give 480 and make the position jump back.
    x->syncticks = itm_getticks(x);   // still at the old rate
    x->synctime = now_ms();
    itm_recomputerates(x);
    if (itm_getstate(x))
        itm_repoke(x);
    x->lasttempo = v;
    return QOR_ERR_NONE;
}

extern "C" {

QOR_API double itm_getresolution(void)
{
    return s_itm_resolution;
}

QOR_API void itm_setresolution(double res)
{
    if (res > 0.0 && res < 1e300)   // a non-positive resolution would divide by zero
        s_itm_resolution = res;
}

QOR_API double itm_getticks(t_itm* x)
{
    if (!x)
        return 0.0;
    // Inside an event callback the position is the event's own tick, whichever source is in use.
    if (x->currenttick != 0.0)
        return x->currenttick;
    double t = 0.0;
    if (x->clocksource && x->clocksource->getticks)
        x->clocksource->getticks(x->clocksource, x, &t);
    return t;
}

QOR_API t_int64 itm_getstate(t_itm* x)
{
    if (x && x->clocksource && x->clocksource->getstate)
        return x->clocksource->getstate(x->clocksource, x);
    return 0;
}

QOR_API void itm_gettimesignature(t_itm* x, t_int64* num, t_int64* den)
{
    if (x && x->clocksource && x->clocksource->gettimesignature) {
        x->clocksource->gettimesignature(x->clocksource, x, num, den);
        return;
    }
    if (num)
        *num = x ? x->tsnum : 4;
    if (den)
        *den = x ? x->tsden : 4;
}

QOR_API double itm_gettime(t_itm*)
{
    return now_ms();
}

QOR_API void itm_sync(t_itm* x)
{
    if (!x)
        return;
    // The position must be read before synctime moves, or the elapsed time would be lost.
    x->syncticks = itm_getticks(x);
    x->synctime = now_ms();
}

QOR_API void itm_pause(t_itm* x)
{
    if (!itm_isinternal(x))
        return;
    // Synced while still marked as running; once stopped, the position is just the old sync tick.
    itm_sync(x);
    x->running = 0;
    clock_unset(x->tickclock);
}

QOR_API void itm_resume(t_itm* x)
{
    if (!itm_isinternal(x))
        return;
    // For a stopped transport this keeps the tick and moves synctime to now, so the time spent
    // paused is not counted.
    itm_sync(x);
    x->running = 1;
    const double t = itm_getticks(x);
    itm_seek(x, t, t, 0);
}

QOR_API void itm_seek(t_itm* x, double oldticks, double newticks, long)
{
    if (!x)
        return;
    x->synctime = now_ms();
    x->syncticks = newticks;
    // Keeps itm_getticks in step with the jump when the seek comes from inside an event callback.
    if (x->currenttick != 0.0)
        x->currenttick = newticks;
    if (x->tschanged) {
        itm_settimesigorigin(x, oldticks, newticks);
        if (oldticks > newticks)
            itm_updatepermtimesignature(x);
        x->tschanged = 0;
    }
    itm_seekshift(x, oldticks, newticks);
    if (itm_getstate(x)) {
        itm_repoke(x);
        // Read again because the state may differ after the repoke.
        if (itm_getstate(x))
            x->seeking = 1;
    }
}

}  // extern "C"
