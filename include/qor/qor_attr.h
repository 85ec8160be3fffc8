// Attributes: named, typed values of objects, read and written by name from
// code and from patch messages. Each attribute is itself an object of one of
// four classes that differ in where the value lives ("attr_offset",
// "attr_offset_array", "attribute", "attribute_threadspecific"); read and
// write filters ("attr_filter_clip", "attr_filter_proc") can sit in front.
//
// Also here: attribute access through objects (class and per-object tables,
// selectors that name attributes, "attr_modified" notices), typed access and
// attributes of attributes, and the typed call helpers (array conversions,
// format strings, atom text, calls by selector and of method functions,
// object creation from text or formats, class command tables).
//
// Only "attribute" guards its storage (its own mutex); the offset classes
// write into the owner's record without a lock, so the owner decides who may
// call. Access through objects takes no lock of its own.
#pragma once

#include <stdarg.h>

#include "qor/qor_types.h"
#include "qor/qor_systhread.h"

QOR_BEGIN_C

struct hashtab;
struct atomarray;

// ---------------------------------------------------------------------------
// Records

// The part every attribute class shares.
typedef struct attr {
    t_object ob;
    t_symbol* name;
    t_symbol* type;
    t_int64 flags;          // ATTR_* bits
    method get;             // t_errorcode get(t_object* target, t_object* attr, long* ac, t_atom** av)
    method set;             // t_errorcode set(t_object* target, t_object* attr, long ac, t_atom* av)
    t_object* filterget;    // read filter or null
    t_object* filterset;    // write filter or null
} t_attr;

// "attr_offset": the value is a field of the owner's record.
typedef struct attr_offset {
    t_attr attr;
    long offset;
} t_attr_offset;

// "attr_offset_array": an array field of the owner's record, with an optional
// 64-bit element count field.
typedef struct attr_offset_array {
    t_attr attr;
    long offset;        // byte offset of element 0
    long size;          // most elements
    long offsetcount;   // byte offset of the owner's count field, 0 for none
} t_attr_offset_array;

// "attribute": the value is kept in the attribute itself.
typedef struct attribute {
    t_attr attr;
    void* data;                 // size elements of the type's width
    long size;                  // element count
    t_systhread_mutex mutex;    // guards data and size
} t_attribute;

// "attribute_threadspecific": one integer per thread.
typedef struct attribute_threadspecific {
    t_attr attr;
    struct atomarray* values;
    t_systhread_key key;
} t_attribute_threadspecific;

// "attr_filter_proc": calls a function with the write routine's arguments.
typedef struct attr_filter_proc {
    t_object ob;
    method proc;   // t_errorcode proc(t_object* target, t_object* attr, long ac, t_atom* av)
} t_attr_filter_proc;

// "attr_filter_clip": scales and clips numbers.
typedef struct attr_filter_clip {
    t_object ob;
    t_symbol* type;
    double scale;
    double min;
    double max;
    char usescale;
    char usemin;
    char usemax;
} t_attr_filter_clip;

// Attribute routines.
typedef t_errorcode (*t_attr_getfn)(t_object* target, t_object* attr, long* ac, t_atom** av);
typedef t_errorcode (*t_attr_setfn)(t_object* target, t_object* attr, long ac, t_atom* av);

// Flag bits of t_attr.flags.
enum {
    ATTR_FLAGS_NONE = 0x0,
    ATTR_GET_OPAQUE = 0x1,             // "canget" answers 0
    ATTR_SET_OPAQUE = 0x2,             // "canset" answers 0
    ATTR_GET_OPAQUE_USER = 0x100,      // patch messages may not read it
    ATTR_SET_OPAQUE_USER = 0x200,      // patch messages may not set it
    ATTR_GET_DEFER = 0x10000,          // "getmethodtype" for "get": 65
    ATTR_GET_USURP = 0x20000,          // 66
    ATTR_GET_DEFER_LOW = 0x40000,      // 67
    ATTR_GET_USURP_LOW = 0x80000,      // 68
    ATTR_SET_DEFER = 0x1000000,        // "getmethodtype" for "set": 65
    ATTR_SET_USURP = 0x2000000,        // 66
    ATTR_SET_DEFER_LOW = 0x4000000,    // 67
    ATTR_SET_USURP_LOW = 0x8000000,    // 68
    ATTR_REFUSED_IN_DICTIONARY = 0x10000000,   // skipped (as invalid) in creation dictionaries
};

