// Transport fields read by time signatures and unit conversions, until the
// full transport exists. See itm_standin.h.
#include "itmlib/itm_standin.h"
#include "qor/qor_itmsource.h"

// Gives a transport record its starting values and answers for its position, tempo and sample
// rate. Each accessor starts from the plain field, but a clock source with the matching function
// takes over, and unusable tempos or rates become defaults.
void itm_standin_init(t_itm* x)
{
    if (!x)
        return;
    x->ticks = 0.0;
    x->tempo = 120.0;
    x->sr = 0.0;
    x->internalsource = 1;
    x->tsnum = 4;
    x->tsden = 4;
    x->originticks = 0.0;
    x->originbar = 1;
    x->originbeat = 1;
    x->resetbarcount = 0;
    x->tschanged = 0;
    x->originunits = 0.0;
    x->clocksource = nullptr;
    x->running = 0;
    x->synctime = 0.0;
    x->syncticks = 0.0;
    x->currenttick = 0.0;
    x->ticksperms = 480.0 * 120.0 / 60000.0;
    x->mspertick = 60000.0 / (120.0 * 480.0);
    // Matches the starting tempo, so itm_settempo with 120 on a new transport returns early.
    x->lasttempo = 120.0;
    x->name = nullptr;
    x->scheduler = nullptr;
    x->siblings = nullptr;
    x->refcount = 0;
    x->clocksourcename = nullptr;
    x->plugsync = nullptr;
}

double itm_getticks(t_itm* x)
{
    if (!x)
        return 0.0;
    if (x->currenttick != 0.0)
        return x->currenttick;
    if (x->clocksource && x->clocksource->getticks) {
        double t = 0.0;
        x->clocksource->getticks(x->clocksource, x, &t);
        return t;
    }
    return x->ticks;
}

double itm_gettempo(t_itm* x)
{
    double t = x ? x->tempo : 0.0;
    if (x && x->clocksource && x->clocksource->gettempo) {
        // Cleared so that a source which writes nothing yields 120, not the plain field.
        t = 0.0;
        x->clocksource->gettempo(x->clocksource, x, &t);
    }
    return t > 0.0 ? t : 120.0;
}

double itm_getsr(t_itm* x)
{
    double sr = x ? x->sr : 0.0;
    if (x && x->clocksource && x->clocksource->getsr) {
        // Likewise, a silent source leads to 44100 even when the plain field holds another rate.
        sr = 0.0;
        x->clocksource->getsr(x->clocksource, x, &sr);
    }
    return sr > 0.0 ? sr : 44100.0;
}

static double s_itm_resolution = 480.0;

double itm_getresolution(void)
{
    return s_itm_resolution;
}

void itm_setresolution(double res)
{
    if (res > 0.0 && res < 1e300)   // a non-positive resolution would divide by zero
        s_itm_resolution = res;
}
