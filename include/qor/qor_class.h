// Classes and message lists: class_new, class_addmethod, registration in
// namespaces, lookup and on-demand loading, aliases and copies, per-class extras.
//
// A class is made, given its methods and attributes, then registered; registration
// freezes its attribute, extra and method tables. Classes are made on the main
// thread at start-up or while a plug-in loads; afterwards lookups only read.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

struct hashtab;

// Class flags (t_class.c_flags).
enum {
    CLASS_FLAG_BOX = 0x1,                 // objects live in patcher boxes (set by registration in "box")
    CLASS_FLAG_POLYGLOT = 0x2,            // carried only
    CLASS_FLAG_NEWDICTIONARY = 0x4,       // the constructor receives one dictionary
    CLASS_FLAG_REGISTERED_METHODS = 0x8,  // methods exist only as method objects
    CLASS_FLAG_UIOBJECT = 0x10,           // the box and the object are one
    CLASS_FLAG_ALIAS = 0x20,              // alias or copy of another class's record
    CLASS_FLAG_DO_NOT_PARSE_ATTR_ARGS = 0x80,
    CLASS_FLAG_NOZEROFILL = 0x100,        // instances are not zero-filled
    CLASS_FLAG_NOATTRIBUTES = 0x10000,    // dispatch never resolves selectors to attributes
    CLASS_FLAG_PARAMETER = 0x40000,       // instances get a parameter companion
    CLASS_FLAG_RETYPEABLE = 0x80000,
};

// Marker value of entry 0 of every message list made by class_new ("obex").
#define CLASS_MESSLIST_MARKER OBEX_MARKER
// Number of list entries from which lookup goes through the method table.
#define CLASS_MESSLIST_HASHED_FROM 21

// Making classes. Type codes are a 0-terminated list of integers.
QOR_API t_class* class_new(const char* name, method mnew, method mfree, long size, method mmenu, short type, ...);
QOR_API t_errorcode class_addmethod(t_class* c, method m, const char* name, ...);
QOR_API t_errorcode class_free(t_class* c);

// Registration: null namespace = "nobox".
QOR_API t_errorcode class_register(t_symbol* name_space, t_class* c);
QOR_API t_errorcode class_alias(t_class* c, t_symbol* aliasname);
QOR_API t_errorcode class_copy(t_symbol* src_namespace, t_symbol* src_name, t_symbol* dst_namespace, t_symbol* dst_name);

// Lookup. class_findbyname loads the class's plug-in when needed; class_getifloaded never loads.
QOR_API t_class* class_findbyname(t_symbol* name_space, t_symbol* classname);

// The loader behind class_load: given the file name the class is searched under and
// the class name, finds and loads the plug-in and answers 0, else non-zero. Set by
// the file layer; without it class_load finds nothing.
typedef long (*t_class_loader)(const char* filename, t_symbol* classname);

// Message lookup: class_mess and class_method never give null (built-in
// "nonmethod" entry / method_false); class_fastmess gives null when absent.
QOR_API t_messlist* class_mess(t_class* c, t_symbol* s);
QOR_API method class_method(t_class* c, t_symbol* s);
QOR_API t_object* class_getmethod_object(t_class* c, t_symbol* s);
QOR_API long class_clonable(t_class* c);

// Accessors.
QOR_API t_symbol* class_nameget(t_class* c);
QOR_API long class_obexoffset_get(t_class* c);
QOR_API void class_obexoffset_set(t_class* c, long offset);
QOR_API long class_is_ui(t_class* c);

// Namespaces.
QOR_API t_symbol* class_namespace(t_class* c);
QOR_API t_symbol* object_namespace(void* x);

// The folder a class was loaded from.
QOR_API t_errorcode class_setpath(t_class* c, short vol);
QOR_API short class_getpath(t_class* c);

// Per-class values keyed by symbol; ownership flags as for hash tables.
QOR_API void* class_extra_lookup(t_class* c, t_symbol* key);
QOR_API t_errorcode class_extra_storeflags(t_class* c, t_symbol* key, void* value, long flags);
QOR_API t_errorcode class_extra_store(t_class* c, t_symbol* key, void* value);



QOR_END_C
