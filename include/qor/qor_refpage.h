// Reference pages, the calls plug-ins reach: class information (this runtime
// carries no documentation store, so every lookup answers null and callers
// show less) and two tests of method and attribute objects. Main thread.
#pragma once

#include "qor/qor_types.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_linklist.h"

QOR_BEGIN_C

// The class-information dictionary of a class: always null here.
QOR_API t_dictionary* object_refpage_get_class_info(t_class* c);
QOR_API t_dictionary* object_refpage_get_class_info_fromclassname(t_symbol* classname);
// True when the method or attribute object is marked "undocumented" or
// "obsolete", or lists the object's help name among the first 32 symbols of
// its "undocumentedfor".
QOR_API long object_refpage_method_is_undocumented(t_object* x, t_object* method);
// True when the method object's "groupreference" is non-zero.
QOR_API long object_refpage_method_is_groupreference(t_object* x, t_object* method);

// A class's help and reference names by its name: looked up (the name
// table's help name, else the loaded box class's own name) into a local
// buffer; this runtime has no help or reference documents to open.
QOR_API void classname_openhelp(char* classname);
QOR_API void classname_openrefpage(char* classname);
// Asks the qor object for a file browser listing the documents whose text
// contains the class name ("newfilebrowser" with "@default_query").
QOR_API void classname_openquery(char* classname);

QOR_END_C
