// Blocks of bytes stored in dictionaries: the bytes are written as printable
// text, 6 bits per character, and kept under a key as the three-element atom
// array (byte count, a name, a string object holding the text), which survives
// saving the dictionary as JSON.
#pragma once

#include "qor/qor_dictionary.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// 0, or -1 when the text cannot be allocated. Replaces any earlier value of key.
QOR_API t_errorcode binarydata_appendtodictionary(const void* bytes, t_atom_long n, t_symbol* key, t_symbol* name,
                                                  t_dictionary* d);
// 0 with a new zero-filled block of *n bytes (free with sysmem_freeptr) and the
// name, or -1 when the array does not hold well-formed encoded data.
QOR_API t_errorcode atomarray_decodebinarydata(t_atomarray* a, void** bytes, t_atom_long* n, t_symbol** name);

QOR_END_C
