// Background tasks: requests (a task function and a completion function) that a
// pool of four threads runs in order of arrival while the caller goes on.
//
// Any thread may queue, join and cancel. Both functions run on a pool thread,
// never on the main thread: completions that touch the interface defer to it.
// A request pointer handed back to the caller names the request until it has
// finished; joining or cancelling a finished request is safe (the pointer is
// only compared, never read, once the request is gone).
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// States of a request.
enum {
    BACKGROUNDTASK_STATE_FINISHED = 0,
    BACKGROUNDTASK_STATE_QUEUED = 1,
    BACKGROUNDTASK_STATE_RUNNING = 2,
};

struct _backgroundtask;
// Task and completion functions: function(object, arguments, request).
typedef void (*t_backgroundtask_fn)(t_object* obj, void* args, struct _backgroundtask* request);

typedef struct _backgroundtask {
    t_ptr_int userword;   // the caller's last argument, not interpreted
    t_atom_long state;    // 1 queued, 2 running, 0 finished
    t_object* object;
    void* args;
    method task;
    method completion;
} t_backgroundtask;

// 0, or -1 when no request can be made or the pool is shutting down. The first
// call starts the pool. *request (when given) names the request until it finishes.
QOR_API t_errorcode backgroundtask_execute(t_object* obj, void* args, method task, method completion,
                                           t_backgroundtask** request, t_ptr_int userword);
// Queues a request that sends `s` with the atoms to obj, then the completion
// selector with its atoms to cobj (when not null). Both lists are copied.
QOR_API t_errorcode backgroundtask_execute_method(t_object* obj, t_symbol* s, long ac, t_atom* av, t_object* cobj,
                                                  t_symbol* cs, long cac, t_atom* cav, t_backgroundtask** request,
                                                  t_ptr_int userword);
// 0 after waiting while the request was queued or running; -1 when it was neither.
QOR_API t_errorcode backgroundtask_join(t_backgroundtask* request);
// 0 when it was still queued (removed and freed); 1 otherwise, once it is no longer running.
QOR_API t_errorcode backgroundtask_cancel(t_backgroundtask* request);
QOR_API t_errorcode backgroundtask_join_object(t_object* obj);
QOR_API t_errorcode backgroundtask_purge_object(t_object* obj);
QOR_API void backgroundtask_init(void);
// The quit task: from then on no request is accepted.
QOR_API void backgroundtask_terminate(void);

QOR_END_C

#ifdef __cplusplus
static_assert(sizeof(t_backgroundtask) == 48 && offsetof(t_backgroundtask, state) == 8 &&
              offsetof(t_backgroundtask, object) == 16 && offsetof(t_backgroundtask, args) == 24 &&
              offsetof(t_backgroundtask, task) == 32 && offsetof(t_backgroundtask, completion) == 40);
#endif
