// The attribute inspector's record: a box that owns a data view and answers
// its cell requests from one row (attreditor) per attribute of the inspected
// objects. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_types.h"

struct t_objectlist;
struct hashtab;
struct _jdataview;
struct t_inspcategories;

typedef struct t_jinspector {
    t_jbox box;
    t_jrgba brgba;    // even rows
    t_jrgba frgba;    // odd rows
    t_jrgba frgba2;   // selection
    t_object* dv;     // the data view, owned
    struct t_objectlist* objects;   // the inspected objects
    struct t_objectlist* inner;     // the objects the inspected boxes hold, when they differ; else null
    struct hashtab* rows;           // attribute name -> t_attreditor; owns the rows
    double name_width, name_minwidth, name_maxwidth;
    double attrname_width, attrname_minwidth, attrname_maxwidth;
    double value_width, value_minwidth, value_maxwidth;
    double rowheight;
    char autosize;
    char boxtarget;
    char attrvisible;
    char cluelookupattr;
    char showsaveable;
    long untitled;   // number of the next new instance attribute, from 1
    t_symbol* clueclass;
    char objtype;
    char modal;
    t_int32 top_inset;
    t_int32 bottom_inset;
    char savelasttab;
    char editing;   // 1 between the start and the end of a value change
    t_object* controller;
    t_object* listener;   // announces changes as "inspectorchange"; may be null
    t_symbol* category;
    struct t_inspcategories* categories;   // category records, owned
    long view;                             // the view shown last (0 to 4)
    t_symbol* filter;
    long lastallclick;
} t_jinspector;

QOR_BEGIN_C

// Defines the classes "objectlist", "inspector" (box), "attreditor" and
// "symobj" (once).
QOR_INTERNAL void jinspector_defineclasses(void);
// The inspector's start-up: the classes above, the two window classes, the
// recent-attribute lists (read and written with the preferences) and the
// inspector preferences. Once; the window objects call it on first use too.
QOR_INTERNAL void jinspector_initclass(void);
// The addresses the next inspector box may inspect. A box takes its objects
// from numbers in its dictionary; only numbers offered here by the code that
// makes the box are taken, so a box read from a file inspects nothing. The
// offer is used up by the next box made.
QOR_INTERNAL void jinspector_offerinspectees(long count, t_object** objects);
// Builds the rows of the inspected objects (done by the constructor).
QOR_INTERNAL void jinspector_initialize(t_jinspector* x);
// Copies the selected text of the cell being edited, else the selected row's
// attribute as {"attributes": {name: value}} to the clipboard; nothing
// without a selected row or for an empty value.
QOR_INTERNAL void jinspector_copy(t_jinspector* x);

QOR_END_C
