// Preferences store, preferences file, simple preferences and the preferences
// folder: the declarations shared inside the application (see
// qor/qor_preferences.h for what plug-ins call). Main thread.
#pragma once

#include <cstddef>

#include "core/object/internal_linkage.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// ---- store (preferences.cpp)
// Declares the application's preferences as attributes of a class (the qor
// object's class, during its set-up) and the preferences-inspector methods.
QOR_INTERNAL void preferences_declare_attributes(t_class* c);
QOR_INTERNAL void preferences_qorclass(t_class* c);
QOR_INTERNAL t_class* preferences_class(void);
QOR_INTERNAL double preferences_getfloat(const char* name);
QOR_INTERNAL void preferences_setfloat(const char* name, float value);
QOR_INTERNAL void preferences_defaults(void);
QOR_INTERNAL long preferences_applyingdefaults(void);
// Clients hear function(reason, folder): 1 after the file was read, 2 after it was written.
typedef void (*t_preferences_client)(long reason, short path);
QOR_INTERNAL void preferences_addclient(t_preferences_client fn);
QOR_INTERNAL void preferences_removeclient(t_preferences_client fn);
QOR_INTERNAL void preferences_callclients(long reason, short path);
QOR_INTERNAL t_errorcode class_attr_addattr_pointer(t_class* c, const char* attrname, const char* key, void* ptr);
QOR_INTERNAL t_errorcode object_attr_addattr_pointer(t_object* x, const char* attrname, const char* key, void* ptr);
// The value of an option preference by name (the store's byte, or the
// owner's byte the option points at); 0 for a name that is no option.
QOR_INTERNAL char preferences_flag(const char* name);
// The drawing layer's calls that three preferences hand their values to:
// "system_fontname" (the toolkit's default sans-serif typeface, not while
// defaults are applied), "nativetextrendering" and
// "maxcharheightforsubpixelantialiasing" (read back from there too). The
// application hands them over at start-up; until then the store keeps the
// values. Copied; null clears them. refresh_windows redraws every window
// (a change of "system_fontname" runs it at low priority on the main thread).
typedef struct preferences_drawinghooks {
    void (*set_default_fontname)(const char* name);
    void (*set_nativetextrendering)(long flag);
    long (*get_nativetextrendering)(void);
    void (*set_maxcharheight)(double height);
    double (*get_maxcharheight)(void);
    void (*refresh_windows)(void);
} t_preferences_drawinghooks;
QOR_INTERNAL void preferences_setdrawinghooks(const t_preferences_drawinghooks* hooks);

// ---- file (preferences_file.cpp)
QOR_INTERNAL t_errorcode preferences_savetohandle(t_object* x, t_symbol* key, t_handle* h, long flags);
QOR_INTERNAL short preferences_savefile(t_object* x, t_symbol* key, const char* filename, short path, long flags);
QOR_INTERNAL t_errorcode preferences_restore(t_object* x, const char* filename, t_symbol* key, short path,
                                             t_dictionary** whole, t_dictionary** sub);
QOR_INTERNAL void preferences_preload(void);
QOR_INTERNAL void preferences_startup(void);
QOR_INTERNAL void preferences_savenow(void);
QOR_INTERNAL void preferences_shutdown(void);
QOR_INTERNAL t_errorcode preferences_fromjsonfile(const char* filename, short path, t_dictionary** d);
QOR_INTERNAL void simpleprefs_init(void);
QOR_INTERNAL t_dictionary* simpleprefs_dictionary(void);
// Writes the simple preferences now when anything changed since the last write.
QOR_INTERNAL void simpleprefs_save(void);
QOR_INTERNAL void simpleprefs_shutdown(void);

// ---- folder and text preferences (textprefs.cpp)
QOR_INTERNAL short preferences_oldpath(const char* name, short* path);
QOR_INTERNAL short textpreferences_closetohandle(void* b, t_handle* h, t_ptr_int* size);
// Writes bytes as a file of the folder through a temporary file in the same
// folder, flushed to disk and renamed over the old one: readers see the old
// file or the new one, never a part. 0, or a file error.
QOR_INTERNAL short prefs_writefile(short path, const char* filename, const char* data, size_t size);
// Removes the temporary files that writes cut short left in a folder.
QOR_INTERNAL void prefs_removestale(short path);
// The folder of an id as a system path; false when it has none.
QOR_INTERNAL bool prefs_folderpath(short path, char* out, size_t size);

QOR_END_C

QOR_BEGIN_C
// The prototype values of a class that the writer's flag 2 compares against
// (the class defaults); the dictionary stays the caller's.
QOR_INTERNAL void preferences_setprototype(t_class* c, t_dictionary* values);
QOR_INTERNAL t_dictionary* preferences_getprototype(t_class* c);
QOR_END_C
