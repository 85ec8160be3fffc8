// A patcher's file identity and the watching of its file (see jpatcher_fileid.cpp).
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_jpatcher.h"

QOR_BEGIN_C

// Sets the file identity ("filename", path id) and starts watching the file
// when it lies in a real folder (a negative path id).
QOR_API void jpatcher_filename(t_jpatcher* p, const char* filename, short path);
// Looks the file up on the search path again; 0 when not found.
QOR_API short jpatcher_resolvepath(t_jpatcher* p, short oldpath);
QOR_API t_symbol* jpatcher_getfiletype(t_jpatcher* p);
QOR_API t_fourcc jpatcher_filetype(t_jpatcher* p);
// Writes ".qorpat" when it fits (else an empty text); answers its length.
QOR_API long jpatcher_extension(t_jpatcher* p, char* text, long size);
QOR_API t_symbol* jpatcher_getfilepath(t_jpatcher* p);
QOR_API t_symbol* jpatcher_getpathname(t_jpatcher* p);
// The folder and the file name joined; without a file name the path the
// patcher was opened from, else its title.
QOR_API t_symbol* jpatcher_getrealfilepath(t_jpatcher* p);
// The file path, or that of the nearest holding ancestor that has one.
QOR_API t_symbol* jpatcher_getsavefilepath(t_jpatcher* p);
// Sets or clears the abstraction flag of p and of every patcher inside it.
QOR_API void jpatcher_setabstraction(t_jpatcher* p, long flag);
// Whether Save, and Save As, are refused for the patcher: Save for a patcher
// that may not be edited, or that lies in a box with no file to save into up
// the tree; Save As only for a patcher of the old format that may not be edited.
QOR_API long jpatcher_save_disabled(t_jpatcher* p);
QOR_API long jpatcher_saveas_disabled(t_jpatcher* p);
// Why Save (saveas 0) or Save As (saveas 1) is refused for the patcher, as a
// phrase for the user; null when it is not refused.
QOR_INTERNAL const char* jpatcher_save_refusal(t_jpatcher* p, long saveas);
QOR_INTERNAL void jpatcher_path_m(t_jpatcher* p);
QOR_API void jpatcher_getdescription(t_jpatcher* p, char* out, long size);
// out holds at least 512 characters.
QOR_API void jpatcher_helpname(t_jpatcher* p, char* out);
// The file changed on disk: the holding box rebuilds the patcher.
QOR_API void jpatcher_filechanged(t_jpatcher* p);
QOR_API void jpatcher_pupdate(t_jpatcher* p, t_object* holder);
// The file changed (a collective's copy of it was rewritten): every open
// patcher reloads the subpatchers saved under that file name.
QOR_API void jpatcher_dopupdate(t_symbol* filename);
// 1 once the file of an open top-level patcher changed on disk (the patcher
// kept its contents and its window shows the change), else 0.
QOR_API long jpatcher_filechangedondisk(t_jpatcher* p);

// Frees the patcher's watcher client (the patcher is being freed).
QOR_INTERNAL void jpatcher_freefilewatcher(t_jpatcher* p);
// The clients watching one file, and whether its watcher runs (for tests and diagnostics).
QOR_INTERNAL long jpatcher_filewatcher_clients(short path, const char* name);
QOR_INTERNAL long jpatcher_filewatcher_running(short path, const char* name);
// The file watchers' classes (once).
QOR_INTERNAL void jpatcher_fileid_initclasses(void);

QOR_END_C
