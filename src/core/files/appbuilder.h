// The standalone builder's hooks. The program contains no builder: the two
// exported hooks accept what the parts of the system tell a builder and keep
// nothing; the two steps that fill a new application's folder are called by
// nothing in the program. Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_application.h"

QOR_BEGIN_C

// Writes "init/database.txt" holding "qor db.enable 1;\n" into the folder, so
// that the new application starts its file database (the init folder is made
// when missing). 0, or the file error (posted).
QOR_INTERNAL short appbuilder_enabledatabase(short path);
// Copies the program's extensions folder ("YBK:/extensions") with its
// contents into the folder as "extensions". 0, or the file error (posted).
QOR_INTERNAL short appbuilder_copyextensions(short path);

QOR_END_C
