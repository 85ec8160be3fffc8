// Syntax colouring: plug-ins add function names to a code language's tokeniser,
// so that the code editors colour them. Main thread.
#pragma once

#include "qor/qor_export.h"
#include "qor/qor_types.h"

// Adds name to the function lists of the language named by syntax: ".js",
// ".expr" or ".lua" (any other symbol is ignored). type 0 adds a core function,
// any other type an object or user function. A name already listed is not
// added again. The lists belong to the language, not to an editor: the name is
// coloured in every editor of that language from its next repaint on, for the
// program's life. Only names of 2 to 16 characters are ever matched; the text
// is taken byte for byte, one character per byte.
QOR_API void syntax_addtoken(t_symbol* syntax, const char* name, long type);
