// Finding and naming boxes: walks, lookups by id, name and name path,
// monikers, unique names and sending to boxes.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"

struct dictionary;

QOR_BEGIN_C

typedef long (*t_jpatcher_iterfn)(void* data, t_object* obj);
typedef long (*t_jpatcher_traversefn)(t_jpatcher* patcher, void* data);
// Called for every box or cord with the three values given.
typedef void (*t_jpatcher_applyfn)(t_object* item, void* a, void* b, void* c);

// Flags: 1 deep, 2 skip boxes without object, 4 pass boxes, 8 only "box"
// subpatchers, 16 the patcher itself first. result: the box where it stopped.
QOR_API t_object* jpatcher_iterate(t_jpatcher* p, t_jpatcher_iterfn fn, void* data, long flags, t_object** result);
// Flags: 1 skip subpatchers with a file, 2 visit after the subpatchers, 4 a
// non-zero answer skips the subtree.
QOR_API long jpatcher_traverse_flags(t_jpatcher* p, t_jpatcher_traversefn fn, void* data, long* result, long flags);
// The patchers below p only (not p itself), with the flags above; a visited
// table, when given, keeps each patcher to one visit. Non-zero when ended.
QOR_API long jpatcher_subtraverse(t_jpatcher* p, t_jpatcher_traversefn fn, void* data, long flags, struct hashtab* table);
QOR_API long jpatcher_traverse(t_jpatcher* p, t_jpatcher_traversefn fn, void* data, long* result);
// Calls fn for p and every patcher below it not yet in the visited table
// (adding each); a non-zero answer ends the walk and is stored in *result.
// Private message "traverseunique", sent by walks over the open windows.
QOR_API long jpatcher_traverseunique(t_jpatcher* p, t_jpatcher_traversefn fn, void* data, struct hashtab* visited,
                                     long* result);

// Clears the visited mark of p and of every patcher below it (private
// message "traverseclear").
QOR_INTERNAL void jpatcher_clearvisited(t_jpatcher* p);
QOR_INTERNAL void jpatcher_traverseclear(t_jpatcher* p);

// The touched mark of a box class: a bit of the class flags that tools set on
// the classes of boxes they handled; jpatcher_touchedflag_clear clears it on
// the classes of every box of p and of its subpatchers.
enum { CLASS_FLAG_TOUCHED = 0x1000 };
QOR_INTERNAL long class_touchedflag_get(t_class* c);
QOR_INTERNAL void class_touchedflag_set(t_class* c);
QOR_INTERNAL void class_touchedflag_clear(t_class* c);
QOR_INTERNAL long jbox_get_touchedflag(t_jbox* b);
QOR_INTERNAL void jbox_set_touchedflag(t_jbox* b, long flag);
QOR_INTERNAL void jpatcher_touchedflag_clear(t_jpatcher* p);

