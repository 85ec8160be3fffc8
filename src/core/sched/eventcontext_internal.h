// Event contexts and user gestures: the record pool, start-up and the
// current-gesture calls of the program itself (not exported to plug-ins).
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_eventcontext.h"

QOR_BEGIN_C

QOR_INTERNAL t_eventcontext* eventcontext_new(t_int64 ec_class, t_int64 variant, void* datum, t_object* object);
QOR_INTERNAL void eventcontext_free(t_eventcontext* context);
// A record its caller keeps (on its stack, say) begun as the calling thread's
// current context without the pool's exchange: an end of it unlinks it and
// frees nothing. `eventcontext_unlink` takes it out of the thread's chain
// wherever it still stands; it must be called before the record's memory goes.
QOR_INTERNAL void eventcontext_push(t_eventcontext* c, t_int64 ec_class, t_int64 variant, void* datum,
                                    t_object* object);
QOR_INTERNAL void eventcontext_unlink(t_eventcontext* c);
QOR_INTERNAL void eventcontext_startup(void);
QOR_INTERNAL void eventcontext_init(void);
// Number of pool records claimed right now (all threads).
QOR_INTERNAL long eventcontext_poolinuse(void);

QOR_INTERNAL t_usergesture* usergesture_get(void);
QOR_INTERNAL void usergesture_set(t_usergesture* gesture);
QOR_INTERNAL t_usergesture* usergesture_new(t_int64 id);
QOR_INTERNAL void usergesture_free(t_usergesture* gesture);

QOR_END_C
