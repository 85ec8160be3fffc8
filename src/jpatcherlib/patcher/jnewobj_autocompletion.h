// The object box as its own completion source while its text is typed: the
// token under the caret, class names that begin with or contain the typed
// word (from an in-memory index of the class namespace, ordered by the
// user's history of typed names), the text with its first word replaced,
// and the settable attributes of a class. Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"

// One argument of a class, as "getargumentinfo" answers it (6 words).
struct t_ac_argument {
    t_symbol* name;
    const char* fullname;
    const char* type;
    const char* digest;
    const char* description;
    long optional;
};
static_assert(sizeof(t_ac_argument) == 48);

// One settable attribute, as "getattributeinfo" answers it (6 words); the
// completion popup writes "marked".
struct t_ac_attribute {
    t_symbol* name;
    const char* type;
    const char* description;
    const char* digest;
    long marked;
    long size;
};
static_assert(sizeof(t_ac_attribute) == 48);

QOR_BEGIN_C

// The object box class's messages "autocompletion", "tokenmode",
// "autocompletion_query", "replacenametext", "getnametextandicon",
// "getdescription", "getargumentinfo" and "getattributeinfo".
QOR_INTERNAL void jnewobj_autocompletion_m(t_jbox* x, t_object** out);
QOR_INTERNAL t_ptr_int jnewobj_tokenmode_m(t_jbox*, const char* text, long position, long* start);
QOR_INTERNAL void jnewobj_autocompletionquery_m(t_jbox* x, const char* text, long mode, long* count, t_symbol*** names, t_symbol*** kinds);
QOR_INTERNAL void jnewobj_replacenametext_m(t_jbox*, t_symbol* name, const char* text, long, char** out, long* start, long* end);
QOR_INTERNAL void jnewobj_getnametextandicon_m(t_jbox*, t_symbol*, t_symbol*, char** digest, void** icon);
QOR_INTERNAL void jnewobj_getdescription_m(t_jbox*, t_symbol*, t_symbol*, char** out);
QOR_INTERNAL void jnewobj_getargumentinfo_m(t_jbox*, t_symbol*, long* count, t_ac_argument** out);
QOR_INTERNAL void jnewobj_getattributeinfo_m(t_jbox* x, t_symbol* name, long* count, t_ac_attribute** out);
// The box's completion source: the box itself when the preference
// "autocompletion" is on and the box answers "autocompletion"; else null.
QOR_INTERNAL t_object* jbox_get_autocompletion(t_object* box);
// 0 class name, 1 arguments, 2 attributes; *start: where the text begins after its blanks.
QOR_INTERNAL long jnewobj_tokenmode(const char* text, long position, long* start);
// The matches of a word: mode 0 names that begin with it, 1 names that contain
// it elsewhere, 2 descriptions and tags (none without reference pages). The
// caller frees both arrays (sysmem_freeptr); none when *count is 0.
QOR_INTERNAL void jnewobj_autocompletion_query(t_symbol* name_space, const char* text, long mode, long* count,
                                               t_symbol*** names, t_symbol*** kinds);

QOR_END_C
