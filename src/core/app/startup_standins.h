// Least stand-ins for start-up, shutdown and document services of subsystems
// that are not built yet: the file database,
// projects, and start-up files. Each is one short function, to be removed
// when the real one arrives. The audio
// engine's loader and the application folders sit here too. Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "core/files/loader.h"
#include "core/files/loader_patcher.h"
#include "core/app/onecopy.h"
#include "core/files/pathcache.h"
#include "core/files/obfile.h"
#include "core/files/xpcoll.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_path.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// The kernel's "filepreferences_initclass" step: runs the file preferences
// window's class definition the interface hands in (nothing without one).
QOR_INTERNAL void filepreferences_initclass(void);
QOR_INTERNAL void filepreferences_setinitclass(void (*initclass)(void));

// The audio engine: loads libQorAudioAPI.so.1 from the application's
// Frameworks folder and calls its z_sysinit with 0; never unloaded.
QOR_INTERNAL void ad_load(void);
QOR_INTERNAL void ad_unload(void);

// The application's folders as system paths: the folder that holds Qor.app,
// and Qor.app/Contents. Empty texts when the executable sits in no bundle.
QOR_INTERNAL const char* app_folderpath(void);
QOR_INTERNAL const char* app_contentspath(void);

// Loads a start-up file of message text: its messages are evaluated.
QOR_INTERNAL short startupfile(const char* name, short path);

QOR_END_C
