// "qorzlib": zip archives of folders (plug-in bundles, project folders) and
// their unpacking, on the system's minizip.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C
// Defines the class "qorzlib" in "nobox" (once).
void qorzlib_class_init(void);
// The archive work itself, also used by the messages. Each answers 0, or -1
// with an error posted. Paths are full system paths.
//   zip:   the folder, as one folder, into a new archive (written whole or not at all)
//   unzip: every entry below the destination folder; an archive holding an
//          entry whose name would leave that folder (absolute, "..", a
//          symbolic link) is refused before anything is written
long qorzlib_zipfolder(const char* folder, const char* archive);
long qorzlib_unzipto(const char* archive, const char* destination);
QOR_END_C
