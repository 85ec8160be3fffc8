// "cycle~": a cosine oscillator. Its frequency in Hz comes from its signal
// inlet when a cord arrives there, else from its argument or the last number
// received. The phase runs in double, the output is float.
#include <atomic>
#include <cmath>

#include "dspchain.h"
#include "qor/qor.h"

namespace qoraudio {
namespace {

struct t_cycle {
    t_pxobject ob;
    double freq;    // written by messages, read by the perform routine
    double phase;   // in cycles, 0 to 1
    double sr;
};

t_class* s_cycle_class = nullptr;

template <typename F>
method as_method(F* f)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

t_int* cycle_perform(t_int* w)
{
    auto* x = reinterpret_cast<t_cycle*>(w[1]);
    const auto* in = reinterpret_cast<const t_sample*>(w[2]);
    auto* out = reinterpret_cast<t_sample*>(w[3]);
    const t_int n = w[4];
    const bool connected = w[5] != 0;
    const double fixed = std::atomic_ref<double>(x->freq).load(std::memory_order_relaxed);
    const double inv_sr = x->sr > 0 ? 1.0 / x->sr : 0.0;
    double phase = x->phase;
    for (t_int i = 0; i < n; ++i) {
        out[i] = static_cast<t_sample>(std::cos(2.0 * M_PI * phase));
        phase += (connected ? static_cast<double>(in[i]) : fixed) * inv_sr;
        phase -= std::floor(phase);
    }
    x->phase = phase;
    return w + 6;
}

void cycle_dsp(t_cycle* x, t_signal** sp, short* count)
{
    x->sr = sp[0]->s_sr;
    x->phase = 0;
    dsp_add(cycle_perform, 5, x, sp[0]->s_vec, sp[1]->s_vec, static_cast<t_int>(sp[0]->s_n),
            static_cast<t_int>(count[0]));
}

void cycle_float(t_cycle* x, double f)
{
    std::atomic_ref<double>(x->freq).store(f, std::memory_order_relaxed);
}

void cycle_int(t_cycle* x, t_atom_long n)
{
    cycle_float(x, static_cast<double>(n));
}

void* cycle_new(double freq)
{
    auto* x = static_cast<t_cycle*>(object_alloc(s_cycle_class));
    if (!x)
        return nullptr;
    z_dsp_setup(&x->ob, 1);
    outlet_new(x, "signal");
    x->freq = freq;
    x->sr = sys_getsr();
    return x;
}

void cycle_free(t_cycle* x)
{
    z_dsp_free(&x->ob);
}

}  // namespace

void cycle_initclass(void)
{
    t_class* c = class_new("cycle~", as_method(cycle_new), as_method(cycle_free), sizeof(t_cycle), nullptr,
                           A_DEFFLOAT, 0);
    if (!c)
        return;
    mark_signal_class(c);
    class_addmethod(c, as_method(cycle_dsp), "dsp", A_CANT, 0);
    class_addmethod(c, as_method(cycle_float), "float", A_FLOAT, 0);
    class_addmethod(c, as_method(cycle_int), "int", A_LONG, 0);
    class_register(gensym("box"), c);
    s_cycle_class = c;
}

}  // namespace qoraudio
