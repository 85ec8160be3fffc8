// Kernel-internal parts of the symbol table.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_symbol.h"

QOR_BEGIN_C

// A symbol made at run time: the public record, then the next symbol of its bucket.
typedef struct _symbol_rt {
    t_symbol sym;
    struct _symbol_rt* next;
} t_symbol_rt;

// Table sizes.
#define SYMTAB_STATIC_SLOTS 1973
#define SYMTAB_BUCKETS 32768
#define SYMTAB_BUCKETS_USED 32749
#define SYMTAB_PREMADE_COUNT 533
#define SYMTAB_MAX_TEXT 32767   // longer texts name the symbol of their first 32767 bytes

// The table's hash of a text: only the first 8 characters count.
QOR_INTERNAL t_uint64 symbol_hash(const char* s);
// Hands a unique name back for reuse once no registration uses it (the registry
// calls it): the nine-digit form and the longer one made once the count passes
// 999,999; other names are ignored. A name already waiting in the pool is
// refused with an error posted (a second release would hand it out twice).
QOR_INTERNAL void symbol_unique_release(t_symbol* s);
// Sets the count the next unique name follows and answers the one it replaces
// (tests reach the longer form with it).
QOR_INTERNAL t_int64 symbol_unique_setcount(t_int64 count);
// Names waiting in the reuse pool.
QOR_INTERNAL t_ptr_int symbol_unique_poolsize(void);

QOR_INTERNAL t_symbol* lookupsym(const char* s, t_ptr_int* bucket);
// gensym for a caller that knows the text's length: s is NUL-terminated and
// len is strlen(s). Answers what gensym(s) answers.
QOR_INTERNAL t_symbol* gensym_len(const char* s, size_t len);
QOR_INTERNAL t_ptr_int symbol_is_unique(t_symbol* s);
QOR_INTERNAL t_int64 symtab_total(void);
// Bytes of the lookup index now, and in `waiting` those of outgrown copies
// not given back yet (a reader may still be probing them).
QOR_INTERNAL t_ptr_int symtab_indexbytes(t_ptr_int* waiting);
QOR_INTERNAL void symbols_init(void);
// Start-up step (after systhread_init): builds the symbol table and the common symbols.
QOR_INTERNAL void mess_init(void);
// Makes the common-symbol table when it does not exist yet (start-up, after the symbol table).
QOR_INTERNAL void common_symbols_init(void);

QOR_END_C

// The symbol of a text, looked up once per place of use: for code that asks
// for the same fixed name on every box, cord or key press.
#define QOR_SYM_ONCE(text) ([] { static t_symbol* const made = gensym(text); return made; }())

#ifdef __cplusplus
static_assert(sizeof(t_symbol_rt) == 24 && offsetof(t_symbol_rt, next) == 16);
#endif
