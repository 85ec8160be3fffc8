// Class properties: texts a plug-in bundle declares under "YBKObjectProperties"
// in its Info.plist, read once per bundle file and kept to the end of the
// program; and the version check of plug-ins shipped with the program.
// Main thread (the cache is not locked).
#pragma once

#include "core/object/internal_linkage.h"
#include "system/files/bundle.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

struct hashtab;

// The program's own version as the bundle version check compares it.
#define CLASSPROPERTY_APP_MAJOR 6
#define CLASSPROPERTY_APP_MINOR 1
#define CLASSPROPERTY_APP_BUGFIX 9

QOR_INTERNAL t_symbol* class_getproperty(t_class* c, t_symbol* name);
QOR_INTERNAL t_symbol* object_getproperty(t_object* x, t_symbol* name);
QOR_INTERNAL t_symbol* classfilename_getproperty(t_symbol* filename, t_symbol* name);
// path 0: the file is looked for among the plug-ins (a full path name works too).
QOR_INTERNAL t_symbol* classfilename_getproperty_forfile(t_symbol* filename, short path, t_symbol* name);
QOR_INTERNAL long classfilename_readproperties(t_symbol* filename, short path, struct hashtab* table);
QOR_INTERNAL long classfilename_doreadproperties(const char* filename, short path, struct hashtab* table);
// A new bundle record for the file (the caller releases it), or null.
QOR_INTERNAL t_bundle* classfilename_loadbundle(const char* filename, short path);
// 0: not marked "ybkfactoryexternal" "yes", not openable, or of the program's
// version; 1 newer, -1 older (with report set, two bug lines say so).
QOR_INTERNAL long classfilename_verify_version(const char* filename, short path, const char* name, long report);
// How many times a bundle's property list was read (for tests).
QOR_INTERNAL long classfilename_readcount(void);

QOR_END_C
