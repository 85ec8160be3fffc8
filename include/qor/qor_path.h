// Path ids and files by folder and name. Path id 0 means "the name is a full
// path name" (or, for lookups, one relative to the working folder).
// Main thread; the last file error is one process-wide value.
#pragma once

#include "qor/qor_types.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_sysfile.h"

QOR_BEGIN_C

// Room for a path name.
#define MAX_PATH_CHARS 2048
#define MAX_FILENAME_CHARS 512

// Permissions of path_opensysfile.
enum {
    READ_PERM = 1,
    WRITE_PERM = 2,
    RW_PERM = 3,
};

// 0 with an open file, else a file error and a null handle.
QOR_API short path_opensysfile(const char* name, short path, t_filehandle* fh, short perm);
// 0 with a new (or emptied) file open for writing; -1 when the path names no folder.
QOR_API short path_createsysfile(const char* name, short path, t_fourcc type, t_filehandle* fh);
QOR_API short path_deletefile(const char* name, short path);
QOR_API short path_getdefault(void);
// Non-zero when the name holds ":", "/" or "\"; *kind (may be null) receives 1 for a full path.
QOR_API short path_namehasseparators(const char* name, short* kind);
// Copies the source file's contents over the destination (made when missing).
QOR_API short path_overwritefile(const char* src, short path, const char* dst, t_fourcc type);
// Remembers (a null or empty name: forgets) the file the next creation replaces.
QOR_API void path_setexistingfile(const char* name, short path);
// The full path name of a file in a folder (MAX_PATH_CHARS bytes of room).
QOR_API short path_topathname(short path, const char* name, char* out);
// Finds a file by name (buffer of MAX_PATH_CHARS bytes, made a full path in
// place); 0 when found with its path id and four-char type, else non-zero.
QOR_API short locatefile_extended(char* name, short* outpath, t_fourcc* outtype, const t_fourcc* types,
                                  short ntypes);

// The last file error (an errno value), set by failed file operations.
QOR_INTERNAL short path_getlasterror(void);
QOR_INTERNAL void path_setlasterror(short err);

QOR_END_C
