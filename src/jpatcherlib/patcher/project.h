// Projects: the nobox class "project" (one object per piece of work, its
// files as items sorted into six fixed categories, a private search path of
// folders and the flags that steer its folder), its item records, the
// category table, the project file as a dictionary, relative paths, and the
// project's file lookup that the kernel's lookup asks first while a project
// event runs. Main thread only.
#pragma once

#include <cstddef>

#include "core/files/pathcache.h"
#include "core/object/internal_linkage.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_geometry.h"
#include "qor/qor_linklist.h"
#include "qor/qor_systime.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

#define PROJECT_NUMCATEGORIES 6
#define PROJECT_EMBEDDED_PATH 0x7FFF

// One project item (allocated cleared).
typedef struct dataspec {
    const char* name;      // text of an interned symbol, not owned
    const char* kind;      // text of an interned symbol
    t_uint32 toplevel;
    t_uint32 isexplicit;   // added by the user or listed in the project file
    t_uint32 local;
    t_uint32 missing;
    t_uint32 localchanged;
    t_linklist* parents;   // items that depend on this one (references); null when empty
    t_object* patcher;
    t_uint32 reopen;
    t_uint32 nocache;
    t_uint32 mark;
    void* watcher;         // file watcher on the item's file (filewatcher_new), or null
    short folder;          // 0: looked up by name; 0x7FFF: embedded patcher; else where it was found
    t_object* embedded;
} t_dataspec;

typedef struct project_category {
    t_symbol* name;
    t_linklist* accepted;   // kind-name symbols, or null: every kind
    t_linklist* refused;    // or null: none
} t_project_category;

struct project;

// One search-path slot: 32 bytes of plain memory.
typedef struct project_searchpath_entry {
    struct project* owner;
    t_symbol* folder;   // the path text as passed, or "<none>"
    short path;         // 0 for an empty slot
    char recursive;
    char enabled;
    char self;
    t_symbol* label;    // the empty symbol when none
} t_project_searchpath_entry;
static_assert(sizeof(t_project_searchpath_entry) == 32);
static_assert(offsetof(t_project_searchpath_entry, path) == 16);
static_assert(offsetof(t_project_searchpath_entry, label) == 24);

// The data of the project's "add" and "delete" notices.
typedef struct project_itemref {
    const char* name;
    long reserved;   // always 0
    short path;      // 0 when not found
} t_project_itemref;

typedef struct project {
    t_object p_ob;
    t_symbol* name;
    short folder;                 // 0 none; 0x7FFF embedded in a device
    t_datetime created;
    t_datetime modified;
    t_linklist* searchpath;       // t_project_searchpath_entry, self slot first
    t_pathcache_fast* fastcache;  // null until built
    char searchpath_dirty;
    t_object* view;
    t_linklist** items;           // PROJECT_NUMCATEGORIES lists of t_dataspec
    t_object* window;
    char preferlocal;
    char autoorganize;
    char hideprojectwindow;
    char showdependencies;
    char autolocalize;
    long openpatchers;
    void* watchers[6];            // file watchers (filewatcher_new), null when not running
    char noopen;
    t_object* searchpath_window;
    t_rect viewrect;
    t_object* details_text;
    t_object* details_frame;
    char detailsvisible;
    t_dataspec* cached_selection;
    void* update_qelem;
    t_object* device;
    void* index;                  // item names, lower-cased, to items (project.cpp)
    t_object* embedder;           // the patcher that writes the project into its own file ("embedproject"), or null
    char fileunread;              // 1: the project file is there but could not be read, so it is
                                  // never written over (2 once that was said after a change)
} t_project;

typedef struct project_cx {
    t_object ob;
    t_object* project;
    t_object* dependencylist;
} t_project_cx;

// ---- class, categories ----
QOR_INTERNAL void project_init(void);
QOR_INTERNAL t_errorcode project_shutdown(void);
QOR_INTERNAL t_project* project_new(t_symbol* name, short folder, long noopen);
QOR_INTERNAL void project_free(t_project* x);
// 1 while the project has not been freed (deferred work checks this first).
QOR_INTERNAL long project_isalive(t_project* x);
QOR_INTERNAL long project_getnumcategories(void);
QOR_INTERNAL t_project_category* project_getcategoryreference(long index);
QOR_INTERNAL t_project_category* project_category_for_filekind(const char* kind);
QOR_INTERNAL long project_category_to_index(t_project_category* category);
QOR_INTERNAL long project_category_accepts_file(t_project_category* category, const char* kindname);
QOR_INTERNAL long project_resolve_catname(t_project* x, const char* name, t_project_category** category);
QOR_INTERNAL long project_folderinproject(t_project* x, const char* foldername);
QOR_INTERNAL long project_spec_ispatcher(const t_dataspec* item);

