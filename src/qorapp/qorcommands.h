// The qor object's messages whose handlers live above the kernel (windows,
// dialogs, the clue window, the cursor): a table from message name to
// handler, installed as the qor object's command hook. Other layers add
// their handlers with qorapp_command_add. Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

typedef void (*t_qorapp_command)(t_object* qor, t_symbol* s, long ac, t_atom* av, t_atom* rv);

// Installs the table as the hook, with the handlers of this build (once).
QOR_INTERNAL void qorapp_commands_install(void);
// Adds or replaces the handler of a message.
QOR_INTERNAL void qorapp_command_add(const char* name, t_qorapp_command fn);

QOR_END_C
