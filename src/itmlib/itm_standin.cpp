// Transport fields read by time signatures and unit conversions, until the
// full transport exists. See itm_standin.h.
#include "itmlib/itm_standin.h"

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
}

double itm_getticks(t_itm* x)
{
    return x ? x->ticks : 0.0;
}

double itm_gettempo(t_itm* x)
{
    double t = x ? x->tempo : 0.0;
    return t > 0.0 ? t : 120.0;
}

double itm_getsr(t_itm* x)
{
    double sr = x ? x->sr : 0.0;
    return sr > 0.0 ? sr : 44100.0;
}

double itm_getresolution(void)
{
    return 480.0;
}
