// Named semaphores, named shared memory, process lookup and launch, and the
// process watcher. Semaphores and shared memory are shared with other
// processes by name. Any thread.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// --- named semaphores (each answers 0 or -1) ------------------------------------
typedef void* t_syssem;   // the system's named-semaphore handle

// Removes any semaphore of that name, then makes one with the count (0666). Flags are ignored.
QOR_API t_errorcode syssem_create(t_syssem* psem, const char* name, long flags, long value);
// Opens an existing one. Flags are ignored.
QOR_API t_errorcode syssem_open(t_syssem* psem, const char* name, long flags);
QOR_API t_errorcode syssem_close(t_syssem sem);
QOR_API t_errorcode syssem_post(t_syssem sem);
QOR_API t_errorcode syssem_wait(t_syssem sem);
// -1 also when the count is 0.
QOR_API t_errorcode syssem_trywait(t_syssem sem);

// --- named shared memory ----------------------------------------------------------
enum {
    SYSSHMEM_FLAGS_READONLY = 0x1,
};

typedef struct _sysshmem {
    t_atom_long size;   // the segment's size as the system reports it
    void* ptr;          // mapped address
    int fd;
} *t_sysshmem;

// size != 0: removes any segment of that name and makes it anew (0666); size 0:
// opens an existing one. Maps the whole segment, shared.
QOR_API t_errorcode sysshmem_alloc(t_sysshmem* pshm, const char* name, t_atom_long size, long flags);
QOR_API t_errorcode sysshmem_open(t_sysshmem* pshm, const char* name, long flags);
QOR_API t_atom_long sysshmem_getsize(t_sysshmem shm);
QOR_API void* sysshmem_getptr(t_sysshmem shm);
// Unmaps, closes and frees the handle; -1 when unmapping or closing failed or the handle is null.
QOR_API t_errorcode sysshmem_close(t_sysshmem shm);

// --- processes ------------------------------------------------------------------------
typedef t_int32 t_processid;

QOR_API t_processid sysprocess_getcurrentid(void);
// Non-zero when the process runs 64-bit code.
QOR_API long sysprocess_fitsarch(t_processid pid);
// The process's bundle path (its file path cut at the first "/Contents") as a new
// block the caller frees with sysmem_freeptr; -1 for an unknown process.
QOR_API t_errorcode sysprocess_getpath(t_processid pid, char** path);
// The first running process whose bundle path is the same file; 0 when none.
QOR_API t_processid sysprocess_getid(const char* path);
// Brings the process's windows to the front; -1 for an unknown process.
QOR_API t_errorcode sysprocess_activate(t_processid pid);
// Starts the bundle's (or file's) executable with the argument text split at
// spaces (at most 8 arguments). The new process id, or 0.
QOR_API t_processid sysprocess_launch(const char* path, const char* cmdline);
// 1 while the process exists (for a launched process: while the one launched exists).
QOR_API long sysprocess_isrunning(t_processid pid);

// --- process watcher ----------------------------------------------------------------
typedef void (*t_sysprocesswatcher_fn)(void* data);

// Calls callback(data) once, on its own thread, when the process has gone.
// Freeing the watcher (object_free) stops and joins its thread.
QOR_API t_object* sysprocesswatcher_new(t_processid pid, method callback, void* data);

QOR_END_C

#ifdef __cplusplus
static_assert(sizeof(struct _sysshmem) == 24 && offsetof(struct _sysshmem, ptr) == 8 &&
              offsetof(struct _sysshmem, fd) == 16);
#endif
