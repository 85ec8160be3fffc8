// File handles: an open file, a window onto part of one (a sub-file), or a
// block of memory that reads and writes like a file. Positions and lengths
// are 64-bit. Results: 0, -1 for a failure of this layer, or a platform file
// error (negative; -39 end of file). A handle belongs to one thread at a time.
#pragma once

#include <stddef.h>

#include "qor/qor_types.h"

QOR_BEGIN_C

// One open handle; allocated zero-filled by whoever opens it, freed by sysfile_close.
typedef struct filestruct {
    t_int32 f_refnum;     // the open file's descriptor
    t_int32 f_flags;      // SYSFILE_* bits below
    t_uint64 f_start;     // where the visible data begins
    t_uint64 f_length;    // visible bytes of memory handles and sub-files
    t_uint64 f_pos;       // position of memory handles, relative to f_start
    t_handle f_data;      // memory handles: the data (a pointer to the data pointer)
    t_object* f_owner;    // told "fclose" at close
} t_filestruct;
#ifdef __cplusplus
static_assert(sizeof(t_filestruct) == 48 && offsetof(t_filestruct, f_start) == 8 &&
                  offsetof(t_filestruct, f_data) == 32 && offsetof(t_filestruct, f_owner) == 40,
              "t_filestruct layout");
#endif

typedef t_filestruct* t_filehandle;

// Handle flags; plug-ins pass them.
enum {
    SYSFILE_SUBFILE = 0x1,
    SYSFILE_RESOURCEDATA = 0x4,
    SYSFILE_RESOURCEMAP = 0x8,
    SYSFILE_COLLRESOURCE = 0x10,
    SYSFILE_HANDLE = 0x20,
    SYSFILE_POINTER = 0x40,
    SYSFILE_WRITE = 0x80,
    SYSFILE_GROW = 0x100,
    SYSFILE_OWNHANDLE = 0x200,
    SYSFILE_KEEPMEMORY = 0x400,
};

// Line-break and encoding flags of the text-file calls.
enum {
    TEXT_LB_NATIVE = 1,              // the platform's line break (LF here)
    TEXT_LB_MAC = 2,                 // CR
    TEXT_LB_PC = 4,                  // CR LF
    TEXT_LB_UNIX = 8,                // LF
    TEXT_ENCODING_USE_FILE = 256,    // keep the bytes in their own encoding
    TEXT_NULL_TERMINATE = 512,       // end the text with a zero byte
};

// Origins of sysfile_setpos.
enum {
    SYSFILE_ATMARK = 0,
    SYSFILE_FROMSTART = 1,
    SYSFILE_FROMLEOF = 2,
    SYSFILE_FROMMARK = 3,
};

// Platform file errors.
enum {
    QOR_FERR_EOF = -39,
    QOR_FERR_NOTFOUND = -43,
    QOR_FERR_READONLY = -5000,
};

QOR_API t_errorcode sysfile_openhandle(t_handle h, long flags, t_filehandle* fh);
QOR_API t_errorcode sysfile_openptrsize(char* p, t_ptr_uint size, long flags, t_filehandle* fh);
QOR_API void sysfile_setobject(t_filehandle f, t_object* owner);
QOR_API t_errorcode sysfile_close(t_filehandle f);
// Reads up to *count bytes; *count receives the number read.
QOR_API t_errorcode sysfile_read(t_filehandle f, t_ptr_uint* count, void* buffer);
QOR_API t_errorcode sysfile_write(t_filehandle f, t_ptr_uint* count, const void* buffer);
QOR_API t_errorcode sysfile_geteof(t_filehandle f, t_ptr_uint* eof);
QOR_API t_errorcode sysfile_seteof(t_filehandle f, t_ptr_uint eof);
QOR_API t_errorcode sysfile_getpos(t_filehandle f, t_ptr_uint* pos);
QOR_API t_errorcode sysfile_setpos(t_filehandle f, long mode, t_ptr_int offset);
QOR_API t_errorcode sysfile_read_64(t_filehandle f, t_uint64* count, void* buffer);
QOR_API t_errorcode sysfile_write_64(t_filehandle f, t_uint64* count, const void* buffer);
QOR_API t_errorcode sysfile_geteof_64(t_filehandle f, t_uint64* eof);
QOR_API t_errorcode sysfile_seteof_64(t_filehandle f, t_uint64 eof);
QOR_API t_errorcode sysfile_getpos_64(t_filehandle f, t_uint64* pos);
QOR_API t_errorcode sysfile_setpos_64(t_filehandle f, long mode, t_int64 offset);
// Reads text from the current position into the handle (all of it for a
// maximum of 0): line breaks as the flags say, UTF-8 (the encoding detected,
// a byte-order mark removed) unless TEXT_ENCODING_USE_FILE. 0, or -1.
QOR_API t_errorcode sysfile_readtextfile(t_filehandle f, t_handle h, t_ptr_uint maxlen, long flags);
// Writes the handle's text (one trailing zero is not written) with the chosen
// line breaks, then cuts the file at the position reached.
QOR_API t_errorcode sysfile_writetextfile(t_filehandle f, t_handle h, long flags);
// Copies size bytes (0: the source's length); stops at the first read or
// write error and answers it.
QOR_API t_errorcode sysfile_spoolcopy(t_filehandle src, t_filehandle dst, t_ptr_uint size);
QOR_API t_errorcode sysfile_readtoptr(t_filehandle f, char** p);
// The whole rest of the file in a new handle.
QOR_API t_errorcode sysfile_readtohandle(t_filehandle f, t_handle* h);

QOR_END_C
