// Older class set-up and legacy records: the calls the program itself uses and plug-ins do not get.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

// Declarations.
QOR_BEGIN_C

// Pushes a new installation (the loader calls it before a plug-in's entry
// point; obj_new with nulls for kernel classes).
QOR_INTERNAL void c_setup(t_messlist* newmess, t_symbol* classname, short loadpath, t_symbol* filename);
// Resets the template for a kernel legacy class.
QOR_INTERNAL void c_new(t_symbol* name, method freefun, long size, short shortheader, short noinlet);
// Adds, for the install record being built, the file name less its suffix as
// an alias of the class when it differs from the class name.
QOR_INTERNAL void install_checkalias(t_symbol* filename, t_symbol* classname);
QOR_INTERNAL void c_addmess(method f, t_symbol* s, short type, ...);
QOR_INTERNAL void addanything(method f);
QOR_INTERNAL void addlist(method f);
// Finishes the current installation, pops it and frees it.
QOR_INTERNAL void c_install(t_messlist** ident);
QOR_INTERNAL void class_setnoinlet(t_class* c);
// Load path of the current installation, 0 when none.
QOR_INTERNAL short install_loadingpath(void);
// Registration of a class in "box" during an installation.
QOR_INTERNAL t_errorcode box_class_register(t_class* c);
// Next free entry of an installation (t_install*), growing its entries by 10.
QOR_INTERNAL t_messlist* install_add(void* install);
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
QOR_INTERNAL void quittask_remove2(method fn, void* arg);
// Runs the tasks newest first, freeing each, until none is left.
QOR_INTERNAL void quittask_exec(void);

// Sets the version word qorversion answers; once at start-up by the
// application, 1120 until then.
QOR_INTERNAL void qorversion_set(short word);
// String lists by identifying number: strings numbered from 1. The list is
// copied. Lists are added at start-up, before any reader runs.
QOR_INTERNAL void sysres_addstrings(long id, long count, const char* const* strings);
// String `index` (from 1) of list `id`, or null.
QOR_INTERNAL const char* sysres_getstring(long id, long index);
// String lists by name, in the older layout: a signed 16-bit count (native
// order) followed by that many strings, each one length byte and its bytes.
// The list is copied; a later list of the same name replaces it.
QOR_INTERNAL void sysres_init(void);
QOR_INTERNAL long sysres_addstring(const void* list, t_symbol* name);
// String `index` of the named list into out (room for 256 bytes; index 0 and
// 1 both give the first): 0, or -1 with out emptied when there is none.
QOR_INTERNAL long sysres_getnamedstring(t_symbol* name, long index, char* out);

QOR_END_C
