// Patcher-level helpers that work through messages and class names only:
// class tests by name, walks over every patcher of the top-level windows, an
// object's n-th subpatcher, questions to object boxes, patchers made from an
// older rectangle and a box's scripting name.
#pragma once

#include "qor/qor_hashtab.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// The state of one patcher_eachdo walk; "traverseunique" receives the
// function, the argument, the table and the address of the stop flag.
typedef struct patcher_walk {
    method fn;            // called as fn(patcher, arg); nonzero stops the walk
    void* arg;
    t_hashtab* visited;   // patchers already called
    t_ptr_int stop;       // the nonzero answer that ended the walk
} t_patcher_walk;

QOR_API long ispatcher(t_object* x);
QOR_API long isbpatcher(t_object* x);
QOR_API long isnewex(t_object* x);
QOR_API long newex_knows(t_object* x, t_symbol* selector);
QOR_API t_object* object_subpatcher(t_object* x, long* index, void* arg);
QOR_API void patcher_eachdo(method fn, void* arg);
QOR_API void patcher_doeachdo(t_object* x, t_patcher_walk* walk);
QOR_API void patcher_cleareachdo(t_object* x);
QOR_API t_object* vpatcher_new(t_int64 left, t_int64 top, t_int64 right, t_int64 bottom);
QOR_API long patcher_boxname(void* p, t_object* box, t_symbol** s);
QOR_API void helpstring(void* x, ...);

QOR_END_C
