// Error listeners: objects subscribed here receive every posted error as the
// message "error" with the error's text as atoms.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// Adds or removes a listener object (adding one twice has no further effect).
// Any thread.
QOR_INTERNAL void error_subscribe(t_object* x);
QOR_INTERNAL void error_unsubscribe(t_object* x);
QOR_INTERNAL long error_subscribercount(void);

// With at least one listener: the text as atoms, preceded by the poster's name
// and a colon when there is a poster, sent as "error" to every listener, on the
// calling thread. Without listeners it does nothing.
QOR_INTERNAL void error_dispatch(t_object* x, const char* text);

QOR_END_C
