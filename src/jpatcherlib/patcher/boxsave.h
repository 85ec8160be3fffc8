// Box dictionaries: what a box writes about itself into a patcher dictionary
// (its class, texts, the saved attributes that differ from their defaults,
// instance attributes, frozen attribute names and saved attribute
// attributes), and reading the instance, frozen and attribute-attribute parts
// back while a box is made.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_types.h"

struct dictionary;

QOR_BEGIN_C

// The "appendtodictionary" method of every box class; nothing for a null dictionary.
QOR_API void jbox_appendtodictionary(t_jbox* b, struct dictionary* d);
QOR_API void jbox_appendattributes(t_jbox* b, struct dictionary* d);
QOR_API void jbox_appendparameters(t_jbox* b, struct dictionary* d);
QOR_API void jbox_appendattrattributes(t_object* o, struct dictionary* d);
QOR_API void jbox_appendobjectattributes(t_object* attr, struct dictionary* d, t_symbol* selector, long frozen,
                                         t_symbol* key);
QOR_API void jbox_removedefaultattributes(t_object* o, struct dictionary* d);
// 1 when the attribute holds its default.
QOR_API long jbox_isdefaultattribute(t_object* o, t_symbol* name);

// The held object's attributes in an object box's entry: "saved_object_attributes"
// (attributes marked "save" that differ from their defaults),
// "frozen_object_attributes" (frozen ones, with their frozen values) and
// "saved_attribute_attributes", each with its keys sorted, each only when not empty.
QOR_API void jbox_appendheldattributes(t_object* held, struct dictionary* d);

// Reading side: jbox_new calls the first three with the box dictionary,
// jbox_ready the last two.
QOR_API void jbox_getinstanceattributes(t_jbox* b, struct dictionary* d);
QOR_API void jbox_markfrozenattributes(t_jbox* b, struct dictionary* d);
QOR_API void jbox_cacheattrattributes(t_jbox* b, struct dictionary* d);
QOR_API void jbox_process_frozen_pendingattrs(t_jbox* b);
QOR_API void jbox_getattrattributes(t_jbox* b);

// Box text read with "#N" placeholders: keeps the text as read in the
// instance attribute "frozen_text" and puts the patcher's arguments in place.
QOR_INTERNAL void jbox_freezetext(t_jbox* b, const char* text, long argc, t_atom* argv);
// With patcher arguments: puts them in place of "#N" in every entry but the
// text; each changed entry is kept as read under "replaced_args" and its
// attribute is frozen at that value (autofrozen).
QOR_INTERNAL void jbox_replaceboxargs(t_jbox* b, struct dictionary* d);
// The same with the patcher's arguments already read (argc 0 when it has none).
QOR_INTERNAL void jbox_replaceboxargs_with(t_jbox* b, struct dictionary* d, long argc, t_atom* argv);
// Frees the "frozen_text" string when the box has one.
QOR_INTERNAL void jbox_freefrozentext(t_jbox* b);

// Adds the saving settings ("save", "default") of the box attributes and the
// "appendtodictionary" method; jbox_initclass calls it last.
QOR_INTERNAL void jbox_initclass_saving(t_class* c, long flags);

QOR_END_C
