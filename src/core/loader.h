// The loader's services to message buffers: the argument list of an
// evaluation, the object-creation reset hook and the loader's flags.
// Main thread.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// An outermost load is in progress.
extern t_int16 g_loader_inlowload;
// The object being made is to stay hidden.
extern t_int16 g_qor_hidethisobject;

// Ten atoms for an evaluation: a unique number (1000, 1001, ...), the first
// nine arguments, integer 0 for the rest; *outcount is set to 10.
QOR_INTERNAL void argpad(short argc, const t_atom* argv, short* outcount, t_atom* out);
// Called before an old-format patcher is evaluated; does nothing.
QOR_INTERNAL void newobject_reset(void);

QOR_END_C
