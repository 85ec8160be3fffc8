// The dict box and its nobox twin dictwrap: patch access to named dictionaries.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Makes the classes "dict" (box) and "dictwrap" (nobox). Start-up, once.
QOR_INTERNAL t_errorcode dictobj_initclass(void);

// Makes name end in the suffix of *type ('JSON', 'YAML'), or picks the type
// from the suffix when *type is 0 (".json" appended when neither). Never
// writes beyond size bytes.
QOR_INTERNAL void dictobj_enforce_filesuffix(char* name, long size, t_fourcc* type);

// Reading and writing through the outside class "yaml": -1 when it is missing.
QOR_INTERNAL t_errorcode dictionary_read_yaml(const char* filename, short path, t_dictionary** d);
QOR_INTERNAL t_errorcode dictionary_write_yaml(t_dictionary* d, const char* filename, short path);

QOR_END_C
