// Recent files and projects. In the runtime form nothing is ever recorded:
// the lists exist and stay empty, "recentitems.txt" is read once and records
// nothing, and nothing is written. Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// The qor message "recentfile" type fullpath seconds: resolved, not recorded.
QOR_INTERNAL long recent_recentfile(t_object* x, t_symbol* type, t_symbol* path, long seconds);
QOR_INTERNAL void recent_save(void);
// which: 0 files, 1 projects. The lists are made and the file read on first use.
QOR_INTERNAL void recent_enumerate_list(long which);
// Count and a new array of one symbol a document (null for none; the caller frees it).
QOR_INTERNAL void recent_getlist_which(long which, long* count, t_atom** list);
QOR_INTERNAL void recent_getlist(long* count, t_atom** list);
QOR_INTERNAL void recent_project_getlist(long* count, t_atom** list);
// The document of a menu item id or a full path, or null: nothing is opened.
QOR_INTERNAL void* recent_fromcmd(long id);
QOR_INTERNAL void* recent_project_fromcmd(long id);
QOR_INTERNAL void* recent_fromname(t_symbol* path);
QOR_INTERNAL void* recent_project_fromname(t_symbol* path);

QOR_END_C
