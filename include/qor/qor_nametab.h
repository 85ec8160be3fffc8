// The object-name table: which file defines an object name, its help name,
// and the object names each file defines, in the order they were added.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// Room for a file name written by nametab_filename.
#define NAMETAB_FILENAME_MAX 512

// Writes (at most NAMETAB_FILENAME_MAX bytes with the terminator) the file name
// the class of that name is searched under: 1 when the table maps it, 0 when
// the name itself was copied (or for a null buffer or name).
QOR_API long nametab_filename(char* filename, t_symbol* objectname);
// The object name for a file name: the first name listed for the file (1), else
// the file name less its registered plug-in or patcher suffix (0).
QOR_API long nametab_objectname(const char* filename, t_symbol** objectname);

QOR_END_C
