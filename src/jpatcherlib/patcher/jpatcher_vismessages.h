// The window messages a patcher keeps while it has no view ("window" size,
// flags and the like, "selectbox"): kept in order in one command group on the
// patcher, run on the patcher once its first view exists (then the "window"
// messages reach that view), dropped with the patcher. Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "jpatcherlib/patcher/jpatcher.h"

QOR_BEGIN_C

// Keeps the message s argc argv for the patcher's first view. Object atoms are
// handed over: the store frees them with the message.
QOR_INTERNAL t_errorcode jpatcher_appendvismessage(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
// How many messages are waiting.
QOR_INTERNAL long jpatcher_getnumvismessages(t_jpatcher* p);
// Runs the waiting messages on the patcher, in the order they came, and drops
// them; nothing while the patcher has no view (they wait on).
QOR_INTERNAL void jpatcher_runvismessages(t_jpatcher* p);
// A "window" subcommand other than "linecount" and "setfont": to the first view
// as "window", or kept until there is one ("getsize" is not kept).
QOR_INTERNAL void jpatcher_window_forward(t_jpatcher* p, long argc, t_atom* argv);

QOR_END_C
