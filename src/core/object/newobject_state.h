// Object creation state the kernel shares with the layers that make objects
// for boxes: the legacy creator pseudo-object, the last object it made, and
// the "#B" flag of a box being built. The last two are per thread, so a
// background thread making objects never takes the main thread's values.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// The legacy creator: a pseudo-object whose message list holds the old-style
// box creators by class name. Typed calls to it run a constructor without a
// receiver argument and leave the result in g_qor_newest.
extern t_object* g_qor_qnewobj;

QOR_END_C

// Both are initialised without code (constinit), so other files reach them
// directly rather than through g++'s per-variable access function: under g++'s
// undefined-behaviour checks that function's result was tested for null with a
// stale flag and reported as a null address.

// The result of the last constructor call made through the legacy creator on
// this thread.
extern thread_local constinit void* g_qor_newest;
// Set by the patcher model just before an object is made for a new box; the
// allocation on the same thread reads and clears it.
extern thread_local constinit char g_jnewobj_fresh_poundb;
