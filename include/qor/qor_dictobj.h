// Named dictionaries and dict text: dictionaries shared by name through the
// registry namespace "dictionary", sending atoms that may hold objects out of
// an outlet, key paths ("a::b::c[2]"), template validation, and conversion
// between dictionaries and the compact text "key : values key : { ... }".
#pragma once

#include "qor/qor_dictionary.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Registers d in "dictionary" under *name; a null or empty *name is replaced
// by a new unique name first. Returns the registered object.
QOR_API t_dictionary* dictobj_register(t_dictionary* d, t_symbol** name);
QOR_API t_errorcode dictobj_unregister(t_dictionary* d);
QOR_API t_dictionary* dictobj_findregistered_retain(t_symbol* name);
QOR_API t_dictionary* dictobj_findregistered_clone(t_symbol* name);
QOR_API t_errorcode dictobj_release(t_dictionary* d);
QOR_API t_symbol* dictobj_namefromptr(t_dictionary* d);

// 1 when an object atom was overwritten by a printable symbol, else 0.
QOR_API long dictobj_atom_safety(t_atom* a);
QOR_API void dictobj_outlet_atoms(void* outlet, long argc, t_atom* argv);

// Resolves a key path in d. *index (when given) is written only when the last
// component ends in "[n]"; the caller sets it to -1 beforehand. 0 or -1.
QOR_API t_errorcode dictobj_key_parse(t_object* x, t_dictionary* d, t_atom* akey, long create, t_dictionary** targetdict,
                                      t_symbol** targetkey, long* index);

QOR_API long dictobj_validate(t_object* templ, t_object* d);

QOR_API t_errorcode dictobj_dictionarytoatoms(t_dictionary* d, long* argc, t_atom** argv);
QOR_API t_errorcode dictobj_jsonfromstring(long* jsonsize, char** json, const char* str);
// errorstring, when given, needs room for 400 bytes.
QOR_API t_errorcode dictobj_dictionaryfromstring(t_dictionary** d, const char* str, long str_is_already_json,
                                                 char* errorstring);
QOR_API t_errorcode dictobj_dictionaryfromatoms(t_dictionary** d, long argc, t_atom* argv);

QOR_END_C
