// jpatcherlib/drawing/qd.h: the class of the pen-and-port drawing state
// objects ("qd" in "nobox"); the calls are in qor/qor_qd.h.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_qd.h"

QOR_BEGIN_C
// Defines and registers the class; a second call does nothing.
QOR_INTERNAL void qd_initclass(void);
QOR_END_C