// ---- items ----
QOR_INTERNAL t_dataspec* project_init_dataspec(t_project* x, const char* name, const char* kind, long isexplicit,
                                               long local, long toplevel, short folder);
QOR_INTERNAL t_dataspec* project_create_dataspec(t_project* x, const char* name, const char* kind, long isexplicit,
                                                 long local, long toplevel, short folder);
QOR_INTERNAL t_dataspec* project_create_dataspec_forfile(t_project* x, const char* name, short folder,
                                                         long isexplicit, long local, long toplevel,
                                                         long explicitfolder);
QOR_INTERNAL long project_add_dataspec(t_project* x, t_dataspec* item);
QOR_INTERNAL void project_free_dataspec(t_project* x, t_dataspec* item);
QOR_INTERNAL void project_delete_dataspec(t_project* x, t_dataspec* item, long force);
QOR_INTERNAL long project_itemname_is_unique(t_project* x, const char* name, t_dataspec** item);
// Makes room in the item index for this many more items (a file about to be
// read): the index grows once, not step by step.
QOR_INTERNAL void project_index_reserve(t_project* x, size_t more);
// Visits every item (categories in table order, each list from last to first):
// the callback answers 0 go on, 1 take the item out and free it, 2 stop.
typedef long (*t_project_itemfn)(t_dataspec* item, void* data);
QOR_INTERNAL long project_iterate_specs(t_project* x, t_project_itemfn fn, void* data);
QOR_INTERNAL long project_itfn_counttoplevel(t_dataspec* item, void* counter);
// When the item's embedded patcher is that patcher, the item takes the
// patcher's file name and is scanned again; 1 when it was renamed.
QOR_INTERNAL long project_itfn_fixpatcherspecname(t_project* x, t_dataspec* item, t_object* patcher);
QOR_INTERNAL void project_update_projectview(t_project* x);
// Adds a file as an item; 1 when an item was added.
QOR_INTERNAL long project_add_file(t_project* x, const char* name, short folder, long index, t_dataspec** out);
// Every item of every category, in list order (for tests and views).
QOR_INTERNAL long project_getnumitems(t_project* x, long category);
QOR_INTERNAL t_dataspec* project_getitem(t_project* x, long category, long index);

// ---- folders ----
QOR_INTERNAL long project_has_path(t_project* x);
QOR_INTERNAL short project_getprojectfolder(t_project* x);
QOR_INTERNAL char* project_getprojectfoldername(t_project* x, char* text);
QOR_INTERNAL short project_get_defaultpath(t_project* x);
QOR_INTERNAL short project_setdefaultpath(short folder, long devices);
QOR_INTERNAL void project_getdefaultpotentialpath(char* text, long devices);
QOR_INTERNAL void project_setdefaultpotentialpath(char* text, long devices);
QOR_INTERNAL void project_clean_defaultpath(long devices);
QOR_INTERNAL short project_path_is_valid(t_project* x, short folder);
QOR_INTERNAL char* string_tolower(const char* text, char* out);
QOR_INTERNAL char* string_toupper(const char* text, char* out);
QOR_INTERNAL char* string_firstupper(const char* text, char* out);

// ---- the project file ----
QOR_INTERNAL t_dictionary* project_serialize(t_project* x);
// Reads a project dictionary; 0, or -1 when it was refused as a whole (the
// project is then unchanged).
QOR_INTERNAL long project_deserialize(t_project* x, t_dictionary* d);
QOR_INTERNAL t_dictionary* project_serialize_contents(t_project* x);
QOR_INTERNAL t_dictionary* project_serialize_searchpath(t_project* x);
QOR_INTERNAL void project_deserialize_contents(t_project* x, t_dictionary* d);
QOR_INTERNAL void project_deserialize_searchpath(t_project* x, t_dictionary* d);
QOR_INTERNAL char* project_dictionary_getconformedstring(t_dictionary* d, t_symbol* key);
QOR_INTERNAL t_symbol* project_dictionary_getconformedsym(t_dictionary* d, t_symbol* key);
// Reads "%s.qorproj" from the project folder into the project.
QOR_INTERNAL long project_initload(t_project* x);
// Whether project_initload reads a file in the plain form the project writes
// straight from its text (1, the default) or always through a dictionary (0);
// and whether the last project_initload did the former.
QOR_INTERNAL void project_plainread_enable(long on);
QOR_INTERNAL long project_plainread_last(void);
// Writes the project file into the project folder (atomically).
QOR_INTERNAL t_errorcode project_write(t_project* x);
QOR_INTERNAL short path_torelativepath(const char* folderpath, const char* path, char* out);
QOR_INTERNAL short path_fromrelativepath(short folder, const char* relativepath, char* outname, short* outfolder);

