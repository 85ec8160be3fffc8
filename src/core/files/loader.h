// The loader's services to message buffers: the argument list of an
// evaluation, the object-creation reset hook and the loader's flags.
// Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// An outermost load is in progress.
extern t_int16 g_loader_inlowload;
// The object being made is to stay hidden.
extern t_int16 g_qor_hidethisobject;

// argpad (the ten atoms of an evaluation) is in core/binbuf.h.
// Called before an old-format patcher is evaluated; does nothing.
QOR_INTERNAL void newobject_reset(void);


// ---------------------------------------------------------------------------
// Loading of externals: plug-in bundles (".qzo", type 'iLaX') whose entry point
// ("main", else "ext_main") registers classes. Main thread.

// Start-up: makes the object-name table and becomes the kernel's class_load hook.
QOR_INTERNAL void external_init(void);
// The class_load hook: finds the bundle for a file name (the file layer's
// lookup among the plug-in kinds, with ".qzo" added when the name has no
// suffix; a full path name of a bundle; the "externals" folder beside the
// application) and loads it. 0 when loaded, else non-zero.
QOR_INTERNAL long external_classload(const char* filename, t_symbol* classname);
// Finds a plug-in bundle by file name as the hook does: 0 with the name to use
// (MAX_PATH_CHARS bytes of room) and its path id, else -1.
QOR_INTERNAL long external_locate(const char* filename, char* name, short* path);
// Loads the external in a file: 0 on success, else non-zero.
QOR_INTERNAL long external_load(const char* filename, short path, t_symbol* classname);
// Loads one bundle and calls its entry point once: 0, -1, or the file error.
QOR_INTERNAL long external_bundleload(void* mem, const char* filename, t_symbol* classname, short path);
// Failure memory, by the bundle's full path; emptied at the next pass of the
// main-thread queue after a failure.
QOR_INTERNAL long external_loadfailcheck(short path, const char* filename);
QOR_INTERNAL void external_loadfailset(short path, const char* filename);
QOR_INTERNAL void external_loadfailclear(void);
// The standard error output captured into a temporary file while a bundle's
// code loads; postredirect posts the captured lines (" %s") and removes the file.
QOR_INTERNAL void install_openredirect(void);
QOR_INTERNAL void install_closeredirect(void);
QOR_INTERNAL void install_postredirect(void);
// Old code-fragment plug-ins do not exist here: answers 0, and posts that
// loading them is disabled unless external_setcfmdisabled(0) was called.
QOR_INTERNAL long external_fragload(void* ignored, const char* filename, t_symbol* classname, short path);
QOR_INTERNAL void external_setcfmdisabled(long disabled);
// Box objects by class name, letter case ignored.
QOR_INTERNAL void* auxtable_search(long* found, t_symbol* classname, short argc, t_atom* argv);
QOR_INTERNAL void* auxtable_checkname(const char* name, short argc, t_atom* argv);
QOR_INTERNAL t_symbol* auxtable_checksym(t_symbol* name);
QOR_INTERNAL short external_vol(t_symbol* classname);
QOR_INTERNAL long IsExternal(t_symbol* classname);
QOR_INTERNAL void external_close(short refnum);
QOR_INTERNAL void Install(void);
QOR_INTERNAL long vstplug_load(void);
// Frameworks of the operating system do not exist here: *bundle = null, -4960.
QOR_INTERNAL long LoadFrameworkBundle(const char* name, void** bundle);
// Bundles loaded so far (kept loaded to the end of the program).
QOR_INTERNAL long external_loadedcount(void);

QOR_END_C
