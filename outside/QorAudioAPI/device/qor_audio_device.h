// The audio device driver on JUCE's device layer, for the application: call
// audiodevice_register once at start-up (with JUCE's message manager made),
// then the engine's "device" driver plays through the machine's default audio
// device, or falls back to the null driver when there is none.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void audiodevice_register(void);
// Name of the device opened by the last start, or "" when none was.
const char* audiodevice_name(void);

#ifdef __cplusplus
}
#endif
