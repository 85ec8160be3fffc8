// The file-handle record's constructors, shared by the path layer and the file calls.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_sysfile.h"

QOR_BEGIN_C
// A new zero-filled handle on an open descriptor; null without memory (the
// descriptor stays open).
QOR_INTERNAL t_filehandle sysfile_fromfd(int fd);
QOR_INTERNAL t_errorcode sysfile_subfile(t_filehandle f, t_ptr_uint start, t_ptr_uint length);
QOR_INTERNAL t_errorcode sysfile_subfile_64(t_filehandle f, t_uint64 start, t_uint64 length);
// A window onto bytes [start, start + length) of an open file, on a duplicate
// of fd that its close closes (fd stays open). Its position is its own
// (f_pos) and it reads with positional reads: it never moves the file offset
// the duplicate shares with fd's other users, nor do they move its position.
// Read-only: writing and setting its length are refused.
enum { SYSFILE_POSITIONAL = 0x10000 };
QOR_INTERNAL t_errorcode sysfile_openwindow(int fd, t_uint64 start, t_uint64 length, t_filehandle* out);
QOR_INTERNAL t_errorcode sysfile_getrawpos(t_filehandle f, t_uint64* pos);
QOR_INTERNAL t_errorcode sysfile_setrawpos(t_filehandle f, t_uint64 pos);
QOR_INTERNAL t_errorcode sysfile_readnocache(t_filehandle f, t_uint64* count, void* buffer);
QOR_INTERNAL t_errorcode sysfile_writenocache(t_filehandle f, t_uint64* count, const void* buffer);

QOR_END_C
