// The queue of patchers waiting for their loadbang, and the legacy table
// loader. Main thread.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// Queues a patcher for "loadbang" at the end of the current load.
QOR_INTERNAL void loadbang_enqueue(t_object* patcher);
// Empties the queue, unless it is being sent.
QOR_INTERNAL void loadbang_clearqueue(void);
// Sends every queued patcher "loadbang" in order, then "clean", and empties the queue.
QOR_INTERNAL void loadbang_dequeue(void);
// Legacy table loader: makes nothing and answers null.
QOR_INTERNAL void* tabfromhandle(t_handle h, long count);

QOR_END_C
