// Start-up of the object layer: what obex_init calls beyond the core classes,
// and the hook through which the drawing layer's offscreen drawing class joins
// the fixed class order. Main thread, before and during start-up.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Defines and registers "obex_tester" and "obex_tester_subclass".
QOR_INTERNAL void obex_tester_init(void);

// The drawing layer's class set-up, called at its place in obex_init's order
// (the layer above installs it before start-up; none: skipped).
typedef void (*t_obex_classinit)(void);
QOR_INTERNAL void obex_setsketchinit(t_obex_classinit fn);

QOR_END_C