// Flags of atom_gettext and the attribute "gettext" message.
enum {
    ATOM_GETTEXT_RAW_SYMBOLS = 0x2,        // symbols written as they are
    ATOM_GETTEXT_QUOTE_SYMBOLS = 0x4,      // symbols always quoted
    ATOM_GETTEXT_COMMA_SEPARATED = 0x8,    // ", " between atoms
    ATOM_GETTEXT_KEEP_ZEROS = 0x10,        // floats keep their trailing zeros
    ATOM_GETTEXT_MORE_DIGITS = 0x20,       // floats with more digits
    ATOM_GETTEXT_TWO_DIGITS = 0x40,        // floats with two decimals
};

// Most values the filtered write and the typed array setters take.
#define ATTR_MAX_FILTERED_VALUES 256
// Atoms a format without a caller array (and its b, p, v, @ letters) can make.
#define ATOM_FORMAT_MAX_ATOMS 2048

// ---------------------------------------------------------------------------
// Attribute classes

// Makers; get and set null for the class's default routines.
QOR_API t_object* attr_offset_new(const char* name, t_symbol* type, long flags, method mget, method mset,
                                  long offset);
QOR_API t_object* attr_offset_array_new(const char* name, t_symbol* type, long size, long flags, method mget,
                                        method mset, long offsetcount, long offset);
QOR_API t_object* attribute_new(const char* name, t_symbol* type, long flags, method mget, method mset);

// Filters.
QOR_API t_object* attr_filter_proc_new(method proc);
QOR_API t_object* attr_filter_clip_new(void);
QOR_API t_errorcode attr_addfilterget_clip(void* attr, long usemin, long usemax, double min, double max);
QOR_API t_errorcode attr_addfilterset_clip(void* attr, long usemin, long usemax, double min, double max);
QOR_API t_errorcode attr_addfilterget_clip_scale(void* attr, long usemin, long usemax, double scale, double min,
                                                 double max);
QOR_API t_errorcode attr_addfilterset_clip_scale(void* attr, long usemin, long usemax, double scale, double min,
                                                 double max);
QOR_API t_errorcode attr_addfilter_clip(void* attr, long usemin, long usemax, double min, double max);
QOR_API t_errorcode attr_addfilter_clip_scale(void* attr, long usemin, long usemax, double scale, double min,
                                              double max);
QOR_API t_errorcode attr_addfilterget_proc(void* attr, method proc);
QOR_API t_errorcode attr_addfilterset_proc(void* attr, method proc);



// ---------------------------------------------------------------------------
// Attribute access through objects

QOR_API t_errorcode class_addattr(t_class* c, t_object* attr);
QOR_API t_object* class_attr_get(t_class* c, t_symbol* attrname);
QOR_API t_object* object_attr_get(void* x, t_symbol* attrname);
QOR_API t_errorcode object_attr_getvalueof(void* x, t_symbol* attrname, long* ac, t_atom** av);
QOR_API t_errorcode object_attr_setvalueof(void* x, t_symbol* attrname, long ac, t_atom* av);
// The accessor for a selector that names an attribute ("get" + name reads, the
// name itself writes), or null; *attr and *get receive the attribute and 1 for a read.
QOR_API method object_attr_method(void* x, t_symbol* methodname, void** attr, long* get);
QOR_API method class_attr_method(t_class* c, t_symbol* methodname, void** attr, long* get);
QOR_API long object_attr_usercanget(void* x, t_symbol* attrname);
QOR_API long object_attr_usercanset(void* x, t_symbol* attrname);
QOR_API t_errorcode object_attr_touch(void* x, t_symbol* attrname);
QOR_API t_errorcode object_attr_touch_parse(void* x, const char* attrnames);
QOR_API t_errorcode object_attr_getnames(void* x, long* argc, t_symbol*** argv);
// Handler of "get" + name messages: reports the value through "dumpout".
QOR_API void* object_attr_getdump(void* x, t_symbol* s, long argc, t_atom* argv);
QOR_API t_errorcode object_addattr(void* x, t_object* attr);
QOR_API t_errorcode object_deleteattr(void* x, t_symbol* attrname);
QOR_API t_errorcode object_chuckattr(void* x, t_symbol* attrname);
QOR_API t_errorcode attr_typedfun_set(void* x, t_object* attr, long ac, t_atom* av);
// Adds a clone of every attribute in the table to the object as its own.
QOR_API t_errorcode object_attrhash_apply(void* x, struct hashtab* table);
// The value of an attribute as newly allocated display text (freed by the caller).
QOR_API t_errorcode object_attr_gettext(void* x, t_symbol* attrname, long* textsize, char** text);

