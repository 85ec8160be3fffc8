// File-usage reporting: an object's "fileusage" method calls these with the
// buffer it is handed; each appends one message for the receiver "#CX" (the
// collector: a dependency list or a project). Flag 0x1 tells a dependency
// list to ignore the file. Main thread.
#pragma once

#include "qor/qor_types.h"
#include "qor/qor_fileformat.h"

QOR_BEGIN_C

QOR_API void fileusage_makefolder(void* w, const char* foldername);
QOR_API void fileusage_copyfolder(void* w, const char* foldername, long recursive);
QOR_API void fileusage_addpathname(void* w, long flags, const char* name);
QOR_API void fileusage_addfilename(void* w, long flags, const char* name);
// With a path id the last component of the name is sent; with path id 0 the
// name is looked up on the search path and the folder found sent (0 when not found).
QOR_API void fileusage_addfile(void* w, long flags, const char* name, short path);
QOR_API void fileusage_addfiletype(void* w, long flags, const char* name, short path, t_fourcc type);

QOR_END_C
