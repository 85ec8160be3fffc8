// Bounded most-recent-first lists ("fifo"): adding puts an item at the front
// and drops the oldest one when the list is full. Used for recently-used lists;
// a list of symbols can be saved to and loaded from a JSON file.
#pragma once

#include "qor/qor_linklist.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Flags of a fifo.
enum {
    FIFO_FLAG_NOTOWNER = 1,   // removal takes items out without freeing them
};

// Flags of fifo_symbols_fromatoms / fifo_symbols_readdictionary.
enum {
    FIFO_SYMBOLS_KEEP = 1,         // reading: add to the present items instead of replacing them
    FIFO_SYMBOLS_UNIQUE = 2,       // add with fifo_add_unique
    FIFO_SYMBOLS_FIRSTTOLAST = 4,  // take the atoms from the first to the last
};

// An instance of the nobox class "fifo".
typedef struct fifo {
    t_object f_ob;
    t_linklist* list;   // newest at index 0
    long length;        // maximum number of items
    long flags;         // FIFO_FLAG_NOTOWNER or 0
} t_fifo;

QOR_API t_fifo* fifo_new(long length);
QOR_API void fifo_free(t_fifo* f);   // class free function
QOR_API void fifo_setflags(t_fifo* f, long flags);
QOR_API long fifo_getlength(t_fifo* f);
QOR_API void fifo_setlength(t_fifo* f, long length);
QOR_API t_linklist* fifo_getlist(t_fifo* f);
QOR_API long fifo_getitemcount(t_fifo* f);
QOR_API long fifo_getavailablespace(t_fifo* f);

QOR_API void* fifo_add(t_fifo* f, void* item);
QOR_API void* fifo_addatoms(t_fifo* f, long count, t_atom* atoms);
QOR_API void* fifo_add_unique(t_fifo* f, void* item);
QOR_API void* fifo_remove_newest(t_fifo* f);
QOR_API void* fifo_remove_oldest(t_fifo* f);
QOR_API void fifo_deleteindex(t_fifo* f, long index);
QOR_API void fifo_clear(t_fifo* f);

QOR_API void* fifo_getindex_newestfirst(t_fifo* f, long i);
QOR_API void* fifo_getindex_oldestfirst(t_fifo* f, long i);
QOR_API void* fifo_getnewest(t_fifo* f);
QOR_API void* fifo_getoldest(t_fifo* f);
// A new array (sysmem_freeptr) of all items in that order; null and 0 when empty.
QOR_API t_errorcode fifo_getall_newestfirst(t_fifo* f, long* count, void*** items);
QOR_API t_errorcode fifo_getall_oldestfirst(t_fifo* f, long* count, void*** items);
QOR_API long fifo_contains(t_fifo* f, void* item);

QOR_API void fifo_symbols_fromatoms(t_fifo* f, long count, t_atom* atoms, long flags);
QOR_API void fifo_symbols_toatoms_newestfirst(t_fifo* f, long* count, t_atom** atoms);
QOR_API t_errorcode fifo_symbols_writedictionary(t_fifo* f, t_symbol* key, const char* filename, short path);
QOR_API t_errorcode fifo_symbols_readdictionary(t_fifo* f, t_symbol* key, const char* filename, short path,
                                                long flags);

QOR_END_C
