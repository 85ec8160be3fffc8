// The host's colour scheme: the "param_global" singleton (see param_global.cpp).
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_geometry.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_linklist.h"
#include "qor/qor_types.h"

// A class attribute whose default follows a named colour.
typedef struct _param_color_registration {
    t_class* c;
    t_symbol* attr;
    t_symbol* colorname;
} t_param_color_registration;

typedef struct _param_global {
    t_object ob;
    t_hashtab* current_colors;   // name -> t_jrgba block (data: the table never frees them)
    t_linklist* registrations;   // t_param_color_registration blocks, in order
    t_linklist* color_names;     // the 24 names; a name's position is its index
    t_object* defaults;          // class defaults in the host's colours
} t_param_global;

QOR_BEGIN_C
// Defines "param_global" and makes the singleton (from the parameter start-up).
QOR_INTERNAL t_param_global* param_global_init(void);
QOR_INTERNAL t_param_global* param_global_new(void);
QOR_INTERNAL t_param_global* param_global_getinstance(void);
// Releases the singleton and what it holds (from the parameter release).
QOR_INTERNAL void param_global_release(void);
QOR_INTERNAL void object_parameter_init_color_list(t_param_global* x);
// The class's free function: nothing (the singleton goes with the release).
QOR_INTERNAL void param_global_free(t_param_global* x);
// The colour name at a position of the list (null outside it), and back (-1: none).
QOR_INTERNAL t_symbol* param_global_index_to_colorname(t_param_global* x, t_atom_long i);
QOR_INTERNAL t_atom_long param_global_colorname_to_index(t_param_global* x, t_symbol* s);
// The defaults object holding the class defaults in the host's colours.
QOR_INTERNAL t_object* param_global_getdefaults(t_param_global* x);
// A new scheme: a dictionary of colour name -> up to four numbers.
QOR_INTERNAL void param_global_colors_changed(t_param_global* x, t_dictionary* k);
QOR_END_C
