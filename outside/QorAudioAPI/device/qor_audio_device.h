// The audio device driver on JUCE's device layer, for the application: call
// audiodevice_register once at start-up (with JUCE's message manager made),
// then the engine's "device" driver plays through the machine's default audio
// device, or falls back to the null driver when there is none.
//
// An application that loads the engine at run time (dlopen) calls
// audiodevice_setup instead: it registers the driver with the loaded engine
// and chooses the "device" driver when the machine has a playback device,
// else the "null" driver, so signal processing runs headless.
#pragma once

#include "qor_audio_driver.h"

#ifdef __cplusplus
extern "C" {
#endif

// The engine's calls the driver uses.
typedef struct audiodevice_engine {
    void (*setdevicedriver)(const t_dsp_devicedriver* driver);
    void (*device_process)(long nframes);
    long (*setdriver)(const char* name);
    void (*stop)(void);
} t_audiodevice_engine;

// Registers the driver with the engine linked into the program.
void audiodevice_register(void);
// Registers the driver with an engine given by its calls (ignored when one is missing).
void audiodevice_register_engine(const t_audiodevice_engine* engine);
// Nonzero when the ALSA device folder (null: "/dev/snd") holds a playback PCM node.
int audiodevice_available(const char* folder);
// Finds the engine loaded as libQorAudioAPI.so.1, registers the driver and
// chooses the driver of the next start; answers "device" or "null", or null
// when no engine is loaded.
const char* audiodevice_setup(void);
// Stops signal processing of the registered engine (at quit, before the
// scheduler and the device layer go away).
void audiodevice_shutdown(void);
// Name of the device opened by the last start, or "" when none was.
const char* audiodevice_name(void);

#ifdef __cplusplus
}
#endif
