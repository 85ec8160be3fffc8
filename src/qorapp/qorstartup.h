// The application's start-up and shutdown order. qor_startup brings the whole
// kernel up in one fixed order, writing "startup call: <step>" to the system
// log before each logged step; qor_shutdown takes it down again. Both run
// once, on the main thread, and need no display.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_application.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Runs every start-up step; 0.
QOR_INTERNAL long qor_startup(void);
// Runs the shutdown steps.
QOR_INTERNAL void qor_shutdown(void);

// The built-in object classes, in their fixed order (those built so far).
QOR_INTERNAL void internals_initclass(void);

// The plug-in host entry points (plug_setoptions ...) are declared in
// qor/qor_application.h.

// The resource-file number recorded at start-up (always 0 here).
extern short g_qor_resfile;

QOR_END_C
