// The start-up order of the runtime, in one place. The application
// (qor_startup) and the test and benchmark programs (tests/support) both run
// it; what a program leaves out it says through the choices, never by running
// a list of its own. Main thread, once per process, before any kernel tick.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

typedef struct _kernel_startup_choices {
    // "startup call: <step>" in the system log before each logged step.
    long log;
    // Time moves only when the program moves it (tests drive time; the timer
    // thread waits for them).
    long virtualtime;
    // The application's own steps: its file, folders and version, system
    // information, preferences, translations, fonts, plug-in loading, MIDI and
    // audio, the start-up folders, the search-path cache, every built-in
    // object class and the default definitions read from disk. Off (test and
    // benchmark programs): only the kernel's own steps, the proxy class as the
    // one built-in and the default classes without reading definitions.
    long application;
    // Asked at its place in the order, once the saved preferences are read:
    // non-zero shows the clue window there. Null: never shown.
    long (*showclue)(void);
    // Steps of the layers above this one, run at their place when set: the
    // plug-in API hand-over (logged as machoglue_init) and the display
    // (logged as bitwrap_init).
    void (*api_handover)(void);
    void (*display)(void);
} t_kernel_startup_choices;

// Connects the layers (runtime_connect), then runs every chosen start-up step
// in the fixed order; 0.
QOR_INTERNAL long kernel_startup(const t_kernel_startup_choices* choices);

QOR_END_C
