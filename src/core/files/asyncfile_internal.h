// The asynchronous files' request ring, for the files layer and its tests.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_asyncfile.h"

QOR_BEGIN_C

// Slots of the request ring: queued requests plus the one being carried out.
enum { ASYNCFILE_RING_SLOTS = 4096 };

// Starts the worker once (also on the first request); installs the quit task.
QOR_INTERNAL void asyncfile_init(void);
// Queues the block (waiting for it with ASYNCFILE_WAIT): 0, or -1 when
// refused (no block, every slot in use, quitting, or a wait asked for on the
// worker thread itself, which would never end).
QOR_INTERNAL t_errorcode asyncfile_makerequest(t_asyncfilerequest* request);
// Refuses new requests, lets the worker finish those queued, then stops it.
// The quit task; later calls do nothing.
QOR_INTERNAL void asyncfile_terminate(void);

QOR_END_C
