// The legacy creator: a pseudo-object whose message list holds the old-style
// box creators by class name. Typed calls to it run a constructor without a
// receiver argument and leave the result in g_qor_newest.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

extern t_object* g_qor_qnewobj;
// The result of the last constructor call made through the legacy creator.
extern void* g_qor_newest;

QOR_END_C
