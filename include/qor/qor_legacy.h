// Older class setup: the installation stack that collects a class's pieces
// while a plug-in's entry point (or a kernel setup function) runs, legacy
// instances made on demand, raw legacy records, and the quit tasks run at
// shutdown.
//
// Installation runs on the thread that loads the class. Quit tasks may be
// installed from any thread and run on the main thread at shutdown.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// --- installation ------------------------------------------------------------
// Pushes a new installation (the loader calls it before a plug-in's entry
// point; obj_new with nulls for kernel classes).
QOR_INTERNAL void c_setup(t_messlist* newmess, t_symbol* classname, short loadpath, t_symbol* filename);
// Defines an old-style class in the current installation. Type codes after
// `type` end at a 0.
QOR_API void setup(t_messlist** ident, method makefun, method freefun, long size, method menufun, short type, ...);
// Resets the template for a kernel legacy class.
QOR_INTERNAL void c_new(t_symbol* name, method freefun, long size, short shortheader, short noinlet);
QOR_API void class_setname(const char* obname, const char* filename);
QOR_API void alias(const char* name);
// Older plug-ins call it: posts that it is no longer supported, answers 0.
QOR_API long force_install(void);
// Adds, for the install record being built, the file name less its suffix as
// an alias of the class when it differs from the class name.
QOR_INTERNAL void install_checkalias(t_symbol* filename, t_symbol* classname);
QOR_API void addmess(method f, const char* s, short type, ...);
QOR_INTERNAL void c_addmess(method f, t_symbol* s, short type, ...);
QOR_API void addbang(method f);
QOR_API void addint(method f);
QOR_API void addfloat(method f);
QOR_API void addinx(method f, short n);
QOR_API void addftx(method f, short n);
QOR_INTERNAL void addanything(method f);
QOR_INTERNAL void addlist(method f);
// Finishes the current installation, pops it and frees it.
QOR_INTERNAL void c_install(t_messlist** ident);
// Sets the no-inlet flag of the class behind an identifier (or of the class
// being installed while the identifier is still empty).
QOR_API void class_noinlet(t_messlist** ident);
QOR_INTERNAL void class_setnoinlet(t_class* c);
// Load path of the current installation, 0 when none.
QOR_INTERNAL short install_loadingpath(void);
// Registration of a class in "box" during an installation.
QOR_INTERNAL t_errorcode box_class_register(t_class* c);
// Next free entry of an installation (t_install*), growing its entries by 10.
QOR_INTERNAL t_messlist* install_add(void* install);

// --- legacy instances ----------------------------------------------------------
// A new instance of the class behind the identifier; on first use pushes an
// installation, calls setupfn(0) and installs it into the identifier.
QOR_INTERNAL void* obj_new(t_messlist** ident, method setupfn);
// The same, marking the class a box class before it is installed.
QOR_INTERNAL void* box_obj_new(t_messlist** ident, method setupfn);
// An instance of the class named by the list's entry 0.
QOR_INTERNAL void* c_newobject(t_messlist* list);
// Calls the class's free function with the record, then frees its memory.
QOR_INTERNAL void freeraw(void* record, t_class* c);
QOR_INTERNAL void obj_free(t_object* x);
// Object frees in progress across all threads.
QOR_INTERNAL long within_freeobject(void);

// --- quit tasks ----------------------------------------------------------------
typedef struct quittask {
    struct quittask* next;
    method fn;
    void* arg;
} t_quittask;

QOR_API void* quittask_install(method fn, void* arg);
// Removes the newest task with that function (and argument); nothing when none.
QOR_API void quittask_remove(method fn);
QOR_INTERNAL void quittask_remove2(method fn, void* arg);
// Runs the tasks newest first, freeing each, until none is left.
QOR_INTERNAL void quittask_exec(void);

QOR_END_C
