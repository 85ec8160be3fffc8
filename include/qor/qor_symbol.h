// Symbols and the symbol table.
//
// Every name is an interned t_symbol: equal texts give the same pointer, so names
// are compared by pointer. Symbols are never freed; each carries one bound value
// (s_thing) that the table never reads.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// Selector symbols of the pre-made block (set by symbols_init before the table is built).
extern t_symbol* ps_int;
extern t_symbol* ps_bang;
extern t_symbol* ps_float;
extern t_symbol* ps_list;
extern t_symbol* ps_set;
extern t_symbol* ps_symbol;
extern t_symbol* ps_anything;
extern t_symbol* ps_assist;
extern t_symbol* ps_click;
extern t_symbol* ps_dblclick;
extern t_symbol* ps_enable;
extern t_symbol* ps_update;
extern t_symbol* ps_monitor;
extern t_symbol* ps_in1;
extern t_symbol* ps_in2;
extern t_symbol* ps_ft1;
extern t_symbol* ps_ft2;
extern t_symbol* ps_;   // the empty symbol ""

// The one symbol for the text, made when missing. Texts of 32768 bytes or more
// name the symbol of their first 32767 bytes.
QOR_API t_symbol* gensym(const char* s);
// The triple-dash context: three digits that replace a leading "---".
QOR_API void utils_setcontext(void* ignored, t_ptr_int n);
QOR_API t_ptr_int utils_usecontext(t_ptr_int flag);   // previous flag
// A fresh name of the form "u" + three random digits + a running counter.
QOR_API t_symbol* symbol_unique(void);
// Sorts the symbols in place by strcmp of their texts; equal texts keep their order.
QOR_API t_errorcode symbolarray_sort(t_ptr_int ac, t_symbol** av);
// Post the symbol's text unchanged (not as a format) as a line of the object.
QOR_API void post_sym(void* x, t_symbol* s);
QOR_API void error_sym(void* x, t_symbol* s);

QOR_END_C
