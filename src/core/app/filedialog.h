// Open and save dialogs, the platform's side: the application hands in the
// functions that show the dialogs (on the toolkit); without them every dialog
// answers "cancelled" with a line on the system log. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_filedialog.h"

QOR_BEGIN_C

// Shows a save dialog starting in `folder` (0: the dialog's own choice) with
// `defname` in the name field; fills name, path id and, when a type menu was
// offered, the type. 0 when the user saved, non-zero when cancelled.
typedef short (*t_platform_savedialog)(char* name, short* path, t_fourcc* type, const t_fourcc* types,
                                       short ntypes, short folder, const char* defname, char autoext);
// Shows an open dialog (a choose-folder dialog when `choosefolder` is set);
// 0 when an item was chosen, its name and folder filled in. Cancelled: the
// folder the dialog ended in goes to `path` and the answer is non-zero.
typedef short (*t_platform_opendialog)(char* name, short* path, t_fourcc* type, const t_fourcc* types,
                                       short ntypes, short folder, char choosefolder);

QOR_INTERNAL void filedialog_setplatform(t_platform_savedialog save, t_platform_opendialog open);
// While set (the qor object's "testing_dialogsuppress"), open and save
// dialogs answer 1 and the folder dialog -1 without showing anything.
QOR_INTERNAL void filedialog_suppress(long flag);
// The automated-test suppression flag (non-zero: suppress), which the standard
// dialogs obey too.
QOR_INTERNAL long filedialog_suppressed(void);
// The platform's dialog functions (null where none is installed).
QOR_INTERNAL void filedialog_getplatform(t_platform_savedialog* save, t_platform_opendialog* open);
// The folder remembered under a key: 0 and the record's path id and
// cancelled flag when there is one, -1 when there is none.
// Start folder of the next open dialog (cleared by it).
QOR_INTERNAL void opendialog_pathset(short path);
// The kept prompt and message texts (empty when never set), for the platform
// dialogs to show; outputs may be null.
QOR_INTERNAL void filedialog_gettexts(const char** openprompt, const char** openmessage, const char** saveprompt,
                                      const char** savemessage);
// The last file error's text: always empty here.
QOR_INTERNAL const char* file_errorstring(void);
QOR_INTERNAL short filedialog_remembered(t_fourcc key, short* path, char* cancelled);
// "setdialogpath" (key text, absolute path name), as the dialog-paths file sends it.
QOR_INTERNAL void fileutils_setdialogpath(t_symbol* key, t_symbol* pathname);

QOR_END_C
