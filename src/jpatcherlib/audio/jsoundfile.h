// The "jsoundfile" object ("nobox"): one sound file for code loaded at run
// time, driven with object_method. Opens a file from a folder or a
// collective in any format the toolkit reads (AIFF, WAV, FLAC, Ogg Vorbis,
// else raw), tells its rate, channels, length and AIFF instrument data and
// markers, converts frames to floats, writes whole files (AIFF and AIFF-C
// float, WAV, FLAC, raw), and plays the file with loop, speed and reverse.
// Main thread, but for "playsamples" and the end-of-play function, which run
// on the caller's audio thread.
#pragma once

#include "qor/qor.h"

QOR_BEGIN_C

// Registers the class in "nobox" (once).
void jsoundfile_initclass(void);

QOR_END_C