QOR_API t_jpatcher* jpatcher_subpatcherfrombox(t_jbox* b);
QOR_API t_jbox* jpatcher_getboxfromid_ex(t_jpatcher* p, t_symbol* id, t_jpatcher** instance);
QOR_API t_jbox* jpatcher_getnamedbox_ex(t_jpatcher* p, t_symbol* name, t_jpatcher** instance);
// Splits a name path at runs of ':' into a null-terminated array written to
// *out (free it with jpatcher_namepath_symarray_free); 0, or an error with
// *out null.
QOR_API t_errorcode jpatcher_namepath_symarray_new(t_symbol* name, t_symbol*** out);
QOR_API void jpatcher_namepath_symarray_free(t_symbol** path);
QOR_API t_jbox* jpatcher_resolvebox_symarray(t_jpatcher* p, t_symbol** path, t_symbol** attr);
QOR_API t_jbox* jpatcher_resolvebox_symarray_ex(t_jpatcher* p, t_symbol** path, t_symbol** attr, t_jpatcher** where);
QOR_API t_jbox* jpatcher_resolvebox_ex(t_jpatcher* p, t_symbol* name, t_symbol** attr, t_jpatcher** where);
QOR_API t_jbox* jpatcher_resolvebox(t_jpatcher* p, t_symbol* name, t_symbol** attr);
QOR_API t_object* jpatcher_resolveobj(t_jpatcher* p, t_symbol* name, t_symbol** attr);
QOR_API t_jpatcher* jpatcher_resolvepatcher(t_jpatcher* p, t_symbol* name);
QOR_API t_jbox* jpatcher_resolvebox_boxpath(t_jpatcher* p, t_symbol* path);
// A path of box ids already split: each element but the last leads into the
// subpatcher (or instance) of the box with that id.
QOR_API t_jbox* jpatcher_resolvebox_boxpath_symarray(t_jpatcher* p, t_symbol** path);
QOR_API t_object* jpatcher_getnthobject(t_jpatcher* p, long n);
// The back-most box, the front-most box, and the first cord.
QOR_API t_object* jpatcher_getfirstobject(t_jpatcher* p);
QOR_API t_object* jpatcher_getlastobject(t_jpatcher* p);
QOR_API t_object* jpatcher_getfirstline(t_jpatcher* p);
// fn(item, a, b, c) for every box, or every cord; nothing without a list.
QOR_API void jpatcher_applytoboxes(t_jpatcher* p, t_jpatcher_applyfn fn, void* a, void* b, void* c);
QOR_API void jpatcher_applytolines(t_jpatcher* p, t_jpatcher_applyfn fn, void* a, void* b, void* c);
// Opens p and every patcher below it not loaded from a file of its own for editing.
QOR_API void jpatcher_applyedit(t_jpatcher* p);
QOR_API t_errorcode jpatcher_getboxes(t_jpatcher* p, long* argc, t_atom** argv);
QOR_API t_errorcode jpatcher_getboxnames(t_jpatcher* p, long* count, t_symbol*** names);
QOR_API void jpatcher_getvnewobj(t_jpatcher* p, t_object** box);
QOR_API void jpatcher_getvnewobjparent(t_jpatcher* p, t_jpatcher** parent);
QOR_API long jpatcher_containedwithin(t_jpatcher* p, t_symbol* classname, long nearestonly);
QOR_API t_jbox* jpatcher_nthintobox(t_jpatcher* p, t_symbol* s, t_atom* argv);
// Asks each box of the patcher (not deeper) to reload ("pupdate") its
// subpatchers saved or loaded under the name and not being edited; nothing
// for a patcher of a collective.
QOR_API void jpatcher_classupdate(t_jpatcher* p, t_symbol* classname);
QOR_API t_jbox* jpatcher_classintobox(t_jpatcher* p, long argc, t_atom* argv);
// Flags: 1 class name, 2 box text, 4 scripting name, 0x10000 match case,
// 0x20000 whole text. argv1: ids hit in p; argv2: (patcher id, hits) pairs.
QOR_API t_errorcode jpatcher_find(t_jpatcher* p, const char* text, long flags, long* argc1, t_atom** argv1,
                                  long* argc2, t_atom** argv2);

QOR_API struct dictionary* jpatcher_monikerforobject(t_jpatcher* p, t_object* obj);
QOR_API t_object* jpatcher_objectformoniker(t_jpatcher* p, t_object* moniker);

QOR_API t_symbol* jpatcher_uniqueboxname(t_jpatcher* p, t_symbol* name);
QOR_API void jpatcher_deleteboxname(t_jpatcher* p, t_jbox* b);
QOR_API void jpatcher_forceboxname(t_jpatcher* p, t_jbox* b, t_symbol* name);
QOR_API t_errorcode jpatcher_beginlognamechanges(t_jpatcher* p);
QOR_API t_errorcode jpatcher_endlognamechanges(t_jpatcher* p);

QOR_API void jpatcher_sendmessage(t_object* obj, short argc, t_atom* argv);
QOR_API void jpatcher_sendbox(t_jpatcher* p, t_jbox* b, short argc, t_atom* argv);
QOR_API void jpatcher_sendobj(t_jpatcher* p, t_jbox* b, short argc, t_atom* argv);

// True when the error dictionary's "message" equals text.
QOR_API long jpatcher_match_obstrusive_cb(struct dictionary* error, const char* text);
// Clears *flag when the view is unlocked; answers the view's locked state.
QOR_API long jpatcher_clearifunlocked(t_object* view, long* flag);

QOR_END_C

#ifdef __cplusplus
#include <vector>

#include "qor/qor_linklist.h"

// The items of a list as they stand now, so that the list may change while
// they are walked. An empty or missing list gives none.
inline std::vector<void*> jpatcher_list_items(t_linklist* l)
{
    std::vector<void*> items;
    if (!l)
        return items;
    const t_atom_long n = linklist_getsize(l);
    if (n <= 0)
        return items;
    items.resize(static_cast<size_t>(n));
    const t_atom_long got = linklist_makearray(l, items.data(), n);
    items.resize(static_cast<size_t>(got < 0 ? 0 : got));
    return items;
}
#endif
