// Error listeners: objects subscribed here receive every posted error as the
// message "error" with the error's text as atoms.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_builtins.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// error_subscribe and error_unsubscribe (any thread) are in qor_builtins.h.
// Number of subscriptions.
QOR_INTERNAL long error_subscribercount(void);

// With at least one listener: the text as atoms, preceded by the poster's name
// and a colon when there is a poster, sent as "error" to every listener, on the
// calling thread. Without listeners it does nothing.
QOR_INTERNAL void error_dispatch(t_object* x, const char* text);

QOR_END_C