// ---------------------------------------------------------------------------
// Typed attribute access

QOR_API t_errorcode object_attr_setlong(void* x, t_symbol* s, t_atom_long c);
QOR_API t_errorcode object_attr_setchar(void* x, t_symbol* s, t_uint8 c);
QOR_API t_errorcode object_attr_setfloat(void* x, t_symbol* s, t_atom_float c);
QOR_API t_errorcode object_attr_setsym(void* x, t_symbol* s, t_symbol* c);
QOR_API t_errorcode object_attr_setobj(void* x, t_symbol* s, t_object* o);
QOR_API t_errorcode object_attr_setlong_array(void* x, t_symbol* s, long count, t_atom_long* vals);
QOR_API t_errorcode object_attr_setchar_array(void* x, t_symbol* s, long count, const t_uint8* vals);
QOR_API t_errorcode object_attr_setfloat_array(void* x, t_symbol* s, long count, float* vals);
QOR_API t_errorcode object_attr_setdouble_array(void* x, t_symbol* s, long count, double* vals);
QOR_API t_errorcode object_attr_setsym_array(void* x, t_symbol* s, long count, t_symbol** vals);

QOR_API t_atom_long object_attr_getlong(void* x, t_symbol* s);
QOR_API t_uint8 object_attr_getchar(void* x, t_symbol* s);
QOR_API t_atom_float object_attr_getfloat(void* x, t_symbol* s);
QOR_API t_symbol* object_attr_getsym(void* x, t_symbol* s);
QOR_API t_object* object_attr_getobj(void* x, t_symbol* s);

// Fill at most max values; answer the attribute's element count (may exceed max).
QOR_API long object_attr_getlong_array(void* x, t_symbol* s, long max, t_atom_long* vals);
QOR_API long object_attr_getchar_array(void* x, t_symbol* s, long max, t_uint8* vals);
QOR_API long object_attr_getfloat_array(void* x, t_symbol* s, long max, float* vals);
QOR_API long object_attr_getdouble_array(void* x, t_symbol* s, long max, double* vals);
QOR_API long object_attr_getsym_array(void* x, t_symbol* s, long max, t_symbol** vals);

QOR_API t_errorcode object_attr_setattrval(void* x, t_symbol* s, t_symbol* attrname, t_object* source);
QOR_API t_errorcode object_attr_setobjval(void* x, t_symbol* s, t_object* source);
QOR_API t_errorcode object_attr_setbinbuf(void* x, t_symbol* s, void* binbuf);
QOR_API t_errorcode object_attr_setparse(void* x, t_symbol* s, const char* text);
QOR_API t_errorcode object_attr_setformat(void* x, t_symbol* s, const char* fmt, ...);

// Value-holding attributes made with a value.
QOR_API t_object* attribute_new_atoms(const char* name, t_symbol* type, long flags, long ac, t_atom* av);
QOR_API t_object* attribute_new_parse(const char* name, t_symbol* type, long flags, const char* text);
QOR_API t_object* attribute_new_format(const char* name, t_symbol* type, long flags, const char* fmt, ...);
QOR_API t_object* attribute_new_binbuf(const char* name, t_symbol* type, long flags, void* binbuf);
QOR_API t_object* attribute_new_objval(const char* name, t_symbol* type, long flags, t_object* source);
QOR_API t_object* attribute_new_attrval(const char* name, t_symbol* type, long flags, t_symbol* attrname,
                                        t_object* source);

// Adding attributes that carry a value. The format forms pass at most eight
// integer or pointer values on (no floating-point values).
QOR_API t_errorcode object_addattr_atoms(void* x, const char* name, t_symbol* type, long flags, long ac,
                                         t_atom* av);
QOR_API t_errorcode object_addattr_parse(void* x, const char* name, t_symbol* type, long flags, const char* text);
QOR_API t_errorcode object_addattr_format(void* x, const char* name, t_symbol* type, long flags, const char* fmt,
                                          ...);
