// Parallel tasks: one job split into up to 64 workers that run at the same
// time, one on the calling thread and the rest on pool threads; the call
// returns when all are done.
//
// Any thread may make and execute tasks. Only one execution uses a pool at a
// time: executing while the task's pool is busy answers -1 and runs nothing.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// Most workers a task makes.
#define SYSPARALLEL_MAX_WORKERS 64

// Priority byte of a task.
enum {
    SYSPARALLEL_PRIORITY_LOW = 0x00,
    SYSPARALLEL_PRIORITY_MEDIUM = 0x04,
    SYSPARALLEL_PRIORITY_HIGH = 0x08,
    SYSPARALLEL_PRIORITY_TASK_LOCAL = 0x20,   // always a pool of the task's own
    SYSPARALLEL_PRIORITY_TASK_LOCAL2 = 0x80,
};

// Task flags.
enum {
    SYSPARALLEL_TASK_FLAG_CALLERONLY = 0x1,   // pool threads kept out: only the calling thread's worker runs
};

struct _sysparallel_worker;
struct _sysparallel_threadpool;
typedef void (*t_sysparallel_worker_fn)(struct _sysparallel_worker* w);

// A task (class "sysparallel_task", namespace "nobox"). Workers read `cancelled`.
typedef struct _sysparallel_task {
    t_object ob;
    void* obex;                                   // extension store
    void* data;                                   // handed to every worker
    method workerproc;                            // called with the worker
    t_atom_long workercount;                      // workers the next execution uses
    struct _sysparallel_worker** workers;         // SYSPARALLEL_MAX_WORKERS slots, owned
    char priority;                                // attribute "priority"
    char benchmark;                               // attribute "benchmark"
    t_atom_long iteration;                        // attribute "iteration"
    double begintime;                             // attribute "begintime", ms
    double endtime;                               // attribute "endtime", ms
    t_atom_long cancelled;                        // set by "cancel"
    struct _sysparallel_threadpool* threadpool;   // private pool, owned, or null
    t_atom_long made;                             // workers made
    t_atom_long flags;
} t_sysparallel_task;

// One worker (class "sysparallel_worker", namespace "nobox").
typedef struct _sysparallel_worker {
    t_object ob;
    void* obex;
    void* data;
    method workerproc;
    t_sysparallel_task* task;
    t_atom_long id;       // attribute "id": 0, 1, ...
    double begintime;     // attribute "begintime", ms
    double endtime;       // attribute "endtime", ms
} t_sysparallel_worker;

// Pool selection switches, set when the first task is made.
extern t_atom_long g_parallel_host_multithreads_low;
extern t_atom_long g_parallel_host_multithreads_med;
extern t_atom_long g_parallel_host_multithreads_high;
extern t_atom_long g_parallel_host_task_owns_threadpool;

// n <= 0: one worker per processor; at most 64. Null without a worker function.
QOR_API t_sysparallel_task* sysparallel_task_new(void* data, method workerproc, long maxworkercount);
// Uses |n| workers (0: the processor count), at most the number made. Answers 0.
QOR_API t_errorcode sysparallel_task_workercount(t_sysparallel_task* x, long workercount);
QOR_API t_errorcode sysparallel_task_data(t_sysparallel_task* x, void* data);
QOR_API t_errorcode sysparallel_task_workerproc(t_sysparallel_task* x, method workerproc);
// 0, or -1 when the task's pool is busy with another execution.
QOR_API t_errorcode sysparallel_task_execute(t_sysparallel_task* x);
QOR_API void* sysparallel_task_cancel(t_sysparallel_task* x);
QOR_API void sysparallel_task_free(t_sysparallel_task* x);
QOR_API void sysparallel_task_benchprint(t_sysparallel_task* x);

QOR_API t_sysparallel_worker* sysparallel_worker_new(void* data, method workerproc, t_sysparallel_task* task);
QOR_API t_errorcode sysparallel_worker_execute(t_sysparallel_worker* x);
QOR_API void sysparallel_worker_free(t_sysparallel_worker* x);

// Processors the system schedules this process on.
QOR_API long sysparallel_processorcount(void);

QOR_END_C

#ifdef __cplusplus
static_assert(offsetof(t_sysparallel_task, obex) == 32 && offsetof(t_sysparallel_task, data) == 40 &&
              offsetof(t_sysparallel_task, workerproc) == 48 && offsetof(t_sysparallel_task, workercount) == 56 &&
              offsetof(t_sysparallel_task, workers) == 64 && offsetof(t_sysparallel_task, priority) == 72 &&
              offsetof(t_sysparallel_task, benchmark) == 73 && offsetof(t_sysparallel_task, iteration) == 80 &&
              offsetof(t_sysparallel_task, begintime) == 88 && offsetof(t_sysparallel_task, endtime) == 96 &&
              offsetof(t_sysparallel_task, cancelled) == 104 && offsetof(t_sysparallel_task, threadpool) == 112 &&
              offsetof(t_sysparallel_task, made) == 120 && offsetof(t_sysparallel_task, flags) == 128 &&
              sizeof(t_sysparallel_task) == 136);
static_assert(offsetof(t_sysparallel_worker, obex) == 32 && offsetof(t_sysparallel_worker, data) == 40 &&
              offsetof(t_sysparallel_worker, workerproc) == 48 && offsetof(t_sysparallel_worker, task) == 56 &&
              offsetof(t_sysparallel_worker, id) == 64 && offsetof(t_sysparallel_worker, begintime) == 72 &&
              offsetof(t_sysparallel_worker, endtime) == 80 && sizeof(t_sysparallel_worker) == 88);
#endif
