// XML property lists (the Info.plist of bundles): a read-only tree of values.
// Any thread; a tree is immutable once read and owned by whoever read it.
#pragma once

#include <stddef.h>

#include "qor/qor_types.h"

QOR_BEGIN_C

typedef enum {
    PLIST_STRING = 1,
    PLIST_INTEGER,
    PLIST_REAL,
    PLIST_BOOLEAN,
    PLIST_DATE,   // kept as its ISO 8601 text
    PLIST_DATA,   // decoded bytes
    PLIST_ARRAY,
    PLIST_DICT,
} e_plist_type;

typedef struct _plist t_plist;

// Largest property list read (bytes) and deepest nesting of arrays and dicts.
#define PLIST_MAX_BYTES (4L * 1024 * 1024)
#define PLIST_MAX_DEPTH 64

// Parses a property list. Null on any error, with a message in `err` (may be
// null) naming the line: malformed XML, an unknown element, a key without a
// value, a duplicate key, a bad number, bad base64, too deep or too large.
t_plist* plist_parse(const char* bytes, size_t size, char* err, size_t errsize);
// The same from a file; a missing or unreadable file is an error too.
t_plist* plist_readfile(const char* path, char* err, size_t errsize);
void plist_free(t_plist* p);

e_plist_type plist_type(const t_plist* p);
// Text of a string or date (else null); integer, real and boolean values
// (0 for other kinds); bytes of data (size in *size).
const char* plist_string(const t_plist* p);
t_int64 plist_integer(const t_plist* p);
double plist_real(const t_plist* p);
long plist_boolean(const t_plist* p);
const unsigned char* plist_data(const t_plist* p, size_t* size);

// Arrays and dictionaries: entry count, entries by index (dictionaries keep
// the file's order), and lookup by key.
long plist_count(const t_plist* p);
const t_plist* plist_item(const t_plist* p, long index);
const char* plist_key(const t_plist* dict, long index);
const t_plist* plist_get(const t_plist* dict, const char* key);
// The string under a key of a dictionary, or null.
const char* plist_getstring(const t_plist* dict, const char* key);

QOR_END_C
