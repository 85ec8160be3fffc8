// Open and save dialogs: the one-shot settings a caller makes before the next
// dialog (start folder, preselected type, key), the folder remembered per
// four-char dialog key, and the dialogs themselves, which the platform layer
// shows. Main thread only; the dialogs are modal.
#pragma once

#include "qor/qor_fileformat.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// The next open or save dialog remembers its folder under this key (0: none).
QOR_API void dialog_setkey(t_fourcc key);
// The open dialog: 0 when a file was chosen (name, path id and type filled
// in), non-zero when cancelled or while dialogs are suppressed.
QOR_API short open_dialog(char* name, short* path, t_fourcc* type, t_fourcc* types, short ntypes);
// The save-as dialog with a type menu; the name is proposed as the file name.
// 0 when confirmed (name, path id and type filled in), non-zero otherwise.
QOR_API short saveasdialog_extended(char* name, short* path, t_fourcc* type, t_fourcc* types, short ntypes);
// The save dialog for a patcher (binary flag given: 'qorb' or 'TEXT'; the flag
// becomes 2 for 'qorb', else 0) or for plain text (no flag). 0 saved, 1 not.
QOR_API short saveas_dialog(char* name, short* path, short* binary);
// The choose-folder dialog: 0 when a folder was chosen.
QOR_API short getfolder(short* path);
// Start folder of the next save dialog, only when forced or when the
// preference "savedialogshowsfilelocation" is on.
QOR_API void saveasdialog_pathset(short path, short force);
QOR_API void saveas_autoextension(char flag);
QOR_API void saveas_setselectedtype(t_fourcc type);
// Prompt and message texts of the open and save dialogs: each call keeps a
// copy (freeing the one before) that every later dialog shows, and answers it.
QOR_API const char* open_promptset(const char* text);
QOR_API const char* open_messageset(const char* text);
QOR_API const char* saveas_promptset(const char* text);
QOR_API const char* saveas_messageset(const char* text);

QOR_END_C
