// Dictionaries: ordered sets of entries, each a symbol key with one atom value,
// looked up through a hash table keyed by the symbol pointer. A dictionary owns
// the objects it stores unless the entry's flags say otherwise.
//
// No lock of its own: single lookups and list operations are safe, sequences
// are not (callers serialise). Reading a string value as a symbol converts it
// in place; that conversion is safe when several threads read one dictionary.
#pragma once

#include "qor/qor_types.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_linklist.h"
#include "qor/qor_atomarray.h"
#include "qor/qor_string.h"

QOR_BEGIN_C

// An instance of the nobox class "dictionary".
typedef struct dictionary {
    t_object d_obj;
    t_hashtab* d_hashtab;      // key -> entry; references the entries
    t_linklist* d_linklist;    // entries in insertion order; owns them
} t_dictionary;

// An instance of the nobox class "dictionary_entry".
typedef struct dictionary_entry {
    t_object de_obj;
    t_symbol* de_key;
    t_atom de_value;
    t_atom_long de_flags;      // OBJ_FLAG_REF / OBJ_FLAG_DATA: the object value is not owned
} t_dictionary_entry;

// Creation.
QOR_API t_dictionary* dictionary_new(void);
QOR_API void dictionary_free(t_dictionary* d);   // class free function
QOR_API t_dictionary_entry* dictionary_entry_new(t_symbol* key, t_atom* value);
QOR_API void dictionary_entry_free(t_dictionary_entry* x);

// Storing. An existing key keeps its position.
QOR_API t_errorcode dictionary_appendatom_flags(t_dictionary* d, t_symbol* key, t_atom* value, long flags);
QOR_API t_errorcode dictionary_appendlong(t_dictionary* d, t_symbol* key, t_atom_long value);
QOR_API t_errorcode dictionary_appendfloat(t_dictionary* d, t_symbol* key, double value);
QOR_API t_errorcode dictionary_appendsym(t_dictionary* d, t_symbol* key, t_symbol* value);
QOR_API t_errorcode dictionary_appendatom(t_dictionary* d, t_symbol* key, t_atom* value);
QOR_API t_errorcode dictionary_appendobject(t_dictionary* d, t_symbol* key, t_object* value);
QOR_API t_errorcode dictionary_appendobject_flags(t_dictionary* d, t_symbol* key, t_object* value, long flags);
QOR_API t_errorcode dictionary_appendatomarray(t_dictionary* d, t_symbol* key, t_object* value);
QOR_API t_errorcode dictionary_appenddictionary(t_dictionary* d, t_symbol* key, t_object* value);
QOR_API t_errorcode dictionary_appendatoms(t_dictionary* d, t_symbol* key, long argc, t_atom* argv);
QOR_API t_errorcode dictionary_appendatoms_flags(t_dictionary* d, t_symbol* key, long argc, t_atom* argv, long flags);
QOR_API t_errorcode dictionary_appendstring(t_dictionary* d, t_symbol* key, const char* value);
QOR_API t_errorcode dictionary_appendbinbuf(t_dictionary* d, t_symbol* key, void* value);

// Reading single values. A string value is turned into a symbol in the entry.
QOR_API t_errorcode dictionary_getatom(t_dictionary* d, t_symbol* key, t_atom* value);
QOR_API long dictionary_hasentry(t_dictionary* d, t_symbol* key);
QOR_API t_errorcode dictionary_getlong(t_dictionary* d, t_symbol* key, t_atom_long* value);
QOR_API t_errorcode dictionary_getfloat(t_dictionary* d, t_symbol* key, double* value);
QOR_API t_errorcode dictionary_getsym(t_dictionary* d, t_symbol* key, t_symbol** value);
QOR_API t_errorcode dictionary_getobject(t_dictionary* d, t_symbol* key, t_object** value);
QOR_API t_errorcode dictionary_getdictionary(t_dictionary* d, t_symbol* key, t_object** value);
QOR_API t_errorcode dictionary_getatomarray(t_dictionary* d, t_symbol* key, t_object** value);
QOR_API long dictionary_entryisdictionary(t_dictionary* d, t_symbol* key);
QOR_API long dictionary_entryisatomarray(t_dictionary* d, t_symbol* key);
QOR_API long dictionary_entryisstring(t_dictionary* d, t_symbol* key);
// Text of the value, not converted: a string's own text, a symbol's name, ";" ...
QOR_API t_errorcode dictionary_getstring(t_dictionary* d, t_symbol* key, const char** value);
// A string object atom becomes the symbol of its text (the string is freed).
QOR_API void string_toatom(t_atom* a);

