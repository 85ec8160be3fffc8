// The qor object: the kernel's global receiver, one object of the class "qor"
// bound to the symbol "qor". It carries the application-wide attributes (the
// event interval, the font panel's font, the mixer settings and, added by the
// preferences store, every preference) and a message table of scheduler
// controls, document and path commands, settings, queries and diagnostics.
// Main thread, unless a handler says otherwise.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Start-up step: makes the receiver of old-format files ("#N"), defines the
// class, makes the one instance bound to "qor", binds "g_qor_newest", and
// makes the zobrin loader bound to "zobrin" and "zob".
QOR_INTERNAL void m_obj_init(void);
// Defines the classes "qor" and "zobrindummy" (once).
QOR_INTERNAL void qor_initclass(void);
// The class, or null before qor_initclass.
QOR_INTERNAL t_class* qor_class(void);
// The instance, or null before m_obj_init.
QOR_INTERNAL t_object* qor_object(void);

// --- overdrive (scheduler controls) -------------------------------------------
// Sets overdrive through the qor attribute "overdrive" (a preference); while
// that attribute does not exist, applies the state at once.
QOR_INTERNAL void qor_setoverdrive(long state);
// What the "overdrive" preference's notifier does with a new value: starts or
// stops the timer thread's polling and records the state.
QOR_INTERNAL void qor_overdrive_apply(long state);
// Overdrive now, and as last requested (what "checkpreempt" reports).
QOR_INTERNAL long qor_overdrive_state(void);
QOR_INTERNAL long qor_overdrive_requested(void);
// The overdrive locks of the debugger (see "lockoverdrive").
QOR_INTERNAL void qor_lockoverdrive(long state);
QOR_INTERNAL void qor_unlockoverdrive(long state);
QOR_INTERNAL long qor_overdrive_lockcount(void);
// The display refresh switch ("enablerefresh"): one byte, which the message
// and the preference of that name both read and write.
QOR_INTERNAL long qor_getenablerefresh(void);
QOR_INTERNAL void qor_setenablerefresh(long on);
QOR_INTERNAL char* qor_enablerefresh_byte(void);

// --- switches read by other parts --------------------------------------------
// The byte of a switch that an option preference of this name points at
// ("savedialogshowsfilelocation", "autoboxedit_patching",
// "autoboxedit_presentation", "selecttextonclick_patching",
// "selecttextonclick_presentation", "enablerefresh", "fixwidthonfontchange"),
// so that the message, the preference and the reader share one value; null
// for any other name.
QOR_INTERNAL char* qor_optionbyte(const char* name);
QOR_INTERNAL long qor_getdlgtofilepath(void);
QOR_INTERNAL double qor_getfixwidthratio(void);
QOR_INTERNAL double qor_getimportfontscale(void);
QOR_INTERNAL long qor_getautoboxedit(long presentation);
QOR_INTERNAL long qor_getselecttextonclick(long presentation);
QOR_INTERNAL long qor_getenablepathcache(void);
QOR_INTERNAL long qor_getdbenable(void);
QOR_INTERNAL long qor_getnotypeinfo(void);
QOR_INTERNAL long qor_getdisablecfm(void);
QOR_INTERNAL long qor_getcantclosetoplevelpatchers(void);
QOR_INTERNAL long qor_getsearchincollective(void);

// The document "openfilefront" keeps under the name, or null.
QOR_INTERNAL t_object* qor_frontdocument(t_symbol* name);

// Opens a URL in the user's web browser through xdg-open (no shell): 0, or
// the failure code that "launchbrowser" posts.
QOR_INTERNAL int qor_launchurl(const char* url);
// The program that opens URLs and files ("xdg-open"); tests point it elsewhere.
QOR_INTERNAL void qor_setlauncher(const char* program);

// Width factor of box width fitting ("fixwidthratio", 1.0) and whether a
// font change keeps a box's lines ("fixwidthonfontchange"): read by the box
// layer, written by the qor object's messages and the preferences.
#ifndef QOR_API_DATA
#define QOR_API_DATA __attribute__((visibility("default")))
#endif
extern QOR_API_DATA double g_qor_fixwidthratio;
extern QOR_API_DATA char g_qor_fixwidth_onfontchange;

QOR_END_C

QOR_BEGIN_C
// The commands whose handlers live above the kernel (windows, menus, views,
// editors, the file database, diagnostics): the application registers one
// hook at start-up and the qor object hands those messages to it (with the
// result atom of the messages that fill one, else null). Without a hook they
// do what the message table says for this build: nothing, or result 0.
typedef void (*t_qor_commandhook)(t_object* qor, t_symbol* s, long ac, t_atom* av, t_atom* rv);
QOR_INTERNAL void qor_setcommandhook(t_qor_commandhook hook);
// The remote-object server's messages ("startqorserver" with its atoms,
// "stopqorserver", "debugipc" with one long): the layer that holds the server
// registers one hook at start-up; the command hook above is told as well.
typedef void (*t_qor_serverhook)(t_symbol* s, long ac, t_atom* av);
QOR_INTERNAL void qor_setserverhook(t_qor_serverhook hook);
QOR_END_C
