// The object palette: a floating panel of object icons from which one click
// makes a new box in a patcher. Its entries come from the patcher documents of
// the support folder "object-palettes"; its look from "palette-model.json" of
// "models". The palette is an ordinary patcher of picture boxes ("fpic") and a
// category tab box ("tab"); the holder window hands its mouse and key events
// to the single palette object (bound to "__objectpalette__") as handler
// messages. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_geometry.h"
#include "qor/qor_types.h"

struct linklist;

// A category: its entries (dictionaries) in display order.
typedef struct _palettecategory {
    t_object c_ob;
    t_symbol* c_name;
    struct linklist* c_entries;   // references; the "All" category owns the entries read from files
    long c_kind;                  // 0 listed (a tab); 1 a class's prototypes (no tab)
} t_palettecategory;

typedef struct _objectpalette {
    t_object p_ob;
    long p_total;
    struct linklist* p_categories;   // "All", "Recent", then the files' categories in order of first mention
    t_palettecategory* p_all;
    t_palettecategory* p_recent;
    struct linklist* p_shownboxes;   // the picture boxes of the current category, or null
    t_symbol* p_current;
    t_object* p_patcher;
    t_rect p_rect;
    t_rect p_icondim, p_iconspacing, p_labelmargin;
    t_symbol* p_labelfontname;
    double p_labelfontsize;
    t_jrgba p_labelcolor, p_labeltextcolor, p_palettecolor;
    t_object* p_tabbox;
    double p_iconsize;
    long p_columns;
    double p_cellwidth;
    double p_rowpitch;
    char p_newsearch;
    long p_lastkeytime;
    short p_searchlen;
    char p_search[128];
    char p_showingprotos;
    t_symbol* p_beforerecent;
} t_objectpalette;

// The grid of n boxes in a palette rectangle of width w and height h with
// icon spacing sx, sy (left and top margins).
typedef struct _palettegrid {
    long columns;
    double cellwidth, rowpitch, iconsize;
} t_palettegrid;

QOR_BEGIN_C

QOR_INTERNAL void objectpalette_definepreferences(void);
// Builds the palette (classes, files, model, patcher, tab box), stores the
// palette object in *palette and answers the palette patcher. A second call
// answers the same patcher. rect: the wanted window rectangle (0 x 0: the
// model's).
QOR_INTERNAL t_object* objectpalette_startup(t_object** palette, t_rect* rect);
// Builds from given folders instead of the installed ones (tests); either may be 0.
QOR_INTERNAL t_object* objectpalette_startup_from(t_object** palette, t_rect* rect, short palettes, short models);
QOR_INTERNAL t_palettegrid objectpalette_calcspacing(double w, double h, double sx, double sy, long n);
// Frees the palette and its patcher (end of program, tests).
QOR_INTERNAL void objectpalette_shutdown(void);

QOR_END_C
