// The inspector window of one object ("singleinspector", nobox): the
// preferences window, a patcher's or a project's inspector. At most one per
// object; edits go straight to the object; its tab row chooses categories by
// name; the object shapes its window through optional hook messages
// ("inspector_rect" with four pointers, "inspector_title", ...). Window
// rectangles per object, tabs and column widths per class last for the run.
// Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

struct t_jinspector;
struct t_objectlist;

typedef struct t_singleinspector {
    t_object ob;
    t_object* inspectee;
    t_object* inspector_patcher;   // the window patcher, owned
    t_object* view;
    struct t_jinspector* inspector;
    t_object* tabbox;
    t_object* search;
    t_symbol* category;
    struct t_objectlist* objects;
    double tabheight;
    char canshowattrs;
    t_symbol* fontname;   // the Font panel's view of the object's font
    float fontsize;
    char fontface;
} t_singleinspector;

QOR_BEGIN_C

QOR_INTERNAL void singleinspector_initclass(void);
// The object's inspector window, made or brought forward.
QOR_INTERNAL t_singleinspector* singleinspector_new(t_object* inspectee);
// The one open for an object, or null.
QOR_INTERNAL t_singleinspector* singleinspector_find(t_object* inspectee);
QOR_INTERNAL void singleinspector_change_category(t_singleinspector* x, t_symbol* name);
// Copies the object's font attributes; 1 when the name is one of them (or null).
QOR_INTERNAL long singleinspector_fontupdate(t_singleinspector* x, t_symbol* attrname);
QOR_INTERNAL void singleinspector_fontinfochanged(t_singleinspector* x);
// The rectangle kept for an object (x, y, width, height); 0 when there is none.
QOR_INTERNAL long singleinspector_savedrect(t_object* inspectee, double* rect);
// The tab remembered for a class, or null.
QOR_INTERNAL t_symbol* singleinspector_classtab(t_symbol* classname);
// Closes every single-object inspector (end of the run, tests).
QOR_INTERNAL void singleinspector_freeall(void);

QOR_END_C
