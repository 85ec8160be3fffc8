// The "alsamidi" MIDI driver: the ALSA sequencer. Built as a plug-in bundle
// for the "mididrivers" folder, and linkable into test programs.
#pragma once

#include "qor/qor.h"
#include "qor/qor_sysmidi.h"

#ifdef __cplusplus
extern "C" {
#endif

// Defines the driver class "alsamidi" (once) and answers it.
t_class* alsamidi_classinit(void);
// How many times the driver has said that no sequencer could be opened.
long alsamidi_unavailable_posts(void);

#ifdef __cplusplus
}
#endif
