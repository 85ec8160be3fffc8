// The application's start-up and shutdown order. qor_startup brings the whole
// kernel up in one fixed order, writing "startup call: <step>" to the system
// log before each logged step; qor_shutdown takes it down again. Both run
// once, on the main thread, and need no display.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// Runs every start-up step; 0.
QOR_API long qor_startup(void);
// Runs the shutdown steps.
QOR_API void qor_shutdown(void);

// The built-in object classes, in their fixed order (those built so far).
QOR_INTERNAL void internals_initclass(void);

// Plug-in host entry points.
QOR_API void plug_setoptions(long audio, long midi, void* extra);
QOR_API void plug_getoptions(long* audio, long* midi, void** extra);
QOR_API void plug_init(void);
QOR_API void plug_free(void);
QOR_API void truk_init(void);
// One kernel tick.
QOR_API void truk_idle(void);

// The resource-file number recorded at start-up (always 0 here).
extern short g_qor_resfile;

QOR_END_C
