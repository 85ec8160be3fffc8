// Saving and restoring parameters through the hub (see param_hub_save.cpp).
#pragma once

#include "parameter/param_hub.h"

QOR_BEGIN_C
// Names with the document: "parameters" (box path -> long name, short name, order).
QOR_INTERNAL void param_hub_appendtodictionary(t_param_hub* x, t_dictionary* pd);
QOR_INTERNAL void param_hub_restorefromdictionary(t_param_hub* x, t_dictionary* d);

// Values for the host: the parameter dictionary and its JSON text (the text is
// a handle the caller owns), the remotes' indices likewise.
QOR_INTERNAL t_errorcode param_hub_saveparamstodictionary(t_param_hub* x, t_dictionary* d);
QOR_INTERNAL t_errorcode param_hub_restoreparamsfromdictionary(t_param_hub* x, t_dictionary* d);
QOR_INTERNAL t_errorcode param_hub_saveparamstojson(t_param_hub* x, t_handle* out);
QOR_INTERNAL t_errorcode param_hub_restoreparamsfromjson(t_param_hub* x, const char* text);
QOR_INTERNAL t_errorcode param_hub_saveremotestodictionary(t_param_hub* x, t_dictionary* d);
QOR_INTERNAL t_errorcode param_hub_restoreremotesfromdictionary(t_param_hub* x, t_dictionary* d);
QOR_INTERNAL t_errorcode param_hub_saveremotestojson(t_param_hub* x, t_handle* out);
QOR_INTERNAL t_errorcode param_hub_restoreremotesfromjson(t_param_hub* x, const char* text);

// The restore bracket.
// The values kept for its end, by long name: one value per name (a later one
// replaces it), read back in arrival order or by name. A value of one atom
// that is not an object is held inline; any other is an atom array the table
// owns.
typedef struct _param_restore_values t_param_restore_values;
QOR_INTERNAL t_param_restore_values* param_restore_values_new(long expected);
QOR_INTERNAL void param_restore_values_free(t_param_restore_values* t);
QOR_INTERNAL void param_restore_values_store(t_param_restore_values* t, t_symbol* name, long n, t_atom* av);
// The same where the caller alone reaches the table (the hub's open table,
// under the hub's restore lock): without the table's own lock.
QOR_INTERNAL void param_restore_values_store_held(t_param_restore_values* t, t_symbol* name, long n, t_atom* av);
// Takes the atom array (its atoms as they stand, objects included).
QOR_INTERNAL void param_restore_values_store_array(t_param_restore_values* t, t_symbol* name, t_atomarray* a);
// 1 and the value's atoms (held by the table) when the name has a value; else 0.
QOR_INTERNAL long param_restore_values_lookup(t_param_restore_values* t, t_symbol* name, long* n, t_atom** av);
QOR_INTERNAL long param_restore_values_count(t_param_restore_values* t);
// Notes a record the hub forgets, for each "endrestore" applying values: it
// is not reached once freed.
QOR_INTERNAL void param_hub_restore_forget(t_param_hub* x, t_param_object* r);
QOR_INTERNAL void param_hub_beginrestore(t_param_hub* x);
QOR_INTERNAL void param_hub_endrestore(t_param_hub* x);
QOR_INTERNAL void param_hub_endrestorepreset(t_param_hub* x);
QOR_INTERNAL void param_hub_endrestorepreset_invalid(t_param_hub* x);

// The blob of stored-only values: JSON text and one zero byte. "getblob"
// hands out a block the hub keeps until the next "getblob".
QOR_INTERNAL t_errorcode param_hub_getblob(t_param_hub* x, char** out, long* len);
QOR_INTERNAL t_errorcode param_hub_setblob(t_param_hub* x, const char* bytes, long n);
QOR_INTERNAL void param_hub_blobtest(t_param_hub* x);
QOR_INTERNAL t_dictionary* param_hub_getblob_dictionary(t_param_hub* x);
QOR_INTERNAL t_errorcode param_hub_setblob_dictionary(t_param_hub* x, t_dictionary* b);
QOR_INTERNAL t_errorcode param_hub_saveblobtodictionary(t_param_hub* x, t_dictionary* d);
QOR_INTERNAL t_errorcode param_hub_restoreblobfromdictionary(t_param_hub* x, t_dictionary* d);
QOR_INTERNAL void param_object_parameter_setblobval(t_param_object* r, long n, t_atom* av);

// File references in the parameter dictionary ("fileref": long name -> path).
QOR_INTERNAL t_dictionary* param_hub_getfileref_dictionary(t_param_hub* x);
QOR_INTERNAL t_errorcode param_hub_setfileref_dictionary(t_param_hub* x, t_dictionary* f);
QOR_INTERNAL t_errorcode param_hub_savefilereftodictionary(t_param_hub* x, t_dictionary* d);
QOR_INTERNAL t_errorcode param_hub_restorefilereffromdictionary(t_param_hub* x, t_dictionary* d);

// The host's messages for File parameters, addressed by long name (a null
// name reads as the empty text): count and names by position, open, clear,
// progress, decode mode; and the notice to the host when a path changes.
QOR_INTERNAL t_errorcode param_hub_get_fileref_count(t_param_hub* x, long* n);
QOR_INTERNAL t_errorcode param_hub_get_fileref_name(t_param_hub* x, t_atom_long i, const char** name);
QOR_INTERNAL t_errorcode param_hub_fileref_open(t_param_hub* x, const char* name, const char* displayname,
                                                const char* displaypath, const char* path);
QOR_INTERNAL t_errorcode param_hub_fileref_clear(t_param_hub* x, const char* name);
QOR_INTERNAL t_errorcode param_hub_fileref_progress(t_param_hub* x, const char* name, t_atom_long value);
QOR_INTERNAL t_errorcode param_hub_fileref_decodemode(t_param_hub* x, const char* name, long* mode);
QOR_INTERNAL void param_hub_fileref_changed(t_param_hub* x, t_symbol* name, t_symbol* path);

QOR_INTERNAL void param_hub_save_addmethods(t_class* c);
QOR_END_C
