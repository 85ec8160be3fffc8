// A clock source whose position, state, tempo and sample rate the test sets,
// for transports whose readings a test wants to choose directly. The time
// signature is read from the transport's own fields, as the internal source does.
#pragma once

#include "itmlib/itm.h"
#include "qor/qor.h"

namespace itmtest {

struct Fake {
    double ticks = 0;
    double tempo = 120;
    double sr = 0;
    t_int64 state = 0;
};

inline Fake& fake()
{
    static Fake f;
    return f;
}

inline t_symbol* fakeName()
{
    return gensym("itmtest_fake");
}

inline t_itm_clocksource* fakeSource()
{
    static t_itm_clocksource* s = [] {
        t_itm_clocksource* c = itm_clocksource_getnamed(fakeName(), 1);
        c->getticks = [](t_itm_clocksource*, t_itm*, double* t) { *t = fake().ticks; };
        c->getstate = [](t_itm_clocksource*, t_itm*) -> t_int64 { return fake().state; };
        c->gettempo = [](t_itm_clocksource*, t_itm*, double* t) { *t = fake().tempo; };
        c->gettimesignature = [](t_itm_clocksource*, t_itm* x, t_int64* n, t_int64* d) {
            *n = x ? x->tsnum : 4;
            *d = x ? x->tsden : 4;
        };
        c->getsr = [](t_itm_clocksource*, t_itm*, double* sr) { *sr = fake().sr; };
        return c;
    }();
    return s;
}

// A new transport on the fake source, with the fake reset to a new one's readings.
inline t_itm* newOnFake(const char* name)
{
    fake() = Fake{};
    fakeSource();
    return itm_new(gensym(name), nullptr, fakeName());
}

}  // namespace itmtest
