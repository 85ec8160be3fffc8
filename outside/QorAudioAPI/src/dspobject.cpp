// The engine's classes: the object bound to "dsp" (class "dsp", "nobox"),
// which starts, stops and reports signal processing and answers "getsr", and
// the marking of signal classes. Start-up (z_sysinit) registers the classes
// once and binds "dsp"; class_dspinit does the same when a signal class is
// made before start-up (tests, tools). Main thread.
#include <mutex>

#include "dspchain.h"
#include "qor/qor.h"

namespace qoraudio {
namespace {

struct t_dspobject {
    t_object ob;
};

template <typename F>
method as_method(F* f)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

void dspobject_start(t_dspobject*)
{
    dsp_start();
}

void dspobject_stop(t_dspobject*)
{
    dsp_stop();
}

void dspobject_status(t_dspobject*)
{
    const EngineState& e = engine();
    post("dsp: %s, driver %s, sample rate %.0f, vector size %ld", e.running.load() ? "on" : "off", e.driver.load(),
         e.sr.load(), e.vs.load());
}

void dspobject_getsr(t_dspobject*, double* sr)
{
    if (sr)
        *sr = engine().sr.load();
}

// Signal objects answer "signal", so that signal cords may end at them.
void signal_accept(t_object*)
{
}

}  // namespace

void engine_init(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        t_class* c = class_new("dsp", nullptr, nullptr, sizeof(t_dspobject), nullptr, 0, 0);
        if (!c)
            return;
        class_addmethod(c, as_method(dspobject_start), "start", 0);
        class_addmethod(c, as_method(dspobject_stop), "stop", 0);
        class_addmethod(c, as_method(dspobject_status), "status", 0);
        class_addmethod(c, as_method(dspobject_getsr), "getsr", A_CANT, 0);
        class_register(gensym("nobox"), c);
        if (auto* x = static_cast<t_dspobject*>(object_alloc(c)))
            gensym("dsp")->s_thing = x;
        cycle_initclass();
    });
}

void mark_signal_class(t_class* c)
{
    class_addmethod(c, as_method(signal_accept), "signal", A_CANT, 0);
}

}  // namespace qoraudio

using namespace qoraudio;

QORAUDIO_API void class_dspinit(t_class* c)
{
    if (!c)
        return;
    engine_init();
    mark_signal_class(c);
}

QORAUDIO_API void z_sysinit(long)
{
    engine_init();
}
