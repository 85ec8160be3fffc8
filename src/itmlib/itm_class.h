// The transport class "itm": transports found by name, one per name and
// scheduler, and the global transport "internal". Kernel-internal.
#ifndef QOR_ITMLIB_ITM_CLASS_H
#define QOR_ITMLIB_ITM_CLASS_H

#include "itmlib/itm_internal.h"

// Start-up step: makes the classes, the source "internal" and the global
// transport, and binds its host-sync record to "##plugsync_host##". Runs once.
QOR_INTERNAL void itm_initclass(void);

// scheduler null means the global scheduler; source name null the default.
QOR_INTERNAL t_itm* itm_new(t_symbol* name, t_scheduler* scheduler, t_symbol* sourcename);
QOR_INTERNAL t_itm* itm_getnamed(t_symbol* name, t_scheduler* scheduler, t_symbol* sourcename, long create);
QOR_INTERNAL t_itm* itm_getglobal(void);
QOR_INTERNAL void itm_reference(t_itm* x);
QOR_INTERNAL t_atom_long itm_dereference(t_itm* x);
QOR_INTERNAL t_symbol* itm_getname(t_itm* x);

#endif
