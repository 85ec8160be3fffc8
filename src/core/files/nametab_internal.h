// The table of object names defined by files: the calls of the loader and
// the qor object (plug-ins get nametab_filename and nametab_objectname only).
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_nametab.h"

QOR_BEGIN_C

// Makes the tables (nametab_add makes them too).
QOR_INTERNAL void nametab_init(void);
// Records an object name defined by a file; the empty symbol as help name
// means the file name. Adding a name again points it at the new entry.
QOR_INTERNAL void nametab_add(t_symbol* objectname, t_symbol* filename, t_symbol* helpname);
// The help name (1), or the empty text (0). The caller gives room for the name.
QOR_INTERNAL long nametab_helpname(char* helpname, t_symbol* objectname);
// The file's list (null when none), with the stripped file name in *stripped.
QOR_INTERNAL void* nametab_oblist(const char* filename, t_symbol** stripped);
// Names listed for the file plus 1 (the file's own name counts last).
QOR_INTERNAL long nametab_objectcount(const char* filename);
// The listed name at an index (1); past the list the stripped file name,
// answering 1 only for the index just past a non-empty list.
QOR_INTERNAL long nametab_objectname_index(const char* filename, long index, t_symbol** objectname);
// Makes every name listed for the file, for which no box class is loaded
// (letter case ignored), an alias of the class being installed.
QOR_INTERNAL void nametab_makealiases(t_symbol* filename);
QOR_INTERNAL void nametab_makealias(t_symbol* objectname);

QOR_END_C