QOR_API t_errorcode class_addattr_atoms(t_class* c, const char* name, t_symbol* type, long flags, long ac,
                                        t_atom* av);
QOR_API t_errorcode class_addattr_parse(t_class* c, const char* name, t_symbol* type, long flags,
                                        const char* text);
QOR_API t_errorcode class_addattr_format(t_class* c, const char* name, t_symbol* type, long flags,
                                         const char* fmt, ...);
QOR_API t_errorcode object_attr_addattr_atoms(void* x, const char* attrname, const char* name, t_symbol* type,
                                              long flags, long ac, t_atom* av);
QOR_API t_errorcode object_attr_addattr_parse(void* x, const char* attrname, const char* name, t_symbol* type,
                                              long flags, const char* text);
QOR_API t_errorcode object_attr_addattr_format(void* x, const char* attrname, const char* name, t_symbol* type,
                                               long flags, const char* fmt, ...);
QOR_API t_errorcode class_attr_addattr_atoms(t_class* c, const char* attrname, const char* name, t_symbol* type,
                                             long flags, long ac, t_atom* av);
QOR_API t_errorcode class_attr_addattr_parse(t_class* c, const char* attrname, const char* name, t_symbol* type,
                                             long flags, const char* text);
QOR_API t_errorcode class_attr_addattr_format(t_class* c, const char* attrname, const char* name,
                                              t_symbol* type, long flags, const char* fmt, ...);

// Attributes of attributes.
QOR_API t_object* object_attr_attr_get(void* x, t_symbol* attrname, t_symbol* attrattrname);
QOR_API t_errorcode object_attr_attr_getvalueof(void* x, t_symbol* attrname, t_symbol* attrattrname, long* ac,
                                                t_atom** av);
QOR_API t_errorcode object_attr_attr_setvalueof(void* x, t_symbol* attrname, t_symbol* attrattrname, long ac,
                                                t_atom* av);
QOR_API t_object* class_attr_attr_get(t_class* c, t_symbol* attrname, t_symbol* attrattrname);
QOR_API t_errorcode class_attr_attr_getvalueof(t_class* c, t_symbol* attrname, t_symbol* attrattrname, long* ac,
                                               t_atom** av);
QOR_API t_errorcode class_attr_attr_setvalueof(t_class* c, t_symbol* attrname, t_symbol* attrattrname, long ac,
                                               t_atom* av);
QOR_API t_errorcode object_attr_enforcelocal(void* x, t_symbol* attrname);
QOR_API t_errorcode object_attr_addattr(void* x, t_symbol* attrname, t_object* attr);
QOR_API t_errorcode class_attr_addattr(t_class* c, t_symbol* attrname, t_object* attr);

QOR_API t_errorcode object_attr_setinvisible(void* x, t_symbol* attrname, long on);
QOR_API t_errorcode object_attr_setdisabled(void* x, t_symbol* attrname, long on);

// ---------------------------------------------------------------------------
// Typed call helpers

// Array conversions: the first min(count, capacity) elements; -1 when the
// destination was smaller than the source, else 0.
QOR_API t_errorcode atom_setlong_array(long ac, t_atom* av, long count, t_atom_long* vals);
QOR_API t_errorcode atom_setchar_array(long ac, t_atom* av, long count, const t_uint8* vals);
QOR_API t_errorcode atom_setfloat_array(long ac, t_atom* av, long count, float* vals);
QOR_API t_errorcode atom_setdouble_array(long ac, t_atom* av, long count, double* vals);
QOR_API t_errorcode atom_setsym_array(long ac, t_atom* av, long count, t_symbol** vals);
QOR_API t_errorcode atom_setobj_array(long ac, t_atom* av, long count, t_object** vals);
QOR_API t_errorcode atom_setatom_array(long ac, t_atom* av, long count, t_atom* vals);
QOR_API t_errorcode atom_getlong_array(long ac, t_atom* av, long count, t_atom_long* vals);
QOR_API t_errorcode atom_getchar_array(long ac, t_atom* av, long count, t_uint8* vals);
QOR_API t_errorcode atom_getfloat_array(long ac, t_atom* av, long count, float* vals);
QOR_API t_errorcode atom_getdouble_array(long ac, t_atom* av, long count, double* vals);
QOR_API t_errorcode atom_getsym_array(long ac, t_atom* av, long count, t_symbol** vals);
QOR_API t_errorcode atom_getobj_array(long ac, t_atom* av, long count, t_object** vals);
QOR_API t_errorcode atom_getatom_array(long ac, t_atom* av, long count, t_atom* vals);

