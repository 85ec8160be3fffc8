// jpatcherlib/windows/rcviewer.h: the conflict viewer of a patcher: a locked
// patcher window holding one "rcviewer" box whose data view lists the
// entries of the patcher's collective that disagree with the files of the
// same names on disk (Name, Device Version, Action, Disk Version), each with
// a menu choosing which version a later merge keeps. Controlled by a
// "resolveconflicts" object; one per patcher, kept in the patcher's
// extension store under "resolveconflicts_editor"; its rectangle is kept
// there under "resolveconflicts_editor_prefs" when its window closes.
// Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Defines "resolveconflicts", "rcviewer" and "rcpreferences" (once).
QOR_INTERNAL void resolveconflicts_initclass(void);
// Opens (or brings back) the viewer of a patcher and updates it; the viewer.
QOR_INTERNAL t_object* resolveconflicts_show(t_object* patcher);
// Brings the rows to the collective's conflicts as they are now.
QOR_INTERNAL void resolveconflicts_update(t_object* x);
QOR_INTERNAL t_object* resolveconflicts_getwindow(t_object* x);
QOR_INTERNAL t_object* resolveconflicts_getdataview(t_object* x);
// The text of one version of an entry: its date as local date and time,
// then its size (bytes, KB or MB) unless the entry is a plug-in bundle.
QOR_INTERNAL void resolveconflicts_infostr(t_fourcc type, t_uint64 date, t_uint64 size, char* out, long outsize);
// Gives the patcher class its "resolveconflicts" message (start-up, as the
// patcher class is made: before any patcher exists).
QOR_INTERNAL void resolveconflicts_addpatchermessage(void);

// "updatecommand": whether the command is enabled now; *flag becomes 1.
QOR_INTERNAL long resolveconflicts_updatecommand(t_object* x, t_symbol* command, long* flag);
// The commands "revealinfinder" (the selected row's disk file in the file
// manager) and "listconflicts" (one line posted per conflict). A generic
// error for an object that is no conflict viewer.
QOR_INTERNAL t_errorcode resolveconflicts_reveal(t_object* x, t_symbol* s, long argc, t_atom* argv, t_atom* rv);
QOR_INTERNAL t_errorcode resolveconflicts_listconflicts(t_object* x, t_symbol* s, long argc, t_atom* argv,
                                                       t_atom* rv);
// Enablers: a row is selected; always.
QOR_INTERNAL long resolveconflicts_rowselected_enable(t_object* x, t_symbol* s);
QOR_INTERNAL long resolveconflicts_always_enable(t_object* x, t_symbol* s);

QOR_END_C
