// String objects: text of any length held as an object, so that it can travel
// where atoms and objects go without becoming an interned symbol.
// No lock: a string is used by one thread at a time.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// An instance of the nobox class "string".
typedef struct string {
    t_object ob;
    char* s_text;          // NUL-terminated UTF-8 (memory layer), owned; null when made without text
    t_atom_long s_size;    // bytes allocated for s_text
} t_string;

QOR_API t_string* string_new(const char* text);
QOR_API void string_free(t_string* x);   // class free function
QOR_API const char* string_getptr(t_string* x);
// Takes ownership of a NUL-terminated buffer from the memory layer.
QOR_API void string_setptr(t_string* x, char* text);
QOR_API void string_reserve(t_string* x, long n);
QOR_API void string_append(t_string* x, const char* text);
QOR_API long string_chop(t_string* x, long n);
QOR_API t_errorcode string_setvaluetext(t_string* x, const char* text);
// *size 0 or *text null: *text becomes a new buffer (free with sysmem_freeptr).
QOR_API t_errorcode string_getvaluetext(t_string* x, long* size, char** text);
QOR_API t_errorcode string_getvalueof(t_string* x, long* ac, t_atom** av);
QOR_API t_errorcode string_setvalueof(t_string* x, long ac, t_atom* av);
QOR_API t_string* string_clone(t_string* x);
QOR_API t_errorcode string_serializeblob(t_string* x, t_handle* h);
QOR_API t_errorcode string_deserializeblob(t_string* x, long bytes, const char* text);

// Kernel start-up: defines and registers the class "string" in "nobox".
QOR_API t_errorcode string_initclass(void);

QOR_END_C

#ifdef __cplusplus
static_assert(sizeof(t_string) == 48 && offsetof(t_string, s_text) == 32 && offsetof(t_string, s_size) == 40);
#endif
