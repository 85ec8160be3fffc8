// File-kind objects (class "filekind", nobox): one per kind name, never
// freed, with the attributes "name", "parent" (the parent's name),
// "showextension", "definedfoldername", "definedpath" and "iconfile"; their
// icons load from "interfaces/fileicons" through a loader the drawing layer
// registers. Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

typedef struct filekind {
    t_object ob;
    t_symbol* name;
    t_symbol* parentname;          // the empty symbol without a parent
    char showextension;
    t_symbol* definedfoldername;   // the empty symbol when none
    t_atom_long definedpath;       // that folder's path id, 0 when none
    t_symbol* iconfile;
    void* icon;                    // the loaded surface, or null
    void* data;                    // children and pairs
} t_filekind;

// An image surface from a file in a folder (the drawing layer's loader).
typedef void* (*t_filekind_iconloader)(const char* filename, short path);

QOR_BEGIN_C

QOR_INTERNAL t_filekind* filekind_new(t_symbol* name);
// filekind_getname for a file whose type is known already (a folder listing
// gives it), so the file is not opened again; a zero type finds it first.
QOR_INTERNAL long filekind_getname_typed(const char* name, short path, t_fourcc type, t_symbol** out);
QOR_INTERNAL void filekind_addchild(t_filekind* parent, t_filekind* child);
// The kind of a file (by its type and suffix, and the folders above it for
// kinds tied to a folder name); 0, or -1 with the out value untouched.
QOR_INTERNAL long filekind_getobj(const char* name, short path, t_filekind** out);
// The file's type letters (sniffed) and its suffix for that type, lower-cased.
QOR_INTERNAL void filekind_gettypeandsuffix(const char* name, short path, t_symbol** type, t_symbol** suffix);
QOR_INTERNAL long filekind_suffixlookup(t_symbol* suffix, t_symbol* type, t_filekind** out);
QOR_INTERNAL long filekind_getname_fromfilename(const char* name, t_fourcc type, t_symbol** out);
QOR_INTERNAL long filekind_namelookup(t_symbol* name, t_filekind** out);
// An attribute's value of the named kind; -1 for a name that is no kind.
QOR_INTERNAL long filekind_getproperty(t_symbol* kindname, t_symbol* attrname, long* ac, t_atom** av);
QOR_INTERNAL void filekind_seticonfile(t_filekind* kind, const char* text);
QOR_INTERNAL void filekind_loadiconfile(t_filekind* kind);
QOR_INTERNAL void filekind_seticonloader(t_filekind_iconloader loader);
// The kind's icon, loaded once; for a name that is no kind "NAME_icon.png"
// ("bogus_icon.png" without a name), loaded each time and not kept. Null
// when there is none.
QOR_INTERNAL void* filekind_nametoicon(t_symbol* kindname);

QOR_END_C
