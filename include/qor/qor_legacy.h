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
// Defines an old-style class in the current installation. Type codes after
// `type` end at a 0.
QOR_API void setup(t_messlist** ident, method makefun, method freefun, long size, method menufun, short type, ...);
QOR_API void class_setname(const char* obname, const char* filename);
QOR_API void alias(const char* name);
// Kept for old plug-ins: categories are filled by the qor message "oblist".
QOR_API void finder_addclass(const char* category, const char* classname);
// Older plug-ins call it: posts that it is no longer supported, answers 0.
QOR_API long force_install(void);
QOR_API void addmess(method f, const char* s, short type, ...);
QOR_API void addbang(method f);
QOR_API void addint(method f);
QOR_API void addfloat(method f);
QOR_API void addinx(method f, short n);
QOR_API void addftx(method f, short n);
// Sets the no-inlet flag of the class behind an identifier (or of the class
// being installed while the identifier is still empty).
QOR_API void class_noinlet(t_messlist** ident);

// --- legacy instances ----------------------------------------------------------

// --- quit tasks ----------------------------------------------------------------
typedef struct quittask {
    struct quittask* next;
    method fn;
    void* arg;
} t_quittask;

QOR_API void* quittask_install(method fn, void* arg);
// Removes the newest task with that function (and argument); nothing when none.
QOR_API void quittask_remove(method fn);

QOR_END_C
