// Loading documents by name and patchers from text in memory: what plug-ins
// may call of the loader. Main thread only.
#pragma once

#include "qor/qor_types.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_hashtab.h"

QOR_BEGIN_C

// Finds a document by name among the patcher and collective types and opens
// it with the atoms as its arguments; shown ("vis") when show is set. With
// reuse set, a window already showing the file is answered (and brought to
// the front when shown) instead of a second copy. A collective is opened and
// null answered; null when nothing is found.
QOR_API void* nameload_unique(const char* name, short argc, t_atom* argv, short show, short reuse);
QOR_API void* nameload(const char* name, short argc, t_atom* argv, short show);
// The same for a file already found: its name, folder and type.
QOR_API void* nameload_unique_internal(const char* filename, short path, t_fourcc type, short argc, t_atom* argv,
                                       short show, short reuse);
// A patcher from JSON text in memory, inside its own outermost-load bracket
// (path id 1: its patchers count as coming out of a collective).
QOR_API t_object* lowload_jpatcher_frombuffer(const char* text, t_ptr_int length);
// The same, the new patcher taking over the prototype table first.
QOR_API t_object* lowload_jpatcher_frombuffer_withobexprototype(const char* text, t_ptr_int length,
                                                                t_hashtab* prototype);

QOR_END_C
