// Open files: reading and writing bytes and text through a file handle.
// A handle belongs to one thread at a time.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// An open file.
typedef struct sysfile* t_filehandle;

// Line-break and encoding flags of the text-file calls.
enum {
    TEXT_LB_NATIVE = 1,              // the platform's line break (LF here)
    TEXT_LB_MAC = 2,                 // CR
    TEXT_LB_PC = 4,                  // CR LF
    TEXT_LB_UNIX = 8,                // LF
    TEXT_ENCODING_USE_FILE = 256,    // keep the bytes in their own encoding
};

// Origins of sysfile_setpos.
enum {
    SYSFILE_ATMARK = 0,
    SYSFILE_FROMSTART = 1,
    SYSFILE_FROMLEOF = 2,
    SYSFILE_FROMMARK = 3,
};

QOR_API t_errorcode sysfile_close(t_filehandle f);
// Reads up to *count bytes; *count receives the number read.
QOR_API t_errorcode sysfile_read(t_filehandle f, t_ptr_uint* count, void* buffer);
QOR_API t_errorcode sysfile_write(t_filehandle f, t_ptr_uint* count, const void* buffer);
QOR_API t_errorcode sysfile_geteof(t_filehandle f, t_ptr_uint* eof);
QOR_API t_errorcode sysfile_seteof(t_filehandle f, t_ptr_uint eof);
QOR_API t_errorcode sysfile_getpos(t_filehandle f, t_ptr_uint* pos);
QOR_API t_errorcode sysfile_setpos(t_filehandle f, long mode, t_ptr_int offset);
// Reads the file (all of it for a maximum of 0) into the handle: line breaks as
// the flags say, then UTF-8 (the encoding guessed, a byte-order mark removed)
// unless TEXT_ENCODING_USE_FILE. 0, or -1 on failure.
QOR_API t_errorcode sysfile_readtextfile(t_filehandle f, t_handle h, t_ptr_uint maxlen, long flags);
// Writes the handle's text (no trailing zero) with the chosen line breaks.
QOR_API t_errorcode sysfile_writetextfile(t_filehandle f, t_handle h, long flags);
// The whole file in a new handle.
QOR_API t_errorcode sysfile_readtohandle(t_filehandle f, t_handle* h);

QOR_END_C