QOR_API t_errorcode dictionary_getdeflong(t_dictionary* d, t_symbol* key, t_atom_long* value, t_atom_long def);
QOR_API t_errorcode dictionary_getdeffloat(t_dictionary* d, t_symbol* key, double* value, double def);
QOR_API t_errorcode dictionary_getdefsym(t_dictionary* d, t_symbol* key, t_symbol** value, t_symbol* def);
QOR_API t_errorcode dictionary_getdefatom(t_dictionary* d, t_symbol* key, t_atom* value, t_atom* def);
QOR_API t_errorcode dictionary_getdefstring(t_dictionary* d, t_symbol* key, const char** value, char* def);

// Reading lists of values: pointers into the dictionary's storage.
QOR_API t_errorcode dictionary_getatoms_ext(t_dictionary* d, t_symbol* key, long convert, long* argc, t_atom** argv);
QOR_API t_errorcode dictionary_getatoms(t_dictionary* d, t_symbol* key, long* argc, t_atom** argv);
QOR_API t_errorcode dictionary_getdefatoms(t_dictionary* d, t_symbol* key, long* argc, t_atom** argv, t_atom* def);
QOR_API t_errorcode dictionary_copydefatoms(t_dictionary* d, t_symbol* key, long* argc, t_atom** argv, t_atom* def);
QOR_API t_errorcode dictionary_copyatoms(t_dictionary* d, t_symbol* key, long* argc, t_atom** argv);
QOR_API t_symbol* dictionary_entry_getkey(t_dictionary_entry* x);
QOR_API void dictionary_entry_getvalue(t_dictionary_entry* x, t_atom* value);
QOR_API void dictionary_entry_getvalues(t_dictionary_entry* x, long* argc, t_atom** argv);

// Key paths "a::b::c[1]". *argc (0) and *argv (null) are set by the caller.
QOR_API t_errorcode dictionary_get_ex(t_dictionary* d, t_symbol* key, long* argc, t_atom** argv, char* errstr);

// Keys and walking.
QOR_API t_atom_long dictionary_getentrycount(t_dictionary* d);
QOR_API t_errorcode dictionary_getkeys(t_dictionary* d, long* numkeys, t_symbol*** keys);
QOR_API t_errorcode dictionary_getkeys_ordered(t_dictionary* d, long* numkeys, t_symbol*** keys);
QOR_API void dictionary_freekeys(t_dictionary* d, long numkeys, t_symbol** keys);
QOR_API void dictionary_funall(t_dictionary* d, method fun, void* arg);   // fun(entry, arg)

// Removing.
QOR_API t_errorcode dictionary_deleteentry(t_dictionary* d, t_symbol* key);
QOR_API t_errorcode dictionary_chuckentry(t_dictionary* d, t_symbol* key);
QOR_API t_errorcode dictionary_clear(t_dictionary* d);

// Copies: plain values copied, owned objects cloned, shared objects shared.
QOR_API t_dictionary* dictionary_clone(t_dictionary* d);
QOR_API t_errorcode dictionary_clone_to_existing(t_dictionary* src, t_dictionary* dst);
QOR_API t_errorcode dictionary_copyunique(t_dictionary* d, t_dictionary* other);
QOR_API t_errorcode dictionary_copyentries(t_dictionary* src, t_dictionary* dst, t_symbol** keys);

// Mode and inspection.
QOR_API t_errorcode dictionary_readonly(t_dictionary* d, long onoff);
QOR_API void dictionary_dump(t_dictionary* d, long recurse, long console);

// Text form (JSON) for carrying a dictionary between processes.
QOR_API t_errorcode dictionary_serializeblob(t_dictionary* d, t_handle* h);
QOR_API t_errorcode dictionary_deserializeblob(t_dictionary* d, long bytes, const char* text);
QOR_API t_dictionary* dictionary_fromjson(const char* text);

// JSON files by name and path id (0: the name is a full path name).
QOR_API t_errorcode dictionary_read(const char* filename, short path, t_dictionary** d);
QOR_API t_errorcode dictionary_write(t_dictionary* d, const char* filename, short path);

// Kernel start-up: defines and registers "dictionary" and "dictionary_entry".
QOR_API t_errorcode dictionary_initclass(void);

QOR_END_C

#ifdef __cplusplus
static_assert(sizeof(t_dictionary) == 48 && offsetof(t_dictionary, d_hashtab) == 32 &&
              offsetof(t_dictionary, d_linklist) == 40);
static_assert(sizeof(t_dictionary_entry) == 64 && offsetof(t_dictionary_entry, de_key) == 32 &&
              offsetof(t_dictionary_entry, de_value) == 40 && offsetof(t_dictionary_entry, de_flags) == 56);
#endif
