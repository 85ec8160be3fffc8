// jpatcherlib/patcher/jpatcher_errors.h: a patcher's obtrusive errors, the
// errors shown in the message bar of the window that holds the erring object.
// Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "jpatcherlib/patcher/jpatcher.h"

QOR_BEGIN_C

// Adds an error to the patcher whose window shows it (the nearest patcher up
// the tree with a visible framed view); without such a window the text goes to
// the console as an ordinary error of the object. An entry whose message is
// already listed is not added again. Any pointer may be null.
QOR_INTERNAL void jpatcher_add_obtrusiveerror(t_object* patcher, t_object* object, const char* message, t_object* owner,
                                              t_atom_long param, const char* linktext, const char* hyperlink,
                                              t_symbol* dontshowid);
// Entry index of the list: each output that is given is filled. The object
// and the owner are given out only while the object is still in the patcher's
// tree; owner and param only when the object is asked for as well. No
// patcher, list or entry: object and message come back empty.
QOR_INTERNAL void jpatcher_get_obtrusiveerror(t_object* patcher, long index, t_object** object, const char** message,
                                              t_object** owner, t_atom_long* param, const char** linktext,
                                              const char** hyperlink, t_symbol** dontshowid);
// Removes entry index (its owner gets "errordismissed" with the param) and
// notifies "obtrusiveerror", also when there was no such entry.
QOR_INTERNAL void jpatcher_clear_obtrusiveerror(t_object* patcher, long index);
// Clears entry 0 until none is left, then frees the list.
QOR_INTERNAL void jpatcher_clearall_obtrusiveerrors(t_object* patcher);
QOR_INTERNAL long jpatcher_obtrusiveerror_count(t_object* patcher);
// A link text beginning "qor:" sends the rest as a message without arguments
// to the object bound to "qor"; other links are not handled here.
QOR_INTERNAL void jpatcher_obtrusiveerror_linkclicked(t_object* patcher, long entry, const char* link);
// Asked before the patcher's window closes ("forbidclose"): while the message
// debugger holds an object of one of the patcher's boxes on its stack, shows
// why and answers that object (the close is refused); else null.
QOR_INTERNAL void* jpatcher_forbidclose(t_object* patcher);

QOR_END_C

QOR_BEGIN_C
// Owners of errors shown nowhere, told "errordismissed" when the patcher goes.
QOR_INTERNAL void jpatcher_remember_obtrusiveowner(t_object* patcher, t_object* owner);
QOR_INTERNAL void jpatcher_forget_obtrusiveowner(t_object* patcher, t_object* owner);
QOR_END_C
