// The built-in clock source "internal": it counts ticks from the logical time
// of the calling context's scheduler, and the transport operations that move
// it (sync, pause, resume, seek, tempo).
#include <cmath>

#include "itmlib/itm_internal.h"
#include "itmlib/itm_timesig.h"
#include "qor/qor.h"

namespace {

double now_ms()
{
    double t = 0.0;
    clock_getftime(&t);
    return t;
}

void internal_getticks(t_itm_clocksource*, t_itm* x, double* ticks)
{
    if (!ticks)
        return;
    if (!x) {
        *ticks = 0.0;
        return;
    }
    if (x->running)
        *ticks = x->currenttick != 0.0 ? x->currenttick : (now_ms() - x->synctime) * x->ticksperms + x->syncticks;
    else
        *ticks = x->syncticks;
}

t_int64 internal_getstate(t_itm_clocksource*, t_itm* x)
{
    return x ? x->running : 0;
}

void internal_gettempo(t_itm_clocksource*, t_itm* x, double* tempo)
{
    if (tempo)
        *tempo = x ? x->tempo : 120.0;
}

void internal_gettimesignature(t_itm_clocksource*, t_itm* x, t_int64* num, t_int64* den)
{
    if (num)
        *num = x ? x->tsnum : 4;
    if (den)
        *den = x ? x->tsden : 4;
}

// Asks the audio engine bound to "dsp"; writes nothing when none is bound.
void internal_getsr(t_itm_clocksource*, t_itm*, double* sr)
{
    t_symbol* dsp = gensym("dsp");
    if (sr && dsp->s_thing)
        object_method(dsp->s_thing, gensym("getsr"), sr);
}

void recompute_rates(t_itm* x)
{
    double tempo = itm_gettempo(x);
    double res = itm_getresolution();
    x->ticksperms = res * tempo / 60000.0;
    x->mspertick = 60000.0 / (tempo * res);
}

bool is_internal(t_itm* x)
{
    return x && x->clocksource && x->clocksource->gettempo == internal_gettempo;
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
    c->getticks = internal_getticks;
    c->getstate = internal_getstate;
    c->gettempo = internal_gettempo;
    c->gettimesignature = internal_gettimesignature;
    c->getsr = internal_getsr;
    s = c;
    return s;
}

void itm_useinternal(t_itm* x)
{
    if (!x)
        return;
    x->clocksource = itm_clocksource_internal();
    x->internalsource = 1;
    recompute_rates(x);
}

t_int64 itm_getstate(t_itm* x)
{
    if (x && x->clocksource && x->clocksource->getstate)
        return x->clocksource->getstate(x->clocksource, x);
    return 0;
}

void itm_gettimesignature(t_itm* x, t_int64* num, t_int64* den)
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

double itm_gettime(t_itm*)
{
    return now_ms();
}

void itm_sync(t_itm* x)
{
    if (!x)
        return;
    x->syncticks = itm_getticks(x);
    x->synctime = now_ms();
}

void itm_pause(t_itm* x)
{
    if (!is_internal(x))
        return;
    itm_sync(x);
    x->running = 0;
}

void itm_resume(t_itm* x)
{
    if (!is_internal(x))
        return;
    itm_sync(x);
    x->running = 1;
    double t = itm_getticks(x);
    itm_seek(x, t, t, 0);
}

void itm_seek(t_itm* x, double oldticks, double newticks, long)
{
    if (!x)
        return;
    x->synctime = now_ms();
    x->syncticks = newticks;
    if (x->currenttick != 0.0)
        x->currenttick = newticks;
    if (x->tschanged) {
        itm_settimesigorigin(x, oldticks, newticks);
        x->tschanged = 0;
    }
}

t_errorcode itm_settempo(t_itm* x, double v)
{
    if (!x)
        return QOR_ERR_GENERIC;
    if (!(v > 0.0) || !std::isfinite(v)) {
        qor_error("cannot set master clock tempo negative or zero");
        return QOR_ERR_GENERIC;
    }
    if (v == x->lasttempo)
        return QOR_ERR_NONE;
    double ticks = itm_getticks(x);   // still at the old rate
    if (is_internal(x))
        x->tempo = v;
    x->syncticks = ticks;
    x->synctime = now_ms();
    recompute_rates(x);
    x->lasttempo = v;
    return QOR_ERR_NONE;
}
