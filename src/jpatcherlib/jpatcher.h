// Patchers of the patcher model: what the kernel asks of a patcher.
#pragma once

#include "jpatcherlib/jbox.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Shows an error prominently in the patcher's window; a patcher without a view
// posts it as an ordinary error for the object. Link text, hyperlink and
// identifier may be null.
QOR_API void jpatcher_error_obtrusive(t_object* patcher, t_object* x, const char* text, const char* linktext,
                                      const char* hyperlink, t_symbol* identifier);

QOR_END_C

QOR_BEGIN_C

// The outermost patcher that contains the patcher (its "toppatcher"): the
// patcher itself when it names no parent.
QOR_API t_object* jpatcher_get_toppatcher(t_object* p);

// As jpatcher_error_obtrusive, with an owner whose "errordismissed" method the
// patcher calls when the user dismisses the error.
QOR_API void jpatcher_error_obtrusive_owner(t_object* patcher, t_object* x, const char* text, const char* linktext,
                                            const char* hyperlink, t_symbol* identifier, t_object* owner);

// The top-level patcher's outlets-disabled byte (1 after a stack overflow
// stopped message passing in it, until the overflow error is dismissed).
QOR_INTERNAL char jpatcher_get_outletsdisabled(t_object* p);
QOR_INTERNAL void jpatcher_set_outletsdisabled(t_object* p, char value);

// The user dismissed the patcher's obtrusive errors: each error's owner
// receives "errordismissed". Main thread.
QOR_INTERNAL void jpatcher_dismiss_obtrusive_errors(t_object* p);

QOR_END_C