// ---- search path and lookup ----
QOR_INTERNAL long project_searchpath_doadd(t_project* x, t_symbol* folder, long recursive, long index, long enabled,
                                           t_symbol* label);
QOR_INTERNAL void project_searchpath_addself(t_project* x);
QOR_INTERNAL void project_searchpath_clear(t_project* x);
QOR_INTERNAL void project_searchpath_rebuild(t_project* x);
QOR_INTERNAL void project_searchpath_free(t_project* x);
QOR_INTERNAL short project_locatefile_extended(char* name, short* outpath, t_fourcc* outtype, const t_fourcc* types,
                                               short ntypes, long flags);
QOR_INTERNAL short project_doresolvefile(t_project* x, char* name, short* outpath, long collectives);
QOR_INTERNAL long project_locate_dataspec(t_project* x, t_dataspec* item, char* nameout, short* pathout,
                                          long* local);
QOR_INTERNAL long project_locatefile_flags(t_project* x, char* name, short* outpath, t_fourcc* outtype,
                                           const t_fourcc* types, short ntypes, long* local, long flags);
QOR_INTERNAL long project_getsearchpath(t_project* x, long* count, short** paths);
// Thin variants: project_locatefile_flags with flags 0, or without a local
// argument; item lookup with and without collectives; resolving in the
// project's folders with collectives.
QOR_INTERNAL long project_locatefile(t_project* x, char* name, short* outpath, t_fourcc* outtype,
                                     const t_fourcc* types, short ntypes, long* local);
QOR_INTERNAL long project_object_locatefile(t_project* x, char* name, short* outpath, t_fourcc* outtype,
                                            const t_fourcc* types, short ntypes, long flags);
QOR_INTERNAL long project_docontainsfile(t_project* x, char* name, short* outpath, const t_fourcc* types,
                                         short ntypes, t_dataspec** item, long collectives);
QOR_INTERNAL long project_containsfile(t_project* x, char* name, short* outpath, const t_fourcc* types,
                                       short ntypes, t_dataspec** item);
QOR_INTERNAL long project_containsfile_nocollectives(t_project* x, char* name, short* outpath,
                                                     const t_fourcc* types, short ntypes, t_dataspec** item);
