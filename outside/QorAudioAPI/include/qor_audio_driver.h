// Control of the audio engine by the application and by tests: the rate and
// vector size, the drivers that run the signal chain, and the offline block
// runner with its input injection.
//
// Drivers: "null" (a thread that runs one vector per vector duration of the
// system clock, so signal processing runs without a sound card) and "device"
// (the machine's audio device, opened through a device driver that the
// application registers; falls back to "null" when there is none). The
// offline runner runs vectors on the caller's thread, on demand, and polls
// the scheduler once after each vector, so that what clocks do follows each
// vector deterministically.
//
// Every call here runs on the main thread (or the test's thread); the drivers'
// threads only run the chain and drive the scheduler.
#pragma once

#include "qor_audio.h"

#ifdef __cplusplus
extern "C" {
#endif

// Source of injected input: fill n samples.
typedef void (*t_dsp_sourcefn)(void* ctx, t_sample* out, long n);

// Rate and vector size used by the next start (44100 and 64 at first). The
// vector size must be a power of two from 1 to 8192, the rate above 0 and at
// most 768000; returns 0, or -1 (with an error line) and changes nothing.
QORAUDIO_API long dsp_setconfig(double sr, long vs);
// Chooses the driver of the next start: "null" or "device"; -1 for another name.
QORAUDIO_API long dsp_setdriver(const char* name);
// Name of the driver running now ("null", "device", "offline"), or "off".
QORAUDIO_API const char* dsp_drivername(void);
// Builds the chain and starts the chosen driver; 0, or -1 when already running.
QORAUDIO_API long dsp_start(void);
// Stops whatever runs; the chain is kept until the next start.
QORAUDIO_API void dsp_stop(void);
// Number of vectors run since the last start.
QORAUDIO_API t_int64 dsp_vectorcount(void);

// A device driver: open() opens the device for the rate and vector size asked
// (it may change them to what the device runs at) and returns 0, or -1 when
// there is no device; from then on the device's thread calls
// dsp_device_process with each block of frames, of any length. close() stops
// the device; no dsp_device_process call runs after it returns.
typedef struct dsp_devicedriver {
    long (*open)(void* ctx, double* sr, long* vs);
    void (*close)(void* ctx);
    void* ctx;
} t_dsp_devicedriver;
// Registers the device driver (copied; null removes it). Not while running.
QORAUDIO_API void dsp_setdevicedriver(const t_dsp_devicedriver* driver);
// Runs as many vectors as the frames received so far complete (device thread).
QORAUDIO_API void dsp_device_process(long nframes);

// Offline runner: start with this rate and vector size (builds the chain and
// takes the scheduler over); 0, or -1 (bad configuration or already running).
QORAUDIO_API long dsp_offline_start(double sr, long vs);
// Runs n vectors on the calling thread; after each, the scheduler's time moves
// on by one vector and due clocks run. Returns the number of vectors run.
QORAUDIO_API long dsp_offline_run(long nvectors);
QORAUDIO_API void dsp_offline_stop(void);

// Feeds a signal inlet of a signal object from a source, as if a signal cord
// arrived there (its count includes it); taken into account by the next start.
// Returns 0, or -1 when x is no signal object or the inlet does not exist.
QORAUDIO_API long dsp_inject(t_object* x, long inlet, t_dsp_sourcefn fn, void* ctx);
// Removes every injected source.
QORAUDIO_API void dsp_inject_clear(void);
// The last vector computed on a signal outlet of a signal object (outlets
// counted from 0 among its signal outlets), or null; valid until the next start.
QORAUDIO_API const t_sample* dsp_outlet_vector(t_object* x, long outlet);

#ifdef __cplusplus
}
#endif
