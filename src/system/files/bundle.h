// Bundles: a folder shown as one file, holding code and a property list.
//
//   plug-in   NAME.qzo/Contents/Info.plist, PkgInfo, Linux-x86_64/NAME.so
//             (the executable is Contents/Linux-x86_64/ + CFBundleExecutable,
//             else NAME.so)
//   framework NAME.framework/libNAME.so.1
//   the application: Qor.app/Contents/Linux-x86_64/Qor
//
// Code is opened with dlopen(RTLD_NOW | RTLD_LOCAL). A function is answered only
// when it lies in the bundle's own file (dladdr), never in a library the code
// depends on. Main thread for loading; lookups on a loaded bundle from any thread.
#pragma once

#include <stddef.h>

#include "system/files/plist.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

typedef struct _bundle t_bundle;

// A bundle for a folder; null when the path names no folder. The property list
// is read here: a missing or malformed Info.plist leaves the bundle without one.
t_bundle* bundle_create(const char* path);
// Frees the bundle; the code it loaded stays loaded unless it was unloaded.
void bundle_release(t_bundle* b);

const char* bundle_getpath(const t_bundle* b);
// The Info.plist dictionary, or null.
const t_plist* bundle_getinfodictionary(const t_bundle* b);
// The value of a string key of the Info.plist, or null.
const char* bundle_getinfostring(const t_bundle* b, const char* key);
// The full path of the bundle's executable (0), or -1 when none can be named
// (an executable name that is not a plain file name, or no room).
long bundle_getexecutablepath(const t_bundle* b, char* out, size_t size);

// Loads the executable: 0 when loaded (also when already loaded), else -1 with
// the loader's text in `err` (may be null).
long bundle_loadexecutable(t_bundle* b, char* err, size_t errsize);
long bundle_isloaded(const t_bundle* b);
// Closes the executable's handle (the code stays while others depend on it).
void bundle_unloadexecutable(t_bundle* b);
// A function of the loaded executable by name, or null (also when the name is
// found only in another file).
void* bundle_getfunction(const t_bundle* b, const char* name);

// The bundle version as one 32-bit number: major in bits 24-31, minor in
// 20-23, bug-fix in 16-19, then the stage (0x20 development, 0x40 alpha, 0x60
// beta, 0x80 release) and the prerelease number, read from CFBundleVersion
// ("6.1.9", "1.0b2"). 0 when missing or not of that form.
t_uint32 bundle_getversionnumber(const t_bundle* b);
t_uint32 bundle_parseversion(const char* text);

// The bundle of the running application: the folder given to
// bundle_setmainpath, else the variable QOR_APP_BUNDLE, else the ".app" folder
// holding the executable (Qor.app/Contents/Linux-x86_64/Qor). Null when the
// program runs outside an application bundle. A folder given that is not an
// ".app" but holds "Qor.app" (the application tree) names that. Owned by this layer.
t_bundle* bundle_getmain(void);
// Sets (null: forgets) the application bundle's folder; the next
// bundle_getmain reads it again.
void bundle_setmainpath(const char* path);
// The application's private frameworks folder (Contents/Frameworks): 0, or -1
// without an application bundle or room.
long bundle_getprivateframeworkspath(const t_bundle* b, char* out, size_t size);

QOR_END_C
