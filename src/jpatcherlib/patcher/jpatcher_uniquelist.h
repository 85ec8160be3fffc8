// The distinct files a patcher tree is made of. Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"

struct linklist;

QOR_BEGIN_C

// Adds the patcher unless it has no file or one with the same file name is listed.
QOR_API void jpatcher_checkunique(struct linklist* list, t_jpatcher* p);
// A new list (referencing its items) of the patchers of the tree with a file
// of their own, one per name, and of the objects whose class was loaded from
// a file, one per class name.
QOR_API struct linklist* jpatcher_uniquelist(t_jpatcher* p);
// Appends the object when its class was loaded from a file, is not marked as
// a factory class or as kept out of collectives, and no object of the same
// class name is listed.
QOR_API void jpatcher_unique3rdpartyexternslist(struct linklist* list, t_object* o);
// List order of the file list (a t_cmpfn for linklist_sort): patchers before
// other objects, each kind by name ("name", else class name) in byte order.
QOR_API long jpatcher_sortbyobjectname_cb(void* a, void* b);
// The text of the file list: a heading line, then one line per file with a
// label, the name padded to a common column, and the file's folder or path.
// A new text (sysmem_freeptr it), or null.
QOR_INTERNAL char* jpatcher_listfiles_text(t_jpatcher* p);
// "listfiles": shows that text in a new text editor window.
QOR_API void jpatcher_listfiles(t_jpatcher* p);

QOR_END_C
