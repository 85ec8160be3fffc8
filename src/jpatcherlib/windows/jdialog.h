// jpatcherlib/windows/jdialog.h: the standard dialogs the rest of the system
// calls by function: the one-line text prompt, the name-and-password dialog,
// the save, open and choose-folder dialogs, and the modal text editor laid
// over a box. While the automated-test suppression flag is set (the qor
// object's "testing_dialogsuppress") all but the name-and-password dialog
// answer at once as if cancelled; without a display every dialog answers
// cancelled with a line on the system log. Main thread only: each runs a
// modal loop, answered in tests through the dialog responder
// (juceext/FileDialogs.h).
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_jdialog.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// jdialog_showtext is declared in qor/qor_jdialog.h (plug-ins call it).
// 1 when confirmed, with the name and the password copied into the buffers
// that exist (each at least `size` bytes; texts are cut to size - 1 bytes);
// 0 when cancelled, buffers untouched. Never suppressed.
QOR_INTERNAL long jdialog_getnameandpassword(char* name, char* password, long size);
// The save dialog: -1 when suppressed or cancelled, else 0.
QOR_INTERNAL short jdialog_savefile(char* filename, short* path, t_fourcc* type, t_fourcc* types, short ntypes,
                                    t_object* parentview, short folder, const char* defname);
// The open dialog: -1 when suppressed, 1 when cancelled, 0 when chosen.
QOR_INTERNAL short jdialog_getfile(char* filename, short* path, t_fourcc* type, t_fourcc* types, short ntypes,
                                   short option, void* unused, const char* prompt);
// The choose-folder dialog: -1 when suppressed, 1 when cancelled, 0 when chosen.
QOR_INTERNAL short jdialog_choosefolder(short* path, short option);
// The modal editor over the box's component in the view (null: the patcher's
// first view). 0 when confirmed (a new copy of the text in *text when text is
// not null), -1 when cancelled, suppressed or the box is not shown.
QOR_INTERNAL long jdialog_boxeditorwindow(t_object* box, t_object* view, const char* title, const char* deftext,
                                          long flags, char** text);

QOR_END_C
