// A new empty patcher for the user. Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"

QOR_BEGIN_C

typedef t_symbol* (*t_jpatcher_untitledfn)(void);
// The windows library lends its next untitled window name at start-up.
QOR_INTERNAL void jpatcher_setuntitledhook(t_jpatcher_untitledfn fn);
// The next untitled window name ("Untitled", "Untitled1", ... without the
// windows library).
QOR_INTERNAL t_symbol* jpatcher_nextuntitled(void);
// An empty patcher named with the next untitled name and shown ("vis"); its
// first view gets "patcherdrawer" when the preference "newpatchershowsdrawer"
// is on. Null when it cannot be made.
QOR_API t_jpatcher* jpatcher_newdefault(void);

QOR_END_C
