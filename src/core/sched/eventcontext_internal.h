// Event contexts and user gestures: the record pool, start-up and the
// current-gesture calls of the program itself (not exported to plug-ins).
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_eventcontext.h"

QOR_BEGIN_C

QOR_INTERNAL t_eventcontext* eventcontext_new(t_int64 ec_class, t_int64 variant, void* datum, t_object* object);
QOR_INTERNAL void eventcontext_free(t_eventcontext* context);
QOR_INTERNAL void eventcontext_startup(void);
QOR_INTERNAL void eventcontext_init(void);
// Number of pool records claimed right now (all threads).
QOR_INTERNAL long eventcontext_poolinuse(void);

QOR_INTERNAL t_usergesture* usergesture_get(void);
QOR_INTERNAL void usergesture_set(t_usergesture* gesture);
QOR_INTERNAL t_usergesture* usergesture_new(t_int64 id);
QOR_INTERNAL void usergesture_free(t_usergesture* gesture);

QOR_END_C
