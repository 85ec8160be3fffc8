// Reference pages: the lookups, help names and message lists the program's
// browsers and menus use, the module state and the class-registration hook.
// The calls plug-ins reach are in qor/qor_refpage.h.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_refpage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Class information by namespace and name: always null here.
QOR_INTERNAL t_dictionary* object_refpage_get_class_info_fromclassname_ex(t_symbol* name_space, t_symbol* classname);
// Leaves the caller's buffer as it was (no help files are recorded).
QOR_INTERNAL void object_gethelpfilename(t_object* x, char* name);
// Always null: no class information exists for the fallback reference names.
QOR_INTERNAL t_dictionary* object_refpage_get_fallback_dictionary_item(t_object* x, t_symbol* a, t_symbol* b);
// The help name of an object name: the name table's, else "patcher" for
// "jpatcher", else the name itself.
QOR_INTERNAL t_symbol* object_refpage_objname2objname(t_symbol* objectname);
// Appends to *list (made when null; its items are the entries, not owned) the
// message-list entries worth showing a user: entries from 1, at most count - 1,
// up to a null selector, each selector once. Flags: 1 hides the messages of
// patch editing too, 2 applies the matrix/video extension's rules (8, 0x10,
// 0x20, 0x40, 0x80, 0x100), 4 lets interface events and documentable private
// methods through. 0, or -1 when entries, count or list is missing.
QOR_INTERNAL long object_refpage_messlist(t_class* c, t_object* x, t_messlist* entries, long count,
                                          t_linklist** list, long flags);
// For linklist_sort: true when a goes before b ("bang", "int", "float",
// "list", "anything", then the others by name).
QOR_INTERNAL long object_refpage_messlist_sort(void* a, void* b);
// Called when a box class registers: gathers nothing (no documentation store).
QOR_INTERNAL void object_refpage_boxclass_registered(t_symbol* classname);
// The reference-page cache: made by the object layer's start-up, freed at quit.
QOR_INTERNAL void object_refpage_init(void);
QOR_INTERNAL t_errorcode object_refpage_free(void);

// An object's help and reference names: looked up as the class name's are
// (classname_openhelp); this runtime has no documents to open.
QOR_INTERNAL void object_openhelp(t_object* x);
QOR_INTERNAL void object_openrefpage(t_object* x);
// An object's document query: this runtime keeps no query per object, so
// nothing is asked.
QOR_INTERNAL void object_openquery(t_object* x);
// The object's reference-page file name into name (at least
// MAX_FILENAME_CHARS): its help-file name, left as it was when none is known.
QOR_INTERNAL void object_getrefpagefilename(t_object* x, char* name);

// The class-info dictionary of a reference file: "ybkobject", "category",
// "module", "digest", "description", "description_xml", "objargs",
// "methods", "attributes" and "seealsos" from its "ybkobject" element (texts
// that are empty or still say TEXT_HERE are left out). By class name the file
// is "<help name>.qorref.xml" on the search path; by file, the name in the
// folder (path 0: looked up by name). Null when there is no such file, it is
// no XML or has no "ybkobject" element. The caller frees the dictionary.
QOR_INTERNAL t_dictionary* object_refpage_getdictionary(t_symbol* classname);
QOR_INTERNAL t_dictionary* object_refpage_getdictionary_args(const char* filename, short path);
// The reference file read as an XML document (path 0: a full path), or null
// when it cannot be read. The caller frees it.
QOR_INTERNAL struct _xmltree_document* object_refpage_readdocument(const char* filename, short path);

// The generator of reference files, a documentation tool nothing in the
// program runs. By class name: makes a box of the class in a scratch patcher
// and writes what its class record tells into the folder destpath. With
// editpath 0 the result is a fresh edit file "<help name>_ref.xml" (texts to
// write marked TEXT_HERE); otherwise the edit file of that name in editpath,
// when there is one, is merged in and the result is "<help name>.qorref.xml".
// 1 when written, 0 when the class's object says it is undocumented, -1 when
// no object could be made or the file could not be written.
QOR_INTERNAL long object_refpage_fromname(t_symbol* classname, short editpath, short destpath);
// Each symbol of the list as by name: the count of files written, -1 for a
// missing list.
QOR_INTERNAL long object_refpage_fromlist(long argc, t_atom* argv, short editpath, short destpath);
// Every object name the name table maps the files of a folder to, as by
// list: the count written, -1 when the folder cannot be listed.
QOR_INTERNAL long object_refpage_fromfolder(short folder, short editpath, short destpath);
// A box of the class in the patcher, retried with the argument "a", then "1",
// when it comes out as an error box ("BOGUS: %s" posted when it still does);
// null when nothing could be made.
QOR_INTERNAL t_object* object_refpage_genprep(t_object* patcher, t_symbol* classname);
// The document of an object's class: the "ybkobject" element with its
// category, metadata, inlets and outlets (assist texts), argument, messages,
// attributes and their settings, example and see-also lists. The caller
// frees it; null without an object.
QOR_INTERNAL struct _xmltree_document* object_refpage_generate(t_object* x, t_symbol* classname);
// Merges a hand-edited document into a generated one: the root's name,
// module, category, title and private flag, written digests, descriptions
// and discussions (also of inlets, outlets, methods and attributes matched
// by id or name), method argument lists, and the "misc", "metadatalist",
// "objarglist", "examplelist", "seealsolist" and "palette" elements take
// precedence. The edit document gives up the elements moved. An error when
// either has no "ybkobject" element.
QOR_INTERNAL t_errorcode object_refpage_merge(struct _xmltree_document* generated, struct _xmltree_document* edits);

QOR_END_C
