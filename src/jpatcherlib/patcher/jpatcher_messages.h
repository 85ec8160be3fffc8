// The methods of the patcher class's messages that live in the files of their
// subjects (geometry, files, views, drops, the older text format...). The
// class's one table of messages in jpatcher.cpp names them; nothing else
// registers them. Main thread, as the patcher model is.
#pragma once

#include "core/object/class_methods.h"
#include "core/object/internal_linkage.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "qor/qor_dictionary.h"

QOR_BEGIN_C

// The class's table of messages (for tests: each name once, each the class's method).
QOR_INTERNAL const qor::MessageRow* jpatcher_message_table(long* count);

QOR_INTERNAL t_atom_long jpatcher_depth_m(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
QOR_INTERNAL void jpatcher_layer_m(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
QOR_INTERNAL t_atom_long jpatcher_moveorsize_m(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
QOR_INTERNAL void* jpatcher_connect_m(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
QOR_INTERNAL void* jpatcher_disconnect_m(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
QOR_INTERNAL void* jpatcher_remove_m(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
QOR_INTERNAL void jpatcher_appendtodictionary_m(t_jpatcher* p, t_dictionary* d);
QOR_INTERNAL t_errorcode jpatcher_newpatchline_m(t_jpatcher* p, t_symbol*, long argc, t_atom* argv, t_atom* rv);
QOR_INTERNAL void jpatcher_filename_m(t_jpatcher* p, t_symbol* name, t_atom_long path, t_atom_long);
QOR_INTERNAL void jpatcher_filechanged_m(t_jpatcher* p);
QOR_INTERNAL void jpatcher_pupdate_m(t_jpatcher* p, t_object* holder);
QOR_INTERNAL long jpatcher_extension_m(t_jpatcher* p, char* text, long size);
QOR_INTERNAL void jpatcher_helpname_m(t_jpatcher* p, char* out);
// "openoriginal": loads the patcher's file again (its file name from its
// folder, else its real file path) and shows it. Answers the patcher
// opened, null when it has no file or the file cannot be loaded.
QOR_INTERNAL t_object* jpatcher_openoriginal_m(t_jpatcher* p);
QOR_INTERNAL void jpatcher_nowrite_m(t_jpatcher* p);
QOR_INTERNAL void jpatcher_setdspchain_m(t_jpatcher* p, t_object* chain);
QOR_INTERNAL t_object* jpatcher_getdspchain_m(t_jpatcher* p, t_object** out);
QOR_INTERNAL void* jpatcher_signal_getcpuusage_m(t_jpatcher* p, void* a, void* b);
QOR_INTERNAL t_object* jpatcher_gethub_m(t_jpatcher* p, long create);
QOR_INTERNAL void* jpatcher_getoverriddenprototype_m(t_jpatcher* p, t_class* c);
QOR_INTERNAL void jpatcher_makemixerpatcherowner_m(t_jpatcher* p);
QOR_INTERNAL void jpatcher_dumpboxes_m(t_jpatcher* p);
QOR_INTERNAL void jpatcher_notifypreview_m(t_jpatcher* p, void* data);
QOR_INTERNAL void jpatcher_getnextloadbang_m(t_jpatcher* p, t_object** out);
QOR_INTERNAL void jpatcher_setnextloadbang_m(t_jpatcher* p, t_object* next);
// The same under the names plug-ins call.
QOR_API void jpatcher_getnextloadbang(t_jpatcher* p, t_object** result);
QOR_API void jpatcher_setnextloadbang(t_jpatcher* p, t_object* next);
QOR_INTERNAL void jpatcher_clean_m(t_jpatcher* p);
QOR_INTERNAL t_errorcode jpatcher_baglines_m(t_jpatcher* p, t_jbox* b, long* count, t_atom** dicts);
QOR_INTERNAL t_errorcode jpatcher_findconnected_m(t_jpatcher* p, long n, t_atom* monikers, long* count, t_atom** boxes);
QOR_INTERNAL t_errorcode jpatcher_getneighbors_m(t_jpatcher* p, t_jbox* b, long flags, long max, t_symbol** excluded, long* count, t_atom** boxes);
QOR_INTERNAL void jpatcher_error_m(t_object* patcher, t_symbol*, long ac, t_atom* av);
QOR_INTERNAL void jpatcher_errorwithlink_m(t_object* patcher, t_symbol*, long ac, t_atom* av);
QOR_INTERNAL void jpatcher_imbed_m(t_jpatcher* p, t_object* box);
QOR_INTERNAL void jpatcher_vis_m(t_jpatcher* p);
QOR_INTERNAL void jpatcher_front_m(t_jpatcher* p);
QOR_INTERNAL void jpatcher_frontnocheck_m(t_jpatcher* p);
QOR_INTERNAL void jpatcher_dispose_m(t_jpatcher* p);
QOR_INTERNAL void jpatcher_wclose_m(t_jpatcher* p);
QOR_INTERNAL t_object* jpatcher_makeview_m(t_jpatcher* p, t_object* owner);
QOR_INTERNAL t_object* jpatcher_getnthview_m(t_jpatcher* p, long n);
QOR_INTERNAL void jpatcher_ownervis_m(t_jpatcher* p, t_object* owner);
// "view" [index] selector arguments: to view index, or to every view; answers
// the last view's answer (a result atom's object, symbol or integer, or what
// the typed method returns).
QOR_INTERNAL void* jpatcher_view_m(t_jpatcher* p, t_symbol*, long ac, t_atom* av);
// "openparent" and "opentoppatcher": "vis" to the parent or the outermost patcher.
QOR_INTERNAL void jpatcher_openparent_m(t_jpatcher* p);
QOR_INTERNAL void jpatcher_opentoppatcher_m(t_jpatcher* p);
// "vis" to the ancestor n + 1 levels up; nothing when there is none.
QOR_INTERNAL void jpatcher_openparentindex(t_jpatcher* p, long n);
QOR_INTERNAL void jpatcher_selectbox_m(t_jpatcher* p, t_symbol*, long argc, t_atom* argv);
// "grabfocus" box (typed): the box's notice "grabfocus"; answers -1 without a box.
QOR_INTERNAL t_errorcode jpatcher_grabfocus_m(t_jpatcher* p, t_symbol*, long argc, t_atom* argv);
QOR_INTERNAL void* jpatcher_legacybox_m(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
QOR_INTERNAL void jpatcher_fasten_m(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
QOR_INTERNAL void jpatcher_hidden_m(t_jpatcher* p, t_symbol*, long argc, t_atom* argv);
QOR_INTERNAL void jpatcher_lcolor_m(t_jpatcher* p, t_atom_long n);
QOR_INTERNAL void jpatcher_background_m(t_jpatcher* p);
QOR_INTERNAL void jpatcher_noclick_m(t_jpatcher* p);
QOR_INTERNAL void jpatcher_objectname_m(t_jpatcher* p, t_symbol* name);
QOR_INTERNAL void jpatcher_setbglock_m(t_jpatcher* p, t_atom_long v);
QOR_INTERNAL void jpatcher_origin_m(t_jpatcher*, t_symbol*, long, t_atom*);
QOR_INTERNAL void jpatcher_windowforward_m(t_jpatcher* p, t_symbol* s, long argc, t_atom* argv);
QOR_INTERNAL void jpatcher_window(t_jpatcher* p, t_symbol*, long argc, t_atom* argv);
QOR_INTERNAL void jpatcher_noedit_m(t_jpatcher* p);
QOR_INTERNAL void jpatcher_allowedit_m(t_jpatcher* p, t_symbol* please);
QOR_INTERNAL void jpatcher_setclass_m(t_jpatcher* p);
// Sets the project the patcher belongs to (null: none), as its client.
QOR_INTERNAL void jpatcher_setproject(t_jpatcher* p, t_object* project);
// "embedproject": the patcher holds the project (as jpatcher_setproject) and
// from then on writes it under "project" in its own dictionary, until it holds
// another project or none. Anything that is no live project is refused.
QOR_INTERNAL void jpatcher_embedproject(t_jpatcher* p, t_object* project);
// At quit: frees the table of global patcher names; names set later are kept
// by their patchers only (no table is made again). Installed as a quit task
// when the table is made.
QOR_INTERNAL void jpatcher_quittask(void);
// Kept for callers of the older interface: locking goes through the
// "locked" attribute of the patcher's views, so these do nothing.
QOR_INTERNAL void jpatcher_setlocked(t_jpatcher* p, long locked);
QOR_INTERNAL void jpatcher_updatelocked(t_jpatcher* p);
QOR_INTERNAL void jpatcher_showproject(t_jpatcher* p);
QOR_INTERNAL void jpatcher_setcoll(t_jpatcher* p, t_object* coll);
QOR_INTERNAL void jpatcher_frontcoll_m(t_jpatcher* p, t_object* coll, t_atom_long noclose);
QOR_INTERNAL void jpatcher_clearclass_m(t_jpatcher* p);
QOR_INTERNAL void jpatcher_name_m(t_jpatcher* p, t_symbol*, long ac, t_atom* av);
QOR_INTERNAL void jpatcher_getname_m(t_jpatcher* p, t_symbol** out);
QOR_INTERNAL void jpatcher_setname_m(t_jpatcher* p, t_symbol* name);
QOR_INTERNAL void jpatcher_getassoc_m(t_jpatcher* p, t_object** out);
QOR_INTERNAL void jpatcher_setassoc_m(t_jpatcher* p, t_object* assoc);
QOR_INTERNAL t_atom_long jpatcher_getlinecount_m(t_jpatcher* p);
QOR_INTERNAL void jpatcher_brgb_m(t_jpatcher* p, t_symbol*, long ac, t_atom* av);
QOR_INTERNAL void jpatcher_brgba_m(t_jpatcher* p, t_symbol*, long ac, t_atom* av);
QOR_INTERNAL void jpatcher_scalefonts_m(t_jpatcher* p, double factor);
QOR_INTERNAL void jpatcher_setrock_m(t_jpatcher* p, t_atom* enable, t_atom* deep);
QOR_INTERNAL t_atom_long jpatcher_acceptsdrag(t_jpatcher* p, t_object* drag, t_object* view);
QOR_INTERNAL void jpatcher_dragenter(t_jpatcher*, t_object*, t_object* view);
QOR_INTERNAL void jpatcher_dragmove(t_jpatcher*, t_object*, t_object*);
QOR_INTERNAL void jpatcher_dragexit(t_jpatcher*, t_object*, t_object* view);
QOR_INTERNAL void jpatcher_dragdrop(t_jpatcher* p, t_object* drag, t_object* view, double* xy);
QOR_INTERNAL void jpatcher_drag_patcher_abstraction(t_jpatcher* p, t_object* drag, t_ptr_int, t_object* view, void*);
QOR_INTERNAL void jpatcher_drag_patcher_subpatcher(t_jpatcher* p, t_object* drag, t_ptr_int, t_object* view, void*);
QOR_INTERNAL void jpatcher_drag_patcher_insert(t_jpatcher* p, t_object* drag, t_ptr_int, t_object*, void*);
QOR_INTERNAL void jpatcher_drag_patcher_open(t_jpatcher*, t_object* drag, t_ptr_int, t_object*, void*);
QOR_INTERNAL void jpatcher_drag_object_new(t_jpatcher* p, t_object* drag, t_ptr_int, t_object* view, void*);
QOR_INTERNAL void jpatcher_drag_message(t_jpatcher* p, t_object* drag, t_ptr_int, t_object* view, void*);
QOR_INTERNAL void jpatcher_drag_prototype(t_jpatcher* p, t_object* drag, t_ptr_int, t_object* view, void*);
QOR_INTERNAL void jpatcher_drag_file_message(t_jpatcher* p, t_object* drag, t_ptr_int, t_object* view, void* data);
QOR_INTERNAL void jpatcher_drag_color_bg(t_jpatcher* p, t_object* drag, t_ptr_int, t_object*, void*);
QOR_INTERNAL void jpatcher_drag_color_editingbg(t_jpatcher* p, t_object* drag, t_ptr_int, t_object*, void*);
QOR_INTERNAL void jpatcher_drag_module(t_jpatcher* p, t_object* drag, t_ptr_int i, t_object* view, void* data);
QOR_INTERNAL void jpatcher_drag_patchermodule(t_jpatcher* p, t_object* drag, t_ptr_int, t_object* view, void*);

// Drops handled by making a box from a table of class texts.
QOR_INTERNAL void jpatcher_drag_patcher_poly(t_jpatcher* p, t_object* drag, t_ptr_int i, t_object* view, void* data);
QOR_INTERNAL void jpatcher_drag_patcher_pfft(t_jpatcher* p, t_object* drag, t_ptr_int i, t_object* view, void* data);
QOR_INTERNAL void jpatcher_drag_audioplugin_vst(t_jpatcher* p, t_object* drag, t_ptr_int i, t_object* view, void* data);
QOR_INTERNAL void jpatcher_drag_javascript_js(t_jpatcher* p, t_object* drag, t_ptr_int i, t_object* view, void* data);
QOR_INTERNAL void jpatcher_drag_text_text(t_jpatcher* p, t_object* drag, t_ptr_int i, t_object* view, void* data);
QOR_INTERNAL void jpatcher_drag_folder_folder(t_jpatcher* p, t_object* drag, t_ptr_int i, t_object* view, void* data);
QOR_INTERNAL void jpatcher_drag_movie_qtmovie(t_jpatcher* p, t_object* drag, t_ptr_int i, t_object* view, void* data);
QOR_INTERNAL void jpatcher_drag_shader_slab(t_jpatcher* p, t_object* drag, t_ptr_int i, t_object* view, void* data);
QOR_INTERNAL void jpatcher_drag_shader_shader(t_jpatcher* p, t_object* drag, t_ptr_int i, t_object* view, void* data);
QOR_INTERNAL void jpatcher_drag_fyxdsp(t_jpatcher* p, t_object* drag, t_ptr_int i, t_object* view, void* data);
QOR_INTERNAL void jpatcher_drag_fyxzob(t_jpatcher* p, t_object* drag, t_ptr_int i, t_object* view, void* data);
QOR_INTERNAL void jpatcher_drag_patcher_bpatcher(t_jpatcher* p, t_object* drag, t_ptr_int i, t_object* view, void* data);
QOR_INTERNAL void jpatcher_drag_clipping_bpatcher(t_jpatcher* p, t_object* drag, t_ptr_int i, t_object* view, void* data);
QOR_INTERNAL void jpatcher_drag_image_fpic(t_jpatcher* p, t_object* drag, t_ptr_int i, t_object* view, void* data);
QOR_INTERNAL void jpatcher_drag_image_embedded(t_jpatcher* p, t_object* drag, t_ptr_int i, t_object* view, void* data);
QOR_INTERNAL void jpatcher_drag_movie_imovie(t_jpatcher* p, t_object* drag, t_ptr_int i, t_object* view, void* data);
QOR_INTERNAL void jpatcher_drag_javascript_jsui(t_jpatcher* p, t_object* drag, t_ptr_int i, t_object* view, void* data);
QOR_INTERNAL void jpatcher_drag_webpage_jweb(t_jpatcher* p, t_object* drag, t_ptr_int i, t_object* view, void* data);
QOR_INTERNAL void jpatcher_drag_folder_umenu(t_jpatcher* p, t_object* drag, t_ptr_int i, t_object* view, void* data);

// Change notices under their own names: one box follows a changed default
// (data: the defaults store's change record), the patcher's clients hear
// "varname_set" with a box's new scripting name, the views hear the patcher
// notice "snaptogrid".
QOR_API void jpatcher_box_updatedefaultvalue(void* data, t_object* box);
QOR_API void jpatcher_boxnotify_varname_set(t_jpatcher* p, t_symbol* name);
QOR_API void jpatcher_snaptogrid_notify(t_jpatcher* p);

QOR_END_C
