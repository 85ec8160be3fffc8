// Atom arrays: a growable list of atoms as an object, so that a list of values
// fits wherever an object does (dictionary values, nested arrays, FIFOs).
// No lock: callers that share one serialise their own access.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// Flag bit: the array owns the objects among its atoms and frees them with itself.
#define ATOMARRAY_FLAG_FREECHILDREN 1

// An instance of the nobox class "atomarray".
typedef struct atomarray {
    t_object ob;
    t_atom_long ac;        // number of atoms
    t_atom* av;            // the atoms (memory layer); null when ac is 0
    t_atom_long flags;     // ATOMARRAY_FLAG_FREECHILDREN
    t_atom_long capacity;  // atoms the storage has room for (kept private to the kernel)
} t_atomarray;

// Callback of atomarray_funall: fn(pointer to atom i, arg).
typedef void* (*t_atomarray_fun)(t_atom* a, void* arg);

QOR_API t_atomarray* atomarray_new(long ac, t_atom* av);
QOR_API void atomarray_free(t_atomarray* x);   // class free function
QOR_API void atomarray_flags(t_atomarray* x, long flags);
QOR_API long atomarray_getflags(t_atomarray* x);
QOR_API t_atom_long atomarray_getsize(t_atomarray* x);

// Pointer to the array's own storage, valid until the next change.
QOR_API t_errorcode atomarray_getatoms(t_atomarray* x, long* ac, t_atom** av);
QOR_API t_errorcode atomarray_getatoms64(t_atomarray* x, long* ac, t_atom** av);
// *ac and *av non-zero: copies at most *ac atoms into *av; otherwise *av becomes
// a new array (free it with sysmem_freeptr).
QOR_API t_errorcode atomarray_copyatoms(t_atomarray* x, long* ac, t_atom** av);
QOR_API t_errorcode atomarray_setatoms(t_atomarray* x, long ac, t_atom* av);
QOR_API t_errorcode atomarray_setatoms64(t_atomarray* x, long ac, t_atom* av);
QOR_API void atom_from_atom64(t_atom* dst, const t_atom* src);
QOR_API void atom64_from_atom(t_atom* dst, const t_atom* src);
QOR_API t_errorcode atomarray_reset64(t_atomarray* x);

QOR_API void atomarray_appendatoms(t_atomarray* x, long ac, t_atom* av);
QOR_API void atomarray_appendatom(t_atomarray* x, t_atom* a);
QOR_API t_errorcode atomarray_getindex(t_atomarray* x, long index, t_atom* av);
QOR_API t_errorcode atomarray_setindex(t_atomarray* x, long index, t_atom* av);
QOR_API void atomarray_chuckindex(t_atomarray* x, long index);
QOR_API void atomarray_clear(t_atomarray* x);
QOR_API void atomarray_funall(t_atomarray* x, method fun, void* arg);

QOR_API t_atomarray* atomarray_duplicate(t_atomarray* x);   // shallow: shares the objects
QOR_API t_atomarray* atomarray_clone(t_atomarray* x);       // deep: clones the objects

QOR_API long atomarray_replaceargs(t_atomarray* x, long argc, t_atom* argv, char prefix, long keep_missing);
QOR_API long atomarray_replacepoundargs(t_atomarray* x, long argc, t_atom* argv);

// Text form for carrying the array between processes (JSON).
QOR_API t_errorcode atomarray_serializeblob(t_atomarray* x, t_handle* h);
QOR_API t_errorcode atomarray_deserializeblob(t_atomarray* x, long bytes, const char* text);

// Kernel start-up: defines and registers the class "atomarray" in "nobox".
QOR_API t_errorcode atomarray_init(void);

QOR_END_C

#ifdef __cplusplus
static_assert(offsetof(t_atomarray, ac) == 32 && offsetof(t_atomarray, av) == 40 &&
              offsetof(t_atomarray, flags) == 48 && offsetof(t_atomarray, capacity) == 56);
#endif
