// "jaw_typelist" and "jaudiowrapper" ("nobox"): the kinds of audio device the
// program offers ("ALSA" through the toolkit, and "Null", a device of our own
// with no hardware), and one input and output device pair of a kind for its
// owner: names, channels, rates and block sizes, opening and starting, each
// block handed to the owner's function on the device's thread. Messages on
// the owner's thread; the owner's functions on the device's threads.
#pragma once

#include "qor/qor.h"

QOR_BEGIN_C

// Registers both classes in "nobox" and makes the kinds (once).
void jaudiowrapper_initclass(void);

QOR_END_C
