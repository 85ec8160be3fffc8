// The audio engine's calls and records for signal objects (what plug-ins use).
//
// A signal object's record starts with a t_pxobject. Its class is marked with
// class_dspinit; its constructor calls z_dsp_setup with its number of signal
// inlets, and its destructor calls z_dsp_free first. Outlets made with
// outlet_new(x, "signal") are its signal outlets. When the engine builds its
// signal chain it sends "dsp" to every signal object, in order over the signal
// cords: dsp(x, t_signal** sp, short* count), sp holding the inlets' signals
// and then the outlets' signals, count the number of cords on each. The object
// answers with dsp_add calls; the engine then calls each routine once per
// signal vector as routine(w), w[0] being the routine itself and w[1..n] its
// words, and the routine returns w + n + 1.
#pragma once

#include <stddef.h>

#include "qor/qor_types.h"

#ifdef __cplusplus
#define QORAUDIO_API extern "C" __attribute__((visibility("default")))
#else
#define QORAUDIO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef float t_sample;                 // one sample
typedef t_ptr_int t_int;                // one word of the chain
typedef t_int* (*t_perfroutine)(t_int* w);

// The header of every signal object.
typedef struct pxobject {
    t_object z_ob;          // object header
    t_int64 z_in;           // number of signal inlets
    void* z_node;           // the engine's record of this object (null when not set up)
    t_int64 z_disabled;     // nonzero: the chain skips this object
    t_int64 z_spare;
} t_pxobject;

// One signal: a vector of s_n samples at s_sr.
typedef struct signal {
    t_int64 s_n;            // vector size
    t_sample* s_vec;        // the samples
    float s_sr;             // sample rate
    t_int32 s_spare;
} t_signal;

// Marks a class as a signal class (call once after class_new).
QORAUDIO_API void class_dspinit(t_class* c);
// Prepares a signal object with n signal inlets (the object's own inlet and n-1 more).
QORAUDIO_API void z_dsp_setup(t_pxobject* x, long n);
// Takes the object out of the signal chain; safe while signal processing runs:
// when it returns, the chain no longer calls the object.
QORAUDIO_API void z_dsp_free(t_pxobject* x);
// Appends a routine and argc pointer-size words to the chain being built
// (only during a "dsp" call).
QORAUDIO_API void dsp_add(t_perfroutine f, long argc, ...);
// Sample rate, vector size, and nonzero while signal processing runs.
QORAUDIO_API float sys_getsr(void);
QORAUDIO_API int sys_getblksize(void);
QORAUDIO_API int sys_getdspstate(void);
// The engine's memory: a block of size bytes (zero-filled), or null; freed with its size.
QORAUDIO_API char* t_getbytes(t_ptr_int size);
QORAUDIO_API void t_freebytes(void* ptr, t_ptr_int size);
// Start-up of the engine: registers its classes and binds "dsp" (the argument is 0).
QORAUDIO_API void z_sysinit(long flags);

#ifdef __cplusplus
}
static_assert(sizeof(t_pxobject) == 64 && offsetof(t_pxobject, z_in) == 32 && offsetof(t_pxobject, z_node) == 40 &&
              offsetof(t_pxobject, z_disabled) == 48);
static_assert(sizeof(t_signal) == 24 && offsetof(t_signal, s_vec) == 8 && offsetof(t_signal, s_sr) == 16);
#endif