QOR_INTERNAL short project_resolvefile(t_project* x, char* name, short* outpath);
// The search-path messages ("addsearchpath" name [recursive index enabled
// label], "removesearchpath", "listsearchpath", "reordersearchpath",
// "recursivesearchpath", "enablesearchpath", "locatefile" name [global]):
// 0-based slot indices, the self slot (0) fixed; 0 or -1 (a list index for adding).
QOR_INTERNAL t_atom_long project_searchpath_add(t_project* x, t_symbol* s, long argc, t_atom* argv);
QOR_INTERNAL t_atom_long project_searchpath_remove(t_project* x, t_atom_long index);
QOR_INTERNAL void project_searchpath_list(t_project* x);
QOR_INTERNAL t_atom_long project_searchpath_reorder(t_project* x, t_atom_long from, t_atom_long to);
QOR_INTERNAL t_atom_long project_searchpath_recursive(t_project* x, t_atom_long index, t_atom_long flag);
QOR_INTERNAL t_atom_long project_searchpath_enable(t_project* x, t_atom_long index, t_atom_long flag);
QOR_INTERNAL t_atom_long project_searchpath_locatefile(t_project* x, t_symbol* name, t_atom_long global);
// The item messages: "add" (name, folder; 0 or -1), "addfolder" (folder,
// recursively; 0, or -1 when it cannot be opened), "addtoplevelpatcher"
// (name, folder; 1 when added and opened, else 0), "deleteitem" (category,
// index: an explicit item).
QOR_INTERNAL t_atom_long project_add(t_project* x, t_symbol* name, t_atom_long folder);
QOR_INTERNAL t_atom_long project_addfolder(t_project* x, t_atom_long folder);
QOR_INTERNAL t_atom_long project_add_toplevelpatcher(t_project* x, t_symbol* name, t_atom_long folder);
QOR_INTERNAL void project_deleteitem(t_project* x, void* category, t_atom_long index);
QOR_INTERNAL short path_resolvefile_recursive(char* name, short folder, short* outpath);
QOR_INTERNAL void project_update_dataspecs(t_project* x);
QOR_INTERNAL t_project* event_getproject(void);
// ---- loading, opening, dependencies ----
// The project of that file in that folder, made once (later calls show it).
QOR_INTERNAL t_project* project_load(const char* filename, short folder);
QOR_INTERNAL void project_unload(t_project* x);
// A new project in a new folder named name (written back when another name was
// taken); an existing folder is reused only when empty and overwrite is set.
QOR_INTERNAL t_project* project_newatpath(char* name, short folder, long noopen, long overwrite);
// A copy of the project folder under a new name, read as a new project.
QOR_INTERNAL t_project* project_clone(t_project* x, const char* name, short folder);
// Reads the project file again; a bad file leaves the project as it was (-1).
QOR_INTERNAL long project_reload(t_project* x);
QOR_INTERNAL long project_openactions_read(t_project* x);
// Opens an item (a patcher item as the project's patcher); 1 when something opened.
QOR_INTERNAL long project_open_dataspec(t_project* x, t_dataspec* item);
QOR_INTERNAL void project_notify(t_project* x, t_symbol* s, t_symbol* msg, void* sender, void* data);
QOR_INTERNAL void project_add_dependencies_forspec(t_project* x, t_dataspec* item, int depth);
QOR_INTERNAL void project_update_dependencies_forspec(t_project* x, t_dataspec* item);
QOR_INTERNAL t_errorcode project_showdependencies_attr_set(t_project* x, void* attr, long argc, t_atom* argv);
// The class's messages of lookup, slots and items (project_messages.cpp).
QOR_INTERNAL void project_addmessages(t_class* c);
// ---- organizing and consolidation ----
// A test's stand-in for a failing disk: answers true to make that move or copy fail.
typedef bool (*t_project_failhook)(const char* from, const char* to);
QOR_INTERNAL void project_setfailhook(t_project_failhook hook);
QOR_INTERNAL short project_getpathforcategory(t_project* x, t_project_category* category);
QOR_INTERNAL short project_copylocalfile(t_project* x, t_project_category* category, const char* name,
                                         short fromfolder, short* out);
QOR_INTERNAL void project_filewatchers_start(t_project* x);
QOR_INTERNAL void project_filewatchers_stop(t_project* x);
QOR_INTERNAL void project_filewatchers_free(t_project* x);
// 1 when anything moved, 0 when nothing did, -1 when a move failed (every
// file put back, the failure posted).
QOR_INTERNAL long project_organize(t_project* x, long all);
QOR_INTERNAL void project_organize_setup(t_project* x, long all);
QOR_INTERNAL t_errorcode project_autoorganize_attr_set(t_project* x, void* attr, long argc, t_atom* argv);
// A watched file or folder changed: name is the file's name, empty for a folder.
QOR_INTERNAL void project_filechanged(t_project* x, const char* name);
QOR_INTERNAL short project_managefolders(t_project* x);
// 0, or -1 when a move or copy failed (every file put back, the failure posted).
QOR_INTERNAL long project_consolidate(t_project* x, long consolidate, long snapshot);
// A zipped, consolidated copy of the project under a name the save dialog
// asks for: 0 done or cancelled, -1 failed (posted; an unzipped copy is left
// in the temporary folder and named).
QOR_INTERNAL long project_snapshot(t_project* x);
// The name offered for a snapshot taken at that time and, for a device, the
// frozen device file's name (both MAX_PATH_CHARS; devicefile may be null).
QOR_INTERNAL void project_snapshot_name(t_project* x, const t_datetime* when, char* offered, char* devicefile);
// ---- the project as a view's model ----
QOR_INTERNAL void project_addviewmessages(t_class* c);
// A category given as a view's reference or as an index.
QOR_INTERNAL long project_category_fromref(void* ref);
// Hands the project lookup to the file layer.
QOR_INTERNAL void project_searchpath_connect(void);

