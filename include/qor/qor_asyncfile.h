// Asynchronous files: read, write, length and close requests carried out in
// the order queued by one worker thread, past the operating system's file
// cache, each calling its requester's function when done. A request may
// instead be waited for. Any thread queues; callbacks run on the worker and
// must hand any work on the patcher model to the main thread.
#pragma once

#include <stddef.h>

#include "qor/qor_fileformat.h"
#include "qor/qor_sysfile.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// An open asynchronous file, from asyncfile_create, freed by asyncfile_close.
typedef struct _asyncfilehandle {
    t_filehandle file;     // cleared once a close request has run
    t_int32 flags;         // the owner's value given to asyncfile_create
    t_int32 permission;    // the permission the file was opened with
} t_asyncfilehandle;

typedef struct _asyncfilerequest t_asyncfilerequest;
// Called on the worker thread with the request's block when it is done.
typedef void (*t_asyncfile_callback)(t_asyncfilerequest* request);

// Request types and flags.
enum {
    ASYNCFILE_READ = 1,
    ASYNCFILE_WRITE = 2,
    ASYNCFILE_CLOSE = 3,
    ASYNCFILE_GETEOF = 4,
    ASYNCFILE_SETEOF = 5,
    ASYNCFILE_STOP = 116,
    ASYNCFILE_WAIT = 0x1,   // the caller waits until the request is done
};

// A request: the requester's own block (often on its stack), zero-filled
// before use, valid until the request is done.
struct _asyncfilerequest {
    t_asyncfilehandle* file;
    t_int32 type;                  // ASYNCFILE_*
    t_int32 flags;                 // ASYNCFILE_WAIT
    t_int64 requested;             // bytes to read or write
    t_int64 actual;                // bytes moved, set by the worker
    void* buffer;
    t_int64 position;              // from the file's start; the length for GETEOF and SETEOF
    t_asyncfile_callback callback; // none when null
    void* userdata;                // for the callback
    t_int64 result;                // 0, -1 for a bad request, or the file error
};
#ifdef __cplusplus
static_assert(sizeof(t_asyncfilehandle) == 16 && offsetof(t_asyncfilehandle, permission) == 12,
              "t_asyncfilehandle layout");
static_assert(sizeof(t_asyncfilerequest) == 72 && offsetof(t_asyncfilerequest, type) == 8 &&
                  offsetof(t_asyncfilerequest, flags) == 12 && offsetof(t_asyncfilerequest, requested) == 16 &&
                  offsetof(t_asyncfilerequest, actual) == 24 && offsetof(t_asyncfilerequest, buffer) == 32 &&
                  offsetof(t_asyncfilerequest, position) == 40 && offsetof(t_asyncfilerequest, callback) == 48 &&
                  offsetof(t_asyncfilerequest, userdata) == 56 && offsetof(t_asyncfilerequest, result) == 64,
              "t_asyncfilerequest layout");
#endif

// Opens (permission 2 or 3: creates or replaces, with the type) a file for
// asynchronous requests; starts the worker on first use. 0, -1 without
// memory, or the opening error.
QOR_API t_errorcode asyncfile_create(const char* name, short path, long permission, t_fourcc type,
                                     t_asyncfilehandle** out, long flags);
// Queue a read or write: 0 when queued, -1 when refused (no block, the ring
// full, the program quitting).
QOR_API t_errorcode asyncfile_read(t_asyncfilerequest* request);
QOR_API t_errorcode asyncfile_write(t_asyncfilerequest* request);
// Waited-for length requests: the result (-1, and length 0, when refused).
QOR_API t_errorcode asyncfile_geteof(t_asyncfilehandle* h, t_int64* length);
QOR_API t_errorcode asyncfile_seteof(t_asyncfilehandle* h, t_int64 length);
// Closes the file (a waited-for request) when it is still open, then frees
// the handle, whatever the close answered. Answers 0.
QOR_API t_errorcode asyncfile_close(t_asyncfilehandle* h);
QOR_API t_asyncfilerequest* asyncfile_params_new(void);
QOR_API void asyncfile_params_default(t_asyncfilerequest* request);
QOR_API void asyncfile_params_free(t_asyncfilerequest* request);
QOR_API t_asyncfile_callback asyncfile_callback_new(t_asyncfile_callback fn);
QOR_API void asyncfile_callback_free(t_asyncfile_callback fn);

QOR_END_C
