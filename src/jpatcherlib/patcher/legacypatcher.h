// Legacy text patchers: "qor v2;" message text of "#N" and "#P" messages,
// the legacy creator bound to "#N", and the patcher's answers to the "#P"
// messages.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"

struct dictionary;

QOR_BEGIN_C

// Defines the legacy creator class and binds "#N" to its one object; adds the
// legacy messages to the patcher class; registers the legacy text reader with
// the loader. A second call does nothing.
QOR_INTERNAL void jpatcher_legacy_init(void);

// The legacy creator: makes the "#N" object (once) and answers it.
QOR_API t_object* c_qnew(void);
QOR_API t_class* qnew_getclass(void);

// One legacy box message ("newex", "newobj", "inlet", "user" ...) addressed to
// the patcher: the box made, or null.
QOR_API t_object* jpatcher_newinstance(t_jpatcher* p, t_symbol* kind, long argc, t_atom* argv);
// Box keys from the arguments of a legacy "newex" or "newobj" message.
QOR_API t_errorcode jnewobj_stdargs(struct dictionary* d, t_symbol* s, long argc, t_atom* argv);
// The font of a legacy box from its font number through the set-font block.
QOR_API void jpatcher_getboxfont(t_jpatcher* p, long fontnum, double* size, t_symbol** name);

// Builds the patcher that legacy text describes ("qor v2;" first). Answers
// the outermost patcher, or null with an error for text that is not a
// legacy patcher or makes none. The name is used in messages only.
QOR_API t_object* jpatcher_fromlegacytext(const char* name, const char* text, long length, short argc,
                                          t_atom* argv);
// Reads a legacy text file and builds its patcher.
QOR_API t_object* jpatcher_loadlegacytext(const char* filename, short path, short argc, t_atom* argv);

// Ends a patcher's construction ("pop"); defined with the patcher.
QOR_API void jpatcher_pop(t_jpatcher* p, long vis);

// While legacy text is read: the object the last "#N" line made goes when no
// "newobj" box took it (it is still the newest object) before this step (a
// further "#N" line, a "pop", the end of the read). Otherwise nothing.
QOR_INTERNAL void jpatcher_legacy_settlecreated(void);


QOR_END_C