// ---- the project window and the project's commands ----
// What the interface layer lends the projects at start-up: the window (a
// patcher holding the project view box and the two details boxes, not yet
// shown; it fills window, view, details_text and details_frame and answers
// the patcher), the text editor, and the search-path window.
typedef struct project_windowhooks {
    t_object* (*makewindow)(t_project* x);
    void (*editfile)(const char* name, short path);
    t_object* (*makesearchpathwindow)(t_project* x);
    void (*showsearchpathwindow)(t_object* window);
    // sets the check mark of a menu command (the menus are the interface's)
    void (*commandstate)(t_symbol* command, long state);
} t_project_windowhooks;
QOR_INTERNAL void project_setwindowhooks(const t_project_windowhooks* hooks);
// Shows the project window (made the first time) and brings it to the front.
QOR_INTERNAL void project_vis(t_project* x);
// Closes the project window.
QOR_INTERNAL void project_unvis(t_project* x);
// The window goes with the project (project_free).
QOR_INTERNAL void project_window_free(t_project* x);
// Places the view box and the details boxes in the window's view.
QOR_INTERNAL void project_layout_window(t_project* x);
// The user changed the project: its file is written again (atomically).
QOR_INTERNAL void project_changed(t_project* x);
// The details area shows an item (or a header's text when item is null).
QOR_INTERNAL void project_showdetails(t_project* x, t_dataspec* item, const char* text);
// A new project from the File menu: a save dialog names its folder.
QOR_INTERNAL t_project* project_newfrommenu(void);
// The save dialog of a new project: its name and the folder it goes in (the
// chosen folder's own name and its parent when no name is typed); 0 when
// cancelled or nothing usable was chosen.
QOR_INTERNAL long project_asknewprojectname(char* name, short* folder);
// The save dialog, then a new project made where it points (an existing
// folder is reused only when empty); noopen as project_newatpath. Null when
// cancelled or the project could not be made.
QOR_INTERNAL t_project* project_asknew(long noopen);
// ---- patcher files ----
// A new project from an open top-level patcher: the patcher written as
// "<name>.qorpat" into the new project's "patchers" folder with its
// abstractions beside it, the files its objects use copied into their
// category folders, the old patcher freed and the new file opened as the
// project's top-level item. Null when cancelled or when the patcher could not
// be written (the open patcher is then left as it was).
QOR_INTERNAL t_project* project_newfrompatcher(t_object* patcher);
// Renews a patcher item's "dependency_cache": the patcher loaded and written
// back (a copy of the old file kept as "<name>.bak.<suffix>"), its
// dependencies scanned again, its patcher reopened if it was open. 0, or -1
// with an error posted and the file unchanged.
QOR_INTERNAL long project_renew_dependencycache(t_project* x, t_dataspec* item);
// The file-usage messages: a used file copied into its category folder in the
// project unless a file of that name is there (flags bit 0: nothing). 1 when
// a file was copied.
QOR_INTERNAL long project_fileusage_addfiletype(t_project* x, long flags, const char* name, short folder,
                                                t_fourcc type);
QOR_INTERNAL long project_fileusage_addfilename(t_project* x, long flags, const char* name);
// As project_fileusage_addfiletype with no type.
QOR_INTERNAL long project_fileusage_addfile(t_project* x, long flags, const char* name, short folder);
QOR_INTERNAL void project_addpatchermessages(t_class* c);
// A zipped project unpacked into the default projects folder and opened
// while the qor object's "openqorzip" is on.
QOR_INTERNAL t_project* project_unpack(const char* filename, short folder);
QOR_INTERNAL long project_add_existingfile(t_project* x);
// The command "addnewfile": a new file through the save dialog into the project folder.
QOR_INTERNAL long project_add_newfile(t_project* x);
QOR_INTERNAL long project_do_add_newfile(t_project* x, t_project_category* category);
QOR_INTERNAL long project_openactions_open(t_project* x);
QOR_INTERNAL void project_toolbar_showprojectfolder(t_project* x);
// The loader's way in for project files and zipped projects.
QOR_INTERNAL long project_loaderhook(const char* filename, short path, t_fourcc type);
QOR_INTERNAL void project_addwindowmessages(t_class* c);
QOR_INTERNAL void project_addpathslotmessages(t_class* c);

QOR_END_C
