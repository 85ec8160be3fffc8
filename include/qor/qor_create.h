// Making objects: creation by class name (word and typed constructor calls,
// creation dictionaries), attribute arguments ("@name values") and attribute
// values from dictionaries, sticky class settings, typed wrappers for private
// methods, adornments, class prototypes, subclasses with super calls, and the
// dictionaries that connect attributes, boxes and prototypes.
//
// Classes are set up (sticky settings, wrappers, subclassing) on the thread
// that defines them, before registration. Creation and super calls run on the
// calling thread; the inheritance stack and the class stack are per thread.
#pragma once

#include <stdarg.h>

#include "qor/qor_types.h"
#include "qor/qor_dictionary.h"

QOR_BEGIN_C

// ---------------------------------------------------------------------------
// Creation by class name. A null namespace means "nobox".

// Word call of the constructor with up to 8 pointer-sized arguments.
QOR_API void* object_new(t_symbol* name_space, t_symbol* classname, ...);
QOR_API void* object_new_imp(t_symbol* name_space, t_symbol* classname, void* p1, void* p2, void* p3, void* p4,
                             void* p5, void* p6, void* p7, void* p8);
// Typed call: the atoms converted to the constructor's declared types, or the
// creation dictionary for dictionary-constructor classes.
QOR_API void* object_new_typed(t_symbol* name_space, t_symbol* classname, long ac, t_atom* av);
// The dictionary of a first dictionary atom, else null.
QOR_API t_dictionary* object_dictionaryarg(long ac, t_atom* av);
// The creation dictionary for a dictionary-constructor class; *made becomes 1
// when it was made here (the caller frees it), else it is left unchanged.
QOR_API t_dictionary* object_dictionary_fromnewargs(t_object* patcher, t_class* c, long ac, t_atom* av, long flags,
                                                    long* made);

// ---------------------------------------------------------------------------
// Attribute arguments and attribute values from dictionaries

// Index of the first "@name" atom, or ac when there is none.
QOR_API long attr_args_offset(t_int32 ac, t_atom* av);
// Sends every "@name values" group to the object as a message (16-bit count).
QOR_API void attr_args_process(void* x, short ac, t_atom* av);
// Stores every "@name values" group as a dictionary entry (16-bit count).
QOR_API void attr_args_dictionary(t_dictionary* d, short ac, t_atom* av);
// Sets the object's attributes from the dictionary's entries.
QOR_API void attr_dictionary_process(void* x, t_dictionary* d);
// Reports every entry that is not an attribute the object takes from a dictionary.
QOR_API void attr_dictionary_check(void* x, t_dictionary* d);
// Replaces dollar arguments in the atoms, in place, by the arguments of the
// object's patcher; -1 when the object has no patcher.
QOR_API t_errorcode object_replaceargs(void* x, long ac, t_atom* av, char prefix, char keep_missing);

// ---------------------------------------------------------------------------
// Sticky settings, typed wrappers, adornments, prototypes

// Table keys of the class's sticky tables.
#define STICKY_ATTR "sticky_attr"
#define STICKY_METHOD "sticky_method"

QOR_API t_errorcode class_sticky(t_class* c, t_symbol* stickyname, t_symbol* s, t_object* o);
QOR_API t_errorcode class_sticky_clear(t_class* c, t_symbol* stickyname, t_symbol* s);

// Type codes after the selector text, at most 7, ended by 0.
QOR_API t_errorcode class_addtypedwrapper(t_class* c, method m, const char* name, ...);
QOR_API t_messlist* class_typedwrapper_get(t_class* c, t_symbol* s);

QOR_API t_errorcode class_addadornment(t_class* c, t_object* o);
QOR_API void* class_adornment_get(t_class* c, t_symbol* classname);

QOR_API t_errorcode class_buildprototype(t_class* c);
// A read-only clone of the class's prototype (an empty one for a null class).
QOR_API t_dictionary* class_cloneprototype(t_class* c);

// Adds "get<name>" reporting through "dumpout" for every user-readable attribute.
QOR_API t_errorcode class_dumpout_wrap(t_class* c);

// ---------------------------------------------------------------------------
// Subclasses and super calls

QOR_API t_errorcode class_subclass(t_class* superclass, t_class* subclass);
QOR_API void* class_super_construct(t_class* c, ...);
QOR_API void* class_super_construct_imp(t_class* c, void* p1, void* p2, void* p3, void* p4, void* p5, void* p6,
                                        void* p7, void* p8);
QOR_API void* object_super_method(t_object* x, t_symbol* s, ...);
QOR_API void* object_super_method_imp(t_object* x, t_symbol* s, void* p1, void* p2, void* p3, void* p4, void* p5,
                                      void* p6, void* p7, void* p8);
QOR_API void* object_this_method(t_object* x, t_symbol* s, ...);
QOR_API void* object_this_method_imp(t_object* x, t_symbol* s, void* p1, void* p2, void* p3, void* p4, void* p5,
                                     void* p6, void* p7, void* p8);

// ---------------------------------------------------------------------------
// Dictionaries of attributes, boxes and prototypes

QOR_API t_errorcode dictionary_appendattribute(t_dictionary* d, t_symbol* key, t_symbol* attrname, t_object* obj);
QOR_API t_errorcode dictionary_appendattribute_frozen(t_dictionary* d, t_symbol* key, t_symbol* attrname,
                                                      long frozen, t_object* obj);
// Sets the attribute from the key (or the class prototype's value when d is
// null or lacks the key).
QOR_API t_errorcode dictionary_getattribute(t_dictionary* d, t_symbol* key, t_symbol* attrname, t_object* obj);
// Sets the attribute from the key of that name or from the first value that fits it.
QOR_API t_errorcode dictionary_applyattributes(t_dictionary* d, t_object* obj, t_symbol* attrname);

// The class's prototype dictionary (owned by the class), made empty when missing.
QOR_API t_dictionary* dictionary_prototypefromclass(t_class* c);
// Adds the class's default for every prototype key d lacks.
QOR_API t_errorcode dictionary_copyunique_defaults(t_dictionary* d, t_class* c);

// "@name values" text to a dictionary; box text to a box dictionary.
QOR_API t_dictionary* dictionary_fromtext(const char* text);
QOR_API t_dictionary* dictionary_sprintf(const char* fmt, ...);
QOR_API t_dictionary* dictionary_vsprintf(const char* fmt, va_list args);
QOR_API t_dictionary* dictionary_fromboxtext(const char* boxtext);

// Asks the patcher to make a box.
QOR_API t_object* newobject_fromdictionary(t_object* patcher, t_dictionary* d);
QOR_API t_object* newobject_fromboxtext(t_object* patcher, const char* text);
QOR_API t_object* newobject_sprintf(t_object* patcher, const char* fmt, ...);

// Substitutes arguments into the key's values; 1 when a value's text changed
// (*ac_out/*av_out then hold the values as they were; the caller frees them).
QOR_API long dictionary_replaceargs(t_dictionary* d, t_symbol* key, long argc, t_atom* argv, char prefix,
                                    long keep_missing, long* ac_out, t_atom** av_out);

QOR_END_C
