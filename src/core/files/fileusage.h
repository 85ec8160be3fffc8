// File-usage reporting, the part the exported calls share.
#pragma once

#include "core/object/internal_linkage.h"

enum { FILEUSAGE_NAMECHARS = 512 };

QOR_BEGIN_C
// The name a file-usage message carries and its folder: with a path id, the
// last component of the name; with path id 0, the name as the search path
// finds it (cut to 511 bytes) and the folder found (0 when not found).
// out holds FILEUSAGE_NAMECHARS bytes.
QOR_INTERNAL short fileusage_preparefilename(const char* name, short path, char* out, short* outpath);
QOR_END_C
