// Start-up and shutdown steps of the application's own subsystems that are
// not built yet (system information, translation, preferences, fonts, box
// colours, interface definition, prototypes, system menu, built-in operator
// and key classes): each does the least its place in the order needs.
// Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// The application's file name (for example "Qor.app"), filled by sysinfo_acquire.
extern char g_qor_appfilename[512];

QOR_INTERNAL void sysinfo_acquire(void);
// The application's version text (the bundle's version, "" until read) and
// "Version <text>" for the about box and the support information (out holds
// at least 512 bytes); the system as "Linux Version <major>.<minor>.<bugfix>
// <machine>" in a static buffer.
QOR_INTERNAL void sysinfo_setversiontext(const char* text);
QOR_INTERNAL const char* sysinfo_getversiontext(void);
QOR_INTERNAL void sysabout_getversion(char* out);
QOR_INTERNAL const char* sysinfo_getosversion(void);
QOR_INTERNAL void sysinfo_getappname(void);
QOR_INTERNAL const char* sysinfo_appname(void);
QOR_INTERNAL void translation_init(void);
QOR_INTERNAL void translation_initpaths(void);
QOR_INTERNAL void translation_getpreferredlanguage(void);
QOR_INTERNAL void preferences_preload(void);
QOR_INTERNAL void simpleprefs_init(void);
QOR_INTERNAL void preferences_startup(void);
QOR_INTERNAL void preferences_shutdown(void);
QOR_INTERNAL void fontinfo_init(void);
QOR_INTERNAL void fontmap_init(void);
QOR_INTERNAL void boxcolor_init(void);
QOR_INTERNAL void interface_init(void);
// The menu layer's reader of the interface definition, given the
// "interfaces" folder (0 when there is none).
typedef void (*t_interface_loader)(short path);
QOR_INTERNAL void interface_setloader(t_interface_loader fn);
// Key commands: whether an entry ("lookupcommand") applies in a class name
// space, and the keys of a class with their instruction texts (sorted without
// regard to case; both arrays the caller's to free).
QOR_INTERNAL void interface_addkeycommands(t_class* qorclass);
QOR_INTERNAL long interface_keycommand_enabled(t_atom* entry, t_symbol* name_space);
QOR_INTERNAL void interface_getkeycommands(t_symbol* name_space, t_symbol* cls, long* count, t_symbol*** keys,
                                           t_symbol*** texts);
QOR_INTERNAL void prototype_init5(void);
QOR_INTERNAL void sysmenu_init(void);
QOR_INTERNAL void obj2_init(void);
QOR_INTERNAL void defaults_startup(void);
QOR_INTERNAL void defaults_shutdown(void);

QOR_END_C
