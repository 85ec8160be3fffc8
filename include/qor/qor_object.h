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
QOR_INTERNAL t_class* object_class_internal(void* x);
QOR_API t_symbol* object_classname(void* x);
QOR_API long object_classname_compare(void* x, t_symbol* name);
QOR_API void object_zero(void);

// Word calls: up to 8 pointer-sized arguments passed unchanged; also reach private methods.
QOR_API void* object_method(void* x, t_symbol* s, ...);
QOR_INTERNAL void* object_method_imp(void* x, t_symbol* s, void* p1, void* p2, void* p3, void* p4, void* p5,
                                     void* p6, void* p7, void* p8);
QOR_API method object_getmethod(void* x, t_symbol* s);

// Function lookup in the object's message list (never attributes). zgetfn gives
// null, egetfn nullfn, getfn nullfn after an error when the selector is absent.
QOR_API method zgetfn(void* x, t_symbol* s);
QOR_API method egetfn(void* x, t_symbol* s);
QOR_API method getfn(void* x, t_symbol* s);
QOR_INTERNAL void* nullfn(void);
QOR_INTERNAL t_messlist* getml(void* x, t_symbol* s);
QOR_INTERNAL void* object_method_direct_getobject(void* x, t_symbol* s);
QOR_INTERNAL method object_method_direct_getmethod(void* x, t_symbol* s);

// Typed calls. typedmess takes a 16-bit count.
QOR_API void* typedmess(void* x, t_symbol* s, short ac, t_atom* av);
QOR_API t_errorcode object_method_typed(void* x, t_symbol* s, long ac, t_atom* av, t_atom* rv);
QOR_API t_errorcode object_method_typedfun(void* x, t_messlist* mp, t_symbol* s, long ac, t_atom* av, t_atom* rv);
QOR_INTERNAL t_messlist* typedmess_lookup(void* x, t_symbol* s, long exact);
QOR_INTERNAL void* typedmess_fun(void* x, t_messlist* mp, t_symbol* s, short ac, t_atom* av);

// Most converted arguments a typed call can produce (7 type codes and the
// nothing atom that marks extra arguments).
#define TYPEDMESS_MAX_CONVERTED 8
// Converts atoms to an entry's argument types into `out` (TYPEDMESS_MAX_CONVERTED
// atoms), setting *n to the number to pass. Result 0, -1 bad arguments, -2 extra
// arguments (the converted ones are still usable), -3 missing arguments.
QOR_INTERNAL long typedmess_checkandconverttypes(t_messlist* mp, long ac, t_atom* av, long* n, t_atom* out);

// Calls a function with converted atoms by their combination of words and doubles.
QOR_API void* funcall(method fn, t_symbol* s, long ac, t_atom* av);
QOR_API void* ob_funcall(method fn, void* x, t_symbol* s, long ac, t_atom* av);

// Values.
QOR_API t_errorcode object_getvalueof(void* x, long* ac, t_atom** av);
QOR_API t_errorcode object_getvalueof_ext(void* x, long* ac, t_atom** av, void* extra);
QOR_API t_errorcode object_setvalueof(void* x, long ac, t_atom* av);
QOR_API t_errorcode object_setvalueof_ext(void* x, long ac, t_atom* av, void* extra);
QOR_INTERNAL t_errorcode object_getvalueof_default(void* x, long* ac, t_atom** av);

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
QOR_INTERNAL long object_release_canfree(void* x);
QOR_INTERNAL long object_canfree(void* x);
// Teardowns in progress across all threads.
QOR_INTERNAL t_ptr_int object_freeing_count(void);

// 1 when the atom is a symbol "#" followed by a decimal digit.
QOR_INTERNAL long ispound(t_atom* ap);

// Built-in message entries made by obex_init.
extern t_messlist _mess_nonmethod;
extern t_messlist _mess_freemethod;
extern t_messlist g_mess_attr_getdump;
extern t_messlist g_mess_attr_set;

// The object layer's start-up step: once, after utils_init. 0, or -1 when a core
// table cannot be made. obex_shutdown releases what the quit sequence asks.
QOR_INTERNAL t_errorcode obex_init(void);
QOR_INTERNAL t_errorcode obex_shutdown(void);
// 1 once obex_init has started.
QOR_INTERNAL long obex_started(void);
// Binds the matrix/video extension's entry points; 1 when all are bound.
QOR_INTERNAL long obex_zob_init(void);

QOR_END_C
