// The queue of patchers waiting for their loadbang, the patcher-tree loadbang,
// and the legacy table loader. Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Links a patcher in front of the queue (through its "setnextloadbang").
QOR_INTERNAL void loadbang_queueobject(t_object* patcher);
// The same, under its older name.
QOR_INTERNAL void loadbang_enqueue(t_object* patcher);
// Takes a patcher out of the queue (a patcher being freed).
QOR_INTERNAL void loadbang_deleteobject(t_object* patcher);
// Empties the queue without sending, unless it is being sent.
QOR_INTERNAL void loadbang_clearqueue(void);
// Sends every queued patcher "loadbang" then "clean", in the order they were
// queued; patchers queued meanwhile wait for the next dequeue.
QOR_INTERNAL void loadbang_dequeue(void);
// True while loadbang_dequeue sends.
QOR_INTERNAL long loadbang_insending(void);
// "loadbang" then "clean" to a patcher and every patcher below it, inner ones
// first, through the walker the patcher model registers.
QOR_INTERNAL void loadbang_patcher(t_object* patcher);
typedef void (*t_loadbang_treefn)(t_object* patcher);
QOR_INTERNAL void loadbang_settreewalker(t_loadbang_treefn fn);
// Legacy table loader: makes nothing and answers null.
QOR_INTERNAL void* tabfromhandle(t_handle h, long count);

QOR_END_C
