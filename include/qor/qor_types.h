// Basic types shared by the whole API: integers of fixed widths, error codes,
// symbols, atoms, the object header, message-list entries and the class record.
// Plug-ins read these records directly, so their layouts are fixed (x86-64) and
// pinned with static_asserts.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "qor/qor_export.h"

QOR_BEGIN_C

typedef int64_t t_atom_long;     // integer value of an atom
typedef double t_atom_float;     // float value of an atom
typedef intptr_t t_ptr_int;      // pointer-sized signed integer
typedef uintptr_t t_ptr_uint;
typedef int64_t t_int64;
typedef uint64_t t_uint64;
typedef int32_t t_int32;
typedef uint32_t t_uint32;
typedef int16_t t_int16;
typedef uint16_t t_uint16;
typedef uint8_t t_uint8;
typedef unsigned char t_uchar;
typedef t_ptr_int t_atom_long_ptr;
typedef char** t_handle;         // *h is the bytes
typedef char* t_ptr;
typedef void* (*method)(void*, ...);   // any method: receiver first
typedef int16_t t_filepath;      // path id

// Results of kernel calls.
typedef t_ptr_int t_errorcode;
enum {
    QOR_ERR_NONE = 0,
    QOR_ERR_GENERIC = -1,
    QOR_ERR_INVALID_PTR = -2,
    QOR_ERR_DUPLICATE = -3,
    QOR_ERR_OUT_OF_MEM = -4,
};

// Console post kinds.
typedef enum {
    POSTLEVEL_POST = 0,
    POSTLEVEL_ERROR = 1,
    POSTLEVEL_WARN = 2,
    POSTLEVEL_BUG = 3,
} t_postlevel;

// An interned symbol. Pre-made symbols are two words; symbols made at run time
// have a third word chaining their hash bucket (see t_symbol_rt in the kernel).
typedef struct _symbol {
    const char* s_name;
    void* s_thing;   // the bound value
} t_symbol;

// Atom type codes.
typedef enum {
    A_NOTHING = 0,
    A_LONG = 1,
    A_FLOAT = 2,
    A_SYM = 3,
    A_OBJ = 4,
    A_DEFLONG = 5,
    A_DEFFLOAT = 6,
    A_DEFSYM = 7,
    A_GIMME = 8,
    A_CANT = 9,
    A_SEMI = 10,
    A_COMMA = 11,
    A_DOLLAR = 12,
    A_DOLLSYM = 13,
    A_GIMMEBACK = 14,
} e_atomtypes;

union word {
    t_atom_long w_long;
    t_atom_float w_float;
    t_symbol* w_sym;
    struct object* w_obj;
};

// The kernel's one value: a 16-bit type code and an 8-byte value.
typedef struct atom {
    int16_t a_type;
    union word a_w;
} t_atom;

// Check word of a live object; 0 once freed.
#define OBJECT_MAGIC ((t_ptr_int)0x68CEBD9B)
// Kind marker of objects of classes made by class_new ("obex").
#define OBEX_MARKER ((t_ptr_int)0x6F626578)

struct inlet;
struct outlet;

// One message-list entry: selector, function, 8 argument type bytes ended by 0.
typedef struct messlist {
    t_symbol* m_sym;
    method m_fun;
    char m_type[8];
} t_messlist;

// The header at the start of every kernel object. Short-header classes have
// only the first two words.
typedef struct object {
    t_messlist* o_messlist;   // entry 1 of the class's message list
    t_ptr_int o_magic;        // OBJECT_MAGIC while alive
    struct inlet* o_inlet;
    struct outlet* o_outlet;
} t_object;

struct hashtab;

// The class record.
typedef struct qorclass {
    t_symbol* c_sym;
    method c_freefun;
    t_int64 c_size;
    char c_shortheader;
    char c_noinlet;
    t_symbol* c_filename;
    t_messlist* c_newmess;
    method c_menufun;
    t_int64 c_flags;
    t_int64 c_messcount;
    t_messlist* c_messlist;
    struct hashtab* c_attributes;
    struct hashtab* c_extra;
    t_ptr_int c_obexoffset;
    struct hashtab* c_methodtable;
    method c_attr_get;
    method c_attr_gettarget;
    method c_attr_getnames;
    struct qorclass* c_superclass;
} t_class;

QOR_END_C

#ifdef __cplusplus
static_assert(sizeof(t_symbol) == 16);
static_assert(sizeof(t_atom) == 16 && offsetof(t_atom, a_type) == 0 && offsetof(t_atom, a_w) == 8);
static_assert(sizeof(t_messlist) == 24 && offsetof(t_messlist, m_type) == 16);
static_assert(sizeof(t_object) == 32 && offsetof(t_object, o_magic) == 8 &&
              offsetof(t_object, o_inlet) == 16 && offsetof(t_object, o_outlet) == 24);
static_assert(offsetof(t_class, c_size) == 16 && offsetof(t_class, c_shortheader) == 24 &&
              offsetof(t_class, c_noinlet) == 25 && offsetof(t_class, c_filename) == 32 &&
              offsetof(t_class, c_newmess) == 40 && offsetof(t_class, c_menufun) == 48 &&
              offsetof(t_class, c_flags) == 56 && offsetof(t_class, c_messcount) == 64 &&
              offsetof(t_class, c_messlist) == 72 && offsetof(t_class, c_attributes) == 80 &&
              offsetof(t_class, c_extra) == 88 && offsetof(t_class, c_obexoffset) == 96 &&
              offsetof(t_class, c_methodtable) == 104 && offsetof(t_class, c_attr_get) == 112 &&
              offsetof(t_class, c_attr_getnames) == 128 && offsetof(t_class, c_superclass) == 136 &&
              sizeof(t_class) == 144);
#endif
