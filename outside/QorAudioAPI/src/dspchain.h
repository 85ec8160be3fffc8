// The engine's signal chain: the registry of signal objects, the chain
// compiler and the running of one vector. Internal to the engine.
#pragma once

#include <atomic>
#include <cstdarg>
#include <mutex>

#include "qor_audio.h"
#include "qor_audio_driver.h"

// The "dsp" methods and perform routines objects hand the engine are called
// through the engine's prototypes whatever their own parameter types (an
// object's own struct instead of t_object*): the function that makes each such
// call is exempt from clang's check that a function is called through its type.
#if defined(__clang__)
#define QORAUDIO_CALLS_PLUGIN __attribute__((no_sanitize("function")))
#else
#define QORAUDIO_CALLS_PLUGIN
#endif

namespace qoraudio {

// Builds the chain for this rate and vector size (sends "dsp" to every signal
// object in order) and installs it. Main thread.
void chain_compile(double sr, long vs);
// Runs one vector of the installed chain (any one driver thread at a time).
void chain_run(void);
// Frees the installed chain (nothing runs it any more).
void chain_clear(void);

// Engine state shared by the drivers.
struct EngineState {
    std::atomic<int> running{0};          // sys_getdspstate
    std::atomic<double> sr{44100.0};      // rate of the running chain (or of the next start)
    std::atomic<long> vs{64};
    std::atomic<t_int64> vectors{0};
    std::atomic<const char*> driver{"off"};
};
EngineState& engine(void);

// The scheduler takeover: start (remembers the starting time), one vector
// done (writes the time, runs the action; `poll` also runs due clocks when
// overdrive is off), stop.
void takeover_begin(void);
void takeover_vector(bool poll);
void takeover_end(void);

// Configuration of the next start.
double config_sr(void);
long config_vs(void);

// The null driver's thread.
void nulldriver_start(void);
void nulldriver_stop(void);

// Engine classes ("dsp" object, "cycle~") and the binding of "dsp".
void engine_init(void);
void cycle_initclass(void);
void mark_signal_class(t_class* c);

// The registry of signal objects and the injected sources (dspchain.cpp).
void registry_add(t_pxobject* x);
bool registry_contains(t_pxobject* x);
void registry_remove(t_pxobject* x);
long source_add(t_object* x, long inlet, t_dsp_sourcefn fn, void* ctx);
void source_clear(void);
const t_sample* outlet_vector(t_object* x, long outlet);
bool chain_adding(t_perfroutine f, long argc, va_list ap);

}  // namespace qoraudio