// Atom sources. With *ac > 0 and *av non-null the caller's array (capacity *ac)
// is used; otherwise an array is allocated that the caller frees.
QOR_API t_errorcode atom_setparse(long* ac, t_atom** av, const char* text);
QOR_API t_errorcode atom_setbinbuf(long* ac, t_atom** av, void* binbuf);
QOR_API t_errorcode atom_setobjval(long* ac, t_atom** av, t_object* source);
QOR_API t_errorcode atom_setattrval(long* ac, t_atom** av, t_symbol* attrname, t_object* source);
QOR_API t_errorcode atom_setformat(long* ac, t_atom** av, const char* fmt, ...);
QOR_API t_errorcode atom_getformat(long ac, t_atom* av, const char* fmt, ...);

// Text of an atom list; into the caller's buffer when *text is non-null and
// *textsize > 0, else into a new block (size stored) that the caller frees.
QOR_API t_errorcode atom_gettext(long ac, t_atom* av, long* textsize, char** text, long flags);

// Calls by selector (through object_method_typed).
QOR_API t_errorcode object_method_long(void* x, t_symbol* s, t_atom_long number, t_atom* rv);
QOR_API t_errorcode object_method_char(void* x, t_symbol* s, t_uint8 c, t_atom* rv);
QOR_API t_errorcode object_method_float(void* x, t_symbol* s, float f, t_atom* rv);
QOR_API t_errorcode object_method_double(void* x, t_symbol* s, double f, t_atom* rv);
QOR_API t_errorcode object_method_sym(void* x, t_symbol* s, t_symbol* sym, t_atom* rv);
QOR_API t_errorcode object_method_obj(void* x, t_symbol* s, t_object* obj, t_atom* rv);
QOR_API t_errorcode object_method_long_array(void* x, t_symbol* s, long ac, t_atom_long* av, t_atom* rv);
QOR_API t_errorcode object_method_char_array(void* x, t_symbol* s, long ac, t_uint8* av, t_atom* rv);
QOR_API t_errorcode object_method_float_array(void* x, t_symbol* s, long ac, float* av, t_atom* rv);
QOR_API t_errorcode object_method_double_array(void* x, t_symbol* s, long ac, double* av, t_atom* rv);
QOR_API t_errorcode object_method_sym_array(void* x, t_symbol* s, long ac, t_symbol** av, t_atom* rv);
QOR_API t_errorcode object_method_obj_array(void* x, t_symbol* s, long ac, t_object** av, t_atom* rv);
QOR_API t_errorcode object_method_parse(void* x, t_symbol* s, const char* text, t_atom* rv);
QOR_API t_errorcode object_method_format(void* x, t_symbol* s, t_atom* rv, const char* fmt, ...);
QOR_API t_errorcode object_method_binbuf(void* x, t_symbol* s, void* binbuf, t_atom* rv);
QOR_API t_errorcode object_method_objval(void* x, t_symbol* s, t_object* source, t_atom* rv);
QOR_API t_errorcode object_method_attrval(void* x, t_symbol* s, t_symbol* attrname, t_object* source, t_atom* rv);

