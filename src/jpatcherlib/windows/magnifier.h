// jpatcherlib/windows/magnifier.h: the screen magnifier (class "magnifier",
// one object): made on first use of the qor object's "magnifier", which
// switches its lens on and off; freed at quit. The object follows the view
// being magnified and its own floating view ("patcherview" and
// "floatingpatcherview"), and keeps presentation, lock and selection the
// same in both. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

class PatcherMagnifierComponent;

QOR_BEGIN_C

QOR_INTERNAL void magnifier_initclass(void);
QOR_INTERNAL void magnifier_toggle(void);
QOR_INTERNAL void magnifier_shutdown(void);
QOR_INTERNAL t_object* magnifier_new(void);
QOR_INTERNAL void magnifier_free(t_object* x);
// The singleton (null before the first toggle) and its lens.
QOR_INTERNAL t_object* magnifier_getinstance(void);
QOR_INTERNAL PatcherMagnifierComponent* magnifier_getlens(t_object* x);

QOR_END_C
