// Buffered byte streams over a file or a memory handle, used by the binary
// message files. A stream is an object ("toolfile"); freeing it flushes a
// writing stream and closes its file. One thread at a time.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"
#include "qor/qor_fileformat.h"

QOR_BEGIN_C

typedef struct toolfile t_toolfile;

// Type 0 opens the file for reading; any other type creates (empties) it for
// writing. Null when the file cannot be opened (see path_getlasterror).
QOR_INTERNAL t_toolfile* toolfile_new(const char* name, short path, t_fourcc type);
// Reads the first size bytes of the handle (locked while the stream lives).
QOR_INTERNAL t_toolfile* toolfile_fromhandle(t_handle h, long size);
// Appends to the handle (emptied first), growing it 512 bytes at a time.
QOR_INTERNAL t_toolfile* toolfile_tohandle(t_handle h);
QOR_INTERNAL long toolfile_getc(t_toolfile* x);   // 0..255, or -1 at the end or after an error
QOR_INTERNAL long toolfile_putc(t_toolfile* x, long byte);   // 0, or -1
QOR_INTERNAL long toolfile_fread(t_toolfile* x, void* buffer, long n);
QOR_INTERNAL long toolfile_fwrite(t_toolfile* x, const void* bytes, long n);
QOR_INTERNAL void toolfile_seek(t_toolfile* x, long offset);
QOR_INTERNAL long toolfile_length(t_toolfile* x);
// Reads the rest of a file stream into memory, closes the file and goes on from memory.
QOR_INTERNAL void toolfile_burp(t_toolfile* x);
// 0 when the version is 2 or 3 (the binary message file versions), else 1.
QOR_INTERNAL long toolfile_check(t_toolfile* x, long version);
QOR_INTERNAL long toolfile_error(t_toolfile* x);
// Writes what a writing stream holds in its buffer; answers toolfile_error.
QOR_INTERNAL long toolfile_flush(t_toolfile* x);
// Read 2n (4n) bytes and convert each 16-bit (32-bit) value from big-endian
// to host order; answer the number of whole values read (a last odd byte is
// stored but not counted).
QOR_INTERNAL long toolfile_shortfrombigendian(t_toolfile* x, t_uint16* values, long n);
QOR_INTERNAL long toolfile_longfrombigendian(t_toolfile* x, t_uint32* values, long n);
// Defines the class "toolfile" in "box"; made from box text it refuses.
QOR_INTERNAL void toolfile_initclass(void);
// Unlocks and frees the handle of a memory-backed stream.
QOR_INTERNAL void toolfile_freedata(t_toolfile* x);

QOR_END_C
