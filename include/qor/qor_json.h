// JSON reading and writing: the reader parses a JSON text into one atom (a new
// dictionary or atomarray, nested to any depth); the writer writes dictionaries
// and atomarrays as indented JSON text into a growable handle.
// Readers and writers are not shared: each caller makes its own.
#pragma once

#include "qor/qor_types.h"
#include "qor/qor_dictionary.h"

QOR_BEGIN_C

// Deepest nesting of objects and arrays the reader accepts.
#define JSONREADER_MAX_DEPTH 512

typedef struct jsonreader t_jsonreader;
typedef struct jsonwriter t_jsonwriter;

QOR_API t_jsonreader* jsonreader_new(void);
QOR_API void jsonreader_free(t_jsonreader* x);
// 0 with *out an object atom holding a new dictionary or atomarray (the caller's), or -1.
QOR_API t_errorcode jsonreader_parse(t_jsonreader* x, const char* text, t_atom* out);
QOR_API t_errorcode jsonreader_parse_len(t_jsonreader* x, const char* text, t_atom_long length, t_atom* out);
// The last parse's outcome as text; 400 bytes of room suffice.
QOR_API t_errorcode jsonreader_errorstring(t_jsonreader* x, const char* text, char* out);

QOR_API t_jsonwriter* jsonwriter_new(void);
QOR_API void jsonwriter_free(t_jsonwriter* x);
QOR_API t_errorcode jsonwriter_writedictionary(t_jsonwriter* x, t_dictionary* d);
QOR_API t_errorcode jsonwriter_writeatomarray(t_jsonwriter* x, t_atomarray* a);
QOR_API t_errorcode jsonwriter_writeatom(t_jsonwriter* x, t_atom* a);
// The text so far (NUL-terminated); the handle stays the writer's unless detached.
QOR_API t_errorcode jsonwriter_getoutput(t_jsonwriter* x, t_handle* h);
QOR_API void jsonwriter_detachoutput(t_jsonwriter* x, long flag);

// Pointer just past the '}' (']') balancing the '{' ('[') at the start of text, or null.
QOR_API const char* json_skipobject(const char* text);
QOR_API const char* json_skiparray(const char* text);

// Start-up steps: define and register the classes in "nobox".
QOR_API t_errorcode jsonreader_initclass(void);
QOR_API t_errorcode jsonwriter_initclass(void);

QOR_END_C
