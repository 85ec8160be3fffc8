// "workspace": shows a file or a folder in the desktop's file manager.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C
// Defines the class "workspace" in "nobox" (once).
void workspace_class_init(void);
// Shows the item: the file manager's FileManager1 service on the session bus
// ("ShowItems" for an item, "ShowFolders" for a folder itself), else
// "xdg-open" of the folder. 0 shown, -1 (an error posted) when neither could.
long workspace_reveal(const char* syspath, long isfolder);
QOR_END_C
