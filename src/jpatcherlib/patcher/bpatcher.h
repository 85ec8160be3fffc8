// The embedded subpatcher box ("bpatcher"), model side: a box that holds a
// patcher loaded from a file named by "name" (with "args") or, with "embed"
// on, kept in the parent's box dictionary.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_jpatcher.h"

struct dictionary;
struct linklist;

QOR_BEGIN_C

QOR_INTERNAL void jbpatcher_initclass(void);

// Sets the held patcher (null releases it); a non-patcher is refused with
// "what was loaded is not a patcher!".
QOR_API void jbpatcher_setpatcher(t_jbox* b, t_object* patcher);
// Loads the named patcher file into the box (see the "name" attribute).
QOR_API void jbpatcher_doreplace(t_jbox* b, t_symbol* name, long undoable);
// Builds the held patcher from a dictionary ("patcher" key or the patcher dictionary itself).
QOR_API void jbpatcher_fromdictionary(t_jbox* b, struct dictionary* d);
// Loads the file for the box with the atoms as the held patcher's numbered
// arguments (at most 9); the loaded object or null.
QOR_API t_object* jbpatcher_load(t_jbox* b, const char* filename, short path, t_fourcc type, long argc, t_atom* argv);
// 1 when the file is found on the search path (with one of the types given,
// else any patcher type), not counting the default folder; else 0.
QOR_API long jbpatcher_checkpath(t_jbox* b, t_symbol* name, const char* filename, short path, const t_fourcc* types,
                                 short ntypes);
// The held patcher, or null.
QOR_API t_object* jbpatcher_getpatcher(t_jbox* b);
// Legacy "bpatcher" arguments to box keys; -1 with 5 atoms or fewer.
QOR_API t_errorcode jbpatcher_stdargs(struct dictionary* d, t_symbol* s, long argc, t_atom* argv);

// What the view layer does for each component of a box's views: attach it to
// a patcher (null: drop its inner view), follow the offset, lay it out again.
typedef struct {
    void (*attach)(void* component, t_object* patcher);
    void (*offset)(void* component);
    void (*layout)(void* component);
    // The box is about to go: the view layer drops what it keeps for it.
    void (*boxfree)(t_jbox* box);
    // A box was made: the view layer starts what it keeps for it.
    void (*boxnew)(t_jbox* box);
} t_jbpatcher_viewhooks;
QOR_API void jbpatcher_setviewhooks(const t_jbpatcher_viewhooks* hooks);
// The box's view components (one per view of its patcher; not owned).
QOR_API struct linklist* jbpatcher_getviews(t_jbox* b);
QOR_API void jbpatcher_getoffset(t_jbox* b, double* x, double* y);
// Moves the contents: every component follows; "offset" is announced.
QOR_API void jbpatcher_setoffset(t_jbox* b, double x, double y);
// Runs item 1 or 2 of the box's context menu: opens the original file, or
// makes a new patcher with the held patcher's contents (embedded), or makes a
// new view of the held patcher; shown, and answered (null when nothing was made).
QOR_API t_object* jbpatcher_contextmenu_item(t_jbox* b, long item);

QOR_END_C
