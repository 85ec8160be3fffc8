// The "obc" box: the object category data as a sectioned list, one section
// per category ("Basic" first), each row an object or a patcher found by a
// database query, with its name and one-line description. The Explorer
// drives it by messages ("performfilter", "count", "getcategories",
// "disclosecategory") and hears the selection through "selectedname". Also
// the nobox class "obc_objectinfo", the record of one listed item. Main
// thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

struct dictionary;

// One listed item (class "obc_objectinfo").
typedef struct _objectinfo {
    t_object i_ob;
    t_symbol* i_name;
    t_symbol* i_namespace;   // null means "box"
    t_symbol* i_kind;        // attribute "dragrole": "object" for catalogue rows
    t_symbol* i_digest;      // may be null
    char i_marked;           // passed the last filter
    struct dictionary* i_dict;   // the catalogue entry; not owned
} t_objectinfo;

QOR_BEGIN_C

QOR_INTERNAL void obc_initclass(void);
QOR_INTERNAL t_objectinfo* objectinfo_new(t_symbol* name, t_symbol* kind, t_symbol* digest, struct dictionary* entry);
// The browsers' text match: one character matches a name starting with it
// (any case) or whose character after the first "." is exactly it, and never
// a digest; a longer text matches anywhere, in any case.
QOR_INTERNAL long obc_searchtext(const char* text, const char* search, long isDigest);

QOR_END_C
