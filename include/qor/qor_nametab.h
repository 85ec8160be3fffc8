// The object-name table: which file defines an object name, its help name,
// and the object names each file defines, in the order they were added.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// Room for a file name written by nametab_filename.
#define NAMETAB_FILENAME_MAX 512

// Makes the tables (nametab_add makes them too).
QOR_INTERNAL void nametab_init(void);
// Records an object name defined by a file; the empty symbol as help name
// means the file name. Adding a name again points it at the new entry.
QOR_INTERNAL void nametab_add(t_symbol* objectname, t_symbol* filename, t_symbol* helpname);
// Writes (at most NAMETAB_FILENAME_MAX bytes with the terminator) the file name
// the class of that name is searched under: 1 when the table maps it, 0 when
// the name itself was copied (or for a null buffer or name).
QOR_API long nametab_filename(char* filename, t_symbol* objectname);
// The help name (1), or the empty text (0). The caller gives room for the name.
QOR_INTERNAL long nametab_helpname(char* helpname, t_symbol* objectname);
// The object name for a file name: the first name listed for the file (1), else
// the file name less its registered plug-in or patcher suffix (0).
QOR_API long nametab_objectname(const char* filename, t_symbol** objectname);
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
