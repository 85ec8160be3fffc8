// Least stand-ins for start-up, shutdown and document services whose real
// code is being built elsewhere: the file layer (application file record,
// file kinds, path lists, search-path cache, dialog paths, temporary files,
// folder iteration, path texts, documents and start-up files by kind), the
// plug-in export table, the patcher model's classes and the audio engine.
// Each is one short function, to be removed when the real one arrives.
// Main thread.
#pragma once

#include "qor/qor_fileformat.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

QOR_INTERNAL void path_getappfileref(void);
QOR_INTERNAL void fileformat_init(void);
QOR_INTERNAL void path_init(void);
QOR_INTERNAL void path_initprefs(void);
QOR_INTERNAL void fileutils_init(void);
QOR_INTERNAL void path_buildcache(void);
QOR_INTERNAL void path_setdefault(short path, short recursive);
QOR_INTERNAL void pathcache_new(void);
QOR_INTERNAL void fileutils_saveprefs(void);
QOR_INTERNAL void path_saveprefpaths(void);
QOR_INTERNAL void path_deletetempfiles(void);
QOR_INTERNAL void fileformat_shutdown(void);
QOR_INTERNAL void xpcoll_init(void);
QOR_INTERNAL void xpcoll_close(void);
QOR_INTERNAL void onecopy_init(void);
QOR_INTERNAL void filepreferences_initclass(void);
QOR_INTERNAL void userhistory_save(void);
QOR_INTERNAL void recent_save(void);
QOR_INTERNAL void obfile_init(void);
QOR_INTERNAL void project_init(void);
QOR_INTERNAL t_errorcode project_shutdown(void);
QOR_INTERNAL void machoglue_init(void);
QOR_INTERNAL void machoglue_close(void);
QOR_INTERNAL void jpatcher_api_init(void);
QOR_INTERNAL void ad_load(void);
QOR_INTERNAL void ad_unload(void);

// The application's folders: the folder that holds Qor.app (the application
// folder) and Qor.app/Contents. Found from the running executable
// (Contents/Linux-x86_64/<exe>); QOR_APP_BUNDLE names the bundle instead.
// Empty texts when the executable does not sit in a bundle.
QOR_INTERNAL const char* app_folderpath(void);
QOR_INTERNAL const char* app_contentspath(void);

// A path text to its folder's path id and the file name: 0, or -1 when
// nothing exists there. This file layer knows path id 0 only, so the name is
// the full path name.
QOR_INTERNAL short path_frompathname(const char* name, short* path, char* filename);
// Opens a document by its kind: 1 when something was opened, else 0.
QOR_INTERNAL short dropload(const char* name, short path);
// Loads a start-up file of message text: its messages are evaluated.
QOR_INTERNAL short startupfile(const char* name, short path);
// Loads a plug-in bundle by file name: 0, or non-zero when it failed.
QOR_INTERNAL short external_load(const char* name, short path, t_symbol* objectname);

// Named support folders and folder listing: the folder of that name beside
// the application or inside Yutbek/ there; -1 when there is none.
typedef struct _folderiter t_folderiter;
QOR_INTERNAL short path_sysnameinpath(const char* name, short* path);
QOR_INTERNAL t_folderiter* path_openfolder(short path);
QOR_INTERNAL short path_foldernextfile(t_folderiter* iter, t_fourcc* type, char* name, short flags);
QOR_INTERNAL void path_closefolder(t_folderiter* iter);
// Every package's subfolder of that name, as a count and path ids (none here).
QOR_INTERNAL long packages_subpathcount(const char* name);

QOR_END_C
