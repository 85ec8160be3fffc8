// The built-in clock source "internal" and the operations that move a
// transport on it. Kernel-internal; called on the transport's scheduler thread.
#ifndef QOR_ITMLIB_ITM_INTERNAL_H
#define QOR_ITMLIB_ITM_INTERNAL_H

#include "itmlib/itm_standin.h"
#include "qor/qor_itmsource.h"

// The source "internal", made and filled in on first use.
QOR_INTERNAL t_itm_clocksource* itm_clocksource_internal(void);
// Puts a transport on the internal source (stopped, at its sync point).
QOR_INTERNAL void itm_useinternal(t_itm* x);

QOR_INTERNAL t_int64 itm_getstate(t_itm* x);
QOR_INTERNAL void itm_gettimesignature(t_itm* x, t_int64* num, t_int64* den);
QOR_INTERNAL double itm_gettime(t_itm* x);
QOR_INTERNAL void itm_sync(t_itm* x);
QOR_INTERNAL void itm_pause(t_itm* x);
QOR_INTERNAL void itm_resume(t_itm* x);
QOR_INTERNAL void itm_seek(t_itm* x, double oldticks, double newticks, long flag);
// Refuses a tempo <= 0 (or not finite) with an error post; re-syncs once per change.
QOR_INTERNAL t_errorcode itm_settempo(t_itm* x, double tempo);

#endif