// Calls of a method function m(x, s, ac, av, rv); -2 for a null function.
QOR_API t_errorcode call_method_typed(method m, void* x, t_symbol* s, long ac, t_atom* av, t_atom* rv);
QOR_API t_errorcode call_method_long(method m, void* x, t_symbol* s, t_atom_long number, t_atom* rv);
QOR_API t_errorcode call_method_char(method m, void* x, t_symbol* s, t_uint8 c, t_atom* rv);
QOR_API t_errorcode call_method_float(method m, void* x, t_symbol* s, float f, t_atom* rv);
QOR_API t_errorcode call_method_double(method m, void* x, t_symbol* s, double f, t_atom* rv);
QOR_API t_errorcode call_method_sym(method m, void* x, t_symbol* s, t_symbol* sym, t_atom* rv);
QOR_API t_errorcode call_method_obj(method m, void* x, t_symbol* s, t_object* obj, t_atom* rv);
QOR_API t_errorcode call_method_long_array(method m, void* x, t_symbol* s, long ac, t_atom_long* av, t_atom* rv);
QOR_API t_errorcode call_method_char_array(method m, void* x, t_symbol* s, long ac, t_uint8* av, t_atom* rv);
QOR_API t_errorcode call_method_float_array(method m, void* x, t_symbol* s, long ac, float* av, t_atom* rv);
QOR_API t_errorcode call_method_double_array(method m, void* x, t_symbol* s, long ac, double* av, t_atom* rv);
QOR_API t_errorcode call_method_sym_array(method m, void* x, t_symbol* s, long ac, t_symbol** av, t_atom* rv);
QOR_API t_errorcode call_method_obj_array(method m, void* x, t_symbol* s, long ac, t_object** av, t_atom* rv);
QOR_API t_errorcode call_method_parse(method m, void* x, t_symbol* s, const char* text, t_atom* rv);
QOR_API t_errorcode call_method_format(method m, void* x, t_symbol* s, t_atom* rv, const char* fmt, ...);
QOR_API t_errorcode call_method_binbuf(method m, void* x, t_symbol* s, void* binbuf, t_atom* rv);
QOR_API t_errorcode call_method_objval(method m, void* x, t_symbol* s, t_object* source, t_atom* rv);
QOR_API t_errorcode call_method_attrval(method m, void* x, t_symbol* s, t_symbol* attrname, t_object* source,
                                        t_atom* rv);

// Object creation (through object_new_typed).
QOR_API t_object* object_new_parse(t_symbol* name_space, t_symbol* classname, const char* text);
QOR_API t_object* object_new_format(t_symbol* name_space, t_symbol* classname, const char* fmt, ...);
QOR_API t_object* object_new_binbuf(t_symbol* name_space, t_symbol* classname, void* binbuf);
QOR_API t_object* object_new_objval(t_symbol* name_space, t_symbol* classname, t_object* source);
QOR_API t_object* object_new_attrval(t_symbol* name_space, t_symbol* classname, t_symbol* attrname,
                                     t_object* source);

// Class command tables: named commands with optional enablers.
QOR_API void* class_addcommand(t_class* c, method cmd, method enabler, method handler, const char* name);
QOR_API t_errorcode object_getcommand(void* x, t_symbol* name, method* cmd);
QOR_API t_errorcode object_handlecommand(void* x, t_symbol* name, long ac, t_atom* av, t_atom* rv);
QOR_API t_errorcode object_getenabler(void* x, t_symbol* name, method* enabler);
QOR_API long object_commandenabled(void* x, t_symbol* name);

QOR_END_C

#ifdef __cplusplus
static_assert(sizeof(t_attr) == 88 && offsetof(t_attr, name) == 32 && offsetof(t_attr, type) == 40 &&
              offsetof(t_attr, flags) == 48 && offsetof(t_attr, get) == 56 && offsetof(t_attr, set) == 64 &&
              offsetof(t_attr, filterget) == 72 && offsetof(t_attr, filterset) == 80);
static_assert(sizeof(t_attr_offset) == 96 && offsetof(t_attr_offset, offset) == 88);
static_assert(sizeof(t_attr_offset_array) == 112 && offsetof(t_attr_offset_array, offset) == 88 &&
              offsetof(t_attr_offset_array, size) == 96 && offsetof(t_attr_offset_array, offsetcount) == 104);
static_assert(sizeof(t_attribute) == 112 && offsetof(t_attribute, data) == 88 &&
              offsetof(t_attribute, size) == 96 && offsetof(t_attribute, mutex) == 104);
static_assert(sizeof(t_attribute_threadspecific) == 104 && offsetof(t_attribute_threadspecific, values) == 88 &&
              offsetof(t_attribute_threadspecific, key) == 96);
static_assert(sizeof(t_attr_filter_proc) == 40 && offsetof(t_attr_filter_proc, proc) == 32);
static_assert(sizeof(t_attr_filter_clip) == 72 && offsetof(t_attr_filter_clip, type) == 32 &&
              offsetof(t_attr_filter_clip, scale) == 40 && offsetof(t_attr_filter_clip, min) == 48 &&
              offsetof(t_attr_filter_clip, max) == 56 && offsetof(t_attr_filter_clip, usescale) == 64 &&
              offsetof(t_attr_filter_clip, usemin) == 65 && offsetof(t_attr_filter_clip, usemax) == 66);
#endif
