// Class factories and class namespaces of patchers.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"

typedef struct _jpatcher_classfactory {
    t_object ob;
    t_symbol* name_space;
    method fn;   // null, or (namespace, selector, argc, argv, namespace) -> object
} t_jpatcher_classfactory;

QOR_BEGIN_C

QOR_INTERNAL void jpatcher_classfactory_initclass(void);
QOR_API t_jpatcher_classfactory* jpatcher_classfactory_new(t_symbol* name_space, method fn);
QOR_API void* jpatcher_classfactory_anything(t_jpatcher_classfactory* x, t_symbol* s, long argc, t_atom* argv);
// The factory for the patcher's class namespace (the "#N" object for "box").
QOR_API t_object* jpatcher_getclassfactory(t_jpatcher* p);
QOR_API void jpatcher_setclassnamespace(t_jpatcher* p, t_symbol* s);

QOR_END_C
