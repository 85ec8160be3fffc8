// Objects and typed message dispatch: the object header, allocation and
// teardown, reference counts, cloning, word calls (object_method), typed calls
// (typedmess, object_method_typed) and calls by argument combination.
//
// Dispatch takes no locks; a method runs on the calling thread. An object is
// alive while its check word is OBJECT_MAGIC; freeing clears it.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// Header and class access.
QOR_API t_class* object_class(void* x);
QOR_API t_symbol* object_classname(void* x);
QOR_API long object_classname_compare(void* x, t_symbol* name);
QOR_API void object_zero(void);

// Word calls: up to 8 pointer-sized arguments passed unchanged; also reach private methods.
QOR_API void* object_method(void* x, t_symbol* s, ...);
QOR_API method object_getmethod(void* x, t_symbol* s);

// Function lookup in the object's message list (never attributes). zgetfn gives
// null, egetfn nullfn, getfn nullfn after an error when the selector is absent.
QOR_API method zgetfn(void* x, t_symbol* s);
QOR_API method egetfn(void* x, t_symbol* s);
QOR_API method getfn(void* x, t_symbol* s);

// Typed calls. typedmess takes a 16-bit count.
QOR_API void* typedmess(void* x, t_symbol* s, short ac, t_atom* av);
QOR_API t_errorcode object_method_typed(void* x, t_symbol* s, long ac, t_atom* av, t_atom* rv);
QOR_API t_errorcode object_method_typedfun(void* x, t_messlist* mp, t_symbol* s, long ac, t_atom* av, t_atom* rv);

// Most converted arguments a typed call can produce (7 type codes and the
// nothing atom that marks extra arguments).
#define TYPEDMESS_MAX_CONVERTED 8

// Calls a function with converted atoms by their combination of words and doubles.
QOR_API void* funcall(method fn, t_symbol* s, long ac, t_atom* av);
QOR_API void* ob_funcall(method fn, void* x, t_symbol* s, long ac, t_atom* av);

// Values.
QOR_API t_errorcode object_getvalueof(void* x, long* ac, t_atom** av);
QOR_API t_errorcode object_getvalueof_ext(void* x, long* ac, t_atom** av, void* extra);
QOR_API t_errorcode object_setvalueof(void* x, long ac, t_atom* av);
QOR_API t_errorcode object_setvalueof_ext(void* x, long ac, t_atom* av, void* extra);

// Cloning.
QOR_API void* object_clone(void* x);
QOR_API long object_clonable(void* x);
QOR_API void* object_clone_generic(void* x);

// Allocation, freeing and reference counts. object_free drops one reference and
// tears the object down at the last one.
QOR_API void* object_alloc(t_class* c);
QOR_API t_errorcode object_free(void* x);
QOR_API t_errorcode object_release(void* x);
QOR_API void freeobject(t_object* x);
QOR_API t_errorcode object_retain(void* x);


// Built-in message entries made by obex_init.
extern t_messlist _mess_nonmethod;
extern t_messlist _mess_freemethod;
extern t_messlist g_mess_attr_getdump;
extern t_messlist g_mess_attr_set;


QOR_END_C
